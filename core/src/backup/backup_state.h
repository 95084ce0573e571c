#pragma once
// The backup bookkeeping and usage state kept in the settings: counters, times and their reading.

#include <cstdint>
#include <optional>

#include "sqlite/connection.h"

namespace vexilor::backup {

// The usage state kept in three settings keys as decimal digits. A stored value that is not made
// only of digits (or does not fit) reads as absent.
struct UsageState {
  std::optional<std::int64_t> termsAcceptedAt;
  std::optional<std::int64_t> nextPromptAt;
  std::int64_t promptOrdinal = 0;
};

UsageState readUsageState(const sqlite::Connection& db);
// Absent values delete their key; the others are written as decimal digits. Runs inside the caller's
// write.
void writeUsageState(sqlite::Connection& db, const UsageState& state);

// The change counter of the user-data tables (0 when absent or damaged).
std::int64_t readChangeSeq(const sqlite::Connection& db);
// A saved backup: the time it was saved, the counter as it was when its content was read (changes
// made while the file was being saved are not in it, so they stay unbacked), and no snooze.
void recordBackup(sqlite::Connection& db, std::int64_t savedAt, std::int64_t changeSeqAtBuild);
// A restore: the restored content counts as backed up; the time of the last backup stays.
void markBackupBaseline(sqlite::Connection& db);

// A settings value made only of the digits 0 to 9 that fits the type; otherwise nothing.
std::optional<std::int64_t> digitsValue(const std::optional<std::string>& text);

}  // namespace vexilor::backup
