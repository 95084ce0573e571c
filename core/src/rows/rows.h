#pragma once
// Record-level access to the tables, so no caller text ever becomes SQL.

#include <cstdint>
#include <map>
#include <memory>

#include "db/schema.h"
#include "sqlite/connection.h"
#include "util/ids.h"
#include "util/json.h"

namespace vexilor::db {

// Record-level access to the 17 tables: records use the camel-case field names, JSON columns hold
// values, network-log timestamps read and write as milliseconds. Table and field names are checked
// against the schema and every value is bound, so no caller text ever becomes SQL.
//
// A filter is an object of field -> value (null matches NULL); an order is an array of
// {"field": ..., "desc": bool}.
class Rows {
 public:
  Rows(sqlite::Connection& conn, RandomSource& random) : conn_(conn), random_(random) {}

  Json select(const Table& table, const Json& where, const Json& orderBy, std::int64_t limit) const;
  std::int64_t count(const Table& table, const Json& where) const;
  // Fills a missing id with a new one and missing created/updated times with `now`; answers the
  // record as written.
  Json insert(const Table& table, const Json& record, std::int64_t now);
  // Inserts records into one table as insert does, through a statement prepared once for each set of
  // columns written rather than once a record: for writing many records (a restore writes hundreds of
  // thousands).
  class Writer {
   public:
    void insert(const Json& record, std::int64_t now);

   private:
    friend class Rows;
    Writer(sqlite::Connection& conn, RandomSource& random, const Table& table)
        : conn_(conn), random_(random), table_(table) {}
    sqlite::Connection& conn_;
    RandomSource& random_;
    const Table& table_;
    std::map<std::uint64_t, std::unique_ptr<sqlite::Statement>> statements_;  // by the columns written
  };
  Writer writer(const Table& table) { return Writer(conn_, random_, table); }
  std::int64_t update(const Table& table, const Json& where, const Json& set);
  std::int64_t remove(const Table& table, const Json& where);

  // Converts a stored row (column names) into a record (field names).
  static Json toRecord(const Table& table, const Json& row);

 private:
  sqlite::Connection& conn_;
  RandomSource& random_;
};

const Table& requireTable(const std::string& name);

}  // namespace vexilor::db
