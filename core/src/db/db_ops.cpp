// The db.* operations: migration and seed data at start, and the schema as the page sees it.
#include "api/engine.h"
#include "db/labels.h"
#include "db/migrate.h"
#include "db/schema.h"
#include "db/seed.h"
#include "util/error.h"

namespace vexilor {

void registerDatabaseOperations(Registry& registry) {
  // The migration is not wrapped: a failure stops where it happened and the start fails; nothing
  // is saved during a start, so the stored image stays as it was.
  registry.add("db.migrate", Access::Read, [](Context& ctx, const Json&) {
    db::migrateDatabase(ctx.db(), ctx.log);
    return Json(nullptr);
  });
  registry.add("db.seedAssets", Access::Read, [](Context& ctx, const Json& args) {
    db::seedAssets(ctx.db(), ctx.rows(), argInt(args, "now"), ctx.log);
    return Json(nullptr);
  });
  registry.add("db.ensureDefaultAccount", Access::Read, [](Context& ctx, const Json& args) {
    db::ensureDefaultAccount(ctx.db(), ctx.rows(), argInt(args, "now"), ctx.log);
    return Json(nullptr);
  });
  // Every opening already runs it; on its own it lets the benchmark time it on the page's engine.
  registry.add("db.quickCheck", Access::Read, [](Context& ctx, const Json&) {
    ctx.db().quickCheck();
    return Json("ok");
  });
  registry.add("db.tableInfo", Access::Read,
               [](Context& ctx, const Json& args) { return db::tableInfo(ctx.db(), argString(args, "table")); });

  // The schema as the page sees it: value lists and, per table object, its record fields.
  registry.add("db.schema", Access::Plain, [](Context&, const Json&) {
    Json lists = Json::object();
    for (const auto& list : db::valueLists()) {
      Json values = Json::array();
      for (auto v : list.values) values.push_back(std::string(v));
      lists[std::string(list.name)] = values;
    }
    Json tables = Json::object();
    for (const auto& t : db::tables()) {
      Json fields = Json::array();
      for (const auto& c : t.columns) fields.push_back(std::string(c.field));
      tables[std::string(t.objectName)] = {{"table", std::string(t.name)}, {"fields", fields}};
    }
    Json accountTypes = Json::array();
    for (auto v : db::accountTypes()) accountTypes.push_back(std::string(v));
    return Json{{"valueLists", lists}, {"tables", tables}, {"accountTypes", accountTypes}};
  });
  // The asset-type labels as {code: label}, in the order of the schema's list.
  registry.add("db.assetTypeLabels", Access::Plain, [](Context&, const Json&) {
    Json labels = Json::object();
    for (const auto& [code, label] : db::assetTypeLabels()) labels[std::string(code)] = std::string(label);
    return labels;
  });
}

}  // namespace vexilor
