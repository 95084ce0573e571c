// The returns engine on small portfolios whose answers are worked out by hand, and its formulas
// against answers from Python's decimal module (20 digits, half up).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>

#include "bonds/bonds_ops.h"
#include "dates/dates.h"
#include "db/typed_query.h"
#include "returns/decimal_pow.h"
#include "returns/history_view.h"
#include "returns/returns.h"
#include "test_support.h"

namespace vexilor::returns {
namespace {

using valuation::Account;
using valuation::Asset;
using valuation::Transaction;

DayNumber d(std::string_view text) { return *parseDay(text); }
Decimal n(std::string_view text) { return Decimal::fromText(text); }

std::string str(const std::optional<Decimal>& v) { return v ? v->toString() : "null"; }

Transaction tx(std::string type, std::string assetId, std::string account, std::string_view date, double quantity,
               double price, std::string currency = "PLN", double fee = 0) {
  static int next = 0;
  Transaction t;
  t.id = "t" + std::to_string(++next);
  t.type = std::move(type);
  t.assetId = std::move(assetId);
  t.accountId = std::move(account);
  t.date = d(date) * 86'400'000;
  t.quantity = quantity;
  t.price = price;
  t.currency = std::move(currency);
  t.fee = fee;
  t.createdAt = next;
  return t;
}

Account account(std::string id, std::string currency = "PLN", std::string type = "REGULAR",
                std::optional<std::string> sub = std::nullopt) {
  Account a;
  a.id = a.name = std::move(id);
  a.type = std::move(type);
  a.currency = std::move(currency);
  a.subPortfolioId = std::move(sub);
  return a;
}

Asset asset(std::string id, std::string ticker, std::optional<std::string> sub = std::nullopt) {
  Asset a;
  a.id = std::move(id);
  a.ticker = a.name = std::move(ticker);
  a.type = "STOCK";
  a.subPortfolioId = std::move(sub);
  return a;
}

struct Portfolio {
  std::vector<Account> accounts{account("pln")};
  std::vector<Asset> assets{asset("x", "XXX")};
  std::vector<Transaction> transactions;
  StoredHistory history;
  std::unordered_set<std::string> own;

  std::optional<PerformanceResult> run(std::string_view today, std::string period = "ALL",
                                       std::optional<std::string> sub = std::nullopt) {
    history.finish();
    PerformanceInput in;
    in.accounts = &accounts;
    in.assets = &assets;
    in.transactions = &transactions;
    in.subPortfolioId = std::move(sub);
    in.period = std::move(period);
    in.today = d(today);
    in.history = &history;
    in.ownSourced = &own;
    return computePerformance(in);
  }
};

void expectNear(const std::optional<Decimal>& v, std::string_view expected, const char* what) {
  ASSERT_TRUE(v) << what;
  Decimal diff = (*v - n(expected)).abs();
  EXPECT_LT(diff, n("1e-15")) << what << ": " << v->toString() << " vs " << expected;
}

TEST(ReturnsFormulas, XirrAgainstDecimalModule) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> flows;
    const char* expected;  // Python's decimal, 20 digits half up; "null" for none
  } cases[] = {
      {"ten per cent in one year", {{"2023-01-01", "-1000"}, {"2024-01-01", "1100"}}, "0.1"},
      {"money back unchanged", {{"2024-01-10", "-1000"}, {"2024-06-30", "1000"}}, "-6.450980239767441973e-20"},
      {"a gain over 365 days", {{"2024-01-10", "-1000"}, {"2025-01-09", "1200"}}, "0.19999999999999999999"},
      {"irregular flows",
       {{"2020-03-01", "-5000"}, {"2020-09-15", "-2500"}, {"2021-05-20", "1200"}, {"2022-11-30", "8000"}},
       "0.090384543006272066783"},
      {"a loss", {{"2021-01-01", "-1000"}, {"2021-07-01", "-500"}, {"2022-03-15", "900"}}, "-0.39375879000546178073"},
      {"no root in the bounds", {{"2021-01-01", "-1000"}, {"2021-01-02", "1"}, {"2021-06-01", "-1"}}, "null"},
      {"all positive", {{"2021-01-01", "1000"}, {"2022-01-01", "100"}}, "null"},
      {"two flows on one day", {{"2021-01-01", "-1000"}, {"2021-01-01", "1100"}}, "null"},
      {"a single flow", {{"2021-01-01", "-1000"}}, "null"},
      {"near -1 in one year", {{"2021-01-01", "-1000"}, {"2022-01-01", "0.5"}}, "-0.9995000000741792066"},
      {"near -1 with three flows",
       {{"2021-01-01", "-1000"}, {"2021-03-01", "0.5"}, {"2022-01-01", "0.3"}},
       "-0.9996994425915131616"},
      {"near -1 over two years", {{"2021-01-01", "-1000"}, {"2023-01-01", "0.05"}}, "-0.99292893211269192775"},
      {"below the lower bound", {{"2021-01-01", "-1000"}, {"2022-01-01", "0.00001"}}, "null"},
      {"a huge rate", {{"2021-01-01", "-1"}, {"2022-01-01", "90"}}, "89"},
      {"the upper bound itself", {{"2021-01-01", "-1"}, {"2022-01-01", "101"}}, "100"},
      {"above the upper bound", {{"2021-01-01", "-1"}, {"2022-01-01", "1000"}}, "null"},
      {"a tiny rate over ten years",
       {{"2010-01-01", "-1000000"}, {"2019-12-29", "1000000.01"}},
       "1.0002740431917991939e-9"},
  };
  for (const auto& c : cases) {
    std::vector<Flow> flows;
    for (const auto& [date, amount] : c.flows) flows.push_back({d(date), n(amount)});
    auto r = xirr(flows);
    if (std::string_view(c.expected) == "null")
      EXPECT_FALSE(r) << c.name << ": " << str(r);
    else
      EXPECT_EQ(str(r), n(c.expected).toString()) << c.name;
  }

  // Twenty years of monthly deposits of different sizes and the value at the end: 241 powers of
  // fractional years in every step.
  std::vector<Flow> monthly;
  for (int i = 0; i < 240; ++i) {
    char date[16];
    std::snprintf(date, sizeof date, "%04d-%02d-15", 2005 + i / 12, 1 + i % 12);
    monthly.push_back({d(date), Decimal(-(500 + (i * 37) % 300))});
  }
  monthly.push_back({d("2025-01-15"), n("250000.37")});
  EXPECT_EQ(str(xirr(monthly)), "0.044904382115312429078");
}

// The rate foresees in doubles the steps that only decide a branch (Newton leaving the bounds, the
// sign at a bisection midpoint): on flows of every shape, converging, diverging into bisection and
// without a root, it must answer the digits of the steps all taken in decimals.
TEST(ReturnsFormulas, XirrForesightAnswersTheDecimalDigits) {
  std::uint64_t state = 88172645463325252u;
  auto next = [&] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  int cases = 0, solved = 0;
  for (int c = 0; c < 400; ++c) {
    std::vector<Flow> flows;
    int count = 2 + static_cast<int>(next() % (c % 10 == 0 ? 400 : 12));
    DayNumber start = d("2005-01-01") + static_cast<DayNumber>(next() % 3000);
    auto span = static_cast<DayNumber>(1 + next() % (c % 3 == 0 ? 400 : 7300));
    std::uint64_t scale = c % 4 == 0 ? 100 : c % 4 == 1 ? 100000 : 100000000;
    for (int i = 0; i < count; ++i) {
      bool out = i == 0 || (i < count - 1 && next() % 3 != 0);
      std::string amount = (out ? "-" : "") + std::to_string(1 + next() % scale) + "." + std::to_string(next() % 100);
      flows.push_back({start + (i == 0 ? 0 : static_cast<DayNumber>(next() % span)), n(amount)});
    }
    if (c % 7 == 0) flows.back().amount = Decimal(static_cast<std::int64_t>(next() % 3));
    auto fast = xirr(flows);
    EXPECT_EQ(str(fast), str(xirrInDecimals(flows))) << "case " << c;
    ++cases;
    if (fast) ++solved;
  }
  // Both outcomes are covered.
  EXPECT_GT(solved, cases / 4);
  EXPECT_LT(solved, cases);
}

// Powers are worked out in double-double arithmetic and only checked at 50 digits when the rounding
// is in doubt: every answer must be the 50-digit one, digit for digit, over bases from near zero to
// the top of the rate range and exponents of every day count over twenty years.
TEST(ReturnsFormulas, FastPowersMatchTheWideOnes) {
  const char* bases[] = {"0.0001",
                         "0.0123",
                         "0.5",
                         "0.98219706960127553591",
                         "0.99999999999999999999",
                         "1.0000000000000000001",
                         "1.0449043821153124291",
                         "1.1",
                         "2",
                         "7.3890560989306502272",
                         "101"};
  int checked = 0, mismatched = 0;
  for (const char* text : bases) {
    Decimal base = n(text);
    PowerOf power(base);
    for (int days = 1; days <= 7305; days += 7) {
      Decimal t = Decimal(days) / Decimal(365);
      std::string fast = power.to(Exponent(t)).toString();
      std::string wide = decimalPowWide(base, t).toString();
      ++checked;
      if (fast != wide && ++mismatched < 5)
        ADD_FAILURE() << text << " ^ " << t.toString() << ": " << fast << " vs " << wide;
    }
    for (const char* e : {"0.5", "-0.5", "0.083333333333333333333", "-2.5", "1.5", "3"})
      EXPECT_EQ(power.to(n(e)).toString(), decimalPowWide(base, n(e)).toString()) << text << " ^ " << e;
  }
  EXPECT_EQ(mismatched, 0) << "of " << checked;
}

TEST(ReturnsFormulas, AnnualisationAndPowers) {
  EXPECT_EQ(str(annualizeReturn(n("0.2"), 200, true)), "0.394780201414254982");
  EXPECT_EQ(str(annualizeReturn(n("0.1"), 172, false)), "0.0459371629839853216");
  EXPECT_EQ(str(annualizeReturn(n("-0.3"), 800, true)), "-0.15018189215873211893");
  EXPECT_EQ(str(annualizeReturn(n("0.1"), 365, true)), "0.1");
  EXPECT_FALSE(annualizeReturn(n("-1"), 400, true));
  EXPECT_FALSE(annualizeReturn(n("0.1"), 0, true));
  EXPECT_EQ(decimalPow(n("1.02"), Decimal(1) / Decimal(12)).toString(), "1.0016515813019201748");
  EXPECT_EQ(decimalPow(n("1.05"), Decimal(2)).toString(), "1.1025");
  EXPECT_EQ(decimalPow(n("1.21"), n("0.5")).toString(), "1.1");
}

// Dates read as the calendar has them: every day's text back to its day, and no day that does not exist.
TEST(ReturnsFormulas, DaysReadAsTheCalendarHasThem) {
  namespace chr = std::chrono;
  for (DayNumber day = d("0000-03-01") - 400; day <= d("9999-12-31"); day += 3) {
    chr::year_month_day ymd{chr::sys_days{chr::days{day}}};
    if (static_cast<int>(ymd.year()) < 0) continue;
    ASSERT_EQ(parseDay(dayText(day)), day) << dayText(day);
  }
  EXPECT_EQ(d("1970-01-01"), 0);
  EXPECT_EQ(d("2000-02-29") + 1, d("2000-03-01"));
  for (const char* bad : {"2023-02-29", "1900-02-29", "2024-04-31", "2024-13-01", "2024-00-10", "2024-01-00",
                          "2024-1-01", "2024/01/01", "20240101", "2024-01-0a"})
    EXPECT_FALSE(parseDay(bad)) << bad;
  EXPECT_TRUE(parseDay("2024-02-29"));
  EXPECT_TRUE(parseDay("0000-02-29"));
}

TEST(ReturnsFormulas, PeriodsAndQuality) {
  EXPECT_EQ(dayText(periodStart("YTD", d("2025-06-30"), 0)), "2025-01-01");
  EXPECT_EQ(dayText(periodStart("1Y", d("2025-06-30"), 0)), "2024-07-01");
  EXPECT_EQ(dayText(periodStart("3Y", d("2025-06-30"), 0)), "2022-07-01");
  EXPECT_EQ(dayText(periodStart("1Y", d("2024-02-29"), 0)), "2023-03-01");
  EXPECT_EQ(dayText(periodStart("ALL", d("2024-02-29"), d("2020-05-05"))), "2020-05-05");
  EXPECT_EQ(priceAgeQuality(0), "exact");
  EXPECT_EQ(priceAgeQuality(7), "exact");
  EXPECT_EQ(priceAgeQuality(8), "approximate");
  EXPECT_EQ(priceAgeQuality(35), "approximate");
  EXPECT_EQ(priceAgeQuality(36), "hidden");
  EXPECT_EQ(priceAgeQuality(std::nullopt), "hidden");
}

TEST(ReturnsEngine, DepositOnly) {
  Portfolio p;
  p.transactions = {tx("DEPOSIT", "", "pln", "2024-01-10", 1, 1000)};
  auto r = p.run("2024-06-30");
  ASSERT_TRUE(r);
  EXPECT_EQ(dayText(r->period.start), "2024-01-10");
  EXPECT_EQ(r->period.days, 172);
  EXPECT_EQ(str(r->twr), "0");
  ASSERT_EQ(r->flows.size(), 1u);
  EXPECT_EQ(r->flows[0].amount.toString(), "1000");
  // (1 + -6.45e-20)^(172/365) - 1
  expectNear(r->mwr, "0", "mwr");
  EXPECT_FALSE(r->twrAnnualized);
  EXPECT_FALSE(r->mwrAnnualized);
  EXPECT_EQ(r->endValue.toString(), "1000");
  EXPECT_EQ(r->quality, "exact");
}

TEST(ReturnsEngine, PurchaseAndLaterSale) {
  Portfolio p;
  p.transactions = {tx("DEPOSIT", "", "pln", "2024-01-10", 1, 1000), tx("BUY", "x", "pln", "2024-01-10", 10, 100),
                    tx("SELL", "x", "pln", "2024-08-01", 10, 120)};
  auto r = p.run("2025-01-09");
  ASSERT_TRUE(r);
  // One flow (the deposit); the trades stay inside. Value 1000 -> 1200.
  ASSERT_EQ(r->flows.size(), 1u);
  EXPECT_EQ(str(r->twr), "0.2");
  EXPECT_EQ(r->period.days, 365);
  EXPECT_EQ(str(r->twrAnnualized), "0.2");
  EXPECT_EQ(str(r->mwrAnnualized), "0.19999999999999999999");
  // 1 + R rounds to 1.2 at 20 digits, so over exactly one year the cumulative rate is 0.2.
  EXPECT_EQ(str(r->mwr), "0.2");
  // Valued without a price source: the last trade price stands in, and the fallback says so.
  ASSERT_EQ(r->fallbacks.size(), 1u);
  EXPECT_EQ(r->fallbacks[0].reason, "no-source");
}

TEST(ReturnsEngine, WithdrawalToZeroAndNewDeposit) {
  Portfolio p;
  p.transactions = {tx("DEPOSIT", "", "pln", "2024-01-10", 1, 1000), tx("BUY", "x", "pln", "2024-01-10", 10, 100),
                    tx("SELL", "x", "pln", "2024-03-01", 10, 120), tx("WITHDRAWAL", "", "pln", "2024-03-01", 1, 1200),
                    tx("DEPOSIT", "", "pln", "2024-05-01", 1, 500)};
  auto r = p.run("2024-06-30");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->flows.size(), 3u);
  EXPECT_EQ(r->flows[1].amount.toString(), "-1200");
  // 1000 -> 1200 (x1.2) out to zero, then 500 that stays 500.
  EXPECT_EQ(str(r->twr), "0.2");
  EXPECT_FALSE(r->twrNegativeOn);
}

TEST(ReturnsEngine, NegativeValueVoidsTheTwr) {
  Portfolio p;
  p.transactions = {tx("DEPOSIT", "", "pln", "2024-01-10", 1, 100), tx("WITHDRAWAL", "", "pln", "2024-02-10", 1, 300)};
  auto r = p.run("2024-06-30");
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->twr);
  EXPECT_EQ(r->twrMissing, "negative-value");
  ASSERT_TRUE(r->twrNegativeOn);
  EXPECT_EQ(dayText(*r->twrNegativeOn), "2024-02-10");
}

TEST(ReturnsEngine, FlowsOnTheBaseDay) {
  Portfolio p;
  p.transactions = {tx("DEPOSIT", "", "pln", "2024-12-31", 1, 1000), tx("DEPOSIT", "", "pln", "2025-01-01", 1, 500)};
  auto r = p.run("2025-06-30", "YTD");
  ASSERT_TRUE(r);
  EXPECT_EQ(dayText(r->period.start), "2025-01-01");
  EXPECT_EQ(r->period.days, 181);
  EXPECT_FALSE(r->period.isShortened);
  EXPECT_EQ(r->startValue.toString(), "1000");
  ASSERT_EQ(r->flows.size(), 1u);  // the base day's deposit is in the start value
  EXPECT_EQ(r->flows[0].amount.toString(), "500");
  EXPECT_EQ(str(r->twr), "0");

  // Activity that begins inside the period shortens it; the first day's flows count.
  Portfolio q;
  q.transactions = {tx("DEPOSIT", "", "pln", "2025-03-10", 1, 1000)};
  auto s = q.run("2025-06-30", "YTD");
  ASSERT_TRUE(s);
  EXPECT_EQ(dayText(s->period.start), "2025-03-10");
  EXPECT_TRUE(s->period.isShortened);
  EXPECT_EQ(s->startValue.toString(), "0");
  ASSERT_EQ(s->flows.size(), 1u);
}

TEST(ReturnsEngine, DividendIntoTheAccountCountsBeforeTheDaysFlow) {
  Portfolio p;
  p.transactions = {tx("DEPOSIT", "", "pln", "2024-01-10", 1, 1000), tx("BUY", "x", "pln", "2024-01-10", 10, 100),
                    tx("DIVIDEND", "x", "pln", "2024-03-01", 10, 5), tx("DEPOSIT", "", "pln", "2024-03-01", 1, 1000)};
  auto r = p.run("2024-06-30");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->flows.size(), 2u);  // the dividend is no flow
  // before = 1000 + 50 of income, after = 2050: (1050 / 1000) x (2050 / 2050).
  EXPECT_EQ(str(r->twr), "0.05");
}

TEST(ReturnsEngine, SubPortfolioFlowsThroughAnotherCashAccount) {
  Portfolio p;
  p.accounts = {account("cash-b", "PLN", "CASH", "B"), account("broker")};
  p.assets = {asset("x", "XXX", "A")};
  p.transactions = {tx("BUY", "x", "cash-b", "2024-01-10", 10, 100, "PLN", 5),
                    tx("DIVIDEND", "x", "cash-b", "2024-03-01", 10, 2)};
  auto r = p.run("2024-06-30", "ALL", "A");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->flows.size(), 2u);
  EXPECT_EQ(r->flows[0].amount.toString(), "1005");
  EXPECT_EQ(r->flows[1].amount.toString(), "-20");

  // On a brokerage account the purchase follows the asset's scope on both sides: no flow.
  p.transactions = {tx("BUY", "x", "broker", "2024-01-10", 10, 100)};
  auto s = p.run("2024-06-30", "ALL", "A");
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->flows.empty());
}

TEST(ReturnsEngine, PureCashInterestIsMoneyBroughtIn) {
  Portfolio p;
  p.transactions = {tx("DEPOSIT", "", "pln", "2024-01-10", 1, 1000),
                    tx("INTEREST", "", "pln", "2024-02-10", 1, 12, "PLN", 2)};
  auto r = p.run("2024-06-30");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->flows.size(), 2u);
  EXPECT_EQ(r->flows[1].amount.toString(), "10");
}

TEST(ReturnsEngine, ForeignCashWithoutAnyRateIsNoFx) {
  Portfolio p;
  p.accounts = {account("usd", "USD")};
  p.transactions = {tx("DEPOSIT", "", "usd", "2024-01-10", 1, 1000, "USD")};
  auto r = p.run("2024-06-30");
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->twr);
  EXPECT_FALSE(r->mwr);
  EXPECT_EQ(r->twrMissing, "no-fx");
  EXPECT_EQ(r->mwrMissing, "no-fx");
  EXPECT_EQ(r->missingFx, std::vector<std::string>{"USD"});
  EXPECT_TRUE(r->flows.empty());

  // A zero stored rate is no rate: never a divisor.
  Portfolio q;
  q.accounts = {account("usd", "USD")};
  q.transactions = {tx("DEPOSIT", "", "usd", "2024-01-10", 1, 1000, "USD"),
                    tx("DEPOSIT", "", "usd", "2024-02-10", 1, 10, "PLN")};
  q.history.addRate("USD", d("2024-01-01"), 0);
  auto s = q.run("2024-06-30");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->twrMissing, "no-fx");
}

// A code stored in small letters or with blanks (an imported or restored row) names its currency, as
// the net worth reads it: "pln" needs no rate and " usd" takes USD's.
TEST(ReturnsEngine, ACurrencyWrittenOtherwiseTakesItsRate) {
  Portfolio p;
  p.accounts = {account("pln", "PLN"), account("usd", " usd")};
  p.transactions = {tx("DEPOSIT", "", "pln", "2024-01-10", 1, 1000, "pln"),
                    tx("DEPOSIT", "", "usd", "2024-01-10", 1, 100, "USD"),
                    tx("DEPOSIT", "", "pln", "2024-02-10", 1, 10, " usd")};
  p.history.addRate("USD", d("2024-01-01"), 4);
  auto r = p.run("2024-06-30");
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->missingFx.empty());
  ASSERT_EQ(r->flows.size(), 2u);
  EXPECT_EQ(r->flows[0].amount.toString(), "1400");
  EXPECT_EQ(r->flows[1].amount.toString(), "40");
  EXPECT_EQ(str(r->twr), "0");
}

TEST(ReturnsEngine, MissingRateFallsForwardToTheFirstLaterOne) {
  Portfolio p;
  p.accounts = {account("usd", "USD")};
  p.transactions = {tx("DEPOSIT", "", "usd", "2024-01-10", 1, 1000, "USD")};
  p.history.addRate("USD", d("2024-01-12"), 4);
  auto r = p.run("2024-06-30");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->missingFx, std::vector<std::string>{"USD"});
  ASSERT_EQ(r->flows.size(), 1u);
  EXPECT_EQ(r->flows[0].amount.toString(), "4000");
  EXPECT_EQ(str(r->twr), "0");
}

TEST(ReturnsEngine, OwnSourcePricesAndGaps) {
  Portfolio p;
  p.own = {"x"};
  p.transactions = {tx("DEPOSIT", "", "pln", "2024-01-10", 1, 1000), tx("BUY", "x", "pln", "2024-01-10", 10, 100)};
  p.history.addClose("XXX", d("2024-01-10"), 100, "PLN");
  p.history.addClose("XXX", d("2024-06-01"), 130, "PLN");
  auto r = p.run("2024-06-30");
  ASSERT_TRUE(r);
  EXPECT_EQ(str(r->twr), "0.3");
  ASSERT_EQ(r->priceGaps.size(), 1u);  // 29 days old at the end
  EXPECT_EQ(r->priceGaps[0].maxAgeDays, 29);
  EXPECT_EQ(dayText(*r->priceGaps[0].historyFrom), "2024-01-10");
  EXPECT_EQ(r->quality, "approximate");
  EXPECT_TRUE(r->fallbacks.empty());
}

// Figures worked out by hand from the rules (TWR chain, XIRR in 20-digit decimals, annualisation from
// 365 days on) for what the other cases leave out: more than a year, a yearly rate beyond the
// solver's upper bound, and money that leaves a sub-portfolio after it was sold out.
TEST(ReturnsEngine, HandWorkedFiguresAtTheRulesEdges) {
  struct Close {
    const char* day;
    double price;
  };
  struct Case {
    const char* name;
    std::vector<Transaction> transactions;
    std::vector<Close> closes;  // of XXX, an own-sourced asset when there are any
    const char* today;
    std::int64_t days;
    const char *twr, *twrAnnualized, *mwr, *mwrAnnualized;  // near, or "null"
    const char* mwrMissing;                                 // or ""
  };
  auto bought = [](const char* day, double price) {
    return std::vector<Transaction>{tx("DEPOSIT", "", "pln", day, 1, 10 * price),
                                    tx("BUY", "x", "pln", day, 10, price)};
  };
  const Case cases[] = {
      // 731 days: both annualised, and the MWR over the span is the cumulative 21 %.
      {"two years",
       bought("2023-01-01", 100),
       {{"2023-01-01", 100}, {"2025-01-01", 121}},
       "2025-01-01",
       731,
       "0.21",
       "0.0998565877382872521",
       "0.21",
       "0.099856587738287252103",
       ""},
      // A thousandfold in a day: the NPV changes sign only far above the upper bound of 100.
      {"no rate within the bounds",
       bought("2024-01-01", 1),
       {{"2024-01-01", 1}, {"2024-01-02", 1000}},
       "2024-01-02",
       1,
       "999",
       "null",
       "null",
       "null",
       "no-solution"},
      // Sub-portfolio A's asset traded through B's cash account: sold out (+20 %, 1200 taken out), then
      // a dividend of 20 while A holds nothing grows the carried-out money: 1.2 x 1220/1200. The empty
      // portfolio adds no link at the end.
      {"dividend after selling out",
       {tx("BUY", "x", "cash-b", "2024-01-10", 10, 100), tx("SELL", "x", "cash-b", "2024-03-01", 10, 120),
        tx("DIVIDEND", "x", "cash-b", "2024-04-01", 10, 2)},
       {},
       "2024-06-30",
       172,
       "0.22",
       "null",
       "0.3726506416903048473",
       "null",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Portfolio p;
    p.accounts = {account("pln"), account("cash-b", "PLN", "CASH", "B")};
    p.assets = {asset("x", "XXX", "A")};
    if (!c.closes.empty()) p.own = {"x"};
    p.transactions = c.transactions;
    for (const Close& cl : c.closes) p.history.addClose("XXX", d(cl.day), cl.price, "PLN");
    auto r = p.run(c.today, "ALL", c.closes.empty() ? std::optional<std::string>("A") : std::nullopt);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->period.days, c.days);
    auto near = [](const std::optional<Decimal>& v, std::string_view expected, const char* what) {
      if (expected == "null")
        EXPECT_FALSE(v) << what << ": " << str(v);
      else
        expectNear(v, expected, what);
    };
    near(r->twr, c.twr, "twr");
    near(r->twrAnnualized, c.twrAnnualized, "twrAnnualized");
    near(r->mwr, c.mwr, "mwr");
    near(r->mwrAnnualized, c.mwrAnnualized, "mwrAnnualized");
    EXPECT_EQ(r->mwrMissing.value_or(""), c.mwrMissing);
  }
}

TEST(ReturnsEngine, ExcludedBondsOnly) {
  Portfolio p;
  p.assets = {asset("b", "ROR0125")};
  p.transactions = {tx("BUY", "b", "pln", "2024-01-10", 10, 100)};
  p.accounts = {account("pln", "PLN", "LIABILITY")};  // no cash side either
  auto r = p.run("2024-06-30");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->excludedBonds, std::vector<std::string>{"ROR0125"});
  EXPECT_EQ(r->twrMissing, "no-activity");
  EXPECT_EQ(dayText(r->period.start), "2024-01-10");
  EXPECT_FALSE(Portfolio{}.run("2024-06-30"));
}

TEST(ReturnsEngine, Benchmark) {
  Portfolio p;
  p.transactions = {tx("DEPOSIT", "", "pln", "2023-06-01", 1, 1000)};
  auto r = p.run("2025-06-30", "1Y");
  ASSERT_TRUE(r);
  StoredHistory h;
  h.addClose("IDX", d("2024-06-28"), 200, "USD");  // base day 2024-06-30 is a Sunday
  h.addClose("IDX", d("2025-06-30"), 230, "USD");
  h.addRate("USD", d("2024-06-28"), 4);
  h.addRate("USD", d("2025-06-30"), 3.8);
  h.finish();
  BenchmarkResult b = computeBenchmark("IDX", *r, h);
  EXPECT_EQ(b.status, "ok");
  EXPECT_EQ(dayText(b.baseDate), "2024-06-30");
  // (230 x 3.8) / (200 x 4) - 1
  EXPECT_EQ(str(b.cumulative), "0.0925");
  EXPECT_EQ(b.maxAgeDays, 2);
  EXPECT_EQ(b.quality, "exact");
  EXPECT_EQ(str(b.diffCumulative), "-0.0925");
  EXPECT_EQ(str(b.diff), str(*r->twrAnnualized - *b.annualized));

  StoredHistory later;
  later.addClose("IDX", d("2025-01-02"), 200, "PLN");
  later.finish();
  EXPECT_EQ(computeBenchmark("IDX", *r, later).status, "no-base-close");
  StoredHistory zero;
  zero.addClose("IDX", d("2024-06-01"), 0, "PLN");
  zero.addClose("IDX", d("2025-06-01"), 10, "PLN");
  zero.finish();
  EXPECT_EQ(computeBenchmark("IDX", *r, zero).status, "no-base-close");
  StoredHistory noFx;
  noFx.addClose("IDX", d("2024-06-01"), 10, "GBp");
  noFx.addClose("IDX", d("2025-06-01"), 10, "GBp");
  noFx.finish();
  EXPECT_EQ(computeBenchmark("IDX", *r, noFx).status, "no-fx");
}

TEST(ReturnsEngine, CpiIndexAndContributions) {
  std::vector<std::pair<std::string, std::string>> series = {
      {"2026-03", "2.0"}, {"2026-05", "5.5"}, {"2026-11", "4.0"}};
  CpiIndex cpi(&series);
  // Keys move two months earlier: 2026-01 .. 2026-09, gaps carried forward.
  EXPECT_EQ(monthText(cpi.approximateBefore()), "2026-01");
  EXPECT_EQ(monthText(cpi.latestMonth()), "2026-09");
  EXPECT_EQ(cpi.figure(*parseMonth("2026-02")).toString(), "2");
  EXPECT_EQ(cpi.figure(*parseMonth("2026-04")).toString(), "5.5");
  EXPECT_EQ(cpi.figure(*parseMonth("2026-11")).toString(), "4");
  EXPECT_EQ(cpi.figure(*parseMonth("2016-07")).toString(), "-0.6");
  EXPECT_EQ(cpi.figure(*parseMonth("2021-07")).toString(), "2");  // after the table, before the series
  EXPECT_EQ(cpi.growthSince(*parseMonth("2024-01"), *parseMonth("2024-01")).toString(), "1");
  EXPECT_EQ(cpi.growthSince(*parseMonth("2025-12"), *parseMonth("2026-03")).toString(), "1.0077923721878647572");
  EXPECT_EQ(cpi.growthSince(*parseMonth("2015-12"), *parseMonth("2016-12")).toString(), "0.99399999999999999998");

  Portfolio p;
  p.transactions = {tx("DEPOSIT", "", "pln", "2025-12-15", 1, 1000)};
  auto all = p.run("2026-03-20");
  ASSERT_TRUE(all);
  auto c = computeContributions(*all, cpi, d("2026-03-20"));
  ASSERT_TRUE(c);
  EXPECT_EQ(c->contributed.toString(), "1000");
  EXPECT_EQ(c->contributedReal.toString(), "1007.7923721878647572");
  EXPECT_EQ(c->gain.toString(), "0");
  EXPECT_EQ(c->gainReal.toString(), "-7.7923721878647572");
  EXPECT_EQ(str(c->simpleReturn), "0");
  EXPECT_EQ(str(c->realReturn), (n("-7.7923721878647572") / n("1007.7923721878647572")).toString());
  EXPECT_FALSE(c->simpleReturnAnnualized);
  EXPECT_TRUE(c->realApproximate);  // 2025-12 lies before the monthly series
  EXPECT_FALSE(c->cpiEstimated);
  EXPECT_EQ(dayText(c->since), "2025-12-15");

  Portfolio q;
  q.transactions = {tx("DEPOSIT", "", "pln", "2025-12-15", 1, 100), tx("WITHDRAWAL", "", "pln", "2026-01-15", 1, 100)};
  auto allQ = q.run("2026-11-20");
  auto cq = computeContributions(*allQ, cpi, d("2026-11-20"));
  ASSERT_TRUE(cq);
  EXPECT_EQ(cq->missing, "non-positive-contribution");
  EXPECT_FALSE(cq->simpleReturn);
  EXPECT_TRUE(cq->cpiEstimated);

  CpiIndex none(nullptr);
  EXPECT_EQ(monthText(none.latestMonth()), "2017-12");
  EXPECT_EQ(none.figure(*parseMonth("2026-01")).toString(), "2");
}

// Stored dates are read with a shortcut for the month of the row before: every date reads as the
// calendar has it whatever the order of the rows, and a malformed or impossible one leaves its row out.
// Edge cases whose every digit was worked out apart from the engine, in 20-digit decimals rounded
// half away from zero, following the rules step by step.
TEST(ReturnsDigits, FlowsOnTheStartDayAPriceGapAndTheEndDay) {
  Portfolio p;
  p.own = {"x"};
  p.history.addClose("XXX", d("2024-12-20"), 100, "PLN");
  p.history.addClose("XXX", d("2025-02-03"), 110, "PLN");  // no close on the withdrawal day
  p.history.addClose("XXX", d("2025-04-15"), 95, "PLN");
  p.history.addClose("XXX", d("2025-06-27"), 105, "PLN");
  p.transactions = {tx("DEPOSIT", "", "pln", "2024-12-20", 1, 3000), tx("BUY", "x", "pln", "2024-12-20", 20, 100),
                    tx("DEPOSIT", "", "pln", "2025-01-01", 1, 700),  tx("WITHDRAWAL", "", "pln", "2025-02-10", 1, 400),
                    tx("DEPOSIT", "", "pln", "2025-04-16", 1, 250),  tx("DEPOSIT", "", "pln", "2025-06-30", 1, 100)};
  auto r = p.run("2025-06-30", "YTD");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->startValue.toString(), "3000");
  EXPECT_EQ(r->endValue.toString(), "3750");  // the last flow is today's: no link after it
  EXPECT_EQ(r->period.days, 181);
  // 1 x (3000/3000)(3700/3700) x (3500+400)/3700 x (3200/3500)(3450/3450) x (3650/3450)(3750/3750) - 1
  EXPECT_EQ(str(r->twr), "0.0195736108779587041");
  EXPECT_EQ(str(r->mwr), "0.0286499034542080183");  // (1 + R)^(181/365) - 1
  EXPECT_FALSE(r->twrAnnualized);
  EXPECT_FALSE(r->mwrAnnualized);
  ASSERT_EQ(r->priceGaps.size(), 1u);
  EXPECT_EQ(r->priceGaps[0].maxAgeDays, 12);  // the start day's price is from 2024-12-20
  EXPECT_EQ(r->quality, "approximate");
}

TEST(ReturnsDigits, ForeignFlowsOnDaysWithoutTheirOwnRate) {
  // Rates only now and then: each day takes the last one on or before it. A deposit in euros into a
  // dollar account moves the account's cash at 4.3 / 4.0 and brings 430 PLN in.
  Portfolio p;
  p.accounts = {account("usd", "USD")};
  p.history.addRate("USD", d("2024-01-05"), 4.0);
  p.history.addRate("EUR", d("2024-02-01"), 4.3);
  p.history.addRate("USD", d("2024-03-01"), 3.9);
  p.transactions = {tx("DEPOSIT", "", "usd", "2024-01-10", 1, 1000, "USD"),
                    tx("DEPOSIT", "", "usd", "2024-02-20", 1, 500, "USD"),
                    tx("DEPOSIT", "", "usd", "2024-02-20", 1, 100, "EUR")};
  auto r = p.run("2024-03-10");
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->missingFx.empty());
  ASSERT_EQ(r->flows.size(), 2u);
  EXPECT_EQ(r->flows[0].amount.toString(), "4000");
  EXPECT_EQ(r->flows[1].amount.toString(), "2430");
  EXPECT_EQ(r->endValue.toString(), "6269.25");  // 1607.5 USD at 3.9
  EXPECT_EQ(str(r->twr), "-0.025");              // (4000/4000)(6430/6430)(6269.25/6430) - 1
  EXPECT_EQ(str(r->mwr), "-0.03364015648435417598");
}

TEST(ReturnsDigits, WhichPriceValuesAHolding) {
  struct Case {
    const char* name;
    bool ownSource;
    std::vector<std::pair<const char*, double>> closes;
    const char* endValue;
    const char* quality;
  } cases[] = {
      // Without a source of its own: the close unless it is older than the last trade.
      {"a close of the trade's day", false, {{"2024-03-01", 55}}, "550", "exact"},
      {"a close older than the trade", false, {{"2024-02-28", 60}}, "500", "exact"},
      {"a close newer than the trade", false, {{"2024-02-28", 60}, {"2024-03-05", 58}}, "580", "exact"},
      // With one: the close on or before the day whatever its age, else the trade with no age at all.
      {"an own source's old close", true, {{"2024-02-28", 60}}, "600", "hidden"},
      {"an own source without closes", true, {}, "500", "hidden"},
  };
  for (const auto& c : cases) {
    Portfolio p;
    if (c.ownSource) p.own = {"x"};
    for (const auto& [date, close] : c.closes) p.history.addClose("XXX", d(date), close, "PLN");
    p.transactions = {tx("DEPOSIT", "", "pln", "2024-03-01", 1, 500), tx("BUY", "x", "pln", "2024-03-01", 10, 50)};
    auto r = p.run("2024-04-15");
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(r->endValue.toString(), c.endValue) << c.name;
    EXPECT_EQ(r->quality, c.quality) << c.name;
    EXPECT_EQ(r->fallbacks.size(), c.ownSource ? 0u : 1u) << c.name;
  }
}

TEST(ReturnsDigits, SameDayTradeAndPriceSetInTheirRecordedOrder) {
  // 10 units bought at 100; on the day of a deposit of 500 one more bought at 110 and a price of 120
  // set (a correction of no quantity). The value just before the deposit takes the day's price
  // (10 x 120 = 1200); the day itself ends at the price recorded last, with 390 of cash.
  struct Case {
    const char* name;
    bool priceSetLast;
    const char* endValue;
    const char* twr;
  } cases[] = {
      // 11 x 120 + 390; (1200 / 1000) x (1710 / 1700) - 1
      {"price set after the purchase", true, "1710", "0.2070588235294117647"},
      // 11 x 110 + 390; (1200 / 1000) x (1600 / 1700) - 1
      {"price set before the purchase", false, "1600", "0.1294117647058823529"},
  };
  for (const auto& c : cases) {
    Portfolio p;
    Transaction buy = tx("BUY", "x", "pln", "2024-03-01", 1, 110);
    Transaction priceSet = tx("PRICE_ADJUSTMENT", "x", "pln", "2024-03-01", 0, 120);
    if (!c.priceSetLast) std::swap(buy.createdAt, priceSet.createdAt);
    p.transactions = {tx("DEPOSIT", "", "pln", "2024-01-10", 1, 1000), tx("BUY", "x", "pln", "2024-01-10", 10, 100),
                      buy, priceSet, tx("DEPOSIT", "", "pln", "2024-03-01", 1, 500)};
    auto r = p.run("2024-06-30");
    ASSERT_TRUE(r) << c.name;
    ASSERT_EQ(r->flows.size(), 2u) << c.name;
    EXPECT_EQ(r->endValue.toString(), c.endValue) << c.name;
    EXPECT_EQ(str(r->twr), c.twr) << c.name;
  }
}

TEST(ReturnsDigits, IncomeAfterTheHoldingWasSoldOut) {
  // The sub-portfolio's asset traded through another sub-portfolio's cash account: every trade and
  // dividend is a flow. Sold out at 120, then a dividend of 30: it grows the return on the money
  // that left (1200 -> 1230) instead of being lost on an empty portfolio.
  Portfolio p;
  p.accounts = {account("cash-b", "PLN", "CASH", "B")};
  p.assets = {asset("x", "XXX", "A")};
  p.transactions = {tx("BUY", "x", "cash-b", "2024-01-10", 10, 100), tx("SELL", "x", "cash-b", "2024-03-01", 10, 120),
                    tx("DIVIDEND", "x", "cash-b", "2024-04-01", 10, 3)};
  auto r = p.run("2024-06-30", "ALL", "A");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->flows.size(), 3u);
  EXPECT_EQ(r->flows[2].amount.toString(), "-30");
  EXPECT_EQ(r->endValue.toString(), "0");
  EXPECT_EQ(str(r->twr), "0.23");  // (1000/1000) x (0 + 1200)/1000 x (1200 + 30)/1200 - 1
  // R over the 82 days from the first to the last non-zero flow, as the return over those days.
  EXPECT_EQ(str(r->mwr), "0.3885541159218673989");
}

TEST(ReturnsDigits, MoneyWeightedWithoutASolution) {
  // -1000, +901 the next day, then -1 (the account overdrawn): the value is below zero at every rate.
  Portfolio p;
  p.transactions = {tx("DEPOSIT", "", "pln", "2021-01-01", 1, 1000), tx("BUY", "x", "pln", "2021-01-01", 10, 100),
                    tx("SELL", "x", "pln", "2021-01-02", 10, 90), tx("WITHDRAWAL", "", "pln", "2021-01-02", 1, 901)};
  auto r = p.run("2021-07-02");
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->mwr);
  EXPECT_EQ(r->mwrMissing, "no-solution");
  EXPECT_EQ(r->twrMissing, "negative-value");

  // Everything on one day: no span, so nothing to solve.
  Portfolio q;
  q.transactions = {tx("DEPOSIT", "", "pln", "2021-07-02", 1, 1000)};
  auto s = q.run("2021-07-02");
  ASSERT_TRUE(s);
  EXPECT_EQ(str(s->twr), "0");
  EXPECT_EQ(s->mwrMissing, "no-activity");
}

TEST(ReturnsDigits, AnnualisedFromAYearOn) {
  struct Case {
    const char* today;
    std::int64_t days;
    const char *twrAnnualized, *mwr, *mwrAnnualized;
  } cases[] = {
      {"2024-12-30", 364, "null", "0.15", "null"},
      {"2024-12-31", 365, "0.15", "0.1499999999999999999", "0.14999999999999999993"},
      {"2025-01-01", 366, "0.1495609411204431472", "0.15", "0.14956094112044314721"},
  };
  for (const auto& c : cases) {
    Portfolio p;
    p.own = {"x"};
    p.history.addClose("XXX", d("2024-01-01"), 100, "PLN");
    p.history.addClose("XXX", d("2024-12-30"), 115, "PLN");
    p.transactions = {tx("DEPOSIT", "", "pln", "2024-01-01", 1, 1000), tx("BUY", "x", "pln", "2024-01-01", 10, 100)};
    auto r = p.run(c.today);
    ASSERT_TRUE(r) << c.today;
    EXPECT_EQ(r->period.days, c.days) << c.today;
    EXPECT_EQ(str(r->twr), "0.15") << c.today;
    EXPECT_EQ(str(r->twrAnnualized), c.twrAnnualized) << c.today;
    EXPECT_EQ(str(r->mwr), c.mwr) << c.today;
    EXPECT_EQ(str(r->mwrAnnualized), c.mwrAnnualized) << c.today;
  }
}

TEST(ReturnsDigits, PeriodStartsAndYoungerPortfolios) {
  struct Case {
    const char *period, *today, *firstDeposit, *start;
    std::int64_t days;
    bool shortened;
    const char* startValue;
  } cases[] = {
      {"1Y", "2025-03-01", "2020-01-01", "2024-03-02", 365, false, "100"},
      {"3Y", "2024-02-29", "2020-01-01", "2021-03-01", 1096, false, "100"},
      {"YTD", "2025-01-01", "2020-01-01", "2025-01-01", 1, false, "100"},
      // Activity that begins on the nominal start: the base day is that day, its flows count.
      {"YTD", "2025-06-30", "2025-01-01", "2025-01-01", 180, false, "0"},
      {"1Y", "2025-06-30", "2025-02-01", "2025-02-01", 149, true, "0"},
      {"3Y", "2025-06-30", "2025-02-01", "2025-02-01", 149, true, "0"},
      {"ALL", "2025-06-30", "2025-02-01", "2025-02-01", 149, false, "0"},
  };
  for (const auto& c : cases) {
    Portfolio p;
    p.transactions = {tx("DEPOSIT", "", "pln", c.firstDeposit, 1, 100)};
    auto r = p.run(c.today, c.period);
    ASSERT_TRUE(r) << c.period << " " << c.today;
    EXPECT_EQ(dayText(r->period.start), c.start) << c.period << " " << c.today;
    EXPECT_EQ(r->period.days, c.days) << c.period << " " << c.today;
    EXPECT_EQ(r->period.isShortened, c.shortened) << c.period << " " << c.today;
    EXPECT_EQ(r->startValue.toString(), c.startValue) << c.period << " " << c.today;
    EXPECT_EQ(r->flows.size(), std::string_view(c.startValue) == "0" ? 1u : 0u) << c.period << " " << c.today;
    EXPECT_EQ(str(r->twr), "0") << c.period << " " << c.today;
  }
}

TEST(ReturnsDigits, BenchmarkInMinorUnitsOverTheSameDays) {
  StoredHistory h;
  h.addClose("IDX", d("2024-05-24"), 1500.5, "GBp");  // the base days fall on weekends
  h.addClose("IDX", d("2025-03-07"), 1500.5, "GBp");
  h.addClose("IDX", d("2025-06-27"), 1650.37, "GBp");
  h.addRate("GBP", d("2024-05-24"), 4.9873);
  h.addRate("GBP", d("2025-03-07"), 4.9873);
  h.addRate("GBP", d("2025-06-27"), 5.0917);
  h.finish();
  struct Case {
    const char *period, *firstDeposit, *baseDate;
    std::int64_t maxAge;
    const char *annualized, *diff;
  } cases[] = {
      // A younger portfolio: the benchmark starts the day before its first day.
      {"YTD", "2025-03-10", "2025-03-09", 3, "null", "-0.1229040161209739316"},
      {"ALL", "2024-05-26", "2024-05-25", 3, "0.1115721432801634759", "-0.1115721432801634759"},
  };
  for (const auto& c : cases) {
    Portfolio p;
    p.transactions = {tx("DEPOSIT", "", "pln", c.firstDeposit, 1, 1000)};
    auto r = p.run("2025-06-30", c.period);
    ASSERT_TRUE(r) << c.period;
    BenchmarkResult b = computeBenchmark("IDX", *r, h);
    EXPECT_EQ(b.status, "ok") << c.period;
    EXPECT_EQ(dayText(b.baseDate), c.baseDate) << c.period;
    EXPECT_EQ(b.maxAgeDays, c.maxAge) << c.period;
    // (1650.37 x 5.0917/100) / (1500.5 x 4.9873/100) - 1
    EXPECT_EQ(str(b.cumulative), "0.1229040161209739316") << c.period;
    EXPECT_EQ(str(b.annualized), c.annualized) << c.period;
    EXPECT_EQ(str(b.diffCumulative), "-0.1229040161209739316") << c.period;
    EXPECT_EQ(str(b.diff), c.diff) << c.period;
  }
}

TEST(ReturnsDigits, RealContributionsThroughEstimatedMonths) {
  // Moved two months earlier: 2025-10..2026-03 at 3.1, 2026-04..2026-08 at 2.7, 2026-09 at 2.9; the
  // months after the series (2026-10, 2026-11) are estimated at 2.9.
  std::vector<std::pair<std::string, std::string>> series = {
      {"2025-12", "3.1"}, {"2026-06", "2.7"}, {"2026-11", "2.9"}};
  CpiIndex cpi(&series);
  EXPECT_EQ(cpi.growthSince(*parseMonth("2025-10"), *parseMonth("2026-11")).toString(), "1.0314526731247038706");
  EXPECT_EQ(cpi.growthSince(*parseMonth("2026-08"), *parseMonth("2026-11")).toString(), "1.007172463996738098");
  EXPECT_EQ(cpi.growthSince(*parseMonth("2026-10"), *parseMonth("2026-11")).toString(), "1.0023851279739271642");
  Portfolio p;
  p.transactions = {tx("DEPOSIT", "", "pln", "2025-10-05", 1, 1000), tx("DEPOSIT", "", "pln", "2026-08-20", 1, 500),
                    tx("WITHDRAWAL", "", "pln", "2026-10-03", 1, 200)};
  auto all = p.run("2026-11-20");
  ASSERT_TRUE(all);
  auto c = computeContributions(*all, cpi, d("2026-11-20"));
  ASSERT_TRUE(c);
  EXPECT_EQ(c->contributed.toString(), "1300");
  EXPECT_EQ(c->contributedReal.toString(), "1334.5618795282874868");
  EXPECT_EQ(c->gainReal.toString(), "-34.5618795282874868");
  EXPECT_EQ(str(c->simpleReturn), "0");
  EXPECT_EQ(str(c->simpleReturnAnnualized), "0");
  EXPECT_EQ(str(c->realReturn), "-0.0258975473962314014");
  EXPECT_EQ(str(c->realReturnAnnualized), "-0.02303269428596600427");  // 411 days
  EXPECT_FALSE(c->realApproximate);
  EXPECT_TRUE(c->cpiEstimated);
  EXPECT_EQ(monthText(c->cpiThrough), "2026-09");
  EXPECT_FALSE(c->missing);
}

TEST(StoredHistoryReading, ReadsEveryStoredDateAsTheCalendarHasIt) {
  auto engine = vexilor::testing::makeEngine();
  vexilor::testing::startUp(*engine, false);
  auto db = vexilor::testing::openCopy(*engine);
  const std::pair<const char*, double> rows[] = {
      {"2024-01-30", 1},  {"2024-01-31", 2},  {"2024-01-32", 99}, {"2024-02-28", 3}, {"2024-02-29", 4},
      {"2024-02-30", 99}, {"2024-02-0x", 99}, {"2024-13-01", 99}, {"2024-03-01", 5}, {"2024-02-15", 6},
      {"2023-02-28", 7},  {"2023-02-29", 99}, {"2023-03-01", 8},  {"2024-3-02", 99}, {"2024-03-03", 9}};
  db::Query insert(db, "INSERT INTO price_history (ticker, date, close, currency) VALUES ('X', ?, ?, 'PLN')");
  db::Query rate(db, "INSERT INTO fx_history (currency, date, mid) VALUES ('USD', ?, ?)");
  for (const auto& [date, close] : rows) {
    for (db::Query* q : {&insert, &rate}) {
      q->bind(1, date);
      q->bind(2, close);
      q->run();
      q->reset();
    }
  }
  StoredHistory h = StoredHistory::load(db, 0);
  // Day by day, the close and rate on or before it: never one of the rows left out.
  const std::pair<const char*, const char*> expected[] = {
      {"2023-02-27", "null"}, {"2023-02-28", "7"}, {"2023-03-01", "8"}, {"2024-01-29", "8"}, {"2024-01-30", "1"},
      {"2024-01-31", "2"},    {"2024-02-01", "2"}, {"2024-02-14", "2"}, {"2024-02-15", "6"}, {"2024-02-28", "3"},
      {"2024-02-29", "4"},    {"2024-03-01", "5"}, {"2024-03-02", "5"}, {"2024-03-03", "9"}, {"2024-12-31", "9"}};
  for (const auto& [day, close] : expected) {
    auto c = h.close("X", d(day));
    EXPECT_EQ(c ? c->close.toString() : "null", close) << day;
    EXPECT_EQ(str(h.fxMid("USD", d(day))), close) << day;
  }
}

// The transactions and the history are read once per content of the database: a close or a
// transaction added, or added and rolled back, is seen by the next answer.
class ReturnsOperation : public vexilor::testing::StartedEngine {
 protected:
  // A transaction in PLN, dated at the day's UTC midnight.
  void transaction(const std::string& id, const std::string& type, const std::string& asset, const char* date,
                   double quantity, double price, const std::string& account = "k") {
    insert("transactions", {{"id", id},
                            {"assetId", asset},
                            {"accountId", account},
                            {"type", type},
                            {"date", *dates::parseIsoDate(date)},
                            {"quantity", quantity},
                            {"price", price},
                            {"currency", "PLN"},
                            {"fxRate", 1},
                            {"fee", 0}});
  }
  // A new database with the account "k", the asset AAA ("a") and 1000 PLN deposited on 2025-01-02.
  void openWithDeposit() {
    engine->open(nullptr, 0);
    vexilor::testing::startUp(*engine, false);
    insert("accounts",
           {{"id", "k"}, {"name", "Konto"}, {"institution", "Bank"}, {"type", "REGULAR"}, {"currency", "PLN"}});
    insert("assets",
           {{"id", "a"}, {"ticker", "AAA"}, {"name", "AAA"}, {"type", "STOCK"}, {"metadata", Json::object()}});
    transaction("d", "DEPOSIT", "", "2025-01-02", 1, 1000);
  }
  // A stored close of AAA.
  void close(const char* date, double value, const char* currency = "PLN") {
    insert("priceHistory", {{"ticker", "AAA"}, {"date", date}, {"close", value}, {"currency", currency}});
  }
};

TEST_F(ReturnsOperation, FollowsEveryChangeAndRollback) {
  Engine& engine = *this->engine;
  insert("accounts",
         {{"id", "k"}, {"name", "Konto"}, {"institution", "Bank"}, {"type", "REGULAR"}, {"currency", "PLN"}});
  insert("assets", {{"id", "a"}, {"ticker", "AAA"}, {"name", "AAA"}, {"type", "STOCK"}, {"metadata", Json::object()}});
  transaction("dep", "DEPOSIT", "", "2025-01-02", 1, 1000);
  transaction("buy", "BUY", "a", "2025-01-02", 10, 100);
  close("2025-01-02", 100);
  close("2025-01-03", 110);
  auto answer = [&] {
    Json envelope = engine.call("returns.performance", {{"period", "ALL"}, {"today", "2025-01-06"}});
    EXPECT_FALSE(envelope.contains("error")) << envelope.dump();
    return envelope["result"].dump();
  };
  const std::string before = answer();
  EXPECT_EQ(answer(), before);

  vexilor::testing::ok(engine, "core.begin");
  close("2025-01-06", 150);
  const std::string withClose = answer();
  EXPECT_NE(withClose, before);
  vexilor::testing::ok(engine, "core.rollback");
  EXPECT_EQ(answer(), before);

  close("2025-01-06", 150);
  EXPECT_EQ(answer(), withClose);
  transaction("dep2", "DEPOSIT", "", "2025-01-03", 1, 500);
  EXPECT_NE(answer(), withClose);
}

// Closes whose code is stored in small letters or with blanks around it (a restored backup, another
// program's file; today's writes refuse such codes) are read as the code they name, for a holding and
// for the benchmark alike: "gbx" is pence as GBX and GBp are, " GBp" is still pence, " usd" is USD and
// "pln" needs no rate.
TEST_F(ReturnsOperation, ACloseCodeWrittenOtherwiseNamesItsCurrency) {
  auto answer = [&](const std::string& code) {
    openWithDeposit();
    transaction("b", "BUY", "a", "2025-01-02", 2, 50);
    std::string closes;
    for (const char* row : {"'IWDA.AS', '2025-01-01', 1500.5", "'IWDA.AS', '2025-06-27', 1650.37",
                            "'AAA', '2025-01-02', 1000", "'AAA', '2025-03-03', 1200", "'AAA', '2025-06-27', 1100"})
      closes += std::string(closes.empty() ? "" : ", ") + "(" + row + ", '" + code + "', 'import')";
    vexilor::testing::storeDirectly(
        *engine, "INSERT INTO price_history (ticker, date, close, currency, source) VALUES " + closes);
    vexilor::testing::storeDirectly(
        *engine,
        "INSERT INTO fx_history (currency, date, mid) VALUES ('GBP', '2025-01-01', 4.9873), ('GBP', '2025-03-03', "
        "4.99), ('GBP', '2025-06-27', 5.0917), ('USD', '2025-01-01', 4.1), ('USD', '2025-03-03', 4), ('USD', "
        "'2025-06-27', 3.9)");
    Json envelope = engine->call("returns.performance", {{"period", "ALL"}, {"today", "2025-06-30"}});
    EXPECT_FALSE(envelope.contains("error")) << code << envelope.dump();
    return envelope["result"];
  };
  struct Case {
    const char *stored, *as;
  } cases[] = {{"gbx", "GBp"}, {"gbx", "GBX"},  {" GBX ", "GBX"}, {" GBp", "GBp"},
               {"gbp", "GBP"}, {" usd", "USD"}, {"pln", "PLN"}};
  for (const Case& c : cases) {
    const Json plain = answer(c.as);
    ASSERT_EQ(plain["benchmark"]["result"]["status"], "ok") << c.as;
    ASSERT_EQ(plain["result"]["missingFx"], Json::array()) << c.as;
    const Json stored = answer(c.stored);
    EXPECT_EQ(stored["result"], plain["result"]) << "'" << c.stored << "' as " << c.as;
    EXPECT_EQ(stored["benchmark"]["result"], plain["benchmark"]["result"]) << "'" << c.stored << "' as " << c.as;
    EXPECT_EQ(stored["benchmark"]["status"], "ok") << "'" << c.stored << "'";
  }
  // Pence and pounds differ by a constant factor that the benchmark's ratio takes out: every GBP
  // spelling gives the figure of the pence series, (1650.37 x 5.0917) / (1500.5 x 4.9873) - 1.
  EXPECT_EQ(answer("gbx")["benchmark"]["result"]["cumulative"], "0.1229040161209739316");
}

// The inflation index follows the bond data of the database open now: another database's stored file
// with the same date but other figures gives that file's index, not the one kept from before.
// The page receives the engine's own digits: nothing is rounded on the way.
TEST_F(ReturnsOperation, AnswersEveryDigitOfTheReturns) {
  Engine& engine = *this->engine;
  insert("accounts",
         {{"id", "k"}, {"name", "Konto"}, {"institution", "Bank"}, {"type", "REGULAR"}, {"currency", "PLN"}});
  insert("assets", {{"id", "a"}, {"ticker", "AAA"}, {"name", "AAA"}, {"type", "STOCK"}, {"metadata", Json::object()}});
  struct Row {
    const char *id, *type, *asset, *date;
    double quantity, price;
  } rows[] = {{"d1", "DEPOSIT", "", "2024-12-20", 1, 3000}, {"b", "BUY", "a", "2024-12-20", 20, 100},
              {"d2", "DEPOSIT", "", "2025-01-01", 1, 700},  {"w", "WITHDRAWAL", "", "2025-02-10", 1, 400},
              {"d3", "DEPOSIT", "", "2025-04-16", 1, 250},  {"d4", "DEPOSIT", "", "2025-06-30", 1, 100}};
  for (const Row& r : rows)
    insert("transactions", {{"id", r.id},
                            {"assetId", r.asset},
                            {"accountId", "k"},
                            {"type", r.type},
                            {"date", *dates::parseIsoDate(r.date)},
                            {"quantity", r.quantity},
                            {"price", r.price},
                            {"currency", "PLN"},
                            {"fxRate", 1},
                            {"fee", 0}});
  for (const auto& [date, close] :
       {std::pair{"2024-12-20", 100}, {"2025-02-03", 110}, {"2025-04-15", 95}, {"2025-06-27", 105}})
    insert("priceHistory", {{"ticker", "AAA"}, {"date", date}, {"close", close}, {"currency", "PLN"}});
  Json envelope = engine.call("returns.performance", {{"period", "YTD"}, {"today", "2025-06-30"}});
  ASSERT_FALSE(envelope.contains("error")) << envelope.dump();
  const Json& r = envelope["result"]["result"];
  EXPECT_EQ(r["twr"], "0.0195736108779587041") << r.dump();
  EXPECT_EQ(r["mwr"], "0.0286499034542080183") << r.dump();
  EXPECT_EQ(r["twrAnnualized"], nullptr) << r.dump();
  EXPECT_EQ(r["startValue"]["amount"], "3000") << r.dump();
  EXPECT_EQ(r["endValue"]["amount"], "3750") << r.dump();
  // Over ALL the first deposit is a flow of its own day and the span is 192 days.
  const Json& all = envelope["result"]["all"];
  EXPECT_EQ(all["twr"], "0.0195736108779587041") << all.dump();
  EXPECT_EQ(all["mwr"], "0.0288855889632160674") << all.dump();
}

// One damaged row, as an older image or another program's file may hold it, leaves the figures of
// the rest standing: a close without a currency is passed over like a close that is no number, and
// the rows of an account without a currency are left out (and counted) as the net worth leaves them
// out, instead of making the whole answer lack a rate.
TEST_F(ReturnsOperation, OneDamagedRowLeavesTheFiguresStanding) {
  struct Case {
    const char* name;
    std::function<void()> damage;
    std::int64_t leftOut;
  } cases[] = {
      {"a close without a currency", [&] { close("2025-06-28", 500, ""); }, 0},
      {"a close with a blank currency", [&] { close("2025-06-28", 500, "  "); }, 0},
      {"a cached price without a currency",
       [&] {
         insert("marketCache", {{"ticker", "AAA"},
                                {"price", 500},
                                {"currency", ""},
                                {"timestamp", *dates::parseIsoDate("2025-06-28")},
                                {"asOfDate", "2025-06-28"},
                                {"source", "manual"}});
       },
       0},
      {"a cached price stored as a text with a decimal comma",
       [&] {
         insert("marketCache", {{"ticker", "AAA"},
                                {"price", 5},
                                {"currency", "PLN"},
                                {"timestamp", *dates::parseIsoDate("2025-06-28")},
                                {"asOfDate", "2025-06-28"},
                                {"source", "manual"}});
         testing::storeDirectly(*engine, "UPDATE market_cache SET price = '5,5' WHERE ticker = 'AAA'");
       },
       0},
      {"a close stored as a text with a decimal comma",
       [&] {
         close("2025-06-28", 5);
         testing::storeDirectly(*engine, "UPDATE price_history SET close = '5,5' WHERE date = '2025-06-28'");
       },
       0},
      {"an account without a currency",
       [&] {
         insert("accounts",
                {{"id", "blank"}, {"name", "Stare"}, {"institution", "Bank"}, {"type", "REGULAR"}, {"currency", ""}});
         transaction("x", "DEPOSIT", "", "2025-02-03", 1, 300, "blank");
       },
       1},
  };
  for (const Case& c : cases) {
    openWithDeposit();
    transaction("b", "BUY", "a", "2025-01-02", 10, 100);
    close("2025-01-02", 100);
    close("2025-06-27", 110);
    auto answer = [&] {
      Json envelope = engine->call("returns.performance", {{"period", "ALL"}, {"today", "2025-06-30"}});
      EXPECT_FALSE(envelope.contains("error")) << c.name << envelope.dump();
      return envelope["result"]["result"];
    };
    ASSERT_EQ(answer()["twr"], "0.1") << c.name;
    // Once after the first answer (the kept rows brought up to date), once read anew.
    c.damage();
    for (int read = 0; read < 2; ++read) {
      Json r = answer();
      EXPECT_EQ(r["twr"], "0.1") << c.name << " " << r.dump();
      EXPECT_EQ(r["missingFx"], Json::array()) << c.name;
      EXPECT_EQ(r["leftOut"], c.leftOut) << c.name;
      std::vector<std::uint8_t> image;
      engine->exportImage(image);
      engine->open(image.data(), image.size());
    }
  }
}

// Given the time, the lamp and the benchmark's status also say how the downloads of the history
// stand: a rate series that failed makes the lamp red, one not yet fetched says it is being fetched,
// and a benchmark whose own series failed is not reported as a ticker without history.
TEST_F(ReturnsOperation, LampAndBenchmarkStatusTakeTheDownloadStateOfTheSeries) {
  const std::int64_t now = *dates::parseIsoDate("2025-06-30") + 12 * 3'600'000;
  struct Case {
    const char* name;
    std::vector<Json> rows;  // history_sync rows
    std::string level;
    Json items;
    std::string benchmark;
    Json nextDayItems;  // the lamp's items a day later, with nothing downloaded meanwhile
  } cases[] = {
      {"nothing fetched yet",
       {},
       "yellow",
       Json::parse(R"([{"label":"EEE","reason":"syncing"},{"label":"USD","reason":"syncing"}])"),
       "syncing",
       Json::parse(R"([{"label":"EEE","reason":"syncing"},{"label":"USD","reason":"syncing"}])")},
      {"both downloads failed",
       {{{"seriesKey", "FX:USD"}, {"lastError", "network"}, {"lastAttemptAt", now}},
        {{"seriesKey", "PX:EEE"}, {"lastError", "network"}, {"lastAttemptAt", now}}},
       "red",
       Json::parse(R"([{"label":"EEE","reason":"fetch-error"},{"label":"USD","reason":"fetch-error"}])"),
       "fetch-error",
       Json::parse(R"([{"label":"EEE","reason":"fetch-error"},{"label":"USD","reason":"fetch-error"}])")},
      // A rate series covered up to yesterday is due again the next day.
      {"the source knows no such ticker",
       {{{"seriesKey", "FX:USD"}, {"coveredFrom", "2024-12-23"}, {"coveredTo", "2025-06-29"}},
        {{"seriesKey", "PX:EEE"}, {"lastError", "no-data"}, {"lastAttemptAt", now}}},
       "red",
       Json::parse(R"([{"label":"EEE","reason":"fetch-error"}])"),
       "unknown-ticker",
       Json::parse(R"([{"label":"EEE","reason":"fetch-error"},{"label":"USD","reason":"syncing"}])")},
  };
  for (const Case& c : cases) {
    openWithDeposit();
    vexilor::testing::ok(*engine, "ownSource.save",
                         {{"payload",
                           {{"name", "Arkusz"},
                            {"kind", "csv"},
                            {"urlTemplate", "https://sheets.test/spreadsheets/d/e/KEY/pub?output=csv&ticker={TICKER}"},
                            {"apiKey", ""},
                            {"headers", nullptr},
                            {"mapping", {{"priceColumn", "Cena"}, {"tickerColumn", "Ticker"}, {"delimiter", "auto"}}},
                            {"currency", "pln"},
                            {"factor", "1"},
                            {"decimalSeparator", ","},
                            {"assetTypes", {"ETF"}},
                            {"tickerMap", Json::object()},
                            {"minRefreshMinutes", 60}}},
                          {"now", now},
                          {"sheetsHost", "sheets.test"}});
    insert("accounts",
           {{"id", "u"}, {"name", "Dolary"}, {"institution", "Bank"}, {"type", "REGULAR"}, {"currency", "USD"}});
    insert("assets", {{"id", "e"}, {"ticker", "EEE"}, {"name", "EEE"}, {"type", "ETF"}, {"metadata", Json::object()}});
    transaction("b", "BUY", "e", "2025-01-02", 1, 100);
    insert("transactions", {{"id", "u1"},
                            {"assetId", ""},
                            {"accountId", "u"},
                            {"type", "DEPOSIT"},
                            {"date", *dates::parseIsoDate("2025-01-02")},
                            {"quantity", 1},
                            {"price", 10},
                            {"currency", "USD"},
                            {"fxRate", 4},
                            {"fee", 0}});
    insert("fxHistory", {{"currency", "USD"}, {"date", "2024-12-31"}, {"mid", 4}});
    vexilor::testing::ok(*engine, "settings.setBenchmarkTicker", {{"ticker", "EEE"}});
    auto read = [&] {
      return vexilor::testing::ok(*engine, "returns.performance",
                                  {{"period", "YTD"}, {"today", "2025-06-30"}, {"now", now}});
    };
    // Asked before the downloads are recorded too: what was read then must not outlive them.
    EXPECT_EQ(read()["benchmark"]["status"], "syncing") << c.name;
    for (const Json& row : c.rows) insert("historySync", row);
    Json answer = read();
    EXPECT_EQ(answer["lamp"]["level"], c.level) << c.name << " " << answer["lamp"].dump();
    EXPECT_EQ(answer["lamp"]["items"], c.items) << c.name;
    EXPECT_EQ(answer["benchmark"]["status"], c.benchmark) << c.name;
    // The series needed are kept while their tables stay unchanged, but not past the day they were read for.
    Json nextDay = vexilor::testing::ok(*engine, "returns.performance",
                                        {{"period", "YTD"}, {"today", "2025-07-01"}, {"now", now + 86'400'000}});
    EXPECT_EQ(nextDay["lamp"]["items"], c.nextDayItems) << c.name;
  }
}

TEST_F(ReturnsOperation, InflationIndexFollowsTheBondDataOfTheOpenDatabase) {
  auto storeAndLoad = [&](const Json& file) {
    insert("appSettings", {{"key", "bond_data_file"}, {"value", file.dump()}});
    EXPECT_EQ(vexilor::testing::ok(*engine, "bonds.loadStored"), file["asOf"]);
  };
  auto growth = [&] {
    return vexilor::testing::ok(*engine, "returns.cpiGrowth", {{"from", "2020-01"}, {"to", "2025-01"}})
        .get<std::string>();
  };
  Json fileA = bonds::bondDataToJson(*bonds::builtInBondData());
  fileA["asOf"] = "2026-12-01";
  Json fileB = fileA;
  for (auto& [month, figure] : fileB["inflation"].items()) figure = (n(figure.get<std::string>()) * n("2")).toString();

  storeAndLoad(fileA);
  const std::string a = growth();
  engine->open(nullptr, 0);
  vexilor::testing::startUp(*engine, false);
  storeAndLoad(fileB);
  auto dataB = bonds::bondDataFileSchema(fileB).data;
  ASSERT_NE(dataB, nullptr);
  const std::string b =
      CpiIndex(&dataB->inflation).growthSince(*parseMonth("2020-01"), *parseMonth("2025-01")).toString();
  EXPECT_NE(b, a);
  EXPECT_EQ(growth(), b);
  bonds::bondDataHolder().setOverride(nullptr);
  EXPECT_NE(growth(), b);
}

}  // namespace
}  // namespace vexilor::returns
