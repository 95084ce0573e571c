// Record-level access to the tables: names checked against the schema, every value bound.
#include "rows/rows.h"

#include <cmath>
#include <string>
#include <vector>

#include "util/error.h"
#include "util/numbers.h"

namespace vexilor::db {
namespace {

const Column& requireField(const Table& table, const std::string& field) {
  if (const Column* c = table.byField(field)) return *c;
  throw CoreError(error_code::kInvalidArgument, "Unknown field " + field + " of table " + std::string(table.name),
                  Json{{field, "unknown field"}});
}

// The value as it is stored in the column.
Json toStored(const Table& table, const Column& column, const Json& value) {
  if (value.is_null()) return nullptr;
  switch (column.kind) {
    case ColumnKind::JsonText: {
      // Nothing is stored that would read back as damaged for its depth.
      std::string text = value.dump();
      if (jsonNestsDeeper(text, kMaxJsonDepth)) break;
      return text;
    }
    case ColumnKind::EpochSeconds: {
      if (!value.is_number()) break;
      // Whole seconds, rounded down; an instant too far out for them is refused, not wrapped.
      double seconds = std::floor(value.get<double>() / 1000);
      if (!numbers::fitsInt64(seconds)) break;
      return static_cast<std::int64_t>(seconds);
    }
    default:
      // A REAL column holding infinity would poison every sum that reads it.
      if (value.is_number_float() && !std::isfinite(value.get<double>())) break;
      if (value.is_primitive()) return value;
      break;
  }
  throw CoreError(error_code::kInvalidArgument,
                  "Invalid value for " + std::string(table.name) + "." + std::string(column.field),
                  Json{{std::string(column.field), "invalid value"}});
}

Json fromStored(const Column& column, const Json& stored) {
  if (stored.is_null()) return nullptr;
  // A text stored as bytes (another program's file) is the text they spell; bytes that are no UTF-8
  // are replaced when the answer is written. Handed out as bytes, the page shows or draws an object.
  const bool textual = column.kind == ColumnKind::Text || column.kind == ColumnKind::JsonText;
  const Json value = textual && stored.is_binary()
                         ? Json(std::string(stored.get_binary().begin(), stored.get_binary().end()))
                         : stored;
  switch (column.kind) {
    case ColumnKind::JsonText:
      if (value.is_string()) {
        // A damaged JSON text, or one nested too deep to read safely, is handed out as it is rather
        // than failing the whole read.
        Json parsed = parseJsonBounded(value.get_ref<const std::string&>());
        return parsed.is_discarded() ? value : parsed;
      }
      return value;
    case ColumnKind::EpochSeconds:
      // Seconds of a damaged or foreign row can lie beyond any instant; the milliseconds stop at the
      // ends of the type rather than overflow.
      return value.is_number_integer() ? Json(numbers::saturatingMul(value.get<std::int64_t>(), 1000)) : value;
    default:
      return value;
  }
}

struct Clause {
  std::string sql;
  std::vector<Json> params;
};

Clause whereClause(const Table& table, const Json& where) {
  Clause clause;
  if (where.is_null()) return clause;
  if (!where.is_object()) throw CoreError(error_code::kInvalidArgument, "where must be an object");
  for (const auto& [field, value] : where.items()) {
    const Column& c = requireField(table, field);
    clause.sql += clause.sql.empty() ? " WHERE " : " AND ";
    if (value.is_null()) {
      clause.sql += std::string(c.name) + " IS NULL";
    } else {
      clause.sql += std::string(c.name) + " = ?";
      clause.params.push_back(toStored(table, c, value));
    }
  }
  return clause;
}

std::string columnList(const Table& table) {
  std::string out;
  for (const auto& c : table.columns) {
    if (!out.empty()) out += ", ";
    out += c.name;
  }
  return out;
}

// The columns an insert writes (a bit per column, in the table's order) and their values as given,
// pointing into the record or at the filled ones: a missing id is a new one and missing
// created/updated times are `now`; any other missing field is left to the column's default.
struct InsertPlan {
  std::uint64_t columns = 0;
  std::vector<Json> filled;
  std::vector<const Json*> values;
};

InsertPlan planInsert(const Table& table, const Json& record, std::int64_t now, RandomSource& random) {
  static const Json kNull;
  if (!record.is_object()) throw CoreError(error_code::kInvalidArgument, "A record must be an object");
  for (const auto& [field, value] : record.items()) requireField(table, field);
  if (table.columns.size() > 64)
    throw CoreError(error_code::kInternal, "Too many columns in " + std::string(table.name));
  InsertPlan plan;
  plan.filled.reserve(table.columns.size());  // never moves, so the pointers into it hold
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    const Column& c = table.columns[i];
    auto it = record.find(std::string(c.field));
    if (it != record.end() && !it->is_null()) {
      plan.values.push_back(&*it);
    } else if (c.fill == Fill::NewId) {
      plan.values.push_back(&plan.filled.emplace_back(newId(random)));
    } else if (c.fill == Fill::Now) {
      plan.values.push_back(&plan.filled.emplace_back(now));
    } else if (it == record.end()) {
      continue;  // the column's own default applies
    } else {
      plan.values.push_back(&kNull);
    }
    plan.columns |= std::uint64_t{1} << i;
  }
  return plan;
}

std::string insertSql(const Table& table, std::uint64_t columns) {
  std::string names, marks;
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    if (!(columns & (std::uint64_t{1} << i))) continue;
    if (!names.empty()) {
      names += ", ";
      marks += ", ";
    }
    names += table.columns[i].name;
    marks += "?";
  }
  return "INSERT INTO " + std::string(table.name) + " (" + names + ") VALUES (" + marks + ")";
}

}  // namespace

const Table& requireTable(const std::string& name) {
  if (const Table* t = findTable(name)) return *t;
  throw CoreError(error_code::kInvalidArgument, "Unknown table " + name);
}

Json Rows::toRecord(const Table& table, const Json& row) {
  Json record = Json::object();
  for (const auto& c : table.columns) {
    auto it = row.find(std::string(c.name));
    record[std::string(c.field)] = it == row.end() ? Json(nullptr) : fromStored(c, *it);
  }
  return record;
}

Json Rows::select(const Table& table, const Json& where, const Json& orderBy, std::int64_t limit) const {
  Clause clause = whereClause(table, where);
  std::string sql = "SELECT " + columnList(table) + " FROM " + std::string(table.name) + clause.sql;
  if (orderBy.is_array() && !orderBy.empty()) {
    sql += " ORDER BY ";
    bool first = true;
    for (const auto& o : orderBy) {
      const Column& c = requireField(table, o.value("field", std::string()));
      if (!first) sql += ", ";
      sql += std::string(c.name) + (o.value("desc", false) ? " DESC" : " ASC");
      first = false;
    }
  }
  if (limit >= 0) sql += " LIMIT " + std::to_string(limit);
  sqlite::Statement stmt(conn_, sql);
  stmt.bindAll(clause.params);
  Json out = Json::array();
  while (stmt.step()) {
    Json record = Json::object();
    for (int i = 0; i < stmt.columnCount(); ++i) {
      const Column& c = table.columns[static_cast<std::size_t>(i)];
      record[std::string(c.field)] = fromStored(c, stmt.column(i));
    }
    out.push_back(std::move(record));
  }
  return out;
}

std::int64_t Rows::count(const Table& table, const Json& where) const {
  Clause clause = whereClause(table, where);
  sqlite::Statement stmt(conn_, "SELECT count(*) FROM " + std::string(table.name) + clause.sql);
  stmt.bindAll(clause.params);
  stmt.step();
  return stmt.column(0).get<std::int64_t>();
}

Json Rows::insert(const Table& table, const Json& record, std::int64_t now) {
  const InsertPlan plan = planInsert(table, record, now, random_);
  sqlite::Statement stmt(conn_, insertSql(table, plan.columns));
  Json written = Json::object();
  int index = 0;
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    if (!(plan.columns & (std::uint64_t{1} << i))) continue;
    const Column& c = table.columns[i];
    const Json& value = *plan.values[static_cast<std::size_t>(index)];
    stmt.bind(++index, toStored(table, c, value));
    written[std::string(c.field)] = value;
  }
  stmt.run();
  return written;
}

void Rows::Writer::insert(const Json& record, std::int64_t now) {
  const InsertPlan plan = planInsert(table_, record, now, random_);
  auto& stmt = statements_[plan.columns];
  if (!stmt) stmt = std::make_unique<sqlite::Statement>(conn_, insertSql(table_, plan.columns));
  stmt->reset();
  int index = 0;
  for (std::size_t i = 0; i < table_.columns.size(); ++i) {
    if (!(plan.columns & (std::uint64_t{1} << i))) continue;
    stmt->bind(index + 1, toStored(table_, table_.columns[i], *plan.values[static_cast<std::size_t>(index)]));
    ++index;
  }
  stmt->run();
}

std::int64_t Rows::update(const Table& table, const Json& where, const Json& set) {
  if (!set.is_object() || set.empty()) throw CoreError(error_code::kInvalidArgument, "set must be a non-empty object");
  std::string assignments;
  std::vector<Json> params;
  for (const auto& [field, value] : set.items()) {
    const Column& c = requireField(table, field);
    if (!assignments.empty()) assignments += ", ";
    assignments += std::string(c.name) + " = ?";
    params.push_back(toStored(table, c, value));
  }
  Clause clause = whereClause(table, where);
  params.insert(params.end(), clause.params.begin(), clause.params.end());
  sqlite::Statement stmt(conn_, "UPDATE " + std::string(table.name) + " SET " + assignments + clause.sql);
  stmt.bindAll(params);
  return stmt.run();
}

std::int64_t Rows::remove(const Table& table, const Json& where) {
  Clause clause = whereClause(table, where);
  sqlite::Statement stmt(conn_, "DELETE FROM " + std::string(table.name) + clause.sql);
  stmt.bindAll(clause.params);
  return stmt.run();
}

}  // namespace vexilor::db
