#pragma once
// The schema as data: tables, columns and value lists, shared by the migration, row access and the page.

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vexilor::db {

enum class ColumnKind {
  Text,
  Integer,
  Real,
  JsonText,      // the JSON text of a value; parsed when read
  EpochSeconds,  // stored as whole seconds, read and written as milliseconds
};

enum class Fill {
  None,
  NewId,  // a new 24-character id when the writer gives none
  Now,    // the current time in milliseconds when the writer gives none
};

struct Column {
  std::string_view name;   // SQL column name
  std::string_view field;  // record field name
  ColumnKind kind;
  Fill fill = Fill::None;
};

struct Table {
  std::string_view name;        // SQL table name
  std::string_view objectName;  // name of the table object offered to the page
  std::vector<Column> columns;  // in record order
  bool userData = false;        // counted by the backup change counter

  const Column* byField(std::string_view field) const;
  // By the SQL name in any letter case, as SQLite matches it: a file made by another tool may name a
  // column "Ticker", and SQLite's messages name it so.
  const Column* byName(std::string_view name) const;
};

// The 17 tables, in the order the migration creates them.
const std::vector<Table>& tables();
const Table* findTable(std::string_view nameOrObjectName);

// The value lists of the enumerated columns.
struct ValueList {
  std::string_view name;
  std::vector<std::string_view> values;
};
const std::vector<ValueList>& valueLists();
const std::vector<std::string_view>& accountTypes();

}  // namespace vexilor::db
