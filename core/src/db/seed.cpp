// The built-in instrument list and the general account, written into a new database.
#include "db/seed.h"

#include <string>

#include "db/savepoint.h"
#include "db/seed_data.h"

namespace vexilor::db {

// Counting, parsing and the array check share the outer try. Any failure there is logged,
// rethrown, logged again by the outer catch and rethrown to the caller. A failure inside the
// insert loop is only logged.
void seedAssets(sqlite::Connection& conn, Rows& rows, std::int64_t now, LogSink& log) {
  const Table& assets = requireTable("assets");
  Json seed;
  try {
    log.log("[SEED] Checking if assets table needs seeding...");
    // A count with no filter: any row at all, seeded or added by hand, leaves the table untouched
    // and skips the seed.
    std::int64_t existing = rows.count(assets, nullptr);
    if (existing > 0) {
      log.log("[SEED] Assets table already contains " + std::to_string(existing) + " records, skipping seeding");
      return;
    }
    log.log("[SEED] Assets table is empty, loading seed data...");
    try {
      // A seed that parses but is not an array throws here, so it goes through the same two
      // log-and-rethrow steps as a parse error.
      seed = Json::parse(kAssetsSeedJson);
      if (!seed.is_array()) throw std::runtime_error("seed data is not an array");
    } catch (const std::exception& e) {
      log.error("[SEED] Error loading seed data:", e.what());
      throw;
    }
  } catch (const std::exception& e) {
    log.error("[SEED] Failed to initialize asset seed:", e.what());
    throw;
  }

  // An empty array is not an error: the function returns normally without inserting anything.
  if (seed.empty()) {
    log.log("[SEED] No seed data found, skipping");
    return;
  }
  log.log("[SEED] Loaded " + std::to_string(seed.size()) + " assets from seed file");
  for (const auto& item : seed) {
    // The ticker is read with a default so that the error log can name the record even when the
    // field is missing. The at() calls below throw for a missing field, which skips only this
    // record.
    std::string ticker = item.value("ticker", std::string());
    try {
      Json metadata = Json::object();
      metadata["exchange"] = item.at("exchange");
      metadata["currency"] = item.at("currency");
      metadata["seed_source"] = "task003a";
      Json record = {{"ticker", item.at("ticker")},
                     {"name", item.at("name")},
                     {"type", item.at("type")},
                     {"subPortfolioId", nullptr},
                     {"managementMode", "GLOBAL"},
                     {"metadata", metadata},
                     {"createdAt", now},
                     {"updatedAt", now}};
      // One savepoint per record. release() is reached only when insert returns, so a record whose
      // insert throws leaves its savepoint unreleased as it goes out of scope, and the loop moves
      // on.
      Savepoint sp(conn, "seed_asset");
      rows.insert(assets, record, now);
      sp.release();
    } catch (const std::exception& e) {
      log.error("[SEED] Failed to insert asset " + ticker + ":", e.what());
    }
  }
  log.log("[SEED] Successfully seeded " + std::to_string(seed.size()) + " assets");
}

// Every exception, including an unknown accounts table, is caught and logged, so callers never see
// a failure from here.
void ensureDefaultAccount(sqlite::Connection& conn, Rows& rows, std::int64_t now, LogSink& log) {
  try {
    const Table& accounts = requireTable("accounts");
    // Only a table with no accounts at all gets the default account. An existing account of any
    // name is enough to skip it.
    if (rows.count(accounts, nullptr) > 0) return;
    const std::string quoted = std::string("\"") + kDefaultAccountName + "\"";
    log.log("[DB] No accounts found, creating default " + quoted + " account");
    Savepoint sp(conn, "default_account");
    rows.insert(accounts,
                {{"name", kDefaultAccountName},
                 {"institution", "Portfel"},
                 {"type", "REGULAR"},
                 {"currency", "PLN"},
                 {"createdAt", now},
                 {"updatedAt", now}},
                now);
    sp.release();
    log.log("[DB] Created default " + quoted + " account");
  } catch (const std::exception& e) {
    log.error("[DB] Failed to ensure general account:", e.what());
  }
}

}  // namespace vexilor::db
