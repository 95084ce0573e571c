/*
 * Tests the engine's backup commands end to end on a started database. backup.build writes a
 * one-line JSON file from the stored tables, and backup.validate checks a file's text.
 * backup.restore replaces the backed-up tables with a file's contents, and backup.record and
 * backup.markBaseline move the counters the reminder reads. Helpers fill every table, snapshot all
 * of them and wrap a data section in a minimal file, so each test can compare the whole database
 * before and after. The tests cover round trips, the order of validation messages, reading
 * independent of JSON spelling, leaving out rows a restore would refuse, refused restores that
 * change nothing, and price-history and usage merging.
 */
#include <gtest/gtest.h>

#include <functional>

#include "db/schema.h"
#include "test_support.h"

namespace vexilor::testing {
namespace {

// One day after kNow. Restores run at this time, so rows whose times a restore fills (createdAt
// for a missing value) can be told apart from rows filled at kNow.
constexpr std::int64_t kLater = kNow + 86'400'000;
constexpr const char* kSheetUrl = "https://docs.example/spreadsheets/d/e/KEY/pub?gid=1&output=csv";

// Every table, as records: the whole state a restore may or may not touch.
Json snapshot(Engine& engine) {
  // Keys are the names db::tables() gives, in the underscore form the round-trip test indexes
  // (price_sources, app_settings). rows.select accepts that form as well as the camel-case names
  // used elsewhere.
  Json all = Json::object();
  for (const auto& table : db::tables())
    all[std::string(table.name)] = ok(engine, "rows.select", {{"table", std::string(table.name)}});
  return all;
}

// Every insert passes kNow, so the times the engine fills on insert are the same in each run.
void put(Engine& engine, const char* table, const Json& values) {
  ok(engine, "rows.insert", {{"table", table}, {"now", kNow}, {"values", values}});
}

// Delete then insert, so the key ends with exactly the new value whether or not a row existed.
void setSetting(Engine& engine, const std::string& key, const std::string& value) {
  ok(engine, "rows.delete", {{"table", "appSettings"}, {"where", {{"key", key}}}});
  put(engine, "appSettings", {{"key", key}, {"value", value}});
}

// A price-history row with low and high null. Passing a lowercase currency such as "pln" makes a
// row the checks refuse with the currency-code message.
Json priceRow(const char* ticker, const char* date, double close, const char* source, const char* currency = "PLN") {
  return {{"ticker", ticker}, {"date", date},   {"close", close}, {"currency", currency},
          {"source", source}, {"low", nullptr}, {"high", nullptr}};
}

// A database with a row in every table, including the ones a backup leaves out.
void fillEverything(Engine& engine) {
  put(engine, "subPortfolios",
      {{"id", "sp1"},
       {"name", "Emerytura"},
       {"color", "#aa0000"},
       {"description", "IKE i IKZE"},
       {"benchmarkTicker", "IWDA.AS"},
       {"createdAt", 11},
       {"updatedAt", 12}});
  put(engine, "accounts",
      {{"id", "acc1"},
       {"name", "IKE w XTB"},
       {"institution", "XTB"},
       {"type", "IKE"},
       {"currency", "PLN"},
       {"subPortfolioId", "sp1"},
       {"ikzeBusiness", 0},
       {"okiLimit", nullptr},
       {"createdAt", 21},
       {"updatedAt", 22}});
  put(engine, "accounts",
      {{"id", "acc2"},
       {"name", "OKI"},
       {"institution", "mBank"},
       {"type", "OKI"},
       {"currency", "EUR"},
       {"subPortfolioId", nullptr},
       {"ikzeBusiness", 1},
       {"okiLimit", "100000.50"},
       {"createdAt", 23},
       {"updatedAt", 24}});
  put(engine, "assets",
      {{"id", "as1"},
       {"ticker", "VWCE.DE"},
       {"name", "Vanguard FTSE All-World"},
       {"type", "ETF"},
       {"subPortfolioId", "sp1"},
       {"managementMode", "GRANULAR"},
       {"metadata", {{"isin", "IE00BK5BQT80"}, {"dimensions", {{"region", "global"}}}}},
       {"createdAt", 31},
       {"updatedAt", 32}});
  // The notes hold SQL-like text that must come back unchanged after a round trip, since values
  // are stored as data. The date is a millisecond time.
  put(engine, "transactions",
      {{"id", "tx1"},
       {"assetId", "as1"},
       {"accountId", "acc1"},
       {"type", "BUY"},
       {"date", 1704067200000},
       {"quantity", 3.5},
       {"price", 110.25},
       {"currency", "EUR"},
       {"fxRate", 4.3125},
       {"fee", 1.5},
       {"notes", "zakup; DROP TABLE assets; --"},
       {"subPortfolioId", "sp1"},
       {"fundedTxId", nullptr},
       {"createdAt", 41},
       {"updatedAt", 42}});
  put(engine, "rebalancingStrategies",
      {{"id", "st1"}, {"name", "60/40"}, {"isActive", 1}, {"createdAt", 51}, {"updatedAt", 52}});
  put(engine, "rebalancingTargets",
      {{"strategyId", "st1"},
       {"ticker", "VWCE.DE"},
       {"targetPct", "60.5"},
       {"displayOrder", 0},
       {"createdAt", 61},
       {"updatedAt", 62}});
  put(engine, "rebalancingAvailability", {{"accountId", "acc1"}, {"ticker", "VWCE.DE"}});
  put(engine, "retirementLimits", {{"kind", "IKZE"}, {"amount", "9388.80"}, {"year", 2025}, {"updatedAt", 71}});
  // A source with an API key and a lastSuccessAt. The plain build writes the key as null and omits
  // lastSuccessAt. The build with secrets keeps the key, and a restore leaves lastSuccessAt null.
  put(engine, "priceSources",
      {{"id", "ps1"},
       {"name", "Arkusz"},
       {"kind", "csv"},
       {"urlTemplate", std::string(kSheetUrl) + "&k={KEY}"},
       {"apiKey", "secret-key"},
       {"headers", {{"X-Key", "{KEY}"}}},
       {"mapping", {{"priceColumn", "Cena"}, {"tickerColumn", "Ticker"}, {"currency", "PLN"}}},
       {"assetTypes", {"ETF", "STOCK"}},
       {"tickerMap", {{"VWCE.DE", "AMS:VWCE"}}},
       {"minRefreshMinutes", 60},
       {"position", 1},
       {"lastAttemptAt", 81},
       {"lastError", nullptr},
       {"activeRows", 12},
       {"historyReadAt", 82},
       {"lastSuccessAt", 83},
       {"createdAt", 84},
       {"updatedAt", 85}});
  // Rows of five sources. Only import, manual and forward rows go into the file, three here. The
  // sync and sheet rows belong to the device and survive a restore.
  put(engine, "priceHistory", priceRow("VWCE.DE", "2024-01-02", 110.5, "import", "EUR"));
  put(engine, "priceHistory", priceRow("VWCE.DE", "2024-01-03", 111.5, "manual", "EUR"));
  put(engine, "priceHistory",
      {{"ticker", "VWCE.DE"},
       {"date", "2024-01-04"},
       {"close", 112.0},
       {"currency", "EUR"},
       {"source", "forward"},
       {"low", 111.0},
       {"high", 113.25}});
  put(engine, "priceHistory", priceRow("VWCE.DE", "2024-01-05", 113.0, "sync", "EUR"));
  put(engine, "priceHistory", priceRow("CDR.WA", "2024-01-05", 120.0, "sheet"));
  // A damaged stored row: left out of the file, since a restore would refuse it.
  put(engine, "priceHistory", priceRow("BAD", "2024-01-05", 1.0, "manual", "pln"));
  // Cache, exchange rates, sync coverage and network logs have no section in the file, and a
  // restore leaves their rows as they were.
  put(engine, "marketCache", {{"ticker", "VWCE.DE"}, {"price", 113.0}, {"currency", "EUR"}, {"timestamp", 91}});
  put(engine, "fxHistory", {{"currency", "EUR"}, {"date", "2024-01-05"}, {"mid", 4.31}});
  put(engine, "historySync", {{"seriesKey", "PX:VWCE.DE"}, {"coveredFrom", "2024-01-01"}});
  put(engine, "networkLogs", {{"url", "https://example.test/"}, {"method", "GET"}, {"purpose", "nbp"}});
  // Catalog and status rows hang off source ps1. A restore empties both tables.
  put(engine, "instrumentCatalog",
      {{"sourceId", "ps1"},
       {"ticker", "VWCE.DE"},
       {"name", "Vanguard"},
       {"dimensions", Json::object()},
       {"refreshedAt", 92}});
  put(engine, "priceStatus", {{"sourceId", "ps1"}, {"ticker", "VWCE.DE"}, {"status", "ok"}, {"checkedAt", 93}});
  // The three usage settings are written as the file's usage section, with numbers in place of the
  // stored text. display_settings stays on the device through a restore.
  setSetting(engine, "usage_terms_accepted_at", "1000");
  setSetting(engine, "usage_next_prompt_at", "2000");
  setSetting(engine, "usage_prompt_ordinal", "3");
  setSetting(engine, "display_settings", "{}");
}

// The answer carries the file in `text` and the change counter at build time in `changeSeq`.
// includeSecrets decides whether API keys are written.
Json build(Engine& engine, bool secrets = false, std::int64_t now = kNow) {
  return ok(engine, "backup.build", {{"includeSecrets", secrets}, {"now", now}});
}

// The file comes back as a string, so it is parsed before its data section can be read.
Json dataOf(const Json& built) { return Json::parse(built["text"].get<std::string>())["data"]; }

// A minimal valid file around the given data.
std::string fileWith(const Json& data) { return Json{{"version", 1}, {"timestamp", kNow}, {"data", data}}.dump(); }

// The four sections a restore requires, each an empty array. Every other section is optional.
Json requiredOnly() {
  return {{"accounts", Json::array()},
          {"subPortfolios", Json::array()},
          {"assets", Json::array()},
          {"transactions", Json::array()}};
}

class Backup : public StartedEngine {};

TEST_F(Backup, RoundTripOfEveryTable) {
  fillEverything(*engine);
  Json before = snapshot(*engine);

  Json plain = build(*engine);
  Json file = Json::parse(plain["text"].get<std::string>());
  EXPECT_EQ(file["version"], 1);
  EXPECT_EQ(file["timestamp"], kNow);
  // No newline anywhere in the text, so the file is written compactly.
  EXPECT_EQ(plain["text"].get<std::string>().find('\n'), std::string::npos);
  std::vector<std::string> keys;
  for (const auto& [key, value] : file["data"].items()) keys.push_back(key);
  // Sections come in this fixed order, the four required first. Cache, rates, logs, catalog,
  // status and sync tables get no section at all.
  EXPECT_EQ(keys, (std::vector<std::string>{"accounts", "subPortfolios", "assets", "transactions",
                                            "rebalancingStrategies", "rebalancingTargets", "rebalancingAvailability",
                                            "retirementLimits", "priceSources", "priceHistory", "usage"}));
  const Json& source = file["data"]["priceSources"][0];
  EXPECT_TRUE(source["apiKey"].is_null());
  EXPECT_FALSE(source.contains("lastSuccessAt"));
  EXPECT_EQ(source["headers"], (Json{{"X-Key", "{KEY}"}}));
  EXPECT_EQ(file["data"]["assets"][0]["metadata"]["dimensions"]["region"], "global");
  Json history = file["data"]["priceHistory"];
  // Six history rows are stored, but only three are written. The sync and sheet rows stay on the
  // device, and BAD fails its currency check.
  ASSERT_EQ(history.size(), 3u) << history.dump();
  for (const auto& row : history) EXPECT_NE(row["ticker"], "BAD");
  EXPECT_EQ(file["data"]["usage"], (Json{{"termsAcceptedAt", 1000}, {"nextPromptAt", 2000}, {"promptOrdinal", 3}}));
  // The counter in the answer is the one stored when the build ran. record takes it from here
  // later.
  EXPECT_EQ(plain["changeSeq"], std::stoll(setting(*engine, "data_change_seq")));

  Json secret = build(*engine, true);
  EXPECT_EQ(dataOf(secret)["priceSources"][0]["apiKey"], "secret-key");

  // Change everything, then restore the encrypted form's text.
  put(*engine, "accounts", {{"name", "Nowe"}, {"institution", "X"}, {"type", "REGULAR"}});
  ok(*engine, "rows.delete", {{"table", "retirementLimits"}, {"where", Json::object()}});
  ok(*engine, "rows.update",
     {{"table", "transactions"}, {"where", {{"id", "tx1"}}}, {"set", {{"quantity", 99}, {"notes", nullptr}}}});
  put(*engine, "priceHistory", priceRow("NEW", "2024-02-01", 5.0, "manual"));
  // Restoring the build with secrets brings the API key back, so the rebuilt file can equal this
  // one exactly.
  ok(*engine, "backup.restore", {{"text", secret["text"]}, {"now", kLater}});

  Json after = snapshot(*engine);
  Json expected = before;
  // Expected state after the restore: the earlier snapshot, with lastSuccessAt reset and catalog
  // and status emptied.
  expected["price_sources"][0]["lastSuccessAt"] = nullptr;
  expected["instrument_catalog"] = Json::array();
  expected["price_status"] = Json::array();
  // app_settings and price_history are left out of this loop and checked separately below.
  for (const char* table :
       {"accounts", "sub_portfolios", "assets", "transactions", "rebalancing_strategies", "rebalancing_targets",
        "rebalancing_availability", "retirement_limits", "price_sources", "instrument_catalog", "price_status",
        "market_cache", "fx_history", "history_sync", "network_logs"})
    EXPECT_EQ(after[table], expected[table]) << table;
  // Price history: the device's own rows stay, the damaged one goes with the backed-up sources.
  Json rows = ok(*engine, "rows.select",
                 {{"table", "priceHistory"}, {"orderBy", {{{"field", "ticker"}}, {{"field", "date"}}}}});
  std::vector<std::string> kept;
  for (const auto& row : rows)
    kept.push_back(row["ticker"].get<std::string>() + " " + row["date"].get<std::string>() + " " +
                   row["source"].get<std::string>());
  // BAD is gone and NEW is gone. The sheet and sync rows are kept beside the three rows from the
  // file.
  EXPECT_EQ(kept, (std::vector<std::string>{"CDR.WA 2024-01-05 sheet", "VWCE.DE 2024-01-02 import",
                                            "VWCE.DE 2024-01-03 manual", "VWCE.DE 2024-01-04 forward",
                                            "VWCE.DE 2024-01-05 sync"}));
  // In ticker-then-date order, index 3 is the forward row, and its high survives the trip.
  EXPECT_EQ(rows[3]["high"], 113.25);
  EXPECT_EQ(setting(*engine, "display_settings"), "{}");
  // A restore sets the baseline to the current counter, so a freshly restored database shows no
  // unbacked changes. It does not set a last backup time.
  EXPECT_EQ(setting(*engine, "backup_baseline_seq"), setting(*engine, "data_change_seq"));
  EXPECT_EQ(setting(*engine, "last_backup_at"), "<no row>");

  // The restored database writes the same file again.
  EXPECT_EQ(dataOf(build(*engine, true)), dataOf(secret));
}

TEST_F(Backup, ValidationMessagesInOrder) {
  // Adds one section to the four required ones, so each case carries a single fault.
  auto with = [](const char* key, const Json& value) {
    Json data = requiredOnly();
    data[key] = value;
    return fileWith(data);
  };
  Json noAccounts = requiredOnly();
  noAccounts.erase("accounts");
  Json assetsObject = requiredOnly();
  assetsObject["assets"] = Json::object();
  // A price source with only the fields its checks read: kind, address, asset types and position.
  auto source = [](int position, Json types, std::string url = kSheetUrl) {
    return Json{{"kind", "csv"}, {"urlTemplate", url}, {"assetTypes", std::move(types)}, {"position", position}};
  };
  // A stored value may nest 128 levels; a file nesting deeper is refused before it is read.
  std::string deep = std::string(200, '[') + std::string(200, ']');
  struct Case {
    std::string text;
    std::string message;
  };
  // The messages show the order of the checks: JSON syntax and depth, a root object, version, the
  // data section, required arrays, then the kind of the optional sections. After that come price
  // sources, price history, usage and each row's fields. A top-level array passes the object check
  // and fails on version. The string "1" fails while 1.0 passes, and 2.0 is printed as 2. A data
  // array is accepted as a section but lacks accounts, and sync is not an allowed history source
  // in a file.
  const Case cases[] = {
      {R"({"version": 1, "data": {"accounts": [{"metadata": )" + deep + "}]}}", "Nieprawidłowy format JSON"},
      {"{not json", "Nieprawidłowy format JSON"},
      {"", "Nieprawidłowy format JSON"},
      {"null", "Oczekiwano obiektu JSON na poziomie głównym"},
      {"\"text\"", "Oczekiwano obiektu JSON na poziomie głównym"},
      {"[1, 2]", "Nieobsługiwana wersja schematu: undefined. Oczekiwano: 1"},
      {R"({"data": {}})", "Nieobsługiwana wersja schematu: undefined. Oczekiwano: 1"},
      {R"({"version": "1", "data": {}})", "Nieobsługiwana wersja schematu: 1. Oczekiwano: 1"},
      {R"({"version": 2.0, "data": {}})", "Nieobsługiwana wersja schematu: 2. Oczekiwano: 1"},
      {R"({"version": null})", "Nieobsługiwana wersja schematu: null. Oczekiwano: 1"},
      {R"({"version": 1})", "Brak sekcji \"data\" w pliku kopii zapasowej"},
      {R"({"version": 1, "data": 0})", "Brak sekcji \"data\" w pliku kopii zapasowej"},
      {R"({"version": 1.0, "data": []})", "Brak wymaganej tablicy \"accounts\" w sekcji \"data\""},
      {fileWith(noAccounts), "Brak wymaganej tablicy \"accounts\" w sekcji \"data\""},
      {fileWith(assetsObject), "Brak wymaganej tablicy \"assets\" w sekcji \"data\""},
      {with("priceHistory", nullptr), "Pole \"priceHistory\" w sekcji \"data\" musi być tablicą"},
      {with("rebalancingTargets", "x"), "Pole \"rebalancingTargets\" w sekcji \"data\" musi być tablicą"},
      {with("priceSources", {source(1, {"ETF"}), source(1, {"STOCK"})}),
       "Nieprawidłowe źródła cen w kopii: Dwa źródła w tym samym miejscu"},
      {with("priceSources", {source(1, {"ETF"}), source(2, {"ETF", "STOCK"})}),
       "Nieprawidłowe źródła cen w kopii: Typ ETF jest przypisany do dwóch źródeł"},
      {with("priceSources", Json::array({source(3, {"ETF"})})),
       "Nieprawidłowe źródła cen w kopii: position: oczekiwano 1 lub 2"},
      {with("priceSources", Json::array({source(1, {"ETF"}, "http://docs.example/x")})),
       "Nieprawidłowe źródła cen w kopii: Adres musi zaczynać się od https://"},
      {with("priceSources", Json::array({source(1, {"ETF"}, "https://a{TICKER}b{TICKER}")})),
       "Nieprawidłowe źródła cen w kopii: Znacznik {TICKER} może wystąpić tylko raz"},
      {with("priceSources", Json::array({source(1, {"ETF"}, "https://a/{DATE}")})),
       "Nieprawidłowe źródła cen w kopii: Nieznany znacznik {DATE}"},
      {with("priceSources", Json::array({source(1, {"ETF"}, "https://a/?from={FROM}")})),
       "Nieprawidłowe źródła cen w kopii: {FROM} i {TO} muszą wystąpić razem"},
      {with("priceSources", Json::array({source(1, {"ETF"}, "https://user:pw@a/")})),
       "Nieprawidłowe źródła cen w kopii: Adres nie może zawierać loginu ani hasła"},
      {with("priceSources", Json::array({source(1, {"ETF"}, "nie adres")})),
       "Nieprawidłowe źródła cen w kopii: Nieprawidłowy adres"},
      {with("priceHistory", Json::array({priceRow("A", "2024-01-02", 1, "manual", "pln")})),
       "Nieprawidłowa historia cen w kopii: Kod waluty z 3 wielkich liter"},
      {with("priceHistory", Json::array({priceRow("A", "2024-1-2", 1, "manual")})),
       "Nieprawidłowa historia cen w kopii: Data w formacie RRRR-MM-DD"},
      {with("priceHistory", Json::array({priceRow("A", "2024-01-02", 0, "manual")})),
       "Nieprawidłowa historia cen w kopii: close: oczekiwano liczby większej od 0"},
      {with("priceHistory", Json::array({priceRow("A", "2024-01-02", 1, "sync")})),
       "Nieprawidłowa historia cen w kopii: source: oczekiwano jednej z wartości import, forward, manual"},
      {with("usage", {{"termsAcceptedAt", -1}, {"promptOrdinal", 0}}),
       "Nieprawidłowy stan sygnału używania w kopii: termsAcceptedAt: oczekiwano liczby całkowitej ≥ 0 lub null"},
      {with("accounts", {{{"name", "A"}, {"institution", "B"}, {"type", "SAVINGS"}}}),
       "Nieprawidłowe dane w kopii: accounts[0].type: nieznana wartość „SAVINGS”; dozwolone: IKE, IKZE, OKI, "
       "REGULAR, CASH, LIABILITY"},
      {with("transactions", {{{"quantity", "10"}}}),
       "Nieprawidłowe dane w kopii: transactions[0].quantity: oczekiwano liczby"},
      {with("usage", nullptr), "Nieprawidłowy stan sygnału używania w kopii: oczekiwano obiektu"},
      {with("retirementLimits", {1}), "Nieprawidłowe dane w kopii: retirementLimits[0]: oczekiwano obiektu"},
  };
  // Every refusal has code "validation" and exactly the listed message. The file with only the
  // empty required sections passes, and validate answers with its version.
  for (const auto& c : cases) {
    Json error = err(*engine, "backup.validate", {{"text", c.text}});
    EXPECT_EQ(error["code"], "validation") << c.text;
    EXPECT_EQ(error["message"], c.message) << c.text;
  }
  // A valid file's answer carries the version it read, 1 here.
  EXPECT_EQ(ok(*engine, "backup.validate", {{"text", fileWith(requiredOnly())}})["version"], 1);
}

// The file is read section by section from its text, never as one tree; whatever way a file spells
// its JSON, it must read exactly as the library's own writing of the same value: the same verdict or
// the same message, and the same database after a restore.
TEST_F(Backup, AFileReadsAsTheLibrarysOwnWritingOfItsValue) {
  // The filled database gives a realistic data section with every section present.
  fillEverything(*engine);
  Json data = dataOf(build(*engine));
  // Texts the walk over the file must step over whole: brackets, quotes and escapes inside strings.
  data["accounts"][0]["name"] = "IKE \"]}[{\\\" \\ \u0105";
  data["assets"][0]["metadata"]["note"] = "}]\\\"";
  data["extra"] = {{{"x", Json::array({1, Json::object({{"y", "]"}}), Json::array()})}}, 2.5e-3, nullptr, true};
  const std::string compact = fileWith(data);
  // The data object's text alone, for splicing into files by hand.
  const std::string body = Json(data).dump();  // the data object alone
  auto replaced = [](std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
  };
  std::string spaced = Json::parse(compact).dump(2);
  // Re-indents the file and turns each newline into space, CR, LF and tab. The search steps 4 past
  // each replacement, so the inserted LF is not found again: "a\nb" becomes "a \r\n\tb".
  for (std::size_t at = 0; (at = spaced.find('\n', at)) != std::string::npos; at += 4) spaced.replace(at, 1, " \r\n\t");
  // The data object's members plus its closing brace. A leading "{" or other members in front of
  // it rebuilds a whole data object.
  const std::string good = body.substr(1);  // after the data object's opening brace

  const std::string texts[] = {
      compact,
      "\xEF\xBB\xBF" + spaced,
      replaced(replaced(compact, "\"data\":", "\"\\u0064ata\" :"), "\"accounts\":", "\"acc\\u006Funts\":"),
      R"({"version": 1.0e0, "timestamp": 1.5e12, "a\"b": [{"data": 1}], "data": {"x": 1}, "data": {)" + good + "}",
      // A repeated key counts with its last value: a bad first section, then a good one...
      R"({"version":1,"data":{"transactions":[{"quantity":"10"}],"assets":7,)" + good + "}",
      // ...and a good section, then a bad one.
      R"({"version":1,"data":{)" + good.substr(0, good.size() - 1) + R"(,"assets":[ {"managementMode" : "MIXED"} ]}})",
      R"({"version":1,"data":{"accounts":[ ],"subPortfolios":[],"assets":[],"transactions":[ ] ,"priceHistory":[ ]}})",
      R"({"version":1,"data":{"accounts":[],"subPortfolios":[],"assets":[],"transactions":[],"retirementLimits":[ {} , 1 ]}})",
      R"({"version":1,"data":{"accounts":[],"subPortfolios":[],"assets":[],"transactions":[],"priceHistory":[{"ticker":"A","date":"2024-01-02","close":1,"currency":"PLN","source":"manual","low":null}] , "priceHistory": [1]}})",
      "\xEF\xBB\xBF [ {\"version\": 1} ]",
      R"({"version":1,"timestamp":"x","data":{"accounts":[],"subPortfolios":[],"assets":[],"transactions":[]}} )",
  };
  auto outcome = [&](const char* op, const std::string& text) {
    // The restore is given kLater so both runs stamp the same time.
    Json answer = engine->call(op, {{"text", text}, {"now", kLater}});
    // The logs field is dropped, so only the verdict and the data are compared.
    answer.erase("logs");
    return answer;
  };
  auto tables = [&] {
    Json all = snapshot(*engine);
    all.erase("app_settings");  // the change counter moves with every write
    return all;
  };
  for (const std::string& text : texts) {
    // The library's compact writing of what it parsed is the reference. The text must give the
    // same validate answer, the same restore answer, and the same tables after its restore as
    // after the reference restore.
    const std::string canonical = Json::parse(text).dump();
    const Json verdict = outcome("backup.validate", canonical);
    EXPECT_EQ(outcome("backup.validate", text), verdict) << text;
    const Json restored = outcome("backup.restore", canonical);
    const Json expected = tables();
    EXPECT_EQ(outcome("backup.restore", text), restored) << text;
    EXPECT_EQ(tables(), expected) << text;
  }
}

// A script writes half of a surrogate pair (an emoji cut in two in a name) as an escape the grammar allows:
// the file restores, that half read as U+FFFD; whole pairs and escaped backslashes stay as they were.
TEST_F(Backup, HalfOfASurrogatePairInANameDoesNotRefuseTheFile) {
  Json data = requiredOnly();
  // Each pair holds a name's raw JSON text and what the database must store. In the last one the
  // escaped backslashes turn the next "ud83d" into plain text. Only the lone escape after the
  // second real backslash becomes U+FFFD.
  const std::pair<const char*, const char*> names[] = {
      {R"(Konto \ud83d)", "Konto \uFFFD"},
      {R"(\uDE80 Rakieta)", "\uFFFD Rakieta"},
      {R"(\ud83d\ude80\ud83d)", "🚀\uFFFD"},
      {R"(\\ud83d \\\ud83d)", R"(\ud83d \)"
                              "\uFFFD"},
  };
  std::string text = fileWith(data);
  std::string accounts;
  // The accounts are spliced in as raw text, because building them through Json would escape the
  // backslashes again and lose the lone surrogate escapes.
  for (std::size_t i = 0; i < std::size(names); ++i)
    accounts += std::string(i ? "," : "") + R"({"id":"a)" + std::to_string(i) + R"(","name":")" + names[i].first +
                R"(","institution":"Bank","type":"CASH","createdAt":1,"updatedAt":1})";
  const std::string empty = R"("accounts":[])";
  // Replaces the empty accounts array of the minimal file with the four hand-written rows.
  text.replace(text.find(empty), empty.size(), R"("accounts":[)" + accounts + "]");
  // All four accounts are counted, so a lone surrogate does not refuse the file.
  EXPECT_EQ(ok(*engine, "backup.validate", {{"text", text}})["counts"]["accounts"], std::size(names));
  ok(*engine, "backup.restore", {{"text", text}, {"now", kLater}});
  for (std::size_t i = 0; i < std::size(names); ++i)
    EXPECT_EQ(scalar(*engine, "SELECT name FROM accounts WHERE id = 'a" + std::to_string(i) + "'"), names[i].second)
        << names[i].first;
}

TEST_F(Backup, RefusedRestoresLeaveTheDatabaseAsItWas) {
  fillEverything(*engine);
  Json before = snapshot(*engine);
  Json data = dataOf(build(*engine));

  Json wrongEnum = data;
  wrongEnum["assets"][0]["managementMode"] = "MIXED";
  Json duplicate = data;
  duplicate["accounts"].push_back(duplicate["accounts"][0]);  // the database refuses the repeated id
  Json badHistory = data;
  // A lowercase currency, which the history check refuses.
  badHistory["priceHistory"].push_back(priceRow("X", "2024-01-02", 1, "manual", "usd"));
  // The restore meets the rows in its own order (the repeated account, then the bad transaction,
  // then the history); the message is still the first problem in the check's order.
  Json several = duplicate;
  several["transactions"][0]["quantity"] = "10";
  several["priceHistory"] = badHistory["priceHistory"];
  Json refusedThenBad = duplicate;
  refusedThenBad["assets"][0]["managementMode"] = "MIXED";
  // Each bad file fails to restore with a non-empty message and leaves every table as it was.
  // Where validate also refuses the file, its error equals the restore's error exactly.
  for (const Json& bad : {wrongEnum, duplicate, badHistory, several, refusedThenBad}) {
    Json error = err(*engine, "backup.restore", {{"text", fileWith(bad)}, {"now", kLater}});
    EXPECT_FALSE(error["message"].get<std::string>().empty());
    EXPECT_EQ(snapshot(*engine), before) << error.dump();
    // A file the check refuses is refused with the check's message, before anything the database says.
    Json checked = engine->call("backup.validate", {{"text", fileWith(bad)}});
    if (checked.contains("error")) EXPECT_EQ(error, checked["error"]) << bad.dump();
  }
  // The history currency fault is reported ahead of the text quantity and the repeated account,
  // because price history is checked before row fields.
  EXPECT_EQ(err(*engine, "backup.restore", {{"text", fileWith(several)}, {"now", kLater}})["message"],
            "Nieprawidłowa historia cen w kopii: Kod waluty z 3 wielkich liter");
  // A refused restore writes no baseline either.
  EXPECT_EQ(setting(*engine, "backup_baseline_seq"), "<no row>");
}

// A row the database refuses (a repeated key, a missing required value) is named to the user in
// Polish, by its section, its place in the file and its field, never with the database's English.
TEST_F(Backup, RowsTheDatabaseRefusesAreNamedInTheUsersWords) {
  fillEverything(*engine);
  const Json before = snapshot(*engine);
  const Json data = dataOf(build(*engine));
  // Copies the built data and applies one change to one section, so each case differs from a valid
  // file by a single row.
  auto changed = [&](const char* section, const std::function<void(Json&)>& change) {
    Json out = data;
    change(out[section]);
    return out;
  };
  struct Case {
    Json data;
    std::string message;
  };
  // The index is the row's place in the file. The repeated account is the last row. The copied
  // asset is assets[1] even with a new id, since its ticker repeats. A two-field key names both
  // fields.
  const Case cases[] = {
      {changed("accounts", [](Json& rows) { rows.push_back(rows[0]); }),
       "Nieprawidłowe dane w kopii: accounts[" + std::to_string(data["accounts"].size()) +
           "].id: ta sama wartość jest już w innym wierszu"},
      {changed("assets",
               [](Json& rows) {
                 Json copy = rows[0];
                 copy["id"] = "as2";
                 rows.push_back(copy);
               }),
       "Nieprawidłowe dane w kopii: assets[1].ticker: ta sama wartość jest już w innym wierszu"},
      {changed("rebalancingTargets", [](Json& rows) { rows.push_back(rows[0]); }),
       "Nieprawidłowe dane w kopii: rebalancingTargets[1]: te same wartości pól strategyId, ticker są już w innym "
       "wierszu"},
      {changed("accounts", [](Json& rows) { rows[1].erase("name"); }),
       "Nieprawidłowe dane w kopii: accounts[1].name: brak wymaganej wartości"},
      {changed("transactions", [](Json& rows) { rows[0]["assetId"] = nullptr; }),
       "Nieprawidłowe dane w kopii: transactions[0].assetId: brak wymaganej wartości"},
  };
  for (const auto& c : cases) {
    Json error = err(*engine, "backup.restore", {{"text", fileWith(c.data)}, {"now", kLater}});
    EXPECT_EQ(error["code"], "validation") << c.message;
    EXPECT_EQ(error["message"], c.message);
    // Each refusal leaves every table as it was before.
    EXPECT_EQ(snapshot(*engine), before) << c.message;
  }
}

// Another tool's file may name a column in other letters ("Ticker"): SQLite names it so in its refusal,
// and the user still reads the field as the backup names it.
TEST_F(Backup, ARefusedColumnNamedInOtherLettersIsNamedAsTheFileNamesIt) {
  fillEverything(*engine);
  // Each column gets two renames, ending under its own name in other letters, which SQLite treats
  // as the same column.
  storeDirectly(*engine,
                "ALTER TABLE assets RENAME COLUMN ticker TO t_; ALTER TABLE assets RENAME COLUMN t_ TO Ticker; "
                "ALTER TABLE accounts RENAME COLUMN name TO n_; ALTER TABLE accounts RENAME COLUMN n_ TO NAME");
  Json data = dataOf(build(*engine));
  Json twice = data;
  Json copy = twice["assets"][0];
  copy["id"] = "as2";
  twice["assets"].push_back(copy);
  Json unnamed = data;
  unnamed["accounts"][1].erase("name");
  const std::pair<Json, std::string> cases[] = {
      {twice, "Nieprawidłowe dane w kopii: assets[1].ticker: ta sama wartość jest już w innym wierszu"},
      {unnamed, "Nieprawidłowe dane w kopii: accounts[1].name: brak wymaganej wartości"},
  };
  // The messages still use ticker and name as the backup file spells them, not Ticker or NAME.
  for (const auto& [file, message] : cases)
    EXPECT_EQ(err(*engine, "backup.restore", {{"text", fileWith(file)}, {"now", kLater}})["message"], message);
}

// A database can hold rows today's writes refuse (an older image, another program's file): the
// screens flag them. Its backup must still restore, so such a row stays out of the file, as a
// damaged price-history row does; every other row travels.
TEST_F(Backup, RowsTheRestoreWouldRefuseStayOutSoTheFileRestores) {
  fillEverything(*engine);
  Json tx = ok(*engine, "rows.select", {{"table", "transactions"}, {"where", {{"id", "tx1"}}}})[0];
  // Three copies of tx1 under new ids, later damaged in storage: an out-of-range price, a text
  // date, and one account given a type outside the list.
  for (const char* id : {"inf", "text-date", "ok"}) {
    tx["id"] = id;
    put(*engine, "transactions", tx);
  }
  storeDirectly(*engine, "UPDATE transactions SET price = 9e999 WHERE id = 'inf'");
  storeDirectly(*engine, "UPDATE transactions SET date = 'wczoraj' WHERE id = 'text-date'");
  storeDirectly(*engine, "UPDATE accounts SET type = 'SAVINGS' WHERE id = 'acc2'");

  Json data = dataOf(build(*engine));
  auto ids = [&](const char* section) {
    std::vector<std::string> out;
    for (const auto& row : data[section]) out.push_back(row["id"].get<std::string>());
    return out;
  };
  // The two damaged transactions are left out, and so is the account with the unknown type, while
  // acc1 appears once.
  EXPECT_EQ(ids("transactions"), (std::vector<std::string>{"tx1", "ok"}));
  const std::vector<std::string> accounts = ids("accounts");
  EXPECT_EQ(std::count(accounts.begin(), accounts.end(), "acc2"), 0);
  EXPECT_EQ(std::count(accounts.begin(), accounts.end(), "acc1"), 1);

  ok(*engine, "backup.restore", {{"text", fileWith(data)}, {"now", kLater}});
  EXPECT_EQ(ok(*engine, "rows.count", {{"table", "transactions"}}), 2);
  // The file restores with two transactions, and a rebuild writes that section unchanged.
  EXPECT_EQ(dataOf(build(*engine))["transactions"], data["transactions"]);
}

// Another program's tables may lack the NOT NULL and key rules: a missing value the database fills (a
// fee, a rate, a currency) is left for it to fill as the screens read it; a row missing one it cannot
// fill, or repeating another row's id or ticker, stays out. The file restores either way.
TEST_F(Backup, RowsWithoutARequiredValueOrRepeatingAKeyStayOutSoTheFileRestores) {
  fillEverything(*engine);
  Json tx = ok(*engine, "rows.select", {{"table", "transactions"}, {"where", {{"id", "tx1"}}}})[0];
  for (const char* id : {"no-fee", "no-price", "no-type"}) {
    tx["id"] = id;
    put(*engine, "transactions", tx);
  }
  // Recreating tables with CREATE TABLE AS SELECT carries no NOT NULL, default or key rules. That
  // lets the nulled fields, the second tx1 and the asset copy with a repeated ticker be stored.
  storeDirectly(*engine,
                "ALTER TABLE transactions RENAME TO kept; CREATE TABLE transactions AS SELECT * FROM kept; "
                "DROP TABLE kept; ALTER TABLE assets RENAME TO kept; CREATE TABLE assets AS SELECT * FROM kept; "
                "DROP TABLE kept; "
                "UPDATE transactions SET fee = NULL, fx_rate = NULL, currency = NULL WHERE id = 'no-fee'; "
                "UPDATE transactions SET price = NULL WHERE id = 'no-price'; "
                "UPDATE transactions SET type = NULL WHERE id = 'no-type'; "
                "INSERT INTO transactions SELECT * FROM transactions WHERE id = 'tx1'; "
                "INSERT INTO assets SELECT 'copy', ticker, name, type, sub_portfolio_id, metadata, created_at, "
                "updated_at, management_mode FROM assets LIMIT 1");

  Json data = dataOf(build(*engine));
  std::vector<std::string> ids;
  for (const auto& row : data["transactions"]) ids.push_back(row["id"].get<std::string>());
  // no-fee travels because fee, rate and currency have defaults. no-price and no-type are left
  // out, and so is the repeated tx1.
  EXPECT_EQ(ids, (std::vector<std::string>{"tx1", "no-fee"}));
  for (const auto& asset : data["assets"]) EXPECT_NE(asset["id"], "copy");

  // A fresh database with this program's own rules, so the restore fills the defaults.
  SetUp();  // restored on a database of this program's own
  ok(*engine, "backup.restore", {{"text", fileWith(data)}, {"now", kLater}});
  Json restored = ok(*engine, "rows.select", {{"table", "transactions"}, {"where", {{"id", "no-fee"}}}})[0];
  // The missing values come back as the defaults 0, 1 and PLN.
  EXPECT_EQ(restored["fee"], 0);
  EXPECT_EQ(restored["fxRate"], 1);
  EXPECT_EQ(restored["currency"], "PLN");
}

// An optional JSON value that cannot be read (damaged text, or a value of another kind) costs only
// itself: it is written as null and its row travels, so an asset keeps its ticker, name and
// transactions. A required one still leaves its row out.
TEST_F(Backup, AnUnreadableOptionalJsonValueIsWrittenAsNull) {
  fillEverything(*engine);
  // Damaged text in an optional JSON column, and an array where headers holds an object.
  storeDirectly(*engine, "UPDATE assets SET metadata = '{niepełny' WHERE id = 'as1'");
  storeDirectly(*engine, "UPDATE price_sources SET headers = '[1, 2]' WHERE id = 'ps1'");
  const Json data = dataOf(build(*engine));
  ASSERT_EQ(data["assets"].size(), 1u);
  EXPECT_EQ(data["assets"][0]["ticker"], "VWCE.DE");
  EXPECT_TRUE(data["assets"][0]["metadata"].is_null());
  ASSERT_EQ(data["priceSources"].size(), 1u);
  EXPECT_TRUE(data["priceSources"][0]["headers"].is_null());
  EXPECT_EQ(data["priceSources"][0]["mapping"]["priceColumn"], "Cena");

  // mapping is required, so damaged mapping text drops the whole source from the file.
  storeDirectly(*engine, "UPDATE price_sources SET mapping = 'zepsute' WHERE id = 'ps1'");
  EXPECT_EQ(dataOf(build(*engine))["priceSources"], Json::array());

  // The file with null metadata still restores, and the asset keeps its name.
  ok(*engine, "backup.restore", {{"text", fileWith(data)}, {"now", kLater}});
  EXPECT_EQ(ok(*engine, "rows.select", {{"table", "assets"}})[0]["name"], "Vanguard FTSE All-World");
}

// The same for price sources the file's rules refuse, alone or beside the others (an older image may
// hold them): each is left out, in the stored order, so that the rest of the file still restores.
TEST_F(Backup, PriceSourcesTheRestoreWouldRefuseStayOutSoTheFileRestores) {
  auto source = [](const char* id, int position, Json types, const char* url = kSheetUrl) {
    return Json{{"id", id},
                {"name", id},
                {"kind", "csv"},
                {"urlTemplate", url},
                {"mapping", {{"priceColumn", "Cena"}}},
                {"assetTypes", std::move(types)},
                {"tickerMap", Json::object()},
                {"position", position}};
  };
  // Stored in this order and checked in it, each against the sources already kept. The http
  // address goes, "first" takes position 1 and STOCK, and "same-place" loses position 1.
  // "same-type" loses STOCK, "second" takes position 2 and ETF, and position 3 is refused.
  put(*engine, "priceSources", source("http", 1, {"STOCK"}, "http://docs.example/x.csv"));
  put(*engine, "priceSources", source("first", 1, {"STOCK"}));
  put(*engine, "priceSources", source("same-place", 1, {"ETF"}));
  put(*engine, "priceSources", source("same-type", 2, {"ETF", "STOCK"}));
  put(*engine, "priceSources", source("second", 2, {"ETF"}));
  put(*engine, "priceSources", source("third", 3, {"CRYPTO"}));

  const Json built = build(*engine);
  const Json sources = dataOf(built)["priceSources"];
  std::vector<std::string> ids;
  for (const auto& row : sources) ids.push_back(row["id"].get<std::string>());
  EXPECT_EQ(ids, (std::vector<std::string>{"first", "second"}));

  ok(*engine, "backup.restore", {{"text", built["text"]}, {"now", kLater}});
  // The restored sources are written back the same, in the same order.
  EXPECT_EQ(dataOf(build(*engine))["priceSources"], sources);
}

TEST_F(Backup, UnknownSectionsAndKeysAreIgnoredAndNeverBecomeSql) {
  fillEverything(*engine);
  Json data = dataOf(build(*engine));
  // An unknown section is ignored, whatever its name.
  data["evil; DROP TABLE accounts; --"] = {{{"id", "x"}}};
  // A marketCache section in a file is ignored. The device's cache row stays.
  data["marketCache"] = {{{"ticker", "X"}, {"price", 1}}};
  for (auto& account : data["accounts"]) {
    if (account["id"] != "acc1") continue;
    // An unknown key in a row is dropped, and a name with quotes is stored exactly as written.
    account["name) VALUES ('x'); DROP TABLE transactions; --"] = "x";
    account["lastSuccessAt"] = 5;
    account["name"] = "Robert'); DROP TABLE assets; --";
  }
  // lastSuccessAt from a file is ignored, and the restored source holds null.
  data["priceSources"][0]["lastSuccessAt"] = 99;
  ok(*engine, "backup.restore", {{"text", fileWith(data)}, {"now", kLater}});

  Json accounts = ok(*engine, "rows.select", {{"table", "accounts"}, {"where", {{"id", "acc1"}}}});
  ASSERT_EQ(accounts.size(), 1u);
  EXPECT_EQ(accounts[0]["name"], "Robert'); DROP TABLE assets; --");
  EXPECT_EQ(ok(*engine, "rows.count", {{"table", "accounts"}}), data["accounts"].size());
  // The transactions and assets sections were restored as they were built, one row each, despite
  // the text in the unknown section and keys.
  EXPECT_EQ(ok(*engine, "rows.count", {{"table", "transactions"}}), 1);
  EXPECT_EQ(ok(*engine, "rows.count", {{"table", "assets"}}), 1);
  EXPECT_EQ(ok(*engine, "rows.count", {{"table", "marketCache"}}), 1);  // the device's own, untouched
  EXPECT_TRUE(ok(*engine, "rows.select", {{"table", "priceSources"}})[0]["lastSuccessAt"].is_null());
}

TEST_F(Backup, RequiredSectionsAloneEmptyTheRestAndKeepTheUsageState) {
  fillEverything(*engine);
  // This setting is not one of the device's kept settings, and a restore removes it.
  setSetting(*engine, "yahoo_asset_types", "[\"STOCK\"]");
  // Only some fields; the rest must take their defaults.
  Json row = {{"id", "a9"}, {"name", "Gotówka"}, {"institution", "Bank"}, {"type", "CASH"}};
  Json data = requiredOnly();
  data["accounts"].push_back(row);
  ok(*engine, "backup.restore", {{"text", fileWith(data)}, {"now", kLater}});

  Json accounts = ok(*engine, "rows.select", {{"table", "accounts"}});
  ASSERT_EQ(accounts.size(), 1u);
  // Missing columns take their defaults and times; the id is kept.
  EXPECT_EQ(accounts[0]["id"], "a9");
  EXPECT_EQ(accounts[0]["currency"], "PLN");
  EXPECT_EQ(accounts[0]["ikzeBusiness"], 0);
  EXPECT_EQ(accounts[0]["createdAt"], kLater);
  for (const char* table : {"priceSources", "rebalancingStrategies", "rebalancingTargets", "retirementLimits",
                            "instrumentCatalog", "priceStatus", "assets", "subPortfolios"})
    EXPECT_EQ(ok(*engine, "rows.count", {{"table", table}}), 0) << table;
  EXPECT_EQ(ok(*engine, "rows.count", {{"table", "priceHistory"}}), 2);  // sync and sheet stay
  // A file without a usage section leaves the stored usage state as it was.
  EXPECT_EQ(ok(*engine, "backup.readUsageState"),
            (Json{{"termsAcceptedAt", 1000}, {"nextPromptAt", 2000}, {"promptOrdinal", 3}}));
  // The setting of the retired price route goes; the device's own settings stay.
  EXPECT_EQ(setting(*engine, "yahoo_asset_types"), "<no row>");
  EXPECT_EQ(setting(*engine, "display_settings"), "{}");
}

TEST_F(Backup, HistoryPrioritiesAndTheDevicesTermsAcceptance) {
  put(*engine, "priceHistory", priceRow("A", "2024-01-02", 10, "sheet"));
  put(*engine, "priceHistory", priceRow("B", "2024-01-02", 10, "sheet"));
  put(*engine, "priceHistory", priceRow("C", "2024-01-02", 10, "sheet"));
  setSetting(*engine, "usage_terms_accepted_at", "777");
  Json data = requiredOnly();
  // Sheet rows are stored for A, B and C. A's forward row does not replace A's sheet row, and B's
  // import row does replace B's. For C the file's manual row wins over its forward row for the
  // same date.
  data["priceHistory"] = {priceRow("A", "2024-01-02", 1, "forward"), priceRow("B", "2024-01-02", 2, "import"),
                          priceRow("C", "2024-01-02", 3, "manual"), priceRow("C", "2024-01-02", 4, "forward")};
  // A null termsAcceptedAt leaves the device's 777 in place. A null nextPromptAt removes the
  // stored row, and promptOrdinal takes the file's 2.
  data["usage"] = {{"termsAcceptedAt", nullptr}, {"nextPromptAt", nullptr}, {"promptOrdinal", 2}};
  ok(*engine, "backup.restore", {{"text", fileWith(data)}, {"now", kLater}});

  Json rows = ok(*engine, "rows.select", {{"table", "priceHistory"}, {"orderBy", {{{"field", "ticker"}}}}});
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0]["source"], "sheet");  // a forward row does not outrank the sheet
  EXPECT_EQ(rows[1]["source"], "import");
  EXPECT_EQ(rows[2]["close"], 3.0);  // the manual close is not replaced by a forward one
  EXPECT_EQ(ok(*engine, "backup.readUsageState"),
            (Json{{"termsAcceptedAt", 777}, {"nextPromptAt", nullptr}, {"promptOrdinal", 2}}));
  EXPECT_EQ(setting(*engine, "usage_next_prompt_at"), "<no row>");
}

TEST_F(Backup, HistoryColumnsNamedInOtherLettersAreCarried) {
  // Another tool's file: SQLite's column names know no case, and it answers them as the table names them.
  storeDirectly(*engine,
                "ALTER TABLE price_history RENAME COLUMN ticker TO t_; ALTER TABLE price_history RENAME COLUMN t_ TO "
                "Ticker; ALTER TABLE price_history RENAME COLUMN close TO c_; ALTER TABLE price_history RENAME "
                "COLUMN c_ TO CLOSE");
  // Writes through the engine still reach the renamed columns.
  put(*engine, "priceHistory", priceRow("A", "2024-01-02", 10, "manual"));
  // The build reads the row back under the file's field names, whatever letters the table uses.
  EXPECT_EQ(dataOf(build(*engine))["priceHistory"], Json::array({priceRow("A", "2024-01-02", 10, "manual")}));
}

TEST_F(Backup, RecordTakesTheCounterOfTheMomentTheBackupWasBuilt) {
  fillEverything(*engine);
  // A stored snooze that record must clear.
  setSetting(*engine, "backup_reminder_snoozed_until", "5");
  Json built = build(*engine);
  // A change made while the file is being saved is not in it.
  put(*engine, "accounts", {{"name", "Później"}, {"institution", "X"}, {"type", "REGULAR"}});
  // record takes the counter from the build's answer, not the current one.
  ok(*engine, "backup.record", {{"savedAt", kLater}, {"changeSeq", built["changeSeq"]}});

  EXPECT_EQ(setting(*engine, "last_backup_at"), std::to_string(kLater));
  EXPECT_EQ(setting(*engine, "backup_baseline_seq"), built["changeSeq"].dump());
  // The later account moved the counter past the built one, so the baseline trails it and the
  // change made while saving counts as unbacked.
  EXPECT_NE(setting(*engine, "backup_baseline_seq"), setting(*engine, "data_change_seq"));
  EXPECT_EQ(setting(*engine, "backup_reminder_snoozed_until"), "<no row>");
  // markBaseline sets the baseline to the current counter and leaves the last backup time alone.
  ok(*engine, "backup.markBaseline");
  EXPECT_EQ(setting(*engine, "backup_baseline_seq"), setting(*engine, "data_change_seq"));
  EXPECT_EQ(setting(*engine, "last_backup_at"), std::to_string(kLater));
}

}  // namespace
}  // namespace vexilor::testing
