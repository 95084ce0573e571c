// When to remind the user to keep a backup elsewhere, from the counters and times in the settings.
#pragma once

#include <cstdint>
#include <optional>

#include "sqlite/connection.h"

namespace vexilor::backup {

inline constexpr std::int64_t kDayMs = 86'400'000;
inline constexpr std::int64_t kReminderDueMs = 30 * kDayMs;
inline constexpr std::int64_t kReminderSnoozeMs = 7 * kDayMs;

// The stored state; a value that is not made only of digits reads as absent.
struct BackupState {
  std::optional<std::int64_t> lastBackupAt;
  std::optional<std::int64_t> trackingStartedAt;
  std::optional<std::int64_t> snoozedUntil;
  bool hasData = false;  // at least one transaction
  std::optional<std::int64_t> changeSeq;
  std::optional<std::int64_t> baselineSeq;
};

struct ReminderState {
  bool showBar = false;
  bool hasUnbackedChanges = false;
  std::optional<std::int64_t> lastBackupAt;
  std::optional<std::int64_t> daysSinceBackup;  // whole days, rounded down
};

BackupState readBackupState(const sqlite::Connection& db);
// Pure: due after 30 days from the last backup (or the start of tracking), unless snoozed; unbacked
// changes while the counter differs from the baseline. Nothing of either without transactions.
ReminderState evaluateBackupReminder(const BackupState& state, std::int64_t now);

// Hides the bar for 7 days from now.
void snoozeBackupReminder(sqlite::Connection& db, std::int64_t now);
// Starts tracking once per database; answers whether it started now.
bool startBackupTracking(sqlite::Connection& db, std::int64_t now);

}  // namespace vexilor::backup
