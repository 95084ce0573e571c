// Tests of the price-history import from a history tab saved as CSV.
#include <gtest/gtest.h>

#include "test_support.h"

namespace vexilor::testing {
namespace {

// A ticker that is a LIKE pattern and carries both quotes: it must only ever match itself.
constexpr const char* kOdd = "Q%_'\"1";

std::string historyFile(const std::string& role, const std::vector<std::string>& lines) {
  std::string text = "#vexilor:" + role + ":v1\r\nTicker,Data,Cena,Min,Max,Waluta\r\n";
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

class PriceImport : public StartedEngine {
 protected:
  void store(const std::string& ticker, const std::string& date, double close, const std::string& source) {
    ok(*engine, "prices.upsertHistory",
       {{"rows", {{{"ticker", ticker}, {"date", date}, {"close", close}, {"currency", "PLN"}}}}, {"source", source}});
  }
  std::string history() {
    return scalar(*engine,
                  "SELECT group_concat(ticker || ' ' || date || ' ' || close || ' ' || source, '; ') FROM "
                  "(SELECT * FROM price_history ORDER BY ticker, date)");
  }
  Json parse(const std::string& text) { return ok(*engine, "priceImport.parse", {{"text", text}}); }
  // A sheet source that quotes VWCE as AMS:VWCE.
  void vwceSource() {
    insert("priceSources", {{"id", "s1"},
                            {"name", "Arkusz"},
                            {"kind", "csv"},
                            {"urlTemplate", "https://docs.google.com/x"},
                            {"mapping", {{"priceColumn", "Cena"}}},
                            {"assetTypes", {"ETF"}},
                            {"tickerMap", {{"VWCE", "AMS:VWCE"}}},
                            {"minRefreshMinutes", 60},
                            {"position", 1}});
  }
};

TEST_F(PriceImport, ReplacesOnlyTheImportRowsOfTheCoveredMonthsOfThatTicker) {
  insert("assets", {{"id", "odd"}, {"ticker", kOdd}, {"name", "Dziwny"}, {"type", "STOCK"}});
  store(kOdd, "2024-01-05", 1, "import");       // same ticker, covered month: replaced
  store(kOdd, "2024-03-01", 2, "import");       // same ticker, other month: stays
  store(kOdd, "2024-01-10", 3, "sync");         // other source: stays
  store(kOdd, "2024-01-15", 4, "manual");       // manual: not overwritten
  store("QXY'\"1", "2024-01-05", 5, "import");  // what the ticker would match as a pattern: stays
  store("Q%_'", "2024-01-05", 6, "import");     // a prefix of the ticker: stays

  // The file writes the ticker in lower case, quoted as CSV quotes a double quote.
  Json parsed =
      parse(historyFile("historia_mies", {"\"q%_'\"\"1\",2024-01-15,10,,,PLN", "\"q%_'\"\"1\",2024-01-31,11,,,PLN",
                                          "\"q%_'\"\"1\",2024-02-29,12,,,PLN"}));
  EXPECT_EQ(parsed["instruments"],
            Json::parse(R"([{"ticker":"Q%_'\"1","from":"2024-01-15","to":"2024-02-29","rows":3,"inPortfolio":true}])"));
  EXPECT_EQ(ok(*engine, "priceImport.save", {{"import", parsed}}), 3);
  EXPECT_EQ(history(),
            "Q%_' 2024-01-05 6.0 import; "
            "Q%_'\"1 2024-01-10 3.0 sync; Q%_'\"1 2024-01-15 4.0 manual; Q%_'\"1 2024-01-31 11.0 import; "
            "Q%_'\"1 2024-02-29 12.0 import; Q%_'\"1 2024-03-01 2.0 import; "
            "QXY'\"1 2024-01-05 5.0 import");
}

// A long file's rows stay where the file is staged: the preview counts them, the save reads the file again.
TEST_F(PriceImport, TheFileItselfSavesWhatItsPreviewShows) {
  insert("assets",
         {{"id", "a"}, {"ticker", "ACME"}, {"name", "Acme"}, {"type", "STOCK"}, {"metadata", {{"currency", "PLN"}}}});
  const std::string file = historyFile("historia_mies", {"acme,2024-01-31,10,,,", "ACME,2024-02-29,11,,,"});
  Json preview = ok(*engine, "priceImport.parse", {{"text", file}, {"rows", false}});
  EXPECT_FALSE(preview.contains("rows"));
  EXPECT_EQ(preview["rowCount"], 2);
  EXPECT_EQ(preview["instruments"][0]["ticker"], "ACME");
  EXPECT_EQ(ok(*engine, "priceImport.save", {{"text", file}}), 2);
  EXPECT_EQ(history(), "ACME 2024-01-31 10.0 import; ACME 2024-02-29 11.0 import");
}

TEST_F(PriceImport, AYearlyFileReplacesWholeYears) {
  insert("assets",
         {{"id", "a"}, {"ticker", "ACME"}, {"name", "Acme"}, {"type", "STOCK"}, {"metadata", {{"currency", "PLN"}}}});
  store("ACME", "2023-06-30", 1, "import");
  store("ACME", "2022-12-30", 2, "import");
  ok(*engine, "priceImport.save", {{"import", parse(historyFile("historia_rok", {"ACME,2023-12-29,9,,,"}))}});
  EXPECT_EQ(history(), "ACME 2022-12-30 2.0 import; ACME 2023-12-29 9.0 import");
}

TEST_F(PriceImport, BadRowsAreListedAndABadRowInTheSaveLeavesHistoryAsItWas) {
  insert("assets", {{"id", "a"}, {"ticker", "ACME"}, {"name", "Acme"}, {"type", "STOCK"}});
  store("ACME", "2024-01-05", 1, "import");
  const std::string before = history();

  Json parsed = parse(historyFile(
      "historia_mies", {"ACME,2024-01-31,10,,,PLN", "ACME,31.02.2024,11,,,PLN", "ACME,2024-02-29,abc,,,PLN"}));
  EXPECT_EQ(parsed["rejected"].size(), 2u);
  EXPECT_EQ(parsed["rejected"][0]["line"], 4);
  EXPECT_EQ(parsed["rows"].size(), 1u);

  // A row that is not a price (as a page could hand over) refuses the whole save: nothing deleted.
  for (Json bad : {Json{{"close", -1}}, Json{{"date", "2024-13-01"}}, Json{{"currency", "zł"}}, Json{{"ticker", ""}}}) {
    Json tampered = parsed;
    tampered["rows"].push_back(parsed["rows"][0]);
    tampered["rows"][1].update(bad);
    Json refused = err(*engine, "priceImport.save", {{"import", tampered}});
    EXPECT_EQ(refused["code"], "validation") << bad.dump();
    EXPECT_EQ(history(), before) << bad.dump();
  }
}

TEST_F(PriceImport, MatchesThroughTickerMapsAndTakesTheCurrencyOfHeldAssetsOnly) {
  insert("assets",
         {{"id", "v"}, {"ticker", "VWCE"}, {"name", "Vanguard"}, {"type", "ETF"}, {"metadata", {{"currency", "EUR"}}}});
  insert("assets", {{"id", "c"}, {"ticker", "CDR"}, {"name", "CD Projekt"}, {"type", "STOCK"}});
  insert("marketCache",
         {{"ticker", "CDR"}, {"price", 1}, {"currency", "PLN"}, {"timestamp", kNow}, {"asOfDate", "2025-11-28"}});
  insert("marketCache",
         {{"ticker", "OUT"}, {"price", 1}, {"currency", "USD"}, {"timestamp", kNow}, {"asOfDate", "2025-11-28"}});
  vwceSource();
  Json parsed = parse(historyFile("historia_mies", {"AMS:VWCE,2024-01-31,100,,,", "CDR,2024-01-31,50,,,",
                                                    "OUT,2024-01-31,7,,,", "OUT2,2024-01-31,8,,,USD"}));
  EXPECT_EQ(parsed["skippedNoCurrency"], Json({"OUT"}));
  EXPECT_EQ(parsed["instruments"].size(), 3u);
  EXPECT_EQ(parsed["instruments"][0]["ticker"], "CDR");
  EXPECT_EQ(parsed["instruments"][1]["ticker"], "OUT2");
  EXPECT_EQ(parsed["instruments"][1]["inPortfolio"], false);
  EXPECT_EQ(parsed["instruments"][2]["ticker"], "VWCE");
  EXPECT_EQ(parsed["instruments"][2]["inPortfolio"], true);
  EXPECT_EQ(parsed["rows"][0]["currency"], "EUR");
  EXPECT_EQ(parsed["rows"][1]["currency"], "PLN");
}

// A held asset quoted in pence (its metadata's or its cached price's currency) and a file without
// Waluta: the closes are pence, stored in pounds as a file that names GBp has them stored.
TEST_F(PriceImport, ACurrencyOfHundredthsTakenFromTheAssetStoresTheMajorCurrency) {
  insert(
      "assets",
      {{"id", "v"}, {"ticker", "VOD.L"}, {"name", "Vodafone"}, {"type", "STOCK"}, {"metadata", {{"currency", "GBp"}}}});
  insert("assets", {{"id", "n"}, {"ticker", "NPN"}, {"name", "Naspers"}, {"type", "STOCK"}});
  insert("marketCache",
         {{"ticker", "NPN"}, {"price", 1}, {"currency", "ZAc"}, {"timestamp", kNow}, {"asOfDate", "2025-11-28"}});
  Json rows =
      parse(historyFile("historia_mies", {"VOD.L,2024-01-31,1500,1400,1600,", "NPN,2024-01-31,250,,,"}))["rows"];
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], Json({{"ticker", "VOD.L"},
                           {"date", "2024-01-31"},
                           {"close", 15.0},
                           {"currency", "GBP"},
                           {"low", 14.0},
                           {"high", 16.0}}));
  EXPECT_EQ(rows[1]["close"], 2.5);
  EXPECT_EQ(rows[1]["currency"], "ZAR");
}

// One instrument written under its own ticker and under a source ticker on the same day is one row of
// history: the preview and the count of the save say what is stored, the later row of the file.
TEST_F(PriceImport, TheSameDayOfOneInstrumentUnderTwoTickersIsOneRow) {
  insert("assets",
         {{"id", "v"}, {"ticker", "VWCE"}, {"name", "Vanguard"}, {"type", "ETF"}, {"metadata", {{"currency", "EUR"}}}});
  vwceSource();
  const std::string file = historyFile(
      "historia_mies", {"VWCE,2024-01-31,100,,,", "AMS:VWCE,2024-01-31,101,,,", "AMS:VWCE,2024-02-29,102,,,"});
  Json parsed = parse(file);
  EXPECT_EQ(parsed["rowCount"], 2);
  EXPECT_EQ(parsed["instruments"],
            Json::parse(R"([{"ticker":"VWCE","from":"2024-01-31","to":"2024-02-29","rows":2,"inPortfolio":true}])"));
  EXPECT_EQ(ok(*engine, "priceImport.save", {{"text", file}}), 2);
  EXPECT_EQ(history(), "VWCE 2024-01-31 101.0 import; VWCE 2024-02-29 102.0 import");
}

TEST_F(PriceImport, RefusesFilesOfOtherTabsAndFilesWithoutAMarkerSayingWhatIsWrongWithTheFile) {
  struct Case {
    const char* text;
    const char* kind;
    const char* message;
  };
  const Case cases[] = {
      {"#vexilor:ceny:v1\nTicker,Cena\nA,1\n", "WrongMarker",
       "Plik nie jest historia_mies (znacznik „#vexilor:ceny:v1”)"},
      {"Ticker,Data,Cena\nA,2024-01-01,1\n", "NoMarker",
       "Plik nie jest historia_mies (brak znacznika #vexilor:historia_mies:v1 w A1)"},
      {"#vexilor:historia_mies:v2\nTicker,Data,Cena\n", "NewerVersion",
       "Plik historia_mies: szablon w nowszej wersji — zaktualizuj Vexilor (v2)"},
      {"#vexilor:historia_rok:v1\nTicker,Data\n", "MissingColumn", "Plik historia_rok: brak kolumny „Cena” w nagłówku"},
      // As a spreadsheet set to Polish saves it: semicolons, decimal commas, the marker in A1 all the same.
      {"\xEF\xBB\xBF#vexilor:historia_mies:v1;;\r\nTicker;Data;Cena\r\nACME;2024-01-31;10,5\r\n", "WrongSeparator",
       "Plik historia_mies rozdziela kolumny średnikiem („;”), a szablon przecinkiem — zapisz go jako CSV rozdzielany "
       "przecinkami (np. w Arkuszach Google: Plik → Pobierz → Wartości rozdzielone przecinkami)"},
      // A marker alone on its line reads with a comma too; the header still gives the separator away.
      {"#vexilor:historia_rok:v1\nTicker;Data;Cena\n", "WrongSeparator", nullptr},
      {"#vexilor:historia_rok:v1\nTicker\tData\tCena\n", "WrongSeparator", nullptr},
      {"#vexilor:ceny:v1;;\nTicker;Cena\n", "WrongMarker", "Plik nie jest historia_mies (znacznik „#vexilor:ceny:v1”)"},
      {"Ticker;Data;Cena\nA;2024-01-01;1\n", "NoMarker", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Json refused = err(*engine, "priceImport.parse", {{"text", c.text}});
    EXPECT_EQ(refused["code"], "sheet_template");
    EXPECT_EQ(refused["fields"]["kind"], c.kind);
    if (c.message) EXPECT_EQ(refused["message"], c.message);
  }
  Json tab = err(*engine, "priceImport.parse", {{"text", "#vexilor:historia_rok:v1\nTicker\tData\tCena\n"}});
  EXPECT_EQ(tab["fields"]["separator"], "\t");
  EXPECT_NE(tab["message"].get<std::string>().find("tabulatorem"), std::string::npos);
}

}  // namespace
}  // namespace vexilor::testing
