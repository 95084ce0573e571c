// The returns benchmark: the whole-history performance (with its contributions and benchmark) of the
// 20-year portfolio over ten years of daily history, as one dispatch from the page.
#include <benchmark/benchmark.h>

#include "api/engine.h"
#include "bench_fixture.h"
#include "returns_fixture.h"

namespace {

// Again on the same data, or each time the first after a change, when the transactions and the
// history are read afresh.
void performance(benchmark::State& state, bool afterChange) {
  auto image = vexilor::bench::makeReturnsImage();
  vexilor::Engine engine(vexilor::makeSeededRandom(3));
  engine.open(image.data(), image.size());
  // As the page calls it: arguments and answer as JSON text.
  std::string args = vexilor::bench::returnsArguments().dump();
  for (auto _ : state) {
    if (afterChange) {
      state.PauseTiming();
      vexilor::bench::changeSomething(engine);
      state.ResumeTiming();
    }
    std::string result = engine.callText("returns.performance", args);
    if (result.starts_with("{\"error\"")) state.SkipWithError(result.c_str());
    benchmark::DoNotOptimize(result);
  }
}
void BM_Performance(benchmark::State& state) { performance(state, false); }
BENCHMARK(BM_Performance)->Unit(benchmark::kMillisecond);
void BM_PerformanceAfterChange(benchmark::State& state) { performance(state, true); }
BENCHMARK(BM_PerformanceAfterChange)->Unit(benchmark::kMillisecond);

}  // namespace
