// Benchmarks of price work on realistic volumes: reading a published prices tab, pricing many tickers
// from one download and searching the instrument catalogue.
#include <benchmark/benchmark.h>

#include <string>

#include "api/engine.h"
#include "price_fixtures.h"

namespace {

using vexilor::Engine;
using vexilor::Json;
using vexilor::testing::sheetSourceRecord;

constexpr std::int64_t kNow = 1765000000000;

// A published prices tab of 500 priced rows: tickers T000..T499, two decimals, dates in the past week.
std::string sheetTab() {
  std::string tab = "#vexilor:ceny:v1,,,\nTicker,Cena,Waluta,Data\n";
  for (int i = 0; i < 500; ++i) {
    char row[96];
    std::snprintf(row, sizeof row, "T%03d,\"%d.%02d\",%s,2025-12-0%d\n", i, 10 + i, i % 100, i % 3 ? "EUR" : "USD",
                  1 + i % 5);
    tab += row;
  }
  return tab;
}

std::unique_ptr<Engine> openEngine() {
  auto engine = std::make_unique<Engine>(vexilor::makeSeededRandom(7));
  engine->open(nullptr, 0);
  engine->call("db.migrate", Json::object());
  return engine;
}

void check(const Json& envelope, benchmark::State& state) {
  if (envelope.contains("error")) state.SkipWithError(envelope["error"].dump().c_str());
}

// Reading a whole 500-row sheet into dated prices.
void BM_ParseSheet500(benchmark::State& state) {
  auto engine = openEngine();
  const Json args = {{"text", sheetTab()}, {"source", sheetSourceRecord()}, {"today", "2025-12-06"}};
  for (auto _ : state) {
    Json out = engine->call("ownSource.parseResponse", args);
    check(out, state);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations() * 500);
}
BENCHMARK(BM_ParseSheet500)->Unit(benchmark::kMillisecond);

// One download of a 500-row sheet priced for 100 tickers, then stored (cache, history, statuses).
void BM_PriceHundredTickersFromOneDownload(benchmark::State& state) {
  auto engine = openEngine();
  engine->call("rows.insert", {{"table", "priceSources"}, {"now", kNow}, {"values", sheetSourceRecord()}});
  Json toPrice = Json::array();
  for (int i = 0; i < 500; i += 5) {
    char ticker[8];
    std::snprintf(ticker, sizeof ticker, "T%03d", i);
    toPrice.push_back({{"ticker", ticker}, {"sourceTicker", ticker}});
  }
  const Json args = {
      {"source", sheetSourceRecord()}, {"text", sheetTab()}, {"toPrice", toPrice}, {"today", "2025-12-06"}};
  for (auto _ : state) {
    Json priced = engine->call("ownSource.priceAnswer", args);
    check(priced, state);
    Json store = priced["result"];
    store.update({{"sourceId", "sheet"}, {"now", kNow}, {"cutoff", "2025-12-05"}});
    check(engine->call("ownSource.persistCurrent", store), state);
  }
  state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_PriceHundredTickersFromOneDownload)->Unit(benchmark::kMillisecond);

// Instrument search over a catalogue of 5,000 instruments.
void BM_CatalogSearch5000(benchmark::State& state, const char* text) {
  auto engine = openEngine();
  std::string tab = "#vexilor:katalog:v1\nTicker,Nazwa,ISIN,Typ,Region\n";
  for (int i = 0; i < 5000; ++i) {
    char row[128];
    std::snprintf(row, sizeof row, "TK%04d,Instrument %d World Equity,IE00B%06d,ETF,Globalnie\n", i, i, i);
    tab += row;
  }
  check(engine->call("sheet.importCatalog", {{"source", sheetSourceRecord()}, {"text", tab}, {"now", kNow}}), state);
  for (auto _ : state) {
    Json out = engine->call("market.search", {{"text", text}});
    check(out, state);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK_CAPTURE(BM_CatalogSearch5000, many_hits, "world")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_CatalogSearch5000, one_hit, "TK4321")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_CatalogSearch5000, no_hit, "zzz")->Unit(benchmark::kMicrosecond);

}  // namespace
