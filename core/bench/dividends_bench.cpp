// The dividend report of the 20-year portfolio (the net-worth benchmark's, 1,000 dividends among
// 10,000 transactions) with NBP rates of every weekday of the 20 years for its two foreign currencies.
#include <benchmark/benchmark.h>

#include <ctime>

#include "api/engine.h"
#include "bench_fixture.h"
#include "networth_fixture.h"

namespace {

using vexilor::Engine;
using vexilor::Json;

// The rows the WebAssembly benchmark inserts the same way (scripts/wasm-dividends-bench.mjs).
Json rateRows() {
  constexpr std::int64_t kDay = 86'400'000;
  constexpr std::int64_t kFirst = 1135987200000 - 30 * kDay;  // before 2006-01-01
  constexpr std::int64_t kLast = 1765000000000;               // 2025-12-06
  Json rows = Json::array();
  int i = 0;
  for (std::int64_t t = kFirst; t <= kLast; t += kDay, ++i) {
    int weekday = static_cast<int>((t / kDay + 4) % 7);  // 0 = Sunday
    if (weekday == 0 || weekday == 6) continue;
    char buf[16];
    std::time_t seconds = static_cast<std::time_t>(t / 1000);
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
    rows.push_back({{"currency", "USD"}, {"date", buf}, {"mid", 3.5 + (i % 97) / 100.0}});
    rows.push_back({{"currency", "EUR"}, {"date", buf}, {"mid", 4.1 + (i % 89) / 100.0}});
  }
  return rows;
}

void dividendReport(benchmark::State& state, bool afterChange) {
  auto image = vexilor::bench::makeNetWorthImage(static_cast<int>(state.range(0)));
  Engine engine(vexilor::makeSeededRandom(3));
  engine.open(image.data(), image.size());
  Json inserted = engine.call("rows.insert", {{"table", "fxHistory"}, {"values", rateRows()}, {"now", 1765000000000}});
  if (inserted.contains("error")) state.SkipWithError(inserted["error"].dump().c_str());
  // As one dispatch from the page: the arguments' JSON text in, the answer's JSON text out.
  const std::string args =
      Json{{"today", "2025-12-06"}, {"localOffsetMinutes", 60}, {"subPortfolioId", nullptr}}.dump();
  std::string first = engine.callText("dividends.report", args);
  if (first.rfind("{\"result\":", 0) != 0) state.SkipWithError(first.substr(0, 300).c_str());
  for (auto _ : state) {
    if (afterChange) {
      // Each report the first after a change: the transactions are read afresh.
      state.PauseTiming();
      vexilor::bench::changeSomething(engine);
      state.ResumeTiming();
    }
    benchmark::DoNotOptimize(engine.callText("dividends.report", args));
  }
}
void BM_DividendReport(benchmark::State& state) { dividendReport(state, false); }
BENCHMARK(BM_DividendReport)->Arg(10000)->Unit(benchmark::kMillisecond);
void BM_DividendReportAfterChange(benchmark::State& state) { dividendReport(state, true); }
BENCHMARK(BM_DividendReportAfterChange)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
