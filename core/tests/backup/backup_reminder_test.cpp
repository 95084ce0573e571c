/*
 * Checks the backup reminder in two ways. First it tests the pure function evaluateBackupReminder
 * against a table of stored states and clock readings. Then it drives the engine's backup commands
 * on a started database through the BackupReminderStore fixture. The reference time is the last
 * backup when one is stored, otherwise the start of tracking. The bar shows from thirty days after
 * that time, unless a snooze or an empty database holds it back. The store test calls
 * startTracking, snoozeReminder and record in that order and reads the reminder state after each
 * step.
 */
#include <gtest/gtest.h>

#include "backup/backup_reminder.h"
#include "test_support.h"

namespace vexilor::testing {
namespace {

using backup::BackupState;
using backup::evaluateBackupReminder;
// Milliseconds in one day (86,400 seconds × 1,000). Every time in these tests is a millisecond
// count, so 30 * kDay is the thirty-day mark counted from time 0.
constexpr std::int64_t kDay = 86'400'000;

TEST(BackupReminder, DueThirtyDaysAfterTheReferenceTimeAndNotBefore) {
  // Each row names itself in `what`, so a failed expectation reports which row broke. The
  // designated initializers set only the BackupState fields a case needs; the others keep their
  // default values. That is how "no reference time" ends up with neither a backup time nor a
  // tracking start.
  struct Case {
    const char* what;
    BackupState state;
    std::int64_t now;
    bool showBar;
  } cases[] = {
      {"tracking, a millisecond short", {.trackingStartedAt = 0, .hasData = true}, 30 * kDay - 1, false},
      {"tracking, 30 days", {.trackingStartedAt = 0, .hasData = true}, 30 * kDay, true},
      {"backup, a millisecond short",
       {.lastBackupAt = kDay, .trackingStartedAt = 0, .hasData = true},
       31 * kDay - 1,
       false},
      {"backup, 30 days", {.lastBackupAt = kDay, .trackingStartedAt = 0, .hasData = true}, 31 * kDay, true},
      {"no transactions", {.lastBackupAt = 0, .trackingStartedAt = 0, .hasData = false}, 400 * kDay, false},
      {"no reference time", {.hasData = true}, 400 * kDay, false},
      {"snoozed at day 31", {.trackingStartedAt = 0, .snoozedUntil = 38 * kDay, .hasData = true}, 38 * kDay - 1, false},
      {"snooze over at day 38", {.trackingStartedAt = 0, .snoozedUntil = 38 * kDay, .hasData = true}, 38 * kDay, true},
      // Snoozed while the clock ran a year ahead, then set right: the snooze still lasts no more than 7 days.
      {"snooze from a clock set back",
       {.trackingStartedAt = 0, .snoozedUntil = 407 * kDay, .hasData = true},
       40 * kDay,
       true},
      {"snooze of exactly 7 days",
       {.trackingStartedAt = 0, .snoozedUntil = 47 * kDay, .hasData = true},
       40 * kDay,
       false},
  };
  // A backup at day 1 moves the due time to day 31, so the backup time outranks trackingStartedAt
  // when both are set. A snooze ending 7 days after now (47 at now 40) holds the bar back. One
  // ending further ahead (407 at now 40) is disregarded, and the bar shows.
  for (const auto& c : cases) EXPECT_EQ(evaluateBackupReminder(c.state, c.now).showBar, c.showBar) << c.what;

  // A backup at 0 read 45 days and 5 ms later gives daysSinceBackup 45: whole days, with the extra
  // milliseconds dropped. lastBackupAt is echoed back as stored.
  auto shown = evaluateBackupReminder({.lastBackupAt = 0, .hasData = true}, 45 * kDay + 5);
  EXPECT_EQ(shown.daysSinceBackup, 45);
  EXPECT_EQ(shown.lastBackupAt, 0);
  // With only a tracking start and no backup there is no day count at all, not a count from the
  // tracking start.
  EXPECT_EQ(evaluateBackupReminder({.trackingStartedAt = 0, .hasData = true}, 45 * kDay).daysSinceBackup, std::nullopt);
}

TEST(BackupReminder, UnbackedChangesCompareTheCounterWithTheBaseline) {
  // With data present and neither counter set, the state still reports unbacked changes. A counter
  // of 5 with no baseline does too. Only an equal baseline clears the flag, and no data means
  // never flagged.
  EXPECT_TRUE(evaluateBackupReminder({.hasData = true}, 0).hasUnbackedChanges);
  EXPECT_TRUE(evaluateBackupReminder({.hasData = true, .changeSeq = 5}, 0).hasUnbackedChanges);
  EXPECT_FALSE(evaluateBackupReminder({.hasData = true, .changeSeq = 5, .baselineSeq = 5}, 0).hasUnbackedChanges);
  EXPECT_FALSE(evaluateBackupReminder({.hasData = false, .changeSeq = 5}, 0).hasUnbackedChanges);
}

// Fixture over a started engine. `state` asks for the reminder state at a given time. `setSetting`
// replaces one appSettings row. `addTransaction` stores a BUY of asset a1 in the first listed
// account, so the test inserts asset a1 before calling it.
class BackupReminderStore : public StartedEngine {
 protected:
  Json state(std::int64_t now) { return ok(*engine, "backup.reminderState", {{"now", now}}); }
  void setSetting(const std::string& key, const std::string& value) {
    // Deleting the key's row first leaves only the new value once the insert runs, whether or not
    // the key existed.
    ok(*engine, "rows.delete", {{"table", "appSettings"}, {"where", {{"key", key}}}});
    insert("appSettings", {{"key", key}, {"value", value}});
  }
  void addTransaction() {
    auto account = ok(*engine, "rows.select", {{"table", "accounts"}}).at(0)["id"];
    insert("transactions", {{"assetId", "a1"},
                            {"accountId", account},
                            {"type", "BUY"},
                            {"date", kNow},
                            {"quantity", 1},
                            {"price", 1},
                            {"currency", "PLN"},
                            {"fxRate", 1},
                            {"fee", 0}});
  }
};

TEST_F(BackupReminderStore, TracksOnceAndFollowsBackupsSnoozesAndChanges) {
  // startTracking answers true the first time only. The second call, a day later, answers false
  // and leaves the stored start at kNow.
  EXPECT_EQ(ok(*engine, "backup.startTracking", {{"now", kNow}}), true);
  EXPECT_EQ(ok(*engine, "backup.startTracking", {{"now", kNow + kDay}}), false);
  EXPECT_EQ(setting(*engine, "backup_tracking_started_at"), std::to_string(kNow));
  // Tracking is 40 days old, yet with no transactions the bar stays hidden.
  EXPECT_EQ(state(kNow + 40 * kDay)["showBar"], false) << "no transactions";

  insert("assets", {{"id", "a1"}, {"ticker", "CDR"}, {"name", "CD Projekt"}, {"type", "STOCK"}});
  addTransaction();
  // The same boundary as the pure function: 30 days minus a millisecond hides the bar, exactly 30
  // days shows it.
  EXPECT_EQ(state(kNow + 30 * kDay - 1)["showBar"], false);
  EXPECT_EQ(state(kNow + 30 * kDay)["showBar"], true);
  EXPECT_EQ(state(kNow)["hasUnbackedChanges"], true);

  // A snooze taken at day 31 holds until day 38, seven days on, and no longer.
  ok(*engine, "backup.snoozeReminder", {{"now", kNow + 31 * kDay}});
  EXPECT_EQ(state(kNow + 38 * kDay - 1)["showBar"], false);
  EXPECT_EQ(state(kNow + 38 * kDay)["showBar"], true);

  // A backup at day 33 clears the snooze and the unbacked changes.
  const auto seq = std::stoll(setting(*engine, "data_change_seq"));
  // record receives the counter read just before, so the baseline matches the current counter and
  // no unbacked change is left.
  ok(*engine, "backup.record", {{"savedAt", kNow + 33 * kDay}, {"changeSeq", seq}});
  EXPECT_EQ(setting(*engine, "backup_reminder_snoozed_until"), "<no row>");
  Json after = state(kNow + 34 * kDay);
  EXPECT_EQ(after["showBar"], false);
  EXPECT_EQ(after["hasUnbackedChanges"], false);
  // Day 34 minus the backup at day 33 gives one day. Day 63 is thirty days after that backup, so
  // the bar comes back.
  EXPECT_EQ(after["daysSinceBackup"], 1);
  EXPECT_EQ(state(kNow + 63 * kDay)["showBar"], true);

  // A setting or a price changes nothing; a transaction does.
  setSetting("theme", "dark");
  insert("priceHistory",
         {{"ticker", "CDR"}, {"date", "2025-12-01"}, {"close", 100}, {"currency", "PLN"}, {"source", "manual"}});
  // Neither the settings write nor the price row moved the change counter. The transaction added
  // next does move it.
  EXPECT_EQ(state(kNow + 34 * kDay)["hasUnbackedChanges"], false);
  addTransaction();
  EXPECT_EQ(state(kNow + 34 * kDay)["hasUnbackedChanges"], true);

  // A last backup stored as anything but digits, or as a time no calendar holds, counts as none.
  for (const char* stored : {"12a", "8640000000000001", "9223372036854775807"}) {
    setSetting("last_backup_at", stored);
    EXPECT_EQ(state(kNow + 34 * kDay)["lastBackupAt"], nullptr) << stored;
    EXPECT_EQ(state(kNow + 34 * kDay)["showBar"], true) << stored << ": tracking started 34 days ago";
  }
}

}  // namespace
}  // namespace vexilor::testing
