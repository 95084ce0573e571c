#pragma once
// A nested transaction that rolls back unless released, so a failed write leaves nothing behind.

#include <string>

#include "sqlite/connection.h"

namespace vexilor::db {

// A nested transaction: released on success, rolled back whole when it goes out of scope unreleased
// (an exception on the way), so a write that fails half way leaves nothing behind.
class Savepoint {
 public:
  Savepoint(sqlite::Connection& conn, std::string name) : conn_(conn), name_(std::move(name)) {
    conn_.exec("SAVEPOINT " + name_);
  }
  ~Savepoint() {
    if (open_) {
      try {
        conn_.exec("ROLLBACK TO " + name_);
        conn_.exec("RELEASE " + name_);
      } catch (...) {
        // Nothing sensible is left to do in a destructor; SQLite keeps the outer state consistent.
      }
    }
  }
  Savepoint(const Savepoint&) = delete;
  Savepoint& operator=(const Savepoint&) = delete;

  void release() {
    // SQLite ends a transaction whole by itself on some failures (see Connection::inTransaction), and
    // the savepoint with it: when the work inside passed over such a failure (a write whose failure is
    // only logged), nothing is left to release, and the work's own answer stands.
    if (conn_.inTransaction()) conn_.exec("RELEASE " + name_);
    open_ = false;
  }

 private:
  sqlite::Connection& conn_;
  std::string name_;
  bool open_ = true;
};

}  // namespace vexilor::db
