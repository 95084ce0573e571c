// Purchase funding: deposits after adds, edits, moves and deletes, re-split and the funding mode.
#include <gtest/gtest.h>

#include "test_support.h"

namespace vexilor::testing {
namespace {

constexpr std::int64_t kJan1 = 1'735'689'600'000;  // 2025-01-01T00:00:00Z
constexpr std::int64_t kDay = 86'400'000;

class Funding : public StartedEngine {
 protected:
  void SetUp() override {
    StartedEngine::SetUp();
    insert("accounts",
           {{"id", "k"}, {"name", "Konto"}, {"institution", "Bank"}, {"type", "REGULAR"}, {"currency", "PLN"}});
    insert("assets", {{"id", "a"}, {"ticker", "AAA"}, {"name", "A"}, {"type", "STOCK"}, {"subPortfolioId", "S"}});
    insert("assets",
           {{"id", "g"}, {"ticker", "GGG"}, {"name", "G"}, {"type", "STOCK"}, {"managementMode", "GRANULAR"}});
    insert("assets", {{"id", "loan"}, {"ticker", "LOAN"}, {"name", "L"}, {"type", "LIABILITY"}});
  }
  void deposit(double amount, std::int64_t date = kJan1, const std::string& id = "") {
    Json row = {{"assetId", ""}, {"accountId", "k"}, {"type", "DEPOSIT"},
                {"date", date},  {"quantity", 1},    {"price", amount}};
    if (!id.empty()) row["id"] = id;
    insert("transactions", row);
  }
  static Json purchase(const std::string& id, double quantity, double price, double fee = 0,
                       const std::string& asset = "a", std::int64_t date = kJan1) {
    return {{"id", id},          {"assetId", asset},     {"accountId", "k"}, {"type", "BUY"},
            {"date", date},      {"quantity", quantity}, {"price", price},   {"fee", fee},
            {"currency", "PLN"}, {"fxRate", 1}};
  }
  Json save(const Json& buy, const std::string& mode, bool topUp = false) {
    return ok(*engine, "funding.savePurchase",
              {{"purchase", buy}, {"choice", {{"funding", mode}, {"topUp", topUp}}}, {"now", kNow}});
  }
  std::string deposits(const std::string& buyId) {
    return scalar(*engine,
                  "SELECT group_concat(price, ',') FROM (SELECT price FROM transactions WHERE type = 'DEPOSIT' "
                  "AND funded_tx_id = '" +
                      buyId + "' ORDER BY price)");
  }
};

TEST_F(Funding, PlansCoverWhatTheAccountLacksOnThePurchaseDay) {
  deposit(500);
  Json plan = save(purchase("b", 10, 70, 5), "ACCOUNT_CASH");
  EXPECT_EQ(plan["status"], "shortfall");
  EXPECT_EQ(plan["available"]["amount"], "500");
  EXPECT_EQ(plan["shortfall"]["amount"], "205");
  EXPECT_EQ(scalar(*engine, "SELECT count(*) FROM transactions"), "1");  // nothing written

  plan = save(purchase("b", 10, 70, 5), "ACCOUNT_CASH", true);
  EXPECT_EQ(plan["status"], "ready");
  EXPECT_EQ(plan["deposit"]["price"], 205.0);
  EXPECT_EQ(plan["deposit"]["notes"], "Dopłata do zakupu");
  EXPECT_EQ(plan["deposit"]["date"], kJan1);
  EXPECT_EQ(plan["deposit"]["subPortfolioId"], "S");  // a GLOBAL asset's own sub-portfolio
  EXPECT_EQ(ok(*engine, "funding.detectMode", {{"purchase", purchase("b", 10, 70, 5)}}), "ACCOUNT_CASH");

  // Re-planned as an edit: its own deposit no longer counts as cash; EXTERNAL deposits the cost.
  plan = save(purchase("b", 10, 70, 5), "EXTERNAL");
  EXPECT_EQ(deposits("b"), "705.0");
  EXPECT_EQ(ok(*engine, "funding.detectMode", {{"purchase", purchase("b", 10, 70, 5)}}), "EXTERNAL");

  // Edited down to 300 with 500 of other cash: the old deposit goes and none is made.
  save(purchase("b", 10, 29.5, 5), "ACCOUNT_CASH");
  EXPECT_EQ(deposits("b"), "null");
  EXPECT_EQ(scalar(*engine, "SELECT count(*) FROM transactions"), "2");

  ok(*engine, "funding.deletePurchase", {{"purchaseId", "b"}});
  EXPECT_EQ(scalar(*engine, "SELECT count(*) FROM transactions"), "1");
}

TEST_F(Funding, EdgeCasesOfThePlan) {
  deposit(50);
  insert(
      "transactions",
      {{"assetId", ""}, {"accountId", "k"}, {"type", "WITHDRAWAL"}, {"date", kJan1}, {"quantity", 1}, {"price", 100}});
  // A negative balance is not added to what is missing.
  Json plan = save(purchase("b", 1, 30), "ACCOUNT_CASH");
  EXPECT_EQ(plan["shortfall"]["amount"], "30");
  EXPECT_EQ(plan["available"]["amount"], "-50");

  EXPECT_TRUE(save(purchase("z", 0, 30), "EXTERNAL")["deposit"].is_null());                  // nothing to pay
  EXPECT_TRUE(save(purchase("l", 1, 999, 0, "loan"), "ACCOUNT_CASH")["deposit"].is_null());  // liabilities need none
  Json granular = save(purchase("gr", 1, 10, 0, "g"), "EXTERNAL");
  EXPECT_TRUE(granular["deposit"]["subPortfolioId"].is_null());

  Json unknown = engine->call(
      "funding.plan",
      {{"purchase", purchase("u", 1, 1, 0, "missing")}, {"choice", {{"funding", "EXTERNAL"}}}, {"now", kNow}});
  EXPECT_EQ(unknown["error"]["message"], "Nie znaleziono aktywa.");
  Json noAccount = purchase("u", 1, 1);
  noAccount["accountId"] = "nope";
  EXPECT_EQ(
      engine->call("funding.plan",
                   {{"purchase", noAccount}, {"choice", {{"funding", "EXTERNAL"}}}, {"now", kNow}})["error"]["message"],
      "Nie znaleziono konta.");
}

TEST_F(Funding, LaterSpendingDoesNotMakeAShortfall) {
  deposit(1000);
  insert("transactions", purchase("later", 1, 900, 0, "a", kJan1 + 5 * kDay));
  EXPECT_TRUE(save(purchase("b", 1, 800), "ACCOUNT_CASH")["deposit"].is_null());
}

TEST_F(Funding, ResplitSharesTheDepositByQuantity) {
  save(purchase("b", 3, 100 / 3.0), "EXTERNAL");
  ok(*engine, "rows.update", {{"table", "transactions"}, {"where", {{"fundedTxId", "b"}}}, {"set", {{"price", 100}}}});
  Json rows = Json::array({purchase("n1", 1, 1), purchase("n2", 1, 1), purchase("n3", 1, 1)});
  ok(*engine, "funding.resplit", {{"purchaseId", "b"}, {"newRows", rows}, {"now", kNow}});
  EXPECT_EQ(deposits("b"), "null");
  EXPECT_EQ(scalar(*engine, "SELECT price FROM transactions WHERE funded_tx_id = 'n1'"), "33.3333333333");
  EXPECT_EQ(scalar(*engine, "SELECT price FROM transactions WHERE funded_tx_id = 'n3'"), "33.3333333334");

  // Replacement rows that add up to no units share the deposit equally instead of dividing by zero.
  Json zero = Json::array({purchase("z1", 0, 1), purchase("z2", 0, 1)});
  ok(*engine, "funding.resplit", {{"purchaseId", "n1"}, {"newRows", zero}, {"now", kNow}});
  EXPECT_EQ(scalar(*engine, "SELECT group_concat(price) FROM transactions WHERE funded_tx_id IN ('z1', 'z2')"),
            "16.6666666667,16.6666666666");

  ok(*engine, "funding.move", {{"purchaseIds", {"n2"}}, {"subPortfolioId", "T"}, {"now", kNow}});
  EXPECT_EQ(scalar(*engine, "SELECT sub_portfolio_id FROM transactions WHERE funded_tx_id = 'n2'"), "T");
}

TEST_F(Funding, BackfillFundsOnlyWhatTheDayCannotPay) {
  deposit(400, kJan1 - kDay);
  insert("transactions", purchase("p1", 1, 300));
  insert("transactions", purchase("p2", 1, 300));
  EXPECT_EQ(ok(*engine, "funding.backfill", {{"accountId", "k"}, {"purchaseIds", {"p1", "p2"}}, {"now", kNow}}), 1);
  EXPECT_EQ(deposits("p1"), "null");
  EXPECT_EQ(deposits("p2"), "200.0");
  // Already funded purchases are not funded twice.
  EXPECT_EQ(ok(*engine, "funding.backfill", {{"accountId", "k"}, {"purchaseIds", {"p1", "p2"}}, {"now", kNow}}), 0);
}

}  // namespace
}  // namespace vexilor::testing
