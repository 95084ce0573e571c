// Builds the returns benchmark's image: the net-worth portfolio plus daily price and rate history.
#include "returns_fixture.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "api/engine.h"
#include "networth_fixture.h"

namespace vexilor::bench {
namespace {

namespace chr = std::chrono;

// Any engine envelope that carries an error stops the fixture build there, after printing that
// error, so no benchmark runs on a half-built image.
void check(const Json& envelope) {
  if (envelope.contains("error")) {
    std::fprintf(stderr, "fixture: %s\n", envelope["error"].dump().c_str());
    std::abort();
  }
}

// The sixteen-byte buffer holds the ten characters of a zero-padded year-month-day plus the
// terminator.
std::string dayText(chr::sys_days day) {
  chr::year_month_day ymd{day};
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                static_cast<unsigned>(ymd.day()));
  return buf;
}

// Weekend days are skipped by both loops below, so every price and rate series holds weekdays
// only.
bool weekend(chr::sys_days day) {
  chr::weekday w{day};
  return w == chr::Saturday || w == chr::Sunday;
}

// Sends the batch in one insert and empties it for reuse; an empty batch makes no call, so a final
// flush right after a flush inside the loop is harmless.
void insertAll(Engine& engine, const char* table, Json& rows) {
  if (rows.empty()) return;
  check(engine.call("rows.insert", {{"table", table}, {"values", rows}, {"now", 1765000000000}}));
  rows = Json::array();
}

}  // namespace

// The engine only builds: it opens the net-worth image, takes the appended history and is dropped
// once the exported bytes are taken.
std::vector<std::uint8_t> makeReturnsImage() {
  auto base = makeNetWorthImage(10000);
  auto engine = std::make_unique<Engine>(makeSeededRandom(13));
  check(engine->open(base.data(), base.size()));
  const chr::sys_days last = chr::sys_days{chr::year{2025} / 12 / 5};
  const chr::sys_days tenYears = last - chr::days{3652};
  const chr::sys_days twentyYears = chr::sys_days{chr::year{2005} / 12 / 1};

  Json rows = Json::array();
  for (int i = 0; i < 40; ++i) {
    char ticker[16];
    std::snprintf(ticker, sizeof ticker, "T%03d", i);
    const char* currency = i % 4 == 1 ? "USD" : i % 4 == 3 ? "EUR" : "PLN";
    int k = 0;
    for (chr::sys_days d = tenYears; d <= last; d += chr::days{1}) {
      if (weekend(d)) continue;
      // A slow drift from a base of 25 + 1.5·i plus a repeating wobble under 0.97; for i = 0, k =
      // 1: 25·1.00005 + 37/100 = 25.37125, stored truncated to four places as 25.3712.
      double close = (25 + i * 1.5) * (1 + 0.00005 * k) + ((k * 37 + i * 11) % 97) / 100.0;
      rows.push_back({{"ticker", ticker},
                      {"date", dayText(d)},
                      {"close", static_cast<double>(static_cast<long long>(close * 10000)) / 10000},
                      {"currency", currency},
                      {"source", "sync"}});
      ++k;
      // Batches are flushed at 20,000 rows so no single insert carries all forty series.
      if (rows.size() >= 20000) insertAll(*engine, "priceHistory", rows);
    }
  }
  insertAll(*engine, "priceHistory", rows);
  int k = 0;
  for (chr::sys_days d = twentyYears; d <= last; d += chr::days{1}) {
    if (weekend(d)) continue;
    // USD stays in 3.5 to 4.199 and EUR in 4.1 to 4.599; at k = 100, USD is 3.5 + 600/1000 = 4.1
    // and EUR 4.1 + 200/1000 = 4.3.
    double usd = 3.5 + ((k * 13) % 700) / 1000.0;
    double eur = 4.1 + ((k * 17) % 500) / 1000.0;
    rows.push_back({{"currency", "USD"}, {"date", dayText(d)}, {"mid", usd}});
    rows.push_back({{"currency", "EUR"}, {"date", dayText(d)}, {"mid", eur}});
    ++k;
    // Each weekday adds two rows, so a flush comes every 10,000 weekdays.
    if (rows.size() >= 20000) insertAll(*engine, "fxHistory", rows);
  }
  insertAll(*engine, "fxHistory", rows);
  std::vector<std::uint8_t> image;
  check(engine->exportImage(image));
  return image;
}

// Today is the day after the last history day, so the whole history lies before it.
Json returnsArguments() { return {{"period", "ALL"}, {"today", "2025-12-06"}, {"localOffsetMinutes", 60}}; }

}  // namespace vexilor::bench
