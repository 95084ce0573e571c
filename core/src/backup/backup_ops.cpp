// The backup operations: building, checking and restoring a backup, and the reminder's bookkeeping.
#include "api/engine.h"
#include "backup/backup_format.h"
#include "backup/backup_reminder.h"
#include "backup/backup_state.h"
#include "backup/backup_store.h"

namespace vexilor {
namespace {

// The file's text as the library can read it: half of a surrogate pair in a name (a script's backup of a
// name that held an emoji cut in two) would make it refuse the whole file, which a script reads; that half
// reads as U+FFFD, as the page writes such a half itself. `kept` holds the changed copy while it is read.
std::string_view readableText(std::string_view text, std::optional<std::string>& kept) {
  kept = loneSurrogatesReplaced(text);
  return kept ? std::string_view(*kept) : text;
}

}  // namespace

// The JSON backup: building it, checking a file, restoring one, and the bookkeeping of saved
// backups that the reminder reads.
void registerBackupOperations(Registry& registry) {
  // {includeSecrets?, now} -> {text, changeSeq}; the counter goes back to backup.record once the
  // file is saved.
  registry.add("backup.build", Access::Read, [](Context& ctx, const Json& args) {
    auto built = backup::buildBackup(ctx.db(), ctx.rows(), argFlag(args, "includeSecrets"), argInt(args, "now"));
    return Json{{"text", std::move(built.text)}, {"changeSeq", built.changeSeq}};
  });
  // {text} -> {version, timestamp, counts: {section: rows}}: the verdict, not the file again; a failure's
  // message is the user's text (code validation). The text is the file's, or {input} naming the file
  // the page staged, which backup.restore then reads in place as well.
  registry.add("backup.validate", Access::Plain, [](Context& ctx, const Json& args) {
    std::optional<std::string> kept;
    const auto validated = backup::validateBackup(readableText(argText(ctx, args, "text"), kept));
    Json counts = Json::object();
    for (const auto& section : backup::tableSections())
      if (auto rows = validated.rowCount(section.name)) counts[std::string(section.name)] = *rows;
    if (auto rows = validated.rowCount("priceHistory")) counts["priceHistory"] = *rows;
    return Json{{"version", backup::kBackupVersion}, {"timestamp", validated.timestamp}, {"counts", std::move(counts)}};
  });
  // {text, now}: validated, then everything in one transaction; nothing changes on failure.
  registry.add("backup.restore", Access::Write, [](Context& ctx, const Json& args) {
    std::optional<std::string> kept;
    const std::string_view text = readableText(argText(ctx, args, "text"), kept);
    const std::int64_t now = argInt(args, "now");
    // The rows are checked as they are written, so the file is read once; when anything fails, the
    // whole check in the file's order names the first problem, as a check before writing would, and
    // only a file that passes it answers with the database's refusal. The write is undone either way.
    try {
      backup::restoreBackup(ctx.db(), ctx.rows(), backup::validateBackup(text, false), now);
    } catch (const std::exception&) {
      backup::validateBackup(text);
      throw;
    }
    return Json(nullptr);
  });
  // {savedAt, changeSeq}: a backup file was saved.
  registry.add("backup.record", Access::Write, [](Context& ctx, const Json& args) {
    backup::recordBackup(ctx.db(), argInt(args, "savedAt"), argInt(args, "changeSeq"));
    return Json(nullptr);
  });
  registry.add("backup.markBaseline", Access::Write, [](Context& ctx, const Json&) {
    backup::markBackupBaseline(ctx.db());
    return Json(nullptr);
  });
  // {now} -> {showBar, hasUnbackedChanges, lastBackupAt, daysSinceBackup}: the reminder bar's state.
  registry.add("backup.reminderState", Access::Read, [](Context& ctx, const Json& args) {
    auto state = backup::evaluateBackupReminder(backup::readBackupState(ctx.db()), argInt(args, "now"));
    auto optional = [](const std::optional<std::int64_t>& v) { return v ? Json(*v) : Json(nullptr); };
    return Json{{"showBar", state.showBar},
                {"hasUnbackedChanges", state.hasUnbackedChanges},
                {"lastBackupAt", optional(state.lastBackupAt)},
                {"daysSinceBackup", optional(state.daysSinceBackup)}};
  });
  registry.add("backup.snoozeReminder", Access::Write, [](Context& ctx, const Json& args) {
    backup::snoozeBackupReminder(ctx.db(), argInt(args, "now"));
    return Json(nullptr);
  });
  // {now} -> whether tracking started now (only then is there anything to announce).
  registry.add("backup.startTracking", Access::Write, [](Context& ctx, const Json& args) {
    return Json(backup::startBackupTracking(ctx.db(), argInt(args, "now")));
  });
  registry.add("backup.readUsageState", Access::Read,
               [](Context& ctx, const Json&) { return backup::usageStateJson(backup::readUsageState(ctx.db())); });
}

}  // namespace vexilor
