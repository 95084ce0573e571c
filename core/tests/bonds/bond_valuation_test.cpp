// Tests of treasury-bond valuation: lots, values, coupons and payouts.
#include <gtest/gtest.h>

#include "bonds/bond_valuation.h"
#include "bonds/bonds_ops.h"
#include "test_support.h"

namespace vexilor::bonds {
namespace {

Day day(const char* text) { return *parseDay(text); }
Decimal dec(const char* text) { return Decimal::fromText(text); }

const BondSeries& series(const char* code) {
  static auto data = builtInBondData();
  return *data->find(code);
}

HoldingValuation holding(const char* code, const char* bought, const char* quantity, const char* on) {
  return valueBondHolding(&series(code), {BondLot{dec(quantity), day(bought)}}, day(on));
}

std::vector<std::string> payoutTexts(const HoldingValuation& h) {
  std::vector<std::string> out;
  for (const BondPayout& p : h.payouts) out.push_back(dayText(p.date) + " " + p.amountPerBond.toString());
  return out;
}

TEST(BondCalendar, AnniversariesPeriodsAndDays) {
  EXPECT_EQ(dayText(bondAnniversary(day("2020-02-29"), 1)), "2021-03-01");
  EXPECT_EQ(dayText(bondAnniversary(day("2020-02-29"), 4)), "2024-02-29");
  EXPECT_EQ(daysBetween(day("2024-01-10"), day("2025-01-10")), 366);
  PeriodBounds onAnniversary = bondPeriodBounds(day("2017-01-15"), day("2018-01-15"));
  EXPECT_EQ(onAnniversary.n, 1);
  EXPECT_EQ(onAnniversary.elapsed, 365);
  EXPECT_EQ(onAnniversary.length, 365);
  PeriodBounds leap = bondPeriodBounds(day("2020-02-29"), day("2021-03-02"));
  EXPECT_EQ(leap.n, 2);
  EXPECT_EQ(dayText(leap.start), "2021-03-01");
  EXPECT_EQ(leap.elapsed, 1);
  EXPECT_EQ(leap.length, 365);  // 2021-03-01 to 2022-03-01
  EXPECT_EQ(accruedInterest(dec("100"), dec("2.70"), 45, 365), dec("0.33"));
  EXPECT_EQ(accruedInterest(dec("100"), dec("1"), 1, 200), dec("0.01"));  // 0.005 rounds half up
}

TEST(BondValuation, CapitalisingTenYearBond) {
  struct Case {
    const char* on;
    const char* perBond;
    const char* feePerBond;
    const char* gross;
    const char* net;
    int period;
  };
  for (const Case& c :
       {Case{"2017-01-15", "100", "0", "1000", "1000", 1}, Case{"2017-03-01", "100.33", "0.33", "1003.3", "1000", 1},
        Case{"2018-07-15", "104.74", "2", "1047.4", "1027.4", 2}}) {
    HoldingValuation h = holding("EDO0127", "2017-01-15", "10", c.on);
    ASSERT_EQ(h.lots.size(), 1u) << c.on;
    EXPECT_EQ(h.lots[0].valuePerBond, dec(c.perBond)) << c.on;
    EXPECT_EQ(h.lots[0].feePerBond, dec(c.feePerBond)) << c.on;
    EXPECT_EQ(h.grossValue, dec(c.gross)) << c.on;
    EXPECT_EQ(h.netValue, dec(c.net)) << c.on;
    EXPECT_EQ(h.period, c.period) << c.on;
    EXPECT_EQ(h.status, BondStatus::Ok) << c.on;
  }
  // Ten completed periods compounded without rounding between them, then rounded once.
  HoldingValuation matured = holding("EDO0127", "2017-01-15", "1", "2030-01-01");
  EXPECT_EQ(matured.status, BondStatus::Matured);
  EXPECT_EQ(matured.fee, Decimal());
  Decimal base(100);
  for (const char* rate : {"2.70", "4.00", "2.80", "4.10", "4.50", "9.30", "19.00", "8.10", "6.20", "4.00"})
    base = base * (Decimal(1) + dec(rate) / Decimal(100));
  EXPECT_EQ(matured.grossValue, base.toDecimalPlaces(2));
  EXPECT_EQ(matured.grossValue, holding("EDO0127", "2017-01-15", "1", "2027-01-15").grossValue);
}

TEST(BondValuation, AnnualPayoutBondPaysOnTheAnniversaryAndPaysTheFullFeeFromPeriodTwo) {
  HoldingValuation anniversary = holding("COI0127", "2023-01-10", "5", "2024-01-10");
  EXPECT_EQ(anniversary.period, 2);
  EXPECT_EQ(anniversary.lots[0].valuePerBond, dec("100"));
  EXPECT_EQ(anniversary.lots[0].feePerBond, dec("0.70"));
  EXPECT_EQ(anniversary.netValue, dec("496.50"));
  EXPECT_EQ(payoutTexts(anniversary), std::vector<std::string>{"2024-01-10 7"});

  HoldingValuation june = holding("COI0127", "2023-01-10", "5", "2024-06-10");
  EXPECT_EQ(june.lots[0].valuePerBond, dec("103.16"));
  EXPECT_EQ(june.fee, dec("3.50"));
  EXPECT_EQ(june.netValue, dec("512.30"));
  EXPECT_EQ(*june.rate, dec("7.60"));

  HoldingValuation firstYear = holding("COI0127", "2023-01-10", "5", "2023-02-10");
  EXPECT_EQ(firstYear.lots[0].feePerBond, firstYear.lots[0].accruedPerBond);  // capped in period 1

  for (const char* on : {"2027-01-10", "2030-06-01"}) {
    HoldingValuation matured = holding("COI0127", "2023-01-10", "5", on);
    EXPECT_EQ(matured.status, BondStatus::Matured) << on;
    EXPECT_EQ(matured.lots[0].valuePerBond, dec("103.50")) << on;
    EXPECT_EQ(matured.fee, Decimal()) << on;
    EXPECT_EQ(payoutTexts(matured), (std::vector<std::string>{"2024-01-10 7", "2025-01-10 7.6", "2026-01-10 5.7"}));
  }
}

TEST(BondValuation, MissingRateFixedRateAndUnknownSeries) {
  HoldingValuation missing = holding("EDO1235", "2025-12-05", "3", "2026-12-10");
  EXPECT_EQ(missing.status, BondStatus::MissingRate);
  EXPECT_EQ(missing.missingPeriod, 2);
  EXPECT_FALSE(missing.rate.has_value());
  EXPECT_EQ(missing.lots[0].valuePerBond, dec("105.60"));
  EXPECT_EQ(missing.lots[0].feePerBond, dec("3.00"));

  HoldingValuation tos = holding("TOS0127", "2024-01-03", "2", "2025-05-03");
  EXPECT_EQ(tos.lots[0].valuePerBond, dec("108.78"));
  EXPECT_EQ(tos.lots[0].feePerBond, dec("0.70"));

  HoldingValuation unknown = valueBondHolding(nullptr, {BondLot{dec("4"), day("2026-01-01")}}, day("2026-06-01"));
  EXPECT_EQ(unknown.status, BondStatus::UnknownSeries);
  EXPECT_EQ(unknown.grossValue, dec("400"));
  EXPECT_EQ(unknown.netValue, dec("400"));
  EXPECT_TRUE(unknown.lots.empty());

  // A lot bought after the day is not held yet.
  EXPECT_EQ(holding("TOS0127", "2024-01-03", "2", "2024-01-02").quantity, Decimal());
}

TEST(BondValuation, StatusPrecedenceAndHoldingFigures) {
  // A matured lot beside a young one: MATURED; once the matured lot lacks a rate: MISSING_RATE.
  BondSeries tos = series("TOS0127");
  std::vector<BondLot> lots = {{dec("1"), day("2026-01-05")}, {dec("2"), day("2021-01-05")}};
  HoldingValuation h = valueBondHolding(&tos, lots, day("2026-06-01"));
  EXPECT_EQ(h.status, BondStatus::Matured);
  EXPECT_EQ(h.lots[0].lot.purchaseDate, day("2021-01-05"));  // oldest first
  EXPECT_EQ(h.period, 3);
  EXPECT_EQ(h.lots[1].status, BondStatus::Ok);
  EXPECT_EQ(h.accruedPerBond, (h.grossValue - Decimal(300)) / Decimal(3));
  tos.periods.pop_back();
  HoldingValuation missing = valueBondHolding(&tos, lots, day("2026-06-01"));
  EXPECT_EQ(missing.status, BondStatus::MissingRate);
  EXPECT_EQ(missing.missingPeriod, 3);
}

TEST(BondLots, FirstInFirstOut) {
  auto tx = [](const char* type, const char* on, const char* q) {
    return BondTransaction{bondTransactionType(type), day(on), dec(q)};
  };
  auto lots =
      buildBondLots({tx("BUY", "2024-01-05", "10"), tx("SELL", "2024-06-01", "12"), tx("BUY", "2024-03-01", "5")});
  ASSERT_EQ(lots.size(), 1u);
  EXPECT_EQ(lots[0].quantity, dec("3"));
  EXPECT_EQ(lots[0].purchaseDate, day("2024-03-01"));

  EXPECT_TRUE(buildBondLots({tx("SELL", "2024-01-05", "5"), tx("BUY", "2024-01-05", "5")}).empty());
  auto adjusted = buildBondLots({tx("BUY", "2024-01-05", "5"), tx("PRICE_ADJUSTMENT", "2024-02-01", "-2"),
                                 tx("DIVIDEND", "2024-02-02", "7"), tx("SELL", "2025-01-01", "100")});
  EXPECT_TRUE(adjusted.empty());
  auto kept = buildBondLots({tx("BUY", "2024-01-05", "5"), tx("PRICE_ADJUSTMENT", "2024-02-01", "-2")});
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].quantity, dec("3"));
}

TEST(BondPayouts, EachPayoutTakesTheEarliestInterestOnOrAfterIt) {
  HoldingValuation h = holding("COI0127", "2023-01-10", "5", "2025-06-01");
  ASSERT_EQ(payoutTexts(h), (std::vector<std::string>{"2024-01-10 7", "2025-01-10 7.6"}));
  EXPECT_TRUE(unrecordedPayouts(h, {day("2024-01-12"), day("2025-01-10")}).empty());
  auto left = unrecordedPayouts(h, {day("2025-02-01")});
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(dayText(left[0].date), "2025-01-10");
  EXPECT_EQ(left[0].amount, dec("38"));
  EXPECT_EQ(unrecordedPayouts(h, {day("2024-01-09")}).size(), 2u);
}

TEST(BondAsset, GroupsLotsPerAccountAndSubPortfolio) {
  auto placed = [](const char* type, const char* on, const char* q, const char* account,
                   std::optional<std::string> sub) {
    return PlacedBondTransaction{{bondTransactionType(type), day(on), dec(q)}, account, std::move(sub)};
  };
  std::vector<PlacedBondTransaction> txs = {placed("BUY", "2023-01-10", "5", "A", "s1"),
                                            placed("SELL", "2023-06-01", "2", "A", std::nullopt),
                                            placed("BUY", "2023-01-10", "3", "B", std::nullopt)};
  // GRANULAR: the sale in A's unassigned group finds nothing to sell there.
  BondAssetValuation granular = valueBondAsset(&series("COI0127"), txs, true, {}, day("2024-06-10"));
  EXPECT_EQ(granular.details.quantity, dec("8"));
  ASSERT_EQ(granular.byAccount.size(), 2u);
  EXPECT_EQ(granular.byAccount[0].second.quantity, dec("5"));
  EXPECT_EQ(granular.accrued, dec("25.28"));  // 8 bonds x 3.16
  EXPECT_EQ(granular.unrecorded.size(), 1u);
  // GLOBAL: one group per account, so the sale takes from A's lot.
  BondAssetValuation global = valueBondAsset(&series("COI0127"), txs, false, {day("2024-01-11")}, day("2024-06-10"));
  EXPECT_EQ(global.details.quantity, dec("6"));
  EXPECT_TRUE(global.unrecorded.empty());
}

TEST(BondOperations, ValueAnAssetThroughTheDispatch) {
  auto engine = testing::makeEngine(false);
  Json answer = testing::ok(
      *engine, "bonds.valueAsset",
      {{"ticker", "coi0127"},
       {"granular", false},
       {"transactions", {{{"type", "BUY"}, {"date", 1673308800000}, {"quantity", 5}, {"accountId", "acc"}}}},
       {"interestDates", Json::array()},
       {"day", "2024-06-10"}});
  EXPECT_EQ(answer["status"], "OK");
  EXPECT_EQ(answer["netValue"], (Json{{"amount", "512.3"}, {"currency", "PLN"}}));
  EXPECT_EQ(answer["dataAsOf"], "2026-11-02");
  EXPECT_EQ(answer["periodsTotal"], 4);
  EXPECT_EQ(answer["unrecordedPayouts"],
            Json::parse(R"([{"date":"2024-01-10","amount":{"amount":"35","currency":"PLN"}}])"));
  EXPECT_EQ(answer["byAccount"]["acc"]["netValue"]["amount"], "512.3");

  Json unknown = testing::ok(*engine, "bonds.valueHolding",
                             {{"ticker", "EDO9999"},
                              {"transactions", {{{"type", "BUY"}, {"date", "2026-01-01"}, {"quantity", "2"}}}},
                              {"day", "2026-02-01"}});
  EXPECT_EQ(unknown["status"], "UNKNOWN_SERIES");
  EXPECT_EQ(unknown["grossValue"]["amount"], "200");

  Json bad = testing::err(*engine, "bonds.valueHolding",
                          {{"ticker", "EDO0127"},
                           {"transactions", {{{"type", "BUY"}, {"date", "2026-02-30"}, {"quantity", 1}}}},
                           {"day", "2026-03-01"}});
  EXPECT_EQ(bad["code"], "invalid_argument");
  EXPECT_EQ(testing::err(*engine, "bonds.valueHolding",
                         {{"ticker", "EDO0127"},
                          {"transactions", {{{"type", "BUY"}, {"date", 1e300}, {"quantity", 1}}}},
                          {"day", "2026-03-01"}})["code"],
            "invalid_argument");
}

}  // namespace
}  // namespace vexilor::bonds
