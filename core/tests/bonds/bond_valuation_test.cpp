// Tests of treasury-bond valuation: lots, values, coupons and payouts.
#include <gtest/gtest.h>

#include "bonds/bond_valuation.h"
#include "bonds/bonds_ops.h"
#include "test_support.h"

namespace vexilor::bonds {
namespace {

// Dereferences the parse result unchecked, so every text passed must be a real date.
Day day(const char* text) { return *parseDay(text); }
Decimal dec(const char* text) { return Decimal::fromText(text); }

// The static copy lives for the whole run, so the returned reference stays valid. The found
// pointer is dereferenced unchecked, so only codes present in the built-in data may be passed.
const BondSeries& series(const char* code) {
  static auto data = builtInBondData();
  return *data->find(code);
}

// Values a single lot of `quantity` bonds bought on `bought`, as of `on`.
HoldingValuation holding(const char* code, const char* bought, const char* quantity, const char* on) {
  return valueBondHolding(&series(code), {BondLot{dec(quantity), day(bought)}}, day(on));
}

// Each payout as "date amount-per-bond". The amounts print without trailing zeros, as "7" and
// "7.6" in the expectations show.
std::vector<std::string> payoutTexts(const HoldingValuation& h) {
  std::vector<std::string> out;
  for (const BondPayout& p : h.payouts) out.push_back(dayText(p.date) + " " + p.amountPerBond.toString());
  return out;
}

TEST(BondCalendar, AnniversariesPeriodsAndDays) {
  // 2021 has no 29 February, so the first anniversary of a leap-day purchase falls on 1 March. The
  // fourth falls in a leap year again.
  EXPECT_EQ(dayText(bondAnniversary(day("2020-02-29"), 1)), "2021-03-01");
  EXPECT_EQ(dayText(bondAnniversary(day("2020-02-29"), 4)), "2024-02-29");
  // 2024 is a leap year, so this year-long span counts 366 days.
  EXPECT_EQ(daysBetween(day("2024-01-10"), day("2025-01-10")), 366);
  // On the anniversary itself period 1 is still current and complete: 365 of 365 days elapsed, not
  // day 0 of period 2.
  PeriodBounds onAnniversary = bondPeriodBounds(day("2017-01-15"), day("2018-01-15"));
  EXPECT_EQ(onAnniversary.n, 1);
  EXPECT_EQ(onAnniversary.elapsed, 365);
  EXPECT_EQ(onAnniversary.length, 365);
  // 2021-03-02 is one day into period 2, which starts on the 1 March anniversary and lasts 365
  // days to the next.
  PeriodBounds leap = bondPeriodBounds(day("2020-02-29"), day("2021-03-02"));
  EXPECT_EQ(leap.n, 2);
  EXPECT_EQ(dayText(leap.start), "2021-03-01");
  EXPECT_EQ(leap.elapsed, 1);
  EXPECT_EQ(leap.length, 365);  // 2021-03-01 to 2022-03-01
  // 100 × 2.70% × 45/365 = 0.3329, which rounds to 0.33.
  EXPECT_EQ(accruedInterest(dec("100"), dec("2.70"), 45, 365), dec("0.33"));
  // 100 × 1% × 1/200 = 0.005, exactly half a grosz, which rounds up to 0.01.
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
  // On the purchase day the value is face and there is no fee. 2017-03-01 is 45 days in, giving
  // the 0.33 above; the fee is capped at that accrual, so net stays 1000. On 2018-07-15, 102.70 ×
  // 4.00% × 181/365 = 2.04 gives 104.74; the fee is now 2 per bond, so net is 1047.4 − 20.
  for (const Case& c :
       {Case{"2017-01-15", "100", "0", "1000", "1000", 1}, Case{"2017-03-01", "100.33", "0.33", "1003.3", "1000", 1},
        Case{"2018-07-15", "104.74", "2", "1047.4", "1027.4", 2}}) {
    // Ten bonds bought on 2017-01-15, the start of the EDO0127 periods used throughout.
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
  // A matured holding carries no fee.
  EXPECT_EQ(matured.fee, Decimal());
  // Recomputes maturity by hand: 100 compounded through the ten rates exactly, rounded to two
  // places only at the end. Rounding each period would drift from this.
  Decimal base(100);
  for (const char* rate : {"2.70", "4.00", "2.80", "4.10", "4.50", "9.30", "19.00", "8.10", "6.20", "4.00"})
    base = base * (Decimal(1) + dec(rate) / Decimal(100));
  EXPECT_EQ(matured.grossValue, base.toDecimalPlaces(2));
  // Valuing on the maturity day and three years later gives the same figure.
  EXPECT_EQ(matured.grossValue, holding("EDO0127", "2017-01-15", "1", "2027-01-15").grossValue);
}

TEST(BondValuation, AnnualPayoutBondPaysOnTheAnniversaryAndPaysTheFullFeeFromPeriodTwo) {
  // The first anniversary opens period 2. The value resets to face, and the year's interest, 7.00%
  // of 100 = 7 per bond, appears as a payout. Net is 500 − 5 × 0.70 = 496.50.
  HoldingValuation anniversary = holding("COI0127", "2023-01-10", "5", "2024-01-10");
  EXPECT_EQ(anniversary.period, 2);
  EXPECT_EQ(anniversary.lots[0].valuePerBond, dec("100"));
  EXPECT_EQ(anniversary.lots[0].feePerBond, dec("0.70"));
  EXPECT_EQ(anniversary.netValue, dec("496.50"));
  EXPECT_EQ(payoutTexts(anniversary), std::vector<std::string>{"2024-01-10 7"});

  // 2024-06-10 is 152 days into a 366-day period (it spans 29 February 2024): 100 × 7.60% ×
  // 152/366 = 3.16, so 103.16. Net is 515.80 − 3.50.
  HoldingValuation june = holding("COI0127", "2023-01-10", "5", "2024-06-10");
  EXPECT_EQ(june.lots[0].valuePerBond, dec("103.16"));
  EXPECT_EQ(june.fee, dec("3.50"));
  EXPECT_EQ(june.netValue, dec("512.30"));
  EXPECT_EQ(*june.rate, dec("7.60"));

  HoldingValuation firstYear = holding("COI0127", "2023-01-10", "5", "2023-02-10");
  // In period 1 the fee cannot exceed the interest accrued, so net never falls below what was
  // paid.
  EXPECT_EQ(firstYear.lots[0].feePerBond, firstYear.lots[0].accruedPerBond);  // capped in period 1

  // At and after maturity the fee is gone. The value keeps the last period's full 3.50, and only
  // the three earlier anniversaries appear as payouts.
  for (const char* on : {"2027-01-10", "2030-06-01"}) {
    HoldingValuation matured = holding("COI0127", "2023-01-10", "5", on);
    EXPECT_EQ(matured.status, BondStatus::Matured) << on;
    EXPECT_EQ(matured.lots[0].valuePerBond, dec("103.50")) << on;
    EXPECT_EQ(matured.fee, Decimal()) << on;
    EXPECT_EQ(payoutTexts(matured), (std::vector<std::string>{"2024-01-10 7", "2025-01-10 7.6", "2026-01-10 5.7"}));
  }
}

TEST(BondValuation, MissingRateFixedRateAndUnknownSeries) {
  // The first period's 5.60% brings the value to 105.60. Period 2 has no rate, so accrual stops
  // there and the status names period 2. The fee of 3.00 per bond still applies.
  HoldingValuation missing = holding("EDO1235", "2025-12-05", "3", "2026-12-10");
  EXPECT_EQ(missing.status, BondStatus::MissingRate);
  EXPECT_EQ(missing.missingPeriod, 2);
  EXPECT_FALSE(missing.rate.has_value());
  EXPECT_EQ(missing.lots[0].valuePerBond, dec("105.60"));
  EXPECT_EQ(missing.lots[0].feePerBond, dec("3.00"));

  // The fixed 6.50% compounds: 106.50 after period 1, then 106.50 × 6.50% × 120/365 = 2.28 for the
  // 120 days since 2025-01-03, giving 108.78.
  HoldingValuation tos = holding("TOS0127", "2024-01-03", "2", "2025-05-03");
  EXPECT_EQ(tos.lots[0].valuePerBond, dec("108.78"));
  EXPECT_EQ(tos.lots[0].feePerBond, dec("0.70"));

  // With no series, each bond is valued at its face of 100: 4 bonds give 400. No lots are
  // reported.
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
  // Lots are given newest first; the valuation lists them oldest first.
  std::vector<BondLot> lots = {{dec("1"), day("2026-01-05")}, {dec("2"), day("2021-01-05")}};
  HoldingValuation h = valueBondHolding(&tos, lots, day("2026-06-01"));
  // The 2021 lot matured in 2024 while the other is still in period 1. The holding takes status
  // Matured and reports period 3, the matured lot's, not the young lot's 1.
  EXPECT_EQ(h.status, BondStatus::Matured);
  EXPECT_EQ(h.lots[0].lot.purchaseDate, day("2021-01-05"));  // oldest first
  EXPECT_EQ(h.period, 3);
  EXPECT_EQ(h.lots[1].status, BondStatus::Ok);
  // Holding accrual per bond is gross minus face for all three bonds, spread over three.
  EXPECT_EQ(h.accruedPerBond, (h.grossValue - Decimal(300)) / Decimal(3));
  // Dropping the copy's last period takes away the matured lot's period-3 rate. MissingRate then
  // outranks Matured.
  tos.periods.pop_back();
  HoldingValuation missing = valueBondHolding(&tos, lots, day("2026-06-01"));
  EXPECT_EQ(missing.status, BondStatus::MissingRate);
  EXPECT_EQ(missing.missingPeriod, 3);
}

// Every type at the edges of its periods, each figure to the last digit as the rules give it.
TEST(BondValuation, EdgesOfPeriodsDigitForDigit) {
  // Each row is one lot valued on one day. For instance, 2018-01-16 is one day into period 2:
  // 102.70 × 4.00% × 1/365 = 0.011, giving 102.71. Totals multiply the two-place per-bond figure
  // without rounding again: 2.5 × 156.35 = 390.875, and 0.001 × 100.02 = 0.10002.
  struct Case {
    const char* code;
    const char* bought;
    const char* quantity;
    const char* on;
    BondStatus status;
    int period;
    const char* rate;   // empty: none
    int missingPeriod;  // 0: none
    const char* perBond;
    const char* feePerBond;
    const char* gross;
    const char* fee;
    const char* net;
    std::vector<std::string> payouts;
  };
  // clang-format off
  // code, bought, quantity, on, status, period, rate, missing period, per bond, fee per bond, gross, fee, net, payouts
  const std::vector<Case> cases = {
      // Ten-year capitalising: purchase day, the day before and on the first anniversary (period 1 complete),
      // the next period, the day before maturity and maturity itself (later days change nothing).
      {"EDO0127", "2017-01-15", "10", "2017-01-15", BondStatus::Ok, 1, "2.70", 0, "100.00", "0", "1000", "0", "1000", {}},
      {"EDO0127", "2017-01-15", "10", "2017-03-01", BondStatus::Ok, 1, "2.70", 0, "100.33", "0.33", "1003.3", "3.3", "1000", {}},
      {"EDO0127", "2017-01-15", "10", "2018-01-14", BondStatus::Ok, 1, "2.70", 0, "102.69", "2.00", "1026.9", "20", "1006.9", {}},
      {"EDO0127", "2017-01-15", "10", "2018-01-15", BondStatus::Ok, 1, "2.70", 0, "102.70", "2.00", "1027", "20", "1007", {}},
      {"EDO0127", "2017-01-15", "10", "2018-01-16", BondStatus::Ok, 2, "4.00", 0, "102.71", "2.00", "1027.1", "20", "1007.1", {}},
      {"EDO0127", "2017-01-15", "10", "2018-07-15", BondStatus::Ok, 2, "4.00", 0, "104.74", "2.00", "1047.4", "20", "1027.4", {}},
      {"EDO0127", "2017-01-15", "10", "2027-01-14", BondStatus::Ok, 10, "4.00", 0, "185.47", "2.00", "1854.7", "20", "1834.7", {}},
      {"EDO0127", "2017-01-15", "10", "2027-01-15", BondStatus::Matured, 10, "4.00", 0, "185.49", "0", "1854.9", "0", "1854.9", {}},
      {"EDO0127", "2017-01-15", "10", "2031-05-05", BondStatus::Matured, 10, "4.00", 0, "185.49", "0", "1854.9", "0", "1854.9", {}},
      // Bought on 29 February: anniversaries in common years fall on 1 March; a period without a rate stops the interest.
      {"EDO0230", "2020-02-29", "1", "2021-02-28", BondStatus::Ok, 1, "2.70", 0, "102.69", "2.00", "102.69", "2", "100.69", {}},
      {"EDO0230", "2020-02-29", "1", "2021-03-01", BondStatus::Ok, 1, "2.70", 0, "102.70", "2.00", "102.7", "2", "100.7", {}},
      {"EDO0230", "2020-02-29", "1", "2021-03-02", BondStatus::Ok, 2, "3.90", 0, "102.71", "2.00", "102.71", "2", "100.71", {}},
      {"EDO0230", "2020-02-29", "1", "2024-02-29", BondStatus::Ok, 4, "18.10", 0, "138.75", "2.00", "138.75", "2", "136.75", {}},
      {"EDO0230", "2020-02-29", "1", "2024-03-01", BondStatus::Ok, 5, "7.70", 0, "138.78", "2.00", "138.78", "2", "136.78", {}},
      {"EDO0230", "2020-02-29", "1", "2027-03-01", BondStatus::Ok, 7, "3.90", 0, "164.88", "2.00", "164.88", "2", "162.88", {}},
      {"EDO0230", "2020-02-29", "1", "2027-03-02", BondStatus::MissingRate, 8, "", 8, "164.88", "2.00", "164.88", "2", "162.88", {}},
      // Annual payout bought on 29 February: the coupon moves to 1 March, the full fee from period 2, a
      // missing last rate both before and at maturity.
      {"COI0228", "2024-02-29", "3", "2025-02-28", BondStatus::Ok, 1, "6.55", 0, "106.53", "0.70", "319.59", "2.1", "317.49", {}},
      {"COI0228", "2024-02-29", "3", "2025-03-01", BondStatus::Ok, 2, "5.95", 0, "100.00", "0.70", "300", "2.1", "297.9", {"2025-03-01 6.55"}},
      {"COI0228", "2024-02-29", "3", "2025-03-02", BondStatus::Ok, 2, "5.95", 0, "100.02", "0.70", "300.06", "2.1", "297.96", {"2025-03-01 6.55"}},
      {"COI0228", "2024-02-29", "3", "2027-02-28", BondStatus::Ok, 3, "3.65", 0, "103.64", "0.70", "310.92", "2.1", "308.82", {"2025-03-01 6.55", "2026-03-01 5.95"}},
      {"COI0228", "2024-02-29", "3", "2027-03-01", BondStatus::MissingRate, 4, "", 4, "100.00", "0.70", "300", "2.1", "297.9", {"2025-03-01 6.55", "2026-03-01 5.95", "2027-03-01 3.65"}},
      {"COI0228", "2024-02-29", "3", "2028-02-29", BondStatus::MissingRate, 4, "", 4, "100.00", "0", "300", "0", "300", {"2025-03-01 6.55", "2026-03-01 5.95", "2027-03-01 3.65"}},
      // Bought on a month's last day.
      {"ROS0230", "2024-03-31", "2", "2025-03-31", BondStatus::Ok, 1, "6.75", 0, "106.75", "0.70", "213.5", "1.4", "212.1", {}},
      {"ROS0230", "2024-03-31", "2", "2025-04-01", BondStatus::Ok, 2, "6.45", 0, "106.77", "0.70", "213.54", "1.4", "212.14", {}},
      {"ROS0230", "2024-03-31", "2", "2026-04-30", BondStatus::Ok, 3, "4.15", 0, "114.02", "0.70", "228.04", "1.4", "226.64", {}},
      {"ROS0230", "2024-03-31", "2", "2027-02-28", BondStatus::Ok, 3, "4.15", 0, "117.95", "0.70", "235.9", "1.4", "234.5", {}},
      // Twelve-year type whose eighth rate is not known yet.
      {"ROD0232", "2020-02-01", "1", "2027-02-01", BondStatus::Ok, 7, "4.40", 0, "170.34", "2.00", "170.34", "2", "168.34", {}},
      {"ROD0232", "2020-02-01", "1", "2027-02-02", BondStatus::MissingRate, 8, "", 8, "170.34", "2.00", "170.34", "2", "168.34", {}},
      // Three-year fixed rate up to its maturity.
      {"TOS0127", "2024-01-03", "2", "2025-05-03", BondStatus::Ok, 2, "6.50", 0, "108.78", "0.70", "217.56", "1.4", "216.16", {}},
      {"TOS0127", "2024-01-03", "2", "2027-01-02", BondStatus::Ok, 3, "6.50", 0, "120.77", "0.70", "241.54", "1.4", "240.14", {}},
      {"TOS0127", "2024-01-03", "2", "2027-01-03", BondStatus::Matured, 3, "6.50", 0, "120.79", "0", "241.58", "0", "241.58", {}},
      // Only the first rate known: its anniversary still values the complete period; the next day lacks a rate.
      {"EDO1235", "2025-12-05", "3", "2026-12-05", BondStatus::Ok, 1, "5.60", 0, "105.60", "3.00", "316.8", "9", "307.8", {}},
      {"EDO1235", "2025-12-05", "3", "2026-12-06", BondStatus::MissingRate, 2, "", 2, "105.60", "3.00", "316.8", "9", "307.8", {}},
      {"EDO1235", "2025-12-05", "3", "2026-12-10", BondStatus::MissingRate, 2, "", 2, "105.60", "3.00", "316.8", "9", "307.8", {}},
      // Annual payout: fee capped in period 1, the coupon on each anniversary, the last period, maturity.
      {"COI0127", "2023-01-10", "5", "2023-01-10", BondStatus::Ok, 1, "7.00", 0, "100.00", "0", "500", "0", "500", {}},
      {"COI0127", "2023-01-10", "5", "2023-02-10", BondStatus::Ok, 1, "7.00", 0, "100.59", "0.59", "502.95", "2.95", "500", {}},
      {"COI0127", "2023-01-10", "5", "2024-01-09", BondStatus::Ok, 1, "7.00", 0, "106.98", "0.70", "534.9", "3.5", "531.4", {}},
      {"COI0127", "2023-01-10", "5", "2024-01-10", BondStatus::Ok, 2, "7.60", 0, "100.00", "0.70", "500", "3.5", "496.5", {"2024-01-10 7"}},
      {"COI0127", "2023-01-10", "5", "2024-06-10", BondStatus::Ok, 2, "7.60", 0, "103.16", "0.70", "515.8", "3.5", "512.3", {"2024-01-10 7"}},
      {"COI0127", "2023-01-10", "5", "2026-01-10", BondStatus::Ok, 4, "3.50", 0, "100.00", "0.70", "500", "3.5", "496.5", {"2024-01-10 7", "2025-01-10 7.6", "2026-01-10 5.7"}},
      {"COI0127", "2023-01-10", "5", "2027-01-09", BondStatus::Ok, 4, "3.50", 0, "103.49", "0.70", "517.45", "3.5", "513.95", {"2024-01-10 7", "2025-01-10 7.6", "2026-01-10 5.7"}},
      {"COI0127", "2023-01-10", "5", "2027-01-10", BondStatus::Matured, 4, "3.50", 0, "103.50", "0", "517.5", "0", "517.5", {"2024-01-10 7", "2025-01-10 7.6", "2026-01-10 5.7"}},
      {"COI0127", "2023-01-10", "5", "2031-01-01", BondStatus::Matured, 4, "3.50", 0, "103.50", "0", "517.5", "0", "517.5", {"2024-01-10 7", "2025-01-10 7.6", "2026-01-10 5.7"}},
      // Values landing exactly on half a grosz round up (107.345 and 103.625 unrounded).
      {"EDO0832", "2022-08-10", "1", "2023-08-26", BondStatus::Ok, 2, "12.75", 0, "107.35", "2.00", "107.35", "2", "105.35", {}},
      {"ROD1135", "2023-11-10", "1", "2024-05-11", BondStatus::Ok, 1, "7.25", 0, "103.63", "2.00", "103.63", "2", "101.63", {}},
      // Bought on a month's last day, valued on a leap day; a huge and a tiny quantity: totals are the two-place
      // per-bond figures times the quantity, never rounded again.
      {"EDO0127", "2017-01-31", "2.5", "2024-02-29", BondStatus::Ok, 8, "8.10", 0, "156.35", "2.00", "390.875", "5", "385.875", {}},
      {"EDO0127", "2017-01-31", "1000000000", "2020-03-01", BondStatus::Ok, 4, "4.10", 0, "110.17", "2.00", "110170000000", "2000000000", "108170000000", {}},
      {"COI0127", "2023-01-10", "0.001", "2023-01-11", BondStatus::Ok, 1, "7.00", 0, "100.02", "0.02", "0.10002", "0.00002", "0.1", {}},
  };
  // clang-format on
  for (const Case& c : cases) {
    const std::string where = std::string(c.code) + " bought " + c.bought + " on " + c.on;
    HoldingValuation h = holding(c.code, c.bought, c.quantity, c.on);
    ASSERT_EQ(h.lots.size(), 1u) << where;
    const LotValuation& lot = h.lots[0];
    EXPECT_EQ(lot.status, c.status) << where;
    EXPECT_EQ(lot.period, c.period) << where;
    // Rates are compared as normalised text, so "7.00" and a stored 7 agree. An empty expectation
    // requires that no rate is present.
    EXPECT_EQ(lot.rate ? lot.rate->toString() : "", *c.rate ? dec(c.rate).toString() : "") << where;
    // Zero in the table stands for no missing period.
    EXPECT_EQ(lot.missingPeriod.value_or(0), c.missingPeriod) << where;
    EXPECT_EQ(lot.valuePerBond, dec(c.perBond)) << where;
    // For every row, accrued per bond is the value less the face of 100. After a payout
    // anniversary that makes it zero.
    EXPECT_EQ(lot.accruedPerBond, dec(c.perBond) - Decimal(100)) << where;
    EXPECT_EQ(lot.feePerBond, dec(c.feePerBond)) << where;
    EXPECT_EQ(h.grossValue, dec(c.gross)) << where;
    EXPECT_EQ(h.fee, dec(c.fee)) << where;
    EXPECT_EQ(h.netValue, dec(c.net)) << where;
    // Payouts are compared in order, so their order is fixed by date.
    EXPECT_EQ(payoutTexts(h), c.payouts) << where;
  }
}

TEST(BondLots, FirstInFirstOut) {
  // Builds a transaction from its type text, date and signed quantity.
  auto tx = [](const char* type, const char* on, const char* q) {
    return BondTransaction{bondTransactionType(type), day(on), dec(q)};
  };
  // The transactions are not in date order, yet the June sale of 12 uses up the whole January lot
  // of 10 and 2 of the March lot. That leaves 3 bonds dated 2024-03-01, so lots are matched in
  // date order, oldest first.
  auto lots =
      buildBondLots({tx("BUY", "2024-01-05", "10"), tx("SELL", "2024-06-01", "12"), tx("BUY", "2024-03-01", "5")});
  ASSERT_EQ(lots.size(), 1u);
  EXPECT_EQ(lots[0].quantity, dec("3"));
  EXPECT_EQ(lots[0].purchaseDate, day("2024-03-01"));

  // A sale listed before a same-day buy of the same size still leaves no lot.
  EXPECT_TRUE(buildBondLots({tx("SELL", "2024-01-05", "5"), tx("BUY", "2024-01-05", "5")}).empty());
  // A negative price adjustment removes bonds and a dividend adds none. A sale larger than what is
  // held empties the holding rather than leaving a negative lot.
  auto adjusted = buildBondLots({tx("BUY", "2024-01-05", "5"), tx("PRICE_ADJUSTMENT", "2024-02-01", "-2"),
                                 tx("DIVIDEND", "2024-02-02", "7"), tx("SELL", "2025-01-01", "100")});
  EXPECT_TRUE(adjusted.empty());
  auto kept = buildBondLots({tx("BUY", "2024-01-05", "5"), tx("PRICE_ADJUSTMENT", "2024-02-01", "-2")});
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].quantity, dec("3"));
}

TEST(BondPayouts, EachPayoutTakesTheEarliestInterestOnOrAfterIt) {
  // By 2025-06-01 two anniversaries have paid out.
  HoldingValuation h = holding("COI0127", "2023-01-10", "5", "2025-06-01");
  ASSERT_EQ(payoutTexts(h), (std::vector<std::string>{"2024-01-10 7", "2025-01-10 7.6"}));
  // Each recorded interest date lies on or after one payout, so every payout is matched.
  EXPECT_TRUE(unrecordedPayouts(h, {day("2024-01-12"), day("2025-01-10")}).empty());
  // The single recorded date is taken by the earlier 2024 payout, leaving the 2025 one. That one
  // is 7.6 per bond × 5 = 38.
  auto left = unrecordedPayouts(h, {day("2025-02-01")});
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(dayText(left[0].date), "2025-01-10");
  EXPECT_EQ(left[0].amount, dec("38"));
  // A date before both payouts matches neither.
  EXPECT_EQ(unrecordedPayouts(h, {day("2024-01-09")}).size(), 2u);
}

TEST(BondAsset, GroupsLotsPerAccountAndSubPortfolio) {
  // Builds a transaction placed in an account, with an optional sub-portfolio.
  auto placed = [](const char* type, const char* on, const char* q, const char* account,
                   std::optional<std::string> sub) {
    return PlacedBondTransaction{{bondTransactionType(type), day(on), dec(q)}, account, std::move(sub)};
  };
  // A's purchase sits in sub-portfolio s1 while A's sale is unassigned; B holds three bonds.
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
  // The ticker is given in lower case, and the purchase date as a number rather than text.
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
  // With no interest dates recorded, the 2024-01-10 payout of 7 per bond × 5 = 35 is unrecorded.
  EXPECT_EQ(answer["unrecordedPayouts"],
            Json::parse(R"([{"date":"2024-01-10","amount":{"amount":"35","currency":"PLN"}}])"));
  EXPECT_EQ(answer["byAccount"]["acc"]["netValue"]["amount"], "512.3");

  // An unknown ticker still answers and values at face: 2 bonds give 200. The quantity here is
  // given as text.
  Json unknown = testing::ok(*engine, "bonds.valueHolding",
                             {{"ticker", "EDO9999"},
                              {"transactions", {{{"type", "BUY"}, {"date", "2026-01-01"}, {"quantity", "2"}}}},
                              {"day", "2026-02-01"}});
  EXPECT_EQ(unknown["status"], "UNKNOWN_SERIES");
  EXPECT_EQ(unknown["grossValue"]["amount"], "200");

  // An impossible calendar date is refused as an invalid argument rather than being moved to
  // another day.
  Json bad = testing::err(*engine, "bonds.valueHolding",
                          {{"ticker", "EDO0127"},
                           {"transactions", {{{"type", "BUY"}, {"date", "2026-02-30"}, {"quantity", 1}}}},
                           {"day", "2026-03-01"}});
  EXPECT_EQ(bad["code"], "invalid_argument");
  // A numeric date of 1e300 is likewise refused with "invalid_argument".
  EXPECT_EQ(testing::err(*engine, "bonds.valueHolding",
                         {{"ticker", "EDO0127"},
                          {"transactions", {{{"type", "BUY"}, {"date", 1e300}, {"quantity", 1}}}},
                          {"day", "2026-03-01"}})["code"],
            "invalid_argument");
}

}  // namespace
}  // namespace vexilor::bonds
