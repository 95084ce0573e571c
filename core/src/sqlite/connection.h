#pragma once
// A thin owner of one in-memory SQLite database, its statements and its serialised image.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "util/json.h"

struct sqlite3;
struct sqlite3_stmt;

namespace vexilor::sqlite {

// Asks for the connection's kept statement of a text (see Connection::takeKept).
struct Kept {};
inline constexpr Kept kKept{};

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

  // Statements kept prepared while the connection is open, for the queries a computation runs on
  // every call: the one of this text (prepared on first use), or null while it is in use, when the
  // caller prepares its own. Handed back, it is reset and loses its bindings.
  sqlite3_stmt* takeKept(const char* sql) const;
  void giveBack(sqlite3_stmt* stmt) const;

  // What a read made of the database, kept for the next read of the same content: the value made by
  // `load` under this key when the content has not changed since, otherwise a fresh one, kept in its
  // place. The content counts as changed after every commit and every row written, also by a change
  // rolled back later; while a transaction is open nothing is kept or reused, since its rows may yet
  // be rolled back. A key names one kind of value; its loader reads nothing but the database.
  template <typename T, typename Load>
  std::shared_ptr<const T> remembered(std::string_view key, Load&& load) const {
    auto version = contentVersion();
    if (!version) return std::make_shared<const T>(load());
    Memo* memo = findMemo(key, typeid(T));
    if (memo && memo->version == *version) return std::static_pointer_cast<const T>(memo->value);
    auto value = std::make_shared<const T>(load());
    keepMemo(key, typeid(T), *version, value);
    return value;
  }

 private:
  explicit Connection(sqlite3* db) : db_(db) {}
  void finalizeKept();
  sqlite3* db_ = nullptr;
  struct KeptStatement {
    std::string sql;
    sqlite3_stmt* stmt;
    bool busy;
  };
  mutable std::vector<KeptStatement> kept_;

  struct ContentVersion {
    std::uint32_t commits;  // SQLite's data version: moves with every commit, through any connection
    std::int64_t rows;      // rows written through this connection, rolled back or not
    bool operator==(const ContentVersion&) const = default;
  };
  struct Memo {
    std::string key;
    const std::type_info* type;
    ContentVersion version;
    std::shared_ptr<const void> value;
  };
  // None while a transaction is open.
  std::optional<ContentVersion> contentVersion() const;
  Memo* findMemo(std::string_view key, const std::type_info& type) const;
  void keepMemo(std::string_view key, const std::type_info& type, ContentVersion version,
                std::shared_ptr<const void> value) const;
  mutable std::vector<Memo> memos_;
};

// A prepared statement with JSON-valued binding and reading.
class Statement {
 public:
  Statement(const Connection& db, const std::string& sql);
  // The connection's kept statement of this text, or a fresh one while that is in use.
  Statement(const Connection& db, const char* sql, Kept);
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
  const Connection* keptBy_ = nullptr;
};

// Throws CoreError with SQLite's message for a non-OK result code.
void check(sqlite3* db, int rc);

}  // namespace vexilor::sqlite
