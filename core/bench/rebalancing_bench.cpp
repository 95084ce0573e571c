// The rebalancing benchmark: one session's plan for 3 accounts x 60 assets with 2,000 purchase lots.
#include <benchmark/benchmark.h>

#include "api/engine.h"
#include "rebalancing_fixture.h"

namespace {

// As one dispatch from the page: the arguments' JSON text in, the plan's JSON text out.
void BM_Rebalancing(benchmark::State& state) {
  vexilor::Engine engine(vexilor::makeSeededRandom(3));
  std::string args = vexilor::bench::rebalancingBenchArguments().dump();
  std::string first = engine.callText("rebalancing.compute", args);
  if (first.find("\"status\":\"ok\"") == std::string::npos) state.SkipWithError(first.substr(0, 300).c_str());
  for (auto _ : state) benchmark::DoNotOptimize(engine.callText("rebalancing.compute", args));
}
BENCHMARK(BM_Rebalancing)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
