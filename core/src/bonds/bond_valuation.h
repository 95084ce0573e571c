#pragma once
// Treasury-bond valuation: lots, their values at a day, coupons and unrecorded payouts.

// Treasury-bond valuation: lots built first in, first out from a bond asset's transactions, each lot
// valued at a day from its series record (gross value, early-redemption fee, net value, status),
// the coupons of the annual-payout type, and which coupons have no recorded INTEREST transaction.
//
// Everything here is a pure function over the bond data (bond_data.h) and decimals: days are
// std::chrono::sys_days (UTC calendar days), amounts are PLN decimals. Per-bond figures are rounded
// to 2 places half up exactly where the rules say and nowhere else; compounding keeps 20 significant
// digits; lot and holding totals are the per-bond figures times the quantity, without rounding.
//
// For a valuation engine, the usual road is:
//   std::shared_ptr<const BondData> data = activeBondData(&ctx.log);      // bonds_ops.h; null: no data
//   const BondSeries* series = data ? data->find(upperTicker) : nullptr;   // absent: UNKNOWN_SERIES
//   HoldingValuation h = valueBondHolding(series, buildBondLots(transactions), day);
// or, for a whole bond asset at a day (lots per account, and per sub-portfolio for a GRANULAR asset;
// the holding per account; all lots' details with accrued interest and the coupons without an
// INTEREST record), valueBondAsset below. Keep the shared_ptr alive while using `series`: a check
// that accepts a newer file replaces the active data.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bonds/bond_data.h"
#include "util/decimal.h"

namespace vexilor::bonds {

using Day = std::chrono::sys_days;

inline constexpr std::int64_t kBondFaceValue = 100;  // PLN per bond

// "YYYY-MM-DD" of a real date, or nullopt; and back.
std::optional<Day> parseDay(std::string_view text);
std::string dayText(Day day);
// The UTC day of an instant in ms (a transaction's date).
Day dayOfInstant(std::int64_t ms);

// The day n years later by year, month and day; a 29 February with no such day rolls to 1 March.
Day bondAnniversary(Day day, int n);
// Whole days from a to b.
std::int64_t daysBetween(Day a, Day b);
// base x rate / 100 x elapsed / length, rounded to 2 places half up.
Decimal accruedInterest(const Decimal& base, const Decimal& rate, std::int64_t elapsed, std::int64_t length);

struct PeriodBounds {
  int n = 1;
  Day start;
  Day end;
  std::int64_t elapsed = 0;
  std::int64_t length = 0;
};
// The period a day falls in: on an anniversary, the period ending that day (complete).
PeriodBounds bondPeriodBounds(Day purchase, Day day);

// Fee per bond of an early redemption: the full fee for the annual-payout type from period 2 on,
// otherwise the smaller of the fee and the accrued interest, never below 0.
Decimal earlyRedemptionFeeOf(const BondSeries& series, int period, const Decimal& accruedPerBond);

enum class BondStatus { Ok, Matured, MissingRate, UnknownSeries };
std::string_view statusName(BondStatus status);

struct BondLot {
  Decimal quantity;  // positive
  Day purchaseDate;
};

struct BondPayout {
  Day date;               // the anniversary the coupon is paid on
  Decimal amountPerBond;  // 2 places
  Decimal quantity;
};

struct LotValuation {
  BondLot lot;
  BondStatus status = BondStatus::Ok;
  int period = 1;
  std::optional<Decimal> rate;  // absent when the current period (or an earlier one) has no rate
  std::optional<int> missingPeriod;
  Decimal valuePerBond;
  Decimal accruedPerBond;
  Decimal feePerBond;
  Decimal grossValue;
  Decimal fee;
  Decimal netValue;
};

struct LotResult {
  LotValuation valuation;
  std::vector<BondPayout> payouts;
};
LotResult valueBondLot(const BondSeries& series, const BondLot& lot, Day day);

struct HoldingValuation {
  BondStatus status = BondStatus::Ok;
  std::optional<int> period;
  std::optional<Decimal> rate;
  std::optional<int> missingPeriod;
  Decimal accruedPerBond;
  Decimal grossValue;
  Decimal fee;
  Decimal netValue;
  Decimal quantity;  // of the lots bought on or before the day
  std::vector<LotValuation> lots;
  std::vector<BondPayout> payouts;  // by date
};
// All lots of one series in one place at a day; lots bought after the day are left out. Without a
// series record the holding is UNKNOWN_SERIES at face value.
HoldingValuation valueBondHolding(const BondSeries* series, const std::vector<BondLot>& lots, Day day);

enum class BondTransactionType { Buy, Sell, PriceAdjustment, Other };
BondTransactionType bondTransactionType(std::string_view type);

struct BondTransaction {
  BondTransactionType type = BondTransactionType::Other;
  Day date;
  Decimal quantity;
};
// The lots left after the transactions, first in, first out; on one day the larger change first.
// Sales beyond the held lots are ignored.
std::vector<BondLot> buildBondLots(std::vector<BondTransaction> transactions);

struct UnrecordedPayout {
  Day date;
  Decimal amount;  // PLN, summed over the lots paid that day
};
// Each payout date, oldest first, takes the earliest remaining INTEREST day on or after it as its
// record; a date left without one is unrecorded. Amounts are not compared.
std::vector<UnrecordedPayout> unrecordedPayouts(const HoldingValuation& holding, std::vector<Day> interestDays);

// A whole bond asset: transactions with where they sit. A GRANULAR asset's lots are built per
// account and sub-portfolio (an absent sub-portfolio forms its own group), a GLOBAL one's per account.
struct PlacedBondTransaction {
  BondTransaction transaction;
  std::string accountId;
  std::optional<std::string> subPortfolioId;
};

struct BondAssetValuation {
  HoldingValuation details;                                         // all the asset's lots
  Decimal accrued;                                                  // sum over lots of gross minus quantity x 100
  std::vector<std::pair<std::string, HoldingValuation>> byAccount;  // by account id
  std::vector<UnrecordedPayout> unrecorded;
  std::optional<int> periodsTotal;  // of the series; none when the data does not know it
};
BondAssetValuation valueBondAsset(const BondSeries* series, const std::vector<PlacedBondTransaction>& transactions,
                                  bool granular, const std::vector<Day>& interestDays, Day day);

// The benchmark's work: `lots` lots of different series of the data (one bond each, bought on
// 2017-01-02 or later) valued at every day of `days` consecutive days; answers the summed net values.
Decimal bondValuationLoop(const BondData& data, std::int64_t lots, std::int64_t days);

}  // namespace vexilor::bonds
