// Tests of the published spreadsheet template and of the instrument catalogue.
#include <gtest/gtest.h>

#include "price_fixtures.h"
#include "test_support.h"

namespace vexilor::testing {
namespace {

// Host passed as sheetsHost to every link and address call; a link on any other host is refused,
// as the evil.test case below shows.
constexpr const char* kHost = "sheets.test";

// Builds a source whose sheet mapping holds the publication key KEY and a role-to-gid map, by
// default ceny on tab 11 and katalog on tab 12; this default is why a refused catalogue import
// below names tab 12.
Json sheetSource(const std::string& id, Json roles = {{"ceny", "11"}, {"katalog", "12"}}) {
  return sheetSourceRecord({{"id", id}, {"name", "Arkusz " + id}}, {{"sheet", {{"key", "KEY"}, {"roles", roles}}}});
}

TEST(SheetTemplate, MarkersAndVersions) {
  auto engine = makeEngine(false);
  // Each case gives a tab's text, the role it must carry and the gid the messages name. A null gid
  // is used for the index tab, which the messages call the first tab. The last field is the
  // expected message, or null when the tab is accepted.
  struct Case {
    const char* text;
    const char* role;
    Json gid;
    const char* error;  // nullptr: accepted
  } cases[] = {
      {"#VEXILOR:Ceny:V1,x\nTicker", "ceny", "11", nullptr},
      {" #vexilor:ceny:v01 \n", "ceny", "11", nullptr},
      {"#vexilor:ceny:v2\n", "ceny", "11", "Zakładka ceny: szablon w nowszej wersji — zaktualizuj Vexilor (v2)"},
      {"#vexilor:ceny:v0\n", "ceny", "11", "zakładka 11 nie jest ceny (znacznik „#vexilor:ceny:v0”)"},
      {"#vexilor:katalog:v1\n", "ceny", "11", "zakładka 11 nie jest ceny (znacznik „#vexilor:katalog:v1”)"},
      {"Ticker,Cena\n", "ceny", "11", "zakładka 11 nie jest ceny (brak znacznika #vexilor:ceny:v1 w A1)"},
      {"#vexilor:spis:v1 extra\n", "spis", nullptr,
       "pierwsza zakładka nie jest spis (brak znacznika #vexilor:spis:v1 w A1)"},
      {"", "spis", nullptr, "pierwsza zakładka nie jest spis (brak znacznika #vexilor:spis:v1 w A1)"},
  };
  // The marker is accepted in any letter case, with spaces around it, with a leading-zero version
  // (v01 reads as 1) and with cells after a comma. Version 2 is refused as newer, while v0 or
  // another role counts as a wrong marker. A missing marker, or a marker followed by other words,
  // is reported as absent. Every refusal carries the code sheet_template.
  for (const auto& c : cases) {
    Json args = {{"text", c.text}, {"role", c.role}, {"gid", c.gid}};
    Json answer = engine->call("sheet.tabBody", args);
    if (c.error) {
      EXPECT_EQ(answer["error"].value("message", ""), c.error) << c.text;
      EXPECT_EQ(answer["error"].value("code", ""), "sheet_template");
    } else {
      EXPECT_TRUE(answer.contains("result")) << c.text << answer.dump();
    }
  }
  // The fields name the kind of refusal. WrongMarker echoes the text found in A1, and NewerVersion
  // gives the version as a number; with no gid passed, the NewerVersion fields carry none.
  Json e = err(*engine, "sheet.tabBody", {{"text", "#vexilor:ceny:v0"}, {"role", "ceny"}, {"gid", "11"}});
  EXPECT_EQ(e["fields"],
            Json({{"kind", "WrongMarker"}, {"role", "ceny"}, {"gid", "11"}, {"found", "#vexilor:ceny:v0"}}));
  EXPECT_EQ(err(*engine, "sheet.tabBody", {{"text", "#vexilor:ceny:v2"}, {"role", "ceny"}})["fields"],
            Json({{"kind", "NewerVersion"}, {"role", "ceny"}, {"version", 2}}));
  // On success the answer is the body after the marker line, with its CRLF line ends left as they
  // were.
  EXPECT_EQ(ok(*engine, "sheet.tabBody", {{"text", "#vexilor:ceny:v1\r\nTicker,Cena\r\nA,1"}, {"role", "ceny"}}),
            "Ticker,Cena\r\nA,1");
  // The marker's version is a number, however it is written.
  EXPECT_EQ(ok(*engine, "sheet.readMarker", {{"text", "#VEXILOR:Ceny:v01\n"}}),
            Json({{"role", "ceny"}, {"version", 1}}));
  // A version too long for a 64-bit integer still reads as a number, here the double
  // 1.2345678901234567e19. For 400 nines the test only asks that the version be a number.
  EXPECT_EQ(ok(*engine, "sheet.readMarker", {{"text", "#vexilor:ceny:v12345678901234567890"}})["version"],
            1.2345678901234567e19);
  EXPECT_TRUE(
      ok(*engine, "sheet.readMarker", {{"text", "#vexilor:ceny:v" + std::string(400, '9')}})["version"].is_number());
  // Text with no marker reads as null, not as an error.
  EXPECT_EQ(ok(*engine, "sheet.readMarker", {{"text", "Ticker"}}), Json(nullptr));
}

// The link is accepted with surrounding spaces, as the pub?output=csv address, or with a #gid
// fragment. In each case the key is the path segment after /d/e/.
TEST(SheetTemplate, PublishedLinksAndTheirCsvAddresses) {
  auto engine = makeEngine(false);
  for (const char* link : {" https://sheets.test/spreadsheets/d/e/2PACX-1v_Q/pubhtml ",
                           "https://sheets.test/spreadsheets/d/e/2PACX-1v_Q/pub?output=csv",
                           "https://sheets.test/spreadsheets/d/e/2PACX-1v_Q/pubhtml#gid=0"})
    EXPECT_EQ(ok(*engine, "sheet.parsePublishedLink", {{"link", link}, {"sheetsHost", kHost}})["key"], "2PACX-1v_Q")
        << link;
  // Only the editor link, under /d/ without e/, sets editorLink, so its message can tell the user
  // to publish the document. A wrong suffix, an edit path under /d/e/, plain http or another host
  // all give false.
  struct Refused {
    const char* link;
    bool editor;
  } refused[] = {
      {"https://sheets.test/spreadsheets/d/1AbC/edit#gid=0", true},
      {"https://sheets.test/spreadsheets/d/e/KEY/pubx", false},
      {"https://sheets.test/spreadsheets/d/e/KEY/edit", false},
      {"http://sheets.test/spreadsheets/d/e/KEY/pub", false},
      {"https://evil.test/spreadsheets/d/e/KEY/pub", false},
  };
  for (const auto& r : refused) {
    Json e = err(*engine, "sheet.parsePublishedLink", {{"link", r.link}, {"sheetsHost", kHost}});
    EXPECT_EQ(e["fields"]["editorLink"], r.editor) << r.link;
  }
  EXPECT_EQ(err(*engine, "sheet.parsePublishedLink", {{"link", refused[0].link}, {"sheetsHost", kHost}})["message"],
            "To link do edycji arkusza, nie opublikowany — opublikuj dokument: Plik → Udostępnij → Opublikuj w "
            "internecie i wklej link, który pokaże Google");
  // Without a gid this is the whole document's CSV address; with one, gid and single=true come
  // before output=csv.
  EXPECT_EQ(ok(*engine, "sheet.csvUrl", {{"key", "K"}, {"sheetsHost", kHost}}),
            "https://sheets.test/spreadsheets/d/e/K/pub?output=csv");
  EXPECT_EQ(ok(*engine, "sheet.csvUrl", {{"key", "K"}, {"gid", "12"}, {"sheetsHost", kHost}}),
            "https://sheets.test/spreadsheets/d/e/K/pub?gid=12&single=true&output=csv");
}

// Columns are found by header name, so the leading Opis column is ignored. Roles are trimmed and
// lower-cased (" CENY " becomes ceny), and an empty description is accepted. The notatki row is
// left out of the result without an error, even though its gid x is not a number.
TEST(SheetTemplate, IndexTab) {
  auto engine = makeEngine(false);
  EXPECT_EQ(ok(*engine, "sheet.parseIndexTab",
               {{"text", "#vexilor:spis:v1\nOpis,Rola,gid\nCeny, CENY ,11\nNotatki,notatki,x\n,katalog,12\n"}}),
            Json({{"ceny", "11"}, {"katalog", "12"}}));
  // Refusals: a role listed twice, a gid that is not all digits or is empty, and a header without
  // a gid column.
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"#vexilor:spis:v1\nRola,gid\nceny,1\nceny,2\n", "Spis zawiera rolę ceny więcej niż raz"},
      {"#vexilor:spis:v1\nRola,gid\nceny,12a\n", "Spis: nieprawidłowy gid „12a” dla roli ceny"},
      {"#vexilor:spis:v1\nRola,gid\nkatalog,\n", "Spis: nieprawidłowy gid „” dla roli katalog"},
      {"#vexilor:spis:v1\nRola\nceny\n", "Zakładka spis: brak kolumny „gid” w nagłówku"},
  };
  for (const auto& c : cases) EXPECT_EQ(err(*engine, "sheet.parseIndexTab", {{"text", c.text}})["message"], c.message);
}

TEST(SheetTemplate, CatalogueTypesCurrenciesDimensionsAndWarnings) {
  auto engine = makeEngine(false);
  const std::string tab =
      "#vexilor:katalog:v1\n"
      "Ticker,Nazwa,Typ,Waluta notowania,Klasa aktywów,Typ rynku,Temat,Waluta ekspozycji,ISIN,Ticker Google\n"
      "vwce,Vanguard FTSE All-World,ETF,eur,Equity,Developed, Szeroki rynek ,Mieszana,ie00bk5bqt80,ETR:VWCE\n"
      "cdr,,akcje,PLN,Akcje,,,,,\n"
      "edo,Obligacje,Obligacja,PLN,Obligacje,,,pln,,\n"
      "gld,Złoto,Surowce,US$,Surowce,Frontier,,,,\n"
      "xyz,X,Fundusz,USD,Mars,,,,,\n"
      ",bez tickera,ETF,,,,,,,\n"
      "VWCE,Vanguard (nowszy),ETF,EUR,,,,,,\n";
  // Tickers and ISINs are upper-cased, and a missing name falls back to the ticker (cdr gives name
  // CDR). Type labels map in any case (akcje to STOCK), and dimension values map to codes
  // (Frontier to EMERGING, Mieszana to MIXED). Temat is kept as trimmed text under sector. The row
  // without a ticker is dropped with no warning, so seven data rows give five entries.
  Json parsed = ok(*engine, "sheet.parseCatalogTab", {{"text", tab}, {"gid", "12"}});
  const Json& entries = parsed["entries"];
  ASSERT_EQ(entries.size(), 5u);
  // The repeated ticker replaced the earlier row in its place.
  EXPECT_EQ(entries[0], Json::parse(R"j({"ticker":"VWCE","name":"Vanguard (nowszy)","type":"ETF",
      "listingCurrency":"EUR","dimensions":{}})j"));
  EXPECT_EQ(entries[1], Json::parse(R"j({"ticker":"CDR","name":"CDR","type":"STOCK","listingCurrency":"PLN",
      "dimensions":{"assetClass":"EQUITY"}})j"));
  EXPECT_EQ(entries[2]["type"], "BOND");
  EXPECT_EQ(entries[2]["dimensions"], Json({{"assetClass", "FIXED_INCOME"}, {"currency", "PLN"}}));
  EXPECT_EQ(entries[3]["type"], "COMMODITY");
  // An invalid listing currency such as US$ drops only that field and adds a warning; the row
  // itself stays.
  EXPECT_FALSE(entries[3].contains("listingCurrency"));
  EXPECT_EQ(entries[3]["dimensions"], Json({{"assetClass", "COMMODITIES"}, {"marketType", "EMERGING"}}));
  // An unknown type label leaves the entry without a type key instead of refusing it.
  EXPECT_FALSE(entries[4].contains("type"));
  EXPECT_EQ(parsed["warnings"],
            Json({"Brak kolumny „Region” — pole pozostanie puste",
                  "Wiersz 6 (GLD): nieprawidłowa waluta notowania „US$”", "Wiersz 7 (XYZ): nieznany typ „Fundusz”",
                  "Wiersz 7 (XYZ): nieznana wartość „Mars” w kolumnie „Klasa aktywów”",
                  "Wiersz 9: ticker VWCE powtórzony — użyto tego wiersza"}));

  // The first row, before it was replaced, carried every field.
  Json first =
      ok(*engine, "sheet.parseCatalogTab", {{"text", tab.substr(0, tab.find("cdr"))}, {"gid", "12"}})["entries"][0];
  // The text cut before "cdr" keeps only the marker, the header and the first VWCE row, so that
  // row is parsed on its own.
  EXPECT_EQ(first, Json::parse(R"j({"ticker":"VWCE","name":"Vanguard FTSE All-World","googleTicker":"ETR:VWCE",
      "isin":"IE00BK5BQT80","type":"ETF","listingCurrency":"EUR","dimensions":{"assetClass":"EQUITY",
      "marketType":"DEVELOPED","sector":"Szeroki rynek","currency":"MIXED"}})j"));

  // Nazwa is required and its absence refuses the tab, whereas a missing Region only warns.
  EXPECT_EQ(
      err(*engine, "sheet.parseCatalogTab", {{"text", "#vexilor:katalog:v1\nTicker,Typ\n"}, {"gid", "12"}})["message"],
      "Zakładka katalog: brak kolumny „Nazwa” w nagłówku");
  // Renamed columns are found by their configured names.
  Json renamed = ok(*engine, "sheet.parseCatalogTab",
                    {{"text", "#vexilor:katalog:v1\nSymbol,Nazwa\nabc,Abc\n"}, {"headers", {{"ticker", "Symbol"}}}});
  // headers maps a field to its column name. No gid is passed here, and parsing still succeeds.
  EXPECT_EQ(renamed["entries"][0]["ticker"], "ABC");
}

TEST(SheetTemplate, HistoryTabReadsItsSeparatorOrRefusesToGuess) {
  auto engine = makeEngine(false);
  Json parsed = ok(*engine, "sheet.parseHistoryTab",
                   {{"text",
                     "#vexilor:historia_mies:v1\nTicker,Data,Cena,Min,Max,Waluta\n"
                     "vwce,2025-10-31,\"1,5\",\"1,25\",\"2,25\",eur\n"
                     "vwce,31.10.2025,\"1,75\",,,\n"
                     "eimi,2025-10-31,,,,\n"
                     "eimi,2025-13-01,1,,,\n"
                     "iwda,2025-10-31,0,,,\n"
                     "spxs,2025-10-31,2,,,euro\n"},
                    {"role", "historia_mies"},
                    {"gid", "5"}});
  EXPECT_EQ(parsed["rows"], Json::parse(R"j([{"ticker":"VWCE","date":"2025-10-31","close":"1.75"}])j"));
  EXPECT_EQ(parsed["rejected"], Json::parse(R"j([
      {"line":5,"reason":"EIMI: brak ceny"},
      {"line":6,"reason":"EIMI: nieprawidłowa data „2025-13-01”"},
      {"line":7,"reason":"IWDA: nieprawidłowa liczba w kolumnie „Cena” („0”)"},
      {"line":8,"reason":"SPXS: nieprawidłowa waluta „euro”"}])j"));

  // With no separator given, "1,500" could be 1.5 or 1500, and nothing in the tab decides. That
  // row is refused rather than guessed, while B's plain 7 is kept. With "." the comma groups
  // thousands and the close is 1500.
  const std::string ambiguous = "#vexilor:historia_rok:v1\nTicker,Data,Cena\nA,2024-12-31,\"1,500\"\nB,2024-12-31,7\n";
  parsed = ok(*engine, "sheet.parseHistoryTab", {{"text", ambiguous}, {"role", "historia_rok"}});
  EXPECT_EQ(parsed["rows"].size(), 1u);
  EXPECT_EQ(parsed["rejected"][0]["reason"], "A: niejednoznaczny separator dziesiętny w kolumnie „Cena” („1,500”)");
  parsed =
      ok(*engine, "sheet.parseHistoryTab", {{"text", ambiguous}, {"role", "historia_rok"}, {"decimalSeparator", "."}});
  EXPECT_EQ(parsed["rows"][0]["close"], "1500");
  // Closes are kept as doubles: a number beyond their range or one that comes to zero there refuses
  // its row only, rather than failing the history write or storing a close of 0.
  const std::string big = "1" + std::string(309, '0'), tiny = "0." + std::string(330, '0') + "1";
  parsed = ok(*engine, "sheet.parseHistoryTab",
              {{"text", "#vexilor:historia_rok:v1\nTicker,Data,Cena,Min\nBIG,2024-12-31," + big +
                            ",\nTINY,2024-12-31," + tiny + ",\nLOW,2024-12-31,5," + tiny + "\nOK,2024-12-31,5,\n"},
               {"role", "historia_rok"},
               {"decimalSeparator", "."}});
  EXPECT_EQ(parsed["rows"], Json::parse(R"j([{"ticker":"OK","date":"2024-12-31","close":"5"}])j"));
  ASSERT_EQ(parsed["rejected"].size(), 3u);
  EXPECT_EQ(parsed["rejected"][0]["reason"], "BIG: nieprawidłowa liczba w kolumnie „Cena” („" + big + "”)");
  EXPECT_EQ(parsed["rejected"][2]["reason"], "LOW: nieprawidłowa liczba w kolumnie „Min” („" + tiny + "”)");
  // The Data column is required; without it the whole tab is refused.
  EXPECT_EQ(err(*engine, "sheet.parseHistoryTab",
                {{"text", "#vexilor:historia_rok:v1\nTicker,Cena\n"}, {"role", "historia_rok"}})["message"],
            "Zakładka historia_rok: brak kolumny „Data” w nagłówku");
}

// Minor units are divided by 100 and stored under their major code: GBp or GBX to GBP, ZAc to ZAR,
// ILA to ILS. For example, 8123,5 pence becomes 81.235, and low and high are divided the same way.
// Lower-case gbp is pounds, so 4,5 stays 4.5, and values are written without trailing zeros.
TEST(SheetTemplate, HistoryTabStoresQuotesInHundredthsInTheirMajorCurrency) {
  auto engine = makeEngine(false);
  Json parsed = ok(*engine, "sheet.parseHistoryTab",
                   {{"text",
                     "#vexilor:historia_rok:v1\nTicker,Data,Cena,Min,Max,Waluta\n"
                     "VUSA,2025-10-31,\"8123,5\",\"8000\",\"8200\",GBp\n"
                     "ISF,2025-10-31,\"850\",,,GBX\n"
                     "NPN,2025-10-31,\"310000\",,,ZAc\n"
                     "TEVA,2025-10-31,\"6500\",,,ILA\n"
                     "BP,2025-10-31,\"4,5\",,,gbp\n"
                     // GBX and ILA name hundredths in any letter case: no other currency has those codes.
                     "ISF2,2025-10-31,\"850\",,,gbx\n"
                     "TEVA2,2025-10-31,\"6500\",,,Ila\n"},
                    {"role", "historia_rok"},
                    {"decimalSeparator", ","}});
  EXPECT_EQ(parsed["rows"], Json::parse(R"j([
      {"ticker":"VUSA","date":"2025-10-31","close":"81.235","low":"80","high":"82","currency":"GBP"},
      {"ticker":"ISF","date":"2025-10-31","close":"8.5","currency":"GBP"},
      {"ticker":"NPN","date":"2025-10-31","close":"3100","currency":"ZAR"},
      {"ticker":"TEVA","date":"2025-10-31","close":"65","currency":"ILS"},
      {"ticker":"BP","date":"2025-10-31","close":"4.5","currency":"GBP"},
      {"ticker":"ISF2","date":"2025-10-31","close":"8.5","currency":"GBP"},
      {"ticker":"TEVA2","date":"2025-10-31","close":"65","currency":"ILS"}])j"));
  EXPECT_TRUE(parsed["rejected"].empty());
}

// import wraps rows in a katalog tab with Ticker, Nazwa and ISIN columns and a fixed now. No gid
// is passed, so the tab is checked against the katalog gid in the source's mapping.
class Catalogue : public StartedEngine {
 protected:
  Json import(const Json& source, const std::string& rows) {
    return engine->call(
        "sheet.importCatalog",
        {{"source", source}, {"text", "#vexilor:katalog:v1\nTicker,Nazwa,ISIN\n" + rows}, {"now", kNow}});
  }
};

// Rows are kept per source and ticker. The second import for a drops its VWCE and EIMI but leaves
// b's VWCE, and count is the number of rows the source now holds.
TEST_F(Catalogue, ImportReplacesTheSourcesRowsWholeOrNotAtAll) {
  EXPECT_EQ(import(sheetSource("a"), "VWCE,Vanguard,\nEIMI,iShares,\n")["result"]["count"], 2);
  EXPECT_EQ(import(sheetSource("b"), "VWCE,Vanguard B,\n")["result"]["count"], 1);
  EXPECT_EQ(import(sheetSource("a"), "CNDX,Nasdaq,\n")["result"]["count"], 1);
  EXPECT_EQ(scalar(*engine,
                   "SELECT group_concat(k, ' ') FROM (SELECT source_id || ':' || ticker AS k FROM instrument_catalog "
                   "ORDER BY k)"),
            "a:CNDX b:VWCE");
  EXPECT_EQ(scalar(*engine, "SELECT refreshed_at FROM instrument_catalog WHERE ticker = 'CNDX'"), std::to_string(kNow));
  // A refused tab writes nothing; so does a source without the catalogue tab.
  Json refused =
      engine->call("sheet.importCatalog",
                   {{"source", sheetSource("a")}, {"text", "#vexilor:ceny:v1\nTicker,Nazwa\n"}, {"now", kNow}});
  // A prices marker on the katalog role's tab 12 is refused as a wrong marker, and nothing is
  // written.
  EXPECT_EQ(refused["error"]["message"], "zakładka 12 nie jest katalog (znacznik „#vexilor:ceny:v1”)");
  EXPECT_EQ(import(sheetSource("a", {{"ceny", "11"}}), "X,Y,\n")["error"]["message"],
            "Spis arkusza nie wskazuje zakładki katalog");
  // Without a sheet mapping the source is no Vexilor sheet, and both calls refuse it the same way.
  Json plain = sheetSource("c");
  plain["mapping"].erase("sheet");
  // Not a template fault: a plain error without a template kind, for the import and the address.
  for (Json e : {import(plain, "X,Y,\n")["error"],
                 engine->call("sheet.catalogUrl", {{"source", plain}, {"sheetsHost", kHost}})["error"]}) {
    EXPECT_EQ(e["message"], "Źródło nie jest arkuszem Vexilora");
    EXPECT_EQ(e["code"], "not_sheet_source");
    EXPECT_FALSE(e["fields"].contains("kind"));
  }
  // Two rows remain, a:CNDX and b:VWCE, so none of the refused calls wrote anything.
  EXPECT_EQ(scalar(*engine, "SELECT count(*) FROM instrument_catalog"), "2");
  // An empty catalogue empties the source's rows.
  EXPECT_EQ(import(sheetSource("a"), "")["result"]["count"], 0);
  EXPECT_EQ(scalar(*engine, "SELECT count(*) FROM instrument_catalog"), "1");
}

TEST_F(Catalogue, SearchMatchesLiterallyAndListsATickerOnce) {
  import(sheetSource("a"), "P100,S&P 100% Equal,\nP1000,Fund 1000,\nUND_X,Under_score,\nVWCE,Vanguard,IE00BK5BQT80\n");
  import(sheetSource("b"), "VWCE,Vanguard B,\n");
  // Collects each hit's ticker in answer order.
  auto tickers = [&](const char* text) {
    std::vector<std::string> out;
    for (const auto& hit : ok(*engine, "sheet.searchCatalog", {{"text", text}})) out.push_back(hit["ticker"]);
    return out;
  };
  // % and _ match only themselves. "100%" finds P100's name but not P1000, and "d_x" and "r_s"
  // match only where an underscore stands. Queries are trimmed and case-insensitive, ISINs are
  // searched, and VWCE from two sources is listed once.
  EXPECT_EQ(tickers("100%"), std::vector<std::string>{"P100"});
  EXPECT_EQ(tickers("d_x"), std::vector<std::string>{"UND_X"});
  EXPECT_EQ(tickers("r_s"), std::vector<std::string>{"UND_X"});
  EXPECT_EQ(tickers("  vanguard "), std::vector<std::string>{"VWCE"});
  EXPECT_EQ(tickers("ie00bk"), std::vector<std::string>{"VWCE"});
  EXPECT_TRUE(tickers("  ").empty());
  Json hit = ok(*engine, "sheet.searchCatalog", {{"text", "vwce"}})[0];
  // A hit carries ticker, name, dimensions and isin; the entry that comes back is source a's, the
  // one with the ISIN.
  EXPECT_EQ(hit, Json::parse(R"j({"ticker":"VWCE","name":"Vanguard","dimensions":{},"isin":"IE00BK5BQT80"})j"));

  // 40 rows are read, then duplicates go: 30 tickers in two sources give 20 hits from 20 tickers.
  std::string many;
  for (int i = 0; i < 30; ++i) many += "M" + std::to_string(100 + i) + ",Many,\n";
  import(sheetSource("a"), many);
  import(sheetSource("b"), many);
  // Sixty stored rows match "many". Since the twentieth hit is M119, the forty rows read are M100
  // to M119 from both sources, which leaves twenty distinct tickers.
  Json hits = ok(*engine, "sheet.searchCatalog", {{"text", "many"}});
  ASSERT_EQ(hits.size(), 20u);
  EXPECT_EQ(hits[19]["ticker"], "M119");
}

}  // namespace
}  // namespace vexilor::testing
