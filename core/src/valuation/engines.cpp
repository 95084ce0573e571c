// The valuation, allocation and net-worth engines: average-cost positions, cash and liabilities,
// allocations, the debt ratio and the checks of the result.
#include "valuation/engines.h"
#include "valuation/error_codes.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "dates/dates.h"
#include "dimensions/dimensions.h"
#include "market/market_data.h"
#include "util/error.h"

namespace vexilor::valuation {
namespace {

// Copies the text and upper-cases it byte by byte. The cast to unsigned char keeps bytes above 127
// from reaching std::toupper as negative values, which it does not accept.
std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Any parse result other than Ok, such as NaN or infinity, throws CoreError with the money code.
// Any caller that reaches this through decimalsOf therefore fails on a non-finite row, which is
// why calculateNetWorth filters damaged rows first.
Decimal finiteDecimal(double value) {
  Decimal out;
  if (Decimal::fromDouble(value, out) != Decimal::Parsed::Ok)
    throw CoreError(codes::kMoney, "Amount must be a finite number");
  return out;
}

// Builds the whole-number form of a row. The currency fields are always set from the precomputed
// major-unit pair. The three amounts, and the exact mark, are set only when quantity, price and
// fee all convert through exactOfDouble; otherwise callers must take the decimal path.
TxNumbers makeNumbers(const ValuationRow& r, std::pair<std::string_view, bool> major) {
  TxNumbers n;
  n.majorCurrency = major.first;
  n.minorUnit = major.second;
  // All three amounts are converted before any is stored, so a row is exact in full or not at all.
  auto quantity = exactOfDouble(r.quantity), price = exactOfDouble(r.price), fee = exactOfDouble(r.fee);
  if (quantity && price && fee) {
    n.quantity = *quantity;
    n.price = *price;
    n.fee = *fee;
    n.exact = true;
  }
  return n;
}

TxDecimals makeDecimals(const ValuationRow& r) {
  // Each of the three amounts passes through finiteDecimal, so a single non-finite value throws
  // for the whole row.
  return {finiteDecimal(r.quantity), finiteDecimal(r.price), finiteDecimal(r.fee)};
}

// The rows' own form of the damaged-row test of the cash effects.
bool isDamagedRow(const ValuationRow& r, const std::vector<char>& unusableCurrency) {
  // A row is damaged if any of its four numbers is NaN or infinite, if its currency number is
  // flagged in unusableCurrency, or if its date is not a calendar instant. unusableCurrency is
  // indexed by the row's currency number, so it needs one entry per entry of the rows' currency
  // list.
  return !std::isfinite(r.quantity) || !std::isfinite(r.price) || !std::isfinite(r.fee) || !std::isfinite(r.fxRate) ||
         unusableCurrency[static_cast<std::size_t>(r.currency)] || !dates::isCalendarInstant(r.date);
}

bool isPositionKind(TxKind kind) {
  // Only these three kinds feed positions, the grouping by asset and the inventory. Deposits,
  // withdrawals, dividends and interest matter only to the cash sums.
  return kind == TxKind::Buy || kind == TxKind::Sell || kind == TxKind::PriceAdjustment;
}

// Used both to bring minor-unit amounts down to major units and to turn ratios into percentages.
const Decimal kHundred(100);

}  // namespace

// The match is exact and case-sensitive: "buy" or " BUY" maps to Other, which no pass counts as a
// buy.
TxKind txKindOf(std::string_view type) {
  if (type == "BUY") return TxKind::Buy;
  if (type == "SELL") return TxKind::Sell;
  if (type == "PRICE_ADJUSTMENT") return TxKind::PriceAdjustment;
  if (type == "DEPOSIT") return TxKind::Deposit;
  if (type == "WITHDRAWAL") return TxKind::Withdrawal;
  if (type == "DIVIDEND") return TxKind::Dividend;
  if (type == "INTEREST") return TxKind::Interest;
  return TxKind::Other;
}

// ---------------------------------------------------------------------------------------------
// ValuationEngine

ValuationEngine::ValuationEngine(std::string_view baseCurrency, LogSink& log, std::int64_t now)
    : base_(upper(baseCurrency)), log_(log), now_(now) {}

// Both codes are upper-cased, so setExchangeRate("usd", "pln") and a lookup of ("USD", "PLN")
// share the key "USD-PLN". Only the direction given is stored; no inverse is derived.
std::string ValuationEngine::getExchangeRateKey(std::string_view from, std::string_view to) {
  return upper(from) + "-" + upper(to);
}

// Overwrites any earlier entry for the same pair. A missing timestamp takes the engine's now_. The
// double and its Decimal form are kept side by side: lookups return the double, while conversions
// use the Decimal.
void ValuationEngine::setExchangeRate(std::string_view from, std::string_view to, double rate,
                                      std::optional<std::int64_t> timestamp) {
  ExchangeRate entry{upper(from), upper(to), rate, timestamp.value_or(now_), Decimal()};
  Decimal::Parsed parsed = Decimal::fromDouble(rate, entry.decimalRate);
  // If the double does not parse, a default Decimal is stored. usableRateToBase then treats it as
  // no rate, because its sign is not above zero.
  if (parsed != Decimal::Parsed::Ok) entry.decimalRate = Decimal();
  rates_[getExchangeRateKey(from, to)] = std::move(entry);
}

std::optional<double> ValuationEngine::getExchangeRate(std::string_view from, std::string_view to) const {
  auto it = rates_.find(getExchangeRateKey(from, to));
  if (it == rates_.end()) return std::nullopt;
  // Returns the stored double as it is, with none of the finiteness checks that conversions apply.
  return it->second.rate;
}

// A stored rate that is not a finite number above zero (a damaged cache row) converts nothing: it
// counts as no rate, so that the amounts in that currency are flagged rather than failing the whole
// answer or turning over their sign.
const ExchangeRate* ValuationEngine::usableRateToBase(std::string_view currency) const {
  auto it = rates_.find(getExchangeRateKey(currency, base_));
  // Only a direct currency-to-base entry is looked for; no cross rate through a third currency is
  // tried.
  if (it == rates_.end() || !std::isfinite(it->second.rate) || it->second.decimalRate.sign() <= 0) return nullptr;
  return &it->second;
}

bool ValuationEngine::hasRateToBase(std::string_view currency) const {
  // The base currency needs no rate. Every other currency needs a usable stored rate into the
  // base.
  return currency == base_ || usableRateToBase(currency);
}

// Amounts already in the base pass through unchanged. Without a usable rate, the result is zero in
// the base plus a warning, so callers that must tell "no rate" from "worth zero" check
// hasRateToBase first, as valuationOf does.
Money ValuationEngine::convertToBaseCurrency(const Money& money) const {
  if (money.currency() == base_) return money;
  const ExchangeRate* rate = usableRateToBase(money.currency());
  if (!rate) {
    log_.warn("[ValuationEngine] No exchange rate available from " + money.currency() + " to " + base_ +
              ". Asset will show 0 " + base_ + ".");
    return Money::zero(base_);
  }
  return money.convertTo(base_, rate->decimalRate);
}

// One slot per row. filled records how far each slot has been built: 0 for nothing, 1 for the
// whole-number form, 2 for that and the decimals too. majorOf gets one entry per rows currency, in
// the same order, so a row's currency number indexes it directly.
RowAmounts::RowAmounts(const ValuationRows& rows) : numbers(rows.rows.size()), filled(rows.rows.size(), 0) {
  for (const std::string& code : rows.currencies) {
    // A code stored otherwise ("pln", " USD ": another program's file) is the currency it names: a
    // purchase in it costs in that currency, in one sum with those stored as the code itself.
    std::string_view held = code;
    // The cleaned code is kept in heldCodes, so the view stored in majorOf refers to storage owned
    // by this RowAmounts.
    if (!isHeldCurrencyCode(code)) held = heldCodes.emplace_back(heldCurrencyCode(code));
    // The default is the code itself in major units. A listed minor-unit code is replaced by its
    // major code and marked, and the amounts priced in it are later divided by 100.
    std::pair<std::string_view, bool> major{held, false};
    for (const auto& unit : kMinorUnitCurrencies)
      if (unit.code == held) major = {unit.major, true};
    majorOf.push_back(major);
  }
}

// The amounts are cached on the rows object itself, so each engine call on the same rows shares
// them. They are rebuilt only when absent or sized for a different row count. Passing null leaves
// no rows and no amounts in use.
void ValuationEngine::useRows(const ValuationRows* rows) {
  rows_ = rows;
  amounts_ = nullptr;
  if (!rows) return;
  if (!rows->amounts.value || rows->amounts.value->numbers.size() != rows->rows.size())
    rows->amounts.value = std::make_shared<RowAmounts>(*rows);
  amounts_ = rows->amounts.value.get();
}

// Builds the whole-number form of row i on first use. A rows set must be in use, and i must be
// below its row count.
const TxNumbers& ValuationEngine::numbersOf(std::uint32_t i) {
  RowAmounts& a = *amounts_;
  if (!a.filled[i]) {
    const ValuationRow& r = row(i);
    a.numbers[i] = makeNumbers(r, a.majorOf[static_cast<std::size_t>(r.currency)]);
    a.filled[i] = 1;
  }
  return a.numbers[i];
}

// Ensures the whole-number form first, so that level 2 also implies level 1. The decimals vector
// is grown to full size lazily, on the first request. If makeDecimals throws, filled keeps its old
// level and a later call tries again.
const TxDecimals& ValuationEngine::decimalsOf(std::uint32_t i) {
  RowAmounts& a = *amounts_;
  if (a.filled[i] < 2) {
    numbersOf(i);
    if (a.decimals.size() != a.numbers.size()) a.decimals.resize(a.numbers.size());
    a.decimals[i] = makeDecimals(row(i));
    a.filled[i] = 2;
  }
  return a.decimals[i];
}

// Installs a rows set for one scope and puts the previous one back on exit. Nested entry points,
// such as calculatePosition called while other rows are in use, therefore leave the outer rows in
// place.
class ValuationEngine::RowsInUse {
 public:
  // The previous rows are captured before useRows replaces them.
  RowsInUse(ValuationEngine& engine, const ValuationRows* rows) : engine_(engine), before_(engine.rows_) {
    engine.useRows(rows);
  }
  // Restoring may rebuild the amounts, and the allocation can throw. An exception leaving a
  // destructor would terminate the program, so it is caught here.
  ~RowsInUse() {
    try {
      engine_.useRows(before_);
    } catch (...) {
      engine_.useRows(nullptr);  // no room to make the amounts again: none in use, which takes none
    }
  }
  RowsInUse(const RowsInUse&) = delete;
  RowsInUse& operator=(const RowsInUse&) = delete;

 private:
  ValuationEngine& engine_;
  const ValuationRows* before_;
};

namespace {

// Indices 0 to n-1, in the rows' own order.
std::vector<std::uint32_t> everyRow(const ValuationRows& rows) {
  std::vector<std::uint32_t> all(rows.rows.size());
  for (std::uint32_t i = 0; i < all.size(); ++i) all[i] = i;
  return all;
}

}  // namespace

// Builds a rows set from the given transactions, installs it for this call only, and values every
// row as one position.
Position ValuationEngine::calculatePosition(const Asset& asset, std::vector<const Transaction*> transactions) {
  ValuationRows rows = ValuationRows::of(transactions);
  RowsInUse use(*this, &rows);
  return positionOfRows(asset, everyRow(rows));
}

// The position steps need rows oldest first. Rows with equal dates must keep the order they were
// given in.
Position ValuationEngine::positionOfRows(const Asset& asset, std::vector<std::uint32_t> sorted) {
  auto later = [&](std::uint32_t a, std::uint32_t b) { return row(a).date > row(b).date; };
  // The comparator makes this test true exactly when the dates never increase, that is, when the
  // rows are newest first.
  if (std::is_sorted(sorted.begin(), sorted.end(), later)) {
    // Newest first, as the records are read: oldest first is the reverse, with each run of one
    // day turned back so that transactions of the same day keep their order.
    std::reverse(sorted.begin(), sorted.end());
    for (auto run = sorted.begin(); run != sorted.end();) {
      std::int64_t date = row(*run).date;
      auto end = std::find_if(run, sorted.end(), [&](std::uint32_t t) { return row(t).date != date; });
      std::reverse(run, end);
      run = end;
    }
  } else {
    // stable_sort keeps the given order among rows with equal dates.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return row(a).date < row(b).date; });
  }
  return positionOf(asset, sorted);
}

// Average cost: a sell removes cost pro rata and never changes the average price; a price
// adjustment changes only the quantity.
Position ValuationEngine::positionOf(const Asset& asset, const std::vector<std::uint32_t>& sorted) {
  // An empty list keeps the base currency. Otherwise the cost currency is the major currency of
  // the oldest row, which both paths compare purchases against.
  std::string costCurrency = base_;
  if (!sorted.empty()) costCurrency = std::string(numbersOf(sorted.front()).majorCurrency);
  Position position;
  position.asset = &asset;
  Decimal averagePrice;
  // The whole-number path is tried first. It returns false when any row is inexact, a buy is in
  // another currency, or a sum leaves 64 bits; the decimal steps below then run instead.
  if (!exactPosition(sorted, costCurrency, position.quantity, averagePrice)) {
    // The cost per currency the units were bought in: one asset may be bought in two currencies (on
    // two accounts, as an import or a broker's statement records it). Each purchase keeps its own
    // currency; a sale takes its share of every one.
    Decimal quantity, costQuantity;
    // The first row's currency is seeded at zero, so costs.front() is always that currency, even
    // when no buy is in it.
    std::vector<std::pair<std::string_view, Decimal>> costs{{costCurrency, Decimal()}};
    for (std::uint32_t tx : sorted) {
      const TxNumbers& numbers = numbersOf(tx);
      const TxDecimals& n = decimalsOf(tx);
      TxKind kind = row(tx).kind;
      if (kind == TxKind::Buy) {
        // quantity follows every unit held. costQuantity follows only the bought units still
        // carrying cost, and it is the divisor of the average price.
        quantity = quantity + n.quantity;
        costQuantity = costQuantity + n.quantity;
        Decimal amount = n.quantity * n.price;
        if (!n.fee.isZero()) amount = amount + n.fee;
        // Example: 10 units at 250 in a hundredths currency with no fee give 2500, and dividing by
        // 100 gives 25 in the major currency.
        if (numbers.minorUnit) amount = amount / kHundred;
        auto cost =
            std::find_if(costs.begin(), costs.end(), [&](const auto& c) { return c.first == numbers.majorCurrency; });
        if (cost == costs.end()) cost = costs.insert(costs.end(), {numbers.majorCurrency, Decimal()});
        cost->second = cost->second + amount;
      } else if (kind == TxKind::Sell) {
        quantity = quantity - n.quantity;
        if (costQuantity.sign() > 0) {
          // Each currency's cost loses the same fraction. Example: a cost of 1000 over 10 units,
          // selling 4, gives 1000 - 100 × 4 = 600 over 6 units, so the average stays 100.
          for (auto& [currency, cost] : costs) cost = cost - cost / costQuantity * n.quantity;
          costQuantity = costQuantity - n.quantity;
        }
      } else if (kind == TxKind::PriceAdjustment) {
        // The quantity changes while costQuantity does not, so the average price is unaffected.
        quantity = quantity + n.quantity;
      }
    }
    position.quantity = quantity;
    // With one currency the cost stays in it. With several, the cost and the average price are
    // restated in the base.
    Decimal cost = costs.front().second;
    if (costs.size() > 1) {
      // Several currencies: the cost is brought to the base currency as every cost is valued, each
      // part at its currency's rate; without one, the position alone has no value (NO_RATE).
      cost = Decimal();
      for (const auto& [currency, part] : costs) {
        if (!hasRateToBase(currency)) {
          // The part without a rate is left out of the sum. The currency is recorded so that
          // valuationOf flags the position as NO_RATE.
          position.costRateMissing = std::string(currency);
          continue;
        }
        cost = cost + convertToBaseCurrency(Money::fromDecimal(part, currency)).amount();
      }
      costCurrency = base_;
    }
    // Without bought units carrying cost, the average price is zero, while the quantity is still
    // reported.
    averagePrice = costQuantity.isZero() ? Decimal() : cost / costQuantity;
  }
  position.averagePrice = Money::fromDecimal(averagePrice, costCurrency);
  return position;
}

// The same steps on whole numbers: quantities in units of 10^-quantityPlaces, cost in units of
// 10^-costPlaces, both fixed for the asset first. Sums and products that stay within 64 bits are
// exact, as the rounded decimals are. Where a sell's share of the cost is not a whole number of
// units, the cost goes on in decimals of the same units: rounding to significant digits does not
// depend on where the point is, so those decimals are the rounded ones times a power of ten.
bool ValuationEngine::exactPosition(const std::vector<std::uint32_t>& sorted, std::string_view costCurrency,
                                    Decimal& quantityOut, Decimal& averagePriceOut) {
  // quantityPlaces is the largest count of decimal places among the position rows' quantities.
  // costPlaces is the largest among the buys' products and fees, each plus 2 for minor units, so
  // every term fits one common scale.
  std::int32_t quantityPlaces = 0, costPlaces = 0;
  // steps_ is a member that is cleared and refilled, so repeated positions reuse its storage.
  steps_.clear();
  for (std::uint32_t tx : sorted) {
    const TxNumbers& n = numbersOf(tx);
    // Any inexact row in the list, of whatever kind, sends the whole position to the decimal
    // steps.
    if (!n.exact) return false;
    TxKind kind = row(tx).kind;
    if (kind != TxKind::Buy && kind != TxKind::Sell && kind != TxKind::PriceAdjustment) continue;
    steps_.push_back({&n, kind});
    quantityPlaces = std::max(quantityPlaces, n.quantity.places);
    if (kind != TxKind::Buy) continue;
    // A mismatch is thrown by the decimal steps, in their order.
    if (n.majorCurrency != costCurrency) return false;
    std::int32_t shift = n.minorUnit ? 2 : 0;
    // Example: quantity 1.5 has 1 place and price 12.34 has 2; in a minor-unit currency the
    // product needs 1 + 2 + 2 = 5 places.
    costPlaces = std::max({costPlaces, n.quantity.places + n.price.places + shift, n.fee.places + shift});
  }
  // Rescaling to more places than kMaxExactPlaces is not attempted.
  if (costPlaces > kMaxExactPlaces) return false;
  std::int64_t quantity = 0, costQuantity = 0, cost = 0;
  bool costExact = true;
  Decimal costDecimal;
  for (const auto& [numbers, kind] : steps_) {
    const TxNumbers& n = *numbers;
    std::int64_t units = 0;
    // Puts the quantity on the common scale. For example, 1.5 with quantityPlaces 3 becomes 1500.
    if (!exactAt(n.quantity, quantityPlaces, units)) return false;
    if (kind == TxKind::Buy) {
      if (__builtin_add_overflow(quantity, units, &quantity)) return false;
      if (__builtin_add_overflow(costQuantity, units, &costQuantity)) return false;
      Exact amount;
      if (!exactMultiply(n.quantity, n.price, amount)) return false;
      if (n.fee.units != 0 && !exactAdd(amount, n.fee, amount)) return false;
      // Two more places is a division by 100, which turns hundredths into major units without
      // rounding.
      if (n.minorUnit) amount.places += 2;
      std::int64_t add = 0;
      if (!exactAt(amount, costPlaces, add)) return false;
      std::int64_t sum = 0;
      // Once the cost sum would overflow, the cost switches to decimals for good. The decimals
      // still count the same units, so later steps need no rescaling.
      if (costExact && !__builtin_add_overflow(cost, add, &sum)) {
        cost = sum;
      } else {
        if (costExact) costDecimal = Decimal(cost);
        costExact = false;
        costDecimal = costDecimal + Decimal(add);
      }
    } else if (kind == TxKind::Sell) {
      if (__builtin_sub_overflow(quantity, units, &quantity)) return false;
      if (costQuantity > 0) {
        std::int64_t share = 0, left = 0;
        // A sell's share stays whole only when the cost divides evenly by the units held. Example:
        // 1000 cost units over 10 units, selling 4, gives a share of 400 and leaves 600. With 1000
        // over 3 units, the cost moves to decimals.
        if (costExact && cost % costQuantity == 0 && !multiplyOverflows(cost / costQuantity, units, share) &&
            !__builtin_sub_overflow(cost, share, &left)) {
          cost = left;
        } else {
          if (costExact) costDecimal = Decimal(cost);
          costExact = false;
          costDecimal = costDecimal - costDecimal / Decimal(costQuantity) * Decimal(units);
        }
        // Like the decimal steps, only the units that still carry cost are reduced, and only while
        // any remain.
        if (__builtin_sub_overflow(costQuantity, units, &costQuantity)) return false;
      }
    } else {
      // A price adjustment, the only kind left in steps_, adds units without cost.
      if (__builtin_add_overflow(quantity, units, &quantity)) return false;
    }
  }
  // The unit count is read back at quantityPlaces. For example, 1500 at 3 places is 1.5.
  quantityOut = toDecimal(Exact{quantity, quantityPlaces});
  if (costQuantity == 0) {
    averagePriceOut = Decimal();
    return true;
  }
  // cost / costQuantity is the quotient of the units times 10^(quantityPlaces - costPlaces).
  Decimal quotient = (costExact ? Decimal(cost) : costDecimal) / Decimal(costQuantity);
  std::int32_t shift = costPlaces - quantityPlaces;
  // Example: a cost of 600 at 2 places (6.00) over 60 at 1 place (6.0) gives a quotient of 10 and
  // a shift of 1, and 10 × 10^-1 gives 1. A negative shift multiplies by a power of ten instead.
  averagePriceOut = shift >= 0 ? quotient * decimalUnit(shift) : quotient * Decimal(kExactPow10.of[-shift]);
  return true;
}

// Values every given transaction as one portfolio, with its rows installed for this call only.
PortfolioValuation ValuationEngine::calculatePortfolioValuation(const std::vector<const Transaction*>& transactions,
                                                                const AssetIndex& assets, const PriceMap& prices,
                                                                const ValueOverrides* valueOverrides) {
  ValuationRows rows = ValuationRows::of(transactions);
  RowsInUse use(*this, &rows);
  return valuationOf(everyRow(rows), assets, prices, valueOverrides);
}

PortfolioValuation ValuationEngine::valuationOf(const std::vector<std::uint32_t>& rows, const AssetIndex& assets,
                                                const PriceMap& prices, const ValueOverrides* valueOverrides) {
  // Group by asset, in order of first appearance.
  std::vector<std::vector<std::uint32_t>> groups;
  // Indexed by asset number. kNoNumber marks an asset whose group has not been started yet.
  std::vector<std::int32_t> groupOf(rows_->assetIds.size(), kNoNumber);
  for (std::uint32_t tx : rows) {
    const ValuationRow& r = row(tx);
    // Rows of other kinds never start a group, so an asset with only cash-kind rows gets no
    // position.
    if (!isPositionKind(r.kind)) continue;
    std::int32_t& group = groupOf[static_cast<std::size_t>(r.asset)];
    if (group == kNoNumber) {
      group = static_cast<std::int32_t>(groups.size());
      groups.emplace_back();
    }
    groups[static_cast<std::size_t>(group)].push_back(tx);
  }

  PortfolioValuation valuation;
  valuation.currency = base_;
  valuation.timestamp = now_;
  Decimal totalValue, totalCost, totalPnL;
  for (auto& group : groups) {
    auto assetIt = assets.find(assetIdOf(group.front()));
    // An asset missing from the index gets no position and adds nothing to the totals.
    if (assetIt == assets.end()) continue;
    const Asset& asset = *assetIt->second;
    Position position;
    // reusable_ is set only by calculateAccountValuations. It points at portfolio positions whose
    // rows all sit in the account being valued, so their cost steps are copied rather than run
    // again. Only the cost fields are copied; price and value are computed fresh below.
    const Position* reusable = reusable_ ? (*reusable_)[static_cast<std::size_t>(row(group.front()).asset)] : nullptr;
    if (reusable) {
      position.asset = reusable->asset;
      position.quantity = reusable->quantity;
      position.averagePrice = reusable->averagePrice;
      position.costRateMissing = reusable->costRateMissing;
    } else {
      // The group is not read again, so it is moved into the position steps.
      position = positionOfRows(asset, std::move(group));
    }

    const Money* override = nullptr;
    if (valueOverrides)
      if (auto o = valueOverrides->find(asset.id); o != valueOverrides->end()) override = &o->second;
    std::optional<Money> price;
    if (override) {
      // An override is a total value, such as a bond holding's net value, so the unit price is
      // that total divided by the quantity. A zero quantity takes the total itself as the price.
      price = position.quantity.isZero() ? *override : override->divide(position.quantity);
    } else if (auto p = prices.find(asset.ticker); p != prices.end()) {
      price = p->second;
    }
    if (!price) {
      position.valueMissing = kNoPrice;
    } else {
      position.currentPrice = price;
      position.currentTotalValue = override ? *override : price->multiply(position.quantity);
      // A value with no rate into the base, or a cost part that had none, marks the position
      // NO_RATE, even though its price is known.
      if (!hasRateToBase(position.currentTotalValue->currency()) || position.costRateMissing)
        position.valueMissing = kNoRate;
    }
    // Flagged positions are still listed but add nothing to the totals. Only a non-zero quantity
    // marks the valuation incomplete.
    if (position.valueMissing) {
      if (!position.quantity.isZero()) valuation.incomplete = true;
      valuation.positions.push_back(std::move(position));
      continue;
    }
    Money value = convertToBaseCurrency(*position.currentTotalValue);
    totalValue = totalValue + value.amount();
    // A negative quantity, from selling more than was bought, adds its value but no cost or
    // profit.
    if (position.quantity.sign() >= 0) {
      Money costMoney = convertToBaseCurrency(position.averagePrice.multiply(position.quantity));
      Decimal profit = value.amount() - costMoney.amount();
      position.unrealizedPnL = Money::fromDecimal(profit, base_);
      // Example: a value of 150 against a cost of 100 gives a profit of 50 and 50 / 100 × 100 =
      // 50%. A zero cost leaves the percentage unset, and a negative cost is taken as its absolute
      // value.
      if (!costMoney.isZero()) position.unrealizedPnLPercentage = profit / costMoney.amount().abs() * kHundred;
      totalCost = totalCost + costMoney.amount();
      totalPnL = totalPnL + profit;
    }
    valuation.positions.push_back(std::move(position));
  }
  valuation.totalValue = Money::fromDecimal(totalValue, base_);
  valuation.totalCost = Money::fromDecimal(totalCost, base_);
  valuation.totalPnL = Money::fromDecimal(totalPnL, base_);
  // Uses the same rule over the sums, so a zero total cost gives a percentage of zero.
  valuation.totalPnLPercentage = totalCost.isZero() ? Decimal() : totalPnL / totalCost.abs() * kHundred;
  return valuation;
}

// ---------------------------------------------------------------------------------------------
// AllocationEngine

Allocation AllocationEngine::calculateAssetAllocation(const NetWorthBreakdown& breakdown) const {
  // Positions are summed by asset type, each value in the base currency. A flagged or unpriced
  // position adds zero but still creates its type's entry.
  Allocation out;
  for (const auto& position : breakdown.assetValuation.positions) {
    Money value = position.currentTotalValue && !position.valueMissing
                      ? convertToBaseCurrency(*position.currentTotalValue)
                      : Money::zero(base_);
    auto [it, added] = out.emplace(position.asset->type, value);
    if (!added) it->second = it->second.add(value);
  }
  // The cash total replaces whatever entry the key already held.
  out.insert_or_assign("CASH", convertToBaseCurrency(breakdown.totalCash));
  return out;
}

std::map<std::string, Allocation> AllocationEngine::calculateDimensionAllocation(
    const std::vector<Position>& positions) const {
  // Every one of these five keys appears in the result, even when no position fills it.
  static constexpr std::string_view kKeys[] = {"region", "assetClass", "marketType", "sector", "currency"};
  std::map<std::string, Allocation> out;
  for (auto key : kKeys) out[std::string(key)];
  for (const auto& position : positions) {
    // A position without any value is left out of all five dimensions.
    if (!position.currentTotalValue) continue;
    // A value without a rate counts as zero (as in the allocation by type), but its classification
    // is still the user's: the bucket shows, rather than the dimension reading as never set.
    Money value = position.valueMissing ? Money::zero(base_) : convertToBaseCurrency(*position.currentTotalValue);
    for (auto key : kKeys) {
      std::optional<std::string> text;
      if (auto it = position.asset->dimensions.find(key); it != position.asset->dimensions.end()) text = it->second;
      // The asset's stored text for the key, or none, is parsed. Text that yields no code lands in
      // the fixed fallback bucket.
      auto code = dimensions::parseDimensionValue(*dimensions::dimensionFromKey(key), text);
      Allocation& bucket = out[std::string(key)];
      auto [it, added] = bucket.emplace(code.value_or("Nieprzypisane"), value);
      if (!added) it->second = it->second.add(value);
    }
  }
  return out;
}

// The amounts are all in the base currency, but each is keyed by the currency it is held in.
// Liabilities enter as negative amounts.
Allocation AllocationEngine::calculateCurrencyAllocation(const NetWorthBreakdown& breakdown) const {
  Allocation out;
  auto add = [&](const std::string& currency, const Money& amount) {
    auto [it, added] = out.emplace(currency, amount);
    if (!added) it->second = it->second.add(amount);
  };
  // Under the code as the balance holds it: an account's stored code may be written otherwise (" usd").
  for (const auto& cash : breakdown.cashBreakdown) add(cash.balance.currency(), convertToBaseCurrency(cash.balance));
  for (const auto& liability : breakdown.liabilityBreakdown)
    add(liability.currentBalance.currency(),
        Money::zero(base_).subtract(convertToBaseCurrency(liability.currentBalance)));
  for (const auto& manual : breakdown.manualLiabilityPositions)
    add(manual.asset->metadataCurrency ? upper(*manual.asset->metadataCurrency) : base_,
        Money::zero(base_).subtract(manual.currentValue));
  for (const auto& position : breakdown.assetValuation.positions) {
    Money value = position.currentTotalValue && !position.valueMissing
                      ? convertToBaseCurrency(*position.currentTotalValue)
                      : Money::zero(base_);
    // A priced position is keyed by the currency of its price; an unpriced one by the currency of
    // its cost.
    add(position.currentPrice ? position.currentPrice->currency() : position.averagePrice.currency(), value);
  }
  Decimal sum;
  for (const auto& [currency, amount] : out) sum = sum + amount.amount();
  Decimal difference = (sum - breakdown.totalNetWorth.amount()).abs();
  // The check only warns. Example: a sum of 1000.00 against a net worth of 999.98 differs by 0.02,
  // above 0.01, so the warning is logged.
  if (difference > Decimal::fromText("0.01"))
    log_.warn("Currency allocation validation warning:", Json{{"sum", sum.toDouble()},
                                                              {"netWorth", breakdown.totalNetWorth.toNumber()},
                                                              {"difference", difference.toDouble()}});
  return out;
}

// ---------------------------------------------------------------------------------------------
// NetWorthEngine

void NetWorthEngine::updateFXRate(std::string_view currency, const Decimal& rate, std::int64_t timestamp) {
  // The rate is stored to the base through its double form, under the given timestamp.
  setExchangeRate(currency, base_, rate.toDouble(), timestamp);
}

// For each asset the order is: a manual asset uses only its manual close. An error or missing
// answer uses the manual close if there is one. An answer with no price, a zero price or no
// currency does the same. A manual close at least as new as the answer wins. Otherwise the market
// price is used.
PriceMap NetWorthEngine::getCurrentMarketPrices(const std::vector<const Asset*>& assets,
                                                const std::map<std::string, ManualClose, std::less<>>& manualPrices,
                                                const std::map<std::string, MarketAnswer, std::less<>>& answers,
                                                std::map<std::string, PriceInfo>* priceInfo) {
  PriceMap prices;
  for (const Asset* asset : assets) {
    const std::string& ticker = asset->ticker;
    const ManualClose* manual = nullptr;
    if (auto m = manualPrices.find(ticker); m != manualPrices.end()) manual = &m->second;
    auto useManual = [&] {
      prices.insert_or_assign(ticker, manual->close);
      if (priceInfo) (*priceInfo)[ticker] = PriceInfo{manual->date, "manual", false};
    };
    if (asset->isManual) {
      if (manual) useManual();
      continue;
    }
    auto answerIt = answers.find(ticker);
    if (answerIt == answers.end() || answerIt->second.error) {
      if (manual) {
        useManual();
      } else {
        std::string message = answerIt == answers.end() ? "no answer" : *answerIt->second.error;
        // Messages that say the asset has no automatic price source are expected, so they are not
        // logged.
        if (!market::isNoAutomaticPriceSource(message))
          log_.warn("Failed to get price for " + ticker + ":", Json(message));
      }
      continue;
    }
    const MarketAnswer& answer = answerIt->second;
    if (!answer.price || answer.price->isZero() || !answer.currency || answer.currency->empty()) {
      if (manual)
        useManual();
      else
        log_.warn("No price data available for " + ticker);
      continue;
    }
    // An answer without a date counts as older than any manual close. Equal dates also go to the
    // manual close.
    if (manual && (!answer.asOfDate || manual->date >= *answer.asOfDate)) {
      useManual();
      continue;
    }
    std::optional<Money> price;
    try {
      // A stored close's code written otherwise ("gbx", " GBp": a restored backup) is the code it names.
      MajorAmount major = toMajorUnit(*answer.price, heldCurrencyCode(*answer.currency));
      price = Money::fromDecimal(major.amount, major.currency);
    } catch (const CoreError&) {
      // A currency that makes no Money (blank): no price, as an answer without one.
    }
    if (!price) {
      if (manual)
        useManual();
      else
        log_.warn("No price data available for " + ticker);
      continue;
    }
    prices.insert_or_assign(ticker, *price);
    // Price information is recorded only for answers that name a non-empty source.
    if (priceInfo && answer.source && !answer.source->empty())
      (*priceInfo)[ticker] = PriceInfo{answer.asOfDate, *answer.source, answer.stale.value_or(false)};
  }
  return prices;
}

// Sums each cash account's rows into its balance. The rows are used in row order. Damaged rows are
// counted as left out instead of summed.
std::vector<CashPosition> NetWorthEngine::calculateCashPositions(const std::vector<const Account*>& cashAccounts,
                                                                 const RowScope& scope,
                                                                 const std::vector<char>& damaged) {
  const ValuationRows& all = scope.rows();
  struct Sum {
    RunningSum total;
    // any marks that an in-scope row reached the account, even a damaged or non-moving one, so the
    // account is still listed. leftOut counts its damaged rows.
    bool any = false;
    std::optional<std::int64_t> lastDate;
    std::size_t leftOut = 0;
  };
  std::vector<Sum> sums(cashAccounts.size());
  std::unordered_map<std::string_view, std::size_t> indexOf;
  // If two accounts share an id, emplace keeps the first one.
  for (std::size_t i = 0; i < cashAccounts.size(); ++i) indexOf.emplace(cashAccounts[i]->id, i);
  // By account number: the cash account's place (or none); by place, the number of its currency
  // among the rows' currencies (or none).
  std::vector<std::int32_t> placeOf(all.accountIds.size(), kNoNumber);
  for (std::size_t a = 0; a < all.accountIds.size(); ++a)
    if (auto it = indexOf.find(all.accountIds[a]); it != indexOf.end())
      placeOf[a] = static_cast<std::int32_t>(it->second);
  std::vector<std::int32_t> currencyOf(cashAccounts.size(), kNoNumber);
  for (std::size_t i = 0; i < cashAccounts.size(); ++i)
    for (std::size_t c = 0; c < all.currencies.size(); ++c)
      if (sameCurrency(all.currencies[c], cashAccounts[i]->currency)) currencyOf[i] = static_cast<std::int32_t>(c);
  // Eligibility is worked out once per account number and asset number rather than once per row.
  std::vector<char> eligibleAccount(all.accountIds.size(), 0), liabilityAsset(all.assetIds.size(), 0);
  for (std::size_t a = 0; a < all.accountIds.size(); ++a) {
    const Account* account = scope.accountOfNumber(static_cast<std::int32_t>(a));
    eligibleAccount[a] = account && account->type != kLiability;
  }
  for (std::size_t a = 0; a < all.assetIds.size(); ++a) {
    const Asset* asset = scope.assetOfNumber(static_cast<std::int32_t>(a));
    liabilityAsset[a] = asset && asset->type == kLiability;
  }
  const auto count = static_cast<std::uint32_t>(all.rows.size());
  for (std::uint32_t i = 0; i < count; ++i) {
    const ValuationRow& tx = all.rows[i];
    std::int32_t p = placeOf[static_cast<std::size_t>(tx.account)];
    // Rows of accounts that are not in the cash list are skipped.
    if (p == kNoNumber) continue;
    auto place = static_cast<std::size_t>(p);
    if (!scope.subPortfolioId()) {
      // Without a sub-portfolio the cash rule is the transaction's eligibility, known per number.
      if (!eligibleAccount[static_cast<std::size_t>(tx.account)] || liabilityAsset[static_cast<std::size_t>(tx.asset)])
        continue;
    } else if (!scope.isCashTxInScope(i)) {
      continue;
    }
    Sum& sum = sums[place];
    // any is set before the damaged check, so an account whose rows are all damaged still appears
    // with a zero balance.
    sum.any = true;
    CashEffect effect;
    if (!damaged.empty() && damaged[i]) {
      // Price adjustments carry no cash, so a damaged one is not counted as left out.
      if (tx.kind != TxKind::PriceAdjustment) ++sum.leftOut;
      continue;
    }
    if (tx.currency == currencyOf[place]) {
      // Same currency: the factor is one, so the amounts made for the valuation serve as they are.
      TxKind kind = tx.kind;
      // A sell brings cash in and a buy takes it out. Price adjustments and other kinds move no
      // cash in this path.
      bool in = kind == TxKind::Deposit || kind == TxKind::Dividend || kind == TxKind::Interest || kind == TxKind::Sell;
      bool out = kind == TxKind::Withdrawal || kind == TxKind::Buy;
      if (!in && !out) continue;
      const TxNumbers& n = numbersOf(i);
      // In whole units: gross minus fee, or minus both (the negated sum: rounding is symmetric).
      Exact amount;
      // Example: buying 2 at 10.50 with a fee of 1 gives -(21.00 + 1) = -22.00. Selling on the
      // same terms gives 21.00 - 1 = 20.00.
      if (n.exact && exactMultiply(n.quantity, n.price, amount) &&
          (in ? exactSubtract(amount, n.fee, amount)
              : exactAdd(amount, n.fee, amount) && exactNegate(amount, amount))) {
        sum.total.add(amount);
        // The date is compared by UTC day, so a later row on the same day as the latest one does
        // not replace it.
        if (!sum.lastDate || utcDay(tx.date) > utcDay(*sum.lastDate)) sum.lastDate = tx.date;
        continue;
      }
      const TxDecimals& d = decimalsOf(i);
      effect.moves = true;
      Decimal gross = d.quantity * d.price;
      effect.amount = in ? (d.fee.isZero() ? gross : gross - d.fee) : (d.fee.isZero() ? -gross : -gross - d.fee);
    } else {
      // A row in another currency than the account's is converted by cashEffect, which may also
      // decide that it does not move cash.
      effect = cashEffect(all.record(i), *cashAccounts[place]);
    }
    if (!effect.moves) continue;
    sum.total.add(effect.amount);
    if (!sum.lastDate || utcDay(tx.date) > utcDay(*sum.lastDate)) sum.lastDate = tx.date;
  }
  std::vector<CashPosition> out;
  for (std::size_t i = 0; i < cashAccounts.size(); ++i) {
    const Account& account = *cashAccounts[i];
    const Sum& sum = sums[i];
    // An account no row reached is kept only if it is a cash account.
    if (!sum.any && account.type != kCashAccount) continue;
    if (!Money::canHold(account.currency)) continue;  // its rows are listed as left out
    CashPosition position;
    position.account = &account;
    position.balance = Money::fromDecimal(sum.total.value(), account.currency);
    position.leftOut = sum.leftOut;
    if (sum.lastDate) position.lastMovementDate = dates::toIsoDate(*sum.lastDate);
    // Without a rate, balanceInBase stays unset, and calculateNetWorth leaves the balance out of
    // both cash totals.
    if (hasRateToBase(position.balance.currency())) position.balanceInBase = convertToBaseCurrency(position.balance);
    out.push_back(std::move(position));
  }
  return out;
}

std::vector<LiabilityPosition> NetWorthEngine::calculateLiabilityPositions(
    const std::vector<const Account*>& liabilityAccounts) const {
  std::vector<LiabilityPosition> out;
  for (const Account* account : liabilityAccounts)
    if (Money::canHold(account->currency)) out.push_back({account, Money::zero(account->currency)});
  return out;
}

Money NetWorthEngine::sumMoneyByCurrency(const std::vector<Money>& amounts) const {
  Money total = Money::zero(base_);
  // Amounts without a rate into the base add zero, after the warning that conversion logs.
  for (const auto& amount : amounts) total = total.add(convertToBaseCurrency(amount));
  return total;
}

Decimal NetWorthEngine::calculateDebtToAssetRatio(const NetWorthBreakdown& breakdown) const {
  // Zero assets give a ratio of zero instead of a division. Example: liabilities of 250 against
  // assets of 1000 give 25.
  if (breakdown.totalAssets.isZero()) return Decimal();
  return breakdown.totalLiabilities.amount() / breakdown.totalAssets.amount() * kHundred;
}

ValidationResult NetWorthEngine::validateNetWorthCalculation(const NetWorthBreakdown& breakdown) {
  ValidationResult result;
  Decimal negative;
  for (const auto& cash : breakdown.cashBreakdown)
    if (cash.balanceInBase && cash.balanceInBase->isNegative()) negative = negative + cash.balanceInBase->amount();
  const Decimal& assets = breakdown.totalAssets.amount();
  // Net worth subtracts the absolute value of the negative cash, so adding back the negative sum
  // must reproduce it. The comparison is exact, with no tolerance.
  if (!(assets - breakdown.totalLiabilities.amount() + negative == breakdown.totalNetWorth.amount()))
    result.errors.emplace_back("Net worth calculation mismatch: Assets - Liabilities ≠ Net Worth");
  // totalCash already contains the negative balances, so removing them leaves the positive cash
  // that makes up assets along with the valuation.
  if (!(breakdown.assetValuation.totalValue.amount() + (breakdown.totalCash.amount() - negative) == assets))
    result.errors.emplace_back("Asset calculation mismatch: Asset Valuation + Cash ≠ Total Assets");
  if (assets.sign() < 0) result.errors.emplace_back("Total assets cannot be negative");
  result.isValid = result.errors.empty();
  return result;
}

std::vector<InventoryEntry> NetWorthEngine::calculateInventory(const std::vector<std::uint32_t>& rows,
                                                               const RowScope& scope, const PriceMap& prices,
                                                               const BondValues& bonds) {
  // One cell per asset and account pair, holding a running quantity for that pair.
  struct Cell {
    std::string_view accountId;
    std::int32_t account;
    RunningSum quantity;
  };
  // A transaction's quantity added to its cell, or taken from it for a sell.
  auto count = [&](Cell& cell, std::uint32_t tx, bool sell) {
    const TxNumbers& n = numbersOf(tx);
    Exact term = n.quantity;
    // The whole-number form is used when the row is exact and, for a sell, its negation succeeds.
    // Otherwise the decimal quantity is used. Buys and price adjustments both add.
    if (n.exact && (!sell || exactNegate(n.quantity, term))) {
      cell.quantity.add(term);
    } else {
      const Decimal& q = decimalsOf(tx).quantity;
      cell.quantity.add(sell ? -q : q);
    }
  };
  // Cells made in the same pass as the rows are grouped: per-asset lists of rows first would cost
  // the breakdown a copy of every row index.
  std::vector<std::pair<std::string_view, std::vector<Cell>>> cells;
  // Indexed by asset number: the asset's place in cells, or kNoNumber before its first row.
  std::vector<std::int32_t> entryOf(rows_->assetIds.size(), kNoNumber);
  for (std::uint32_t tx : rows) {
    const ValuationRow& r = row(tx);
    if (!isPositionKind(r.kind)) continue;
    std::int32_t& entry = entryOf[static_cast<std::size_t>(r.asset)];
    if (entry == kNoNumber) {
      entry = static_cast<std::int32_t>(cells.size());
      cells.emplace_back(assetIdOf(tx), std::vector<Cell>{});
    }
    auto& cellsOfAsset = cells[static_cast<std::size_t>(entry)].second;
    auto cell =
        std::find_if(cellsOfAsset.begin(), cellsOfAsset.end(), [&](const Cell& c) { return c.account == r.account; });
    if (cell == cellsOfAsset.end())
      cell = cellsOfAsset.insert(cellsOfAsset.end(), Cell{accountIdOf(tx), r.account, RunningSum()});
    count(*cell, tx, r.kind == TxKind::Sell);
  }
  std::unordered_map<std::string_view, bool> inScope;
  // Liability assets are recorded as false, so they are skipped like assets out of scope.
  for (const Asset* a : scope.inScopeAssets()) inScope.emplace(a->id, a->type != kLiability);
  std::vector<InventoryEntry> out;
  for (auto& [assetId, accountCells] : cells) {
    auto s = inScope.find(assetId);
    if (s == inScope.end() || !s->second) continue;
    const Asset& asset = *scope.asset(assetId);
    InventoryEntry entry{asset.id, asset.ticker, Decimal(), {}};
    // A valued bond takes its value only from its holding in that account. With no holding it
    // shows zero and is never priced from the market map.
    bool bond = isValuedBond(asset);
    for (const Cell& cell : accountCells) {
      InventoryRow row;
      row.accountId = std::string(cell.accountId);
      const Account* account = scope.account(cell.accountId);
      row.accountName = account ? account->name : row.accountId;
      row.quantity = cell.quantity.value();
      entry.totalQuantity = entry.totalQuantity + row.quantity;
      const BondHoldingValue* holding = nullptr;
      if (bond)
        if (auto a = bonds.byAccount.find(cell.accountId); a != bonds.byAccount.end())
          if (auto h = a->second.find(asset.id); h != a->second.end()) holding = &h->second;
      if (holding) {
        row.currentValue = convertToBaseCurrency(holding->net);
        row.bond = holding;
        // A holding of zero bonds gets a zero per-bond amount instead of a division.
        row.netPerBond = holding->quantity.isZero() ? Money::zero("PLN") : holding->net.divide(holding->quantity);
      } else if (auto p = prices.find(asset.ticker); p != prices.end() && !bond) {
        // Other assets are valued at the market price times the cell's own quantity, in the base
        // currency.
        row.currentValue = convertToBaseCurrency(p->second.multiply(row.quantity));
      } else {
        row.currentValue = Money::zero(base_);
      }
      entry.breakdown.push_back(std::move(row));
    }
    out.push_back(std::move(entry));
  }
  return out;
}

void NetWorthEngine::calculateAccountValuations(const std::vector<std::uint32_t>& rows, const AssetIndex& assets,
                                                const PriceMap& prices, const BondValues& bonds,
                                                NetWorthBreakdown& out) {
  // By numbers: whether each asset is among the assets (unknown until asked), the rows of each
  // account, and each asset's one account (none yet, or several).
  constexpr std::int32_t kSeveral = -2;
  std::vector<signed char> known(rows_->assetIds.size(), -1);
  std::vector<std::vector<std::uint32_t>> perAccount(rows_->accountIds.size());
  std::vector<std::int32_t> sole(rows_->assetIds.size(), kNoNumber);
  for (std::uint32_t tx : rows) {
    const ValuationRow& r = row(tx);
    if (!isPositionKind(r.kind)) continue;
    auto asset = static_cast<std::size_t>(r.asset);
    // Whether an asset is in the index is looked up once and cached, as 1 or 0, replacing the -1
    // that marks it as not yet asked.
    if (known[asset] < 0) known[asset] = assets.count(assetIdOf(tx)) ? 1 : 0;
    if (!known[asset]) continue;
    perAccount[static_cast<std::size_t>(r.account)].push_back(tx);
    if (sole[asset] == kNoNumber)
      sole[asset] = r.account;
    else if (sole[asset] != r.account)
      sole[asset] = kSeveral;
  }
  // The ordered map sorts the accounts by id, so they are valued in id order.
  std::map<std::string_view, std::int32_t> byAccount;  // account id -> number, in the ids' order
  for (std::size_t a = 0; a < perAccount.size(); ++a)
    if (!perAccount[a].empty()) byAccount.emplace(rows_->accountIds[a], static_cast<std::int32_t>(a));
  // By asset number, the portfolio's position.
  std::vector<const Position*> portfolioPositions(rows_->assetIds.size(), nullptr);
  // A linear search over asset numbers for each position.
  for (const auto& position : out.assetValuation.positions) {
    // Positions are made from groups of rows, so every position's asset id has a number.
    for (std::size_t a = 0; a < rows_->assetIds.size(); ++a)
      if (rows_->assetIds[a] == position.asset->id) portfolioPositions[a] = &position;
  }

  for (auto& [accountId, account] : byAccount) {
    std::string id(accountId);
    try {
      ValueOverrides overrides;
      // The overrides hold only this account's bond holdings, so each account values its bonds at
      // its own net value.
      if (auto a = bonds.byAccount.find(accountId); a != bonds.byAccount.end())
        for (const auto& [assetId, holding] : a->second) overrides.insert_or_assign(assetId, holding.net);
      std::vector<const Position*> reusable(rows_->assetIds.size(), nullptr);
      for (std::size_t a = 0; a < reusable.size(); ++a)
        if (sole[a] == account) reusable[a] = portfolioPositions[a];
      reusable_ = &reusable;
      PortfolioValuation valuation =
          valuationOf(perAccount[static_cast<std::size_t>(account)], assets, prices, &overrides);
      // reusable_ points at a local vector, so it is cleared on both exits before later valuations
      // run.
      reusable_ = nullptr;
      out.accountValuations.emplace(id, std::move(valuation));
    } catch (const std::exception& e) {
      reusable_ = nullptr;
      log_.error("[NetWorthEngine] Valuation of account " + id + " failed:", Json(e.what()));
      // A failed account is logged and listed, and the other accounts are still valued.
      out.failedAccountValuations.insert(id);
    }
  }
}

// First come the market requests for assets that are in scope, used by an in-scope transaction,
// not manual, not liabilities and not valued bonds. Then come the in-scope non-manual liabilities,
// marked true, whether or not any transaction uses them.
std::vector<PriceRequest> neededMarketPrices(const RowScope& scope) {
  const ValuationRows& rows = scope.rows();
  std::unordered_map<std::string_view, bool> used;
  for (std::uint32_t tx : scope.inScopeTransactions())
    used.emplace(rows.assetIds[static_cast<std::size_t>(rows.rows[tx].asset)], true);
  std::vector<PriceRequest> out;
  for (const Asset* asset : scope.inScopeAssets()) {
    if (asset->isManual) continue;
    if (asset->type == kLiability) continue;
    if (!used.count(asset->id) || isValuedBond(*asset)) continue;
    out.push_back({asset, false});
  }
  for (const Asset* asset : scope.inScopeAssets())
    if (asset->type == kLiability && !asset->isManual) out.push_back({asset, true});
  return out;
}

NetWorthBreakdown NetWorthEngine::calculateNetWorth(const NetWorthInput& input, const BondValuer& bondValuer) {
  // Builds the rows from the input's transactions and values them. The other overload accepts
  // prepared rows, so their cached amounts can be shared.
  ValuationRows rows = ValuationRows::of(*input.transactions);
  return calculateNetWorth(input, rows, bondValuer);
}

NetWorthBreakdown NetWorthEngine::calculateNetWorth(const NetWorthInput& input, const ValuationRows& rows,
                                                    const BondValuer& bondValuer) {
  // The rows stay installed for every pass below and are restored when this call returns.
  RowsInUse use(*this, &rows);
  RowScope scope(*input.accounts, *input.assets, rows, input.subPortfolioId);
  std::vector<const Account*> liabilityAccounts;
  for (const auto& account : *input.accounts)
    if (account.type == kLiability) liabilityAccounts.push_back(&account);

  NetWorthBreakdown out;
  // Damaged rows (an amount that is not finite, an unusable currency) are left out of every pass and
  // listed, so that one damaged row never fails the whole answer. Nearly always there are none, and
  // the in-scope rows are taken as they are.
  std::vector<char> damaged, unusableCurrency;
  // One flag per rows currency, in the order that isDamagedRow indexes.
  for (const std::string& currency : rows.currencies) unusableCurrency.push_back(isUnusableCurrency(currency));
  // An account stored in a currency no amount can be held in (blank, or a code of hundredths such as
  // GBX), as an older image can bring it, makes its rows damaged too: they are listed, and the user
  // mends the account's currency in the settings.
  std::vector<char> unholdableAccount(rows.accountIds.size(), 0);
  bool anyUnholdable = false;
  for (std::size_t a = 0; a < rows.accountIds.size(); ++a) {
    const Account* account = scope.accountOfNumber(static_cast<std::int32_t>(a));
    if (account && !Money::canHold(account->currency)) {
      unholdableAccount[a] = 1;
      anyUnholdable = true;
    }
  }
  for (std::uint32_t i = 0; i < rows.rows.size(); ++i)
    if (isDamagedRow(rows.rows[i], unusableCurrency) ||
        (anyUnholdable && unholdableAccount[static_cast<std::size_t>(rows.rows[i].account)])) {
      // The flag vector is allocated only on the first damaged row. While it stays empty, no row
      // is damaged.
      if (damaged.empty()) damaged.assign(rows.rows.size(), 0);
      damaged[i] = 1;
    }
  std::vector<std::uint32_t> kept;
  if (!damaged.empty()) {
    for (std::uint32_t tx : scope.inScopeTransactions())
      if (!damaged[tx]) kept.push_back(tx);
    std::vector<char> listed(rows.rows.size(), 0);
    // Each damaged row is listed once. Rows reached both as in-scope transactions and as in-scope
    // cash rows are not repeated.
    auto list = [&](std::uint32_t tx) {
      if (!damaged[tx] || listed[tx]) return;
      listed[tx] = 1;
      out.leftOut.push_back(rows.record(tx));
    };
    for (std::uint32_t tx : scope.inScopeTransactions()) list(tx);
    for (std::uint32_t tx = 0; tx < rows.rows.size(); ++tx)
      if (scope.isCashTxInScope(tx)) list(tx);
  }
  // Every pass that values positions uses these rows, while the cash pass reads the damaged flags
  // itself.
  const std::vector<std::uint32_t>& valuedRows = damaged.empty() ? scope.inScopeTransactions() : kept;

  // Whether each asset (by number) occurs in an in-scope transaction.
  std::vector<char> used(rows.assetIds.size(), 0);
  // Only rows that survived the damage check count as using an asset.
  for (std::uint32_t tx : valuedRows) used[static_cast<std::size_t>(row(tx).asset)] = 1;
  std::unordered_map<std::string_view, std::int32_t> assetNumbers;
  for (std::size_t a = 0; a < rows.assetIds.size(); ++a)
    assetNumbers.emplace(rows.assetIds[a], static_cast<std::int32_t>(a));
  auto assetNumber = [&](std::string_view assetId) {
    auto it = assetNumbers.find(assetId);
    return it == assetNumbers.end() ? kNoNumber : it->second;
  };
  auto isUsed = [&](std::string_view assetId) {
    std::int32_t number = assetNumber(assetId);
    return number != kNoNumber && used[static_cast<std::size_t>(number)];
  };
  // Assets without rows still enter the index, but only used ones are priced or sent to the bond
  // valuer.
  AssetIndex valued;  // the non-liability assets in scope
  std::vector<const Asset*> liabilityAssets, marketAssets, bondAssets;
  for (const Asset* asset : scope.inScopeAssets()) {
    if (asset->type == kLiability) {
      liabilityAssets.push_back(asset);
      continue;
    }
    valued.emplace(asset->id, asset);
    if (!isUsed(asset->id)) continue;
    if (isValuedBond(*asset))
      bondAssets.push_back(asset);
    else
      marketAssets.push_back(asset);
  }

  // Empty maps stand in when the input gives no manual prices or answers, so the price lookup
  // needs no null checks.
  static const std::map<std::string, ManualClose, std::less<>> kNoManual;
  static const std::map<std::string, MarketAnswer, std::less<>> kNoAnswers;
  const auto& manual = input.manualPrices ? *input.manualPrices : kNoManual;
  const auto& answers = input.marketAnswers ? *input.marketAnswers : kNoAnswers;

  out.subPortfolioId = input.subPortfolioId;
  std::map<std::string, PriceInfo> priceInfo;
  PriceMap prices = getCurrentMarketPrices(marketAssets, manual, answers, &priceInfo);
  if (bondValuer) {
    // Only the bonds' own transactions: the bond valuation looks at no others.
    std::vector<char> bond(rows.assetIds.size(), 0);
    for (const Asset* asset : bondAssets)
      if (std::int32_t number = assetNumber(asset->id); number != kNoNumber) bond[static_cast<std::size_t>(number)] = 1;
    // bondRecords owns copies of the rows and is not changed after the pointers into it are taken,
    // so bondTransactions stays valid for the call.
    std::vector<Transaction> bondRecords;
    if (!bondAssets.empty())
      for (std::uint32_t tx : valuedRows)
        if (bond[static_cast<std::size_t>(row(tx).asset)]) bondRecords.push_back(rows.record(tx));
    std::vector<const Transaction*> bondTransactions;
    bondTransactions.reserve(bondRecords.size());
    for (const Transaction& tx : bondRecords) bondTransactions.push_back(&tx);
    out.bonds = bondValuer(bondTransactions, bondAssets, input.today);
  }

  out.inventory = calculateInventory(valuedRows, scope, prices, out.bonds);
  ValueOverrides overrides;
  for (const auto& [accountId, holdings] : out.bonds.byAccount)
    for (const auto& [assetId, holding] : holdings) {
      // Holdings of one asset across accounts are summed into one portfolio-wide override.
      auto [it, added] = overrides.emplace(assetId, holding.net);
      if (!added) it->second = it->second.add(holding.net);
    }
  out.assetValuation = valuationOf(valuedRows, valued, prices, &overrides);
  // The account valuations run after the portfolio valuation, because they reuse its positions.
  calculateAccountValuations(valuedRows, valued, prices, out.bonds, out);

  auto attachInfo = [&](PortfolioValuation& valuation) {
    for (auto& position : valuation.positions) {
      // Only priced positions receive price information.
      if (!position.currentPrice) continue;
      if (auto it = priceInfo.find(position.asset->ticker); it != priceInfo.end()) position.priceInfo = it->second;
    }
  };
  attachInfo(out.assetValuation);
  for (auto& [id, valuation] : out.accountValuations) attachInfo(valuation);

  PriceMap liabilityPrices = getCurrentMarketPrices(liabilityAssets, manual, answers, nullptr);
  Decimal manualLiabilities;
  for (const Asset* asset : liabilityAssets) {
    auto it = liabilityPrices.find(asset->ticker);
    // A liability without a price counts as zero. Its held currency is left unset.
    Money value = it == liabilityPrices.end() ? Money::zero(base_) : convertToBaseCurrency(it->second);
    manualLiabilities = manualLiabilities + value.amount();
    out.manualLiabilityPositions.push_back(
        {asset, value, it == liabilityPrices.end() ? std::nullopt : std::optional(it->second.currency())});
  }

  out.cashBreakdown = calculateCashPositions(scope.inScopeCashAccounts(), scope, damaged);
  Decimal positiveCash, negativeCash;
  for (const auto& cash : out.cashBreakdown) {
    // Balances without a rate count in neither total.
    if (!cash.balanceInBase) continue;
    if (cash.balanceInBase->isPositive()) positiveCash = positiveCash + cash.balanceInBase->amount();
    if (cash.balanceInBase->isNegative()) negativeCash = negativeCash + cash.balanceInBase->amount();
  }

  out.liabilityBreakdown = calculateLiabilityPositions(liabilityAccounts);
  std::vector<Money> liabilityBalances;
  for (const auto& liability : out.liabilityBreakdown) liabilityBalances.push_back(liability.currentBalance);
  Money totalLiabilities = sumMoneyByCurrency(liabilityBalances);
  // The account liabilities, converted to the base, plus the manual liability prices give the
  // total liabilities.
  out.totalLiabilities = Money::fromDecimal(totalLiabilities.amount() + manualLiabilities, base_);

  Decimal totalAssets = out.assetValuation.totalValue.amount() + positiveCash;
  out.totalAssets = Money::fromDecimal(totalAssets, base_);
  // Example: assets of 1000, liabilities of 200 and cash of -50 give 1000 - 200 - 50 = 750. The
  // -50 is not part of assets, because only positive cash adds to them.
  out.totalNetWorth = Money::fromDecimal(totalAssets - out.totalLiabilities.amount() - negativeCash.abs(), base_);
  // The net cash, positive and negative together. validateNetWorthCalculation reconstructs the
  // positive part from it.
  out.totalCash = Money::fromDecimal(positiveCash + negativeCash, base_);
  out.assetsByDimension = calculateDimensionAllocation(out.assetValuation.positions);
  out.timestamp = now_;
  return out;
}

}  // namespace vexilor::valuation
