// Writes the rebalancing benchmark's arguments for the WebAssembly benchmark under Node.
#include <cstdio>
#include <string>

#include "rebalancing_fixture.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_FILE\n", argv[0]);
    return 2;
  }
  std::string args = vexilor::bench::rebalancingBenchArguments().dump();
  std::FILE* f = std::fopen(argv[1], "wb");
  if (!f || std::fwrite(args.data(), 1, args.size(), f) != args.size() || std::fclose(f) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
