// Treasury-bond valuation lot by lot, first in first out, from each series' record.
#include "bonds/bond_valuation.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace vexilor::bonds {

using namespace std::chrono;

namespace {

const Decimal kHundred(100);
const Decimal kOne(1);

// Face value of `quantity` bonds at 100 PLN each, unrounded.
Decimal faceTimes(const Decimal& quantity) { return kHundred * quantity; }

}  // namespace

// isDayText fixes the position of every digit, so they are read directly; ymd.ok() then rejects a
// day its month lacks, such as 2026-02-30.
std::optional<Day> parseDay(std::string_view text) {
  if (!isDayText(text)) return std::nullopt;
  auto number = [&](std::size_t from, std::size_t count) {
    int value = 0;
    for (std::size_t i = from; i < from + count; ++i) value = value * 10 + (text[i] - '0');
    return value;
  };
  year_month_day ymd{year{number(0, 4)}, month{static_cast<unsigned>(number(5, 2))},
                     day{static_cast<unsigned>(number(8, 2))}};
  if (!ymd.ok()) return std::nullopt;
  return sys_days{ymd};
}

std::string dayText(Day value) {
  year_month_day ymd{value};
  int y = static_cast<int>(ymd.year());
  unsigned m = static_cast<unsigned>(ymd.month());
  unsigned d = static_cast<unsigned>(ymd.day());
  char buffer[32];
  // The zero padding writes each field at a fixed width, so for a year from 0 to 9999 the text
  // reads back through parseDay.
  std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u", y, m, d);
  return buffer;
}

Day dayOfInstant(std::int64_t ms) {
  // Division truncates toward zero, so an instant before the epoch would fall one day late; the
  // decrement floors it. Worked: -1 ms gives 0 days with remainder -1, so day -1 (1969-12-31).
  std::int64_t days = ms / 86'400'000;
  if (ms % 86'400'000 < 0) --days;
  return Day{std::chrono::days{days}};
}

// Adds whole calendar years, not blocks of 365 days, so a period lasts 365 or 366 days.
Day bondAnniversary(Day value, int n) {
  year_month_day ymd{value};
  year_month_day later{ymd.year() + years{n}, ymd.month(), ymd.day()};
  if (later.ok()) return sys_days{later};
  // Only 29 February can miss its day: the anniversary rolls over to 1 March.
  return sys_days{year_month_day{later.year(), March, std::chrono::day{1}}};
}

std::int64_t daysBetween(Day a, Day b) { return (b - a).count(); }

// Multiplies before dividing by length and rounds only once, at the end. Worked: base 100, rate
// 6.5, 100 of 365 days gives 1.7808…, kept as 1.78.
Decimal accruedInterest(const Decimal& base, const Decimal& rate, std::int64_t elapsed, std::int64_t length) {
  return (base * rate / kHundred * Decimal(elapsed) / Decimal(length)).toDecimalPlaces(2);
}

// Steps from one anniversary to the next until one is not before `on`. Because `end < on` is
// strict, an anniversary stays in the period it ends: bought 2024-03-10, on 2025-03-10 gives n 1
// with elapsed 365 equal to length, and 2025-03-11 gives n 2 with elapsed 1.
PeriodBounds bondPeriodBounds(Day purchase, Day on) {
  int n = 1;
  Day end = bondAnniversary(purchase, 1);
  while (end < on) {
    ++n;
    end = bondAnniversary(purchase, n);
  }
  PeriodBounds bounds;
  bounds.n = n;
  bounds.start = n == 1 ? purchase : bondAnniversary(purchase, n - 1);
  bounds.end = end;
  bounds.elapsed = daysBetween(bounds.start, on);
  bounds.length = daysBetween(bounds.start, bounds.end);
  return bounds;
}

Decimal earlyRedemptionFeeOf(const BondSeries& series, int period, const Decimal& accruedPerBond) {
  if (series.model == BondModel::AnnualPayout && period >= 2) return series.earlyRedemptionFee;
  // For an annual-payout bond in period 1, and for every capitalising bond, the fee is capped by
  // the accrued interest. Worked: fee 0.70 with accrued 0.35 gives 0.35; accrued -0.10 gives 0.
  Decimal fee = std::min(series.earlyRedemptionFee, accruedPerBond);
  return fee.sign() < 0 ? Decimal() : fee;
}

std::string_view statusName(BondStatus status) {
  switch (status) {
    case BondStatus::Matured:
      return "MATURED";
    case BondStatus::MissingRate:
      return "MISSING_RATE";
    case BondStatus::UnknownSeries:
      return "UNKNOWN_SERIES";
    case BondStatus::Ok:
      break;
  }
  return "OK";
}

LotResult valueBondLot(const BondSeries& series, const BondLot& lot, Day on) {
  LotResult result;
  LotValuation& v = result.valuation;
  v.lot = lot;
  const bool annual = series.model == BondModel::AnnualPayout;
  const Day maturity = bondAnniversary(lot.purchaseDate, series.periodsTotal);
  // From the periodsTotal-th anniversary on, the lot is valued as at maturity: the last period
  // counts as complete and no fee applies.
  const bool matured = on >= maturity;
  PeriodBounds bounds = bondPeriodBounds(lot.purchaseDate, matured ? maturity : on);
  int n = bounds.n;
  std::int64_t elapsed = bounds.elapsed;
  std::int64_t length = bounds.length;
  // An anniversary falls in the period it ends, so an annual-payout lot would still show that
  // period's full coupon as accrued. That coupon is paid that day, so the lot moves to period n+1
  // with nothing accrued, and the loop below records the payout. A capitalising lot keeps elapsed
  // equal to length, which values it at base times growth.
  if (annual && !matured && elapsed == length) {
    // The finished period's coupon is paid on the anniversary itself: the bond starts its next period.
    ++n;
    elapsed = 0;
    length = daysBetween(bondAnniversary(lot.purchaseDate, n - 1), bondAnniversary(lot.purchaseDate, n));
  }

  // Completed periods: a capitalising value grows by each (the products come ready from the series),
  // an annual-payout bond pays each one's coupon on its anniversary.
  int completed = 0;
  // Stops at the first period without a rate: `completed` then counts only the periods before the
  // gap, and missingPeriod names the gap.
  for (int k = 1; k < n; ++k) {
    const BondPeriod* period = series.periodOf(k);
    if (!period) {
      v.missingPeriod = k;
      break;
    }
    completed = k;
    if (annual) {
      Day start = bondAnniversary(lot.purchaseDate, k - 1);
      Day end = bondAnniversary(lot.purchaseDate, k);
      std::int64_t days = daysBetween(start, end);
      // Each coupon is a full period's interest on the face value (elapsed equals length), rounded
      // to 2 places and dated on the anniversary that ends the period.
      result.payouts.push_back({end, accruedInterest(kHundred, period->rate, days, days), lot.quantity});
    }
  }
  Decimal base = kHundred;
  if (!annual) {
    // compounded ends at the first missing rate, as `completed` does, so the ready product is
    // normally found; otherwise it is rebuilt from each period's growth.
    if (static_cast<std::size_t>(completed) < series.compounded.size()) {
      base = series.compounded[static_cast<std::size_t>(completed)];
    } else {
      for (int k = 1; k <= completed; ++k) base = base * series.periodOf(k)->growth;
    }
  }
  const BondPeriod* current = nullptr;
  // When an earlier gap exists, the rate stays empty and the earlier missingPeriod stands; only
  // without one is the current period's own rate looked up.
  if (!v.missingPeriod) {
    current = series.periodOf(n);
    if (current)
      v.rate = current->rate;
    else
      v.missingPeriod = n;
  }

  if (current) {
    // rate / 100 comes ready from the series: the same value as dividing here.
    v.valuePerBond = annual
                         ? kHundred + accruedInterest(kHundred, current->rate, elapsed, length)
                         : (base * (kOne + current->fraction * Decimal(elapsed) / Decimal(length))).toDecimalPlaces(2);
  } else {
    // With no current rate, the value stays at the last compounded base (100 for annual payout),
    // so the unknown periods add no interest.
    v.valuePerBond = base.toDecimalPlaces(2);
  }
  v.period = n;
  v.accruedPerBond = v.valuePerBond - kHundred;
  v.feePerBond = matured ? Decimal() : earlyRedemptionFeeOf(series, n, v.accruedPerBond);
  v.grossValue = v.valuePerBond * lot.quantity;
  v.fee = v.feePerBond.isZero() ? Decimal() : v.feePerBond * lot.quantity;
  v.netValue = v.grossValue - v.fee;
  // MissingRate takes precedence over Matured: a matured lot with a gap reports MissingRate.
  v.status = v.missingPeriod ? BondStatus::MissingRate : matured ? BondStatus::Matured : BondStatus::Ok;
  return result;
}

HoldingValuation valueBondHolding(const BondSeries* series, const std::vector<BondLot>& lots, Day on) {
  HoldingValuation h;
  std::vector<BondLot> held;
  // Lots bought after `on` are dropped before the quantity is summed. The stable sort orders the
  // rest by purchase day and keeps input order within a day, so the first lot valued is the oldest
  // and sets the holding's period and rate.
  for (const BondLot& lot : lots)
    if (lot.purchaseDate <= on) held.push_back(lot);
  std::stable_sort(held.begin(), held.end(),
                   [](const BondLot& a, const BondLot& b) { return a.purchaseDate < b.purchaseDate; });
  for (const BondLot& lot : held) h.quantity = h.quantity + lot.quantity;

  // With no series record, every bond counts at face value, with no fee, period or rate.
  if (!series) {
    h.status = BondStatus::UnknownSeries;
    h.grossValue = faceTimes(h.quantity);
    h.netValue = h.grossValue;
    return h;
  }
  bool missing = false;
  bool matured = false;
  for (const BondLot& lot : held) {
    LotResult lotResult = valueBondLot(*series, lot, on);
    const LotValuation& v = lotResult.valuation;
    if (h.lots.empty()) {
      h.period = v.period;
      h.rate = v.rate;
    }
    // missingPeriod keeps the gap of the earliest-bought lot that has one, not the smallest period
    // number.
    if (!h.missingPeriod && v.missingPeriod) h.missingPeriod = v.missingPeriod;
    missing = missing || v.status == BondStatus::MissingRate;
    matured = matured || v.status == BondStatus::Matured;
    h.grossValue = h.grossValue + v.grossValue;
    h.fee = h.fee + v.fee;
    h.netValue = h.netValue + v.netValue;
    h.lots.push_back(v);
    for (BondPayout& payout : lotResult.payouts) h.payouts.push_back(std::move(payout));
  }
  h.status = missing ? BondStatus::MissingRate : matured ? BondStatus::Matured : BondStatus::Ok;
  // The average accrued per bond over all lots, unrounded; it stays zero when no bonds are held.
  // Worked: 3 bonds worth 318.90 in all give (318.90 − 300) / 3 = 6.30.
  if (!h.quantity.isZero()) h.accruedPerBond = (h.grossValue - faceTimes(h.quantity)) / h.quantity;
  std::stable_sort(h.payouts.begin(), h.payouts.end(),
                   [](const BondPayout& a, const BondPayout& b) { return a.date < b.date; });
  return h;
}

BondTransactionType bondTransactionType(std::string_view type) {
  if (type == "BUY") return BondTransactionType::Buy;
  if (type == "SELL") return BondTransactionType::Sell;
  if (type == "PRICE_ADJUSTMENT") return BondTransactionType::PriceAdjustment;
  return BondTransactionType::Other;
}

// Turns each transaction into a signed change: buys and price adjustments add, sells subtract, and
// other types are dropped. It then replays the changes in date order.
std::vector<BondLot> buildBondLots(std::vector<BondTransaction> transactions) {
  struct Change {
    Day date;
    Decimal amount;
  };
  std::vector<Change> changes;
  changes.reserve(transactions.size());
  for (const BondTransaction& t : transactions) {
    Decimal amount;
    switch (t.type) {
      case BondTransactionType::Buy:
      case BondTransactionType::PriceAdjustment:
        amount = t.quantity;
        break;
      case BondTransactionType::Sell:
        amount = -t.quantity;
        break;
      case BondTransactionType::Other:
        break;
    }
    if (!amount.isZero()) changes.push_back({t.date, amount});
  }
  std::stable_sort(changes.begin(), changes.end(), [](const Change& a, const Change& b) {
    if (a.date != b.date) return a.date < b.date;
    // On one day the larger change comes first, so a buy comes before a sell and a sale can use a
    // purchase made that same day.
    return a.amount > b.amount;
  });
  std::vector<BondLot> lots;
  // Used-up lots are skipped rather than erased: a sale takes from lots[first] onward, oldest
  // first, and splits a lot it needs only part of. Worked: with lots of 5 and 3, a sale of 6 uses
  // up the 5 and leaves 2 of the 3. A sale larger than all held lots ends with some quantity left
  // over, and later buys start new lots.
  std::size_t first = 0;  // lots before this index are used up
  for (const Change& change : changes) {
    if (change.amount.sign() > 0) {
      lots.push_back({change.amount, change.date});
      continue;
    }
    Decimal remaining = -change.amount;
    while (remaining.sign() > 0 && first < lots.size()) {
      BondLot& lot = lots[first];
      if (lot.quantity <= remaining) {
        remaining = remaining - lot.quantity;
        ++first;
      } else {
        lot.quantity = lot.quantity - remaining;
        remaining = Decimal();
      }
    }
  }
  return {lots.begin() + static_cast<std::ptrdiff_t>(first), lots.end()};
}

std::vector<UnrecordedPayout> unrecordedPayouts(const HoldingValuation& holding, std::vector<Day> interestDays) {
  // Each date's payouts are summed over lots into a map, which then yields the dates oldest first.
  std::map<Day, Decimal> byDate;
  for (const BondPayout& payout : holding.payouts) {
    Decimal& sum = byDate[payout.date];
    sum = sum + payout.amountPerBond * payout.quantity;
  }
  std::sort(interestDays.begin(), interestDays.end());
  std::vector<UnrecordedPayout> out;
  for (const auto& [date, amount] : byDate) {
    // lower_bound finds the earliest remaining INTEREST day on or after the payout date. Erasing
    // it stops one record from covering two payouts. Worked: with payouts on 03-10 and 06-10 and a
    // single record on 07-01, the first payout takes the record and the second is unrecorded.
    auto record = std::lower_bound(interestDays.begin(), interestDays.end(), date);
    if (record == interestDays.end())
      out.push_back({date, amount});
    else
      interestDays.erase(record);
  }
  return out;
}

BondAssetValuation valueBondAsset(const BondSeries* series, const std::vector<PlacedBondTransaction>& transactions,
                                  bool granular, const std::vector<Day>& interestDays, Day on) {
  // Group key: account, then (for a granular asset) the sub-portfolio, an absent one being its own group.
  using GroupKey = std::pair<std::string, std::optional<std::string>>;
  std::map<GroupKey, std::vector<BondTransaction>> groups;
  for (const PlacedBondTransaction& placed : transactions) {
    // For a GLOBAL asset the sub-portfolio part of the key is always empty, so each account's
    // transactions form one group.
    GroupKey key{placed.accountId, granular ? placed.subPortfolioId : std::nullopt};
    groups[key].push_back(placed.transaction);
  }
  std::map<std::string, std::vector<BondLot>> accountLots;
  std::vector<BondLot> allLots;
  // Lots are built within each group, then gathered per account and for the whole asset, so a sale
  // in one group never uses up lots of another.
  for (auto& [key, group] : groups) {
    std::vector<BondLot> lots = buildBondLots(std::move(group));
    std::vector<BondLot>& account = accountLots[key.first];
    account.insert(account.end(), lots.begin(), lots.end());
    allLots.insert(allLots.end(), lots.begin(), lots.end());
  }
  BondAssetValuation out;
  for (const auto& [account, lots] : accountLots)
    out.byAccount.emplace_back(account, valueBondHolding(series, lots, on));
  out.details = valueBondHolding(series, allLots, on);
  for (const LotValuation& lot : out.details.lots)
    out.accrued = out.accrued + (lot.grossValue - faceTimes(lot.lot.quantity));
  out.unrecorded = unrecordedPayouts(out.details, interestDays);
  if (series) out.periodsTotal = series->periodsTotal;
  return out;
}

}  // namespace vexilor::bonds

namespace vexilor::bonds {

Decimal bondValuationLoop(const BondData& data, std::int64_t lotCount, std::int64_t days) {
  // Lots spread over the types and first-sale months of the table, each bought in its series' month.
  std::vector<std::pair<const BondSeries*, std::vector<BondLot>>> holdings;
  std::vector<const BondSeries*> all;
  // Only series first sold on or after 2017-01-01 are used; with none, or no lots asked for, the
  // answer is zero.
  for (const auto& [code, series] : data.series)
    if (series.firstSaleDay >= "2017-01-01") all.push_back(&series);
  if (all.empty() || lotCount <= 0) return Decimal();
  for (std::int64_t i = 0; i < lotCount; ++i) {
    // Each lot is fixed by its index alone: the series by a stepped index over the qualifying
    // series, the quantity cycling from 1 to 7, and the purchase 0 to 27 days after first sale.
    // Runs with the same data and counts therefore value the same lots.
    const BondSeries* series = all[static_cast<std::size_t>(i * 37) % all.size()];
    Day purchase = parseDay(series->firstSaleDay).value_or(Day{}) + std::chrono::days{i % 28};
    holdings.push_back({series, {BondLot{Decimal(1 + i % 7), purchase}}});
  }
  Day first = *parseDay("2017-01-02");
  Decimal total;
  for (std::int64_t d = 0; d < days; ++d) {
    Day on = first + std::chrono::days{d};
    // Every holding is revalued from scratch each day, so the loop makes lotCount × days holding
    // valuations.
    for (const auto& [series, lots] : holdings) total = total + valueBondHolding(series, lots, on).netValue;
  }
  return total;
}

}  // namespace vexilor::bonds
