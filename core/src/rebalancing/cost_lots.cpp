// Purchase lots, first-in-first-out matching, sale proceeds in PLN and the capital-gains estimate.
#include <algorithm>
#include <tuple>

#include "money/money.h"
#include "rebalancing/rebalancing.h"

namespace vexilor::rebalancing {

// Replays BUY, SELL and PRICE_ADJUSTMENT transactions into open lots and skips other types and
// zero quantities. A positive change opens a lot, and a negative one is taken from the oldest lots
// by takeFifo. A PRICE_ADJUSTMENT never gets a unitCost, so any lot it opens has no known cost.
CostLots buildCostLots(const std::vector<CostTransaction>& transactions) {
  struct Change {
    const CostTransaction* tx;
    Decimal change;
  };
  std::vector<Change> changes;
  for (const auto& tx : transactions) {
    if (tx.type != "BUY" && tx.type != "SELL" && tx.type != "PRICE_ADJUSTMENT") continue;
    Decimal change = tx.type == "SELL" ? -tx.quantity : tx.quantity;
    if (change.isZero()) continue;
    changes.push_back({&tx, change});
  }
  // A day's purchases open their lots before that day's sales take from them, whatever the instants.
  std::stable_sort(changes.begin(), changes.end(), [](const Change& a, const Change& b) {
    if (a.tx->day != b.tx->day) return a.tx->day < b.tx->day;
    bool aUp = a.change.sign() > 0, bUp = b.change.sign() > 0;
    if (aUp != bUp) return aUp;
    if (a.tx->instant != b.tx->instant) return a.tx->instant < b.tx->instant;
    return a.change > b.change;
  });
  CostLots out;
  for (const auto& c : changes) {
    const CostTransaction& tx = *c.tx;
    // Holds the day of the last adjustment in replay order. estimateBelka treats any lot dated on
    // or before it as having unknown cost.
    if (tx.type == "PRICE_ADJUSTMENT") out.lastPriceAdjustment = tx.day;
    if (c.change.sign() > 0) {
      CostLot lot;
      lot.quantity = c.change;
      lot.date = tx.day;
      // Only the currency of this conversion of zero is used, so the lot is kept in the currency
      // toMajorUnit names.
      MajorAmount major = toMajorUnit(Decimal(), tx.currency);
      lot.currency = major.currency;
      // The fee is spread over the units. For example, 10 units at 5 with fee 2 give (50 + 2) / 10
      // = 5.2, which is then converted to the major unit.
      if (tx.type == "BUY") lot.unitCost = toMajorUnit((c.change * tx.price + tx.fee) / c.change, tx.currency).amount;
      // For a currency majorCurrencyOf recognises, the rate is multiplied by 100 so that it
      // applies to the major-unit cost.
      lot.fxRate = majorCurrencyOf(tx.currency) ? tx.fxRate * Decimal(100) : tx.fxRate;
      out.lots.push_back(std::move(lot));
    } else {
      takeFifo(out.lots, -c.change);
    }
  }
  return out;
}

// Takes quantity from the front of lots and slices off the part of each lot it uses. Lots it
// empties are erased, and a partly used lot stays with its remainder. For example, lots [3, 5] and
// a take of 4 give slices 3 and 1, leave lots [4] and a shortfall of 0. Any part the lots cannot
// cover is returned as shortfall.
FifoResult takeFifo(std::vector<CostLot>& lots, Decimal quantity) {
  FifoResult out;
  std::size_t first = 0;
  while (quantity.sign() > 0 && first < lots.size()) {
    CostLot& lot = lots[first];
    Decimal take = quantity < lot.quantity ? quantity : lot.quantity;
    CostLot slice = lot;
    slice.quantity = take;
    out.slices.push_back(std::move(slice));
    lot.quantity = lot.quantity - take;
    quantity = quantity - take;
    if (lot.quantity.sign() <= 0) ++first;
  }
  // The erase runs once after the loop, because the loop addresses lots by the index first.
  lots.erase(lots.begin(), lots.begin() + static_cast<std::ptrdiff_t>(first));
  out.shortfall = quantity;
  return out;
}

Proceeds sellProceedsPln(const Input& input, const Trade& trade, const std::optional<std::string>& lotCurrency) {
  std::string key = availabilityKey(trade.accountId, trade.ticker);
  if (isBondType(trade.strategyTicker)) {
    Decimal rest = trade.units, net, fee;
    if (auto lots = input.bondLots.find(key); lots != input.bondLots.end()) {
      for (const auto& lot : lots->second) {
        if (rest.sign() <= 0) break;
        Decimal take = rest < lot.quantity ? rest : lot.quantity;
        // Each lot adds its net value and fee in proportion. Taking 2 units of a 4-unit lot with
        // net value 400 adds 200.
        net = net + lot.netValue * take / lot.quantity;
        fee = fee + lot.fee * take / lot.quantity;
        rest = rest - take;
      }
    }
    if (rest.sign() <= 0) return Proceeds{net, false, fee};
    return Proceeds{trade.amount, true, std::nullopt};
  }
  auto native = input.nativePrices.find(trade.ticker);
  std::optional<std::string> currency =
      native != input.nativePrices.end() ? std::optional(native->second.currency) : lotCurrency;
  if (!currency || *currency == "PLN") return Proceeds{trade.amount, false, std::nullopt};
  if (native != input.nativePrices.end() && !input.priceOverrides.contains(trade.ticker)) {
    if (auto rates = input.fxT1.find(*currency); rates != input.fxT1.end()) {
      if (auto rate = rates->second.find(input.today); rate != rates->second.end() && rate->second)
        return Proceeds{native->second.amount * trade.units * *rate->second, false, std::nullopt};
    }
  }
  return Proceeds{trade.amount, true, std::nullopt};
}

// With an average-price override, cost is that price times the whole quantity, shortfall included,
// and no lot is checked. Otherwise a shortfall, a slice without unitCost, or a slice dated on or
// before the last adjustment returns a fresh estimate with only unknownCost set.
BelkaEstimate estimateBelka(const FifoResult& fifo, const std::optional<std::string>& lastPriceAdjustment,
                            const Proceeds& proceeds, const std::map<std::string, RateByDate, std::less<>>& fxT1,
                            const std::optional<Decimal>& avgPriceOverride) {
  BelkaEstimate out;
  out.approximateFx = proceeds.approximate;
  Decimal quantity;
  for (const auto& s : fifo.slices) quantity = quantity + s.quantity;
  quantity = quantity + fifo.shortfall;
  Decimal cost;
  if (avgPriceOverride) {
    cost = *avgPriceOverride * quantity;
  } else {
    auto unknown = [&] {
      BelkaEstimate u;
      u.unknownCost = true;
      return u;
    };
    if (fifo.shortfall.sign() > 0) return unknown();
    for (const auto& s : fifo.slices) {
      if (!s.unitCost) return unknown();
      if (lastPriceAdjustment && s.date <= *lastPriceAdjustment) return unknown();
    }
    for (const auto& s : fifo.slices) {
      if (s.currency == "PLN") {
        cost = cost + *s.unitCost * s.quantity;
        continue;
      }
      std::optional<Decimal> rate;
      if (auto rates = fxT1.find(s.currency); rates != fxT1.end())
        if (auto r = rates->second.find(s.date); r != rates->second.end()) rate = r->second;
      if (!rate) {
        // Without a rate of the day before, the rate stored with the purchase stands in; a stored rate
        // of 0 converts nothing, so the cost is unknown rather than counted as 0 (which would
        // overstate the tax).
        if (s.fxRate.sign() <= 0) return unknown();
        rate = s.fxRate;
        out.approximateFx = true;
      }
      cost = cost + *s.unitCost * *rate * s.quantity;
    }
  }
  out.gain = proceeds.pln - cost;
  // Tax is kBelkaRate of a positive gain. A loss keeps its negative gain and gets a tax of 0.
  out.tax = (out.gain.sign() > 0 ? out.gain : Decimal()) * kBelkaRate;
  return out;
}

}  // namespace vexilor::rebalancing
