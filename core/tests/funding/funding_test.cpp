// Purchase funding: deposits after adds, edits, moves and deletes, re-split and the funding mode.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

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

  EXPECT_TRUE(save(purchase("z", 1, 0), "EXTERNAL")["deposit"].is_null());                   // nothing to pay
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

  // Replacement rows without units are no purchases: refused, the deposit stays where it was.
  Json zero = Json::array({purchase("z1", 0, 1), purchase("z2", 0, 1)});
  EXPECT_EQ(
      engine->call("funding.resplit", {{"purchaseId", "n1"}, {"newRows", zero}, {"now", kNow}})["error"]["message"],
      "Ilość musi być większa od zera");
  EXPECT_EQ(deposits("n1"), "33.3333333333");

  EXPECT_EQ(engine->call("funding.move",
                         {{"purchaseIds", {"n2"}}, {"subPortfolioId", "T"}, {"now", kNow}})["error"]["message"],
            "Nie znaleziono sub-portfela.");
  insert("subPortfolios", {{"id", "T"}, {"name", "Cel"}});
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

TEST_F(Funding, PurchasesTheFormsWouldRefuseAreNotWritten) {
  deposit(100, kJan1, "cash");
  insert("transactions", {{"id", "sale"},
                          {"assetId", "a"},
                          {"accountId", "k"},
                          {"type", "SELL"},
                          {"date", kJan1},
                          {"quantity", 1},
                          {"price", 5}});
  struct Case {
    const char* field;
    Json value;
    const char* message;
  } cases[] = {
      {"quantity", -5, "Ilość musi być większa od zera"},
      {"quantity", 0, "Ilość musi być większa od zera"},
      {"price", -1, "Cena nie może być ujemna"},
      {"fee", -1, "Nieprawidłowa prowizja"},
      {"fxRate", 0, "Nieprawidłowy kurs"},
      {"fxRate", -2, "Nieprawidłowy kurs"},
      {"date", -1e15, "Nieprawidłowa data"},
      {"date", 1e15, "Nieprawidłowa data"},
      {"type", "SELL", "Tu zapisuje się tylko zakupy."},
      {"type", "DEPOSIT", "Tu zapisuje się tylko zakupy."},
      {"currency", "pln", "Nieprawidłowa waluta: pln"},
      {"currency", "GBx", "Nieprawidłowa waluta: GBx"},
      {"subPortfolioId", "nowhere", "Nie znaleziono sub-portfela."},
      // A finite rate whose cost the deposit's double cannot hold.
      {"fxRate", 1.7e308, "Wartość zakupu jest za duża"},
      // Given the id of a deposit or a sale, a purchase would replace that row.
      {"id", "cash", "Tu zmienia się tylko zakupy."},
      {"id", "sale", "Tu zmienia się tylko zakupy."},
  };
  for (const auto& c : cases) {
    Json buy = purchase("b", 10, 50);
    buy["currency"] = "USD";  // so that the rate counts
    buy["fxRate"] = 4;
    buy[c.field] = c.value;
    Json answer =
        engine->call("funding.savePurchase", {{"purchase", buy}, {"choice", {{"funding", "EXTERNAL"}}}, {"now", kNow}});
    EXPECT_EQ(answer["error"]["message"], c.message) << c.field << " " << c.value;
    EXPECT_EQ(scalar(*engine, "SELECT group_concat(id) FROM (SELECT id FROM transactions ORDER BY id)"), "cash,sale")
        << c.field << " " << c.value;
  }

  // Only a purchase leaves through the purchase's deletion; its automatic deposit goes with it.
  for (const char* id : {"cash", "sale"})
    EXPECT_EQ(engine->call("funding.deletePurchase", {{"purchaseId", id}})["error"]["message"],
              "Tu usuwa się tylko zakupy.");
  EXPECT_EQ(scalar(*engine, "SELECT count(*) FROM transactions"), "2");
}

// The deposit of a purchase paid from outside holds its cost as the nearest double; the funding mode
// must still read it as the whole cost, or saving the edit unchanged would take the deposit away.
TEST_F(Funding, DepositsTheProgramWroteReadAsTheWholeCost) {
  insert("assets",
         {{"id", "u"}, {"ticker", "UUU"}, {"name", "U"}, {"type", "ETF"}, {"metadata", {{"currency", "USD"}}}});
  deposit(5000, kJan1 - kDay, "own");
  auto cash = [&] {
    return ok(*engine, "funding.availableCash", {{"accountId", "k"}, {"date", kJan1 + 30 * kDay}})["amount"];
  };
  auto buy = [&](const std::string& id, double quantity, double price, double rate, double fee) {
    Json b = purchase(id, quantity, price, fee, "u");
    b["currency"] = "USD";
    b["fxRate"] = rate;
    return b;
  };
  auto depositRow = [&](const std::string& id) {
    return scalar(*engine, "SELECT id || ' ' || price FROM transactions WHERE funded_tx_id = '" + id + "'");
  };

  // A top-up covers only what the account lacks: the account's own cash keeps it apart from the cost.
  Json topUp = buy("t", 1, 1500, 4, 0);
  ok(*engine, "funding.savePurchase",
     {{"purchase", topUp}, {"choice", {{"funding", "ACCOUNT_CASH"}, {"topUp", true}}}, {"now", kNow}});
  EXPECT_EQ(deposits("t"), "1000.0");
  EXPECT_EQ(ok(*engine, "funding.detectMode", {{"purchase", topUp}}), "ACCOUNT_CASH");

  // A cost of 2,029.94946958839552 is stored as 2029.9494695883955.
  Json first = buy("x", 0.00123456, 412345.67, 3.9876, 0);
  save(first, "EXTERNAL");
  EXPECT_EQ(ok(*engine, "funding.detectMode", {{"purchase", first}}), "EXTERNAL");
  std::string row = depositRow("x"), balance = cash();
  save(first, "EXTERNAL");
  EXPECT_EQ(depositRow("x"), row);  // the same row, not a new one
  EXPECT_EQ(cash(), balance);

  // Many purchases of few-place quantities, prices, rates and fees: each reads as paid from outside,
  // and saving it unchanged leaves its deposit and the account's cash as they were.
  std::mt19937_64 random(20251214);
  auto places = [&](int digits, int decimals) {
    std::uniform_int_distribution<std::int64_t> units(1, static_cast<std::int64_t>(std::pow(10, digits)) - 1);
    return static_cast<double>(units(random)) / std::pow(10, decimals);
  };
  for (int i = 0; i < 300; ++i) {
    std::string id = "r" + std::to_string(i);
    Json b = buy(id, places(8, 6), places(9, 4), places(5, 4), i % 3 == 0 ? places(4, 2) : 0);
    save(b, "EXTERNAL");
    ASSERT_EQ(ok(*engine, "funding.detectMode", {{"purchase", b}}), "EXTERNAL") << b.dump();
    row = depositRow(id);
    save(b, "EXTERNAL");
    ASSERT_EQ(depositRow(id), row) << b.dump();
  }
}

}  // namespace
}  // namespace vexilor::testing
