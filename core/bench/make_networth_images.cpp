// Writes the net-worth benchmark portfolios (1k, 10k and 100k transactions) for the WebAssembly
// benchmark under Node, with the arguments of the computation beside them.
#include <cstdio>
#include <string>

#include "networth_fixture.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
    return 2;
  }
  auto write = [](const std::string& path, const void* data, std::size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0) {
      std::perror(path.c_str());
      return false;
    }
    return true;
  };
  for (int n : {1000, 10000, 100000}) {
    auto image = vexilor::bench::makeNetWorthImage(n);
    if (!write(std::string(argv[1]) + "/networth-" + std::to_string(n) + ".db", image.data(), image.size())) return 1;
  }
  std::string args = vexilor::bench::netWorthArguments().dump();
  return write(std::string(argv[1]) + "/networth-args.json", args.data(), args.size()) ? 0 : 1;
}
