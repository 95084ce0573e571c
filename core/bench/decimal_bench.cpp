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
BENCHMARK_CAPTURE(BM_Decimal, add, '+');
BENCHMARK_CAPTURE(BM_Decimal, multiply, '*');
BENCHMARK_CAPTURE(BM_Decimal, divide, '/');

}  // namespace
