// Deposits and withdrawals, the ledger's order and running balances, and the negative-balance check.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "api/record_json.h"
#include "cash/cash_ledger.h"
#include "test_support.h"

namespace vexilor::testing {
namespace {

constexpr std::int64_t kJan1 = 1'735'689'600'000;  // 2025-01-01T00:00:00Z
constexpr std::int64_t kDay = 86'400'000;

class CashLedger : public StartedEngine {
 protected:
  void SetUp() override {
    StartedEngine::SetUp();
    insert("accounts",
           {{"id", "k"}, {"name", "Konto"}, {"institution", "B"}, {"type", "REGULAR"}, {"currency", "PLN"}});
    insert("accounts", {{"id", "i"}, {"name", "Ike"}, {"institution", "B"}, {"type", "IKE"}, {"currency", "PLN"}});
    insert("accounts", {{"id", "d"}, {"name", "Dolary"}, {"institution", "B"}, {"type", "CASH"}, {"currency", "USD"}});
    insert("accounts", {{"id", "l"}, {"name", "Kredyt"}, {"institution", "B"}, {"type", "LIABILITY"}});
    insert("assets", {{"id", "a"}, {"ticker", "AAA"}, {"name", "Akcja A"}, {"type", "STOCK"}});
    insert("assets", {{"id", "loan"}, {"ticker", "LOAN"}, {"name", "Pożyczka"}, {"type", "LIABILITY"}});
  }
  Json add(const std::string& type, const Json& values) {
    return ok(*engine, "cash.addOperation", {{"type", type}, {"values", values}, {"now", kNow}});
  }
  void row(const Json& values) {
    Json r = {{"assetId", ""}, {"accountId", "k"}, {"quantity", 1}, {"currency", "PLN"}, {"createdAt", kNow}};
    r.update(values);
    insert("transactions", r);
  }
};

TEST_F(CashLedger, NewAndEditedOperationsPassTheSameSchema) {
  struct Case {
    Json values;
    const char* message;
  } cases[] = {
      {{{"accountId", ""}, {"amount", "10"}, {"date", "2025-01-01"}}, "Wybierz konto"},
      {{{"accountId", "k"}, {"amount", "0"}, {"date", "2025-01-01"}}, "Kwota musi być większa od zera"},
      {{{"accountId", "k"}, {"amount", "abc"}, {"date", "2025-01-01"}}, "Kwota musi być większa od zera"},
      {{{"accountId", "k"}, {"amount", "10"}, {"date", ""}}, "Nieprawidłowa data"},  // a cleared date
      {{{"accountId", "k"}, {"amount", "10"}, {"date", "2025-02-30"}}, "Nieprawidłowa data"},
      {{{"accountId", "l"}, {"amount", "10"}, {"date", "2025-01-01"}}, "Nie znaleziono konta."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(err(*engine, "cash.addOperation", {{"type", "DEPOSIT"}, {"values", c.values}, {"now", kNow}})["message"],
              c.message);
  }
  EXPECT_EQ(err(*engine, "cash.addOperation",
                {{"type", "WITHDRAWAL"},
                 {"values", {{"accountId", "i"}, {"amount", "1"}, {"date", "2025-01-01"}}},
                 {"now", kNow}})["message"],
            "Wypłaty z IKE i IKZE się nie zapisuje.");
  EXPECT_EQ(scalar(*engine, "SELECT count(*) FROM transactions"), "0");

  Json usd = add("DEPOSIT", {{"accountId", "d"}, {"amount", "100,5"}, {"date", "2025-01-01"}, {"notes", ""}});
  EXPECT_EQ(usd["currency"], "USD");
  EXPECT_EQ(usd["price"], 100.5);
  EXPECT_EQ(usd["notes"], nullptr);
  // Moved onto a PLN account: the new amount in PLN at rate 1.
  Json moved = ok(
      *engine, "cash.updateOperation",
      {{"id", usd["id"]}, {"values", {{"accountId", "k"}, {"amount", "400"}, {"date", "2025-01-02"}}}, {"now", kNow}});
  EXPECT_EQ(moved["currency"], "PLN");
  EXPECT_EQ(moved["price"], 400.0);
  EXPECT_EQ(moved["fxRate"], 1.0);
  EXPECT_EQ(moved["date"], kJan1 + kDay);
}

// An amount of 309 nines reads back from the stored double as infinity and would poison every
// balance of the account for good; one too small would be stored as zero; a 20-digit one would be
// stored as another number (its last digits lost).
TEST_F(CashLedger, AmountsTheStoredDoubleCannotHoldAreRefused) {
  const std::string nines(309, '9');
  const std::string tiny = "0," + std::string(330, '0') + "1";
  add("DEPOSIT", {{"accountId", "k"}, {"amount", "100"}, {"date", "2025-01-01"}});
  std::string id = scalar(*engine, "SELECT id FROM transactions");
  for (const auto& [amount, message] :
       std::vector<std::pair<std::string, std::string>>{{nines, "Kwota jest za duża"},
                                                        {"2" + std::string(308, '0') + ",5", "Kwota jest za duża"},
                                                        {"12345678901234567890", "Kwota jest za duża"},
                                                        {"9 007 199 254 740 992", "Kwota jest za duża"},
                                                        {tiny, "Kwota musi być większa od zera"}}) {
    Json values = {{"accountId", "k"}, {"amount", amount}, {"date", "2025-01-01"}};
    Json added = err(*engine, "cash.addOperation", {{"type", "DEPOSIT"}, {"values", values}, {"now", kNow}});
    EXPECT_EQ(added["message"], message);
    EXPECT_EQ(added["fields"]["amount"], message);
    EXPECT_EQ(err(*engine, "cash.updateOperation", {{"id", id}, {"values", values}, {"now", kNow}})["message"],
              message);
  }
  EXPECT_EQ(scalar(*engine, "SELECT count(*) || ' ' || sum(price) FROM transactions"), "1 100.0");
  EXPECT_EQ(ok(*engine, "valuation.cashBalanceAt", {{"accountId", "k"}, {"date", kJan1}})["amount"], "100");
  // The largest amount kept digit for digit is taken.
  EXPECT_EQ(add("DEPOSIT", {{"accountId", "k"}, {"amount", "9007199254740991"}, {"date", "2025-01-02"}})["price"],
            9007199254740991.0);
}

TEST_F(CashLedger, OnlyPlainDepositsAndWithdrawalsChangeHere) {
  row({{"id", "b"}, {"assetId", "a"}, {"type", "BUY"}, {"date", kJan1}, {"price", 10}});
  row({{"id", "f"}, {"type", "DEPOSIT"}, {"date", kJan1}, {"price", 10}, {"fundedTxId", "b"}});
  row({{"id", "w"}, {"accountId", "i"}, {"type", "WITHDRAWAL"}, {"date", kJan1}, {"price", 5}});
  Json values = {{"accountId", "k"}, {"amount", "1"}, {"date", "2025-01-01"}};
  EXPECT_EQ(err(*engine, "cash.deleteOperation", {{"id", "f"}})["message"], "Dopłatę zmienia się przez zakup.");
  EXPECT_EQ(err(*engine, "cash.deleteOperation", {{"id", "b"}})["message"], "Tu zmienia się tylko wpłaty i wypłaty.");
  EXPECT_EQ(err(*engine, "cash.deleteOperation", {{"id", "x"}})["message"], "Nie znaleziono operacji.");
  values["accountId"] = "i";
  EXPECT_EQ(err(*engine, "cash.updateOperation", {{"id", "w"}, {"values", values}, {"now", kNow}})["message"],
            "Wypłaty z IKE i IKZE się nie zapisuje.");
  // A withdrawal stored on an IKE account is listed, not editable, and can be deleted.
  Json ledger = ok(*engine, "cash.ledger", {{"accountId", "i"}})["rows"];
  ASSERT_EQ(ledger.size(), 1u);
  EXPECT_EQ(ledger[0]["editable"], false);
  EXPECT_EQ(ledger[0]["deletable"], true);
  ok(*engine, "cash.deleteOperation", {{"id", "w"}});
}

TEST_F(CashLedger, RunningBalancesInATotalOrder) {
  // A purchase, its funding deposit and a third row share date and creation time; the ids are
  // chosen so that comparing the pair only when it meets would make a cycle (z < a < m < z).
  row({{"id", "z"}, {"type", "DEPOSIT"}, {"date", kJan1}, {"price", 100}, {"fundedTxId", "a"}});
  row({{"id", "a"}, {"assetId", "a"}, {"type", "BUY"}, {"date", kJan1}, {"price", 100}, {"fee", 2}});
  row({{"id", "m"}, {"type", "DEPOSIT"}, {"date", kJan1}, {"price", 50}});
  row({{"id", "adj"}, {"assetId", "a"}, {"type", "PRICE_ADJUSTMENT"}, {"date", kJan1}, {"price", 0}});
  row({{"id", "lo"}, {"assetId", "loan"}, {"type", "BUY"}, {"date", kJan1}, {"price", 9}});
  row({{"id", "dv"}, {"assetId", "a"}, {"type", "DIVIDEND"}, {"date", kJan1 + kDay}, {"price", 5}});

  Json ledger = ok(*engine, "cash.ledger", {{"accountId", nullptr}})["rows"];
  std::vector<std::string> ids;
  for (const auto& r : ledger) ids.push_back(r["tx"]["id"]);
  // Newest first: the purchase stands above its deposit; neither price adjustments nor the
  // liability's rows are listed.
  EXPECT_EQ(ids, (std::vector<std::string>{"dv", "m", "a", "z"}));
  EXPECT_EQ(ledger[2]["delta"]["amount"], "-102");
  EXPECT_EQ(ledger[2]["fee"]["amount"], "2");
  EXPECT_EQ(ledger[3]["kind"], "TOP_UP");
  EXPECT_EQ(ledger[3]["assetName"], "Akcja A");
  EXPECT_EQ(ledger[0]["balanceAfter"]["amount"], "53");

  // Every permutation of the three same-moment rows sorts the same way.
  std::vector<valuation::Transaction> rows(3);
  rows[0].id = "z";
  rows[0].type = "DEPOSIT";
  rows[0].fundedTxId = "a";
  rows[1].id = "a";
  rows[1].type = "BUY";
  rows[2].id = "m";
  rows[2].type = "DEPOSIT";
  std::sort(rows.begin(), rows.end(), [](const auto& x, const auto& y) { return x.id < y.id; });
  do {
    auto sorted = rows;
    std::sort(sorted.begin(), sorted.end(), cash::ledgerBefore);
    EXPECT_EQ(sorted[0].id + sorted[1].id + sorted[2].id, "zam");
  } while (std::next_permutation(rows.begin(), rows.end(), [](const auto& x, const auto& y) { return x.id < y.id; }));
}

TEST_F(CashLedger, NegativeBalanceCheckCountsDayEnds) {
  row({{"id", "d1"}, {"type", "DEPOSIT"}, {"date", kJan1}, {"price", 100}});
  row({{"id", "w1"}, {"type", "WITHDRAWAL"}, {"date", kJan1 + kDay}, {"price", 80}, {"createdAt", kNow}});
  row({{"id", "d2"}, {"type", "DEPOSIT"}, {"date", kJan1 + kDay}, {"price", 30}, {"createdAt", kNow + 1}});
  auto check = [&](const Json& change) { return ok(*engine, "cash.checkNegative", {{"change", change}}); };

  // Withdrawing 120 on day 2 goes to -20 inside the day, but the day ends at +10: no finding.
  EXPECT_EQ(
      check(
          {{"kind", "edit"}, {"id", "w1"}, {"next", {{"accountId", "k"}, {"amount", "120"}, {"date", "2025-01-02"}}}}),
      nullptr);
  // Deleting the first deposit leaves day 2 at -50.
  Json finding = check({{"kind", "delete"}, {"id", "d1"}});
  EXPECT_EQ(finding["amount"]["amount"], "-50");
  EXPECT_EQ(finding["date"], "2025-01-02");
  // Moving the deposit to the IKE account checks both accounts and names the one that drops.
  finding = check(
      {{"kind", "edit"}, {"id", "d1"}, {"next", {{"accountId", "i"}, {"amount", "100"}, {"date", "2025-01-01"}}}});
  EXPECT_EQ(finding["accountId"], "k");
  EXPECT_EQ(finding["account"]["name"], "Konto");
  // The check writes nothing.
  EXPECT_EQ(scalar(*engine, "SELECT count(*) FROM transactions"), "3");
}

// A Polish amount groups its thousands with a space; one pasted from a bank statement or a
// spreadsheet brings a no-break (or narrow no-break) space instead, which reads the same.
TEST_F(CashLedger, AmountsGroupedWithAnyKindOfSpaceAreRead) {
  struct Case {
    const char* typed;
    double stored;
  } cases[] = {
      {"1 234,56", 1234.56},  {"1\u00a0234,56", 1234.56}, {"1\u202f234,56", 1234.56},
      {"12\u2009345", 12345}, {"\t7,5\u00a0", 7.5},
  };
  for (const auto& c : cases) {
    Json values = {{"accountId", "k"}, {"amount", c.typed}, {"date", "2025-01-01"}};
    Json saved = add("DEPOSIT", values);
    EXPECT_EQ(saved["price"], c.stored) << c.typed;
    EXPECT_EQ(ok(*engine, "cash.updateOperation", {{"id", saved["id"]}, {"values", values}, {"now", kNow}})["price"],
              c.stored)
        << c.typed;
  }
}

// The form's list of sub-portfolios may be older than the database (one deleted in another window):
// the row must not point at a sub-portfolio that is gone.
TEST_F(CashLedger, ASubPortfolioThatIsGoneIsRefused) {
  insert("subPortfolios", {{"id", "sp"}, {"name", "Emerytura"}});
  Json values = {{"accountId", "k"}, {"amount", "100"}, {"date", "2025-01-01"}, {"subPortfolioId", "gone"}};
  EXPECT_EQ(err(*engine, "cash.addOperation", {{"type", "DEPOSIT"}, {"values", values}, {"now", kNow}})["message"],
            "Nie znaleziono sub-portfela.");
  EXPECT_EQ(scalar(*engine, "SELECT count(*) FROM transactions"), "0");

  values["subPortfolioId"] = "sp";
  Json saved = add("DEPOSIT", values);
  EXPECT_EQ(saved["subPortfolioId"], "sp");
  values["subPortfolioId"] = "gone";
  EXPECT_EQ(err(*engine, "cash.updateOperation", {{"id", saved["id"]}, {"values", values}, {"now", kNow}})["message"],
            "Nie znaleziono sub-portfela.");
  EXPECT_EQ(scalar(*engine, "SELECT sub_portfolio_id FROM transactions"), "sp");
}

// An account stored with a currency no amount can be held in (blank, or GBX quoted in pence), as an
// older image may bring it, leaves the others' ledger whole; a deposit onto it says what to mend.
TEST_F(CashLedger, AnAccountInNoCurrencyLeavesTheOthersWhole) {
  insert("accounts",
         {{"id", "gbx"}, {"name", "Pensy"}, {"institution", "B"}, {"type", "REGULAR"}, {"currency", "GBX"}});
  insert("accounts", {{"id", "blank"}, {"name", "Bez"}, {"institution", "B"}, {"type", "REGULAR"}, {"currency", ""}});
  row({{"id", "g1"}, {"accountId", "gbx"}, {"type", "DEPOSIT"}, {"date", kJan1}, {"price", 500}, {"currency", "GBX"}});
  add("DEPOSIT", {{"accountId", "k"}, {"amount", "100"}, {"date", "2025-01-01"}});
  Json rows = ok(*engine, "cash.ledger", {{"accountId", nullptr}})["rows"];
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["accountId"], "k");
  EXPECT_EQ(ok(*engine, "cash.ledger", {{"accountId", "gbx"}})["rows"], Json::array());
  for (const char* id : {"gbx", "blank"}) {
    Json refused = err(
        *engine, "cash.addOperation",
        {{"type", "DEPOSIT"}, {"values", {{"accountId", id}, {"amount", "1"}, {"date", "2025-01-01"}}}, {"now", kNow}});
    EXPECT_EQ(refused["fields"]["accountId"].get<std::string>().rfind("Konto „", 0), 0u) << refused.dump();
  }
  EXPECT_TRUE(ok(*engine, "cash.checkNegative", {{"change", {{"kind", "delete"}, {"id", "g1"}}}}).is_null());
}

// The answer names each row's account by id and lists the account once. With the account put back,
// every row is byte for byte what a row repeating its whole account gave: figures, order and flags,
// over several accounts, damaged amounts and accounts the ledger leaves out.
TEST(CashLedgerAnswer, RowsWithTheirAccountPutBackAreTheRowsThatRepeatedIt) {
  auto account = [](std::string id, std::string type, std::string currency) {
    valuation::Account a;
    a.id = id;
    a.name = "Konto " + id;
    a.institution = "B";
    a.type = std::move(type);
    a.currency = std::move(currency);
    a.createdAt = 5;
    return a;
  };
  std::vector<valuation::Account> accounts = {account("k", "REGULAR", "PLN"), account("i", "IKE", "PLN"),
                                              account("d", "CASH", "USD"), account("g", "REGULAR", "GBX"),
                                              account("l", "LIABILITY", "PLN")};
  accounts[0].subPortfolioId = "sp";
  valuation::Asset stock;
  stock.id = "a";
  stock.ticker = "AAA";
  stock.name = "Akcja A";
  stock.type = "STOCK";
  std::vector<valuation::Transaction> txs;
  auto tx = [&](std::string id, std::string accountId, std::string type, int day,
                double price) -> valuation::Transaction& {
    valuation::Transaction t;
    t.id = std::move(id);
    t.accountId = std::move(accountId);
    t.type = std::move(type);
    t.date = kJan1 + day * kDay;
    t.quantity = 1;
    t.price = price;
    t.createdAt = kNow + day;
    txs.push_back(t);
    return txs.back();
  };
  tx("k1", "k", "DEPOSIT", 0, 1000).notes = "start";
  tx("b1", "k", "BUY", 1, 300).assetId = "a";
  txs.back().fee = 2.5;
  tx("f1", "k", "DEPOSIT", 1, 50).fundedTxId = "b1";
  tx("bad", "k", "WITHDRAWAL", 2, std::nan(""));  // damaged: listed, left out of the balance
  tx("i1", "i", "DEPOSIT", 0, 200);
  tx("i2", "i", "WITHDRAWAL", 3, 20);
  tx("dv", "i", "DIVIDEND", 4, 7).assetId = "a";
  tx("u1", "d", "DEPOSIT", 2, 10).currency = "EUR";
  txs.back().fxRate = 1.1;
  tx("u2", "d", "WITHDRAWAL", 5, std::numeric_limits<double>::infinity());
  tx("g1", "g", "DEPOSIT", 1, 500);  // an account in pence: left out
  tx("l1", "l", "DEPOSIT", 1, 9);    // a liability: left out

  for (const std::optional<std::string>& only :
       {std::optional<std::string>{}, std::optional<std::string>{"k"}, std::optional<std::string>{"g"}}) {
    auto rows = cash::buildCashLedgerRows(accounts, {stock}, txs, only);
    std::string text = cash::ledgerAnswer(rows);
    Json answer = Json::parse(text);
    EXPECT_EQ(text, answer.dump());  // written as the library writes it
    ASSERT_EQ(answer["rows"].size(), rows.size());
    for (std::size_t n = 0; n < rows.size(); ++n) {
      const auto& row = rows[n];
      Json repeated = {{"tx", toJson(*row.tx)},
                       {"account", toJson(*row.account)},
                       {"kind", row.kind},
                       {"delta", row.delta ? row.delta->toJson() : Json(nullptr)},
                       {"leftOut", !row.delta},
                       {"balanceAfter", row.balanceAfter.toJson()},
                       {"assetName", row.assetName ? Json(*row.assetName) : Json(nullptr)},
                       {"fee", row.fee ? row.fee->toJson() : Json(nullptr)},
                       {"editable", row.editable},
                       {"deletable", row.deletable}};
      Json lean = Json::object();
      for (const auto& [key, value] : answer["rows"][n].items())
        if (key == "accountId")
          lean["account"] = answer["accounts"].at(value.get<std::string>());
        else
          lean[key] = value;
      EXPECT_EQ(lean.dump(), repeated.dump()) << n;
    }
    std::set<std::string> named;
    for (const auto& row : rows) named.insert(row.account->id);
    EXPECT_EQ(answer["accounts"].size(), named.size());
  }
  auto all = Json::parse(cash::ledgerAnswer(cash::buildCashLedgerRows(accounts, {stock}, txs, std::nullopt)));
  EXPECT_EQ(all["rows"].size(), 9u);  // the pence and liability accounts' rows are not listed
  EXPECT_EQ(all["accounts"].size(), 3u);
}

}  // namespace
}  // namespace vexilor::testing
