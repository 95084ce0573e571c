// The reads of the returns and of the dividend report kept between computations, brought up to date
// from the rows written since: after any mix of writes and rollbacks, the same rows in the same order
// as a read of the whole table, and the same answers as the database opened afresh.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "dates/dates.h"
#include "db/typed_query.h"
#include "dividends/dividends.h"
#include "returns/history_view.h"
#include "test_support.h"

namespace vexilor::testing {
namespace {

using dividends::CountedTransactions;
using returns::ReturnsTransactions;
using returns::StoredSeries;

// Random writes to the transactions and the stored closes and rates, straight in SQL: inserts, changes
// of each column the reads look at (a close moved to another ticker or day, a value made unusable, a
// type stored as a blob), deletions, the same key stored again (the old row goes, a new row id comes)
// and row ids moved below all others.
class RandomWrites {
 public:
  RandomWrites(sqlite::Connection& db, unsigned seed) : db_(db), random_(seed) {}

  // Returns an integer in the closed range from..to, so to must not be below from; for example,
  // number(1, 3) takes the generator's output modulo 3, giving 0 to 2, and adds 1.
  int number(int from, int to) { return from + static_cast<int>(random_() % static_cast<unsigned>(to - from + 1)); }
  // A choice listed twice is twice as likely: "BUY" appears twice among the ten transaction types,
  // so it is picked about one time in five.
  std::string pick(std::initializer_list<const char*> list) { return list.begin()[random_() % list.size()]; }

  // Each call makes one write, split evenly three ways between transactions, stored closes and
  // stored rates.
  void any() {
    switch (random_() % 3) {
      case 0:
        transaction();
        break;
      case 1:
        // The currencies are passed as quoted SQL literals because history() pastes them into the
        // statement text.
        history("price_history", "ticker", "close", {"AAA", "BBB", "CCC"}, {"'PLN'", "'USD'", "'EUR'"});
        break;
      default:
        // Rates have no currency column: the empty list makes history() leave that column and its
        // value out.
        history("fx_history", "currency", "mid", {"USD", "EUR", "GBP"}, {});
    }
  }

  // The verb is either INSERT or INSERT OR REPLACE, and the twelve placeholders are bound in
  // column order; updated_at is always the literal 0.
  void insertTransaction(const char* verb, const std::string& id) {
    db::Query q(db_, (std::string(verb) +
                      " INTO transactions (id, asset_id, account_id, type, date, quantity, price, currency, fx_rate, "
                      "fee, sub_portfolio_id, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0)")
                         .c_str());
    q.bind(1, id);
    // The empty asset id is one of the choices, so a row with no asset is written as well.
    q.bind(2, pick({"a1", "a2", "a3", "a4", "", "gone"}));
    q.bind(3, pick({"k1", "k2"}));
    q.bind(4, pick({"BUY", "BUY", "SELL", "DEPOSIT", "WITHDRAWAL", "DIVIDEND", "DIVIDEND", "PRICE_ADJUSTMENT",
                    "INTEREST", "OTHER"}));
    // Dates are days counted in milliseconds: 41 possible days for many rows, so rows often share
    // a date.
    q.bind(5, static_cast<std::int64_t>(number(20000, 20040)) * 86'400'000);  // days shared by several rows
    // Quantities are quarters and prices are eighths, so every amount is an exact binary fraction
    // and equal reads compare equal with ==.
    q.bind(6, number(1, 100) / 4.0);
    q.bind(7, number(1, 1000) / 8.0);
    q.bind(8, pick({"PLN", "PLN", "USD", "GBp"}));
    q.bind(9, number(1, 5) / 2.0);
    q.bind(10, number(0, 3) / 2.0);
    // About one row in three gets a sub-portfolio; the rest store NULL.
    if (random_() % 3 == 0)
      q.bind(11, pick({"s1", "s2"}));
    else
      q.bindNull(11);
    // created_at is one of only six values, so ties are common.
    q.bind(12, static_cast<std::int64_t>(number(0, 5)));
    q.run();
  }

  // Ids count up from t0 and are never reused.
  void addTransaction() { insertTransaction("INSERT", "t" + std::to_string(nextTransaction_++)); }

  void transaction() {
    // Picks any id issued so far, deleted ones included, so an update or delete may match no row;
    // before any insert, the max makes this "t0".
    auto anyId = [&] { return "t" + std::to_string(number(0, std::max(nextTransaction_ - 1, 0))); };
    // Of six cases, two insert, and the others update, delete, store an existing id again, or flip
    // a row id.
    switch (random_() % 6) {
      case 0:
      case 1:
        addTransaction();
        break;
      case 2:
        // Only one column changes per update, chosen from the list.
        run("UPDATE transactions SET " +
                pick({"asset_id = 'a4'", "type = 'SELL'", "type = 'DIVIDEND'", "type = x'425559'", "currency = 'EUR'",
                      "currency = ''", "fee = 'x'", "sub_portfolio_id = 's2'", "sub_portfolio_id = NULL",
                      "date = 20010 * 86400000", "quantity = quantity + 1"}) +
                " WHERE id = ?",
            anyId());
        break;
      case 3:
        run("DELETE FROM transactions WHERE id = ?", anyId());
        break;
      case 4:
        // The id comes from anyId(), so it may be one whose row was already deleted.
        insertTransaction("INSERT OR REPLACE", anyId());
        break;
      default:
        // OR IGNORE skips the flip when the negated row id is already taken; flipping the same row
        // again makes its row id positive once more.
        run("UPDATE OR IGNORE transactions SET rowid = -rowid WHERE id = ?", anyId());
    }
  }

  // A close or rate: the key (ticker or currency) and a day make the row.
  void history(const std::string& table, const std::string& key, const std::string& value,
               std::initializer_list<const char*> keys, std::initializer_list<const char*> currencies) {
    // The key and a day between 2025-01-10 and 2025-01-29 together form the row's literal values,
    // for example 'AAA', '2025-01-17'.
    const std::string row = "'" + pick(keys) + "', '2025-01-" + std::to_string(10 + number(0, 19)) + "'";
    // A row-value comparison, so the WHERE clause matches on key and day together.
    const std::string where = " WHERE (" + key + ", date) = (" + row + ")";
    // The currency column is named only for tables that were given currencies, that is, the
    // closes.
    const std::string columns = key + ", date, " + value + (currencies.size() ? ", currency" : "");
    const std::string currency = currencies.size() ? ", " + pick(currencies) : "";
    switch (random_() % 6) {
      case 0:
      case 1:
        // OR IGNORE turns a clash with a stored row into a no-op instead of an error.
        db_.exec("INSERT OR IGNORE INTO " + table + " (" + columns + ") VALUES (" + row + ", " +
                 std::to_string(number(1, 40)) + currency + ")");
        break;
      case 2: {
        // These changes move a row outside the days used by inserts, make its date impossible or
        // not a date at all, make its value zero, negative or text, or move it to a key that
        // inserts never use.
        std::vector<std::string> changes = {
            "date = '2025-01-05'", "date = '2025-02-30'", "date = 'x'",       value + " = " + value + " * 2",
            value + " = 0",        value + " = -1",       value + " = 'abc'", key + " = 'DDD'"};
        // A currency change is offered only where the table has a currency column.
        if (currencies.size()) changes.push_back("currency = 'GBP'");
        // OR IGNORE skips a change that would clash with another stored row.
        db_.exec("UPDATE OR IGNORE " + table + " SET " + changes[random_() % changes.size()] + where);
        break;
      }
      case 3:
        db_.exec("DELETE FROM " + table + where);
        break;
      case 4:
        db_.exec("INSERT OR REPLACE INTO " + table + " (" + columns + ") VALUES (" + row + ", " +
                 std::to_string(number(1, 40)) + currency + ")");
        break;
      default:
        db_.exec("UPDATE OR IGNORE " + table + " SET rowid = -rowid" + where);
    }
  }

 private:
  // Binds the one id at parameter 1 and runs the statement.
  void run(const std::string& sql, const std::string& id) {
    db::Query q(db_, sql.c_str());
    q.bind(1, id);
    q.run();
  }

  sqlite::Connection& db_;
  // Seeded in the constructor, so each seed replays the same sequence of writes.
  std::mt19937 random_;
  // Counts the transaction ids issued so far; anyId() picks from this range.
  int nextTransaction_ = 0;
};

// A stored text where an amount belongs reads as NaN, which equals nothing: two such reads are the same.
bool sameAmount(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

::testing::AssertionResult same(const ReturnsTransactions& got, const ReturnsTransactions& whole) {
  // Comparing the row id vectors checks both which rows were read and their order; the fields of
  // each row are then compared one by one, amounts through sameAmount.
  if (got.rowids != whole.rowids) return ::testing::AssertionFailure() << "other row ids";
  for (std::size_t i = 0; i < got.rows.size(); ++i) {
    const auto& a = got.rows[i];
    const auto& b = whole.rows[i];
    if (a.assetId != b.assetId || a.accountId != b.accountId || a.type != b.type || a.date != b.date ||
        !sameAmount(a.quantity, b.quantity) || !sameAmount(a.price, b.price) || a.currency != b.currency ||
        !sameAmount(a.fee, b.fee) || a.subPortfolioId != b.subPortfolioId || a.createdAt != b.createdAt)
      return ::testing::AssertionFailure() << "transaction " << i << " differs";
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult same(const CountedTransactions& got, const CountedTransactions& whole) {
  // The row counts are checked here so that the row loop below can index into both reads.
  if (got.rowids != whole.rowids || got.rows.size() != whole.rows.size())
    return ::testing::AssertionFailure() << "other row ids";
  // Checked before the rows, whose asset and sub-portfolio fields are compared after this.
  if (got.assetIds != whole.assetIds || got.subPortfolioIds != whole.subPortfolioIds)
    return ::testing::AssertionFailure() << "other numbering";
  // Equal sizes let the loop below index both payment lists.
  if (got.payments.size() != whole.payments.size()) return ::testing::AssertionFailure() << "other payments";
  for (std::size_t i = 0; i < got.payments.size(); ++i) {
    const auto& a = got.payments[i];
    const auto& b = whole.payments[i];
    if (a.id != b.id || a.accountId != b.accountId || a.currency != b.currency || !sameAmount(a.price, b.price) ||
        !sameAmount(a.fxRate, b.fxRate) || !sameAmount(a.fee, b.fee))
      return ::testing::AssertionFailure() << "payment " << i << " differs";
  }
  for (std::size_t i = 0; i < got.rows.size(); ++i) {
    const auto& a = got.rows[i];
    const auto& b = whole.rows[i];
    if (a.date != b.date || !sameAmount(a.quantity, b.quantity) || a.asset != b.asset || a.payment != b.payment ||
        a.subPortfolio != b.subPortfolio || a.kind != b.kind)
      return ::testing::AssertionFailure() << "row " << i << " differs";
  }
  return ::testing::AssertionSuccess();
}

// The same lists; a close's currency is compared by its code, whose place may differ.
::testing::AssertionResult same(const StoredSeries& got, const StoredSeries& whole) {
  // Equal sizes, together with every list of the whole read being found in the other, mean that
  // both reads have the same keys.
  if (got.lists().size() != whole.lists().size()) return ::testing::AssertionFailure() << "other lists";
  for (const auto& [key, list] : whole.lists()) {
    auto it = got.lists().find(key);
    if (it == got.lists().end()) return ::testing::AssertionFailure() << "no list of " << key;
    // Lists are reached through pointers, which lets an updated series share lists with the series
    // kept before it.
    const StoredSeries::List& mine = *it->second;
    if (mine.rowids != list->rowids) return ::testing::AssertionFailure() << "other row ids of " << key;
    for (std::size_t i = 0; i < mine.points.size(); ++i) {
      const auto& a = mine.points[i];
      const auto& b = list->points[i];
      // An empty currency table in the whole read marks rates; for closes, at() throws if a
      // point's currency is missing from its table.
      const bool sameCurrency = whole.currencies().empty()
                                    ? a.currency == b.currency  // rates have none
                                    : got.currencies().at(a.currency) == whole.currencies().at(b.currency);
      if (a.day != b.day || a.value != b.value || !sameCurrency)
        return ::testing::AssertionFailure() << "point " << i << " of " << key << " differs";
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(KeptReads, MatchAWholeReadAfterAnyWrites) {
  // The engine is started, and writes go to an opened copy of its database.
  auto engine = makeEngine();
  startUp(*engine, false);
  auto db = openCopy(*engine);
  // The fixed seed 11 makes every run perform the same writes.
  RandomWrites writes(db, 11);

  int updates = 0;
  // Passes the update's result through unchanged and counts each result that tests true, so that
  // the test can tell how many reads were brought up to date rather than read whole.
  auto counting = [&](auto updated) {
    if (updated) ++updates;
    return updated;
  };
  auto check = [&](int step) {
    // Keeps a read under a name tied to the listed tables: the first lambda reads the whole table,
    // and the second gets the kept value together with the row ids written since.
    auto transactions = db.remembered<ReturnsTransactions>(
        "transactions", {"transactions"}, [&] { return returns::loadReturnsTransactions(db); },
        [&](const ReturnsTransactions& kept, const std::vector<std::int64_t>& written) {
          return counting(returns::updateReturnsTransactions(db, kept, written));
        });
    // Each kept read is compared with a whole read taken straight after it.
    EXPECT_TRUE(same(*transactions, returns::loadReturnsTransactions(db))) << "step " << step;
    auto closes = db.remembered<StoredSeries>(
        "closes", {"price_history"}, [&] { return StoredSeries::readCloses(db); },
        [&](const StoredSeries& kept, const std::vector<std::int64_t>& written) {
          return counting(StoredSeries::updateCloses(db, kept, written));
        });
    EXPECT_TRUE(same(*closes, StoredSeries::readCloses(db))) << "step " << step;
    auto rates = db.remembered<StoredSeries>(
        "rates", {"fx_history"}, [&] { return StoredSeries::readRates(db); },
        [&](const StoredSeries& kept, const std::vector<std::int64_t>& written) {
          return counting(StoredSeries::updateRates(db, kept, written));
        });
    EXPECT_TRUE(same(*rates, StoredSeries::readRates(db))) << "step " << step;
    // The scoped and unscoped reads are kept under different names, so neither replaces the other.
    for (bool scoped : {false, true}) {
      auto counted = db.remembered<CountedTransactions>(
          scoped ? "counted.scoped" : "counted", {"transactions"},
          [&] { return dividends::readCountedTransactions(db, scoped); },
          [&](const CountedTransactions& kept, const std::vector<std::int64_t>& written) {
            return counting(dividends::updateCountedTransactions(db, kept, scoped, written));
          });
      EXPECT_TRUE(same(*counted, dividends::readCountedTransactions(db, scoped))) << "step " << step;
    }
  };

  // Forty inserts come first so that later picks of an existing id mostly hit a row.
  for (int i = 0; i < 40; ++i) writes.addTransaction();
  for (int i = 0; i < 60; ++i) writes.any();
  for (int step = 0; step < 400; ++step) {
    // One step in ten writes inside a transaction that is then rolled back, one in ten makes forty
    // writes, and the rest make one to three writes.
    const int kind = writes.number(0, 9);
    if (kind == 0) {  // written and rolled back
      db.exec("BEGIN");
      for (int n = writes.number(1, 4); n > 0; --n) writes.any();
      // The kept reads must agree with the whole read here too; the check after the rollback then
      // shows that nothing seen inside the transaction was kept.
      check(step);  // inside: read, not kept
      db.exec("ROLLBACK");
    } else if (kind == 1) {  // many rows at once: read whole
      for (int n = 0; n < 40; ++n) writes.any();
    } else {
      for (int n = writes.number(1, 3); n > 0; --n) writes.any();
    }
    check(step);
    // Stops at the first failure, so one fault does not repeat across 400 steps.
    if (::testing::Test::HasFailure()) return;
  }
  // Each check makes five kept reads, so there are at least 2000 across 400 steps; more than 800
  // updates means over 40 percent of them were updates rather than whole reads.
  EXPECT_GT(updates, 800);  // most reads were brought up to date
}

// A close written changes its ticker's list alone: the others are shared with the series kept before,
// so a change costs the lists it touched.
TEST(KeptReads, AnUpdateSharesTheListsItDidNotChange) {
  auto engine = makeEngine();
  startUp(*engine, false);
  auto db = openCopy(*engine);
  // One close for each of three tickers, all on the same day.
  db.exec(
      "INSERT INTO price_history (ticker, date, close, currency) VALUES ('AAA', '2025-01-02', 1, 'PLN'), "
      "('BBB', '2025-01-02', 2, 'PLN'), ('CCC', '2025-01-02', 3, 'PLN')");
  auto closes = [&] {
    return db.remembered<StoredSeries>(
        "closes", {"price_history"}, [&] { return StoredSeries::readCloses(db); },
        [&](const StoredSeries& kept, const std::vector<std::int64_t>& written) {
          return StoredSeries::updateCloses(db, kept, written);
        });
  };
  // The first call reads the table whole; the second goes through updateCloses with the one row
  // written in between.
  auto before = closes();
  db.exec("INSERT INTO price_history (ticker, date, close, currency) VALUES ('BBB', '2025-01-03', 4, 'PLN')");
  auto after = closes();
  // The list pointers are compared, so equality means the same list object is shared, not just an
  // equal copy.
  EXPECT_EQ(after->lists().at("AAA"), before->lists().at("AAA"));
  EXPECT_EQ(after->lists().at("CCC"), before->lists().at("CCC"));
  EXPECT_NE(after->lists().at("BBB"), before->lists().at("BBB"));
  // BBB now holds its closes from 2025-01-02 and 2025-01-03.
  EXPECT_EQ(after->lists().at("BBB")->points.size(), 2u);
}

// Through the engine, as the page writes: the answers after each change (or a change rolled back, or
// refused) equal those of the database opened afresh, where nothing was kept.
class KeptAnswers : public StartedEngine {};

TEST_F(KeptAnswers, SameAsTheDatabaseOpenedAfresh) {
  // Sets up one sub-portfolio, a local account and a USD account, and two assets, the second in s1
  // with USD in its metadata.
  insert("subPortfolios", {{"id", "s1"}, {"name", "Emerytura"}});
  insert("accounts", {{"id", "k1"}, {"name", "Konto"}, {"institution", "B"}, {"type", "REGULAR"}});
  insert("accounts",
         {{"id", "k2"}, {"name", "Konto USD"}, {"institution", "B"}, {"type", "REGULAR"}, {"currency", "USD"}});
  insert("assets",
         {{"id", "a1"}, {"ticker", "AAA"}, {"name", "Alfa"}, {"type", "STOCK"}, {"metadata", Json::object()}});
  insert("assets", {{"id", "a2"},
                    {"ticker", "BBB"},
                    {"name", "Beta"},
                    {"type", "STOCK"},
                    {"subPortfolioId", "s1"},
                    {"metadata", {{"currency", "USD"}}}});
  // The fixed seed 5 makes every run replay the same writes.
  std::mt19937 random(5);
  auto number = [&](int from, int to) { return from + static_cast<int>(random() % (to - from + 1)); };
  // Days fall in months 1 to 6 on the 10th to 19th, for example "2025-03-14", all before the
  // "today" used by answers.
  auto day = [&] { return "2025-0" + std::to_string(number(1, 6)) + "-1" + std::to_string(number(0, 9)); };
  auto ticker = [&] { return std::string(random() % 2 ? "AAA" : "BBB"); };
  int transactions = 0;
  // May name a deleted or never-inserted id, so an update or delete can be refused or match
  // nothing.
  auto anyTransaction = [&] { return Json{{"id", "t" + std::to_string(number(0, std::max(transactions - 1, 0)))}}; };
  // The result is ignored, so a refused write does not stop the test; it must leave the kept and
  // fresh answers equal all the same.
  auto call = [&](const char* op, Json args) { engine->call(op, args); };  // refused writes count too
  auto write = [&] {
    // Of nine cases, two insert transactions, two insert closes, one updates and one deletes each
    // kind, and the last inserts or deletes a USD rate.
    switch (random() % 9) {
      case 0:
      case 1: {
        static const char* kTypes[] = {"BUY", "BUY", "SELL", "DEPOSIT", "DEPOSIT", "WITHDRAWAL", "DIVIDEND"};
        std::string type = kTypes[random() % 7];
        // Deposits and withdrawals take no asset; about a third of the other rows use the USD
        // asset, account and currency, with a rate of 4.
        bool cash = type == "DEPOSIT" || type == "WITHDRAWAL";
        bool usd = !cash && random() % 3 == 0;
        Json values = {{"id", "t" + std::to_string(transactions++)},
                       {"assetId", cash  ? ""
                                   : usd ? "a2"
                                         : "a1"},
                       {"accountId", usd ? "k2" : "k1"},
                       {"type", type},
                       {"date", *dates::parseIsoDate(day())},
                       {"quantity", number(1, 20)},
                       {"price", type == "DEPOSIT" ? number(5000, 20000)
                                 : cash            ? number(100, 500)
                                                   : number(10, 60)},
                       {"currency", usd ? "USD" : "PLN"},
                       {"fxRate", usd ? 4 : 1},
                       {"fee", number(0, 2)}};
        // About one transaction in three is placed in s1.
        if (random() % 3 == 0) values["subPortfolioId"] = "s1";
        call("rows.insert", {{"table", "transactions"}, {"now", kNow}, {"values", values}});
        break;
      }
      case 2: {
        // An update changes either the quantity or the date, never both.
        Json set = random() % 2 ? Json{{"quantity", number(1, 20)}} : Json{{"date", *dates::parseIsoDate(day())}};
        call("rows.update", {{"table", "transactions"}, {"where", anyTransaction()}, {"set", set}});
        break;
      }
      case 3:
        call("rows.delete", {{"table", "transactions"}, {"where", anyTransaction()}});
        break;
      case 4:
      case 5:
        call("rows.insert",
             {{"table", "priceHistory"},
              {"now", kNow},
              {"values", {{"ticker", ticker()}, {"date", day()}, {"close", number(10, 60)}, {"currency", "PLN"}}}});
        break;
      case 6:
        call("rows.update", {{"table", "priceHistory"},
                             {"where", {{"ticker", ticker()}, {"date", day()}}},
                             {"set", {{"close", number(10, 60)}}}});
        break;
      case 7:
        call("rows.delete", {{"table", "priceHistory"}, {"where", {{"ticker", ticker()}, {"date", day()}}}});
        break;
      default:
        if (random() % 2)
          call("rows.insert", {{"table", "fxHistory"},
                               {"now", kNow},
                               {"values", {{"currency", "USD"}, {"date", day()}, {"mid", number(35, 45) / 10.0}}}});
        else
          call("rows.delete", {{"table", "fxHistory"}, {"where", {{"currency", "USD"}, {"date", day()}}}});
    }
  };
  // Joins four answers into one text: performance over ALL and 1Y, and the dividend report
  // unscoped and for s1, all with a fixed today and offset so both engines answer the same
  // question.
  auto answers = [](Engine& e) {
    std::string out;
    for (const char* period : {"ALL", "1Y"})
      out += e.callText("returns.performance",
                        Json{{"period", period}, {"today", "2025-07-01"}, {"localOffsetMinutes", 60}}.dump());
    for (const Json& scope : {Json(nullptr), Json("s1")})
      out += e.callText("dividends.report",
                        Json{{"today", "2025-07-01"}, {"localOffsetMinutes", 60}, {"subPortfolioId", scope}}.dump());
    return out;
  };
  for (int step = 0; step < 120; ++step) {
    // On steps 9, 19 and so on, a single write is made and rolled back: 12 of the 120 steps.
    if (step % 10 == 9) {
      ok(*engine, "core.begin");
      write();
      ok(*engine, "core.rollback");
    }
    for (int n = number(1, 3); n > 0; --n) write();
    // Answered by the engine that holds kept reads from the steps before.
    const std::string kept = answers(*engine);
    // The first 300 characters are shown when an answer reports an error.
    EXPECT_EQ(kept.find("\"error\""), std::string::npos) << kept.substr(0, 300);
    std::vector<std::uint8_t> image;
    // The exported database is opened in a new engine, which has nothing kept, so its answers come
    // from whole reads.
    engine->exportImage(image);
    Engine fresh(makeSeededRandom(1));
    fresh.open(image.data(), image.size());
    // ASSERT ends the test at the first step whose answers differ.
    ASSERT_EQ(kept, answers(fresh)) << "step " << step;
  }
}

}  // namespace
}  // namespace vexilor::testing
