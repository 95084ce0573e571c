// Writes the returns benchmark's image and arguments for the WebAssembly benchmark under Node.
#include <cstdio>
#include <string>

#include "returns_fixture.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
    return 2;
  }
  // Prints the reason and returns false when the file cannot be opened, is written short or fails
  // to close.
  auto write = [](const std::string& path, const void* data, std::size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0) {
      std::perror(path.c_str());
      return false;
    }
    return true;
  };
  auto image = vexilor::bench::makeReturnsImage();
  // The image goes first, and if it fails the arguments file is not attempted. Exit status 1 marks
  // a write failure, against 2 for wrong usage.
  if (!write(std::string(argv[1]) + "/returns.db", image.data(), image.size())) return 1;
  std::string args = vexilor::bench::returnsArguments().dump();
  return write(std::string(argv[1]) + "/returns-args.json", args.data(), args.size()) ? 0 : 1;
}
