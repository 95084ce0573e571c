// The migration of every earlier database layout to the current schema, safe to run at every start.
#include "db/migrate.h"

#include <initializer_list>
#include <set>

#include "db/schema.h"
#include "util/error.h"

namespace vexilor::db {
namespace {

// The table's column names in small letters: SQLite's names know no case (ASCII letters), so a column
// another tool wrote as "Benchmark_Ticker" is there, and adding it again would fail the whole start.
std::set<std::string> columnNames(const sqlite::Connection& conn, const std::string& table) {
  // Uses a set so the lookup in addMissing is a plain find. Every column named in an Addition must
  // therefore be written in small letters, or it would never match and would be added a second
  // time.
  std::set<std::string> names;
  for (const auto& row : tableInfo(conn, table)) {
    std::string name = row["name"].get<std::string>();
    // Lowers only ASCII A–Z and leaves every other byte as it is, matching how SQLite folds case
    // in names.
    for (char& c : name)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    names.insert(std::move(name));
  }
  return names;
}

// One column to add when it is absent. `definition` is appended after the name in ALTER TABLE ADD
// COLUMN, so it holds the type and any constraints.
struct Addition {
  const char* column;
  const char* definition;
  const char* logLine;  // nullptr: added without a log line
};

// Reads the table's columns once, before any ALTER, and does not update `have` as it adds. The
// names within one `adds` list must therefore be distinct. The log line goes out before the ALTER,
// so a start that fails on it still shows which column it was adding.
void addMissing(sqlite::Connection& conn, LogSink& log, const std::string& table,
                std::initializer_list<Addition> adds) {
  auto have = columnNames(conn, table);
  for (const auto& a : adds) {
    if (have.count(a.column)) continue;
    if (a.logLine) log.log(a.logLine);
    conn.exec("ALTER TABLE " + table + " ADD COLUMN " + a.column + " " + a.definition);
  }
}

// An upsert on the data_change_seq setting. The first counted write creates it as '1'; later
// writes read the text as an integer, add one and store text again, because app_settings.value is
// TEXT (e.g. '41' becomes '42').
constexpr const char* kCounterStatement =
    "INSERT INTO app_settings (key, value) VALUES ('data_change_seq', '1') "
    "ON CONFLICT(key) DO UPDATE SET value = CAST(CAST(value AS INTEGER) + 1 AS TEXT)";

// Makes 8 × 3 = 24 triggers, named like backup_seq_assets_upd. IF NOT EXISTS makes a rerun
// harmless but keeps an existing trigger's body as it is. The tables are exactly those with
// userData set in schema.cpp, so a table added to one list needs adding to the other. app_settings
// is not among them, so the counter's own write never counts itself. FOR EACH ROW means a
// statement touching five rows raises the counter by five.
void createCounterTriggers(sqlite::Connection& conn) {
  static const char* const kTables[] = {"accounts",
                                        "sub_portfolios",
                                        "assets",
                                        "transactions",
                                        "rebalancing_strategies",
                                        "rebalancing_targets",
                                        "rebalancing_availability",
                                        "retirement_limits"};
  static const std::pair<const char*, const char*> kEvents[] = {
      {"ins", "INSERT"}, {"upd", "UPDATE"}, {"del", "DELETE"}};
  for (const char* table : kTables) {
    for (const auto& [suffix, event] : kEvents) {
      conn.exec(std::string("CREATE TRIGGER IF NOT EXISTS backup_seq_") + table + "_" + suffix + " AFTER " + event +
                " ON " + table + " FOR EACH ROW BEGIN " + kCounterStatement + "; END");
    }
  }
}

// CREATE TABLE IF NOT EXISTS leaves an existing table as it was. Each column added after a table's
// first layout is therefore also given to addMissing. A freshly created table already has it, and
// addMissing skips it.
void runMigration(sqlite::Connection& conn, LogSink& log) {
  log.log("[DB] Running migrations...");

  conn.exec(
      "CREATE TABLE IF NOT EXISTS accounts ("
      "id TEXT PRIMARY KEY, name TEXT NOT NULL, institution TEXT NOT NULL, type TEXT NOT NULL, "
      "currency TEXT NOT NULL DEFAULT 'PLN', created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL)");
  // Logs the accounts layout before its own additions below, so the log shows the columns the
  // stored file came with.
  log.log("[DB] Accounts table structure:", tableInfo(conn, "accounts"));

  conn.exec(
      "CREATE TABLE IF NOT EXISTS sub_portfolios ("
      "id TEXT PRIMARY KEY, name TEXT NOT NULL, color TEXT, description TEXT, benchmark_ticker TEXT, "
      "created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL)");
  // benchmark_ticker is in the CREATE as well: a new table gets it there, an older one gets it
  // here.
  addMissing(conn, log, "sub_portfolios",
             {{"benchmark_ticker", "TEXT", "[DB] Adding benchmark_ticker column to sub_portfolios table"}});

  conn.exec(
      "CREATE TABLE IF NOT EXISTS assets ("
      "id TEXT PRIMARY KEY, ticker TEXT NOT NULL UNIQUE, name TEXT NOT NULL, type TEXT NOT NULL, "
      "sub_portfolio_id TEXT REFERENCES sub_portfolios (id) ON DELETE SET NULL, metadata TEXT, "
      "created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL)");
  // management_mode is not in the CREATE, so even a new database gets it through this ALTER.
  // SQLite accepts a NOT NULL column added to a table with rows only when it has a default, which
  // 'GLOBAL' provides.
  addMissing(
      conn, log, "assets",
      {{"sub_portfolio_id", "TEXT", "[DB] Adding missing sub_portfolio_id column to assets table"},
       {"management_mode", "TEXT NOT NULL DEFAULT 'GLOBAL'", "[DB] Adding management_mode column to assets table"}});

  // These accounts columns are all outside the CREATE at the top, so every database takes them
  // through this ALTER.
  addMissing(conn, log, "accounts",
             {{"sub_portfolio_id", "TEXT", "[DB] Adding missing sub_portfolio_id column to accounts table"},
              {"ikze_business", "INTEGER NOT NULL DEFAULT 0", "[DB] Adding ikze_business column to accounts table"},
              {"oki_limit", "TEXT", "[DB] Adding oki_limit column to accounts table"}});

  conn.exec(
      "CREATE TABLE IF NOT EXISTS transactions ("
      "id TEXT PRIMARY KEY, asset_id TEXT NOT NULL REFERENCES assets (id), "
      "account_id TEXT NOT NULL REFERENCES accounts (id), type TEXT NOT NULL, date INTEGER NOT NULL, "
      "quantity REAL NOT NULL, price REAL NOT NULL, currency TEXT NOT NULL DEFAULT 'PLN', "
      "fx_rate REAL NOT NULL DEFAULT 1.0, fee REAL NOT NULL DEFAULT 0.0, notes TEXT, "
      "created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL)");
  // The two transactions columns are absent from the CREATE above, so every database, new or old,
  // gets them here.
  addMissing(conn, log, "transactions",
             {{"sub_portfolio_id", "TEXT", "[DB] Adding missing sub_portfolio_id column to transactions table"},
              {"funded_tx_id", "TEXT", "[DB] Adding missing funded_tx_id column to transactions table"}});

  conn.exec(
      "CREATE TABLE IF NOT EXISTS market_cache ("
      "ticker TEXT PRIMARY KEY, price REAL NOT NULL, currency TEXT NOT NULL DEFAULT 'PLN', timestamp INTEGER NOT "
      "NULL)");
  conn.exec(
      "CREATE TABLE IF NOT EXISTS network_logs ("
      "id TEXT PRIMARY KEY, timestamp INTEGER NOT NULL, url TEXT NOT NULL, method TEXT NOT NULL, "
      "purpose TEXT NOT NULL, status_code INTEGER, response_time INTEGER, error TEXT)");
  conn.exec("CREATE TABLE IF NOT EXISTS app_settings (key TEXT PRIMARY KEY, value TEXT NOT NULL)");
  conn.exec(
      "CREATE TABLE IF NOT EXISTS price_history ("
      "ticker TEXT NOT NULL, date TEXT NOT NULL, close REAL NOT NULL, currency TEXT NOT NULL, "
      "source TEXT NOT NULL DEFAULT 'sync', low REAL, high REAL, PRIMARY KEY (ticker, date))");
  conn.exec(
      "CREATE TABLE IF NOT EXISTS fx_history ("
      "currency TEXT NOT NULL, date TEXT NOT NULL, mid REAL NOT NULL, PRIMARY KEY (currency, date))");
  conn.exec(
      "CREATE TABLE IF NOT EXISTS history_sync ("
      "series_key TEXT PRIMARY KEY, covered_from TEXT, covered_to TEXT, last_attempt_at INTEGER, last_error TEXT)");
  conn.exec(
      "CREATE TABLE IF NOT EXISTS rebalancing_strategies ("
      "id TEXT PRIMARY KEY, name TEXT NOT NULL, is_active INTEGER NOT NULL DEFAULT 1, "
      "created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL)");
  conn.exec(
      "CREATE TABLE IF NOT EXISTS rebalancing_targets ("
      "strategy_id TEXT NOT NULL REFERENCES rebalancing_strategies (id), ticker TEXT NOT NULL, "
      "target_pct TEXT NOT NULL, display_order INTEGER NOT NULL, created_at INTEGER NOT NULL, "
      "updated_at INTEGER NOT NULL, PRIMARY KEY (strategy_id, ticker))");
  conn.exec(
      "CREATE TABLE IF NOT EXISTS rebalancing_availability ("
      "account_id TEXT NOT NULL REFERENCES accounts (id), ticker TEXT NOT NULL, PRIMARY KEY (account_id, ticker))");
  conn.exec(
      "CREATE TABLE IF NOT EXISTS retirement_limits ("
      "kind TEXT PRIMARY KEY, amount TEXT NOT NULL, year INTEGER NOT NULL, updated_at INTEGER NOT NULL)");
  conn.exec(
      "CREATE TABLE IF NOT EXISTS price_sources ("
      "id TEXT PRIMARY KEY, name TEXT NOT NULL, kind TEXT NOT NULL, url_template TEXT NOT NULL, api_key TEXT, "
      "headers TEXT, mapping TEXT NOT NULL, asset_types TEXT NOT NULL, ticker_map TEXT NOT NULL DEFAULT '{}', "
      "min_refresh_minutes INTEGER NOT NULL DEFAULT 60, position INTEGER NOT NULL, last_attempt_at INTEGER, "
      "last_error TEXT, created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL)");
  conn.exec(
      "CREATE TABLE IF NOT EXISTS instrument_catalog ("
      "source_id TEXT NOT NULL REFERENCES price_sources(id), ticker TEXT NOT NULL, google_ticker TEXT, isin TEXT, "
      "name TEXT NOT NULL, type TEXT, listing_currency TEXT, dimensions TEXT NOT NULL, refreshed_at INTEGER NOT NULL, "
      "PRIMARY KEY (source_id, ticker))");
  conn.exec(
      "CREATE TABLE IF NOT EXISTS price_status ("
      "source_id TEXT NOT NULL, ticker TEXT NOT NULL, status TEXT NOT NULL, detail TEXT, checked_at INTEGER NOT NULL, "
      "PRIMARY KEY (source_id, ticker))");

  // These additions are silent (no log line). The price_history columns below also appear in its
  // CREATE, so only older tables get them.
  addMissing(conn, log, "market_cache", {{"as_of_date", "TEXT", nullptr}, {"source", "TEXT", nullptr}});
  addMissing(conn, log, "price_sources",
             {{"active_rows", "INTEGER", nullptr},
              {"history_read_at", "INTEGER", nullptr},
              {"last_success_at", "INTEGER", nullptr}});
  addMissing(
      conn, log, "price_history",
      {{"source", "TEXT NOT NULL DEFAULT 'sync'", nullptr}, {"low", "REAL", nullptr}, {"high", "REAL", nullptr}});
  addMissing(conn, log, "network_logs", {{"has_secret", "INTEGER NOT NULL DEFAULT 0", nullptr}});

  // Removes that one settings row at each start; when it is absent this changes nothing.
  conn.exec("DELETE FROM app_settings WHERE key = 'yahoo_asset_types'");

  // Runs after app_settings is created above, because every trigger body writes to it.
  createCounterTriggers(conn);

  log.log("[DB] Migrations completed successfully");
}

}  // namespace

Json tableInfo(const sqlite::Connection& conn, const std::string& table) {
  Json rows = Json::array();
  sqlite::Statement stmt(conn, "SELECT * FROM pragma_table_info(?)");
  stmt.bind(1, table);
  while (stmt.step()) rows.push_back(stmt.rowAsObject());
  return rows;
}

// Steps that ran before a failure stay on the connection, since no savepoint wraps them. Only
// std::exception failures are logged here; `throw;` passes on the same object with its own type.
void migrateDatabase(sqlite::Connection& conn, LogSink& log) {
  try {
    runMigration(conn, log);
  } catch (const std::exception& e) {
    log.error("[DB] Migration failed:", e.what());
    throw;
  }
}

}  // namespace vexilor::db
