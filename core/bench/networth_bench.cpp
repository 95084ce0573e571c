// The net-worth benchmark: the whole breakdown of a 20-year portfolio at 1k, 10k and 100k transactions,
// to show that its cost grows linearly.
#include <benchmark/benchmark.h>

#include <string>

#include "api/engine.h"
#include "bench_fixture.h"
#include "networth_fixture.h"

namespace {

using vexilor::Engine;

// The whole net-worth breakdown of a 20-year portfolio, as one dispatch from the page: reading the
// records, valuing every position per portfolio and per account, cash, inventory, allocations and
// the answer's JSON. Through the text dispatch the page uses: the arguments as JSON text in, the
// whole envelope as JSON text out (`call` would read the answer's text back into values). Again on
// the same transactions, each time the first after a change (the rows written are read again), or
// each time the first after opening the database (every row is read).
enum class Before { Nothing, Change, Open };
void netWorth(benchmark::State& state, Before before) {
  auto image = vexilor::bench::makeNetWorthImage(static_cast<int>(state.range(0)));
  Engine engine(vexilor::makeSeededRandom(3));
  engine.open(image.data(), image.size());
  std::string args = vexilor::bench::netWorthArguments().dump();
  for (auto _ : state) {
    if (before != Before::Nothing) {
      state.PauseTiming();
      if (before == Before::Change)
        vexilor::bench::changeSomething(engine);
      else
        engine.open(image.data(), image.size());
      state.ResumeTiming();
    }
    std::string result = engine.callText("valuation.netWorth", args);
    if (result.rfind("{\"result\":", 0) != 0) state.SkipWithError(result.c_str());
    benchmark::DoNotOptimize(result);
  }
  state.SetComplexityN(state.range(0));
}
void BM_NetWorth(benchmark::State& state) { netWorth(state, Before::Nothing); }
BENCHMARK(BM_NetWorth)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();
void BM_NetWorthAfterChange(benchmark::State& state) { netWorth(state, Before::Change); }
BENCHMARK(BM_NetWorthAfterChange)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();
void BM_NetWorthAfterOpen(benchmark::State& state) { netWorth(state, Before::Open); }
BENCHMARK(BM_NetWorthAfterOpen)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
