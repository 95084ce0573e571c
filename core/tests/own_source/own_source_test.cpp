// Tests of own price sources: request templates and the reading of CSV and JSON answers.
#include <gtest/gtest.h>

#include "price_fixtures.h"
#include "test_support.h"

namespace vexilor::testing {
namespace {

constexpr const char* kHost = "sheets.test";
constexpr const char* kToday = "2025-12-06";

Json csvSource(Json mapping = Json::object(), Json extra = Json::object()) {
  Json m = {{"priceColumn", "Close"}, {"dateColumn", "Date"}, {"tickerColumn", "Symbol"}, {"currencyColumn", "Ccy"},
            {"delimiter", "auto"},    {"factor", "1"},        {"decimalSeparator", "."}};
  m.update(mapping);
  Json s = {{"id", "src"},  {"name", "Moje CSV"},    {"kind", "csv"}, {"urlTemplate", "https://sheets.test/data.csv"},
            {"mapping", m}, {"assetTypes", {"ETF"}}, {"position", 1}};
  s.update(extra);
  return s;
}

Json jsonSource(Json mapping, Json extra = Json::object()) {
  Json m = {{"rowsPath", "$.data"}, {"datePath", "$.d"}, {"pricePath", "$.c"},
            {"currency", "USD"},    {"factor", "1"},     {"decimalSeparator", "."}};
  m.update(mapping);
  Json s = {{"id", "js"},   {"name", "API"}, {"kind", "json"}, {"urlTemplate", "https://sheets.test/q?s={TICKER}"},
            {"mapping", m}, {"position", 2}};
  s.update(extra);
  return s;
}

Json sheetSource() { return sheetSourceRecord(Json::object(), {{"decimalSeparator", ","}}); }

Json parse(Engine& engine, const std::string& text, const Json& source, Json extra = Json::object()) {
  Json args = {{"text", text}, {"source", source}, {"today", kToday}};
  args.update(extra);
  return engine.call("ownSource.parseResponse", args);
}

TEST(OwnSourceRequest, PlaceholdersAreEncodedInTheUrlAndRawInHeaders) {
  auto engine = makeEngine(false);
  Json source =
      jsonSource(Json::object(), {{"urlTemplate", "https://sheets.test/q/{TICKER}?from={FROM}&to={TO}&k={KEY}&x={X}"},
                                  {"apiKey", "a b&c/é"},
                                  {"headers", {{"Authorization", "Bearer {KEY}"}, {"X-T", "{TICKER}"}}}});
  Json request = ok(*engine, "ownSource.buildRequest",
                    {{"source", source},
                     {"sourceTicker", "AMS:VWCE"},
                     {"from", "2025-11-26"},
                     {"to", "2025-12-06"},
                     {"sheetsHost", kHost}});
  EXPECT_EQ(request["url"],
            "https://sheets.test/q/AMS%3AVWCE?from=2025-11-26&to=2025-12-06&k=a%20b%26c%2F%C3%A9&x={X}");
  EXPECT_EQ(request["headers"], Json({{"Authorization", "Bearer a b&c/é"}, {"X-T", "{TICKER}"}}));
  EXPECT_EQ(request["secret"], "a%20b%26c%2F%C3%A9");

  // A key used only in a header is no secret of the URL.
  source["urlTemplate"] = "https://sheets.test/q/{TICKER}";
  EXPECT_FALSE(ok(*engine, "ownSource.buildRequest", {{"source", source}, {"sourceTicker", "X"}, {"sheetsHost", kHost}})
                   .contains("secret"));

  struct Failure {
    Json change;
    Json args;
    const char* code;
    const char* message;
  } failures[] = {
      {{{"apiKey", nullptr}},
       {{"sourceTicker", "X"}},
       "own_source",
       "Adres używa {KEY}, ale klucz API nie jest wpisany"},
      {{{"apiKey", ""}}, {{"sourceTicker", "X"}}, "own_source", "Adres używa {KEY}, ale klucz API nie jest wpisany"},
      {Json::object(), Json::object(), "source_template", "Template needs {TICKER} but no ticker was given"},
      {{{"urlTemplate", "https://sheets.test/{FROM}/{TO}"}},
       {{"from", "2025-1-1"}, {"to", "2025-12-06"}},
       "source_template",
       "Template needs {FROM} as YYYY-MM-DD"},
      {{{"urlTemplate", "https://sheets.test/{FROM}/{TO}"}},
       {{"from", "2025-01-01"}},
       "source_template",
       "Template needs {TO} as YYYY-MM-DD"},
      {{{"urlTemplate", "https://other.test/q"}},
       Json::object(),
       "own_source",
       "Host other.test nie jest dozwolony — Vexilor pobiera ceny tylko z arkusza Google (sheets.test)"},
      {{{"urlTemplate", "https://sheets.test:8443/q"}},
       Json::object(),
       "own_source",
       "Host sheets.test:8443 nie jest dozwolony — Vexilor pobiera ceny tylko z arkusza Google (sheets.test)"},
      {{{"urlTemplate", "https://sheets.test.evil.test/q"}},
       Json::object(),
       "own_source",
       "Host sheets.test.evil.test nie jest dozwolony — Vexilor pobiera ceny tylko z arkusza Google (sheets.test)"},
  };
  for (const auto& f : failures) {
    Json s = source;
    s.update(f.change);
    Json args = {{"source", s}, {"sheetsHost", kHost}};
    args.update(f.args);
    Json e = err(*engine, "ownSource.buildRequest", args);
    EXPECT_EQ(e["code"], f.code) << f.message;
    EXPECT_EQ(e["message"], f.message);
  }
  EXPECT_EQ(ok(*engine, "ownSource.isHostNotAllowedMessage",
               {{"text", "Host a.b nie jest dozwolony — Vexilor pobiera ceny tylko z arkusza Google (sheets.test)"}}),
            true);
  EXPECT_EQ(ok(*engine, "ownSource.placeholders", {{"text", "a{TICKER}b{}{x}{{KEY}}"}}),
            Json({"TICKER", "", "x", "KEY"}));
}

TEST(OwnSourceParse, CsvRowsBecomeDatedPricesInMajorUnits) {
  auto engine = makeEngine(false);
  const std::string csv =
      "\xEF\xBB\xBFSymbol;Date;Close;Ccy\r\n"
      "VOD;2025-12-01;\"1,234.5\";GBp\n"
      "vwce ;01.12.2025;100.5;eur\n"
      "VWCE;2025-12-01;101;EUR\n"  // same ticker and date: the later row wins
      "VWCE;2025-12-05;0;EUR\n"    // not above zero: skipped
      "VWCE;2025-12-07;99;EUR\n"   // after today: skipped
      "VWCE;;98;EUR\n"             // no date: today
      "IWDA;2025-11-30;;USD\n";    // no price: an inactive row
  Json rows =
      ok(*engine, "ownSource.parseResponse", {{"text", csv}, {"source", csvSource()}, {"today", kToday}})["rows"];
  EXPECT_EQ(rows, Json::parse(R"([
    {"date":"2025-12-01","price":{"amount":"12.345","currency":"GBP"},"ticker":"VOD"},
    {"date":"2025-12-01","price":{"amount":"100.5","currency":"EUR"},"ticker":"vwce"},
    {"date":"2025-12-01","price":{"amount":"101","currency":"EUR"},"ticker":"VWCE"},
    {"date":"2025-12-06","price":{"amount":"98","currency":"EUR"},"ticker":"VWCE"}])"));

  // The ticker filter compares trimmed upper case (rows keep their own spelling, so vwce and VWCE of
  // one date are two rows); a factor multiplies exactly.
  Json one =
      ok(*engine, "ownSource.parseResponse",
         {{"text", csv}, {"source", csvSource({{"factor", "0.01"}})}, {"today", kToday}, {"sourceTicker", " vwce"}});
  ASSERT_EQ(one["rows"].size(), 3u);
  EXPECT_EQ(one["rows"][0]["price"]["amount"], "1.005");
  EXPECT_EQ(one["rows"][1]["price"]["amount"], "1.01");
}

TEST(OwnSourceParse, RefusalsNameTheRowAndTheirValue) {
  auto engine = makeEngine(false);
  struct Case {
    const char* csv;
    Json mapping;
    const char* message;
  } cases[] = {
      {"", Json::object(), "Nieprawidłowa odpowiedź: pusty plik CSV"},
      {"Symbol,Date,Price\nA,2025-12-01,1", Json::object(), "Nie znaleziono kolumny „Close” w nagłówku"},
      {"Symbol,Date,Close,Ccy\nA,2025-12-01,abc,USD", Json::object(), "Cena nie jest liczbą w wierszu 2: „abc”"},
      {"Symbol,Date,Close,Ccy\nA,2025-13-01,1,USD", Json::object(), "Nieczytelna data w wierszu 2: „2025-13-01”"},
      {"Symbol,Date,Close,Ccy\n\nA,2025-12-01,1,", Json::object(), "Nieprawidłowa odpowiedź: brak waluty w wierszu 2"},
      {"Symbol,Date,Close,Ccy\nA,2025-12-01,1,US$", Json::object(),
       "Nieprawidłowa odpowiedź: nieprawidłowa waluta w wierszu 2: „US$”"},
  };
  for (const auto& c : cases) {
    Json e = parse(*engine, c.csv, csvSource(c.mapping)).value("error", Json());
    EXPECT_EQ(e.value("code", ""), "own_source") << c.message;
    EXPECT_EQ(e.value("message", ""), c.message);
  }
  // Collecting dropped rows: other tickers' bad rows do not stop the answer; a ticker whose every
  // row was dropped names its first one.
  const std::string csv = "Symbol,Date,Close,Ccy\nA,2025-12-01,1.5,USD\nB,2025-12-01,Loading...,USD\n";
  Json collected = ok(*engine, "ownSource.parseResponse",
                      {{"text", csv}, {"source", csvSource()}, {"today", kToday}, {"collectDropped", true}});
  EXPECT_EQ(collected["rows"].size(), 1u);
  EXPECT_EQ(collected["dropped"], Json::parse(R"([{"ticker":"B","row":3,"value":"Loading...",
      "reason":"Cena nie jest liczbą w wierszu 3: „Loading...”"}])"));
  Json e =
      err(*engine, "ownSource.parseResponse",
          {{"text", csv}, {"source", csvSource()}, {"today", kToday}, {"collectDropped", true}, {"sourceTicker", "b"}});
  EXPECT_EQ(e["message"], "Brak ceny dla tickera b: wiersz 3 zawiera „Loading...”");
  EXPECT_EQ(e["fields"],
            Json::parse(R"({"kind":"NoRowsForTicker","ticker":"b","dropped":{"row":3,"value":"Loading..."}})"));
  EXPECT_EQ(err(*engine, "ownSource.parseResponse",
                {{"text", csv}, {"source", csvSource()}, {"today", kToday}, {"sourceTicker", "C"}})["message"],
            "Brak wierszy dla tickera C");
}

TEST(OwnSourceParse, JsonPricesAreReadFromTheirDigits) {
  auto engine = makeEngine(false);
  // One matched array: its elements are the rows.
  Json rows = ok(*engine, "ownSource.parseResponse",
                 {{"text", R"({"data":[{"d":1764547200,"c":0.1000000000000000055511151231257827},
                                       {"d":"2025-12-02","c":"12.50"}]})"},
                  {"source", jsonSource(Json::object())},
                  {"today", kToday}})["rows"];
  // Every written digit reaches the decimal, which keeps 20 significant digits (a double would give 0.1).
  EXPECT_EQ(rows[0]["price"]["amount"], "0.10000000000000000555");
  EXPECT_EQ(rows[0]["date"], "2025-12-01");
  EXPECT_EQ(rows[1]["price"]["amount"], "12.5");
  // A path matching several values reads each as a row.
  rows = ok(*engine, "ownSource.parseResponse",
            {{"text", R"({"a":{"d":"2025-12-01","c":1},"b":{"d":"2025-12-02","c":2}})"},
             {"source", jsonSource({{"rowsPath", "$[*]"}})},
             {"today", kToday}})["rows"];
  EXPECT_EQ(rows.size(), 2u);

  struct Case {
    const char* text;
    Json mapping;
    const char* message;
  } cases[] = {
      {"<html>", Json::object(), "Nieprawidłowa odpowiedź: odpowiedź nie jest poprawnym JSON-em"},
      {R"({"data":[]})", Json::object(), "Nie znaleziono ścieżki $.data w odpowiedzi"},
      {R"({"data":[{"d":"2025-12-01"}]})", Json::object(), "Nie znaleziono ścieżki $.c w odpowiedzi"},
      {R"({"data":[{"d":"2025-12-01","c":true}]})", Json::object(), "Cena nie jest liczbą w wierszu 1: „true”"},
      {R"({"data":[{"d":"2025-12-01","c":1}]})", {{"tickerPath", "$.s"}}, "Nie znaleziono ścieżki $.s w odpowiedzi"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(err(*engine, "ownSource.parseResponse",
                  {{"text", c.text}, {"source", jsonSource(c.mapping)}, {"today", kToday}})["message"],
              c.message);
  EXPECT_EQ(err(*engine, "ownSource.parseResponse",
                {{"text", "{}"}, {"source", jsonSource({{"rowsPath", "$..x"}})}, {"today", kToday}})["message"],
            "Unsupported path: $..x");
}

TEST(OwnSourceParse, SpellingsOfOneTickerOnOneDateOrderLowerCaseFirst) {
  // Both rows match the source ticker; the last one is the price the ticker keeps, whichever row
  // the sheet lists first, and Polish letters order as ASCII ones do.
  auto engine = makeEngine(false);
  struct Case {
    const char* first;
    const char* second;
    const char* last;
  } cases[] = {
      {"VWCE", "vwce", "VWCE"},
      {"ŁPP", "łpp", "ŁPP"},
      {"łpp", "ŁPP", "ŁPP"},
      {"żabka", "Żabka", "Żabka"},
  };
  for (const auto& c : cases) {
    const std::string csv =
        std::string("Symbol,Date,Close,Ccy\n") + c.first + ",2025-12-01,1,PLN\n" + c.second + ",2025-12-01,2,PLN\n";
    Json rows = ok(*engine, "ownSource.parseResponse",
                   {{"text", csv}, {"source", csvSource()}, {"today", kToday}, {"sourceTicker", c.last}})["rows"];
    ASSERT_EQ(rows.size(), 2u) << c.first;
    EXPECT_EQ(rows[1]["ticker"], c.last) << c.first << " / " << c.second;
  }
}

TEST(OwnSourceParse, SheetRowStatusesAndTheActiveRowLimit) {
  auto engine = makeEngine(false);
  const std::string tab =
      "#vexilor:ceny:v1,,,\n"
      "Ticker,Cena,Waluta,Data\n"
      "VWCE,\"101,5\",EUR,2025-12-05\n"
      "EIMI,Ładuję...,USD,\n"
      "IWDA,,EUR,\n"
      "SPXS,-1,USD,\n"
      "CNDX,#N/A,USD,\n";
  struct Case {
    const char* ticker;
    const char* status;
    Json detail;
    std::size_t rows;
  } cases[] = {
      {"vwce", "ok", nullptr, 1},
      {"EIMI", "sheet-loading", "wiersz 4: Ładuję...", 0},
      {"IWDA", "inactive-row", nullptr, 0},
      {"SPXS", "inactive-row", nullptr, 0},
      {"CNDX", "unreadable", "wiersz 7: #N/A", 0},
      {"NOPE", "not-in-sheet", nullptr, 0},
  };
  for (const auto& c : cases) {
    Json status = ok(*engine, "ownSource.rowStatus",
                     {{"text", tab}, {"source", sheetSource()}, {"today", kToday}, {"sourceTicker", c.ticker}});
    EXPECT_EQ(status["status"], c.status) << c.ticker;
    EXPECT_EQ(status["detail"], c.detail) << c.ticker;
    EXPECT_EQ(status["rows"].size(), c.rows) << c.ticker;
  }
  EXPECT_EQ(ok(*engine, "ownSource.sheetRowActivity", {{"text", tab}, {"source", sheetSource()}}),
            Json({{"active", 4}, {"inactive", {"IWDA"}}}));
  EXPECT_EQ(err(*engine, "ownSource.rowStatus",
                {{"text", "#vexilor:katalog:v1\nTicker\n"},
                 {"source", sheetSource()},
                 {"today", kToday},
                 {"sourceTicker", "A"}})["message"],
            "zakładka 11 nie jest ceny (znacznik „#vexilor:katalog:v1”)");

  auto sheetWithRows = [](int priced) {
    std::string text = "#vexilor:ceny:v1\nTicker,Cena,Waluta,Data\n";
    for (int i = 0; i < priced; ++i) text += "T" + std::to_string(i) + ",1,PLN,\n";
    return text + "OFF,,PLN,\n";
  };
  EXPECT_EQ(ok(*engine, "ownSource.rowStatus",
               {{"text", sheetWithRows(500)},
                {"source", sheetSource()},
                {"today", kToday},
                {"sourceTicker", "T1"}})["status"],
            "ok");
  // The count takes the noun's Polish plural form: 501 and 512 wierszy, but 502 wiersze.
  for (const auto& [rows, counted] : {std::pair{501, "501 aktywnych wierszy"}, std::pair{502, "502 aktywne wiersze"},
                                      std::pair{512, "512 aktywnych wierszy"}}) {
    Json e = err(*engine, "ownSource.rowStatus",
                 {{"text", sheetWithRows(rows)}, {"source", sheetSource()}, {"today", kToday}, {"sourceTicker", "T1"}});
    EXPECT_EQ(e["message"], "Arkusz ma " + std::string(counted) +
                                " cen (limit 500) — wyłącz część w kolumnie Aktywny lub w zakładce grupy");
    EXPECT_EQ(e["fields"], Json({{"kind", "TooManyActiveRows"}, {"active", rows}, {"limit", 500}}));
  }
}

TEST(OwnSourceParse, OneBadCellRefusesItsRowOnly) {
  auto engine = makeEngine(false);
  // Minor-unit codes are read in their exact case only; any other spelling is an invalid currency
  // of its row (Money refuses it, so pence cannot be taken for pounds).
  const std::string csv =
      "Symbol,Date,Close,Ccy\n"
      "A,2025-12-01,1,gbx\n"
      "B,2025-12-01,1,Ila\n"
      "C,2025-12-01,1,Gbx\n"
      "D,2025-12-01,150,GBX\n"
      "E,2025-12-01,2,USD\n";
  Json collected = ok(*engine, "ownSource.parseResponse",
                      {{"text", csv}, {"source", csvSource()}, {"today", kToday}, {"collectDropped", true}});
  EXPECT_EQ(collected["rows"], Json::parse(R"([
    {"date":"2025-12-01","price":{"amount":"1.5","currency":"GBP"},"ticker":"D"},
    {"date":"2025-12-01","price":{"amount":"2","currency":"USD"},"ticker":"E"}])"));
  ASSERT_EQ(collected["dropped"].size(), 3u);
  EXPECT_EQ(collected["dropped"][0], Json::parse(R"({"ticker":"A","row":2,"value":"gbx",
      "reason":"Nieprawidłowa odpowiedź: nieprawidłowa waluta w wierszu 2: „gbx”"})"));
  EXPECT_EQ(collected["dropped"][2]["value"], "Gbx");
  Json status = ok(*engine, "ownSource.rowStatus",
                   {{"text", csv}, {"source", csvSource()}, {"today", kToday}, {"sourceTicker", "B"}});
  EXPECT_EQ(status["status"], "unreadable");
  EXPECT_EQ(status["detail"], "wiersz 3: Ila");
  Json e = err(*engine, "ownSource.parseResponse", {{"text", csv}, {"source", csvSource()}, {"today", kToday}});
  EXPECT_EQ(e["code"], "own_source");
  EXPECT_EQ(e["message"], "Nieprawidłowa odpowiedź: nieprawidłowa waluta w wierszu 2: „gbx”");

  // A price is kept as a double: one that comes to zero there is skipped like any price not above
  // zero, one beyond the double range is the row's BadNumber.
  const std::string one = "Symbol,Date,Close,Ccy\nA,2025-12-01,1,USD\n";
  EXPECT_EQ(ok(*engine, "ownSource.parseResponse",
               {{"text", one}, {"source", csvSource({{"factor", "1e-400"}})}, {"today", kToday}})["rows"],
            Json::array());
  EXPECT_EQ(err(*engine, "ownSource.parseResponse",
                {{"text", one}, {"source", csvSource({{"factor", "1e400"}})}, {"today", kToday}})["message"],
            "Cena nie jest liczbą w wierszu 2: „1”");
}

TEST(OwnSourceParse, JsonAnswersAreReadAsThePageReadsThem) {
  auto engine = makeEngine(false);
  // Numbers beyond the double range and lone surrogates anywhere are valid JSON: fields the mapping
  // does not use are never judged, and a price beyond the range is its row's BadNumber.
  const std::string text = R"({"meta":{"vol":1e400,"note":"\ud800 x","big":-1.8e308},"data":[
      {"s":"A","d":"2025-12-01","c":1e-400},
      {"s":"B","d":"2025-12-02","c":1e999},
      {"s":"C","d":"2025-12-03","c":1.8e308},
      {"s":"D","d":"2025-12-04","c":"\udc00"},
      {"s":"E","d":"2025-12-05","c":1e-8999999999999999},
      {"s":"F\ud83d\ude00\ud800","d":"2025-12-05","c":2.5}]})";
  Json parsed = ok(
      *engine, "ownSource.parseResponse",
      {{"text", text}, {"source", jsonSource({{"tickerPath", "$.s"}})}, {"today", kToday}, {"collectDropped", true}});
  EXPECT_EQ(parsed["rows"], Json::parse(R"([{"date":"2025-12-05","price":{"amount":"2.5","currency":"USD"},
      "ticker":"F😀�"}])"));
  EXPECT_EQ(parsed["dropped"], Json::parse(R"([
      {"ticker":"B","row":2,"value":"Infinity","reason":"Cena nie jest liczbą w wierszu 2: „Infinity”"},
      {"ticker":"C","row":3,"value":"Infinity","reason":"Cena nie jest liczbą w wierszu 3: „Infinity”"},
      {"ticker":"D","row":4,"value":"�","reason":"Cena nie jest liczbą w wierszu 4: „�”"}])"));
  // The tickers whose price came to zero once stored have no row and nothing dropped.
  EXPECT_EQ(ok(*engine, "ownSource.rowStatus",
               {{"text", text},
                {"source", jsonSource({{"tickerPath", "$.s"}})},
                {"today", kToday},
                {"sourceTicker", "E"}})["status"],
            "inactive-row");

  // Nesting: up to the limit an answer is read; deeper ones (however deep) are no JSON to read.
  auto nestedRow = [](std::size_t extra) {
    return R"({"data":[{"d":"2025-12-01","c":1,"x":)" + std::string(extra, '[') + std::string(extra, ']') + "}]}";
  };
  EXPECT_EQ(ok(*engine, "ownSource.parseResponse",
               {{"text", nestedRow(kMaxJsonDepth - 3)}, {"source", jsonSource(Json::object())}, {"today", kToday}})
                .at("rows")
                .size(),
            1u);
  for (std::size_t extra : {kMaxJsonDepth - 2, std::size_t{100000}})
    EXPECT_EQ(err(*engine, "ownSource.parseResponse",
                  {{"text", nestedRow(extra)}, {"source", jsonSource(Json::object())}, {"today", kToday}})["message"],
              "Nieprawidłowa odpowiedź: odpowiedź nie jest poprawnym JSON-em");
  // Still strict where the page's reader is strict.
  for (const char* bad : {R"({"data":[01]})", R"({"data":[1.]})", R"({"data":["\x"]})", R"({"data":[1],})",
                          "{\"data\":[\"a\tb\"]}", R"({"data":[nul]})", R"({"data":["\u12"]})"})
    EXPECT_EQ(err(*engine, "ownSource.parseResponse",
                  {{"text", bad}, {"source", jsonSource(Json::object())}, {"today", kToday}})["message"],
              "Nieprawidłowa odpowiedź: odpowiedź nie jest poprawnym JSON-em")
        << bad;
}

}  // namespace
}  // namespace vexilor::testing
