// Tests of the own-source client's decisions: routing, requests and what answers change.
#include <gtest/gtest.h>

#include "price_fixtures.h"
#include "test_support.h"

namespace vexilor::testing {
namespace {

// The host given to planRequest as sheetsHost; when a different host is given, the refusal names
// this one.
constexpr const char* kHost = "sheets.test";
constexpr const char* kToday = "2025-12-06";  // kNow in Warsaw (UTC+1)
// The offset in minutes of UTC+1, used with kNow to find the local date.
constexpr std::int64_t kWarsaw = 60;

// Built on the fixture record with a sheet setting (key, one role, version 1); the ticker map
// makes the portfolio ticker VWCE be looked up as VWCE.DE.
Json sheetSource(Json extra = Json::object()) {
  extra["tickerMap"] = {{"VWCE", "VWCE.DE"}};
  return sheetSourceRecord(extra, {{"sheet", {{"key", "KEY"}, {"roles", {{"ceny", "11"}}}, {"version", 1}}}});
}

// A per-ticker CSV source whose template takes the ticker, a date range and the key; the key holds
// '/' and '+', so the tests can see it percent-encoded and masked.
Json tickerSource(Json extra = Json::object()) {
  Json s = {
      {"id", "api"},
      {"name", "API"},
      {"kind", "csv"},
      {"urlTemplate", "https://sheets.test/q?s={TICKER}&from={FROM}&to={TO}&key={KEY}"},
      {"apiKey", "s3cr3t/+"},
      {"mapping", {{"priceColumn", "close"}, {"dateColumn", "date"}, {"currency", "USD"}, {"decimalSeparator", "."}}},
      {"assetTypes", {"STOCK"}},
      {"minRefreshMinutes", 15},
      {"position", 2}};
  // update replaces whole top-level keys, so passing a mapping swaps out the entire mapping
  // object, which the currency-column source relies on.
  s.update(extra);
  return s;
}

const std::string kTab =
    "#vexilor:ceny:v1\nTicker,Cena,Waluta,Data\n"
    "VWCE.DE,101.5,EUR,2025-12-05\n"
    "VWCE.DE,100,EUR,2025-11-28\n"
    "EIMI,Ładuję...,USD,\n"
    "IWDA.AS,80.25,EUR,\n"
    "CNDX,,USD,\n";

class Client : public StartedEngine {
 protected:
  void asset(const std::string& ticker, const std::string& type, Json metadata = Json::object()) {
    insert("assets", {{"ticker", ticker}, {"name", ticker}, {"type", type}, {"metadata", metadata}});
  }
  // Sources are passed explicitly here; when they are left out, the stored ones are used.
  Json route(const Json& asset, const Json& sources) {
    return ok(*engine, "prices.routeOf", {{"asset", asset}, {"sources", sources}});
  }
};

TEST_F(Client, RoutingByManualFlagBondPatternAndSourceOrder) {
  Json first = sheetSource(), second = tickerSource({{"assetTypes", {"ETF", "STOCK"}}});
  Json sources = {first, second};
  struct Case {
    Json asset;
    Json route;
  } cases[] = {
      {{{"ticker", "VWCE"}, {"type", "ETF"}}, {{"kind", "own"}, {"sourceId", "sheet"}, {"sourceTicker", "VWCE.DE"}}},
      {{{"ticker", "CDR"}, {"type", "STOCK"}}, {{"kind", "own"}, {"sourceId", "api"}, {"sourceTicker", "CDR"}}},
      {{{"ticker", "EDO0135"}, {"type", "BOND"}, {"metadata", {{"isManual", true}}}}, {{"kind", "manual"}}},
      {{{"ticker", "edo0135"}, {"type", "ETF"}}, {{"kind", "bond"}}},
      {{{"ticker", "EDO135"}, {"type", "BOND"}}, {{"kind", "none"}}},
      {{{"ticker", "BTC"}, {"type", "CRYPTO"}}, {{"kind", "none"}}},
  };
  // VWCE goes to the first source through its ticker map and CDR to the second. The manual flag
  // wins over the bond pattern. Lowercase edo0135 is routed as a bond even as an ETF that both
  // sources cover, so the pattern is checked first and ignores case. EDO135, one digit short,
  // matches nothing.
  for (const auto& c : cases) EXPECT_EQ(route(c.asset, sources), c.route) << c.asset.dump();
  // Stored sources are used in their position order when none are given.
  insert("priceSources", tickerSource({{"assetTypes", {"ETF"}}, {"position", 2}}));
  // The sheet is stored after the other source yet still wins, so the order of insertion is not
  // what decides.
  insert("priceSources", sheetSource());
  EXPECT_EQ(ok(*engine, "prices.routeOf", {{"asset", {{"ticker", "X"}, {"type", "ETF"}}}})["sourceId"], "sheet");
}

TEST_F(Client, RequestsForPricesHistoryAndTests) {
  Json price = ok(*engine, "ownSource.planRequest",
                  {{"source", tickerSource()},
                   {"purpose", "price"},
                   {"sourceTicker", "BRK.B"},
                   {"sheetsHost", kHost},
                   {"now", kNow},
                   {"localOffsetMinutes", kWarsaw}});
  // For a price request, FROM is ten days before the local date (2025-11-26 to 2025-12-06), and
  // the key is percent-encoded, '/' as %2F and '+' as %2B.
  EXPECT_EQ(price["url"], "https://sheets.test/q?s=BRK.B&from=2025-11-26&to=2025-12-06&key=s3cr3t%2F%2B");
  // The returned secret is the encoded form, the way it appears inside the URL.
  EXPECT_EQ(price["secret"], "s3cr3t%2F%2B");
  // The request key is the source id and the full URL joined by a NUL.
  EXPECT_EQ(price["requestKey"], std::string("api") + '\0' + price["url"].get<std::string>());

  Json history = ok(*engine, "ownSource.planRequest",
                    {{"source", tickerSource()},
                     {"purpose", "history"},
                     {"sourceTicker", "BRK.B"},
                     {"from", "2025-01-01"},
                     {"to", "2025-01-31"},
                     {"sheetsHost", kHost},
                     {"today", kToday}});
  const char nul = '\0';
  // The history cache key joins the id, ticker, from and to with NULs.
  EXPECT_EQ(history["cacheKey"], std::string("api") + nul + "BRK.B" + nul + "2025-01-01" + nul + "2025-01-31");
  // The instruments of a whole sheet share one download.
  Json sheet = ok(*engine, "ownSource.planRequest",
                  {{"source", sheetSource()},
                   {"purpose", "history"},
                   {"sourceTicker", "VWCE.DE"},
                   {"sheetsHost", kHost},
                   {"today", kToday}});
  // For a sheet, the ticker and range parts are empty, giving "sheet" followed by three NULs for
  // every instrument.
  EXPECT_EQ(sheet["cacheKey"], std::string("sheet") + nul + nul + nul);
  // The sheet source has no key, so there is no secret to mask.
  EXPECT_FALSE(sheet.contains("secret"));
  EXPECT_EQ(
      err(*engine, "ownSource.planRequest",
          {{"source", sheetSource()}, {"purpose", "price"}, {"sheetsHost", "other.test"}, {"today", kToday}})["fields"],
      Json({{"kind", "HostNotAllowed"}, {"host", "sheets.test"}}));
}

TEST_F(Client, AWholeSheetPricesRequestedClaimedAndBenchmarkTickers) {
  asset("VWCE", "ETF");
  asset("EIMI", "ETF");
  asset("CDR", "STOCK");
  // The benchmark is given in lowercase; the plan returns it upper-cased as IWDA.AS.
  ok(*engine, "settings.setBenchmarkTicker", {{"ticker", "iwda.as"}});
  Json plan = ok(*engine, "ownSource.planCurrent",
                 {{"source", sheetSource()}, {"tickers", {{{"ticker", "CNDX"}, {"sourceTicker", "CNDX"}}}}});
  // The requested CNDX comes first, then the held assets the sheet claims, VWCE under its mapped
  // name and EIMI as itself; the STOCK CDR is not included.
  EXPECT_EQ(plan["toPrice"], Json::parse(R"j([{"ticker":"CNDX","sourceTicker":"CNDX"},
      {"ticker":"VWCE","sourceTicker":"VWCE.DE"},{"ticker":"EIMI","sourceTicker":"EIMI"}])j"));
  EXPECT_EQ(plan["benchmarks"], Json({"IWDA.AS"}));

  // The raw envelope is kept instead of going through ok, so the logs can be checked too.
  Json envelope = engine->call("ownSource.priceAnswer", {{"source", sheetSource()},
                                                         {"text", kTab},
                                                         {"toPrice", plan["toPrice"]},
                                                         {"benchmarks", plan["benchmarks"]},
                                                         {"today", kToday}});
  const Json& answer = envelope["result"];
  // Only VWCE is priced, by the newer of its two rows (2025-12-05), and the amount is kept as the
  // sheet's text.
  EXPECT_EQ(answer["results"], Json::parse(R"j({"VWCE":{"price":{"amount":"101.5","currency":"EUR"},"currency":"EUR",
      "asOfDate":"2025-12-05"}})j"));
  // The benchmark's row has no date, so it is dated today.
  EXPECT_EQ(answer["benchmarkResults"]["IWDA.AS"]["asOfDate"], kToday);
  // CNDX's empty price makes it inactive, and EIMI's loading text becomes sheet-loading with its
  // row number, counting the marker line as row 1.
  EXPECT_EQ(answer["statuses"], Json::parse(R"j({"CNDX":{"status":"inactive-row","detail":null},
      "VWCE":{"status":"ok","detail":null},"EIMI":{"status":"sheet-loading","detail":"wiersz 5: Ładuję..."},
      "IWDA.AS":{"status":"ok","detail":null}})j"));
  EXPECT_EQ(answer["rows"].size(), 3u);  // both VWCE rows and the benchmark's, under portfolio tickers
  EXPECT_EQ(answer["rows"][0]["ticker"], "VWCE");
  // Four rows count as active: the two of VWCE, EIMI and IWDA.AS; CNDX, with an empty price, does
  // not.
  EXPECT_EQ(answer["activeRows"], 4);
  // The skipped rows are logged under the source's name, one detail line per ticker.
  EXPECT_EQ(envelope["logs"][0]["message"], "[OWN-SOURCE] Arkusz: skipped rows");
  EXPECT_EQ(envelope["logs"][0]["detail"], Json({"EIMI row 5: Ładuję..."}));

  // A per-ticker source asks for the requested tickers only, 20 per call.
  Json perTicker = ok(*engine, "ownSource.planCurrent",
                      {{"source", tickerSource()}, {"tickers", {{{"ticker", "CDR"}, {"sourceTicker", "CDR.WA"}}}}});
  EXPECT_EQ(perTicker,
            Json::parse(R"j({"toPrice":[{"ticker":"CDR","sourceTicker":"CDR.WA"}],"benchmarks":[],"limit":20})j"));
}

TEST_F(Client, APerTickerAnswerOrRefusal) {
  Json one = {{{"ticker", "CDR"}, {"sourceTicker", "CDR.WA"}}};
  Json priced = ok(*engine, "ownSource.priceAnswer",
                   {{"source", tickerSource()},
                    {"text", "date,close\n2025-12-04,10\n2025-12-05,11\n"},
                    {"toPrice", one},
                    {"today", kToday}});
  // The newest date, 2025-12-05, gives 11, and the currency comes from the mapping.
  EXPECT_EQ(priced["results"]["CDR"]["price"], Json({{"amount", "11"}, {"currency", "USD"}}));
  EXPECT_EQ(priced["statuses"]["CDR"]["status"], "ok");
  // A 404 and an answer with only a header both mark the instrument not-in-sheet, while a 500
  // fails the whole call, as the end of this test shows.
  for (const Json& answer : {Json{{"httpStatus", 404}}, Json{{"text", "date,close\n"}}}) {
    Json args = {{"source", tickerSource()}, {"toPrice", one}, {"today", kToday}};
    args.update(answer);
    EXPECT_EQ(ok(*engine, "ownSource.priceAnswer", args)["statuses"]["CDR"]["status"], "not-in-sheet") << answer.dump();
  }
  // A day of an instrument's answer that cannot be read is left out; the newest readable day prices it.
  Json partly = ok(*engine, "ownSource.priceAnswer",
                   {{"source", tickerSource()},
                    {"text", "date,close\n2025-12-04,10\n2025-12-05,N/A\n"},
                    {"toPrice", one},
                    {"today", kToday}});
  EXPECT_EQ(partly["statuses"]["CDR"]["status"], "ok");
  EXPECT_EQ(partly["results"]["CDR"]["asOfDate"], "2025-12-04");
  EXPECT_EQ(partly["results"]["CDR"]["price"], Json({{"amount", "10"}, {"currency", "USD"}}));
  // An answer none of whose rows can be read (the close, the date or the currency) marks that
  // instrument, not the whole call.
  const Json currencyInAnswer = tickerSource(
      {{"mapping",
        {{"priceColumn", "close"}, {"dateColumn", "date"}, {"currencyColumn", "cur"}, {"decimalSeparator", "."}}}});
  // Here the header is row 1, so the only data row is row 2, and the detail quotes the raw value
  // even when it is empty.
  struct Unreadable {
    Json source;
    const char* text;
    const char* detail;
  } unreadable[] = {{tickerSource(), "date,close\n2025-12-05,N/A\n", "wiersz 2: N/A"},
                    {tickerSource(), "date,close\n2025-12-32,10\n", "wiersz 2: 2025-12-32"},
                    {currencyInAnswer, "date,close,cur\n2025-12-05,11,\n", "wiersz 2: "},
                    {currencyInAnswer, "date,close,cur\n2025-12-05,11,US Dollar\n", "wiersz 2: US Dollar"}};
  for (const auto& u : unreadable) {
    Json answer = ok(*engine, "ownSource.priceAnswer",
                     {{"source", u.source}, {"text", u.text}, {"toPrice", one}, {"today", kToday}});
    EXPECT_EQ(answer["statuses"]["CDR"], Json({{"status", "unreadable"}, {"detail", u.detail}})) << u.text;
    EXPECT_EQ(answer["results"], Json::object()) << u.text;
  }
  // An HTTP 500 fails the whole call, with the status carried in the error's fields.
  Json failed = err(*engine, "ownSource.priceAnswer",
                    {{"source", tickerSource()}, {"httpStatus", 500}, {"toPrice", one}, {"today", kToday}});
  EXPECT_EQ(failed["code"], "http_status");
  EXPECT_EQ(failed["message"], "HTTP 500");
  EXPECT_EQ(failed["fields"], Json({{"status", 500}}));
}

TEST_F(Client, PersistingStoresCacheHistoryBeforeTheCutOffAndStatuses) {
  insert("priceSources", sheetSource());
  // A manual close for 2025-11-28 is stored before the sheet answer arrives, which has 100 for
  // that day.
  ok(*engine, "prices.upsertHistory",
     {{"rows", {{{"ticker", "VWCE"}, {"date", "2025-11-28"}, {"close", 99}, {"currency", "EUR"}}}},
      {"source", "manual"}});
  Json answer = ok(*engine, "ownSource.priceAnswer",
                   {{"source", sheetSource()},
                    {"text", kTab},
                    {"toPrice", {{{"ticker", "VWCE"}, {"sourceTicker", "VWCE.DE"}}}},
                    {"benchmarks", {"IWDA.AS"}},
                    {"today", kToday}});
  Json args = answer;
  // The answer's own fields are passed back to persistCurrent, together with the source id, the
  // time and the cut-off.
  args.update({{"sourceId", "sheet"}, {"now", kNow}, {"cutoff", "2025-12-05"}});
  ok(*engine, "ownSource.persistCurrent", args);
  // The cache row takes the newest price, the now passed in as its timestamp, the as-of date and
  // the source tagged own:sheet.
  EXPECT_EQ(scalar(*engine,
                   "SELECT price || ' ' || currency || ' ' || timestamp || ' ' || as_of_date || ' ' || source "
                   "FROM market_cache"),
            "101.5 EUR " + std::to_string(kNow) + " 2025-12-05 own:sheet");
  // The manual close stays; the current prices are stored on their dates even on or after the cut-off.
  EXPECT_EQ(scalar(*engine,
                   "SELECT group_concat(ticker || ' ' || date || ' ' || close || ' ' || source, '; ') FROM "
                   "(SELECT * FROM price_history ORDER BY ticker, date)"),
            "IWDA.AS 2025-12-06 80.25 forward; VWCE 2025-11-28 99.0 manual; VWCE 2025-12-05 101.5 forward");
  // One status is stored for each requested ticker and benchmark: VWCE and IWDA.AS.
  EXPECT_EQ(scalar(*engine, "SELECT count(*) FROM price_status WHERE source_id = 'sheet'"), "2");
}

TEST_F(Client, AttemptsAreRecordedWithTheKeyMaskedRawAndEncoded) {
  insert("priceSources", tickerSource());
  Json patch = ok(*engine, "ownSource.recordAttempt",
                  {{"sourceId", "api"},
                   {"error", "GET https://sheets.test/q?key=s3cr3t%2F%2B failed: bad key s3cr3t/+"},
                   {"tickers", {"CDR", "PKN"}},
                   {"now", kNow}});
  // The key is replaced by *** in both its encoded and its raw form.
  const std::string masked = "GET https://sheets.test/q?key=*** failed: bad key ***";
  EXPECT_EQ(patch, Json({{"lastAttemptAt", kNow}, {"lastError", masked}}));
  EXPECT_EQ(scalar(*engine, "SELECT last_error FROM price_sources"), masked);
  // Each listed ticker gets a source-error status carrying the masked message.
  EXPECT_EQ(scalar(*engine, "SELECT group_concat(ticker || ':' || status || ':' || detail, '|') FROM price_status"),
            "CDR:source-error:" + masked + "|PKN:source-error:" + masked);
  // A failed attempt leaves the last success unset.
  EXPECT_EQ(scalar(*engine, "SELECT ifnull(last_success_at, 'none') FROM price_sources"), "none");

  // A sheet refused for too many rows keeps its count; a success clears the error.
  insert("priceSources", sheetSource());
  ok(*engine, "ownSource.recordAttempt",
     {{"sourceId", "sheet"},
      {"error",
       {{"message", "Arkusz ma 612 aktywnych wierszy"}, {"fields", {{"kind", "TooManyActiveRows"}, {"active", 612}}}}},
      {"now", kNow}});
  // When the error comes as an object with TooManyActiveRows, the active count in its fields is
  // stored on the source.
  EXPECT_EQ(scalar(*engine, "SELECT active_rows FROM price_sources WHERE id = 'sheet'"), "612");
  patch = ok(*engine, "ownSource.recordAttempt", {{"sourceId", "sheet"}, {"activeRows", 480}, {"now", kNow + 1}});
  // A call without an error counts as a success: it clears lastError, sets lastSuccessAt and
  // stores the new active count.
  EXPECT_EQ(
      patch,
      Json({{"lastAttemptAt", kNow + 1}, {"lastError", nullptr}, {"lastSuccessAt", kNow + 1}, {"activeRows", 480}}));
  EXPECT_EQ(
      scalar(*engine, "SELECT ifnull(last_error, 'none') || ' ' || active_rows FROM price_sources WHERE id = 'sheet'"),
      "none 480");
}

TEST_F(Client, AnAnswerForASourceNoLongerStoredWritesNothing) {
  // The source was deleted, or went with the data a restore replaced, while its answer was on its way.
  insert("priceSources", tickerSource({{"id", "other"}, {"position", 1}}));
  Json answer = ok(*engine, "ownSource.priceAnswer",
                   {{"source", tickerSource()},
                    {"text", "date,close\n2025-12-04,10\n2025-12-05,11\n"},
                    {"toPrice", {{{"ticker", "CDR"}, {"sourceTicker", "CDR"}}}},
                    {"today", kToday}});
  ASSERT_FALSE(answer["results"].empty());
  Json args = answer;
  // Here the source is passed as a whole object rather than by sourceId; it is still matched
  // against the stored sources by its id.
  args.update({{"source", tickerSource()}, {"now", kNow}, {"cutoff", "2025-12-06"}});
  ok(*engine, "ownSource.persistCurrent", args);
  ok(*engine, "ownSource.recordAttempt",
     {{"source", tickerSource()}, {"error", "HTTP 500"}, {"tickers", {"CDR"}}, {"now", kNow}});
  // None of the three tables takes a row for the missing source.
  for (const char* table : {"market_cache", "price_history", "price_status"})
    EXPECT_EQ(scalar(*engine, std::string("SELECT count(*) FROM ") + table), "0") << table;
  EXPECT_EQ(scalar(*engine, "SELECT ifnull(last_attempt_at, 'none') FROM price_sources"), "none");
}

TEST_F(Client, AnAttemptThatCannotBeRecordedIsOnlyWarnedAbout) {
  insert("priceSources", tickerSource());
  // A trigger of another program's file refuses the write; ROLLBACK is how SQLite itself ends the whole
  // transaction when memory or room runs out.
  for (const char* raise : {"ABORT", "ROLLBACK"}) {
    SCOPED_TRACE(raise);
    storeDirectly(*engine, std::string("DROP TRIGGER IF EXISTS refuse; CREATE TRIGGER refuse BEFORE UPDATE ON "
                                       "price_sources BEGIN SELECT RAISE(") +
                               raise + ", 'refused by the file'); END");
    // The call still returns a result, with the error as a patch, even though the write to the
    // file failed.
    Json envelope =
        engine->call("ownSource.recordAttempt", {{"sourceId", "api"}, {"error", "HTTP 500"}, {"now", kNow}});
    ASSERT_TRUE(envelope.contains("result")) << envelope.dump();
    EXPECT_EQ(envelope["result"]["lastError"], "HTTP 500");
    // The failure is only logged, under the source's name.
    EXPECT_EQ(envelope["logs"].back()["message"], "[OWN-SOURCE] Could not record attempt of API:");
    // Neither trigger lets the attempt reach the table, and the call survives both ways of
    // failing.
    EXPECT_EQ(scalar(*engine, "SELECT ifnull(last_attempt_at, 'none') FROM price_sources"), "none");
  }
}

TEST_F(Client, HistoryOfOneAnswerKeepsCompletedDaysInTheRange) {
  Json rows = ok(*engine, "ownSource.historyAnswer",
                 {{"source", tickerSource()},
                  {"sourceTicker", "CDR"},
                  {"text", "date,close\n2025-11-30,1\n2025-12-01,2\n2025-12-04,3\n2025-12-05,4\n"},
                  {"from", "2025-12-01"},
                  {"to", "2025-12-10"},
                  {"today", kToday},
                  {"cutoff", "2025-12-05"}});
  // Of the range 2025-12-01..2025-12-10 with cut-off 2025-12-05, the day 2025-11-30 is outside the
  // range and 2025-12-05 is not before the cut-off, leaving 12-01 and 12-04.
  EXPECT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1]["date"], "2025-12-04");
  // A whole sheet's bad rows of other tickers do not stop the history of this one.
  rows = ok(
      *engine, "ownSource.historyAnswer",
      {{"source", sheetSource()}, {"sourceTicker", "VWCE.DE"}, {"text", kTab}, {"today", kToday}, {"cutoff", kToday}});
  // Only the two dated VWCE.DE rows are returned, although EIMI's row cannot be read.
  EXPECT_EQ(rows.size(), 2u);
  // Nor does one unreadable day of an instrument's own answer stop the rest of its history; an answer
  // with no readable day at all still fails, naming its first bad row.
  auto history = [&](const char* text) {
    return engine->call(
        "ownSource.historyAnswer",
        {{"source", tickerSource()}, {"sourceTicker", "CDR"}, {"text", text}, {"today", kToday}, {"cutoff", kToday}});
  };
  Json kept = history("date,close\n2025-12-01,10\n2025-12-02,N/A\n2025-12-33,11\n2025-12-04,12\n");
  ASSERT_TRUE(kept.contains("result")) << kept.dump();
  // The N/A close and the impossible date 2025-12-33 are dropped, leaving 12-01 and 12-04.
  EXPECT_EQ(kept["result"].size(), 2u);
  EXPECT_EQ(kept["result"][1]["date"], "2025-12-04");
  Json none = history("date,close\n2025-12-02,N/A\n");
  // The message names the instrument, the first bad row and its value.
  EXPECT_EQ(none["error"]["message"], "Brak ceny dla tickera CDR: wiersz 2 zawiera „N/A”") << none.dump();
}

TEST_F(Client, SourceTestsReportCountsSeparatorsAndFailures) {
  Json noSeparator = tickerSource();
  // With no separator set in the mapping, the decimal separator is detected from the prices.
  noSeparator["mapping"].erase("decimalSeparator");
  auto test = [&](const Json& source, Json answer, const char* ticker = "CDR") {
    Json args = {{"source", source}, {"sourceTicker", ticker}, {"today", kToday}};
    args.update(answer);
    return ok(*engine, "ownSource.testResult", args);
  };
  // "1,5" and "2,25" can only be read with a comma as the decimal separator, so the test reports
  // it and the newest price as 2.25.
  EXPECT_EQ(test(noSeparator, {{"text", "date,close\n2025-12-01,\"1,5\"\n2025-12-02,\"2,25\"\n"}}),
            Json::parse(R"j({"rows":2,"first":"2025-12-01","newest":"2025-12-02",
                "newestPrice":{"amount":"2.25","currency":"USD"},"detectedSeparator":","})j"));
  // With three digits after the comma, no separator is decided and the test reports that.
  EXPECT_EQ(test(noSeparator, {{"text", "date,close\n2025-12-01,\"1,500\"\n"}}),
            Json({{"kind", "UnknownDecimalSeparator"}}));
  // The only row is dated after today, so no row is left for the ticker.
  EXPECT_EQ(test(tickerSource(), {{"text", "date,close\n2025-12-09,1\n"}}),
            Json({{"kind", "NoRowsForTicker"}, {"ticker", "CDR"}}));
  // The mapped date column is not in the header, and the error names it.
  EXPECT_EQ(test(tickerSource(), {{"text", "day,close\n"}}), Json({{"kind", "ColumnNotFound"}, {"column", "date"}}));
  EXPECT_EQ(test(tickerSource(), {{"failure", {{"status", 403}}}}), Json({{"kind", "http"}, {"status", 403}}));
  // A network failure's message is masked the same way as recorded errors.
  EXPECT_EQ(test(tickerSource(), {{"failure", {{"message", "TypeError: bad url ?key=s3cr3t%2F%2B"}}}}),
            Json({{"kind", "network"}, {"message", "TypeError: bad url ?key=***"}}));
  // A whole sheet lists the unreadable rows of every ticker.
  Json sheet = test(sheetSource(), {{"text", kTab}}, "VWCE.DE");
  // VWCE.DE has two rows, and the dropped list also shows EIMI's row, which belongs to another
  // ticker.
  EXPECT_EQ(sheet["rows"], 2);
  EXPECT_EQ(sheet["dropped"], Json::parse(R"j([{"ticker":"EIMI","row":5,"value":"Ładuję...",
      "reason":"Cena nie jest liczbą w wierszu 5: „Ładuję...”"}])j"));
}

}  // namespace
}  // namespace vexilor::testing
