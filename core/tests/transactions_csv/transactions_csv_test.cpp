#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "test_support.h"
#include "transactions_csv/transactions_csv.h"

namespace vexilor::testing {
namespace {

using transactions_csv::formatCsvDecimal;

constexpr std::int64_t kDay = 86'400'000;
constexpr std::int64_t kJan15 = 1705276800000;  // 2024-01-15T00:00:00Z

class TransactionsCsv : public StartedEngine {
 protected:
  std::string generalId() {
    auto accounts = ok(*engine, "rows.select", {{"table", "accounts"}, {"where", {{"name", "Ogólne"}}}});
    return accounts.at(0)["id"].get<std::string>();
  }
  void asset(const char* id, const std::string& ticker, const std::string& name, const char* type,
             const Json& subPortfolioId = nullptr, const char* mode = "GLOBAL") {
    insert("assets", {{"id", id},
                      {"ticker", ticker},
                      {"name", name},
                      {"type", type},
                      {"subPortfolioId", subPortfolioId},
                      {"managementMode", mode},
                      {"metadata", nullptr}});
  }
  void tx(const char* assetId, const char* type, std::int64_t date, double quantity, double price,
          const char* currency = "PLN", double fxRate = 1, double fee = 0, const Json& subPortfolioId = nullptr) {
    insert("transactions", {{"assetId", assetId},
                            {"accountId", generalId()},
                            {"type", type},
                            {"date", date},
                            {"quantity", quantity},
                            {"price", price},
                            {"currency", currency},
                            {"fxRate", fxRate},
                            {"fee", fee},
                            {"notes", nullptr},
                            {"subPortfolioId", subPortfolioId}});
  }
  Json parse(const std::string& text, const Json& quotes = nullptr, std::int64_t now = kNow, int offset = 60) {
    Json args = {{"text", text}, {"now", now}, {"localOffsetMinutes", offset}};
    if (!quotes.is_null()) args["quotes"] = quotes;
    return ok(*engine, "transactionsCsv.parse", args);
  }
  Json importRows(const Json& rows, const char* mode) {
    return ok(*engine, "transactionsCsv.import", {{"rows", rows}, {"mode", mode}, {"now", kNow}});
  }
  // The transactions as a user sees them: what, when, how much, where; no ids or timestamps.
  Json history() {
    Json assets = ok(*engine, "rows.select", {{"table", "assets"}});
    Json out = Json::array();
    for (const auto& t : ok(*engine, "rows.select", {{"table", "transactions"}})) {
      Json a;
      for (const auto& x : assets)
        if (x["id"] == t["assetId"]) a = x;
      out.push_back({a["ticker"], a["name"], a["type"], t["type"], t["date"], t["quantity"], t["price"], t["currency"],
                     t["fxRate"], t["fee"], t["subPortfolioId"], t["accountId"]});
    }
    std::sort(out.begin(), out.end(), [](const Json& x, const Json& y) { return x.dump() < y.dump(); });
    return out;
  }
  Json snapshot() {
    return Json{ok(*engine, "rows.select", {{"table", "assets"}}),
                ok(*engine, "rows.select", {{"table", "transactions"}})};
  }
};

TEST(CsvNumbers, KeepEveryPlaceAndPadToTheMinimum) {
  struct Case {
    const char* value;
    int places;
    const char* text;
  } cases[] = {{"1234.5", 4, "1234,5000"},
               {"0.12345678", 4, "0,12345678"},
               {"0.0045", 2, "0,0045"},
               {"0.00000001", 4, "0,00000001"},
               {"12", 2, "12,00"},
               {"-3.1", 2, "-3,10"},
               {"1e21", 2, "1000000000000000000000,00"}};
  for (const auto& c : cases) EXPECT_EQ(formatCsvDecimal(Decimal::fromText(c.value), c.places), c.text) << c.value;
  EXPECT_EQ(transactions_csv::formatCsvRounded(Decimal::fromText("2.345"), 2), "2,35");
}

TEST(CsvFields, QuoteWhatWouldShiftOrBeTrimmed) {
  EXPECT_EQ(transactions_csv::csvField("plain"), "plain");
  EXPECT_EQ(transactions_csv::csvField("a;b"), "\"a;b\"");
  EXPECT_EQ(transactions_csv::csvField("say \"hi\""), "\"say \"\"hi\"\"\"");
  EXPECT_EQ(transactions_csv::csvField("two\nlines"), "\"two\nlines\"");
  EXPECT_EQ(transactions_csv::csvField(" padded"), "\" padded\"");
  auto records = transactions_csv::readCsvRecords(
      "\xEF\xBB\xBF"
      "a;\"b;c\"\r\n\r\n  \n\"x\"\"y\nz\" ; 2 ;\n\"open;1\n3;4");
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0].fields, (std::vector<std::string>{"a", "b;c"}));
  EXPECT_EQ(records[1].fields, (std::vector<std::string>{"x\"y\nz", "2", ""}));
  EXPECT_TRUE(records[2].unterminatedQuote);
  EXPECT_EQ(records[3].fields, (std::vector<std::string>{"3", "4"}));
}

// A cell typed with quotes inside it but not around all of it was never quoted: it is read as written.
TEST(CsvFields, ACellWithTextAfterItsClosingQuoteIsReadAsWritten) {
  struct Case {
    const char* line;
    const char* name;
  } cases[] = {{"A;\"Nowa\" Spółka;1", "\"Nowa\" Spółka"},
               {"A; \"Nowa\" \"Północ\" ;1", "\"Nowa\" \"Północ\""},
               {"A;\"Nowa\";1", "Nowa"},
               {"A;\"Nowa;S.A.\";1", "Nowa;S.A."}};
  for (const auto& c : cases) {
    auto records = transactions_csv::readCsvRecords(c.line);
    ASSERT_EQ(records.size(), 1u) << c.line;
    EXPECT_EQ(records[0].fields, (std::vector<std::string>{"A", c.name, "1"})) << c.line;
  }
}

// A stray quote opening a cell must not swallow the lines after it up to the next quote of the file:
// a quoted cell that runs over lines and does not close cleanly refuses its own line only.
TEST_F(TransactionsCsv, AStrayQuoteRefusesItsLineAndNotTheLinesAfterIt) {
  const Json out = parse(
      "D;T\n"
      "2024-01-15;AAA;\"Alfa;Akcje;KUPNO;1;10\n"
      "2024-01-16;BBB;Beta;Akcje;KUPNO;1;10\n"
      "2024-01-17;CCC;\"Gamma\";Akcje;KUPNO;1;10\n"
      "2024-01-18;DDD;\"Delta\nPółnoc\";Akcje;KUPNO;1;10\n"
      "2024-01-19;EEE;Epsilon;Akcje;KUPNO;1;10\n");
  EXPECT_EQ(out["errors"], Json::parse(R"json([{"line": 2, "reason": "Niezamknięty cudzysłów w wierszu"}])json"));
  std::vector<std::pair<int, std::string>> rows;
  for (const auto& row : out["rows"]) rows.emplace_back(row["line"].get<int>(), row["name"].get<std::string>());
  EXPECT_EQ(rows, (std::vector<std::pair<int, std::string>>{
                      {3, "Beta"}, {4, "Gamma"}, {5, "Delta\nPółnoc"}, {6, "Epsilon"}}));
}

TEST_F(TransactionsCsv, ExportThenReplaceImportRebuildsTheSameTransactions) {
  insert("subPortfolios", {{"id", "sp1"}, {"name", "Emerytura; \"IKE\"\npo 2030"}});
  insert("subPortfolios", {{"id", "sp2"}, {"name", "Dzieci"}});
  asset("cash", "PLN", "Gotówka", "CASH");
  asset("a1", "ABC;D", "Spółka \"Nowa\"; oddział\nPółnoc", "STOCK", "sp1");
  asset("a2", "BTC", "Bitcoin", "CRYPTO", nullptr, "GRANULAR");
  asset("a3", "PENNY", " Grosz ", "STOCK");
  asset("a4", "VWRL.L", "Vanguard", "ETF");
  tx("cash", "DEPOSIT", kJan15 - kDay, 1000000, 1);
  tx("a1", "BUY", kJan15, 3, 123.456789, "PLN", 1, 0.01);
  tx("a2", "BUY", kJan15 + kDay, 0.12345678, 187654.321, "PLN", 1, 0, "sp2");
  tx("a2", "SELL", kJan15 + 2 * kDay, 0.00000001, 190000, "PLN", 1, 0, "sp1");
  tx("a3", "BUY", kJan15 + 3 * kDay, 100000, 0.0045);
  tx("a4", "BUY", kJan15 + 4 * kDay, 2.5, 101.25, "GBP", 5.123456, 1.5);
  tx("a4", "DIVIDEND", kJan15 + 5 * kDay, 1, 0.33, "GBP", 5.2, 0);
  // Holdings corrections as the asset dialog stores them: price 0 and rate 0, whatever the currency.
  tx("a3", "PRICE_ADJUSTMENT", kJan15 + 6 * kDay, 250, 0, "PLN", 0);
  tx("a4", "PRICE_ADJUSTMENT", kJan15 + 7 * kDay, 0.5, 0, "GBP", 0);

  const Json exported = ok(*engine, "transactionsCsv.export", {{"now", kNow}});
  EXPECT_EQ(exported["fileName"], "vexilor-eksport-2025-12-06.csv");
  EXPECT_EQ(exported["mimeType"], "text/csv;charset=utf-8");
  const std::string text = exported["text"];
  EXPECT_TRUE(
      text.starts_with("\xEF\xBB\xBF"
                       "Data;Ticker;Nazwa;Kategoria;Typ;Ilość;Cena;Waluta;Kurs_NBP;Prowizja;"
                       "Subportfel;Wartość_PLN\n"));
  EXPECT_NE(text.back(), '\n');
  EXPECT_NE(text.find("2024-01-15;\"ABC;D\";\"Spółka \"\"Nowa\"\"; oddział\nPółnoc\";Akcje;KUPNO;3,0000;123,456789;PLN;"
                      "1,0000;0,01;\"Emerytura; \"\"IKE\"\"\npo 2030\";370,37"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("BTC;Bitcoin;Kryptowaluty;SPRZEDAŻ;0,00000001;190000,00;PLN;1,0000;0,00;\"Emerytura"),
            std::string::npos);
  EXPECT_NE(text.find("PENNY;\" Grosz \";Akcje;KUPNO;100000,0000;0,0045;PLN;1,0000;0,00;;450,00"), std::string::npos);

  const Json before = history();
  const Json parsed = parse(text);
  EXPECT_EQ(parsed["errors"], Json::array());
  ASSERT_EQ(parsed["rows"].size(), 9u);
  const Json result = importRows(parsed["rows"], "replace");
  EXPECT_EQ(result["transactions"], 9);
  EXPECT_EQ(result["createdAssets"], 5);
  EXPECT_EQ(result["fundingDeposits"], 0);

  // Same history, except that a sub-portfolio read from the file is set on the transaction (the new
  // asset has none): the GLOBAL asset's sub-portfolio now sits on its purchase.
  Json expected = before;
  for (auto& row : expected)
    if (row[0] == "ABC;D") row[10] = "sp1";
  std::sort(expected.begin(), expected.end(), [](const Json& x, const Json& y) { return x.dump() < y.dump(); });
  EXPECT_EQ(history(), expected);
  // And a second export reads back the same lines.
  const std::string again = ok(*engine, "transactionsCsv.export", {{"now", kNow}})["text"];
  EXPECT_EQ(parse(again)["rows"], parsed["rows"]);
}

// The file lists the history oldest first and, within a day, in the order the rows were entered (a
// purchase before the sale of the same day), so importing it and exporting again gives the same file.
TEST_F(TransactionsCsv, SameDayRowsKeepTheirEntryOrderThroughExportAndImport) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::int64_t, int>> entered;  // (day, quantity), in entry order
    std::vector<int> exported;                          // quantities in the file's order
  };
  const Case cases[] = {
      {"oldest first", {{0, 1}, {1, 2}, {1, 3}, {1, 4}, {2, 5}}, {1, 2, 3, 4, 5}},
      {"newest first", {{2, 1}, {1, 2}, {1, 3}, {0, 4}}, {4, 2, 3, 1}},
      {"mixed", {{1, 1}, {0, 2}, {1, 3}, {2, 4}, {1, 5}, {0, 6}}, {2, 6, 1, 3, 5, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ok(*engine, "rows.delete", {{"table", "transactions"}, {"where", Json::object()}});
    ok(*engine, "rows.delete", {{"table", "assets"}, {"where", Json::object()}});
    asset("a1", "AAA", "Alfa", "STOCK");
    for (const auto& [day, quantity] : c.entered) tx("a1", "BUY", kJan15 + day * kDay, quantity, 1);
    const std::string text = ok(*engine, "transactionsCsv.export", {{"now", kNow}})["text"];
    const Json rows = parse(text)["rows"];
    std::vector<int> order;
    for (const auto& row : rows) order.push_back(std::stoi(row["quantity"].get<std::string>()));
    EXPECT_EQ(order, c.exported) << text;
    importRows(rows, "replace");
    EXPECT_EQ(ok(*engine, "transactionsCsv.export", {{"now", kNow}})["text"], text);
  }
}

// However small, an amount the asset dialog stores is written by the export and reads back: a crypto
// quantity in its smallest unit, a price or fee below a thousandth of a grosz, the smallest double.
TEST_F(TransactionsCsv, TinyAmountsTheProgramStoresReadBack) {
  struct Case {
    double quantity, price, fee;
  };
  const Case cases[] = {{1e-18, 2500.5, 0}, {0.5, 1e-13, 0}, {1, 1, 1e-15}, {5e-324, 1, 0}, {1e-13, 1e-13, 1e-13}};
  asset("a1", "ETH", "Ethereum", "CRYPTO");
  for (const auto& c : cases) tx("a1", "BUY", kJan15, c.quantity, c.price, "PLN", 1, c.fee);
  const std::string text = ok(*engine, "transactionsCsv.export", {{"now", kNow}})["text"];
  const Json parsed = parse(text);
  EXPECT_EQ(parsed["errors"], Json::array());
  ASSERT_EQ(parsed["rows"].size(), std::size(cases));
  importRows(parsed["rows"], "replace");
  EXPECT_EQ(ok(*engine, "transactionsCsv.export", {{"now", kNow}})["text"], text);
}

TEST_F(TransactionsCsv, ParsingRefusesEachBadLineWithItsReason) {
  EXPECT_EQ(parse("Data;Ticker;Ilość\n")["rows"], Json::array());
  EXPECT_EQ(parse("Data;Ticker;Ilość\n")["errors"], Json::array());
  const std::string header =
      "Data;Ticker;Nazwa;Kategoria;Typ;Ilość;Cena;Waluta;Kurs_NBP;Prowizja;Subportfel;Wartość_PLN\n";
  const Json out = parse(header +
                         "2024-01-15;AAA;;Akcje;KUPNO;1;abc;PLN;1;0;;\n"     // 2: price abc
                         "2024-01-15;BBB;;Akcje;ZAKUP;1;10;PLN;1;0;;\n"      // 3: unknown type
                         "2024-01-15;CCC;;ETF;KUPNO;1;10;EUR;;0;;\n"         // 4: EUR without rate
                         "2024-01-15;DDD;;ETF;KUPNO;1;10;;;;;\n"             // 5: PLN, rate 1
                         "15.01.2024;EEE;;ETF;;2;1250;GBX;0,05;10;;\n"       // 6: GBX
                         "2024-13-45;FFF;;ETF;KUPNO;1;10;PLN;1;0;;\n"        // 7: unreadable date
                         ";GGG;;ETF;KUPNO;1;10;PLN;1;0;;\n"                  // 8: empty date
                         "2024-01-15;;;ETF;KUPNO;1;10;PLN;1;0;;\n"           // 9: no ticker
                         "2024-01-15;HHH;;ETF;KUPNO;10 szt.;10;PLN;1;0;;\n"  // 10: not a number
                         "2024-01-15;III;;ETF;KUPNO;0;10;PLN;1;0;;\n"        // 11: zero
                         "2024-01-15;KKK;;ETF;KUPNO;1;-10;PLN;1;0;;\n"       // 12: negative price
                         "2024-01-15;LLL;;ETF;SPRZEDAŻ;1;10;PLN;1;-2;;\n"    // 13: negative fee
                         "\"2024-01-15;JJJ;;ETF;KUPNO;1;10;PLN;1;0;;\n"      // 14: open quote
                         "2024-01-15;MMM;;ETF;KUPNO;1;10;USD;0;0;;\n");      // 15: a purchase at rate 0
  EXPECT_EQ(out["errors"], Json::parse(R"json([
    {"line": 3, "reason": "Nieobsługiwany typ transakcji: \"ZAKUP\""},
    {"line": 4, "reason": "Brak kursu EUR w wierszu — podaj kurs w kolumnie FX"},
    {"line": 9, "reason": "Ticker nie może być pusty"},
    {"line": 10, "reason": "Ilość musi być liczbą dodatnią (większą od zera)"},
    {"line": 11, "reason": "Ilość musi być liczbą dodatnią (większą od zera)"},
    {"line": 14, "reason": "Niezamknięty cudzysłów w wierszu"},
    {"line": 2, "reason": "Błąd przetwarzania wiersza: [DecimalError] Invalid argument: abc"},
    {"line": 7, "reason": "Błąd przetwarzania wiersza: Nieprawidłowa data \"2024-13-45\" — użyj formatu RRRR-MM-DD"},
    {"line": 12, "reason": "Błąd przetwarzania wiersza: Cena nie może być ujemna"},
    {"line": 13, "reason": "Błąd przetwarzania wiersza: Prowizja nie może być ujemna"},
    {"line": 15, "reason": "Błąd przetwarzania wiersza: Kurs musi być liczbą dodatnią"}
  ])json"));
  const Json& rows = out["rows"];
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0]["ticker"], "DDD");
  EXPECT_EQ(rows[0]["currency"], "PLN");
  EXPECT_EQ(rows[0]["fxRate"], "1");
  EXPECT_EQ(rows[1]["ticker"], "EEE");
  EXPECT_EQ(rows[1]["transactionType"], "BUY");
  EXPECT_EQ(rows[1]["currency"], "GBP");
  EXPECT_EQ(rows[1]["price"], "12.5");
  EXPECT_EQ(rows[1]["fee"], "0.1");
  EXPECT_EQ(rows[1]["fxRate"], "5");
  EXPECT_EQ(rows[1]["date"], kJan15);
  // An empty date is midnight UTC of the local day: kNow is 2025-12-06 05:46 UTC.
  EXPECT_EQ(rows[2]["date"], 1764979200000);
  // 2025-12-06 22:50 UTC is 23:50 on the 6th one hour east, and 00:50 on the 7th two hours east.
  const std::string emptyDate = header + ";GGG;;ETF;KUPNO;1;10;PLN;1;0;;";
  EXPECT_EQ(parse(emptyDate, nullptr, 1765061400000, 60)["rows"][0]["date"], 1764979200000);
  EXPECT_EQ(parse(emptyDate, nullptr, 1765061400000, 120)["rows"][0]["date"], 1765065600000);
}

// A spreadsheet in Polish settings writes thousands grouped by spaces (plain, no-break or narrow
// no-break) and a currency as the user typed it; the line is read as it was meant or refused whole.
TEST_F(TransactionsCsv, PolishNumbersAndCurrencyCodesAreReadAsASpreadsheetWritesThem) {
  const std::string header =
      "Data;Ticker;Nazwa;Kategoria;Typ;Ilość;Cena;Waluta;Kurs_NBP;Prowizja;Subportfel;Wartość_PLN\n";
  struct Case {
    std::string cells;  // Ilość;Cena;Waluta;Kurs_NBP;Prowizja
    const char* quantity;
    const char* price;
    const char* currency;
    const char* fxRate;
    const char* reason;  // the refusal instead, when the line is refused
  } cases[] = {
      {"1 000;10;PLN;1;0", "1000", "10", "PLN", "1", nullptr},
      {"1\u00A0234,5;1\u202F234\u202F567,89;PLN;;1 000", "1234.5", "1234567.89", "PLN", "1", nullptr},
      {"-;1 000,5;EUR;4,2;0", nullptr, nullptr, nullptr, nullptr, "Ilość musi być liczbą dodatnią (większą od zera)"},
      {"1 5;10;PLN;1;0", nullptr, nullptr, nullptr, nullptr, "Ilość musi być liczbą dodatnią (większą od zera)"},
      {"1000 000;10;PLN;1;0", nullptr, nullptr, nullptr, nullptr, "Ilość musi być liczbą dodatnią (większą od zera)"},
      {"1;10 0;PLN;1;0", nullptr, nullptr, nullptr, nullptr,
       "Błąd przetwarzania wiersza: [DecimalError] Invalid argument: 10 0"},
      {"2;5;eur;4,3;0", "2", "5", "EUR", "4.3", nullptr},
      {"2;5;pln;;0", "2", "5", "PLN", "1", nullptr},
      {"2;250;gbx;0,05;0", "2", "2.5", "GBP", "5", nullptr},
      {"2;250;GBp;0,05;0", "2", "2.5", "GBP", "5", nullptr},
      {"2;5;E U R;4;0", nullptr, nullptr, nullptr, nullptr,
       "Błąd przetwarzania wiersza: Nieprawidłowa waluta \"E U R\""},
      {"2;5;zł;1;0", nullptr, nullptr, nullptr, nullptr, "Błąd przetwarzania wiersza: Nieprawidłowa waluta \"zł\""},
  };
  std::string text = header;
  for (const auto& c : cases) text += "2024-01-15;AAA;;Akcje;KUPNO;" + c.cells + ";;\n";
  const Json out = parse(text);
  std::map<int, Json> rows;
  for (const auto& row : out["rows"]) rows[row["line"].get<int>()] = row;
  std::map<int, std::string> reasons;
  for (const auto& e : out["errors"]) reasons[e["line"].get<int>()] = e["reason"].get<std::string>();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    const int line = static_cast<int>(i) + 2;
    if (c.reason) {
      EXPECT_EQ(reasons[line], c.reason) << c.cells;
      continue;
    }
    ASSERT_TRUE(rows.contains(line)) << c.cells << " " << reasons[line];
    EXPECT_EQ(rows[line]["quantity"], c.quantity) << c.cells;
    EXPECT_EQ(rows[line]["price"], c.price) << c.cells;
    EXPECT_EQ(rows[line]["currency"], c.currency) << c.cells;
    EXPECT_EQ(rows[line]["fxRate"], c.fxRate) << c.cells;
  }
  EXPECT_EQ(rows[3]["fee"], "1000");
  // The check before a write holds the same: a currency that is no code is refused there too.
  Json bad = Json::array({rows[2]});
  bad[0]["currency"] = "eur";
  EXPECT_EQ(err(*engine, "transactionsCsv.import", {{"rows", bad}, {"mode", "append"}, {"now", kNow}})["message"],
            "Wiersz 2: Nieprawidłowa waluta \"eur\"");
}

// A date is read as ISO or as the Polish settings write it: a spreadsheet (and this program's own
// screens) write the day of 1 to 9 with one digit, 5.01.2024; what is no calendar day is refused. A
// cell holding a moment (a spreadsheet's date and hour, a broker's time of the trade) is its written day,
// whatever its hour or zone.
TEST_F(TransactionsCsv, DatesAreReadAsIsoOrAsPolishSettingsWriteThem) {
  constexpr std::int64_t kJan5 = kJan15 - 10 * kDay;
  const std::pair<const char*, std::int64_t> read[] = {
      {"2024-01-05", kJan5},
      {"05.01.2024", kJan5},
      {"5.01.2024", kJan5},
      {"5.1.2024", kJan5},
      {" 15.01.2024 ", kJan15},
      {"2024-01-05 10:30:00", kJan5},
      {"2024-01-05T00:00:00", kJan5},
      {"2024-01-05T23:59:59.999Z", kJan5},
      {"2024-01-05T00:30:00+01:00", kJan5},
      {"5.01.2024 9:30", kJan5},
      {"05.01.2024 23:15:00", kJan5},
  };
  const char* refused[] = {"2024-1-5",        "5.1.24",         "31.02.2024",       "32.01.2024",
                           "5.13.2024",       "5/01/2024",      "5..2024",          "2024-01-05T10",
                           "2024-01-05 10:3", "5.01.2024 rano", "31.02.2024 10:00", "1704412800000"};
  std::string text = "Data;Ticker;Nazwa;Kategoria;Typ;Ilość;Cena;Waluta;Kurs_NBP;Prowizja;Subportfel;Wartość_PLN\n";
  for (const auto& [date, _] : read) text += std::string(date) + ";AAA;;Akcje;KUPNO;1;10;PLN;1;0;;\n";
  for (const char* date : refused) text += std::string(date) + ";AAA;;Akcje;KUPNO;1;10;PLN;1;0;;\n";
  const Json out = parse(text);
  ASSERT_EQ(out["rows"].size(), std::size(read)) << out.dump();
  for (std::size_t i = 0; i < std::size(read); ++i) EXPECT_EQ(out["rows"][i]["date"], read[i].second) << read[i].first;
  ASSERT_EQ(out["errors"].size(), std::size(refused)) << out.dump();
  for (std::size_t i = 0; i < std::size(refused); ++i)
    EXPECT_EQ(out["errors"][i]["reason"], "Błąd przetwarzania wiersza: Nieprawidłowa data \"" +
                                              std::string(refused[i]) + "\" — użyj formatu RRRR-MM-DD");
}

// A file saved with commas or tabs between its columns reads as one column a line: every line would be
// refused for a missing ticker, so the file is refused saying what is wrong with it.
TEST_F(TransactionsCsv, AFileSeparatedByCommasOrTabsIsRefusedForWhatItIs) {
  const std::string comma =
      "Plik rozdziela kolumny przecinkiem („,”), a import czyta średnik — zapisz go jako CSV rozdzielany "
      "średnikami („;”)";
  const std::string tab =
      "Plik rozdziela kolumny tabulatorem, a import czyta średnik — zapisz go jako CSV rozdzielany średnikami („;”)";
  const std::pair<std::string, std::string> cases[] = {
      {"Ticker,Ilość\nVWCE,1.5\nCDR,2", comma},
      {"\xEF\xBB\xBF"
       "Data,Ticker,Nazwa,Kategoria,Typ,Ilość\r\n2024-01-15,AAA,,Akcje,KUPNO,1\r\n",
       comma},
      {"Ticker\tIlość\nVWCE\t1,5\n", tab},
  };
  for (const auto& [text, message] : cases) {
    const Json error =
        err(*engine, "transactionsCsv.parse", {{"text", text}, {"now", kNow}, {"localOffsetMinutes", 60}});
    EXPECT_EQ(error["code"], "validation") << text;
    EXPECT_EQ(error["message"], message) << text;
  }
  // A name with a comma in a semicolon file, or a one-column file, is no such file.
  EXPECT_EQ(parse("Data;Ticker;Nazwa\n2024-01-15;AAA;Alfa, Beta;Akcje;KUPNO;1")["rowCount"], 1);
  EXPECT_EQ(parse("Ticker\nVWCE")["errors"],
            Json::parse(R"json([{"line":2,"reason":"Ilość musi być liczbą dodatnią (większą od zera)"}])json"));
}

TEST_F(TransactionsCsv, ANumberTheProgramCannotHoldRefusesOnlyItsLine) {
  const std::string header =
      "Data;Ticker;Nazwa;Kategoria;Typ;Ilość;Cena;Waluta;Kurs_NBP;Prowizja;Subportfel;Wartość_PLN\n";
  const std::string tooLarge = "liczba poza zakresem (najwyżej 15 cyfr przed przecinkiem)";
  const std::string tooSmall = "liczba poza zakresem (za bliska zera)";
  struct Case {
    std::string line;  // after "2024-01-15;XXX;;Akcje;KUPNO;" unless it starts with a date cell
    std::string reason;
  } cases[] = {
      {"1e400;10;PLN;1;0;;", "Ilość: " + tooLarge},
      {"1e99999999;10;PLN;1;0;;", "Ilość: " + tooLarge},
      {"1e99999999999999999999;10;PLN;1;0;;", "Ilość: " + tooLarge},
      {"1000000000000000;10;PLN;1;0;;", "Ilość: " + tooLarge},
      {"1e-400;10;PLN;1;0;;", "Ilość: " + tooSmall},
      {"1;1e999999999;PLN;1;0;;", "Błąd przetwarzania wiersza: Cena: " + tooLarge},
      {"1;-1e400;PLN;1;0;;", "Błąd przetwarzania wiersza: Cena: " + tooLarge},
      {"1;Infinity;PLN;1;0;;", "Błąd przetwarzania wiersza: Cena: " + tooLarge},
      // Not a number at all, or not above zero, however large: no range is at fault.
      {"NaN;10;PLN;1;0;;", "Ilość musi być liczbą dodatnią (większą od zera)"},
      {"-Infinity;10;PLN;1;0;;", "Ilość musi być liczbą dodatnią (większą od zera)"},
      {"-1e400;10;PLN;1;0;;", "Ilość musi być liczbą dodatnią (większą od zera)"},
      {"1;NaN;PLN;1;0;;", "Błąd przetwarzania wiersza: [DecimalError] Invalid argument: NaN"},
      {"1;1e-99999999;PLN;1;0;;", "Błąd przetwarzania wiersza: Cena: " + tooSmall},
      {"1;10;EUR;1e15;0;;", "Błąd przetwarzania wiersza: Kurs_NBP: " + tooLarge},
      // A rate in a minor unit is multiplied by 100 on the way: the stored value is what counts.
      {"1;10;GBX;99999999999999;0;;", "Błąd przetwarzania wiersza: Kurs_NBP: " + tooLarge},
      {"1;10;PLN;1;1e400;;", "Błąd przetwarzania wiersza: Prowizja: " + tooLarge},
      {"1;" + std::string(1000, '9') + ";PLN;1;0;;",
       "Błąd przetwarzania wiersza: [DecimalError] Invalid argument: 99999999999999999999999999999999…"},
      {"DATE:1e99999999;XXX;;Akcje;KUPNO;1;10;PLN;1;0;;",
       "Błąd przetwarzania wiersza: Nieprawidłowa data \"1e99999999\" — użyj formatu RRRR-MM-DD"},
      {"DATE:" + std::string(100, '2') + ";XXX;;Akcje;KUPNO;1;10;PLN;1;0;;",
       "Błąd przetwarzania wiersza: Nieprawidłowa data \"" + std::string(32, '2') + "…\" — użyj formatu RRRR-MM-DD"},
  };
  std::string text = header + "2024-01-15;AAA;;Akcje;KUPNO;1;10;PLN;1;0;;\n";
  for (const auto& c : cases)
    text += (c.line.starts_with("DATE:") ? c.line.substr(5) : "2024-01-15;XXX;;Akcje;KUPNO;" + c.line) + "\n";
  text += "2024-01-16;BBB;;Akcje;KUPNO;999999999999999,9999;0,000000000001;PLN;1;0;;\n";
  const Json out = parse(text);
  // Each refused line has its own reason and line number, the good lines around them are read.
  std::map<int, std::string> reasons;
  for (const auto& e : out["errors"]) reasons[e["line"].get<int>()] = e["reason"].get<std::string>();
  ASSERT_EQ(reasons.size(), std::size(cases)) << out["errors"];
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(reasons[static_cast<int>(i) + 3], cases[i].reason) << cases[i].line.substr(0, 40);
  ASSERT_EQ(out["rows"].size(), 2u);
  EXPECT_EQ(out["rows"][1]["quantity"], "999999999999999.9999");
  EXPECT_EQ(out["rows"][1]["price"], "0.000000000001");
  EXPECT_EQ(importRows(out["rows"], "append")["transactions"], 2);

  // A holdings list refuses such a quantity before asking for a price, and a price it cannot hold.
  const Json first = parse("Ticker;Ilość\nAAA;1e400\nBBB;2");
  EXPECT_EQ(first["pendingTickers"], Json::array({"BBB"}));
  EXPECT_EQ(first["errors"], Json::parse(R"json([{"line": 2, "reason": "Ilość: )json" + tooLarge + "\"}]"));
  const Json priced = parse("Ticker;Ilość\nBBB;2", {{"BBB", {{"price", "1e400"}, {"currency", "PLN"}}}});
  EXPECT_EQ(priced["errors"], Json::parse(R"json([{"line": 2, "reason": "Cena: )json" + tooLarge + "\"}]"));

  // The import checks the same bounds on rows it is given.
  Json rows = out["rows"];
  rows[0]["fee"] = "1e20";
  const Json error = err(*engine, "transactionsCsv.import", {{"rows", rows}, {"mode", "append"}, {"now", kNow}});
  EXPECT_EQ(error["message"], "Wiersz 2: Prowizja: " + tooLarge);
}

// A stored date that is no moment (an older image, another program's file) is written as an empty
// cell: the export still holds every row, and reading it back refuses only that row.
TEST_F(TransactionsCsv, ARowWhoseDateIsNoMomentIsExportedWithoutADate) {
  asset("a1", "AAA", "Alfa", "STOCK");
  tx("a1", "BUY", kJan15, 2, 10);
  tx("a1", "BUY", kJan15 + kDay, 1, 5);
  tx("a1", "BUY", kJan15 + 2 * kDay, 1, 7);
  storeDirectly(*engine, "UPDATE transactions SET date = 99999999999999999 WHERE price = 5");
  storeDirectly(*engine, "UPDATE transactions SET date = 'jutro' WHERE price = 7");
  const std::string text = ok(*engine, "transactionsCsv.export", {{"now", kNow}})["text"];
  EXPECT_NE(text.find("\n2024-01-15;AAA;Alfa;Akcje;KUPNO;2,0000;10,00;"), std::string::npos) << text;
  EXPECT_NE(text.find("\n;AAA;Alfa;Akcje;KUPNO;1,0000;5,00;"), std::string::npos) << text;
  EXPECT_NE(text.find("\n;AAA;Alfa;Akcje;KUPNO;1,0000;7,00;"), std::string::npos) << text;
}

// So is an amount that is no number (a text, bytes, an infinity): an empty cell, not the 0,00 a
// spreadsheet would take for the stored value; the value in PLN that needs it is left empty too.
TEST_F(TransactionsCsv, AnAmountThatIsNoNumberIsExportedAsAnEmptyCell) {
  asset("a1", "AAA", "Alfa", "STOCK");
  for (int day = 0; day < 5; ++day) tx("a1", "BUY", kJan15 + day * kDay, 2, 10 + day);
  storeDirectly(*engine, "UPDATE transactions SET price = 'abc' WHERE price = 11");
  storeDirectly(*engine, "UPDATE transactions SET quantity = 9e999 WHERE price = 12");
  storeDirectly(*engine, "UPDATE transactions SET fee = x'00' WHERE price = 13");
  storeDirectly(*engine, "UPDATE transactions SET fx_rate = '4,1' WHERE price = 14");
  const std::string text = ok(*engine, "transactionsCsv.export", {{"now", kNow}})["text"];
  for (const char* line : {"\n2024-01-15;AAA;Alfa;Akcje;KUPNO;2,0000;10,00;PLN;1,0000;0,00;;20,00\n",
                           "\n2024-01-16;AAA;Alfa;Akcje;KUPNO;2,0000;;PLN;1,0000;0,00;;\n",
                           "\n2024-01-17;AAA;Alfa;Akcje;KUPNO;;12,00;PLN;1,0000;0,00;;\n",
                           "\n2024-01-18;AAA;Alfa;Akcje;KUPNO;2,0000;13,00;PLN;1,0000;;;26,00\n",
                           "\n2024-01-19;AAA;Alfa;Akcje;KUPNO;2,0000;14,00;PLN;;0,00;;"})
    EXPECT_NE((text + "\n").find(line), std::string::npos) << line << "\n" << text;
}

TEST_F(TransactionsCsv, TextCellsAreWrittenSoASpreadsheetDoesNotRunThem) {
  insert("subPortfolios", {{"id", "sp1"}, {"name", "@SUM(A1)"}});
  asset("cash", "PLN", "Gotówka", "CASH");
  asset("a1", "=CMD", "=HYPERLINK(\"http://x\")", "STOCK", "sp1");
  asset("a2", "+48", "-2+3", "ETF");
  asset("a3", "TAB", "\t=1+1", "ETF");
  asset("a4", "QUOTED", "'=already", "ETF");
  asset("a5", "PLAIN", "O'Neil", "ETF");
  tx("cash", "DEPOSIT", kJan15 - kDay, 1000, 1);
  tx("a1", "BUY", kJan15, 2, 10);
  tx("a2", "BUY", kJan15 + kDay, 1, 5);
  tx("a3", "BUY", kJan15 + 2 * kDay, 1, 5);
  tx("a4", "BUY", kJan15 + 3 * kDay, 1, 5);
  tx("a5", "PRICE_ADJUSTMENT", kJan15 + 4 * kDay, 1, -5.5);
  const std::string text = ok(*engine, "transactionsCsv.export", {{"now", kNow}})["text"];
  for (const char* line :
       {"2024-01-15;'=CMD;\"'=HYPERLINK(\"\"http://x\"\")\";Akcje;KUPNO;2,0000;10,00;PLN;1,0000;0,00;"
        "'@SUM(A1);20,00",
        "2024-01-16;'+48;'-2+3;ETF;KUPNO;", "2024-01-17;TAB;'\t=1+1;ETF;", "2024-01-18;QUOTED;''=already;ETF;",
        "2024-01-19;PLAIN;O'Neil;ETF;KOREKTA_CENY;1,0000;-5,50;"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;

  // Read back, the cells are the names again, and writing them out once more gives the same file.
  const Json before = history();
  const Json parsed = parse(text);
  EXPECT_EQ(parsed["errors"], Json::array());
  importRows(parsed["rows"], "replace");
  Json expected = before;
  for (auto& row : expected)
    if (row[0] == "=CMD") row[10] = "sp1";
  std::sort(expected.begin(), expected.end(), [](const Json& x, const Json& y) { return x.dump() < y.dump(); });
  EXPECT_EQ(history(), expected);
  EXPECT_EQ(ok(*engine, "transactionsCsv.export", {{"now", kNow}})["text"], text);
}

// The page writes a file into the engine once; the parse keeps its rows for the import and answers
// only what the preview shows.
TEST_F(TransactionsCsv, AStagedFileIsParsedOnceAndItsKeptRowsImported) {
  std::string text = "Data;Ticker;Nazwa;Kategoria;Typ;Ilość;Cena\n";
  for (int i = 0; i < 25; ++i) text += "2024-01-15;T" + std::to_string(i % 3) + ";;Akcje;KUPNO;1;10\n";
  text += "2024-01-15;;;Akcje;KUPNO;1;10\n2024-01-15;X;;Akcje;KUPNO;0;10\n";
  Staging& staging = engine->staging();
  const std::uint32_t input = staging.createInput(text.size());
  std::copy(text.begin(), text.end(), staging.inputData(input));
  const Json args = {{"text", {{"input", input}}}, {"now", kNow}, {"localOffsetMinutes", 60}, {"preview", 10}};
  const Json parsed = ok(*engine, "transactionsCsv.parse", args);
  EXPECT_EQ(parsed["rowCount"], 25);
  EXPECT_EQ(parsed["rows"].size(), 10u);
  EXPECT_EQ(parsed["errorCount"], 2);
  EXPECT_EQ(parsed["errors"].size(), 2u);
  EXPECT_EQ(parsed["newAssets"], 3);

  // A later parse replaces the kept rows: the earlier token no longer imports anything.
  const Json again = ok(*engine, "transactionsCsv.parse", args);
  const Json stale =
      err(*engine, "transactionsCsv.import", {{"staged", parsed["staged"]}, {"mode", "append"}, {"now", kNow}});
  EXPECT_EQ(stale["message"], "Podgląd importu jest nieaktualny — wczytaj plik ponownie");
  EXPECT_EQ(ok(*engine, "rows.count", {{"table", "transactions"}}), 0);
  const Json imported =
      ok(*engine, "transactionsCsv.import", {{"staged", again["staged"]}, {"mode", "append"}, {"now", kNow}});
  EXPECT_EQ(imported["transactions"], 25);
  EXPECT_EQ(imported["createdAssets"], 3);
  // Imported once: the token is spent.
  err(*engine, "transactionsCsv.import", {{"staged", again["staged"]}, {"mode", "append"}, {"now", kNow}});
  staging.release(input);
  EXPECT_EQ(err(*engine, "transactionsCsv.parse", args)["code"], "invalid_argument");
}

TEST_F(TransactionsCsv, AFileLargerThanTheImportTakesIsRefusedWhole) {
  const std::string message = ok(*engine, "transactionsCsv.vocabulary")["fileTooLarge"];
  EXPECT_EQ(message, "Plik jest za duży do importu: najwyżej 200 000 wierszy i 50 MB. Podziel go na mniejsze pliki.");
  const std::string header = "Ticker;Ilość\n";
  std::string lines;
  for (std::size_t i = 0; i < transactions_csv::kMaxImportLines; ++i) lines += "A;1\n";
  // The last line allowed, then one more (a lone carriage return ends a line too).
  EXPECT_EQ(parse(header + lines)["pendingTickers"], Json::array({"A"}));
  for (const std::string& over : {header + lines + "A;1", header + lines + "\rA;1"}) {
    const Json error =
        err(*engine, "transactionsCsv.parse", {{"text", over}, {"now", kNow}, {"localOffsetMinutes", 60}});
    EXPECT_EQ(error["message"], message);
  }
  const std::string big(transactions_csv::kMaxImportBytes + 1, 'x');
  EXPECT_EQ(
      err(*engine, "transactionsCsv.parse", {{"text", big}, {"now", kNow}, {"localOffsetMinutes", 60}})["message"],
      message);
}

TEST_F(TransactionsCsv, UnknownInstrumentsAreManualCashAndKnownOnesTakeTheirType) {
  asset("a1", "CDR", "CD Projekt", "STOCK");
  const Json rows = parse("Data;Ticker;Nazwa\n2024-01-15;CDR;;;;1;100\n2024-01-15;XYZ;;;;1;5;;;;;")["rows"];
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["type"], "STOCK");
  EXPECT_EQ(rows[0]["name"], "CD Projekt");
  EXPECT_EQ(rows[0]["metadata"], nullptr);
  EXPECT_EQ(rows[1]["type"], "CASH");
  EXPECT_EQ(rows[1]["metadata"], Json({{"isManual", true}}));
}

// An asset stored by an older image under a type the program no longer has gives no type to a line:
// its purchase is added to it, and the rest of the file with it.
TEST_F(TransactionsCsv, AnAssetOfATypeNoLongerKnownDoesNotFailTheImport) {
  asset("a1", "OLD", "Stary fundusz", "STOCK");
  storeDirectly(*engine, "UPDATE assets SET type = 'FUND' WHERE id = 'a1'");
  const Json parsed = parse("D;T\n2024-01-15;OLD;;;KUPNO;1;10\n2024-01-15;NEW;;Akcje;KUPNO;1;10");
  EXPECT_EQ(parsed["errors"], Json::array());
  const Json result = importRows(parsed["rows"], "append");
  EXPECT_EQ(result["transactions"], 2);
  EXPECT_EQ(result["createdAssets"], 1);
}

// A label typed in another letter case is the same label: "akcje" is no unknown instrument to be
// kept as manual cash, "sprzedaż" no unknown transaction type.
TEST_F(TransactionsCsv, LabelsAreReadInAnyLetterCase) {
  const Json rows = parse(
      "D;T\n2024-01-15;AAA;;akcje;kupno;1;10\n2024-01-16;AAA;;AKCJE;sprzedaż;1;10\n"
      "2024-01-17;BTC;;kryptowaluty;Dywidenda;1;10\n2024-01-18;DOM;;NIERUCHOMOŚCI;KOREKTA_cENY;1;10")["rows"];
  std::vector<std::string> read;
  for (const auto& row : rows)
    read.push_back(row["type"].get<std::string>() + " " + row["transactionType"].get<std::string>() + " " +
                   row["metadata"].dump());
  EXPECT_EQ(read, (std::vector<std::string>{"STOCK BUY null", "STOCK SELL null", "CRYPTO DIVIDEND null",
                                            "REAL_ESTATE PRICE_ADJUSTMENT null"}));
  EXPECT_EQ(ok(*engine, "transactionsCsv.validateRow", {{"ticker", "A"}, {"quantity", "1"}, {"type", "wypłata"}}),
            Json({{"valid", true}}));
}

// A ticker typed in another letter case than the held asset's is that asset, not a new manual one
// beside it; a ticker two assets share in different cases stays as written.
TEST_F(TransactionsCsv, ATickerInAnotherLetterCaseIsTheHeldAsset) {
  asset("a1", "VWCE", "Vanguard FTSE All-World", "ETF");
  asset("a2", "abc", "Małe litery", "STOCK");
  asset("a3", "ABC", "Wielkie litery", "STOCK");
  const Json parsed =
      parse("D;T\n2024-01-15;vwce;;;KUPNO;1;10\n2024-01-16;Vwce;;Akcje;KUPNO;1;10\n2024-01-17;Abc;;;KUPNO;1;5");
  std::vector<std::string> read;
  for (const auto& row : parsed["rows"])
    read.push_back(row["ticker"].get<std::string>() + " " + row["type"].get<std::string>());
  EXPECT_EQ(read, (std::vector<std::string>{"VWCE ETF", "VWCE STOCK", "Abc CASH"}));
  EXPECT_EQ(parsed["existingAssets"], 1);
  EXPECT_EQ(parsed["newAssets"], 1);
  EXPECT_EQ(importRows(parsed["rows"], "append")["createdAssets"], 1);
  EXPECT_EQ(parse("Ticker;Ilość\nvwce;2")["pendingTickers"], Json::array({"VWCE"}));
}

TEST_F(TransactionsCsv, HoldingsListIsPricedFromTheQuotesThePageFetched) {
  const std::string text = "Ticker;Ilość\nVWCE;1,5\nVWCE;2\nAAPL;1\nOLD;1\nGONE;3\nZERO;0\nPENCE;10";
  const Json first = parse(text);
  EXPECT_EQ(first["format"], "quickStart");
  EXPECT_EQ(first["rows"], Json::array());
  EXPECT_EQ(first["pendingTickers"], Json::parse(R"json(["VWCE","AAPL","OLD","GONE","PENCE"])json"));
  const Json quotes = Json::parse(R"json({
    "VWCE": {"price": "110.5", "currency": "EUR", "fxRate": "4.25"},
    "AAPL": {"price": 200, "currency": "USD", "fxRate": null},
    "OLD": {"price": 3, "currency": "PLN", "stale": true},
    "GONE": {"error": "Brak danych"},
    "PENCE": {"price": "250", "currency": "GBp", "fxRate": "5"}
  })json");
  const Json out = parse(text, quotes);
  EXPECT_EQ(out["errors"], Json::parse(R"json([
    {"line": 7, "reason": "Ilość musi być liczbą dodatnią (większą od zera)"},
    {"line": 4, "reason": "Brak kursu NBP USD dla \"AAPL\""},
    {"line": 5, "reason": "Nie udało się pobrać ceny dla \"OLD\": brak aktualnej ceny (źródło niedostępne)"},
    {"line": 6, "reason": "Nie udało się pobrać ceny dla \"GONE\": Brak danych"}
  ])json"));
  const Json& rows = out["rows"];
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0]["quantity"], "1.5");
  EXPECT_EQ(rows[0]["price"], "110.5");
  EXPECT_EQ(rows[0]["currency"], "EUR");
  EXPECT_EQ(rows[0]["fxRate"], "4.25");
  EXPECT_EQ(rows[0]["transactionType"], "BUY");
  EXPECT_EQ(rows[0]["date"], 1764979200000);  // midnight UTC of the local day
  EXPECT_EQ(rows[2]["price"], "2.5");
  EXPECT_EQ(rows[2]["currency"], "GBP");
  EXPECT_EQ(rows[2]["fxRate"], "5");
  EXPECT_EQ(out["newAssets"], 2);
  EXPECT_EQ(out["existingAssets"], 0);

  // A ticker on several lines creates its asset once.
  const Json result = importRows(rows, "append");
  EXPECT_EQ(result["createdAssets"], 2);
  EXPECT_EQ(result["transactions"], 3);
  EXPECT_EQ(parse(text, quotes)["existingAssets"], 2);
}

TEST_F(TransactionsCsv, ARefusedRowInReplaceModeLeavesTheDatabaseAsItWas) {
  asset("a1", "CDR", "CD Projekt", "STOCK");
  tx("a1", "BUY", kJan15, 10, 100);
  const Json before = snapshot();
  Json rows = parse("D;T\n2024-01-15;AAA;;Akcje;KUPNO;1;10\n2024-01-16;BBB;;Akcje;KUPNO;2;10")["rows"];
  ASSERT_EQ(rows.size(), 2u);
  for (const char* field : {"quantity", "fxRate"}) {
    Json bad = rows;
    bad[1][field] = "0";
    const Json error = err(*engine, "transactionsCsv.import", {{"rows", bad}, {"mode", "replace"}, {"now", kNow}});
    EXPECT_NE(error["message"].get<std::string>().find("Wiersz 3"), std::string::npos) << error;
    EXPECT_EQ(snapshot(), before) << field;
  }
  Json bad = rows;
  bad[1]["date"] = "jutro";
  err(*engine, "transactionsCsv.import", {{"rows", bad}, {"mode", "replace"}, {"now", kNow}});
  EXPECT_EQ(snapshot(), before);

  // Without the account "Ogólne" nothing is written either.
  ok(*engine, "rows.update", {{"table", "accounts"}, {"where", {{"id", generalId()}}}, {"set", {{"name", "Inne"}}}});
  const Json error = err(*engine, "transactionsCsv.import", {{"rows", rows}, {"mode", "replace"}, {"now", kNow}});
  EXPECT_EQ(error["message"], "Konto \"Ogólne\" nie istnieje — nie można zaimportować transakcji");
  EXPECT_EQ(snapshot()[1], before[1]);
}

TEST_F(TransactionsCsv, PurchasesTheAccountCannotPayForAreFunded) {
  const Json rows = parse("D;T\n2024-01-15;AAA;;Akcje;KUPNO;2;10;PLN;1;1;Nikt;")["rows"];
  const Json result = importRows(rows, "append");
  EXPECT_EQ(result["fundingDeposits"], 1);
  EXPECT_EQ(ok(*engine, "rows.count", {{"table", "transactions"}}), 2);
  // The empty import writes nothing.
  EXPECT_EQ(importRows(Json::array(), "replace")["transactions"], 0);
  EXPECT_EQ(ok(*engine, "rows.count", {{"table", "transactions"}}), 2);
}

}  // namespace
}  // namespace vexilor::testing
