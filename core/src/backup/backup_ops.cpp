#include "api/engine.h"
#include "backup/backup_format.h"
#include "backup/backup_state.h"
#include "backup/backup_store.h"

namespace vexilor {

// The JSON backup: building it, checking a file, restoring one, and the bookkeeping of saved
// backups that the reminder reads.
void registerBackupOperations(Registry& registry) {
  // {includeSecrets?, now} -> {text, changeSeq}; the counter goes back to backup.record once the
  // file is saved.
  registry.add("backup.build", Access::Read, [](Context& ctx, const Json& args) {
    auto built = backup::buildBackup(ctx.db(), ctx.rows(), argFlag(args, "includeSecrets"), argInt(args, "now"));
    return Json{{"text", std::move(built.text)}, {"changeSeq", built.changeSeq}};
  });
  // {text} -> the parsed file; a failure's message is the user's text (code validation).
  registry.add("backup.validate", Access::Plain,
               [](Context&, const Json& args) { return backup::validateBackup(argString(args, "text")).file; });
  // {text, now}: validated first, then everything in one transaction; nothing changes on failure.
  registry.add("backup.restore", Access::Write, [](Context& ctx, const Json& args) {
    const std::string text = argString(args, "text");
    const std::int64_t now = argInt(args, "now");
    backup::restoreBackup(ctx.db(), ctx.rows(), backup::validateBackup(text), now);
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
  registry.add("backup.readUsageState", Access::Read,
               [](Context& ctx, const Json&) { return backup::usageStateJson(backup::readUsageState(ctx.db())); });
}

}  // namespace vexilor
