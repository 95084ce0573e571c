#pragma once
// A backup built from the database, and a checked backup restored into it.

#include <cstdint>
#include <string>

#include "backup/backup_format.h"
#include "rows/rows.h"
#include "sqlite/connection.h"

namespace vexilor::backup {

struct BuiltBackup {
  std::string text;            // the compact JSON of the file
  std::int64_t changeSeq = 0;  // the change counter as it was when the content was read
};

// Every user table, the price history that cannot be fetched again and the usage state. API keys
// travel only with includeSecrets (a text about to be encrypted).
BuiltBackup buildBackup(const sqlite::Connection& db, const db::Rows& rows, bool includeSecrets, std::int64_t now);

// Replaces the user data with the backup's, inside the caller's transaction, and marks the restored
// state as backed up. Each row is checked as it is written; a row that breaks a rule or that the
// database refuses throws, and the caller's transaction undoes everything.
void restoreBackup(sqlite::Connection& db, db::Rows& rows, const ValidatedBackup& backup, std::int64_t now);

}  // namespace vexilor::backup
