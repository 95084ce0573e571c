// History synchronisation: needed series, coverage and retries, the history index, the gap lamp and
// the benchmark status.
#include <gtest/gtest.h>

#include "price_fixtures.h"
#include "test_support.h"

namespace vexilor::testing {
namespace {

constexpr std::int64_t kDay = 86'400'000;
constexpr std::int64_t kMar15 = 1'710'460'800'000;              // 2024-03-15T00:00:00Z
constexpr std::int64_t kJul4 = 1'720'051'200'000 + 36'000'000;  // 2024-07-04T10:00:00Z
constexpr std::int64_t kWarsaw = 120;

Json tickerSource() {
  return {{"id", "api"},
          {"name", "API"},
          {"kind", "csv"},
          {"urlTemplate", "https://sheets.test/q?s={TICKER}&from={FROM}&to={TO}"},
          {"mapping", {{"priceColumn", "close"}, {"dateColumn", "date"}, {"currency", "USD"}}},
          {"assetTypes", {"STOCK"}},
          {"tickerMap", {{"VOO", "VOO.US"}}},
          {"position", 1}};
}

class History : public StartedEngine {
 protected:
  void account(const std::string& id, const std::string& type, const std::string& currency) {
    insert("accounts", {{"id", id}, {"name", id}, {"institution", "B"}, {"type", type}, {"currency", currency}});
  }
  void asset(const std::string& id, const std::string& ticker, const std::string& type,
             Json metadata = Json::object()) {
    insert("assets", {{"id", id}, {"ticker", ticker}, {"name", ticker}, {"type", type}, {"metadata", metadata}});
  }
  void tx(const std::string& id, const std::string& assetId, const std::string& accountId, std::int64_t date,
          const std::string& currency, const std::string& type = "BUY") {
    insert("transactions", {{"id", id},
                            {"assetId", assetId},
                            {"accountId", accountId},
                            {"type", type},
                            {"date", date},
                            {"quantity", 1},
                            {"price", 100},
                            {"currency", currency}});
  }
  void close(const std::string& ticker, const std::string& date, double value, const std::string& currency) {
    insert("priceHistory", {{"ticker", ticker}, {"date", date}, {"close", value}, {"currency", currency}});
  }
  Json state(std::int64_t now = kJul4) {
    return ok(*engine, "history.syncState", {{"now", now}, {"localOffsetMinutes", kWarsaw}})["series"];
  }
  Json plan(const std::string& kind, std::int64_t now = kJul4) {
    return ok(*engine, "history.plan", {{"now", now}, {"localOffsetMinutes", kWarsaw}, {"kind", kind}});
  }
  Json store(const std::string& key, const std::string& from, const std::string& to, const Json& rows,
             std::int64_t now = kJul4) {
    return ok(*engine, "history.storeSeries",
              {{"seriesKey", key}, {"neededFrom", from}, {"neededTo", to}, {"rows", rows}, {"now", now}});
  }
  // A USD account holding a ranged-source stock bought on 2024-03-15.
  void usdPortfolio() {
    insert("priceSources", tickerSource());
    account("ib", "REGULAR", "USD");
    asset("voo", "VOO", "STOCK");
    tx("t1", "voo", "ib", kMar15, "USD");
  }
};

TEST_F(History, NeededSeriesFollowTransactionsRoutesAndBenchmarks) {
  usdPortfolio();
  // A pence-quoted ETF priced by a plain sheet: no price series, but its currency counts as GBP.
  insert("priceSources", sheetSourceRecord({{"position", 2}}));
  account("pl", "REGULAR", "PLN");
  asset("vusa", "VUSA", "ETF", {{"currency", "GBp"}});
  tx("t2", "vusa", "pl", kMar15 + 17 * kDay, "GBp");
  // A liability account's currency is not involved; "usd" is the USD needed already.
  account("loan", "LIABILITY", "CHF");
  asset("debt", "DEBT", "LIABILITY");
  tx("t3", "debt", "loan", kMar15 + 30 * kDay, "PLN");
  tx("t4", "debt", "pl", kMar15 + 30 * kDay, "usd");
  // The benchmark is quoted in EUR: its rate is needed from its newest close on or before the first day.
  close("IWDA.AS", "2024-03-01", 80, "EUR");
  close("IWDA.AS", "2024-03-20", 82, "EUR");

  Json series = state();
  std::vector<std::string> keys;
  for (const auto& s : series) keys.push_back(s["seriesKey"]);
  EXPECT_EQ(keys, (std::vector<std::string>{"PX:VOO", "FX:GBP", "FX:USD", "FX:EUR"}));
  EXPECT_EQ(series[0]["neededFrom"], "2024-03-05");
  EXPECT_EQ(series[0]["neededTo"], "2024-07-03");
  EXPECT_EQ(series[0]["route"]["sourceTicker"], "VOO.US");
  EXPECT_EQ(series[0]["role"], "portfolio");
  EXPECT_EQ(series[1]["neededFrom"], "2024-03-22");
  EXPECT_EQ(series[2]["neededFrom"], "2024-03-05");
  EXPECT_EQ(series[3]["neededFrom"], "2024-02-20");
  EXPECT_EQ(series[3]["role"], "benchmark");
  EXPECT_TRUE(series[0]["row"].is_null());
}

// A code stored in small letters or with blanks around it (a restored backup, another program's file;
// today's writes refuse such codes) needs the rate of the currency the returns read it as: "gbx" is
// pence, so GBP; " usd" is USD; "pln" needs none. A benchmark's newest close and a transaction alike.
TEST_F(History, ACodeWrittenOtherwiseNeedsTheRateOfItsCurrency) {
  struct Case {
    const char *row, *code;
    std::vector<std::string> keys;
  } cases[] = {
      {"benchmark", "gbx", {"FX:GBP"}}, {"benchmark", " GBp", {"FX:GBP"}}, {"benchmark", " usd ", {"FX:USD"}},
      {"benchmark", "pln", {}},         {"benchmark", "GBX", {"FX:GBP"}},  {"transaction", " usd", {"FX:USD"}},
      {"transaction", "pln", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.row) + " '" + c.code + "'");
    SetUp();
    account("pl", "REGULAR", "PLN");
    tx("dep", "", "pl", kMar15, "PLN", "DEPOSIT");
    close("IWDA.AS", "2024-03-01", 80, "PLN");
    if (std::string_view(c.row) == "benchmark")
      storeDirectly(*engine, std::string("UPDATE price_history SET currency = '") + c.code + "'");
    else
      storeDirectly(*engine, std::string("UPDATE transactions SET currency = '") + c.code + "'");
    std::vector<std::string> keys;
    for (const auto& s : state()) keys.push_back(s["seriesKey"]);
    EXPECT_EQ(keys, c.keys);
  }
}

// The needed series are read once and kept for the plans, the state and the returns' lamp alike: each
// change of what they are read from shows in the next reading, whichever operation makes it.
TEST_F(History, KeptSeriesFollowEveryChangeOfWhatTheyAreReadFrom) {
  usdPortfolio();
  auto keys = [&] {
    std::vector<std::string> out;
    for (const auto& s : state()) out.push_back(s["seriesKey"]);
    return out;
  };
  EXPECT_EQ(keys(), (std::vector<std::string>{"PX:VOO", "FX:USD"}));
  EXPECT_EQ(plan("fx").size(), 1u);

  account("eu", "REGULAR", "EUR");
  tx("d", "", "eu", kMar15, "EUR", "DEPOSIT");
  EXPECT_EQ(keys(), (std::vector<std::string>{"PX:VOO", "FX:EUR", "FX:USD"}));
  close("IWDA.AS", "2024-03-01", 80, "GBp");
  EXPECT_EQ(keys(), (std::vector<std::string>{"PX:VOO", "FX:EUR", "FX:USD", "FX:GBP"}));
  ok(*engine, "settings.setBenchmarkTicker", {{"ticker", "VOO"}});
  EXPECT_EQ(keys(), (std::vector<std::string>{"PX:VOO", "FX:EUR", "FX:USD"}));
  storeDirectly(*engine, "DELETE FROM price_sources");
  EXPECT_EQ(keys(), (std::vector<std::string>{"FX:EUR", "FX:USD"}));

  // A recorded failure holds the series back at once, in the plan as in the lamp.
  EXPECT_EQ(plan("fx").size(), 2u);
  ok(*engine, "history.recordFailure", {{"seriesKey", "FX:USD"}, {"error", "HTTP 500"}, {"now", kJul4}});
  EXPECT_EQ(plan("fx").size(), 1u);
  EXPECT_EQ(state()[1]["row"]["lastError"], "HTTP 500");
  // The next day needs one more day.
  EXPECT_EQ(state(kJul4 + kDay)[0]["neededTo"], "2024-07-04");
}

TEST_F(History, PurchaseAfterTheCutOffNeedsNothing) {
  usdPortfolio();
  tx("late", "voo", "ib", kJul4 + 20 * kDay, "USD");
  EXPECT_EQ(ok(*engine, "history.syncState", {{"now", kMar15 - 20 * kDay}, {"localOffsetMinutes", 0}})["series"],
            Json::array());
}

// A transaction dated on a moment whose day, or the lead of days before it, no date can name (before
// the year 0 or after 9999, as a restored or imported file may hold) is as unreadable as one with no
// moment: it is left out, and the history of everything else is still planned.
TEST_F(History, ATransactionOnADayNoDateNamesIsLeftOutAndTheRestIsPlanned) {
  usdPortfolio();
  close("IWDA.AS", "2024-03-01", 80, "EUR");
  const Json alone = state();
  ASSERT_FALSE(alone.empty());
  asset("odd", "ODD", "STOCK");
  const std::int64_t year0 = -62'167'219'200'000;      // 0000-01-01T00:00:00Z
  const std::int64_t year10000 = 253'402'300'800'000;  // 10000-01-01T00:00:00Z
  struct Case {
    std::int64_t date;
    bool readable;
  };
  for (const Case& c : {Case{year0, false}, Case{-100'000'000'000'000, false}, Case{year10000, false},
                        Case{year0 + 10 * kDay, true}, Case{year10000 - 1, true}}) {
    tx("odd-tx", "voo", "ib", c.date, "CHF");
    tx("odd-asset", "odd", "ib", c.date, "USD");
    Json answer = engine->call("history.syncState", {{"now", kJul4}, {"localOffsetMinutes", kWarsaw}});
    ASSERT_FALSE(answer.contains("error")) << c.date << " " << answer.dump();
    if (!c.readable) EXPECT_EQ(answer["result"]["series"], alone) << c.date;
    ok(*engine, "rows.delete", {{"table", "transactions"}, {"where", {{"id", "odd-tx"}}}});
    ok(*engine, "rows.delete", {{"table", "transactions"}, {"where", {{"id", "odd-asset"}}}});
  }
}

TEST_F(History, CoverageGrowsOverEmptyAnswersAndOnlyMissingSpansAreAsked) {
  usdPortfolio();
  Json due = plan("fx");
  ASSERT_EQ(due.size(), 1u);
  EXPECT_EQ(due[0]["missing"], Json::parse(R"([{"from":"2024-03-05","to":"2024-07-03"}])"));

  Json stored = store("FX:USD", "2024-03-05", "2024-06-30",
                      Json::parse(R"([{"date":"2024-03-05","mid":3.98},{"date":"2024-06-28","mid":4.02},
                                      {"date":"bad","mid":4},{"date":"2024-06-27","mid":-1},
                                      {"date":"2024-06-26","mid":"x"},{"mid":4}])"));
  EXPECT_EQ(stored["stored"], true);
  EXPECT_EQ(stored["rows"], 2);  // unreadable rows are left out
  EXPECT_EQ(scalar(*engine, "SELECT COUNT(*) FROM fx_history"), "2");

  due = plan("fx");
  EXPECT_EQ(due[0]["missing"], Json::parse(R"([{"from":"2024-07-01","to":"2024-07-03"}])"));
  stored = store("FX:USD", "2024-03-05", "2024-07-03", Json::array());  // a weekend and a holiday
  EXPECT_EQ(stored["stored"], true);
  EXPECT_TRUE(stored["error"].is_null());
  EXPECT_EQ(scalar(*engine, "SELECT covered_from || '..' || covered_to FROM history_sync WHERE series_key = 'FX:USD'"),
            "2024-03-05..2024-07-03");
  EXPECT_EQ(plan("fx"), Json::array());

  // A stored rate is never changed by a later download of the same day.
  store("FX:USD", "2024-03-05", "2024-07-03", Json::parse(R"([{"date":"2024-03-05","mid":9}])"));
  EXPECT_EQ(scalar(*engine, "SELECT mid FROM fx_history WHERE date = '2024-03-05'"), "3.98");
}

TEST_F(History, CoverageIsAlwaysASpanOfDays) {
  usdPortfolio();
  // A span that is no span of days is refused before anything is stored.
  for (const auto& [from, to] :
       {std::pair{"bad", "2024-07-03"}, {"2024-03-05", "2024-02-30"}, {"2024-07-03", "2024-03-05"}})
    EXPECT_EQ(err(*engine, "history.storeSeries",
                  {{"seriesKey", "FX:USD"},
                   {"neededFrom", from},
                   {"neededTo", to},
                   {"rows", Json::parse(R"([{"date":"2024-03-05","mid":3.98}])")},
                   {"now", kJul4}})["code"],
              "invalid_argument");
  EXPECT_EQ(scalar(*engine, "SELECT COUNT(*) FROM history_sync") + scalar(*engine, "SELECT COUNT(*) FROM fx_history"),
            "00");

  // A damaged coverage row proves nothing: the whole span is asked and the next store replaces it.
  storeDirectly(*engine,
                "INSERT INTO history_sync (series_key, covered_from, covered_to, last_attempt_at) "
                "VALUES ('FX:USD', 'garbage', '2024-06-30', 0)");
  EXPECT_EQ(plan("fx")[0]["missing"], Json::parse(R"([{"from":"2024-03-05","to":"2024-07-03"}])"));
  store("FX:USD", "2024-03-05", "2024-07-03", Json::parse(R"([{"date":"2024-03-05","mid":3.98}])"));
  EXPECT_EQ(scalar(*engine, "SELECT covered_from || '..' || covered_to FROM history_sync WHERE series_key = 'FX:USD'"),
            "2024-03-05..2024-07-03");
}

TEST_F(History, NoDataIsRecordedAndRetriedAfterFifteenMinutes) {
  usdPortfolio();
  Json stored = store("PX:VOO", "2024-03-05", "2024-07-03", Json::array());
  EXPECT_EQ(stored["stored"], false);
  EXPECT_EQ(stored["error"], "no-data");
  Json row = state()[0]["row"];
  EXPECT_EQ(row["lastError"], "no-data");
  EXPECT_TRUE(row["coveredFrom"].is_null());

  EXPECT_EQ(plan("price", kJul4 + 60'000), Json::array());
  EXPECT_EQ(plan("price", kJul4 + 900'000 - 1), Json::array());
  EXPECT_EQ(plan("price", kJul4 + 900'000).size(), 1u);

  // Price rows in the client's shape are stored under the portfolio ticker with the source "sync";
  // a failure afterwards keeps the coverage.
  stored = store("PX:VOO", "2024-03-05", "2024-07-03",
                 Json::parse(R"([{"date":"2024-03-05","price":{"amount":"410.5","currency":"USD"}}])"), kJul4 + kDay);
  EXPECT_EQ(stored["stored"], true);
  EXPECT_EQ(scalar(*engine, "SELECT ticker || ' ' || close || ' ' || currency || ' ' || source FROM price_history"),
            "VOO 410.5 USD sync");
  ok(*engine, "history.recordFailure", {{"seriesKey", "PX:VOO"}, {"error", "HTTP 500"}, {"now", kJul4 + 2 * kDay}});
  row = state()[0]["row"];
  EXPECT_EQ(row["coveredTo"], "2024-07-03");
  EXPECT_EQ(row["lastError"], "HTTP 500");
  EXPECT_EQ(row["lastAttemptAt"], kJul4 + 2 * kDay);
}

// A failure or a sheet reading stamped after "now" dates from before the clock was set back: it
// must not hold the series or the sheet back until the clock reaches that stamp again.
TEST_F(History, StampsAfterNowAfterTheClockWasSetBackDoNotHoldRetriesBack) {
  usdPortfolio();
  ok(*engine, "history.recordFailure", {{"seriesKey", "PX:VOO"}, {"error", "HTTP 500"}, {"now", kJul4 + kDay}});
  EXPECT_EQ(plan("price").size(), 1u);
  Json source = sheetSourceRecord(Json::object(),
                                  {{"sheet", {{"key", "KEY"}, {"roles", {{"ceny", "11"}, {"historia_mies", "13"}}}}}});
  source["historyReadAt"] = kJul4 + kDay;
  EXPECT_EQ(ok(*engine, "history.isSheetHistoryDue", {{"source", source}, {"now", kJul4}}), true);
}

TEST_F(History, IndexAnswersOnOrBeforeAndStoredRowsBeatTheCache) {
  close("SPY", "2024-07-05", 500, "USD");  // Friday
  close("SPY", "2024-07-01", 490, "USD");
  insert("fxHistory", {{"currency", "USD"}, {"date", "2024-07-05"}, {"mid", 3.95}});
  insert("marketCache",
         {{"ticker", "SPY"}, {"price", 555}, {"currency", "USD"}, {"timestamp", kJul4}, {"asOfDate", "2024-07-05"}});
  insert("marketCache", {{"ticker", "USDPLN=X"}, {"price", 4.1}, {"currency", "PLN"}, {"timestamp", kJul4 + 5 * kDay}});
  insert("marketCache", {{"ticker", "EDO0135"}, {"price", 101}, {"currency", "PLN"}, {"timestamp", kJul4}});
  auto lookup = [&](const char* op, Json args) {
    args["localOffsetMinutes"] = kWarsaw;
    return ok(*engine, op, args);
  };
  EXPECT_EQ(lookup("history.close", {{"ticker", "SPY"}, {"date", "2024-07-07"}}),
            Json::parse(R"({"close":"500","currency":"USD","date":"2024-07-05"})"));
  EXPECT_EQ(lookup("history.close", {{"ticker", "SPY"}, {"date", "2024-06-30"}}), Json(nullptr));
  EXPECT_EQ(lookup("history.close", {{"ticker", "EDO0135"}, {"date", "2024-07-30"}}), Json(nullptr));
  EXPECT_EQ(lookup("history.fxMid", {{"currency", "USD"}, {"date", "2024-07-08"}}), "3.95");
  EXPECT_EQ(lookup("history.fxMid", {{"currency", "USD"}, {"date", "2024-07-09"}}), "4.1");  // the cache, dated locally
  EXPECT_EQ(lookup("history.fxMid", {{"currency", "PLN"}, {"date", "1999-01-01"}}), "1");
  EXPECT_EQ(lookup("history.fxMid", {{"currency", "EUR"}, {"date", "2024-07-09"}}), Json(nullptr));
  EXPECT_EQ(lookup("history.firstCloseDate", {{"ticker", "SPY"}}), "2024-07-01");
}

TEST_F(History, SheetHistoryRowsFindTheirTickerAndCurrency) {
  Json source = sheetSourceRecord(
      {{"tickerMap", {{"VWCE", "VWCE.DE"}}}},
      {{"sheet", {{"key", "KEY"}, {"roles", {{"ceny", "11"}, {"historia_rok", "14"}, {"historia_mies", "13"}}}}}});
  insert("priceSources", source);
  asset("v", "VWCE", "ETF", {{"currency", "EUR"}});
  Json plan = ok(*engine, "history.sheetHistoryPlan", {{"source", source}, {"sheetsHost", "sheets.test"}});
  ASSERT_EQ(plan["tabs"].size(), 2u);
  EXPECT_EQ(plan["tabs"][0]["role"], "historia_mies");
  EXPECT_EQ(plan["tabs"][0]["gid"], "13");
  EXPECT_EQ(ok(*engine, "history.isSheetHistoryDue", {{"source", source}, {"now", kJul4}}), true);
  Json read = source;
  read["historyReadAt"] = kJul4 - 604'800'000 + 1;
  EXPECT_EQ(ok(*engine, "history.isSheetHistoryDue", {{"source", read}, {"now", kJul4}}), false);
  Json plain = tickerSource();
  EXPECT_EQ(err(*engine, "history.sheetHistoryPlan", {{"source", plain}, {"sheetsHost", "sheets.test"}})["code"],
            "not_sheet_source");

  Json rows = Json::parse(R"([
    {"ticker":"vwce.de","date":"2024-06-28","close":"101.5"},
    {"ticker":"IWDA.AS","date":"2024-06-28","close":80,"currency":"EUR","low":79,"high":81},
    {"ticker":"NOWHERE","date":"2024-06-28","close":5},
    {"ticker":"BAD","date":"2024-13-01","close":5,"currency":"USD"}])");
  Json answer = ok(*engine, "history.storeSheetHistory", {{"sourceId", "sheet"}, {"rows", rows}, {"now", kJul4}});
  EXPECT_EQ(answer, Json::parse(R"({"rows":2,"skipped":1})"));
  EXPECT_EQ(scalar(*engine, "SELECT group_concat(ticker || ':' || currency || ':' || source, ' ') FROM price_history"),
            "VWCE:EUR:sheet IWDA.AS:EUR:sheet");
  EXPECT_EQ(scalar(*engine, "SELECT history_read_at FROM price_sources"), std::to_string(kJul4));
}

// An asset whose cached price has an empty or unreadable currency (an older image, another program's
// file) has no currency for its sheet closes: its rows are skipped, the others are written.
TEST_F(History, SheetHistoryOfAnAssetWithADamagedCachedCurrencyIsSkippedAlone) {
  for (const char* currency : {"''", "x''"}) {
    SCOPED_TRACE(currency);
    SetUp();
    insert("priceSources", sheetSourceRecord());
    asset("c", "CDR", "STOCK");
    insert("marketCache", {{"ticker", "CDR"}, {"price", 100}, {"currency", "PLN"}, {"timestamp", kJul4}});
    storeDirectly(*engine, std::string("UPDATE market_cache SET currency = ") + currency + " WHERE ticker = 'CDR'");
    Json rows = Json::parse(R"([
      {"ticker":"CDR","date":"2024-06-28","close":101},
      {"ticker":"IWDA.AS","date":"2024-06-28","close":80,"currency":"EUR"}])");
    Json answer = ok(*engine, "history.storeSheetHistory", {{"sourceId", "sheet"}, {"rows", rows}, {"now", kJul4}});
    EXPECT_EQ(answer, Json::parse(R"({"rows":1,"skipped":1})"));
    EXPECT_EQ(scalar(*engine, "SELECT group_concat(ticker || ':' || currency, ' ') FROM price_history"), "IWDA.AS:EUR");
  }
}

Json seriesRow(const std::string& key, const std::string& role, const Json& row) {
  return {{"seriesKey", key}, {"role", role}, {"neededFrom", "2024-03-05"}, {"neededTo", "2024-07-03"}, {"row", row}};
}
Json coverage(const Json& from, const Json& to, const Json& error = nullptr) {
  return {{"coveredFrom", from}, {"coveredTo", to}, {"lastAttemptAt", kJul4}, {"lastError", error}};
}

TEST_F(History, GapLampLevels) {
  struct Case {
    Json series, gaps, expected;
  };
  Json done = coverage("2024-03-05", "2024-07-03");
  std::vector<Case> cases = {
      {Json::array({seriesRow("PX:VOO", "portfolio", done)}), Json::object(),
       Json::parse(R"({"level":"green","items":[]})")},
      {Json::array({seriesRow("PX:VOO", "portfolio", coverage("2024-03-05", "2024-07-01")),
                    seriesRow("FX:EUR", "benchmark", nullptr)}),
       Json::parse(R"({"priceGaps":[{"ticker":"VOO","maxAgeDays":null}]})"),
       Json::parse(R"({"level":"yellow","items":[{"label":"VOO","reason":"syncing"}]})")},
      {Json::array({seriesRow("FX:USD", "portfolio", coverage(nullptr, nullptr, "HTTP 500"))}),
       Json::parse(R"({"priceGaps":[{"ticker":"CDR","maxAgeDays":6},{"ticker":"CDR","maxAgeDays":9}],
                      "missingFx":["USD","GBP"]})"),
       Json::parse(R"({"level":"red","items":[{"label":"USD","reason":"fetch-error"},
                      {"label":"CDR","reason":"stale-gap"},{"label":"GBP","reason":"missing"}]})")},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ok(*engine, "history.gapLamp", {{"series", c.series}, {"gaps", c.gaps}}), c.expected) << c.series;
}

TEST_F(History, BenchmarkStatus) {
  Json done = coverage("2024-03-05", "2024-07-03");
  struct Case {
    const char* status;
    Json series;
    const char* currency;
    Json firstClose;
    const char* expected;
  };
  std::vector<Case> cases = {
      {"ok", Json::array(), "EUR", nullptr, "ok"},
      {"no-base-close", Json::array({seriesRow("PX:SPY", "portfolio", coverage(nullptr, nullptr, "no-data"))}), "USD",
       nullptr, "unknown-ticker"},
      {"no-base-close",
       Json::array({seriesRow("PX:SPY", "portfolio", coverage("2024-03-05", "2024-07-03", "no-data"))}), "USD", nullptr,
       "fetch-error"},
      {"no-fx", Json::array({seriesRow("FX:GBP", "benchmark", coverage(nullptr, nullptr, "HTTP 500"))}), "GBp",
       "2020-01-01", "fetch-error"},
      {"no-fx", Json::array({seriesRow("FX:GBP", "benchmark", coverage("2024-04-01", "2024-07-03"))}), "GBX",
       "2020-01-01", "syncing"},
      {"no-fx", Json::array({seriesRow("FX:GBP", "benchmark", coverage("2024-04-01", "2024-07-03"))}), "gbx",
       "2020-01-01", "syncing"},
      {"no-base-close", Json::array({seriesRow("PX:SPY", "portfolio", done)}), "PLN", "2024-05-01", "listed-later"},
      {"no-base-close", Json::array(), "PLN", "2024-01-01", "fetch-error"},
      {"no-base-close", Json::array(), "PLN", nullptr, "no-history"},
      {"no-fx", Json::array(), "USD", "2020-01-01", "no-fx"},
  };
  for (const auto& c : cases) {
    Json args = {{"result", {{"status", c.status}, {"ticker", "SPY"}, {"baseDate", "2024-03-10"}}},
                 {"series", c.series},
                 {"currency", c.currency},
                 {"firstCloseDate", c.firstClose}};
    EXPECT_EQ(ok(*engine, "history.benchmarkStatus", args), c.expected) << args;
  }
}

}  // namespace
}  // namespace vexilor::testing
