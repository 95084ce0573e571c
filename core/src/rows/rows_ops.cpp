// The rows.* operations: record-level reads and writes of every table, by the page's table names.
#include "api/engine.h"
#include "rows/rows.h"
#include "util/error.h"

namespace vexilor {
namespace {

// The table argument is resolved by name through requireTable before any row access, so every
// operation here fails on an unknown table name before reading the other arguments.
const db::Table& tableArg(const Json& args) { return db::requireTable(argString(args, "table")); }

}  // namespace

// Record-level access to every table, the counterpart of a query builder's table objects.
void registerRowOperations(Registry& registry) {
  registry.add("rows.select", Access::Read, [](Context& ctx, const Json& args) {
    // A limit that is missing or not an integer (a fraction or a text, say) reaches select as -1.
    Json limit = argOptional(args, "limit");
    return ctx.rows().select(tableArg(args), argOptional(args, "where"), argOptional(args, "orderBy"),
                             limit.is_number_integer() ? limit.get<std::int64_t>() : -1);
  });
  registry.add("rows.count", Access::Read, [](Context& ctx, const Json& args) {
    return Json(ctx.rows().count(tableArg(args), argOptional(args, "where")));
  });
  registry.add("rows.insert", Access::Write, [](Context& ctx, const Json& args) {
    const db::Table& table = tableArg(args);
    std::int64_t now = argInt(args, "now");
    const Json& values = argValue(args, "values");
    // An array of values inserts each record in turn with the same `now` and answers the written
    // records in the same order; an error on one record stops the loop after the earlier inserts
    // have run.
    if (values.is_array()) {
      Json out = Json::array();
      for (const auto& record : values) out.push_back(ctx.rows().insert(table, record, now));
      return out;
    }
    return ctx.rows().insert(table, values, now);
  });
  registry.add("rows.update", Access::Write, [](Context& ctx, const Json& args) {
    // The filter is read with argValue here and in rows.delete, where select and count read it
    // with argOptional.
    return Json(ctx.rows().update(tableArg(args), argValue(args, "where"), argValue(args, "set")));
  });
  registry.add("rows.delete", Access::Write, [](Context& ctx, const Json& args) {
    return Json(ctx.rows().remove(tableArg(args), argValue(args, "where")));
  });
}

}  // namespace vexilor
