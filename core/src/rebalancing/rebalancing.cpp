// The rebalancing plan: blockers and warnings, the top-up phase, the drift phase, netting per
// account, the tax estimates of sales on taxable accounts and the summary.
#include "rebalancing/rebalancing.h"

#include <algorithm>
#include <stdexcept>

#include "market/bond_tickers.h"
#include "text/collation.h"
#include "text/text_rules.h"

namespace vexilor::rebalancing {

namespace {

const Decimal kHundred(100);

// Every type other than REGULAR counts as tax-free. Only sales on REGULAR accounts get a
// capital-gains estimate.
bool isTaxFree(const Account& account) { return account.type != "REGULAR"; }

// This grouping is used when input.priority is absent. Groups rank accounts in list order, with
// types in one group ranked together.
const std::vector<std::vector<std::string>>& defaultPriority() {
  static const std::vector<std::vector<std::string>> groups{{"OKI"}, {"IKE", "IKZE"}, {"REGULAR"}};
  return groups;
}

// The working state of one run: the value of every strategy ticker and the units per account.
class Book {
 public:
  // Keeps a reference to input, so input must outlive the book.
  explicit Book(const Input& input) : input_(input) {}

  // Each target starts at value 0, so value() and total() cover it even when nothing is held. A
  // repeated target does not reset it.
  void enterTarget(const std::string& ticker) { value_.emplace(ticker, Decimal()); }
  bool hasTarget(const std::string& ticker) const { return value_.contains(ticker); }

  Decimal held(const std::string& account, const std::string& ticker) const {
    auto a = units_.find(account);
    if (a == units_.end()) return Decimal();
    auto t = a->second.find(ticker);
    return t == a->second.end() ? Decimal() : t->second;
  }

  // Lists the instruments of one strategy ticker that the account holds a positive amount of, in
  // book order. Bond series are reordered by sortBondSeries so that the earliest maturity comes
  // first.
  std::vector<std::string> heldAssets(const std::string& account, const std::string& strategyTicker) const {
    std::vector<std::string> out;
    auto order = order_.find(account);
    if (order == order_.end()) return out;
    auto group = order->second.find(strategyTicker);
    if (group == order->second.end()) return out;
    for (const auto& ticker : group->second)
      if (held(account, ticker).sign() > 0) out.push_back(ticker);
    if (out.size() > 1 && isBondType(strategyTicker)) out = sortBondSeries(std::move(out));
    return out;
  }

  // An override or a session price comes first, and a bond series falls back to kBondUnitPrice.
  // Any other unpriced instrument throws. findSessionBlockers reports unpriced holdings before the
  // book is filled.
  Decimal price(const std::string& ticker) const {
    if (auto p = sessionPrice(input_, ticker)) return *p;
    if (isBondType(strategyTickerOf(ticker))) return kBondUnitPrice;
    throw std::runtime_error("No session price for " + ticker);
  }

  Decimal heldValue(const std::string& account, const std::string& strategyTicker) const {
    Decimal total;
    if (isBondType(strategyTicker)) {
      for (const auto& ticker : heldAssets(account, strategyTicker))
        total = total + price(ticker) * held(account, ticker);
      return total;
    }
    // The pairing loops ask this for every target of every trigger: summed in the book's order
    // (as heldAssets lists them) without copying the list.
    auto order = order_.find(account);
    if (order == order_.end()) return total;
    auto group = order->second.find(strategyTicker);
    if (group == order->second.end()) return total;
    for (const auto& ticker : group->second) {
      Decimal units = held(account, ticker);
      if (units.sign() > 0) total = total + price(ticker) * units;
    }
    return total;
  }

  // Adds units to the account's instrument and the amount to its strategy ticker's value. The
  // amount is taken as given, not recomputed from the price. An instrument's first entry appends
  // it to the account's order list. Units that fall to 0 stay in the maps, and heldAssets skips
  // them.
  void apply(const std::string& account, const std::string& ticker, const Decimal& unitsDelta,
             const Decimal& amountDelta) {
    auto& units = units_[account];
    auto it = units.find(ticker);
    std::string strategyTicker = strategyTickerOf(ticker);
    if (it == units.end()) {
      units.emplace(ticker, unitsDelta);
      order_[account][strategyTicker].push_back(ticker);
    } else {
      it->second = it->second + unitsDelta;
    }
    auto& value = value_[strategyTicker];
    value = value + amountDelta;
  }

  Decimal value(const std::string& strategyTicker) const {
    auto it = value_.find(strategyTicker);
    return it == value_.end() ? Decimal() : it->second;
  }

  Decimal total() const {
    Decimal t;
    for (const auto& [ticker, v] : value_) t = t + v;
    return t;
  }

 private:
  const Input& input_;
  std::map<std::string, Decimal, std::less<>> value_;
  std::map<std::string, std::map<std::string, Decimal, std::less<>>, std::less<>> units_;
  // account -> strategy ticker -> its instruments in the order they entered the book
  std::map<std::string, std::map<std::string, std::vector<std::string>, std::less<>>, std::less<>> order_;
};

struct Sale {
  std::string ticker;
  Decimal units;
  Decimal amount;
};

enum class Rounding { Floor, Ceil };

// Sells whole units of the held instruments in heldAssets order until the amount is covered,
// capping each at the units held. Floor never exceeds the amount, while Ceil may overshoot. For
// example, amount 250, price 100 and 5 held: Floor sells 2 (200), Ceil sells 3 (300).
std::vector<Sale> planSales(const Book& book, const std::string& account, const std::string& strategyTicker,
                            const Decimal& amount, Rounding rounding) {
  std::vector<Sale> sales;
  Decimal rest = amount;
  for (const auto& ticker : book.heldAssets(account, strategyTicker)) {
    if (rest.sign() <= 0) break;
    Decimal price = book.price(ticker);
    Decimal quotient = rest / price;
    Decimal units = rounding == Rounding::Floor ? floorDecimal(quotient) : ceilDecimal(quotient);
    Decimal held = book.held(account, ticker);
    if (units > held) units = held;
    if (units.sign() <= 0) continue;
    Decimal sale = units * price;
    sales.push_back({ticker, units, sale});
    rest = rest - sale;
  }
  return sales;
}

Decimal salesTotal(const std::vector<Sale>& sales) {
  Decimal total;
  for (const auto& s : sales) total = total + s.amount;
  return total;
}

// Compares code and ticker only. When mergeTrades folds trades together, the first reason's
// deviation and threshold are the ones kept.
bool sameReason(const Reason& a, const Reason& b) { return a.code == b.code && a.ticker == b.ticker; }

Reason reason(const char* code) { return Reason{code, {}, {}, {}}; }

// The deviations of the drift phase and the out-of-band list, over one fixed total.
struct Deviations {
  // All deviations are measured against one total fixed at construction, but book values are read
  // live. Trades applied to the book therefore change later deviations, while the targets stay
  // put.
  Deviations(const Book& b, const std::map<std::string, Decimal, std::less<>>& p, const Tolerance& t, Decimal sum)
      : book(b), pct(p), tolerance(t), total(std::move(sum)) {
    // The total is fixed for the whole drift phase, so each target's value is too: computed once
    // rather than at every comparison of the pairing loops.
    for (const auto& [ticker, share] : pct) targets.emplace(ticker, total * share / kHundred);
  }

  const Book& book;
  const std::map<std::string, Decimal, std::less<>>& pct;
  const Tolerance& tolerance;
  Decimal total;
  std::map<std::string, Decimal, std::less<>> targets;

  const Decimal& target(const std::string& t) const { return targets.at(t); }
  Decimal valueDeviation(const std::string& t) const { return book.value(t) - target(t); }
  // Example with total 1000, share 20 and value 250. PlnOnly gives 250 - 200 = 50, AbsolutePp
  // gives 25 - 20 = 5 points, and Relative gives 5 / 20 * 100 = 25 percent. A zero share under
  // Relative falls back to points.
  Decimal presetDeviation(const std::string& t) const {
    if (tolerance.preset == Preset::PlnOnly) return valueDeviation(t);
    if (total.isZero()) return Decimal();
    const Decimal& p = pct.at(t);
    Decimal d = book.value(t) / total * kHundred - p;
    if (tolerance.preset == Preset::Relative && !p.isZero()) return d / p * kHundred;
    return d;
  }
  // A zero total puts nothing out of band. A zero-share target is out of band as soon as it holds
  // any value. Otherwise the deviation must strictly exceed the threshold, so one equal to it
  // stays in band.
  bool isOutOfBand(const std::string& t) const {
    if (total.isZero()) return false;
    if (pct.at(t).isZero()) return book.value(t).sign() > 0;
    return presetDeviation(t).abs() > tolerance.threshold;
  }
};

// Sorts by the absolute deviation in PLN, largest first, whatever the preset. Equal deviations
// keep their input order.
void stableSortByAbsDeviation(std::vector<std::string>& tickers, const Deviations& dev) {
  std::vector<std::pair<Decimal, std::string>> keyed;
  keyed.reserve(tickers.size());
  for (auto& t : tickers) keyed.emplace_back(dev.valueDeviation(t).abs(), t);
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (std::size_t i = 0; i < tickers.size(); ++i) tickers[i] = keyed[i].second;
}

}  // namespace

const char* presetName(Preset preset) {
  switch (preset) {
    case Preset::AbsolutePp:
      return "ABSOLUTE_PP";
    case Preset::Relative:
      return "RELATIVE";
    case Preset::PlnOnly:
      return "PLN_ONLY";
  }
  return "ABSOLUTE_PP";
}

std::optional<Preset> presetFromName(std::string_view name) {
  if (name == "ABSOLUTE_PP") return Preset::AbsolutePp;
  if (name == "RELATIVE") return Preset::Relative;
  if (name == "PLN_ONLY") return Preset::PlnOnly;
  return std::nullopt;
}

// These are the default thresholds, each in the unit presetDeviation uses for its preset:
// percentage points, percent of the target share, or PLN.
Decimal presetThreshold(Preset preset) {
  switch (preset) {
    case Preset::AbsolutePp:
      return Decimal(5);
    case Preset::Relative:
      return Decimal(25);
    case Preset::PlnOnly:
      return Decimal(1000);
  }
  return Decimal(5);
}

// A ticker that isTreasuryBondTicker accepts maps to its first three letters in upper case,
// grouping every series under its type. Any other ticker is its own strategy ticker.
std::string strategyTickerOf(std::string_view ticker) {
  if (market::isTreasuryBondTicker(ticker)) return market::upperAscii(ticker.substr(0, 3));
  return std::string(ticker);
}

bool isBondType(std::string_view ticker) {
  // Every type has three letters; compared in upper case without a copy (the plan asks this of
  // every ticker it prices).
  if (ticker.size() != 3) return false;
  char upper[3];
  for (std::size_t i = 0; i < 3; ++i) {
    char c = ticker[i];
    upper[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  for (const auto& m : kBondMaturityMonths)
    if (m.type == std::string_view(upper, 3)) return true;
  return false;
}

// Joins account and ticker with '|'. The same key indexes availability, costLots, bondLots and
// avgPriceOverrides.
std::string availabilityKey(std::string_view accountId, std::string_view ticker) {
  std::string key(accountId);
  key += '|';
  key += ticker;
  return key;
}

// A price override always wins over the session price.
std::optional<Decimal> sessionPrice(const Input& input, std::string_view ticker) {
  if (auto it = input.priceOverrides.find(ticker); it != input.priceOverrides.end()) return it->second;
  if (auto it = input.prices.find(ticker); it != input.prices.end()) return it->second;
  return std::nullopt;
}

// Appends the maturity month and two-digit year to the type. For a type listed with 12 months and
// today "2024-03-15": months = 2024*12 + 3 - 1 + 12 = 24302, month 24302 % 12 + 1 = 3, year 2025 %
// 100 = 25, giving "0325". An unknown type or a date shorter than 7 characters throws.
std::string bondSeriesCode(std::string_view type, std::string_view today) {
  std::string upper = market::upperAscii(type);
  int maturity = -1;
  for (const auto& m : kBondMaturityMonths)
    if (m.type == upper) maturity = m.months;
  if (maturity < 0) throw std::invalid_argument("Unknown bond type: " + std::string(type));
  if (today.size() < 7) throw std::invalid_argument("Invalid date: " + std::string(today));
  long year = std::stol(std::string(today.substr(0, 4)));
  long month = std::stol(std::string(today.substr(5, 2)));
  long months = year * 12 + month - 1 + maturity;
  long m = months % 12 + 1;
  long y = (months / 12) % 100;
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02ld%02ld", m, y);
  return upper + buf;
}

// Sorts on the last four characters read as MMYY swapped to YYMM. So "0326" sorts after "1225",
// and codes with equal keys keep their order.
std::vector<std::string> sortBondSeries(std::vector<std::string> codes) {
  auto key = [](const std::string& code) {
    std::string last = code.size() >= 4 ? code.substr(code.size() - 4) : code;
    return last.size() == 4 ? last.substr(2, 2) + last.substr(0, 2) : last;
  };
  std::stable_sort(codes.begin(), codes.end(),
                   [&](const std::string& a, const std::string& b) { return key(a) < key(b); });
  return codes;
}

// A bond target is bought as the series bondSeriesCode names for today, at the bond unit price.
// Any other target is bought under its own ticker at its session price, and an unpriced one gives
// nullopt.
std::optional<Instrument> sessionInstrument(const Input& input, const std::string& strategyTicker) {
  if (isBondType(strategyTicker)) return Instrument{bondSeriesCode(strategyTicker, input.today), kBondUnitPrice};
  if (auto p = sessionPrice(input, strategyTicker)) return Instrument{strategyTicker, *p};
  return std::nullopt;
}

// An invalid top-up, no targets, or shares that do not sum to exactly 100 each return one blocker
// alone. Otherwise each target adds MISSING_PRICE for its unpriced holdings on listed accounts. It
// also adds one for itself when it is not a bond, is ticked on some account and has no positive
// price.
std::vector<Blocker> findSessionBlockers(const Input& input) {
  if (input.doplataCurrency != "PLN" || input.doplata.sign() < 0) return {Blocker{"INVALID_DOPLATA", {}, {}, {}}};
  if (input.targets.empty()) return {Blocker{"NO_TARGETS", {}, {}, {}}};
  Decimal total;
  for (const auto& t : input.targets) total = total + t.pct;
  if (total != kHundred) return {Blocker{"TARGETS_SUM", total, {}, {}}};

  std::set<std::string, std::less<>> accountIds;
  for (const auto& a : input.accounts) accountIds.insert(a.id);
  auto unpriced = [&](const std::string& ticker) {
    auto p = sessionPrice(input, ticker);
    return !p || p->sign() <= 0;
  };
  // Each holding's strategy ticker, worked out once rather than once per target.
  std::vector<std::string> holdingStrategy;
  holdingStrategy.reserve(input.holdings.size());
  for (const auto& h : input.holdings) holdingStrategy.push_back(strategyTickerOf(h.ticker));
  std::vector<Blocker> blockers;
  for (const auto& target : input.targets) {
    std::vector<std::string> missing;
    for (std::size_t i = 0; i < input.holdings.size(); ++i) {
      const Holding& h = input.holdings[i];
      if (holdingStrategy[i] != target.ticker || !accountIds.contains(h.accountId)) continue;
      if (unpriced(h.ticker) && std::find(missing.begin(), missing.end(), h.ticker) == missing.end())
        missing.push_back(h.ticker);
    }
    bool ticked = false;
    for (const auto& a : input.accounts)
      ticked = ticked || input.availability.contains(availabilityKey(a.id, target.ticker));
    if (!isBondType(target.ticker) && ticked && unpriced(target.ticker) &&
        std::find(missing.begin(), missing.end(), target.ticker) == missing.end())
      missing.push_back(target.ticker);
    for (auto& ticker : missing) blockers.push_back(Blocker{"MISSING_PRICE", {}, ticker, {}});
  }
  return blockers;
}

// Accounts whose type is in no group are left out of the result and so of the whole plan. Within a
// group they are ordered by Polish collation of the name, then by id.
std::vector<Account> orderAccountsByPriority(const Input& input) {
  const auto& groups = input.priority ? *input.priority : defaultPriority();
  std::vector<std::pair<std::size_t, Account>> ranked;
  for (const auto& account : input.accounts) {
    for (std::size_t g = 0; g < groups.size(); ++g) {
      if (std::find(groups[g].begin(), groups[g].end(), account.type) != groups[g].end()) {
        ranked.emplace_back(g, account);
        break;
      }
    }
  }
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    int byName = text::comparePolish(a.second.name, b.second.name);
    if (byName != 0) return byName < 0;
    return a.second.id < b.second.id;
  });
  std::vector<Account> out;
  out.reserve(ranked.size());
  for (auto& [g, account] : ranked) out.push_back(std::move(account));
  return out;
}

// IKE and IKZE use the remaining limit when the state is "ok", and otherwise get 0 with a warning.
// OKI gets its limit minus the session value of its holdings; a missing limit or an unpriced
// holding gives 0 with a warning. Other types give nullopt, meaning no cap.
std::optional<Decimal> topUpCapacity(const Input& input, const Account& account, std::vector<Warning>& warnings) {
  if (account.type == "IKE" || account.type == "IKZE") {
    if (account.retirement && account.retirement->state == "ok" && account.retirement->remaining)
      return *account.retirement->remaining;
    warnings.push_back(
        Warning{"RETIREMENT_LIMIT", account.id, {}, account.retirement ? account.retirement->state : "missing"});
    return Decimal();
  }
  if (account.type == "OKI") {
    if (!account.okiLimit) {
      warnings.push_back(Warning{"OKI_NO_LIMIT", account.id, {}, {}});
      return Decimal();
    }
    Decimal held;
    for (const auto& h : input.holdings) {
      if (h.accountId != account.id) continue;
      auto p = sessionPrice(input, h.ticker);
      if (!p) {
        warnings.push_back(Warning{"OKI_UNPRICED_HOLDING", account.id, h.ticker, {}});
        return Decimal();
      }
      held = held + *p * h.units;
    }
    Decimal capacity = *account.okiLimit - held;
    return capacity.sign() > 0 ? capacity : Decimal();
  }
  return std::nullopt;
}

// Serves the largest deficits first. Each gets the least of its deficit, the money remaining and
// the capacity, rounded down to whole units. For example, deficit 1050, price 100 and 2000
// remaining buy 10 units for 1000, marked rounded. A buy below minTrade is suppressed and spends
// nothing.
TopUpAllocation allocateTopUp(std::vector<Candidate> candidates, const Decimal& remainingAtStart,
                              const std::optional<Decimal>& capacityAtStart, const Decimal& minTrade) {
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.deficit > b.deficit; });
  TopUpAllocation out;
  Decimal remaining = remainingAtStart;
  std::optional<Decimal> capacity = capacityAtStart;
  for (const auto& c : candidates) {
    Decimal amount = c.deficit < remaining ? c.deficit : remaining;
    bool capped = false;
    if (capacity && *capacity < amount) {
      amount = *capacity;
      capped = true;
    }
    Decimal units = floorDecimal(amount / c.unitPrice);
    if (units.sign() <= 0) continue;
    Decimal cost = c.unitPrice * units;
    if (cost < minTrade) {
      out.suppressed.push_back(c.ticker);
      continue;
    }
    out.buys.push_back(TopUpBuy{c.ticker, units, cost, capped, cost < amount});
    remaining = remaining - cost;
    if (capacity) capacity = *capacity - cost;
  }
  out.spent = remainingAtStart - remaining;
  return out;
}

// Trades of the same side and ticker are summed, keeping each distinct reason once. The account is
// not compared, so this works on one account's trades.
std::vector<Trade> mergeTrades(const std::vector<Trade>& trades) {
  std::vector<Trade> merged;
  for (const auto& trade : trades) {
    auto same = std::find_if(merged.begin(), merged.end(),
                             [&](const Trade& m) { return m.side == trade.side && m.ticker == trade.ticker; });
    if (same == merged.end()) {
      merged.push_back(trade);
      continue;
    }
    same->units = same->units + trade.units;
    same->amount = same->amount + trade.amount;
    for (const auto& r : trade.reasons)
      if (std::none_of(same->reasons.begin(), same->reasons.end(), [&](const Reason& x) { return sameReason(x, r); }))
        same->reasons.push_back(r);
  }
  return merged;
}

// Cancels a trade against an opposite one of the same ticker at the same unit price, compared by
// cross-multiplying to avoid division. SELL 5 for 500 against BUY 3 for 300 leaves SELL 2 for 200,
// and equal units cancel fully. Sells are listed before buys.
std::vector<Trade> netTrades(const std::vector<Trade>& trades) {
  std::vector<Trade> kept;
  for (const auto& trade : trades) {
    auto match = std::find_if(kept.begin(), kept.end(), [&](const Trade& k) {
      return k.ticker == trade.ticker && k.side != trade.side && trade.amount * k.units == k.amount * trade.units;
    });
    if (match == kept.end()) {
      kept.push_back(trade);
      continue;
    }
    Trade other = *match;
    kept.erase(match);
    if (other.units != trade.units) {
      const Trade& larger = other.units > trade.units ? other : trade;
      const Trade& smaller = other.units > trade.units ? trade : other;
      Trade rest = larger;
      rest.units = larger.units - smaller.units;
      rest.amount = larger.amount - smaller.amount;
      kept.push_back(std::move(rest));
    }
  }
  std::vector<Trade> out;
  out.reserve(kept.size());
  for (const auto& t : kept)
    if (t.side == "SELL") out.push_back(t);
  for (const auto& t : kept)
    if (t.side == "BUY") out.push_back(t);
  return out;
}

Output computeRebalancingSession(const Input& input) {
  Output out;
  const std::vector<Account> accounts = orderAccountsByPriority(input);
  std::map<std::string, Decimal, std::less<>> pct;
  std::vector<std::string> tickers;
  for (const auto& t : input.targets) {
    pct.emplace(t.ticker, t.pct);
    tickers.push_back(t.ticker);
  }
  std::set<std::string, std::less<>> orderedIds;
  for (const auto& a : accounts) orderedIds.insert(a.id);
  auto available = [&](const std::string& account, const std::string& ticker) {
    return input.availability.contains(availabilityKey(account, ticker));
  };
  auto tickedAnywhere = [&](const std::string& ticker) {
    return std::any_of(accounts.begin(), accounts.end(), [&](const Account& a) { return available(a.id, ticker); });
  };

  for (const auto& h : input.holdings)
    if (orderedIds.contains(h.accountId) && !pct.contains(strategyTickerOf(h.ticker)))
      out.warnings.push_back(Warning{"OUTSIDE_STRATEGY", h.accountId, h.ticker, {}});
  for (const auto& t : tickers)
    if (!tickedAnywhere(t)) out.warnings.push_back(Warning{"NOT_AVAILABLE", {}, t, {}});
  std::vector<std::optional<Decimal>> capacity;
  capacity.reserve(accounts.size());
  // Capacities are worked out before blockers are checked, so their warnings are reported even for
  // a blocked plan.
  for (const auto& a : accounts) capacity.push_back(topUpCapacity(input, a, out.warnings));

  out.blockers = findSessionBlockers(input);
  if (!out.blockers.empty()) {
    out.blocked = true;
    return out;
  }

  Book book(input);
  for (const auto& t : tickers) book.enterTarget(t);
  for (const auto& h : input.holdings) {
    if (!orderedIds.contains(h.accountId) || !pct.contains(strategyTickerOf(h.ticker))) continue;
    // The book starts from the holdings of strategy tickers on ordered accounts, valued at session
    // prices.
    book.apply(h.accountId, h.ticker, h.units, book.price(h.ticker) * h.units);
  }

  // Top-up: the furthest-below targets first, account by account in priority order.
  std::set<std::string, std::less<>> suppressed;
  std::vector<std::vector<Trade>> accountTrades(accounts.size());
  // Deficits are measured against the value the portfolio will have once the whole top-up is
  // invested.
  const Decimal targetTotal = book.total() + input.doplata;
  Decimal remaining = input.doplata;
  for (std::size_t i = 0; i < accounts.size(); ++i) {
    const Account& account = accounts[i];
    // Skips the account once no money is left or its cap is used up. An account with no cap
    // (nullopt) is never skipped for capacity.
    if (remaining.sign() <= 0 || (capacity[i] && capacity[i]->sign() <= 0)) continue;
    std::vector<Candidate> candidates;
    std::map<std::string, Instrument, std::less<>> instruments;
    for (const auto& t : tickers) {
      if (!available(account.id, t)) continue;
      auto instrument = sessionInstrument(input, t);
      if (!instrument) continue;
      // For example, with targetTotal 10000, share 30 and value 2500, the deficit is 3000 - 2500 =
      // 500.
      Decimal deficit = targetTotal * pct.at(t) / kHundred - book.value(t);
      if (deficit.sign() <= 0) continue;
      candidates.push_back(Candidate{t, deficit, instrument->price});
      instruments.emplace(t, *instrument);
    }
    TopUpAllocation allocation = allocateTopUp(std::move(candidates), remaining, capacity[i], input.tolerance.minTrade);
    out.summary.suppressedDoplata += static_cast<int>(allocation.suppressed.size());
    suppressed.insert(allocation.suppressed.begin(), allocation.suppressed.end());
    remaining = remaining - allocation.spent;
    for (const auto& buy : allocation.buys) {
      const Instrument& instrument = instruments.at(buy.ticker);
      Trade trade{account.id, instrument.ticker, buy.ticker, "BUY", buy.units, buy.amount, {}, {}, {}};
      trade.reasons.push_back(reason("UNDERWEIGHT"));
      if (isTaxFree(account)) trade.reasons.push_back(reason("TAX_FREE_ACCOUNT"));
      if (buy.capped)
        trade.reasons.push_back(reason(account.type == "OKI" ? "CAPPED_BY_OKI_LIMIT" : "CAPPED_BY_LIMIT"));
      if (buy.rounded) trade.reasons.push_back(reason("ROUNDED"));
      book.apply(account.id, instrument.ticker, buy.units, buy.amount);
      accountTrades[i].push_back(std::move(trade));
    }
  }

  // Drift: pair a sale of an overweight target with a purchase of an underweight one per account.
  const Deviations dev{book, pct, input.tolerance, book.total()};
  Decimal positiveNeeds;
  for (std::size_t i = 0; i < accounts.size(); ++i) {
    const Account& account = accounts[i];
    std::vector<Trade>& trades = accountTrades[i];
    std::set<std::pair<std::string, std::string>> corrected;

    auto correctPair = [&](const std::string& seller, const std::string& buyer, const std::string& trigger) {
      // Each seller and buyer pair is tried at most once per account, even when several triggers
      // reach it.
      if (!corrected.insert({seller, buyer}).second) return;
      // The amount is the least of the three; once one of them is not positive nothing is traded,
      // so the later ones are not worked out (most pairs of a trigger meet a seller already corrected).
      Decimal amount = dev.valueDeviation(seller);
      if (amount.sign() <= 0) return;
      Decimal buyerDeviation = dev.valueDeviation(buyer).abs();
      if (buyerDeviation < amount) amount = buyerDeviation;
      if (amount.sign() <= 0) return;
      Decimal heldValue = book.heldValue(account.id, seller);
      if (heldValue < amount) amount = heldValue;
      if (amount.sign() <= 0) return;
      auto instrument = sessionInstrument(input, buyer);
      if (!instrument) return;
      std::vector<Sale> floorSales = planSales(book, account.id, seller, amount, Rounding::Floor);
      Decimal floorTotal = salesTotal(floorSales);
      // The buy is sized from what the floor sale plan would raise, in whole units of the buyer.
      Decimal units = floorDecimal(floorTotal / instrument->price);
      if (units.sign() <= 0) return;
      Decimal buyAmount = instrument->price * units;
      std::vector<Sale> ceilSales = planSales(book, account.id, seller, buyAmount, Rounding::Ceil);
      // The ceiling plan, which covers the exact buy amount, is used unless it raises more than
      // the floor plan.
      const std::vector<Sale>& sales = salesTotal(ceilSales) > floorTotal ? floorSales : ceilSales;
      // A pair below minTrade counts as suppressed and marks both tickers for the BELOW_MIN cause.
      // Nothing is applied to the book.
      if (buyAmount < input.tolerance.minTrade) {
        ++out.summary.suppressedCorrection;
        suppressed.insert(seller);
        suppressed.insert(buyer);
        return;
      }
      std::vector<Reason> reasons{
          Reason{"DRIFT", trigger, dev.presetDeviation(trigger).abs(), input.tolerance.threshold}};
      if (isTaxFree(account)) reasons.push_back(reason("TAX_FREE_ACCOUNT"));
      std::vector<Trade> made;
      for (const auto& sale : sales)
        made.push_back(Trade{account.id, sale.ticker, seller, "SELL", sale.units, sale.amount, reasons, {}, {}});
      Trade buy{account.id, instrument->ticker, buyer, "BUY", units, buyAmount, reasons, {}, {}};
      if (buyAmount < amount) buy.reasons.push_back(reason("ROUNDED"));
      // Both legs are applied to the book at once, so later pairs and triggers see the moved
      // values through dev.
      for (const auto& sale : sales) book.apply(account.id, sale.ticker, -sale.units, -sale.amount);
      book.apply(account.id, instrument->ticker, units, buyAmount);
      for (auto& t : made) trades.push_back(std::move(t));
      trades.push_back(std::move(buy));
    };

    // Which targets may be bought here: asked of every target for every trigger below.
    std::vector<char> availableHere(tickers.size());
    for (std::size_t i = 0; i < tickers.size(); ++i) availableHere[i] = available(account.id, tickers[i]);
    std::vector<std::string> triggers;
    for (std::size_t i = 0; i < tickers.size(); ++i) {
      const std::string& t = tickers[i];
      if (!dev.isOutOfBand(t)) continue;
      bool overweight = dev.valueDeviation(t).sign() > 0;
      // Triggers are out-of-band targets this account can act on: overweight ones it holds, or
      // underweight ones it may buy.
      if ((overweight && book.heldValue(account.id, t).sign() > 0) || (!overweight && availableHere[i]))
        triggers.push_back(t);
    }
    stableSortByAbsDeviation(triggers, dev);
    for (const auto& trigger : triggers) {
      // Checked again because pairs from earlier triggers may already have brought this target
      // into band.
      if (!dev.isOutOfBand(trigger)) continue;
      bool overweight = dev.valueDeviation(trigger).sign() > 0;
      // Every target's deviation as the book stands before this trigger's pairs: it picks the
      // partners and orders them, largest first (stable).
      std::vector<std::pair<Decimal, std::size_t>> partners;
      for (std::size_t i = 0; i < tickers.size(); ++i) {
        const std::string& t = tickers[i];
        if (t == trigger) continue;
        Decimal deviation = dev.valueDeviation(t);
        int sign = deviation.sign();
        if (overweight ? (sign < 0 && availableHere[i]) : (sign > 0 && book.heldValue(account.id, t).sign() > 0))
          partners.emplace_back(deviation.abs(), i);
      }
      std::stable_sort(partners.begin(), partners.end(),
                       [](const auto& a, const auto& b) { return a.first > b.first; });
      for (const auto& [size, i] : partners) {
        if (overweight)
          correctPair(trigger, tickers[i], trigger);
        else
          correctPair(tickers[i], trigger, trigger);
      }
    }

    // Merging first leaves at most one trade per side and instrument, which netting then cancels
    // pairwise.
    std::vector<Trade> netted = netTrades(mergeTrades(trades));
    if (netted.empty()) continue;
    Decimal need;
    // Buys minus sells: a positive balance is the deposit the account needs, a negative one is
    // cash left over.
    for (const auto& t : netted) need = t.side == "BUY" ? need + t.amount : need - t.amount;
    AccountCash cash{account.id, {}, {}};
    if (need.sign() > 0) {
      cash.deposit = need;
      positiveNeeds = positiveNeeds + need;
    } else if (need.sign() < 0) {
      cash.leftover = -need;
    }
    out.summary.accountCash.push_back(cash);
    for (auto& t : netted) out.trades.push_back(std::move(t));
  }

  // Capital-gains estimates of sales on taxable accounts, oldest lots first.
  std::map<std::string, const Account*, std::less<>> byId;
  for (const auto& a : accounts) byId.emplace(a.id, &a);
  for (auto& trade : out.trades) {
    if (trade.side != "SELL" || byId.at(trade.accountId)->type != "REGULAR") continue;
    std::string key = availabilityKey(trade.accountId, trade.ticker);
    auto lotsIt = input.costLots.find(key);
    // Works on a copy of the lots, so the input is not consumed. After merging and netting, each
    // key has at most one sale.
    std::vector<CostLot> lots = lotsIt == input.costLots.end() ? std::vector<CostLot>{} : lotsIt->second.lots;
    std::optional<std::string> lastAdjustment =
        lotsIt == input.costLots.end() ? std::nullopt : lotsIt->second.lastPriceAdjustment;
    FifoResult fifo = takeFifo(lots, trade.units);
    // The first costed foreign slice gives the currency sellProceedsPln uses when the ticker has
    // no native price.
    std::optional<std::string> foreign;
    for (const auto& slice : fifo.slices)
      if (slice.unitCost && slice.currency != "PLN") {
        foreign = slice.currency;
        break;
      }
    Proceeds proceeds = sellProceedsPln(input, trade, foreign);
    auto avg = input.avgPriceOverrides.find(key);
    trade.belka = estimateBelka(fifo, lastAdjustment, proceeds, input.fxT1,
                                avg == input.avgPriceOverrides.end() ? std::nullopt : std::optional(avg->second));
    if (proceeds.fee) trade.redemptionFee = proceeds.fee;
    ++out.summary.taxableSells;
    if (!trade.belka->unknownCost) out.summary.totalBelka = out.summary.totalBelka + trade.belka->tax;
  }

  out.summary.unallocatedDoplata = input.doplata - positiveNeeds;
  for (const auto& t : tickers) {
    if (!dev.isOutOfBand(t)) continue;
    std::string cause = "NO_CAPACITY";
    // The cause is NOT_AVAILABLE for an underweight target ticked nowhere, BELOW_MIN for one a
    // suppressed buy or pair touched, and NO_CAPACITY otherwise.
    if (dev.valueDeviation(t).sign() < 0 && !tickedAnywhere(t))
      cause = "NOT_AVAILABLE";
    else if (suppressed.contains(t))
      cause = "BELOW_MIN";
    out.summary.outOfBand.push_back(OutOfBand{t, dev.presetDeviation(t), cause});
  }
  return out;
}

Decimal floorDecimal(const Decimal& value) {
  // Whichever way toDecimalPlaces rounds, stepping down when it rounded up gives the floor. For
  // example, 2.7 rounded to 3 gives 2, and 2.3 rounded to 2 stays 2.
  Decimal rounded = value.toDecimalPlaces(0);
  return rounded > value ? rounded - Decimal(1) : rounded;
}

Decimal ceilDecimal(const Decimal& value) {
  // Stepping up when it rounded down gives the ceiling. For example, 2.3 rounded to 2 gives 3, and
  // 2.7 rounded to 3 stays 3.
  Decimal rounded = value.toDecimalPlaces(0);
  return rounded < value ? rounded + Decimal(1) : rounded;
}

}  // namespace vexilor::rebalancing
