#pragma once
// Seed data of a new database: the built-in instruments and the general account.

#include <cstdint>

#include "rows/rows.h"
#include "util/log.h"

namespace vexilor::db {

// Fills an empty assets table with the built-in instrument list. One bad record is logged and skipped.
void seedAssets(sqlite::Connection& conn, Rows& rows, std::int64_t now, LogSink& log);

// Creates the general account when there is no account at all. Never fails: a failure is logged.
void ensureDefaultAccount(sqlite::Connection& conn, Rows& rows, std::int64_t now, LogSink& log);

inline constexpr const char* kDefaultAccountName = "Ogólne";

}  // namespace vexilor::db
