// A prepared statement read column by column into typed values, for the engines that read many
// rows and should not pay for a JSON value per cell.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "sqlite/connection.h"

namespace vexilor::db {

// A prepared statement read column by column, without going through JSON values.
class Query {
 public:
  Query(const sqlite::Connection& db, const std::string& sql) : Query(db, sql.c_str()) {}
  Query(const sqlite::Connection& db, const char* sql) : db_(db.handle()) {
    sqlite::check(db_, sqlite3_prepare_v2(db_, sql, -1, &stmt_, nullptr));
  }
  // The connection's kept statement of this text, prepared once while the database is open, or a
  // fresh one while that is in use.
  Query(const sqlite::Connection& db, const char* sql, sqlite::Kept) : db_(db.handle()) {
    stmt_ = db.takeKept(sql);
    if (stmt_)
      keptBy_ = &db;
    else
      sqlite::check(db_, sqlite3_prepare_v2(db_, sql, -1, &stmt_, nullptr));
  }
  ~Query() {
    if (keptBy_)
      keptBy_->giveBack(stmt_);
    else
      sqlite3_finalize(stmt_);
  }
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;

  void bind(int i, std::string_view text) {
    sqlite::check(db_, sqlite3_bind_text64(stmt_, i, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
  }
  // The text bound in place, without a copy: for look-ups run many times, whose texts outlive the
  // next step (a kept statement's bindings are cleared when it is given back).
  void bindInPlace(int i, std::string_view text) {
    sqlite::check(db_, sqlite3_bind_text64(stmt_, i, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8));
  }
  void bind(int i, const std::string& text) { bind(i, std::string_view(text)); }
  void bind(int i, const char* text) { bind(i, std::string_view(text)); }
  void bind(int i, const std::optional<std::string>& text) {
    if (text)
      bind(i, std::string_view(*text));
    else
      sqlite::check(db_, sqlite3_bind_null(stmt_, i));
  }
  void bindNull(int i) { sqlite::check(db_, sqlite3_bind_null(stmt_, i)); }
  void bind(int i, std::int64_t value) { sqlite::check(db_, sqlite3_bind_int64(stmt_, i, value)); }
  void bind(int i, double value) { sqlite::check(db_, sqlite3_bind_double(stmt_, i, value)); }

  // Ready to run again with new values; a statement prepared once serves many look-ups.
  void reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }

  bool step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    sqlite::check(db_, rc);
    return false;
  }
  std::int64_t run() {
    while (step()) {
    }
    return sqlite3_changes64(db_);
  }

  bool isNull(int i) const { return sqlite3_column_type(stmt_, i) == SQLITE_NULL; }
  // Stored as an integer or a floating number (not as text or bytes, which real() would convert).
  bool isNumber(int i) const {
    int type = sqlite3_column_type(stmt_, i);
    return type == SQLITE_INTEGER || type == SQLITE_FLOAT;
  }
  std::string text(int i) const {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
    return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, i))) : std::string();
  }
  // The text in place, as SQLite holds it: valid until the next step, for rows read by the thousand.
  std::string_view view(int i) const {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
    return p ? std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, i))) : std::string_view();
  }
  // The same, or none for NULL: one call for a column that is seldom NULL.
  std::optional<std::string_view> optView(int i) const {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
    if (p) return std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, i)));
    if (isNull(i)) return std::nullopt;
    return std::string_view();  // no memory for the text: read as empty, as text() does
  }
  // The text into a string the caller keeps, reusing its room: no new string per cell.
  void textInto(int i, std::string& out) const {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
    if (p)
      out.assign(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, i)));
    else
      out.clear();
  }
  std::optional<std::string> optText(int i) const {
    if (isNull(i)) return std::nullopt;
    return text(i);
  }
  std::int64_t integer(int i) const { return sqlite3_column_int64(stmt_, i); }
  // A stored instant (ms). A text, bytes or NULL there (an older image, another program's file) is
  // no instant at all: it reads as the lowest integer, outside every valid instant, instead of the
  // number its first digits happen to make.
  std::int64_t instant(int i) const { return isNumber(i) ? integer(i) : std::numeric_limits<std::int64_t>::min(); }
  double real(int i) const { return sqlite3_column_double(stmt_, i); }
  // A stored amount. A text, bytes or NULL there (an older image, another program's file, where a NaN
  // is stored as NULL) is no number: it reads as NaN, which every damaged-row test leaves out, instead
  // of the zero SQLite makes of it. Columns whose missing value has a meaning (a fee, a rate) test
  // isNull() first.
  double amount(int i) const { return isNumber(i) ? real(i) : std::numeric_limits<double>::quiet_NaN(); }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
  const sqlite::Connection* keptBy_ = nullptr;
};

}  // namespace vexilor::db
