// Purchase lots, first-in-first-out matching, sale proceeds in PLN and the capital-gains estimate;
// and the Polish order of account names.
#include <algorithm>
#include <tuple>

#include "money/money.h"
#include "rebalancing/rebalancing.h"
#include "text/unicode.h"

namespace vexilor::rebalancing {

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
    if (tx.type == "PRICE_ADJUSTMENT") out.lastPriceAdjustment = tx.day;
    if (c.change.sign() > 0) {
      CostLot lot;
      lot.quantity = c.change;
      lot.date = tx.day;
      MajorAmount major = toMajorUnit(Decimal(), tx.currency);
      lot.currency = major.currency;
      if (tx.type == "BUY") lot.unitCost = toMajorUnit((c.change * tx.price + tx.fee) / c.change, tx.currency).amount;
      lot.fxRate = majorCurrencyOf(tx.currency) ? tx.fxRate * Decimal(100) : tx.fxRate;
      out.lots.push_back(std::move(lot));
    } else {
      takeFifo(out.lots, -c.change);
    }
  }
  return out;
}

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
  out.tax = (out.gain.sign() > 0 ? out.gain : Decimal()) * kBelkaRate;
  return out;
}

namespace {

// Primary weight of a character in Polish order: spaces and punctuation, then digits, then the
// Polish alphabet (a ą b c ć d e ę f g h i j k l ł m n ń o ó p q r s ś t u v w x y z ź ż); any
// other accented letter weighs as its base letter.
struct Weight {
  int primary;
  int tertiary;  // lower case before upper case
};

Weight weigh(char32_t c) {
  static const std::u32string alphabet = U"aąbcćdeęfghijklłmnńoópqrsśtuvwxyzźż";
  static const std::u32string upper = U"AĄBCĆDEĘFGHIJKLŁMNŃOÓPQRSŚTUVWXYZŹŻ";
  auto a = alphabet.find(c);
  if (a != std::u32string::npos) return {2000 + static_cast<int>(a), 0};
  auto u = upper.find(c);
  if (u != std::u32string::npos) return {2000 + static_cast<int>(u), 1};
  if (c >= U'0' && c <= U'9') return {1000 + static_cast<int>(c - U'0'), 0};
  std::u32string base = text::decomposeCanonical(std::u32string(1, c));
  if (!base.empty() && base[0] != c) {
    char32_t b = base[0];
    auto la = alphabet.find(b);
    if (la != std::u32string::npos) return {2000 + static_cast<int>(la), 2};
    auto ua = upper.find(b);
    if (ua != std::u32string::npos) return {2000 + static_cast<int>(ua), 3};
  }
  if (c < 128) return {static_cast<int>(c), 0};
  return {3000 + static_cast<int>(c), 0};
}

}  // namespace

int comparePolish(std::string_view a, std::string_view b) {
  std::u32string x = text::decodeUtf8(a), y = text::decodeUtf8(b);
  std::vector<Weight> wx, wy;
  for (char32_t c : x) wx.push_back(weigh(c));
  for (char32_t c : y) wy.push_back(weigh(c));
  for (std::size_t i = 0; i < std::min(wx.size(), wy.size()); ++i)
    if (wx[i].primary != wy[i].primary) return wx[i].primary < wy[i].primary ? -1 : 1;
  if (wx.size() != wy.size()) return wx.size() < wy.size() ? -1 : 1;
  for (std::size_t i = 0; i < wx.size(); ++i)
    if (wx[i].tertiary != wy[i].tertiary) return wx[i].tertiary < wy[i].tertiary ? -1 : 1;
  return x == y ? 0 : (x < y ? -1 : 1);
}

}  // namespace vexilor::rebalancing
