#pragma once
// Migration of stored databases to the current schema.

#include <string>

#include "sqlite/connection.h"
#include "util/json.h"
#include "util/log.h"

namespace vexilor::db {

// Brings any earlier layout of the database up to the current schema. Only ever adds tables, columns
// and triggers; safe to run at every start. A failure stops where it happened and is rethrown.
void migrateDatabase(sqlite::Connection& conn, LogSink& log);

// The rows of PRAGMA table_info for one table (an empty array when the table does not exist).
Json tableInfo(const sqlite::Connection& conn, const std::string& table);

}  // namespace vexilor::db
