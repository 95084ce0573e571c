// The compact rows kept between computations, brought up to date from the rows written since: after
// any mix of writes, the same rows, order and numbering as a read of the whole table.
#include <gtest/gtest.h>

#include <random>

#include "db/typed_query.h"
#include "test_support.h"
#include "valuation/store.h"

namespace vexilor::testing {
namespace {

using valuation::ValuationRow;
using valuation::ValuationRows;

// Walks `rows` and `stored` by the length of `rows` once the sizes match. Each failure names the
// step, so the fixed seed below reproduces it.
void expectSame(const ValuationRows& got, const ValuationRows& fresh, int step) {
  ASSERT_EQ(got.rows.size(), fresh.rows.size()) << "step " << step;
  auto same = [](const ValuationRow& a, const ValuationRow& b) {
    return a.date == b.date && a.quantity == b.quantity && a.price == b.price && a.fxRate == b.fxRate &&
           a.fee == b.fee && a.asset == b.asset && a.account == b.account && a.currency == b.currency &&
           a.subPortfolio == b.subPortfolio && a.type == b.type && a.kind == b.kind;
  };
  for (std::size_t i = 0; i < got.rows.size(); ++i) {
    ASSERT_TRUE(same(got.rows[i], fresh.rows[i])) << "step " << step << ", row " << i;
    ASSERT_TRUE(same(got.stored[i], fresh.stored[i])) << "step " << step << ", stored row " << i;
  }
  EXPECT_EQ(got.storedRowids, fresh.storedRowids) << "step " << step;
  EXPECT_EQ(got.assetIds, fresh.assetIds) << "step " << step;
  EXPECT_EQ(got.accountIds, fresh.accountIds) << "step " << step;
  EXPECT_EQ(got.currencies, fresh.currencies) << "step " << step;
  EXPECT_EQ(got.subPortfolioIds, fresh.subPortfolioIds) << "step " << step;
  EXPECT_EQ(got.types, fresh.types) << "step " << step;
}

TEST(KeptValuationRows, MatchAWholeReadAfterAnyWrites) {
  auto engine = makeEngine();
  startUp(*engine, false);
  auto db = openCopy(*engine);

  // A fixed seed makes all 400 steps identical on each run.
  std::mt19937 random(7);
  auto pick = [&](std::initializer_list<const char*> list) {
    // Repeated entries, such as "BUY" twice, weight the draw toward them.
    return std::string(list.begin()[random() % list.size()]);
  };
  // Returns a value from `from` to `to`, both included.
  auto number = [&](int from, int to) { return from + static_cast<int>(random() % (to - from + 1)); };
  int nextId = 0;
  auto insert = [&](const char* verb, const std::string& id) {
    db::Query q(db, (std::string(verb) +
                     " INTO transactions (id, asset_id, account_id, type, date, quantity, price, currency, fx_rate, "
                     "fee, sub_portfolio_id, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, 0)")
                        .c_str());
    q.bind(1, id);
    q.bind(2, pick({"a1", "a2", "a3", "a4", "a5", "a6", "a7"}));
    q.bind(3, pick({"k1", "k2", "k3"}));
    q.bind(4, pick({"BUY", "BUY", "SELL", "DEPOSIT", "DIVIDEND", "PRICE_ADJUSTMENT", "OTHER"}));
    // Only 13 distinct days, 0 to 12, so many rows share a date and their order within a day is
    // tested.
    q.bind(5, static_cast<std::int64_t>(number(0, 12)) * 86'400'000);  // days shared by several rows
    // Quarters, eighths and halves are exact in binary, so the `==` comparisons in `expectSame`
    // are exact.
    q.bind(6, number(1, 100) / 4.0);
    q.bind(7, number(1, 1000) / 8.0);
    q.bind(8, pick({"PLN", "PLN", "USD", "GBp"}));
    q.bind(9, number(1, 5) / 2.0);
    q.bind(10, number(0, 3) / 2.0);
    // About one row in three gets a sub-portfolio; the others store NULL.
    if (random() % 3 == 0)
      q.bind(11, pick({"s1", "s2"}));
    else
      q.bindNull(11);
    q.run();
  };
  // Any id ever issued may be picked, including deleted ones, so an update or delete can touch no
  // row. `max` keeps the range valid when no id has been issued.
  auto anyId = [&]() { return "t" + std::to_string(number(0, std::max(nextId - 1, 0))); };
  auto write = [&]() {
    // Cases 0 and 1 insert (twice as likely); 2 updates one column; 3 deletes; 4 replaces; the
    // default negates a row id.
    switch (random() % 6) {
      case 0:
      case 1:
        insert("INSERT", "t" + std::to_string(nextId++));
        break;
      case 2: {  // a row changed in any of the columns read
        db::Query q(db, ("UPDATE transactions SET " +
                         pick({"asset_id = 'a9'", "type = 'SELL'", "currency = 'EUR'", "sub_portfolio_id = 's3'",
                               "sub_portfolio_id = NULL", "date = 5 * 86400000", "quantity = quantity + 1"}) +
                         " WHERE id = ?")
                            .c_str());
        q.bind(1, anyId());
        q.run();
        break;
      }
      case 3: {
        db::Query q(db, "DELETE FROM transactions WHERE id = ?");
        q.bind(1, anyId());
        q.run();
        break;
      }
      case 4:  // the same id again: the old row goes, a new row id comes
        insert("INSERT OR REPLACE", anyId());
        break;
      default: {  // a row id of its own choosing, below the others
        // Negating the row id moves the row below all others in row-id order while its content
        // stays the same.
        db::Query q(db, "UPDATE transactions SET rowid = -rowid WHERE id = ?");
        q.bind(1, anyId());
        q.run();
      }
    }
  };

  int loads = 0, updates = 0;
  // The loader counts whole reads. The updater gets the kept rows and the written row ids, and
  // counts a step only when it yields a result.
  auto kept = [&] {
    return db.remembered<ValuationRows>(
        "rows", {"transactions"},
        [&] {
          ++loads;
          return valuation::loadValuationRows(db);
        },
        [&](const ValuationRows& rows, const std::vector<std::int64_t>& written) {
          auto updated = valuation::updateValuationRows(db, rows, written);
          if (updated) ++updates;
          return updated;
        });
  };
  // Forty starting rows give the updates, deletes and replaces something to hit.
  for (int i = 0; i < 40; ++i) insert("INSERT", "t" + std::to_string(nextId++));
  for (int step = 0; step < 400; ++step) {
    // Kind 0 (one step in ten) writes inside a transaction that is rolled back, kind 1 writes
    // thirty rows, and the rest write one to three.
    const int kind = number(0, 9);
    if (kind == 0) {  // written and rolled back
      db.exec("BEGIN");
      for (int n = number(1, 4); n > 0; --n) write();
      expectSame(*kept(), valuation::loadValuationRows(db), step);  // inside: read, not kept
      db.exec("ROLLBACK");
    } else if (kind == 1) {  // many rows at once: read whole
      for (int n = 0; n < 30; ++n) write();
    } else {
      for (int n = number(1, 3); n > 0; --n) write();
    }
    expectSame(*kept(), valuation::loadValuationRows(db), step);
    // Stops at the first fatal mismatch so later steps do not report failures that follow from it.
    if (::testing::Test::HasFatalFailure()) return;
  }
  EXPECT_GT(updates, 200);  // most steps brought the kept rows up to date
  // More than five whole reads shows that the load path is also taken, not only updates.
  EXPECT_GT(loads, 5);
}

}  // namespace
}  // namespace vexilor::testing
