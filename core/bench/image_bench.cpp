// Benchmarks of what a start and a save cost on a large database: open, migrate and export the image.
#include <benchmark/benchmark.h>

#include "api/engine.h"
#include "bench_fixture.h"
#include "sqlite/connection.h"

namespace {

const std::vector<std::uint8_t>& largeImage() {
  static const std::vector<std::uint8_t> image = vexilor::bench::makeLargeImage();
  return image;
}

// What a start does with a stored image: open it (with its quick check), migrate, check the seed and the general
// account.
void BM_OpenAndMigrate(benchmark::State& state) {
  const auto& image = largeImage();
  vexilor::Engine engine;
  for (auto _ : state) {
    engine.open(image.data(), image.size());
    engine.call("db.migrate", vexilor::Json::object());
    engine.call("db.seedAssets", {{"now", 1765000000000}});
    benchmark::DoNotOptimize(engine.call("db.ensureDefaultAccount", {{"now", 1765000000000}}));
  }
  state.counters["image_MiB"] = static_cast<double>(image.size()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_OpenAndMigrate)->Unit(benchmark::kMillisecond);

// The part of every opening that reads the whole image: SQLite's quick check, which refuses an image
// with damaged pages before the page can use it or save it back.
void BM_QuickCheck(benchmark::State& state) {
  const auto& image = largeImage();
  auto conn = vexilor::sqlite::Connection::openImage(image.data(), image.size());
  for (auto _ : state) conn.quickCheck();
}
BENCHMARK(BM_QuickCheck)->Unit(benchmark::kMillisecond);

// What every save does: serialise the whole image.
void BM_Export(benchmark::State& state) {
  const auto& image = largeImage();
  vexilor::Engine engine;
  engine.open(image.data(), image.size());
  std::vector<std::uint8_t> out;
  for (auto _ : state) {
    engine.exportImage(out);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_Export)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
