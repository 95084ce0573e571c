// Reads kept by the connection while their tables are unchanged: reused only then, never while a
// transaction is open.
#include <gtest/gtest.h>

#include "db/typed_query.h"
#include "sqlite/connection.h"
#include "test_support.h"

namespace vexilor::testing {
namespace {

struct Sum {
  std::int64_t value = 0;
};

class RememberedRead : public ::testing::Test {
 protected:
  RememberedRead() : db(sqlite::Connection::openEmpty()) {
    db.exec("CREATE TABLE t (v INTEGER); INSERT INTO t VALUES (1), (2); CREATE TABLE other (w INTEGER)");
  }

  std::shared_ptr<const Sum> sum() {
    return db.remembered<Sum>("sum", {"t"}, [this] {
      ++loads;
      db::Query q(db, "SELECT coalesce(sum(v), 0) FROM t");
      q.step();
      return Sum{q.integer(0)};
    });
  }

  sqlite::Connection db;
  int loads = 0;
};

TEST_F(RememberedRead, IsReusedUntilItsTableChanges) {
  auto first = sum();
  EXPECT_EQ(first->value, 3);
  EXPECT_EQ(sum(), first);
  // Rows of another table, temporary ones of the same name, and a savepoint with nothing in it
  // leave it as it is.
  db.exec("INSERT INTO other VALUES (1); UPDATE other SET w = 2; DELETE FROM other");
  db.exec("CREATE TEMP TABLE t (v INTEGER); INSERT INTO temp.t VALUES (5); DROP TABLE temp.t");
  db.exec("SAVEPOINT s; RELEASE s");
  EXPECT_EQ(sum(), first);
  EXPECT_EQ(loads, 1);

  // Every kind of change to its table is seen: a row added, changed, removed, the whole table
  // emptied at once, the table's shape changed, the table made anew.
  struct Case {
    const char* sql;
    std::int64_t expected;
  };
  for (const Case& c :
       {Case{"INSERT INTO t VALUES (4)", 7}, Case{"UPDATE t SET v = 10 WHERE v = 1", 16},
        Case{"DELETE FROM t WHERE v = 2", 14}, Case{"INSERT OR REPLACE INTO t (rowid, v) VALUES (1, 20)", 24},
        Case{"DELETE FROM t", 0}, Case{"INSERT INTO t VALUES (3); ALTER TABLE t ADD COLUMN w TEXT", 3},
        Case{"DROP TABLE t; CREATE TABLE t (v INTEGER)", 0}}) {
    db.exec(c.sql);
    EXPECT_EQ(sum()->value, c.expected) << c.sql;
  }
  EXPECT_EQ(loads, 8);
  // A value handed out stays whole after its table has changed.
  EXPECT_EQ(first->value, 3);

  // Another kind of value under the same key is a value of its own.
  auto text = db.remembered<std::string>("sum", {"t"}, [] { return std::string("x"); });
  EXPECT_EQ(*text, "x");
  EXPECT_EQ(sum()->value, 0);
  EXPECT_EQ(loads, 8);
}

TEST_F(RememberedRead, NothingIsKeptWhileATransactionIsOpen) {
  EXPECT_EQ(sum()->value, 3);
  // The page's change span and a plain transaction alike: what is read inside sees the change, and
  // after the rollback the content read before is back.
  for (const char* begin : {"SAVEPOINT change", "BEGIN"}) {
    db.exec(begin);
    db.exec("INSERT INTO t VALUES (100)");
    EXPECT_EQ(sum()->value, 103) << begin;
    EXPECT_EQ(sum()->value, 103) << begin;
    db.exec(std::string(begin) == "BEGIN" ? "ROLLBACK" : "ROLLBACK TO change; RELEASE change");
    EXPECT_EQ(sum()->value, 3) << begin;
  }
  // A change committed in a transaction is read after it.
  db.exec("BEGIN; INSERT INTO t VALUES (10); COMMIT");
  EXPECT_EQ(sum()->value, 13);
  int before = loads;
  EXPECT_EQ(sum()->value, 13);
  EXPECT_EQ(loads, before);
}

// SQLite's table names know no letter case: a file made by another tool may name a table
// "Transactions", and every write to it is a write to the program's "transactions".
TEST_F(RememberedRead, ATableNamedInOtherLettersIsTheSameTable) {
  db.exec("CREATE TABLE Totals (v INTEGER); INSERT INTO Totals VALUES (1)");
  auto total = [this] {
    return db.remembered<Sum>("totals", {"totals"}, [this] {
      db::Query q(db, "SELECT coalesce(sum(v), 0) FROM totals");
      q.step();
      return Sum{q.integer(0)};
    });
  };
  EXPECT_EQ(total()->value, 1);
  for (const char* insert : {"INSERT INTO totals VALUES (2)", "INSERT INTO TOTALS VALUES (4)"}) db.exec(insert);
  EXPECT_EQ(total()->value, 7);
}

TEST_F(RememberedRead, AFailedLoadKeepsNothing) {
  EXPECT_THROW(db.remembered<Sum>("sum", {"t"}, []() -> Sum { throw std::runtime_error("read failed"); }),
               std::runtime_error);
  EXPECT_EQ(sum()->value, 3);
  EXPECT_EQ(loads, 1);
}

// Writes are counted in tables with row ids only: the program's schema has no other kind.
TEST(RememberedReadSchema, EveryTableHasRowIds) {
  auto engine = makeEngine();
  startUp(*engine);
  EXPECT_NE(scalar(*engine, "SELECT count(*) FROM sqlite_schema WHERE type = 'table'"), "0");
  EXPECT_EQ(scalar(*engine, "SELECT count(*) FROM sqlite_schema WHERE sql LIKE '%WITHOUT%ROWID%'"), "0");
}

}  // namespace
}  // namespace vexilor::testing
