// Tests of the price-history writer, source back-off and the price status summary.
#include <gtest/gtest.h>

#include <limits>

#include "test_support.h"

namespace vexilor::testing {
namespace {

// A published sheet address: the backoff test expects 60,000 ms of back-off for a source with this
// URL.
constexpr const char* kSheetUrl = "https://sheets.test/spreadsheets/d/e/KEY/pub?gid=1&single=true&output=csv";
// A per-ticker address with a {TICKER} placeholder: the backoff test expects 300,000 ms of
// back-off for a source with this URL, five times the sheet's.
constexpr const char* kTickerUrl = "https://sheets.test/q?s={TICKER}";

// Builds a csv price-source record for ETFs with a 60-minute refresh; each key of extra replaces
// the field of the same name, so a case can set one field such as lastAttemptAt or position.
Json source(const std::string& id, const char* url, Json extra = Json::object()) {
  Json s = {{"id", id},
            {"name", "Źródło " + id},
            {"kind", "csv"},
            {"urlTemplate", url},
            {"mapping", {{"priceColumn", "Cena"}}},
            {"assetTypes", {"ETF"}},
            {"minRefreshMinutes", 60},
            {"position", 1}};
  s.update(extra);
  return s;
}

// Going by the cases, an equal source replaces (sync over sync), manual beats import, import beats
// sync and sheet, sync beats forward, forward beats legacy, and the reverse of each keeps the
// stored row.
TEST(PriceHistory, AStoredCloseGivesWayOnlyToASourceOfAtLeastItsPriority) {
  struct Case {
    const char* stored;
    const char* incoming;
    bool replaced;
  } cases[] = {
      {"import", "sync", false},   {"import", "manual", true},   {"forward", "sync", true},
      {"sync", "sync", true},      {"manual", "forward", false}, {"sheet", "import", true},
      {"legacy", "forward", true}, {"forward", "legacy", false},
  };
  for (const auto& c : cases) {
    // A fresh engine per case, so the row from one case cannot decide the next.
    auto engine = makeEngine();
    startUp(*engine, false);
    ok(*engine, "prices.upsertHistory",
       {{"rows",
         {{{"ticker", "VWCE"},
           {"date", "2025-01-02"},
           {"close", 100},
           {"currency", "EUR"},
           {"low", 99},
           {"high", 101}}}},
        {"source", c.stored}});
    ok(*engine, "prices.upsertHistory",
       {{"rows", {{{"ticker", "VWCE"}, {"date", "2025-01-02"}, {"close", 105.5}, {"currency", "EUR"}}}},
        {"source", c.incoming}});
    // The stored row has a low of 99 and the incoming one has none, so a '-' low shows the whole
    // row was replaced rather than only its close.
    std::string row = scalar(*engine, "SELECT close || '|' || source || '|' || ifnull(low, '-') FROM price_history");
    EXPECT_EQ(row, c.replaced ? std::string("105.5|") + c.incoming + "|-" : std::string("100.0|") + c.stored + "|99.0")
        << c.stored << " then " << c.incoming;
  }
}

TEST(PriceHistory, WritesLargeBatchesAndRefusesMalformedRowsWhole) {
  auto engine = makeEngine();
  startUp(*engine, false);
  Json rows = Json::array();
  // 450 rows sent in one call; the answer is the number of rows written, checked again by counting
  // the table.
  for (int i = 0; i < 450; ++i)
    rows.push_back(
        {{"ticker", "T" + std::to_string(i)}, {"date", "2025-01-02"}, {"close", i + 1}, {"currency", "PLN"}});
  EXPECT_EQ(ok(*engine, "prices.upsertHistory", {{"rows", rows}, {"source", "sync"}}), 450);
  EXPECT_EQ(scalar(*engine, "SELECT count(*) FROM price_history"), "450");

  // Row A is valid and row B's close is not a number: the error must come with neither row
  // written, so the batch is refused whole.
  rows = {{{"ticker", "A"}, {"date", "2025-01-03"}, {"close", 1}, {"currency", "PLN"}},
          {{"ticker", "B"}, {"date", "2025-01-03"}, {"close", "abc"}, {"currency", "PLN"}}};
  err(*engine, "prices.upsertHistory", {{"rows", rows}, {"source", "sync"}});
  EXPECT_EQ(scalar(*engine, "SELECT count(*) FROM price_history WHERE date = '2025-01-03'"), "0");
}

// remaining is the back-off minus the time since lastAttemptAt, floored at zero. For example, the
// ticker source tried 240,000 ms ago has 300,000 − 240,000 = 60,000 left, and the sheet tried
// 30,000 ms ago has 60,000 − 30,000 = 30,000 left.
TEST(Backoff, CooldownsFollowTheKindOfSource) {
  auto engine = makeEngine(false);
  struct Case {
    const char* url;
    Json lastAttemptAt;
    std::int64_t remaining;
  } cases[] = {
      {kTickerUrl, kNow - 4 * 60'000, 60'000},
      {kSheetUrl, kNow - 30'000, 30'000},
      {kSheetUrl, kNow - 61'000, 0},
      {kTickerUrl, nullptr, 0},
      // An attempt stamped an hour ahead of now: the clock was set back since, and the source
      // must not wait that hour on top of its back-off.
      {kSheetUrl, kNow + 3'600'000, 0},
  };
  Json sources = Json::array();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    Json s = source("s" + std::to_string(i), cases[i].url, {{"lastAttemptAt", cases[i].lastAttemptAt}});
    Json answer = ok(*engine, "prices.backoff", {{"source", s}, {"now", kNow}});
    EXPECT_EQ(answer["cooldownRemaining"], cases[i].remaining) << i;
    EXPECT_EQ(answer["backoffMs"], std::string(cases[i].url) == kSheetUrl ? 60'000 : 300'000);
    EXPECT_TRUE(answer["retryAt"].is_null());
    sources.push_back(s);
  }
  // Only the sources whose remaining cooldown is zero are due. That is s2 (61 s ago), s3 (never
  // tried) and s4 (stamped in the future), listed in input order.
  EXPECT_EQ(ok(*engine, "prices.sourcesDueNow", {{"sources", sources}, {"now", kNow}}), Json({"s2", "s3", "s4"}));

  // After an error, retryAt is lastAttemptAt plus minRefreshMinutes in ms: kNow + 15 × 60,000.
  Json failed =
      source("f", kTickerUrl, {{"lastAttemptAt", kNow}, {"lastError", "HTTP 500"}, {"minRefreshMinutes", 15}});
  EXPECT_EQ(ok(*engine, "prices.backoff", {{"source", failed}, {"now", kNow}})["retryAt"], kNow + 15 * 60'000);
  // An interval no screen accepts (a damaged image) holds the next attempt at the latest instant
  // instead of overflowing into a time before the failure.
  failed["minRefreshMinutes"] = 9'000'000'000'000'000;
  EXPECT_EQ(ok(*engine, "prices.backoff", {{"source", failed}, {"now", kNow}})["retryAt"],
            std::numeric_limits<std::int64_t>::max());
  // Only a fetch failure counts as a network error; an HTTP status reply does not.
  EXPECT_EQ(ok(*engine, "prices.isNetworkError", {{"text", "TypeError: Failed to fetch"}}), true);
  EXPECT_EQ(ok(*engine, "prices.isNetworkError", {{"text", "HTTP 404"}}), false);
}

class StatusSummary : public StartedEngine {
 protected:
  void addSource(Json record) { insert("priceSources", record); }
  // Asks for the status of the given needed tickers at the fixed instant kNow.
  Json summary(const Json& needed) { return ok(*engine, "prices.statusSummary", {{"needed", needed}, {"now", kNow}}); }
};

// 32 hours is 115,200,000 ms. A success exactly that old is still ok, and one ms older is stale.
TEST_F(StatusSummary, ASourceTurnsStaleOneMillisecondAfterThirtyTwoHours) {
  constexpr std::int64_t kEarliest = std::numeric_limits<std::int64_t>::min();
  struct Case {
    Json lastSuccessAt;
    Json lastError;
    const char* state;
    // The default clock is kNow; the last two cases move it to the int64 minimum.
    std::int64_t now = kNow;
  } cases[] = {
      {kNow - 115'200'000, nullptr, "ok"},
      {kNow - 115'200'001, nullptr, "stale"},
      {nullptr, nullptr, "never"},
      {kNow, "HTTP 500", "failed"},
      // A clock at the type's lowest instant is long before the success, not wrapped round past it.
      {kNow, nullptr, "ok", kEarliest},
      {1, nullptr, "ok", kEarliest},
  };
  for (const auto& c : cases) {
    // Runs the fixture's set-up again before each case, since every case adds a source with the
    // same id "s".
    SetUp();
    addSource(source("s", kSheetUrl, {{"lastSuccessAt", c.lastSuccessAt}, {"lastError", c.lastError}}));
    Json s =
        ok(*engine, "prices.statusSummary",
           {{"needed", {{{"ticker", "VWCE"}, {"benchmark", false}, {"sourceId", "s"}}}}, {"now", c.now}})["sources"][0];
    EXPECT_EQ(s["state"], c.state);
    // problem is true for every state except ok, including never and stale.
    EXPECT_EQ(s["problem"], std::string(c.state) != "ok");
  }
}

// One source with a past success and a later failed attempt. The tickers cover a cached price, a
// per-ticker error, an unchecked ticker, a ticker without a source and a benchmark priced from
// history.
TEST_F(StatusSummary, TickersReportTheirStateOriginAndRetry) {
  addSource(source("s", kSheetUrl,
                   {{"lastSuccessAt", kNow - 1000}, {"lastAttemptAt", kNow - 500}, {"lastError", "HTTP 503"}}));
  ok(*engine, "prices.saveStatuses",
     {{"sourceId", "s"},
      {"statuses",
       {{"VWCE", {{"status", "ok"}, {"detail", nullptr}}},
        {"EIMI", {{"status", "source-error"}, {"detail", "HTTP 503"}}},
        {"IWDA.AS", {{"status", "ok"}}}}},
      {"checkedAt", kNow}});
  // A cached VWCE price tagged own:s; the summary reports it as VWCE's origin and date.
  ok(*engine, "rows.insert",
     {{"table", "marketCache"},
      {"now", kNow},
      {"values",
       {{"ticker", "VWCE"},
        {"price", 100},
        {"currency", "EUR"},
        {"timestamp", kNow},
        {"asOfDate", "2025-12-05"},
        {"source", "own:s"}}}});
  // History only: CDR has no source, so its price comes from here as history:forward, and
  // IWDA.AS's latest close is dated 2025-12-04.
  ok(*engine, "prices.upsertHistory",
     {{"rows",
       {{{"ticker", "IWDA.AS"}, {"date", "2025-12-01"}, {"close", 90}, {"currency", "EUR"}},
        {{"ticker", "IWDA.AS"}, {"date", "2025-12-04"}, {"close", 91}, {"currency", "EUR"}},
        {{"ticker", "CDR"}, {"date", "2025-11-30"}, {"close", 91}, {"currency", "PLN"}}}},
      {"source", "forward"}});
  Json answer = summary({{{"ticker", "VWCE"}, {"benchmark", false}, {"sourceId", "s"}},
                         {{"ticker", "EIMI"}, {"benchmark", false}, {"sourceId", "s"}},
                         {{"ticker", "NEW"}, {"benchmark", false}, {"sourceId", "s"}},
                         {{"ticker", "CDR"}, {"benchmark", false}, {"sourceId", nullptr}},
                         {{"ticker", "IWDA.AS"}, {"benchmark", true}, {"sourceId", "s"}}});
  Json t = answer["tickers"];
  EXPECT_EQ(t[0]["state"], "ok");
  EXPECT_EQ(t[0]["priceSource"], "own:s");
  EXPECT_EQ(t[0]["priceDate"], "2025-12-05");
  EXPECT_EQ(t[0]["problem"], false);
  EXPECT_EQ(t[1]["state"], "source-error");
  EXPECT_EQ(t[1]["detail"], "HTTP 503");
  // EIMI's retry is the source's last attempt plus its 60-minute refresh: kNow − 500 + 3,600,000.
  EXPECT_EQ(t[1]["nextAttemptAt"], kNow - 500 + 3'600'000);
  EXPECT_EQ(t[2]["state"], "not-checked");
  EXPECT_EQ(t[3]["state"], "no-source");
  EXPECT_EQ(t[3]["priceSource"], "history:forward");
  EXPECT_EQ(t[4]["priceSource"], "own:s");  // a benchmark's stored close is credited to its source
  EXPECT_EQ(t[4]["priceDate"], "2025-12-04");
  EXPECT_EQ(t[4]["sourceName"], "Źródło s");
  // ok lists the tickers with a price credited to the source. EIMI (errored) and NEW (never
  // checked) are missing.
  EXPECT_EQ(answer["sources"][0]["ok"], Json({"VWCE", "IWDA.AS"}));
  EXPECT_EQ(answer["sources"][0]["missing"], Json({"EIMI", "NEW"}));
  // One problem ticker is enough to make the overall kind a problem.
  EXPECT_EQ(answer["overall"], Json({{"kind", "problem"}}));

  // Second scenario: one source with no error whose only ticker is ok. The overall state is then
  // ok, with since set to the source's lastSuccessAt.
  SetUp();
  addSource(source("s", kSheetUrl, {{"lastSuccessAt", kNow - 1000}}));
  ok(*engine, "prices.saveStatuses",
     {{"sourceId", "s"}, {"statuses", {{"VWCE", {{"status", "ok"}}}}}, {"checkedAt", kNow}});
  ok(*engine, "prices.upsertHistory",
     {{"rows", {{{"ticker", "VWCE"}, {"date", "2025-12-01"}, {"close", 90}, {"currency", "EUR"}}}},
      {"source", "sync"}});
  EXPECT_EQ(summary({{{"ticker", "VWCE"}, {"benchmark", false}, {"sourceId", "s"}}})["overall"],
            Json({{"kind", "ok"}, {"since", kNow - 1000}}));
}

// A stored source whose headers or mapping are not what a source holds (an older image, another
// program's file) is unusable and left out; the other sources are read and the status still answers.
TEST_F(StatusSummary, ASourceWithDamagedFieldsIsLeftOutAndTheOthersAreRead) {
  // Each damage puts a JSON value of the wrong shape into headers or mapping: a string, an array,
  // a number, a header with a non-string value, or a mapping that is not an object.
  for (const char* damage : {"headers = '\"tekst\"'", "headers = '[1, 2]'", "headers = '5'",
                             "headers = '{\"X-Key\": 1}'", "mapping = '[1]'", "mapping = '\"csv\"'"}) {
    SCOPED_TRACE(damage);
    SetUp();
    // bad gets position 0, lower than s's 1, so it is the earlier source and would otherwise be
    // the one chosen.
    addSource(source("bad", kSheetUrl, {{"position", 0}}));
    addSource(source("s", kTickerUrl));
    // Writes the damage straight into the stored row, bypassing the record the test built.
    storeDirectly(*engine, std::string("UPDATE price_sources SET ") + damage + " WHERE id = 'bad'");
    insert("accounts", {{"id", "k"}, {"name", "Konto"}, {"institution", "B"}, {"type", "REGULAR"}});
    insert("assets", {{"id", "v"}, {"ticker", "VWCE"}, {"name", "VWCE"}, {"type", "ETF"}});
    // A BUY of VWCE in an account makes VWCE a held, and so needed, ticker.
    insert("transactions", {{"id", "t"},
                            {"assetId", "v"},
                            {"accountId", "k"},
                            {"type", "BUY"},
                            {"date", kNow},
                            {"quantity", 1},
                            {"price", 100}});

    Json held;
    for (const auto& n : ok(*engine, "priceStatus.neededTickers"))
      if (n["ticker"] == "VWCE") held = n;
    // VWCE is an ETF, which both sources serve; s is picked because bad is left out.
    EXPECT_EQ(held["sourceId"], "s");
    Json snapshot = ok(*engine, "priceStatus.snapshot", {{"now", kNow}});
    // The snapshot names only the readable source, and its summary has exactly one source.
    EXPECT_EQ(snapshot["sourceNames"], Json::array({{{"id", "s"}, {"name", "Źródło s"}}}));
    ASSERT_EQ(snapshot["summary"]["sources"].size(), 1u);
    EXPECT_EQ(snapshot["summary"]["sources"][0]["id"], "s");
  }
}

// What the program keeps about its own fetches is no part of a source's settings: damaged, it reads as
// none and the source stays in use.
TEST_F(StatusSummary, ASourceWithDamagedFetchRecordsIsStillRead) {
  // The fetch-record columns get a text and a blob, a real, the int64 extremes, and wrong types in
  // active_rows, last_error and position.
  for (const char* damage : {"last_success_at = 'wczoraj', last_attempt_at = X'00'", "last_success_at = 1.5",
                             "last_success_at = 9223372036854775807, last_attempt_at = -9223372036854775808",
                             "active_rows = 'dużo', last_error = 7, position = 'pierwsze'"}) {
    SCOPED_TRACE(damage);
    SetUp();
    // Valid fetch times are stored first, so only the damage makes the row differ from a working
    // source.
    addSource(source("s", kSheetUrl, {{"lastSuccessAt", kNow - 1000}, {"lastAttemptAt", kNow - 1000}}));
    storeDirectly(*engine, std::string("UPDATE price_sources SET ") + damage + " WHERE id = 's'");
    // The snapshot must still answer and keep s, both by name and in the summary.
    Json snapshot = ok(*engine, "priceStatus.snapshot", {{"now", kNow}});
    EXPECT_EQ(snapshot["sourceNames"], Json::array({{{"id", "s"}, {"name", "Źródło s"}}}));
    ASSERT_EQ(snapshot["summary"]["sources"].size(), 1u);
    EXPECT_EQ(snapshot["summary"]["sources"][0]["id"], "s");
  }
}

}  // namespace
}  // namespace vexilor::testing
