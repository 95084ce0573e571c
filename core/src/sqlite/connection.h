#pragma once
// A thin owner of one in-memory SQLite database, its statements and its serialised image.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "util/json.h"

struct sqlite3;
struct sqlite3_stmt;

namespace vexilor::sqlite {

// One in-memory SQLite database, opened empty or from a serialised image.
class Connection {
 public:
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  static Connection openEmpty();
  // Opens a copy of the image. Bytes SQLite cannot read, or a database that fails SQLite's quick
  // check, fail with SQLite's own message. A WAL-mode database opens as a rollback-journal one.
  static Connection openImage(const std::uint8_t* data, std::size_t size);

  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;

  std::vector<std::uint8_t> serialize() const;
  // SQLite's quick_check; any problem fails with its lines joined as the message.
  void quickCheck() const;
  // The image as SQLite itself holds it, without a copy, when the database lives in one buffer (a
  // database opened from an image); none otherwise. Valid only until the next change to the database.
  std::optional<std::span<const std::uint8_t>> lend() const;

  void exec(const std::string& sql);
  sqlite3* handle() const { return db_; }
  std::int64_t changes() const;

 private:
  explicit Connection(sqlite3* db) : db_(db) {}
  sqlite3* db_ = nullptr;
};

// A prepared statement with JSON-valued binding and reading.
class Statement {
 public:
  Statement(const Connection& db, const std::string& sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Binds a JSON scalar (null, boolean, integer, floating point, string) to the 1-based index.
  void bind(int index, const Json& value);
  void bindAll(const std::vector<Json>& values);

  // Advances; true while a row is available.
  bool step();
  // Runs to completion and returns the number of rows changed.
  std::int64_t run();
  // Makes the statement ready to run again with new bindings.
  void reset();

  int columnCount() const;
  std::string columnName(int i) const;
  Json column(int i) const;
  Json rowAsObject() const;

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

// Throws CoreError with SQLite's message for a non-OK result code.
void check(sqlite3* db, int rc);

}  // namespace vexilor::sqlite
