// Statements kept prepared by the connection: reused only when free, handed back reset.
#include <gtest/gtest.h>

#include "db/typed_query.h"
#include "sqlite/connection.h"

namespace vexilor::testing {
namespace {

using db::Query;

constexpr const char* kSelect = "SELECT v FROM t WHERE v >= ? ORDER BY v";

std::vector<std::int64_t> readFrom(const sqlite::Connection& db, std::int64_t from) {
  Query q(db, kSelect, sqlite::kKept);
  q.bind(1, from);
  std::vector<std::int64_t> out;
  while (q.step()) out.push_back(q.integer(0));
  return out;
}

TEST(KeptStatement, IsReusedOnlyWhenFreeAndStartsAfresh) {
  auto db = sqlite::Connection::openEmpty();
  db.exec("CREATE TABLE t (v INTEGER); INSERT INTO t VALUES (1), (2), (3)");
  {
    // Left half read: the next use still starts from the first row, without the old binding.
    Query q(db, kSelect, sqlite::kKept);
    q.bind(1, std::int64_t{2});
    ASSERT_TRUE(q.step());
    EXPECT_EQ(q.integer(0), 2);
    // The same text while the kept one is in use: a statement of its own.
    EXPECT_EQ(readFrom(db, 1), (std::vector<std::int64_t>{1, 2, 3}));
  }
  {
    Query q(db, kSelect, sqlite::kKept);
    EXPECT_FALSE(q.step());  // no binding: NULL compares to nothing
  }
  EXPECT_EQ(readFrom(db, 3), (std::vector<std::int64_t>{3}));

  // A kept statement follows a change of the schema, and the connection when it moves.
  db.exec("ALTER TABLE t ADD COLUMN w TEXT; INSERT INTO t (v, w) VALUES (4, 'x')");
  sqlite::Connection moved = std::move(db);
  EXPECT_EQ(readFrom(moved, 2), (std::vector<std::int64_t>{2, 3, 4}));
  sqlite::Statement s(moved, kSelect, sqlite::kKept);
  s.bind(1, Json(4));
  ASSERT_TRUE(s.step());
  EXPECT_EQ(s.column(0), Json(4));
}

TEST(KeptStatement, ABadTextFailsWithSqlitesMessage) {
  auto db = sqlite::Connection::openEmpty();
  try {
    Query q(db, "SELECT x FROM nowhere", sqlite::kKept);
    ADD_FAILURE() << "prepared";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "no such table: nowhere");
  }
}

}  // namespace
}  // namespace vexilor::testing
