#pragma once
// A thin owner of one in-memory SQLite database, its statements and its serialised image.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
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
  // `checkPages` false skips the quick check, for an image this engine itself exported a moment ago (the
  // page's background engine hands back the database it wrote); every other image is checked.
  static Connection openImage(const std::uint8_t* data, std::size_t size, bool checkPages = true);

  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;

  std::vector<std::uint8_t> serialize() const;
  // SQLite's quick_check; any problem fails with its lines joined as the message.
  void quickCheck() const;
  // The image as SQLite itself holds it, without a copy, when the database lives in one buffer (a
  // database opened from an image or empty); none otherwise. Valid only until the next change to the database.
  std::optional<std::span<const std::uint8_t>> lend() const;

  void exec(const std::string& sql);
  sqlite3* handle() const { return db_; }
  // Whether a transaction is open. SQLite ends one whole by itself on some failures (no memory or no
  // room left, a trigger's RAISE(ROLLBACK)), and every savepoint in it goes with it.
  bool inTransaction() const;
  std::int64_t changes() const;

  // Statements kept prepared while the connection is open, for the queries a computation runs on
  // every call: the one of this text (prepared on first use), or null while it is in use, when the
  // caller prepares its own. Handed back, it is reset and loses its bindings.
  sqlite3_stmt* takeKept(const char* sql) const;
  void giveBack(sqlite3_stmt* stmt) const;

  // A read that cannot be brought up to date: it is made afresh whenever its tables have changed.
  struct NoPatch {};

  // What a read of some tables made of them, kept for the next read while they are unchanged: the
  // value made by `load` under this key when none of these tables has had a row written since (nor
  // the schema changed), otherwise a fresh one, kept in its place. A row written counts also when its
  // change is rolled back later; while a transaction is open nothing is kept or reused, since its
  // rows may yet be rolled back. A key names one kind of value; its loader reads nothing but these
  // tables, and they are tables with row ids (the program has no others).
  //
  // A read of one table can be brought up to date instead: when only some of its rows were written
  // since, `patch(kept, rowids)` makes the new value from the kept one and those rows (given latest
  // first, each once), or answers none when it cannot, and then `load` reads the table afresh.
  template <typename T, typename Load, typename Patch = NoPatch>
  std::shared_ptr<const T> remembered(std::string_view key, std::initializer_list<std::string_view> tables, Load&& load,
                                      Patch&& patch = {}) const {
    auto version = tablesVersion(tables);
    if (!version) return std::make_shared<const T>(load());
    Memo* memo = findMemo(key, typeid(T));
    if (memo && memo->version == *version) return std::static_pointer_cast<const T>(memo->value);
    std::shared_ptr<const T> value;
    if constexpr (!std::is_same_v<std::decay_t<Patch>, NoPatch>) {
      if (memo && tables.size() == 1 && memo->version.schema == version->schema)
        if (auto rowids = rowidsWrittenSince(*tables.begin(), memo->version.writes.front()))
          if (auto patched = patch(*static_cast<const T*>(memo->value.get()), *rowids))
            value = std::make_shared<const T>(std::move(*patched));
    }
    if (!value) value = std::make_shared<const T>(load());
    keepMemo(key, typeid(T), std::move(*version), value);
    return value;
  }

 private:
  explicit Connection(sqlite3* db);
  void finalizeKept();
  sqlite3* db_ = nullptr;
  struct KeptStatement {
    std::string sql;
    sqlite3_stmt* stmt;
    bool busy;
  };
  mutable std::vector<KeptStatement> kept_;

  // Rows written per table of the main database, counted by SQLite's pre-update hook, which sees
  // every row inserted, changed or deleted in a table with row ids (a whole table emptied at once
  // too: the hook turns that shortcut off). With the count, the row ids written lately, so a kept
  // read can take over the rows that have not changed: a bounded list, emptied when full, after
  // which reads older than that are made afresh.
  struct TableWrites {
    std::string name;
    std::uint64_t count = 0;
    std::uint64_t listedFrom = 0;                                // the writes after this count are all listed
    std::vector<std::pair<std::uint64_t, std::int64_t>> rowids;  // (the count once written, the row id)
    void add(std::int64_t rowid);
  };
  struct WriteCounts {
    std::vector<TableWrites> tables;
    std::size_t last = 0;  // the table written last: a statement writes many rows of one table
    TableWrites& of(std::string_view table);
  };
  struct TablesVersion {
    std::int64_t schema;  // SQLite's schema version: moves with every change of a table's shape
    std::vector<std::uint64_t> writes;
    bool operator==(const TablesVersion&) const = default;
  };
  struct Memo {
    std::string key;
    const std::type_info* type;
    TablesVersion version;
    std::shared_ptr<const void> value;
  };
  // None while a transaction is open.
  std::optional<TablesVersion> tablesVersion(std::initializer_list<std::string_view> tables) const;
  Memo* findMemo(std::string_view key, const std::type_info& type) const;
  // The row ids of the table written after that count, latest first and each once, or none when
  // they are no longer all listed.
  std::optional<std::vector<std::int64_t>> rowidsWrittenSince(std::string_view table, std::uint64_t count) const;
  void keepMemo(std::string_view key, const std::type_info& type, TablesVersion version,
                std::shared_ptr<const void> value) const;
  std::unique_ptr<WriteCounts> writes_;  // on the heap: the hook keeps its address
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

// Whether two table or column names name the same thing: SQLite's names know no letter case (ASCII
// letters), so a file another tool made may name a table "Transactions" or a column "Ticker".
bool sameName(std::string_view a, std::string_view b);

}  // namespace vexilor::sqlite
