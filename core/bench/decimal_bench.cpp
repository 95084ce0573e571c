// Benchmarks of exact decimal arithmetic, the work under every valuation loop.
#include <benchmark/benchmark.h>

#include "util/decimal.h"

namespace {

// Decimal arithmetic as valuation loops use it; the page's benchmark runs money.decimalLoop, the same work.
void BM_Decimal(benchmark::State& state, char operation) {
  constexpr std::int64_t kIterations = 1000;
  for (auto _ : state) benchmark::DoNotOptimize(vexilor::decimalLoop(operation, kIterations));
  state.SetItemsProcessed(state.iterations() * kIterations);
}
// Five repetitions each: the README gives the median and the spread beside the WebAssembly figures.
BENCHMARK_CAPTURE(BM_Decimal, add, '+')->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_Decimal, multiply, '*')->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_Decimal, divide, '/')->Repetitions(5)->ReportAggregatesOnly(true);

// The money mix (quantity x price x rate summed, each value's share of the sum), per position.
void BM_DecimalMix(benchmark::State& state) {
  constexpr std::int64_t kRounds = 20;
  for (auto _ : state) benchmark::DoNotOptimize(vexilor::decimalMix(kRounds));
  state.SetItemsProcessed(state.iterations() * kRounds *
                          static_cast<std::int64_t>(vexilor::decimalMixPositions().size()));
}
BENCHMARK(BM_DecimalMix)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
