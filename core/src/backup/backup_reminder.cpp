// When to remind the user to keep a backup elsewhere, from the counters and times in the settings.
#include "backup/backup_reminder.h"

#include <string>
#include <string_view>

#include "backup/backup_state.h"
#include "dates/dates.h"
#include "settings/settings.h"
#include "util/numbers.h"

namespace vexilor::backup {
namespace {

constexpr std::string_view kChangeSeq = "data_change_seq";
constexpr std::string_view kBaselineSeq = "backup_baseline_seq";
constexpr std::string_view kLastBackupAt = "last_backup_at";
constexpr std::string_view kSnoozedUntil = "backup_reminder_snoozed_until";
constexpr std::string_view kTrackingStartedAt = "backup_tracking_started_at";

std::optional<std::int64_t> digits(const sqlite::Connection& db, std::string_view key) {
  return digitsValue(settings::readSetting(db, key));
}

// A time no calendar holds cannot be shown or counted from: it is as if there were none.
std::optional<std::int64_t> instant(const sqlite::Connection& db, std::string_view key) {
  auto value = digits(db, key);
  return value && dates::isInstant(*value) ? value : std::nullopt;
}

}  // namespace

BackupState readBackupState(const sqlite::Connection& db) {
  BackupState state;
  state.lastBackupAt = instant(db, kLastBackupAt);
  state.trackingStartedAt = instant(db, kTrackingStartedAt);
  state.snoozedUntil = digits(db, kSnoozedUntil);
  state.changeSeq = digits(db, kChangeSeq);
  state.baselineSeq = digits(db, kBaselineSeq);
  sqlite::Statement any(db, "SELECT 1 FROM transactions LIMIT 1");
  state.hasData = any.step();
  return state;
}

ReminderState evaluateBackupReminder(const BackupState& state, std::int64_t now) {
  ReminderState out;
  out.lastBackupAt = state.lastBackupAt;
  if (state.lastBackupAt) {
    const std::int64_t elapsed = now - *state.lastBackupAt;
    // Rounded down, also before the backup's time (a clock set back).
    out.daysSinceBackup = elapsed >= 0 ? elapsed / kDayMs : -((-elapsed + kDayMs - 1) / kDayMs);
  }
  if (!state.hasData) return out;
  const auto reference = state.lastBackupAt ? state.lastBackupAt : state.trackingStartedAt;
  const bool due = reference && now - *reference >= kReminderDueMs;
  // A snooze lasts 7 days: one that ends later was stored while the clock ran ahead (and was then set
  // back), and would otherwise hide the bar for as long as the clock was wrong.
  const bool snoozed = state.snoozedUntil && now < *state.snoozedUntil &&
                       numbers::saturatingSub(*state.snoozedUntil, now) <= kReminderSnoozeMs;
  out.showBar = due && !snoozed;
  out.hasUnbackedChanges = state.changeSeq.value_or(0) != state.baselineSeq.value_or(-1);
  return out;
}

void snoozeBackupReminder(sqlite::Connection& db, std::int64_t now) {
  settings::writeSetting(db, kSnoozedUntil, std::to_string(now + kReminderSnoozeMs));
}

bool startBackupTracking(sqlite::Connection& db, std::int64_t now) {
  if (instant(db, kTrackingStartedAt)) return false;
  settings::writeSetting(db, kTrackingStartedAt, std::to_string(now));
  return true;
}

}  // namespace vexilor::backup
