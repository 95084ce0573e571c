// Benchmark of treasury-bond valuation over many lots and days, the work of a long-held bond portfolio.
#include <benchmark/benchmark.h>

#include "bonds/bond_valuation.h"
#include "bonds/bonds_ops.h"

namespace {

// Twenty bond lots of different series valued at every day of ten years: 3,650 valuations each. The
// page's benchmark runs bonds.valuationLoop, the same work, in WebAssembly.
void BM_BondValuation(benchmark::State& state) {
  auto data = vexilor::bonds::builtInBondData();
  constexpr std::int64_t kLots = 20;
  constexpr std::int64_t kDays = 3650;
  for (auto _ : state) benchmark::DoNotOptimize(vexilor::bonds::bondValuationLoop(*data, kLots, kDays));
  state.SetItemsProcessed(state.iterations() * kDays);  // one item: a whole day's valuation of the 20 lots
}
BENCHMARK(BM_BondValuation)->Unit(benchmark::kMillisecond);

}  // namespace
