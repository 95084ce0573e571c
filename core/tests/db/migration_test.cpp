// Tests of the migration from earlier database layouts and of the change counter.
#include <gtest/gtest.h>

#include "sqlite/connection.h"
#include "test_support.h"

namespace vexilor::testing {
namespace {

// Collects each log entry's "message" in the order the envelope lists them, so the tests can check
// the first and last lines by position; a message that is not a string makes get<std::string>()
// throw.
std::vector<std::string> messages(const Json& envelope) {
  std::vector<std::string> out;
  for (const auto& entry : envelope["logs"]) out.push_back(entry["message"].get<std::string>());
  return out;
}

// Matches whole lines only, not substrings, so each expected text must equal one log message
// exactly.
bool contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// A fresh database migrated once must reach the full layout, and a second migration must leave the
// schema text identical.
TEST(Migration, FreshDatabaseGetsEveryTableAndTrigger) {
  auto engine = makeEngine();
  Json envelope = engine->call("db.migrate", Json::object());
  // The envelope carries "result" on success; on failure the whole envelope is dumped so its error
  // and logs show in the test output.
  ASSERT_TRUE(envelope.contains("result")) << envelope.dump();
  auto lines = messages(envelope);
  EXPECT_EQ(lines.front(), "[DB] Running migrations...");
  EXPECT_EQ(lines[1], "[DB] Accounts table structure:");
  // The second log entry, the accounts structure line checked just above, carries a "detail" array
  // that must hold seven entries.
  EXPECT_EQ(envelope["logs"][1]["detail"].size(), 7u);
  EXPECT_EQ(lines.back(), "[DB] Migrations completed successfully");
  EXPECT_EQ(scalar(*engine, "SELECT count(*) FROM sqlite_schema WHERE type = 'table'"), "17");
  // Backup sequence triggers are counted by their common name prefix; the three checked by name
  // below cover the insert, delete and update suffixes.
  EXPECT_EQ(scalar(*engine, "SELECT count(*) FROM sqlite_schema WHERE type = 'trigger' AND name LIKE 'backup_seq_%'"),
            "24");
  for (const char* t :
       {"backup_seq_accounts_ins", "backup_seq_retirement_limits_del", "backup_seq_rebalancing_availability_upd"}) {
    // The trigger name is spliced into the SQL and compared with '=', so exactly one schema row
    // must carry that name.
    EXPECT_EQ(scalar(*engine, std::string("SELECT count(*) FROM sqlite_schema WHERE name = '") + t + "'"), "1") << t;
  }
  // Every record field exists as a column.
  EXPECT_EQ(ok(*engine, "db.tableInfo", {{"table", "price_sources"}}).size(), 18u);
  // Ten columns: the seven of the oldest accounts layout plus sub_portfolio_id, ikze_business and
  // oki_limit, the three that migration adds to an old file.
  EXPECT_EQ(ok(*engine, "db.tableInfo", {{"table", "accounts"}}).size(), 10u);

  // A second run changes nothing and adds no column.
  std::string schema = scalar(*engine, "SELECT group_concat(sql, ';') FROM sqlite_schema");
  auto again = messages(engine->call("db.migrate", Json::object()));
  // A line containing "Adding" would mean the second run added a column.
  for (const auto& line : again) EXPECT_EQ(line.find("Adding"), std::string::npos) << line;
  EXPECT_EQ(scalar(*engine, "SELECT group_concat(sql, ';') FROM sqlite_schema"), schema);
}

// A database as an early version left it: no added columns, an obsolete setting, no triggers.
std::vector<std::uint8_t> oldLayoutImage() {
  // Builds the old file on a private empty connection and serializes it to bytes, which the engine
  // then opens as its database.
  auto conn = sqlite::Connection::openEmpty();
  conn.exec(
      "CREATE TABLE accounts (id TEXT PRIMARY KEY, name TEXT NOT NULL, institution TEXT NOT NULL, type TEXT NOT NULL,"
      " currency TEXT NOT NULL DEFAULT 'PLN', created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL);"
      "INSERT INTO accounts VALUES ('aaaaaaaaaaaaaaaaaaaaaaaa', 'IKE', 'Broker', 'IKE', 'PLN', 1, 1);"
      "INSERT INTO accounts VALUES ('bbbbbbbbbbbbbbbbbbbbbbbb', 'Konto', 'Bank', 'REGULAR', 'PLN', 1, 1);"
      "CREATE TABLE assets (id TEXT PRIMARY KEY, ticker TEXT NOT NULL UNIQUE, name TEXT NOT NULL, type TEXT NOT NULL,"
      " metadata TEXT, created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL);"
      "INSERT INTO assets VALUES ('cccccccccccccccccccccccc', 'VWCE.DE', 'Vanguard', 'ETF', NULL, 1, 1);"
      "CREATE TABLE price_history (ticker TEXT NOT NULL, date TEXT NOT NULL, close REAL NOT NULL,"
      " currency TEXT NOT NULL, PRIMARY KEY (ticker, date));"
      "INSERT INTO price_history VALUES ('VWCE.DE', '2024-01-02', 100.5, 'EUR');"
      "CREATE TABLE app_settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
      "INSERT INTO app_settings VALUES ('yahoo_asset_types', '[\"STOCK\"]'), ('fx_source', 'nbp');");
  // Returns the serialized bytes of the whole database.
  return conn.serialize();
}

TEST(Migration, OldLayoutGainsColumnsAndLosesTheObsoleteSetting) {
  auto image = oldLayoutImage();
  auto engine = makeEngine(false);
  // open answers with a Json; success is taken as the absence of an "error" key.
  ASSERT_FALSE(engine->open(image.data(), image.size()).contains("error"));
  auto lines = messages(engine->call("db.migrate", Json::object()));
  for (const char* line :
       {"[DB] Adding missing sub_portfolio_id column to assets table",
        "[DB] Adding management_mode column to assets table",
        "[DB] Adding missing sub_portfolio_id column to accounts table",
        "[DB] Adding ikze_business column to accounts table", "[DB] Adding oki_limit column to accounts table"}) {
    EXPECT_TRUE(contains(lines, line)) << line;
  }
  // The added column takes its default of 0 in both stored accounts, which group_concat joins as
  // "0,0".
  EXPECT_EQ(scalar(*engine, "SELECT group_concat(ikze_business) FROM accounts"), "0,0");
  EXPECT_EQ(scalar(*engine, "SELECT management_mode FROM assets"), "GLOBAL");
  // The old price_history row gains source with its default 'sync' and a low column left NULL,
  // which ifnull shows as the text 'null'.
  EXPECT_EQ(scalar(*engine, "SELECT source || '|' || ifnull(low, 'null') FROM price_history"), "sync|null");
  // setting reports "<no row>" when the key is absent: the obsolete setting is deleted while
  // fx_source stays.
  EXPECT_EQ(setting(*engine, "yahoo_asset_types"), "<no row>");
  EXPECT_EQ(setting(*engine, "fx_source"), "nbp");
  // Seventeen tables, as on a fresh database: the tables this old file lacks are created too.
  EXPECT_EQ(scalar(*engine, "SELECT count(*) FROM sqlite_schema WHERE type = 'table'"), "17");
  // The existing rows are untouched, so neither the seed nor the default account runs.
  ok(*engine, "db.seedAssets", {{"now", kNow}});
  // Both calls find rows already present, so the asset count stays at 1 and the account count at
  // 2.
  ok(*engine, "db.ensureDefaultAccount", {{"now", kNow}});
  EXPECT_EQ(ok(*engine, "rows.count", {{"table", "assets"}}), 1);
  EXPECT_EQ(ok(*engine, "rows.count", {{"table", "accounts"}}), 2);
}

// The tables whose columns came later, each as the layout before them held it, with one stored row.
std::vector<std::uint8_t> earlierTablesImage() {
  // Each table here predates its later columns; the price_history layout already has source but
  // not low and high.
  auto conn = sqlite::Connection::openEmpty();
  conn.exec(
      "CREATE TABLE sub_portfolios (id TEXT PRIMARY KEY, name TEXT NOT NULL, color TEXT, description TEXT,"
      " created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL);"
      "INSERT INTO sub_portfolios VALUES ('s', 'Emerytura', NULL, NULL, 1, 1);"
      "CREATE TABLE transactions (id TEXT PRIMARY KEY, asset_id TEXT NOT NULL, account_id TEXT NOT NULL,"
      " type TEXT NOT NULL, date INTEGER NOT NULL, quantity REAL NOT NULL, price REAL NOT NULL,"
      " currency TEXT NOT NULL DEFAULT 'PLN', fx_rate REAL NOT NULL DEFAULT 1.0, fee REAL NOT NULL DEFAULT 0.0,"
      " notes TEXT, created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL);"
      "INSERT INTO transactions VALUES ('t', '', 'a', 'DEPOSIT', 0, 1, 100, 'PLN', 1, 0, NULL, 1, 1);"
      "CREATE TABLE market_cache (ticker TEXT PRIMARY KEY, price REAL NOT NULL, currency TEXT NOT NULL DEFAULT 'PLN',"
      " timestamp INTEGER NOT NULL);"
      "INSERT INTO market_cache VALUES ('CDR.WA', 130.5, 'PLN', 1);"
      "CREATE TABLE network_logs (id TEXT PRIMARY KEY, timestamp INTEGER NOT NULL, url TEXT NOT NULL,"
      " method TEXT NOT NULL, purpose TEXT NOT NULL, status_code INTEGER, response_time INTEGER, error TEXT);"
      "INSERT INTO network_logs VALUES ('n', 1, 'https://api.nbp.pl/', 'GET', 'nbp_fx', 200, 5, NULL);"
      "CREATE TABLE price_sources (id TEXT PRIMARY KEY, name TEXT NOT NULL, kind TEXT NOT NULL,"
      " url_template TEXT NOT NULL, api_key TEXT, headers TEXT, mapping TEXT NOT NULL, asset_types TEXT NOT NULL,"
      " ticker_map TEXT NOT NULL DEFAULT '{}', min_refresh_minutes INTEGER NOT NULL DEFAULT 60,"
      " position INTEGER NOT NULL, last_attempt_at INTEGER, last_error TEXT, created_at INTEGER NOT NULL,"
      " updated_at INTEGER NOT NULL);"
      "INSERT INTO price_sources VALUES ('p', 'Arkusz', 'sheet', 'https://x/', NULL, NULL, '{}', '[]', '{}', 60, 0,"
      " NULL, NULL, 1, 1);"
      // A layout between two additions: the source of a close is there, its range not yet.
      "CREATE TABLE price_history (ticker TEXT NOT NULL, date TEXT NOT NULL, close REAL NOT NULL,"
      " currency TEXT NOT NULL, source TEXT NOT NULL DEFAULT 'sync', PRIMARY KEY (ticker, date));"
      "INSERT INTO price_history VALUES ('CDR.WA', '2024-01-02', 120, 'PLN', 'import');");
  // Returns the serialized image, opened below like the old layout.
  return conn.serialize();
}

TEST(Migration, EarlierTablesGainTheirLaterColumnsAndKeepTheirRows) {
  auto image = earlierTablesImage();
  auto engine = makeEngine(false);
  ASSERT_FALSE(engine->open(image.data(), image.size()).contains("error"));
  auto lines = messages(engine->call("db.migrate", Json::object()));

  // Every record field of every table is a column now, whatever layout the table came from.
  Json schema = ok(*engine, "db.schema");
  // Each schema entry maps an object name to its SQL table and its record fields; after migration
  // the table's column count must equal the field count.
  for (const auto& [object, table] : schema["tables"].items()) {
    std::vector<std::string> columns;
    for (const auto& row : ok(*engine, "db.tableInfo", {{"table", table["table"]}})) columns.push_back(row["name"]);
    EXPECT_EQ(columns.size(), table["fields"].size()) << object;
  }

  // One read per table, paired with the text it must return.
  struct Case {
    const char* read;
    const char* expected;
  };
  // Every read joins values with '|' and turns NULL into 'null', so a column added without a value
  // and a stored value can be told apart.
  for (const Case& c : std::initializer_list<Case>{
           {"SELECT name || '|' || ifnull(benchmark_ticker, 'null') FROM sub_portfolios", "Emerytura|null"},
           {"SELECT price || '|' || ifnull(sub_portfolio_id, 'null') || '|' || ifnull(funded_tx_id, 'null') "
            "FROM transactions",
            "100.0|null|null"},
           {"SELECT price || '|' || ifnull(as_of_date, 'null') || '|' || ifnull(source, 'null') FROM market_cache",
            "130.5|null|null"},
           {"SELECT url || '|' || has_secret FROM network_logs", "https://api.nbp.pl/|0"},
           {"SELECT name || '|' || ifnull(active_rows, 'null') || '|' || ifnull(history_read_at, 'null') || '|' || "
            "ifnull(last_success_at, 'null') FROM price_sources",
            "Arkusz|null|null|null"},
           {"SELECT source || '|' || ifnull(low, 'null') || '|' || ifnull(high, 'null') FROM price_history",
            "import|null|null"},
       }) {
    // The price of 100 stored in a REAL column reads back as "100.0" in the concatenation.
    EXPECT_EQ(scalar(*engine, c.read), c.expected) << c.read;
  }

  // Only the first three steps announce what they add.
  for (const char* line : {"[DB] Adding benchmark_ticker column to sub_portfolios table",
                           "[DB] Adding missing sub_portfolio_id column to transactions table",
                           "[DB] Adding missing funded_tx_id column to transactions table"}) {
    EXPECT_TRUE(contains(lines, line)) << line;
  }
  for (const auto& line : lines) {
    // None of these table names may appear in any log line, so their columns are added without a
    // message.
    for (const char* quiet : {"market_cache", "network_logs", "price_sources", "price_history"})
      EXPECT_EQ(line.find(quiet), std::string::npos) << line;
  }
}

// Columns written in other letter case already exist, so migration must not add them again;
// sub_portfolios keeps its stored 'SPY'.
TEST(Migration, AColumnNamedInOtherLettersIsNotAddedAgain) {
  // Another tool's file: SQLite's column names know no case, so these columns are there already.
  auto engine = makeEngine();
  storeDirectly(*engine,
                "CREATE TABLE sub_portfolios (id TEXT PRIMARY KEY, name TEXT NOT NULL, color TEXT, description TEXT, "
                "Benchmark_Ticker TEXT, created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL); "
                "INSERT INTO sub_portfolios VALUES ('s', 'Emerytura', NULL, NULL, 'SPY', 1, 1); "
                "CREATE TABLE network_logs (id TEXT PRIMARY KEY, timestamp INTEGER NOT NULL, url TEXT NOT NULL, "
                "method TEXT NOT NULL, purpose TEXT NOT NULL, status_code INTEGER, response_time INTEGER, "
                "error TEXT, HAS_SECRET INTEGER NOT NULL DEFAULT 0)");
  ok(*engine, "db.migrate");
  EXPECT_EQ(scalar(*engine, "SELECT benchmark_ticker FROM sub_portfolios"), "SPY");
  // Nine columns: the eight of the earlier network_logs layout plus HAS_SECRET, with no second
  // has_secret added.
  EXPECT_EQ(ok(*engine, "db.tableInfo", {{"table", "network_logs"}}).size(), 9u);
}

TEST(ChangeCounter, CountsRowsOfUserDataOnly) {
  auto engine = makeEngine();
  ok(*engine, "db.migrate");
  // Migration alone writes no counter row.
  EXPECT_EQ(setting(*engine, "data_change_seq"), "<no row>");
  ok(*engine, "rows.insert",
     {{"table", "accounts"}, {"now", kNow}, {"values", {{"name", "A"}, {"institution", "B"}, {"type", "REGULAR"}}}});
  // Each change is counted per row: one account makes 1, three transactions make 1 + 3 = 4, then
  // three updated rows make 4 + 3 = 7.
  EXPECT_EQ(setting(*engine, "data_change_seq"), "1");

  Json three = Json::array();
  for (int i = 0; i < 3; ++i)
    three.push_back(
        {{"assetId", ""}, {"accountId", "x"}, {"type", "DEPOSIT"}, {"date", 0}, {"quantity", 1}, {"price", 10}});
  ok(*engine, "rows.insert", {{"table", "transactions"}, {"now", kNow}, {"values", three}});
  EXPECT_EQ(setting(*engine, "data_change_seq"), "4");
  // One UPDATE statement over three rows raises it by three, changed values or not.
  EXPECT_EQ(
      ok(*engine, "rows.update", {{"table", "transactions"}, {"where", {{"type", "DEPOSIT"}}}, {"set", {{"fee", 0}}}}),
      3);
  // rows.update returns the three rows it matched, and the counter rises by that count even though
  // fee was already 0.
  EXPECT_EQ(setting(*engine, "data_change_seq"), "7");

  ok(*engine, "rows.insert",
     {{"table", "marketCache"},
      {"now", kNow},
      {"values", {{"ticker", "USDPLN=X"}, {"price", 3.9}, {"timestamp", kNow}}}});
  ok(*engine, "rows.insert",
     {{"table", "appSettings"}, {"now", kNow}, {"values", {{"key", "fx_source"}, {"value", "nbp"}}}});
  // Rows written to marketCache and appSettings leave the counter at 7, so those two tables are
  // not counted.
  EXPECT_EQ(setting(*engine, "data_change_seq"), "7");
}

TEST(Seed, EmptyDatabaseGetsTheInstrumentsAndOneGeneralAccount) {
  auto engine = makeEngine();
  ok(*engine, "db.migrate");
  auto seedLines = messages(engine->call("db.seedAssets", {{"now", kNow}}));
  EXPECT_TRUE(contains(seedLines, "[SEED] Loaded 31 assets from seed file"));
  EXPECT_EQ(seedLines.back(), "[SEED] Successfully seeded 31 assets");
  // 26 stocks plus 5 ETFs make the 31 seeded assets.
  EXPECT_EQ(scalar(*engine, "SELECT count(*) FROM assets WHERE type = 'STOCK'"), "26");
  EXPECT_EQ(scalar(*engine, "SELECT count(*) FROM assets WHERE type = 'ETF'"), "5");
  EXPECT_EQ(scalar(*engine, "SELECT metadata FROM assets WHERE ticker = 'VWCE.DE'"),
            R"({"exchange":"GER","currency":"EUR","seed_source":"task003a"})");
  EXPECT_EQ(scalar(*engine, "SELECT name FROM assets WHERE ticker = 'ACG.WA'"), "AC Spólka Akcyjna");
  // A single distinct created_at that equals kNow shows every seeded row stamped with the passed
  // "now".
  EXPECT_EQ(scalar(*engine, "SELECT count(DISTINCT created_at) || ':' || min(created_at) FROM assets"),
            "1:" + std::to_string(kNow));
  EXPECT_EQ(
      scalar(*engine, "SELECT count(*) FROM assets WHERE management_mode = 'GLOBAL' AND sub_portfolio_id IS NULL"),
      "31");

  auto accountLines = messages(engine->call("db.ensureDefaultAccount", {{"now", kNow}}));
  EXPECT_EQ(accountLines, (std::vector<std::string>{"[DB] No accounts found, creating default \"Ogólne\" account",
                                                    "[DB] Created default \"Ogólne\" account"}));
  // rows.select returns fields under their camelCase record names, such as createdAt.
  Json accounts = ok(*engine, "rows.select", {{"table", "accounts"}});
  ASSERT_EQ(accounts.size(), 1u);
  EXPECT_EQ(accounts[0]["name"], "Ogólne");
  EXPECT_EQ(accounts[0]["institution"], "Portfel");
  EXPECT_EQ(accounts[0]["type"], "REGULAR");
  EXPECT_EQ(accounts[0]["currency"], "PLN");
  EXPECT_EQ(accounts[0]["createdAt"], kNow);

  // A second start adds nothing.
  auto again = messages(engine->call("db.seedAssets", {{"now", kNow}}));
  EXPECT_EQ(again.back(), "[SEED] Assets table already contains 31 records, skipping seeding");
  // With an account already present, ensureDefaultAccount logs nothing and adds no row.
  EXPECT_TRUE(messages(engine->call("db.ensureDefaultAccount", {{"now", kNow}})).empty());
  EXPECT_EQ(ok(*engine, "rows.count", {{"table", "accounts"}}), 1);
}

TEST(Seed, ARecordThatFailsIsLoggedAndTheRestLand) {
  auto engine = makeEngine();
  ok(*engine, "db.migrate");
  // The trigger aborts only the insert of ticker AAPL, so one seed record fails while the others
  // go in.
  storeDirectly(*engine,
                "CREATE TRIGGER refuse_aapl BEFORE INSERT ON assets WHEN NEW.ticker = 'AAPL' BEGIN SELECT RAISE(ABORT, "
                "'refused'); END");

  Json envelope = engine->call("db.seedAssets", {{"now", kNow}});
  ASSERT_TRUE(envelope.contains("result"));
  auto lines = messages(envelope);
  // The whole message must equal this text, so whatever SQLite error comes with it is not part of
  // the message string.
  EXPECT_TRUE(contains(lines, "[SEED] Failed to insert asset AAPL:"));
  // The closing line still reports 31, while only 31 − 1 = 30 rows land in the table.
  EXPECT_EQ(lines.back(), "[SEED] Successfully seeded 31 assets");
  EXPECT_EQ(ok(*engine, "rows.count", {{"table", "assets"}}), 30);
}

}  // namespace
}  // namespace vexilor::testing
