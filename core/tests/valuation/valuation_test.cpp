// The valuation engines, scope rules and cash effects, as tables of cases.
#include <gtest/gtest.h>

#include <limits>
#include "valuation/error_codes.h"

#include "test_support.h"
#include "util/error.h"
#include "valuation/cash.h"
#include "valuation/engines.h"
#include "valuation/scope.h"

namespace vexilor::testing {
namespace {

using namespace valuation;

// Milliseconds in a day. Dates are millisecond timestamps, so adding multiples of kDay spaces
// transactions a whole day apart and sets the order the engine sorts them into.
constexpr std::int64_t kDay = 86'400'000;
constexpr std::int64_t kJan1 = 1'735'689'600'000;  // 2025-01-01T00:00:00Z

// Expected values are parsed from text, so they are exact decimals. Building them from doubles
// would carry binary rounding into the comparison.
Decimal d(const char* text) { return Decimal::fromText(text); }

// Quantity, price, fee and rate stay doubles, as on an imported row. By default a row is dated
// kJan1, has no fee, is in PLN and has rate 1, so most cases spell out only the fields they test.
Transaction tx(std::string id, std::string type, std::string asset, std::string account, double quantity, double price,
               std::int64_t date = kJan1, double fee = 0, std::string currency = "PLN", double fxRate = 1) {
  Transaction t;
  t.id = std::move(id);
  t.type = std::move(type);
  t.assetId = std::move(asset);
  t.accountId = std::move(account);
  t.quantity = quantity;
  t.price = price;
  t.date = date;
  t.fee = fee;
  t.currency = std::move(currency);
  t.fxRate = fxRate;
  return t;
}

// The name copies the ticker and the type defaults to STOCK. Prices are keyed by ticker ("AAA")
// while indexes and transactions use the id ("a").
Asset asset(std::string id, std::string ticker, std::string type = "STOCK") {
  Asset a;
  a.id = std::move(id);
  a.ticker = std::move(ticker);
  a.name = a.ticker;
  a.type = std::move(type);
  return a;
}

Account account(std::string id, std::string type = "REGULAR", std::string currency = "PLN") {
  Account a;
  a.id = id;
  a.name = "Konto " + id;
  a.type = std::move(type);
  a.currency = std::move(currency);
  return a;
}

// The pointers point into txs. They are valid only while that vector lives unchanged, so each call
// passes a vector that outlives the engine call using the result.
std::vector<const Transaction*> pointers(const std::vector<Transaction>& txs) {
  std::vector<const Transaction*> out;
  for (const auto& t : txs) out.push_back(&t);
  return out;
}

// Turns a thrown std::exception into its message, and a normal return into "<no error>". A test
// can then check the failure text with one EXPECT_EQ.
std::string errorOf(const std::function<void()>& body) {
  try {
    body();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "<no error>";
}

// Each test gets a fresh sink and engine, so rates set with updateFXRate and log entries never
// leak between tests. log is declared before engine, so it is constructed first and destroyed
// last.
class Engines : public ::testing::Test {
 protected:
  LogSink log;
  NetWorthEngine engine{"pln", log, kNow};
};

// Buy 10 at 100 plus fee 5 costs 1005, an average of 100.5. The sell removes 4 units at that
// average, leaving 6 units costing 603.
TEST_F(Engines, AverageCostKeepsThePriceThroughSellsAndAdjustments) {
  Asset a = asset("a", "AAA");
  std::vector<Transaction> sells = {tx("1", "BUY", "a", "k", 10, 100, kJan1, 5),
                                    tx("2", "SELL", "a", "k", 4, 130, kJan1 + kDay)};
  Position p = engine.calculatePosition(a, pointers(sells));
  EXPECT_EQ(p.quantity, d("6"));
  EXPECT_EQ(p.averagePrice.amount(), d("100.5"));
  EXPECT_EQ(p.averagePrice.multiply(p.quantity).amount(), d("603"));

  // The adjustment adds 2 units at price 0 but leaves the average at 100. The implied cost of the
  // 12 units becomes 1200, not the 1000 paid.
  std::vector<Transaction> adjusted = {tx("1", "BUY", "a", "k", 10, 100), tx("2", "PRICE_ADJUSTMENT", "a", "k", 2, 0)};
  p = engine.calculatePosition(a, pointers(adjusted));
  EXPECT_EQ(p.quantity, d("12"));
  EXPECT_EQ(p.averagePrice.amount(), d("100"));
  EXPECT_EQ(p.averagePrice.multiply(p.quantity).amount(), d("1200"));

  // Input newest first: the position sorts by date, so the sell still comes after the buy.
  std::vector<Transaction> reversed = {sells[1], sells[0]};
  EXPECT_EQ(engine.calculatePosition(a, pointers(reversed)).averagePrice.amount(), d("100.5"));
}

// Buy 5 at 10 costs 50. Selling 8 removes 8 at the average of 10, giving a cost of -30 over -3
// units. The third sell finds no positive units and moves only the quantity, to -4.
TEST_F(Engines, SellsBeyondTheHoldingLeaveANegativePositionWithoutCost) {
  Asset a = asset("a", "AAA");
  std::vector<Transaction> txs = {tx("1", "BUY", "a", "k", 5, 10), tx("2", "SELL", "a", "k", 8, 11, kJan1 + kDay),
                                  tx("3", "SELL", "a", "k", 1, 11, kJan1 + 2 * kDay)};
  Position p = engine.calculatePosition(a, pointers(txs));
  EXPECT_EQ(p.quantity, d("-4"));
  EXPECT_EQ(p.averagePrice.amount(), d("10"));  // -30 of cost over -3 units; the last sell changed only the quantity

  // The index maps asset id to asset and the price map maps ticker to price, so the engine joins
  // the two through Asset::ticker.
  AssetIndex index{{"a", &a}};
  PriceMap prices{{"AAA", Money::fromString("12", "PLN")}};
  PortfolioValuation v = engine.calculatePortfolioValuation(pointers(txs), index, prices, nullptr);
  // -4 units at 12 is -48. A short position contributes value but no cost and no unrealized P&L.
  EXPECT_EQ(v.totalValue.amount(), d("-48"));
  EXPECT_TRUE(v.totalCost.isZero());
  EXPECT_FALSE(v.positions[0].unrealizedPnL);
}

// The rate argument is left at 1 on the EUR purchase, yet the engine reports NO_RATE. Conversion
// depends on the rate stored with updateFXRate, not the transaction's fxRate.
TEST_F(Engines, MissingPricesAndRatesFlagPositions) {
  Asset flat = asset("f", "FLAT"), euro = asset("e", "EURO"), held = asset("h", "HELD");
  std::vector<Transaction> txs = {tx("1", "BUY", "f", "k", 3, 10), tx("2", "SELL", "f", "k", 3, 12),
                                  tx("3", "BUY", "e", "k", 2, 50, kJan1, 0, "EUR"), tx("4", "BUY", "h", "k", 1, 7)};
  AssetIndex index{{"f", &flat}, {"e", &euro}, {"h", &held}};
  PriceMap prices{{"EURO", Money::fromString("55", "EUR")}, {"HELD", Money::fromString("8", "PLN")}};

  // FLAT sums to zero units without a price: flagged but the valuation stays complete.
  std::vector<Transaction> onlyFlat(txs.begin(), txs.begin() + 2);
  // With only FLAT, positions[0] is FLAT. With all rows, positions[1] is EURO, so the order
  // follows the assets as they first appear in the transactions.
  PortfolioValuation v = engine.calculatePortfolioValuation(pointers(onlyFlat), index, prices, nullptr);
  EXPECT_EQ(v.positions[0].valueMissing, kNoPrice);
  EXPECT_FALSE(v.incomplete);

  // No EUR rate: the EUR position shows NO_RATE and adds nothing.
  v = engine.calculatePortfolioValuation(pointers(txs), index, prices, nullptr);
  EXPECT_EQ(v.positions[1].valueMissing, kNoRate);
  EXPECT_TRUE(v.incomplete);
  // Only HELD is valued, at 1 × 8. Its cost of 7 gives a P&L of 1, and 1/7 × 100 is 14.2857…, cut
  // to the digits shown. The unpriced EUR cost is left out of the percentage too.
  EXPECT_EQ(v.totalValue.amount(), d("8"));
  EXPECT_EQ(v.totalPnL.amount(), d("1"));
  EXPECT_EQ(v.totalPnLPercentage, d("14.285714285714285714"));

  engine.updateFXRate("EUR", d("4.25"), kNow);
  v = engine.calculatePortfolioValuation(pointers(txs), index, prices, nullptr);
  EXPECT_FALSE(v.positions[1].valueMissing);
  // The position value stays in EUR: 2 × 55 = 110. The totals are in PLN.
  EXPECT_EQ(v.positions[1].currentTotalValue->amount(), d("110"));
  EXPECT_EQ(v.totalValue.amount(), d("475.5"));  // 110 EUR at 4.25 plus 8 PLN
  // Cost is converted at the stored rate as well: 100 EUR × 4.25 = 425 against a value of 467.5,
  // so the P&L is 42.5.
  EXPECT_EQ(v.positions[1].unrealizedPnL->amount(), d("42.5"));
}

// One asset bought in two currencies (on two accounts, as an import may record it): each purchase
// keeps its currency and the cost is brought to PLN part by part; without a rate for a part, that
// position alone has no value.
TEST_F(Engines, AnAssetBoughtInTwoCurrenciesIsCostedPartByPart) {
  Asset a = asset("a", "AAA");
  std::vector<Transaction> txs = {tx("1", "BUY", "a", "usd", 8, 20.3, kJan1, 0, "USD", 4),
                                  tx("2", "BUY", "a", "ike", 14, 551.24, kJan1 + kDay, 0, "PLN"),
                                  tx("3", "SELL", "a", "ike", 11, 600, kJan1 + 2 * kDay, 0, "PLN")};
  std::unordered_map<std::string_view, const Asset*> index{{"a", &a}};
  PriceMap prices{{"AAA", Money::fromString("150", "USD")}};
  Position p = engine.calculatePosition(a, pointers(txs));
  // The USD purchase carries fxRate 4, but the position still reports USD as missing. Cost
  // conversion needs the engine's stored rate.
  EXPECT_EQ(p.costRateMissing, "USD");
  PortfolioValuation v = engine.calculatePortfolioValuation(pointers(txs), index, prices, nullptr);
  EXPECT_EQ(v.positions[0].valueMissing, kNoRate);
  EXPECT_TRUE(v.incomplete);

  engine.updateFXRate("USD", d("4"), kNow);
  p = engine.calculatePosition(a, pointers(txs));
  EXPECT_FALSE(p.costRateMissing);
  // 8 x 20.30 USD at 4 = 649.6 PLN and 14 x 551.24 = 7717.36 PLN for 22 units; half sold, pro rata.
  EXPECT_EQ(p.averagePrice.currency(), "PLN");
  // 649.6 + 7717.36 = 8366.96 over 22 units. Selling 11 removes half, leaving 4183.48 over 11,
  // which is 380.316363…
  EXPECT_EQ(p.averagePrice.amount(), d("380.31636363636363636"));
  v = engine.calculatePortfolioValuation(pointers(txs), index, prices, nullptr);
  EXPECT_FALSE(v.positions[0].valueMissing);
  EXPECT_EQ(v.totalValue.amount(), d("6600"));  // 11 x 150 USD at 4
  EXPECT_EQ(v.totalCost.amount(), d("4183.48"));

  // A minor-unit quote is the same currency as its major one.
  std::vector<Transaction> pence = {tx("1", "BUY", "a", "k", 1, 10, kJan1, 0, "GBP"),
                                    tx("2", "BUY", "a", "k", 1, 10, kJan1 + kDay, 0, "GBp")};
  p = engine.calculatePosition(a, pointers(pence));
  // 10 GBP plus 10 GBp (0.10 GBP) is 10.10 over 2 units, 5.05. No GBP rate is stored, so an
  // average whose parts share one currency stays in it.
  EXPECT_EQ(p.averagePrice.toJson(), (Json{{"amount", "5.05"}, {"currency", "GBP"}}));
}

// A breakdown that fails leaves the engine sound: its next valuation uses no rows of the failed one.
TEST_F(Engines, AFailedBreakdownLeavesTheEngineUsable) {
  std::vector<Account> accounts = {account("k")};
  std::vector<Asset> assets = {asset("a", "AAA"), asset("edo", "EDO0127", "BOND")};
  std::vector<Transaction> rows = {tx("1", "BUY", "a", "k", 1, 10), tx("2", "BUY", "edo", "k", 1, 100)};
  NetWorthInput input{&accounts, &assets, &rows, std::nullopt, "2025-06-01", nullptr, nullptr};
  // Throws on its first call. The test then checks that the message reaches the caller of
  // calculateNetWorth unchanged.
  BondValuer failing = [](const auto&, const auto&, const std::string&) -> BondValues {
    throw std::runtime_error("bond data unreadable");
  };
  EXPECT_EQ(errorOf([&] { engine.calculateNetWorth(input, failing); }), "bond data unreadable");
  std::vector<Transaction> plain = {tx("3", "BUY", "a", "k", 2, 10)};
  // One buy of 2 at 10 must average exactly 10, so nothing of the aborted run's two rows is mixed
  // into this position.
  EXPECT_EQ(engine.calculatePosition(assets[0], pointers(plain)).averagePrice.amount(), d("10"));
}

// The average cost taken step by step in decimals, each result rounded to 20 digits: what the
// engine answers whether it sums in whole units or not.
struct DecimalSteps {
  // quantity follows every buy and sell. costQuantity is the count the cost is spread over and
  // stops moving once it is zero or below. cost is the remaining total.
  Decimal quantity, costQuantity, cost;
  // A purchase costs q × p + fee. A minor-unit quote divides that by 100, so cost is kept in major
  // units: 3 × 1234.5 + 0.7 GBp is 37.042 GBP.
  void buy(const char* q, const char* p, const char* fee, bool minor = false) {
    quantity = quantity + d(q);
    costQuantity = costQuantity + d(q);
    Decimal amount = d(q) * d(p) + d(fee);
    cost = cost + (minor ? amount / Decimal(100) : amount);
  }
  void sell(const char* q) {
    quantity = quantity - d(q);
    // Matches the short-position case: a sell removes cost at the current average only while units
    // remain to carry it, and otherwise changes just the quantity.
    if (costQuantity.sign() > 0) {
      cost = cost - cost / costQuantity * d(q);
      costQuantity = costQuantity - d(q);
    }
  }
  // When no units carry cost, the average is zero instead of a division by zero.
  Decimal average() const { return costQuantity.isZero() ? Decimal() : cost / costQuantity; }
};

// Each step carries the double the engine receives and the exact text the reference uses. Results
// are compared as strings, so the number of digits must match, not only the value.
TEST_F(Engines, AverageCostHasTheDigitsOfRoundedDecimalSteps) {
  Asset a = asset("a", "AAA");
  struct Step {
    const char* type;
    double quantity, price, fee;
    const char *q, *p, *f;
  };
  struct Case {
    const char* name;
    const char* currency;
    std::vector<Step> steps;
  };
  // The 0.1 + 0.2 case expects the shortest decimal that reads back as that double. The engine is
  // held to that reading, not to 0.3. The beyond-64-bits cases hold values no 64-bit integer can.
  const std::vector<Case> cases = {
      {"sells leave a twenty-digit cost",
       "PLN",
       {{"BUY", 3, 33.33, 0.01, "3", "33.33", "0.01"},
        {"SELL", 1, 40, 0, "1", "40", "0"},
        {"BUY", 7, 12.345, 4.9, "7", "12.345", "4.9"},
        {"SELL", 2, 40, 0, "2", "40", "0"},
        {"BUY", 0.5, 99.99, 0, "0.5", "99.99", "0"}}},
      {"a sell that divides the cost evenly",
       "PLN",
       {{"BUY", 4, 25, 0, "4", "25", "0"}, {"SELL", 2, 1, 0, "2", "1", "0"}}},
      {"amounts beyond 64 bits",
       "PLN",
       {{"BUY", 9e15, 123456.789, 0, "9000000000000000", "123456.789", "0"},
        {"SELL", 3, 1, 0, "3", "1", "0"},
        {"BUY", 7e15, 0.000000001, 4.9, "7000000000000000", "0.000000001", "4.9"}}},
      {"a cost that outgrows 64 bits by its sum",
       "PLN",
       {{"BUY", 900000000, 999999999.99, 0, "900000000", "999999999.99", "0"},
        {"BUY", 900000000, 999999999.99, 0, "900000000", "999999999.99", "0"},
        {"SELL", 7, 1, 0, "7", "1", "0"}}},
      {"a price of more digits than few places hold",
       "PLN",
       {{"BUY", 3, 0.1 + 0.2, 0, "3", "0.30000000000000004", "0"}, {"SELL", 1, 1, 0, "1", "1", "0"}}},
      {"a minor-unit quote", "GBp", {{"BUY", 3, 1234.5, 0.7, "3", "1234.5", "0.7"}, {"SELL", 1, 1, 0, "1", "1", "0"}}},
      {"fractional units",
       "PLN",
       {{"BUY", 0.333, 3, 0, "0.333", "3", "0"},
        {"SELL", 0.1, 1, 0, "0.1", "1", "0"},
        {"BUY", 1.7, 2.9, 0, "1.7", "2.9", "0"}}},
  };
  for (const auto& c : cases) {
    std::vector<Transaction> txs;
    DecimalSteps expected;
    for (const auto& step : c.steps) {
      // Ids are the step index and dates are one day apart, so the engine's date sort keeps the
      // steps in table order.
      txs.push_back(tx(std::to_string(txs.size()), step.type, "a", "k", step.quantity, step.price,
                       kJan1 + static_cast<std::int64_t>(txs.size()) * kDay, step.fee, c.currency));
      // The reference learns the currency only as the minor flag: GBp cases divide each purchase
      // by 100, the engine's own unit conversion.
      if (std::string_view(step.type) == "BUY")
        expected.buy(step.q, step.p, step.f, std::string_view(c.currency) == "GBp");
      else
        expected.sell(step.q);
    }
    // One engine serves every case. Each call gets only its own transactions, so no state may
    // carry between cases.
    Position p = engine.calculatePosition(a, pointers(txs));
    EXPECT_EQ(p.quantity.toString(), expected.quantity.toString()) << c.name;
    EXPECT_EQ(p.averagePrice.amount().toString(), expected.average().toString()) << c.name;
  }
}

TEST_F(Engines, MarketPricesTakeManualClosesAndSurviveFailures) {
  Asset a = asset("a", "AAA"), b = asset("b", "BBB"), c = asset("c", "CCC"), m = asset("m", "MAN"),
        n = asset("n", "NOSRC");
  m.isManual = true;
  // Manual closes are keyed by ticker. BBB has a market answer too, so the newer of the two is
  // taken. MAN is marked manual and has no market answer at all.
  std::map<std::string, ManualClose, std::less<>> manual{
      {"BBB", {Money::fromString("21", "PLN"), "2025-03-02"}},
      {"MAN", {Money::fromString("5", "PLN"), "2025-01-01"}},
  };
  // An answer holding only an error yields no price. AAA's timeout is the failure that must be
  // logged. NOSRC's error is the no-source state that must not be.
  std::map<std::string, MarketAnswer, std::less<>> answers;
  answers["AAA"].error = "timeout";
  answers["NOSRC"].error = "No automatic price source for NOSRC";
  answers["BBB"] = MarketAnswer{d("20"), "PLN", "2025-03-01", "sheet", false, std::nullopt};
  answers["CCC"] = MarketAnswer{d("1234"), "GBp", std::nullopt, "sheet", true, std::nullopt};
  std::map<std::string, PriceInfo> info;
  // info is filled for each priced ticker with where the price came from and whether it is stale.
  PriceMap prices = engine.getCurrentMarketPrices({&a, &b, &c, &m, &n}, manual, answers, &info);
  EXPECT_FALSE(prices.count("AAA"));
  EXPECT_EQ(prices.at("BBB").amount(), d("21"));  // the manual close is newer than the market's day
  EXPECT_EQ(info.at("BBB").source, "manual");
  // 1234 GBp becomes 12.34 GBP, so minor-unit market quotes are stored in the major currency.
  EXPECT_EQ(prices.at("CCC").toString(), "12.34 GBP");
  EXPECT_TRUE(info.at("CCC").stale);
  EXPECT_EQ(prices.at("MAN").amount(), d("5"));
  EXPECT_FALSE(prices.count("NOSRC"));
  // A failure is logged; an instrument that has no automatic source is an expected state and is not.
  ASSERT_EQ(log.entries().size(), 1u);
  EXPECT_EQ(log.entries()[0]["message"], "Failed to get price for AAA:");
}

TEST(CashEffect, MovesTheAccountsCashInItsOwnCurrency) {
  Account pln = account("p"), eur = account("e", "REGULAR", "EUR");
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // Each case names the account the row books on, since the effect is expressed in that account's
  // currency.
  struct Case {
    Transaction t;
    const Account* on;
    const char* expected;  // null: no effect
  };
  // Buy 10 × 120 + 5 = -1205. Sell 2 × 50 - 1 = 99. The dividend nets its fee, 12.5 - 0.5 = 12. On
  // the EUR account, the USD buy is (9 × 10 + 0.9) × 4 = -363.6.
  const Case cases[] = {
      {tx("1", "DEPOSIT", "", "p", 1, 1000), &pln, "1000"},
      {tx("2", "BUY", "a", "p", 10, 120, kJan1, 5), &pln, "-1205"},
      {tx("3", "SELL", "a", "p", 2, 50, kJan1, 1), &pln, "99"},
      {tx("4", "WITHDRAWAL", "", "p", 1, 30), &pln, "-30"},
      {tx("5", "DIVIDEND", "a", "p", 1, 12.5, kJan1, 0.5), &pln, "12"},
      {tx("6", "PRICE_ADJUSTMENT", "a", "p", 2, 0), &pln, nullptr},
      {tx("7", "BUY", "a", "p", 1, 10, kJan1, 0, "USD", 4), &pln, "-40"},  // PLN account: fxRate is the factor
      {tx("8", "BUY", "a", "p", 1, 10, kJan1, 0, "USD", 0), &pln, "-10"},  // an unrecorded rate counts as 1
      // Another currency on any account: the transaction's fxRate is the factor, no other rate is
      // looked up (none is stored for EUR here).
      {tx("9", "DEPOSIT", "", "e", 1, 10, kJan1, 0, "USD", 4), &eur, "40"},
      {tx("10", "BUY", "a", "e", 9, 10, kJan1, 0.9, "USD", 4), &eur, "-363.6"},
      {tx("11", "SELL", "a", "e", 1, 20, kJan1, 0, "EUR", 4.4), &eur, "20"},  // same currency: factor 1
      // A damaged row (an amount that is not finite) moves nothing; a price adjustment never did.
      {tx("12", "DEPOSIT", "", "p", 1, kInf), &pln, nullptr},
      {tx("13", "PRICE_ADJUSTMENT", "a", "p", kInf, 0), &pln, nullptr},
  };
  for (const auto& c : cases) {
    CashEffect effect = cashEffect(c.t, *c.on);
    // Only row 12 counts as damaged. Row 13 also has an infinite amount, but a price adjustment
    // moves nothing, so it is not flagged.
    EXPECT_EQ(effect.damaged, c.t.id == "12") << c.t.id;
    if (!c.expected) {
      EXPECT_FALSE(effect.moves) << c.t.id;
      continue;
    }
    ASSERT_TRUE(effect.moves) << c.t.id;
    EXPECT_EQ(effect.amount, d(c.expected)) << c.t.id;
    // The Money form gives the same effect in the account's currency. It is checked only for rows
    // that move cash.
    auto money = cashEffectOfTransaction(c.t, *c.on);
    ASSERT_TRUE(money) << c.t.id;
    EXPECT_EQ(money->currency(), c.on->currency) << c.t.id;
  }
  // cases[11] is row 12. The damaged row that cashEffect only flags makes the Money form throw.
  EXPECT_EQ(errorOf([&] { cashEffectOfTransaction(cases[11].t, pln); }), "Amount must be a finite number");
}

TEST(CashEffect, BalanceAtADayCountsEligibleTransactionsUpToIt) {
  Account k = account("k");
  std::vector<Asset> assets = {asset("a", "AAA"), asset("loan", "LOAN", "LIABILITY")};
  // Balances count by UTC day: the buy at the day's last millisecond is counted for a moment early
  // in that same day.
  std::vector<Transaction> txs = {
      tx("1", "DEPOSIT", "", "k", 1, 1000, kJan1),
      tx("2", "BUY", "a", "k", 10, 120, kJan1 + kDay - 1, 5),  // same UTC day, last millisecond
      tx("3", "BUY", "loan", "k", 1, 500, kJan1),              // a liability asset moves no cash
      tx("4", "WITHDRAWAL", "", "k", 1, 100, kJan1 + kDay),    // the next day
      tx("5", "DEPOSIT", "", "other", 1, 7, kJan1),            // another account
  };
  // The infinite deposit is skipped, and one log entry names its id.
  txs.push_back(tx("6", "DEPOSIT", "", "k", 1, std::numeric_limits<double>::infinity(), kJan1));  // left out
  LogSink log;
  // 1000 deposited minus 1205 for the buy is -205. The loan purchase, the other account's deposit
  // and the infinite row add nothing.
  EXPECT_EQ(accountCashBalanceAt(k, kJan1 + 5, txs, assets, &log).amount(), d("-205"));
  EXPECT_EQ(log.entries()[0]["detail"]["id"], "6");
  // The next day adds the 100 withdrawal: -305.
  EXPECT_EQ(accountCashBalanceAt(k, kJan1 + kDay, txs, assets, nullptr).amount(), d("-305"));
  // One millisecond before the first day's start, no row qualifies and the balance is zero.
  EXPECT_TRUE(accountCashBalanceAt(k, kJan1 - 1, txs, assets, nullptr).isZero());
}

// brk has no sub-portfolio and the two granular assets have none either. They belong to a
// selection only through the rules the cases below exercise.
TEST(Scope, SelectsAccountsAssetsAndTransactionsOfASubPortfolio) {
  std::vector<Account> accounts = {account("cashS", "CASH"), account("cashT", "CASH"), account("brk"),
                                   account("debt", "LIABILITY")};
  accounts[0].subPortfolioId = "S";
  accounts[1].subPortfolioId = "T";
  accounts[3].subPortfolioId = "S";
  std::vector<Asset> assets = {asset("gS", "GS"), asset("gT", "GT"), asset("gr", "GR"), asset("gr2", "GR2")};
  assets[0].subPortfolioId = "S";
  assets[1].subPortfolioId = "T";
  assets[2].managementMode = "GRANULAR";
  assets[3].managementMode = "GRANULAR";
  // Copies the row and sets its own sub-portfolio id, which some rules honour and others ignore.
  auto with = [](Transaction t, std::optional<std::string> sp) {
    t.subPortfolioId = std::move(sp);
    return t;
  };
  std::vector<Transaction> txs = {
      with(tx("dep", "DEPOSIT", "", "cashS", 1, 100), std::nullopt),  // pure cash, account in S
      with(tx("depT", "DEPOSIT", "", "cashS", 1, 100), "T"),          // pure cash, own id wins
      with(tx("globS", "BUY", "gS", "brk", 1, 10), std::nullopt),     // GLOBAL asset of S
      with(tx("globT", "BUY", "gT", "brk", 1, 10), "S"),              // GLOBAL asset elsewhere: own id ignored
      with(tx("granS", "BUY", "gr", "brk", 1, 10), "S"),              // GRANULAR: own id
      with(tx("granT", "BUY", "gr2", "brk", 1, 10), "T"),
      with(tx("onCashT", "BUY", "gS", "cashT", 1, 10), std::nullopt),  // CASH account follows the account
      with(tx("int", "INTEREST", "nope", "brk", 1, 3), "S"),           // interest without a known asset
      with(tx("debt", "DEPOSIT", "", "debt", 1, 5), "S"),              // liability account: never in cash scope
  };
  // With no selection, every transaction is in scope and every account except the liability is a
  // cash account, 3 in all.
  Scope none(accounts, assets, txs, std::nullopt);
  EXPECT_EQ(none.inScopeTransactions().size(), txs.size());
  EXPECT_EQ(none.inScopeCashAccounts().size(), 3u);
  EXPECT_FALSE(none.isCashTxInScope(txs[8]));

  Scope s(accounts, assets, txs, "S");
  struct Case {
    const char* id;
    bool asset;
    bool cash;
  };
  // Case order matches txs, so cases[i] describes txs[i]. The debt deposit counts on the asset
  // side but never the cash side, and onCashT the other way round.
  const Case cases[] = {{"dep", false, true},     {"depT", false, false}, {"globS", true, true},
                        {"globT", false, false},  {"granS", true, true},  {"granT", false, false},
                        {"onCashT", true, false}, {"int", true, true},    {"debt", true, false}};
  for (std::size_t i = 0; i < txs.size(); ++i) {
    EXPECT_EQ(s.isAssetTxInScope(txs[i]), cases[i].asset) << cases[i].id;
    EXPECT_EQ(s.isCashTxInScope(txs[i]), cases[i].cash) << cases[i].id;
  }
  std::vector<std::string> assetIds, cashIds;
  for (const Asset* a : s.inScopeAssets()) assetIds.push_back(a->id);
  for (const Account* a : s.inScopeCashAccounts()) cashIds.push_back(a->id);
  // Assets come out in the order of the assets vector. gr joins S through its granular transaction
  // marked S, while gr2's only row is marked T.
  EXPECT_EQ(assetIds, (std::vector<std::string>{"gS", "gr"}));
  // brk has no sub-portfolio of its own, yet it holds cash for S alongside S's own cash account.
  EXPECT_EQ(cashIds, (std::vector<std::string>{"cashS", "brk"}));

  // The same rules over compact rows, for every transaction and both selections; each row gives
  // back its record.
  ValuationRows rows = ValuationRows::of(txs);
  for (std::size_t i = 0; i < txs.size(); ++i) {
    // record(i) rebuilds row i. Only the fields scope rules read are compared.
    Transaction back = rows.record(i);
    EXPECT_EQ(
        std::tie(back.assetId, back.accountId, back.type, back.date, back.quantity, back.currency, back.subPortfolioId),
        std::tie(txs[i].assetId, txs[i].accountId, txs[i].type, txs[i].date, txs[i].quantity, txs[i].currency,
                 txs[i].subPortfolioId))
        << cases[i].id;
  }
  // The compact rows must agree with the records for no selection and for both sub-portfolios,
  // including T, whose cases are not tabled.
  for (const std::optional<std::string>& selected :
       {std::optional<std::string>(), std::optional<std::string>("S"), std::optional<std::string>("T")}) {
    Scope records(accounts, assets, txs, selected);
    RowScope compact(accounts, assets, rows, selected);
    for (std::size_t i = 0; i < txs.size(); ++i) {
      EXPECT_EQ(compact.isAssetTxInScope(i), records.isAssetTxInScope(txs[i])) << cases[i].id;
      EXPECT_EQ(compact.isCashTxInScope(i), records.isCashTxInScope(txs[i])) << cases[i].id;
    }
    std::vector<std::uint32_t> expected;
    // The record scope returns pointers into txs. Subtracting txs.data() turns them into the row
    // indices the compact scope returns.
    for (const Transaction* t : records.inScopeTransactions())
      expected.push_back(static_cast<std::uint32_t>(t - txs.data()));
    EXPECT_EQ(compact.inScopeTransactions(), expected);
    EXPECT_EQ(compact.inScopeAssets(), records.inScopeAssets());
    EXPECT_EQ(compact.inScopeCashAccounts(), records.inScopeCashAccounts());
  }
}

}  // namespace
}  // namespace vexilor::testing
