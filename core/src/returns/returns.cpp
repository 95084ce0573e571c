// The returns engine: one pass over the transactions values the portfolio at the base day, at each
// day money came in or went out (just before and after it) and today; from those values the
// time-weighted return, from the flows the money-weighted one.
#include "returns/returns.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <stdexcept>
#include <unordered_map>

#include "bonds/bond_valuation.h"
#include "dates/dates.h"
#include "market/bond_tickers.h"
#include "money/money.h"
#include "returns/decimal_pow.h"
#include "text/unicode.h"
#include "valuation/cash.h"
#include "valuation/scope.h"

namespace vexilor::returns {

using valuation::Account;
using valuation::Asset;
using valuation::Transaction;
namespace chr = std::chrono;

// ---------------------------------------------------------------------------------------------
// Days and months

std::string dayText(DayNumber day) {
  chr::year_month_day ymd{chr::sys_days{chr::days{day}}};
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                static_cast<unsigned>(ymd.day()));
  return buf;
}

namespace {

bool digitsAt(std::string_view text, std::size_t from, std::size_t count, int& out) {
  out = 0;
  for (std::size_t i = from; i < from + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    out = out * 10 + (text[i] - '0');
  }
  return true;
}

}  // namespace

std::optional<DayNumber> parseDay(std::string_view text) {
  int y = 0, m = 0, d = 0;
  if (text.size() != 10 || text[4] != '-' || text[7] != '-' || !digitsAt(text, 0, 4, y) || !digitsAt(text, 5, 2, m) ||
      !digitsAt(text, 8, 2, d))
    return std::nullopt;
  // The civil calendar worked out directly (the history holds a hundred thousand dates to read).
  static constexpr int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  if (m < 1 || m > 12 || d < 1 || d > kMonthDays[m - 1] + (m == 2 && leap ? 1 : 0)) return std::nullopt;
  // Days from 1970-01-01, counting years from March so that the leap day ends a year.
  std::int64_t year = y - (m <= 2 ? 1 : 0);
  std::int64_t era = (year >= 0 ? year : year - 399) / 400;  // January and February of year 0 count in year -1
  std::int64_t yearOfEra = year - era * 400;
  std::int64_t dayOfYear = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

DayNumber dayOfInstant(std::int64_t ms) {
  std::int64_t day = ms / 86'400'000;
  return (ms % 86'400'000 < 0) ? day - 1 : day;
}

MonthNumber monthOfDay(DayNumber day) {
  chr::year_month_day ymd{chr::sys_days{chr::days{day}}};
  return static_cast<MonthNumber>(static_cast<int>(ymd.year())) * 12 + static_cast<unsigned>(ymd.month()) - 1;
}

std::string monthText(MonthNumber month) {
  char buf[16];
  std::int64_t year = month >= 0 ? month / 12 : (month - 11) / 12;
  std::snprintf(buf, sizeof buf, "%04lld-%02lld", static_cast<long long>(year),
                static_cast<long long>(month - year * 12 + 1));
  return buf;
}

std::optional<MonthNumber> parseMonth(std::string_view text) {
  int y = 0, m = 0;
  if (text.size() != 7 || text[4] != '-' || !digitsAt(text, 0, 4, y) || !digitsAt(text, 5, 2, m) || m < 1 || m > 12)
    return std::nullopt;
  return static_cast<MonthNumber>(y) * 12 + m - 1;
}

std::string_view priceAgeQuality(std::optional<std::int64_t> days) {
  if (!days) return "hidden";
  if (*days <= 7) return "exact";
  if (*days <= 35) return "approximate";
  return "hidden";
}

namespace {

class AskingCursor : public CloseCursor {
 public:
  AskingCursor(const History& history, std::string_view ticker) : history_(history), ticker_(ticker) {}
  const Close* at(DayNumber day) override {
    current_ = history_.close(ticker_, day);
    ++asked_;
    return current_ ? &*current_ : nullptr;
  }
  std::uint64_t stamp() const override { return asked_; }

 private:
  const History& history_;
  std::string ticker_;
  std::optional<Close> current_;
  std::uint64_t asked_ = 0;
};

}  // namespace

std::unique_ptr<CloseCursor> History::closeCursor(std::string_view ticker) const {
  return std::make_unique<AskingCursor>(*this, ticker);
}

// ---------------------------------------------------------------------------------------------
// Periods

bool isPeriodId(std::string_view id) { return id == "YTD" || id == "1Y" || id == "3Y" || id == "ALL"; }

DayNumber periodStart(std::string_view period, DayNumber today, DayNumber firstActivity) {
  chr::year_month_day ymd{chr::sys_days{chr::days{today}}};
  if (period == "YTD") return chr::sys_days{ymd.year() / chr::January / 1}.time_since_epoch().count();
  if (period == "1Y" || period == "3Y") {
    int years = period == "1Y" ? 1 : 3;
    unsigned day = static_cast<unsigned>(ymd.day());
    if (ymd.month() == chr::February && day == 29) day = 28;
    chr::year_month_day back{ymd.year() - chr::years{years}, ymd.month(), chr::day{day}};
    return chr::sys_days{back}.time_since_epoch().count() + 1;
  }
  return firstActivity;
}

// ---------------------------------------------------------------------------------------------
// Annualisation

std::optional<Decimal> annualizeReturn(const Decimal& r, std::int64_t days, bool fromCumulative) {
  Decimal base = Decimal(1) + r;
  if (base.sign() <= 0 || days <= 0) return std::nullopt;
  Decimal exponent =
      fromCumulative ? Decimal(kAnnualisationDays) / Decimal(days) : Decimal(days) / Decimal(kAnnualisationDays);
  try {
    return decimalPow(base, exponent) - Decimal(1);
  } catch (const Decimal::NonFiniteError&) {
    return std::nullopt;
  }
}

// ---------------------------------------------------------------------------------------------
// Exchange rates

Decimal FxResolver::rate(std::string_view currency, DayNumber day) {
  if (currency == "PLN") return Decimal(1);
  // A code stored as "pln" or " usd" (an imported or restored row) takes the rate of the currency it
  // names, as the net worth values it; rows whose code names no currency were left out before.
  if (!valuation::isHeldCurrencyCode(currency))
    if (std::string held = valuation::heldCurrencyCode(currency); held != currency) return rate(held, day);
  if (auto major = majorCurrencyOf(currency)) {
    Decimal r = rate(*major, day);
    return r.isZero() ? r : r / Decimal(100);
  }
  if (auto mid = history_->fxMid(currency, day); mid && mid->sign() > 0) return *mid;
  if (std::find(missing_.begin(), missing_.end(), currency) == missing_.end()) missing_.emplace_back(currency);
  auto it = forward_.find(currency);
  if (it == forward_.end()) {
    std::optional<Decimal> found;
    if (auto next = history_->firstRateAfter(currency, day, end_)) found = next->second;
    it = forward_.emplace(std::string(currency), found).first;
  }
  if (it->second) return *it->second;
  unavailable_ = true;
  return Decimal();
}

TwrChain linkTimeWeighted(const Decimal& start, const std::vector<TwrDay>& days, const std::optional<Decimal>& end) {
  TwrChain out;
  Decimal previous = start;
  std::optional<Decimal> carry;  // money taken out that left the portfolio empty
  for (const TwrDay& day : days) {
    const Decimal& F = day.flow;
    const Decimal& after = day.after;
    if (previous.isZero() && F.sign() > 0) {
      out.factor = out.factor * (after / F);
      ++out.links;
      carry.reset();
    } else if (previous.isZero() && F.sign() < 0 && carry) {
      if (!carry->isZero()) out.factor = out.factor * ((*carry + -F) / *carry);
      *carry = *carry + -F;
    } else if (!previous.isZero() && F.sign() > 0) {
      Decimal before = day.before.value_or(Decimal());
      // before + F is zero only when the value before was negative, which voids the return anyway.
      Decimal grown = before + F;
      if (!grown.isZero()) out.factor = out.factor * (before / previous) * (after / grown);
      ++out.links;
      carry.reset();
    } else if (!previous.isZero() && F.sign() < 0) {
      out.factor = out.factor * ((after - F) / previous);
      ++out.links;
      if (after.isZero())
        carry = -F;
      else
        carry.reset();
    }
    previous = after;
  }
  if (end && !previous.isZero()) {
    out.factor = out.factor * (*end / previous);
    ++out.links;
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Performance

namespace {

constexpr std::string_view kAssetTypes[] = {"BUY", "SELL", "DIVIDEND", "INTEREST", "PRICE_ADJUSTMENT"};
constexpr std::string_view kCashTypes[] = {"BUY", "SELL", "DIVIDEND", "INTEREST", "DEPOSIT", "WITHDRAWAL"};

bool oneOf(std::string_view type, const auto& list) {
  return std::find(std::begin(list), std::end(list), type) != std::end(list);
}

Decimal number(double value) {
  Decimal out;
  if (Decimal::fromDouble(value, out) != Decimal::Parsed::Ok) return Decimal();
  return out;
}

struct Entry {
  const Transaction* tx = nullptr;
  DayNumber date = 0;
  const Asset* asset = nullptr;
  bool assetTracked = false;
  bool cashTracked = false;
  const bonds::BondSeries* series = nullptr;  // an asset-tracked treasury bond
  Decimal quantity, price, fee;
};

struct Price {
  Decimal price;
  std::string currency;
  DayNumber day = 0;
};

// Values the portfolio at non-decreasing days, applying each entry once as the days pass.
class PortfolioValuer {
 public:
  using FallbackFn = std::function<void(const Asset&)>;
  // `slot` starts as kNoSlot and is the callee's to keep: it finds the asset's record again without a look-up.
  using AgeFn = std::function<void(const Asset&, std::optional<std::int64_t>, std::size_t& slot)>;
  static constexpr std::size_t kNoSlot = static_cast<std::size_t>(-1);

  PortfolioValuer(const std::vector<Entry>& entries,
                  const std::unordered_map<std::string_view, const Account*>& accounts, const History& history,
                  FxResolver& fx, const std::unordered_set<std::string>& ownSourced, FallbackFn fallback, AgeFn age)
      : entries_(entries),
        accounts_(accounts),
        history_(history),
        fx_(fx),
        ownSourced_(ownSourced),
        fallback_(std::move(fallback)),
        age_(std::move(age)),
        applied_(entries.size(), 0) {}

  Decimal value(DayNumber day, bool before = false) {
    while (next_ < entries_.size() && (entries_[next_].date < day || (!before && entries_[next_].date == day))) {
      // A price set taken early (for the value before a day's flows) sets its price again in its own
      // place: a trade of that day recorded before it must not have the last word on the price.
      if (!applied_[next_] || isPriceSet(entries_[next_])) apply(entries_[next_]);
      applied_[next_] = 1;
      ++next_;
    }
    if (before) {
      // Price adjustments without a quantity only set a price: that of the day counts before its flows.
      for (std::size_t i = next_; i < entries_.size() && entries_[i].date == day; ++i) {
        const Entry& e = entries_[i];
        if (!applied_[i] && isPriceSet(e)) {
          apply(e);
          applied_[i] = 1;
        }
      }
    }
    return total(day);
  }

 private:
  struct RateOfDay {
    std::string currency;
    DayNumber day;
    Decimal rate;
    std::uint64_t stamp;  // changes whenever the rate does
  };
  struct Holding {
    const Asset* asset;
    Decimal quantity;
    std::optional<Price> lastTrade;
    bool ownSourced = false;
    bool reported = false;  // as valued from its trades (no source of its own): said once is enough
    std::size_t ageSlot = kNoSlot;
    std::unique_ptr<CloseCursor> closes;  // the days asked never decrease
    // The last value worked out (quantity x price x rate) and what it was worked out from: most
    // days' look-ups find the same close and rate as the day before, or the same day's other value.
    // What the value was worked out from, as stamps that change whenever the quantity, the price
    // or the rate may have: comparing them costs nothing next to comparing the decimals.
    bool valued = false;
    std::uint64_t quantityStamp = 0, tradeStamp = 0;
    std::uint64_t valuedQuantity = 0, valuedPrice = 0, valuedRate = 0;
    const void* valuedRateOf = nullptr;
    Decimal value;
    RateOfDay* rate = nullptr;  // of the currency valued last (rates_ keeps its entries in place)
  };
  struct BondGroup {
    const Asset* asset;
    const bonds::BondSeries* series;
    std::vector<bonds::BondTransaction> transactions;
    std::vector<bonds::BondLot> lots;
    bool dirty = false;
    std::optional<DayNumber> valuedDay;  // the day of `value`, while the lots are unchanged
    Decimal value;
  };
  struct Cash {
    const Account* account;
    Decimal amount;
  };

  // A correction of no quantity on a holding valued by its trades: it only sets a price, so applying
  // it again changes nothing but which price is the last.
  static bool isPriceSet(const Entry& e) {
    return e.assetTracked && !e.series && e.tx->type == "PRICE_ADJUSTMENT" && e.quantity.isZero();
  }

  void apply(const Entry& e) {
    const Transaction& tx = *e.tx;
    if (e.assetTracked && e.series) {
      std::string& key = bondKey_;  // kept between entries: no allocation per entry
      key.assign(e.asset->id).append(1, '\n').append(tx.accountId);
      if (e.asset->granular()) {
        key.append(1, '\n');
        if (tx.subPortfolioId)
          key.append(1, '=').append(*tx.subPortfolioId);
        else
          key.append(1, '-');
      }
      auto it = bondIndex_.find(key);
      if (it == bondIndex_.end()) {
        it = bondIndex_.emplace(key, bonds_.size()).first;
        bonds_.push_back({e.asset, e.series, {}, {}, false, std::nullopt, Decimal()});
      }
      BondGroup& group = bonds_[it->second];
      group.transactions.push_back({bonds::bondTransactionType(tx.type), bonds::Day{chr::days{e.date}}, e.quantity});
      group.dirty = true;
    } else if (e.assetTracked) {
      // By the asset's record: one record per asset id.
      auto [it, added] = holdingIndex_.try_emplace(e.asset, holdings_.size());
      if (added) {
        holdings_.push_back({e.asset, Decimal(), std::nullopt, ownSourced_.count(e.asset->id) > 0});
        holdings_.back().closes = history_.closeCursor(e.asset->ticker);
      }
      Holding& h = holdings_[it->second];
      ++holdingsEpoch_;
      if (tx.type == "BUY" || tx.type == "PRICE_ADJUSTMENT") h.quantity = h.quantity + e.quantity;
      if (tx.type == "SELL") h.quantity = h.quantity - e.quantity;
      ++h.quantityStamp;
      bool trade = tx.type == "BUY" || tx.type == "SELL" || (tx.type == "PRICE_ADJUSTMENT" && e.quantity.isZero());
      if (trade && e.price.sign() > 0) {
        h.lastTrade = Price{e.price, tx.currency, e.date};
        ++h.tradeStamp;
      }
    }
    if (e.cashTracked) {
      auto acc = accounts_.find(tx.accountId);
      if (acc == accounts_.end()) return;
      const Account& account = *acc->second;
      bool in = tx.type == "DEPOSIT" || tx.type == "DIVIDEND" || tx.type == "INTEREST" || tx.type == "SELL";
      bool out = tx.type == "WITHDRAWAL" || tx.type == "BUY";
      if (!in && !out) return;
      Decimal amount = e.quantity * e.price;
      Decimal fee = e.fee;
      if (!valuation::sameCurrency(tx.currency, account.currency)) {
        Decimal accountRate = fx_.rate(account.currency, e.date);
        Decimal txRate = fx_.rate(tx.currency, e.date);
        // No rate at all for the account's currency: the whole result is void (no-fx), nothing to convert.
        if (accountRate.isZero()) return;
        Decimal factor = txRate / accountRate;
        amount = amount * factor;
        fee = fee * factor;
      }
      Decimal effect = in ? amount - fee : -amount - fee;
      auto [it, added] = cashIndex_.try_emplace(&account, cash_.size());
      if (added) cash_.push_back({&account, Decimal()});
      cash_[it->second].amount = cash_[it->second].amount + effect;
    }
  }

  Decimal holdingsTotal(DayNumber day) {
    Decimal sum;
    for (Holding& h : holdings_) {
      if (h.quantity.isZero()) continue;
      const Asset& asset = *h.asset;
      const Close* close = h.closes->at(day);
      // The price is the day's close or the last trade's, whichever counts: pointed at, not copied.
      const Decimal* price = nullptr;
      const std::string* currency = nullptr;
      bool fromClose = false;
      if (h.ownSourced) {
        age_(asset, close ? std::optional<std::int64_t>(day - close->date) : std::nullopt, h.ageSlot);
        fromClose = close != nullptr;
      } else {
        if (!h.reported) fallback_(asset);
        h.reported = true;
        fromClose = close && (!h.lastTrade || close->date >= h.lastTrade->day);
      }
      if (fromClose) {
        price = &close->close;
        currency = &close->currency;
      } else if (h.lastTrade) {
        price = &h.lastTrade->price;
        currency = &h.lastTrade->currency;
      }
      if (!price) continue;
      // The rate of the currency this holding was valued in before, found without a search when
      // it is the same currency.
      h.rate = h.rate && h.rate->currency == *currency ? &refreshed(*h.rate, day) : &rateOn(*currency, day);
      const RateOfDay& rate = *h.rate;
      std::uint64_t priceStamp = fromClose ? h.closes->stamp() << 1 : (h.tradeStamp << 1) | 1;
      if (!h.valued || h.valuedQuantity != h.quantityStamp || h.valuedPrice != priceStamp || h.valuedRateOf != &rate ||
          h.valuedRate != rate.stamp) {
        h.value = h.quantity * *price * rate.rate;
        h.valued = true;
        h.valuedQuantity = h.quantityStamp;
        h.valuedPrice = priceStamp;
        h.valuedRateOf = &rate;
        h.valuedRate = rate.stamp;
      }
      sum = sum + h.value;
    }
    return sum;
  }

  Decimal total(DayNumber day) {
    // The holdings' part of a day's value, unless the same day was valued with the same holdings:
    // the value just before a day's flows and the one after them differ only in what the day's
    // entries changed, often the cash alone. (The price-age and fallback reports of that day were
    // made the first time, and saying them again changes nothing.)
    if (!holdingsValued_ || holdingsDay_ != day || holdingsValuedEpoch_ != holdingsEpoch_) {
      holdingsSum_ = holdingsTotal(day);
      holdingsValued_ = true;
      holdingsDay_ = day;
      holdingsValuedEpoch_ = holdingsEpoch_;
    }
    Decimal sum = holdingsSum_;
    for (BondGroup& group : bonds_) {
      if (group.dirty) {
        group.lots = bonds::buildBondLots(group.transactions);
        group.dirty = false;
        group.valuedDay.reset();
      }
      if (group.lots.empty()) continue;
      if (group.valuedDay != day) {
        group.value = bonds::valueBondHolding(group.series, group.lots, bonds::Day{chr::days{day}}).netValue;
        group.valuedDay = day;
      }
      sum = sum + group.value;
    }
    for (const Cash& c : cash_)
      if (!c.amount.isZero()) sum = sum + c.amount * rateOn(c.account->currency, day).rate;
    return sum;
  }

  // The resolver's rate of a currency on a day, asked once per day and currency: many holdings share
  // a currency, and the resolver answers the same (and records nothing new) when asked again.
  RateOfDay& rateOn(const std::string& currency, DayNumber day) {
    for (RateOfDay& r : rates_)
      if (r.currency == currency) return refreshed(r, day);
    rates_.push_back({currency, day, fx_.rate(currency, day), 0});
    return rates_.back();
  }
  RateOfDay& refreshed(RateOfDay& r, DayNumber day) {
    if (r.day != day) {
      Decimal rate = fx_.rate(r.currency, day);
      if (rate != r.rate) {
        r.rate = rate;
        ++r.stamp;
      }
      r.day = day;
    }
    return r;
  }

  const std::vector<Entry>& entries_;
  const std::unordered_map<std::string_view, const Account*>& accounts_;
  const History& history_;
  FxResolver& fx_;
  const std::unordered_set<std::string>& ownSourced_;
  FallbackFn fallback_;
  AgeFn age_;
  std::vector<char> applied_;
  std::size_t next_ = 0;
  std::vector<Holding> holdings_;
  std::unordered_map<const Asset*, std::size_t> holdingIndex_;
  std::vector<BondGroup> bonds_;
  std::unordered_map<std::string, std::size_t> bondIndex_;
  std::string bondKey_;
  std::vector<Cash> cash_;
  std::unordered_map<const Account*, std::size_t> cashIndex_;
  std::deque<RateOfDay> rates_;  // a deque: a reference handed out stays valid as currencies are added
  // Changes whenever a holding's quantity or last trade does, or a holding is added.
  std::uint64_t holdingsEpoch_ = 0, holdingsValuedEpoch_ = 0;
  bool holdingsValued_ = false;
  DayNumber holdingsDay_ = 0;
  Decimal holdingsSum_;
};

// The flow of an entry into (+) or out of (-) the portfolio, in PLN; zero when the money stays inside
// (both sides tracked) or the transaction lies outside.
Decimal externalFlow(const Entry& e, FxResolver& fx) {
  if (e.assetTracked == e.cashTracked) return Decimal();
  const std::string& type = e.tx->type;
  Decimal gross = e.quantity * e.price;
  Decimal amount;
  int assetSign = 0;
  if (type == "BUY") {
    amount = gross + e.fee;
    assetSign = 1;
  } else if (type == "SELL" || type == "DIVIDEND" || type == "INTEREST") {
    amount = gross - e.fee;
    assetSign = -1;
  } else if (type == "DEPOSIT") {
    amount = gross;
    assetSign = -1;
  } else if (type == "WITHDRAWAL") {
    amount = gross;
    assetSign = 1;
  } else {
    return Decimal();
  }
  Decimal pln = amount * fx.rate(e.tx->currency, e.date);
  int sign = e.assetTracked ? assetSign : -assetSign;
  return sign > 0 ? pln : -pln;
}

}  // namespace

std::optional<PerformanceResult> computePerformance(const PerformanceInput& input) {
  static const std::unordered_set<std::string> kNone;
  const auto& accounts = *input.accounts;
  const auto& assets = *input.assets;
  const auto& transactions = *input.transactions;
  const History& history = *input.history;
  const std::unordered_set<std::string>& ownSourced = input.ownSourced ? *input.ownSourced : kNone;
  valuation::Scope scope(accounts, assets, transactions, input.subPortfolioId);

  std::vector<const Transaction*> ordered;
  ordered.reserve(transactions.size());
  for (const auto& tx : transactions) ordered.push_back(&tx);
  std::stable_sort(ordered.begin(), ordered.end(), [](const Transaction* a, const Transaction* b) {
    return a->date != b->date ? a->date < b->date : a->createdAt < b->createdAt;
  });

  // An account stored without a currency, as an older image can bring it: its rows are damaged, left
  // out as the net worth leaves them out (an account in hundredths is valued through its major
  // currency, as any transaction in hundredths is).
  std::unordered_set<std::string_view> blankAccounts;
  for (const auto& a : accounts)
    if (valuation::isBlankCurrency(a.currency)) blankAccounts.insert(a.id);

  std::vector<Entry> entries;
  std::vector<std::string> excludedBonds;
  std::size_t leftOut = 0;
  std::optional<DayNumber> firstExcludedDay;
  for (const Transaction* tx : ordered) {
    // A date that is no instant has no day, so it is no later than today: the row is damaged.
    if (dates::isCalendarInstant(tx->date) && dayOfInstant(tx->date) > input.today) continue;
    if (valuation::isDamagedRow(*tx) || (!blankAccounts.empty() && blankAccounts.contains(tx->accountId))) {
      // A damaged row counts as nothing rather than as zeros, and is counted so the page can say so.
      if (scope.isAssetTxInScope(*tx) || scope.isCashTxInScope(*tx)) ++leftOut;
      continue;
    }
    const DayNumber day = dayOfInstant(tx->date);
    Entry e;
    e.tx = tx;
    e.date = day;
    if (oneOf(tx->type, kAssetTypes)) {
      const Asset* asset = scope.asset(tx->assetId);
      e.asset = asset;
      if (asset && scope.isAssetTxInScope(*tx)) {
        bool bondPattern = market::isTreasuryBondTicker(asset->ticker);
        const bonds::BondSeries* series = nullptr;
        if (market::isValuedBondAsset(asset->isManual, asset->ticker) && input.bondData)
          series = input.bondData->find(text::toUpperCase(std::string_view(asset->ticker)));
        if (series) {
          e.assetTracked = true;
          e.series = series;
        } else if (bondPattern) {
          if (std::find(excludedBonds.begin(), excludedBonds.end(), asset->ticker) == excludedBonds.end())
            excludedBonds.push_back(asset->ticker);
          if (!firstExcludedDay) firstExcludedDay = day;
        } else if (asset->type != valuation::kLiability) {
          e.assetTracked = true;
        }
      }
    }
    if (oneOf(tx->type, kCashTypes) && scope.isCashTxInScope(*tx)) e.cashTracked = true;
    if (!e.assetTracked && !e.cashTracked) continue;
    e.quantity = number(tx->quantity);
    e.price = number(tx->price);
    e.fee = number(tx->fee);
    entries.push_back(std::move(e));
  }
  if (entries.empty() && excludedBonds.empty()) return std::nullopt;

  DayNumber firstActivity = entries.empty() ? *firstExcludedDay : entries.front().date;
  DayNumber nominal =
      input.startOverride ? *input.startOverride : periodStart(input.period, input.today, firstActivity);
  bool shortened = firstActivity >= nominal;
  PerformanceResult result;
  result.period.id = input.period;
  result.period.end = input.today;
  DayNumber baseDay;
  if (shortened) {
    result.period.start = baseDay = firstActivity;
  } else {
    result.period.start = nominal;
    baseDay = nominal - 1;
  }
  result.period.days = input.today - baseDay;
  result.period.isShortened = shortened && input.period != "ALL" && firstActivity > nominal;
  result.excludedBonds = excludedBonds;
  result.leftOut = leftOut;

  std::unordered_map<std::string_view, const Account*> accountIndex;
  for (const auto& a : accounts) accountIndex.emplace(a.id, &a);
  FxResolver fx(history, input.today);

  std::vector<std::pair<std::string, std::string>> fallbackKeys;
  struct Age {
    const Asset* asset;
    std::optional<std::int64_t> worst;
  };
  std::vector<Age> ages;
  std::unordered_map<std::string, std::size_t> ageIndex;
  PortfolioValuer valuer(
      entries, accountIndex, history, fx, ownSourced,
      [&](const Asset& asset) {
        for (const auto& [id, ticker] : fallbackKeys)
          if (id == asset.id) return;
        fallbackKeys.emplace_back(asset.id, asset.ticker);
      },
      [&](const Asset& asset, std::optional<std::int64_t> age, std::size_t& slot) {
        if (slot == PortfolioValuer::kNoSlot) {
          auto it = ageIndex.find(asset.id);
          if (it == ageIndex.end()) {
            slot = ages.size();
            ageIndex.emplace(asset.id, slot);
            ages.push_back({&asset, age});
            return;
          }
          slot = it->second;
        }
        Age& a = ages[slot];
        if (!a.worst) return;  // no close at all is the worst there is
        if (!age || *age > *a.worst) a.worst = age;
      });

  // Values: start, flows (before and after), end; watched for a negative value.
  auto watch = [&](const Decimal& v, DayNumber day) {
    if (v.sign() < 0 && !result.twrNegativeOn) result.twrNegativeOn = day;
  };
  Decimal startValue;
  if (!shortened) startValue = valuer.value(baseDay);
  watch(startValue, baseDay);

  std::vector<Flow> flows;
  std::map<DayNumber, Decimal> income;
  for (const Entry& e : entries) {
    if (shortened ? e.date < baseDay : e.date <= baseDay) continue;
    Decimal f = externalFlow(e, fx);
    if (!f.isZero()) {
      if (flows.empty() || flows.back().date != e.date) flows.push_back({e.date, Decimal()});
      flows.back().amount = flows.back().amount + f;
    }
    if (e.assetTracked && e.cashTracked && (e.tx->type == "DIVIDEND" || e.tx->type == "INTEREST")) {
      Decimal amount = (e.quantity * e.price - e.fee) * fx.rate(e.tx->currency, e.date);
      income[e.date] = income[e.date] + amount;
    }
  }
  flows.erase(std::remove_if(flows.begin(), flows.end(), [](const Flow& f) { return f.amount.isZero(); }), flows.end());

  // Time-weighted return: the values around each flow, then the chain.
  std::vector<TwrDay> twrDays;
  twrDays.reserve(flows.size());
  Decimal previous = startValue;
  for (const Flow& flow : flows) {
    TwrDay day{flow.date, flow.amount, std::nullopt, Decimal()};
    if (!previous.isZero() && flow.amount.sign() > 0) {
      Decimal before = valuer.value(flow.date, true);
      if (auto it = income.find(flow.date); it != income.end()) before = before + it->second;
      watch(before, flow.date);
      day.before = before;
    }
    day.after = valuer.value(flow.date);
    watch(day.after, flow.date);
    previous = day.after;
    twrDays.push_back(std::move(day));
  }
  Decimal endValue = previous;
  std::optional<Decimal> end;
  if (flows.empty() || flows.back().date != input.today) {
    endValue = valuer.value(input.today);
    watch(endValue, input.today);
    end = endValue;
  }
  TwrChain chain = linkTimeWeighted(startValue, twrDays, end);

  // Price quality.
  for (const auto& [id, ticker] : fallbackKeys) result.fallbacks.push_back({id, ticker, "no-source"});
  bool hiddenGap = false;
  for (const Age& a : ages) {
    std::string_view q = priceAgeQuality(a.worst);
    if (q == "exact") continue;
    hiddenGap = hiddenGap || q == "hidden";
    std::optional<DayNumber> from = history.firstCloseDate(a.asset->ticker);
    result.priceGaps.push_back({a.asset->id, a.asset->ticker, a.worst, from});
  }
  result.quality = hiddenGap ? "hidden" : result.priceGaps.empty() ? "exact" : "approximate";

  // Money-weighted return.
  std::vector<Flow> mwrFlows;
  if (!startValue.isZero()) mwrFlows.push_back({baseDay, -startValue});
  for (const Flow& f : flows) mwrFlows.push_back({f.date, -f.amount});
  mwrFlows.push_back({input.today, endValue});
  std::optional<Decimal> rate = xirr(mwrFlows);

  result.missingFx = fx.missing();
  if (entries.empty() || fx.isUnavailable()) {
    std::string reason = fx.isUnavailable() ? "no-fx" : "no-activity";
    result.twrMissing = reason;
    result.mwrMissing = reason;
    result.twrNegativeOn.reset();
    return result;
  }

  result.startValue = startValue;
  result.endValue = endValue;
  result.flows = flows;
  if (chain.links > 0 && !result.twrNegativeOn) {
    result.twr = chain.factor - Decimal(1);
    if (result.period.days >= kAnnualisationDays)
      result.twrAnnualized = annualizeReturn(*result.twr, result.period.days, true);
  } else {
    result.twrMissing = result.twrNegativeOn ? "negative-value" : "no-activity";
  }

  std::optional<DayNumber> firstNonZero, lastNonZero;
  bool pos = false, neg = false;
  for (const Flow& f : mwrFlows) {
    if (f.amount.isZero()) continue;
    if (!firstNonZero || f.date < *firstNonZero) firstNonZero = f.date;
    if (!lastNonZero || f.date > *lastNonZero) lastNonZero = f.date;
    pos = pos || f.amount.sign() > 0;
    neg = neg || f.amount.sign() < 0;
  }
  std::int64_t span = firstNonZero ? *lastNonZero - *firstNonZero : 0;
  if (rate) {
    result.mwr = annualizeReturn(*rate, span, false);
    if (result.period.days >= kAnnualisationDays) result.mwrAnnualized = rate;
    if (!result.mwr) result.mwrMissing = "no-activity";
  } else {
    result.mwrMissing = pos && neg && span > 0 ? "no-solution" : "no-activity";
  }
  return result;
}

// ---------------------------------------------------------------------------------------------
// Benchmark

namespace {

// A code stored as "gbx" or " usd" (a restored backup, another program's file) is read as the
// holdings' closes are read: as the currency it names, hundredths through their major currency.
std::optional<Decimal> rateOfClose(const History& history, const Close& close) {
  const std::string currency = valuation::heldCurrencyCode(close.currency);
  if (currency == "PLN") return Decimal(1);
  if (auto major = majorCurrencyOf(currency)) {
    auto r = history.fxMid(*major, close.date);
    if (!r || r->sign() <= 0) return std::nullopt;
    return *r / Decimal(100);
  }
  auto r = history.fxMid(currency, close.date);
  if (!r || r->sign() <= 0) return std::nullopt;
  return r;
}

}  // namespace

BenchmarkResult computeBenchmark(const std::string& ticker, const PerformanceResult& performance,
                                 const History& history, std::optional<DayNumber> since) {
  BenchmarkResult out;
  out.ticker = ticker;
  out.since = since;
  out.baseDate = performance.period.start - 1;
  std::optional<Close> base = history.close(ticker, out.baseDate);
  std::optional<Close> end = history.close(ticker, performance.period.end);
  if (end) {
    out.endDate = end->date;
    out.endCurrency = valuation::heldCurrencyCode(end->currency);
  }
  if (base && end) out.maxAgeDays = std::max(out.baseDate - base->date, performance.period.end - end->date);
  out.quality = std::string(priceAgeQuality(out.maxAgeDays));
  if (!base || !end || base->close.sign() <= 0) {
    out.status = "no-base-close";
    return out;
  }
  auto baseRate = rateOfClose(history, *base);
  auto endRate = rateOfClose(history, *end);
  if (!baseRate || !endRate) {
    out.status = "no-fx";
    return out;
  }
  out.cumulative = (end->close * *endRate) / (base->close * *baseRate) - Decimal(1);
  if (performance.period.days >= kAnnualisationDays)
    out.annualized = annualizeReturn(*out.cumulative, performance.period.days, true);
  if (performance.twr) out.diffCumulative = *performance.twr - *out.cumulative;
  if (performance.period.days >= kAnnualisationDays) {
    if (performance.twrAnnualized && out.annualized) out.diff = *performance.twrAnnualized - *out.annualized;
  } else {
    out.diff = out.diffCumulative;
  }
  out.status = "ok";
  return out;
}

// ---------------------------------------------------------------------------------------------
// Inflation index and contributions

CpiIndex::CpiIndex(const std::vector<std::pair<std::string, std::string>>* series) {
  std::map<MonthNumber, Decimal> moved;
  if (series)
    for (const auto& [month, percent] : *series) {
      auto m = parseMonth(month);
      Decimal value;
      if (!m || Decimal::parse(percent, value) != Decimal::Parsed::Ok) continue;
      moved[*m + kCpiSeriesShiftMonths] = value;
    }
  if (moved.empty()) {
    first_ = 2018 * 12;
    last_ = 2017 * 12 + 11;
    return;
  }
  first_ = moved.begin()->first;
  last_ = moved.rbegin()->first;
  Decimal current = moved.begin()->second;
  for (MonthNumber m = first_; m <= last_; ++m) {
    if (auto it = moved.find(m); it != moved.end()) current = it->second;
    values_.push_back(current);
  }
}

MonthNumber CpiIndex::firstMonth() const { return *parseMonth(kCpiFirstMonth); }

Decimal CpiIndex::figure(MonthNumber month) const {
  if (month > last_) return values_.empty() ? Decimal::fromText("2.0") : values_.back();
  if (month >= first_) return values_[static_cast<std::size_t>(month - first_)];
  int year = static_cast<int>(month / 12);
  // A monthly series that starts after the yearly table ends leaves a stretch without figures: it
  // takes the nearest earlier year's.
  const YearlyCpi* best = nullptr;
  for (const YearlyCpi& y : kCpiYearlyFallback)
    if (y.year <= year) best = &y;
  if (!best) best = &kCpiYearlyFallback[0];
  return Decimal::fromText(best->percent);
}

Decimal CpiIndex::monthlyFactor(MonthNumber month) const {
  Decimal f = figure(month);
  std::string key = f.toString();
  auto it = factors_.find(key);
  if (it != factors_.end()) return it->second;
  static const Decimal twelfth = Decimal(1) / Decimal(12);
  Decimal growth = Decimal(1) + f / Decimal(100);
  Decimal factor = growth.sign() > 0 ? decimalPow(growth, twelfth) : Decimal();
  factors_.emplace(key, factor);
  return factor;
}

Decimal CpiIndex::growthSince(MonthNumber from, MonthNumber to) const {
  auto key = std::make_pair(from, to);
  if (auto it = growth_.find(key); it != growth_.end()) return it->second;
  Decimal g(1);
  for (MonthNumber m = std::max(from + 1, firstMonth()); m <= to; ++m) g = g * monthlyFactor(m);
  growth_.emplace(key, g);
  return g;
}

std::optional<ContributionsResult> computeContributions(const PerformanceResult& all, const CpiIndex& cpi,
                                                        DayNumber today) {
  std::optional<std::string> reason;
  if (!all.missingFx.empty())
    reason = "no-fx";
  else if (!all.excludedBonds.empty())
    reason = "excluded-bonds";
  if (all.flows.empty() && !reason) return std::nullopt;

  ContributionsResult out;
  MonthNumber todayMonth = monthOfDay(today);
  for (const Flow& f : all.flows) {
    out.contributed = out.contributed + f.amount;
    MonthNumber month = monthOfDay(f.date);
    out.contributedReal = out.contributedReal + f.amount * cpi.growthSince(month, todayMonth);
    if (month < cpi.approximateBefore()) out.realApproximate = true;
  }
  out.since = all.flows.empty() ? all.period.start : all.flows.front().date;
  out.gain = all.endValue - out.contributed;
  out.gainReal = all.endValue - out.contributedReal;
  out.missing = reason                        ? reason
                : out.contributed.sign() <= 0 ? std::optional<std::string>("non-positive-contribution")
                                              : std::nullopt;
  if (!out.missing) out.simpleReturn = out.gain / out.contributed;
  if (!reason && out.contributedReal.sign() > 0) out.realReturn = out.gainReal / out.contributedReal;
  std::int64_t days = today - out.since;
  auto annualised = [&](const std::optional<Decimal>& r) -> std::optional<Decimal> {
    if (!r || days < kAnnualisationDays || (Decimal(1) + *r).sign() <= 0) return std::nullopt;
    return annualizeReturn(*r, days, true);
  };
  out.simpleReturnAnnualized = annualised(out.simpleReturn);
  out.realReturnAnnualized = annualised(out.realReturn);
  out.cpiThrough = cpi.latestMonth();
  out.cpiEstimated = todayMonth > cpi.latestMonth();
  return out;
}

}  // namespace vexilor::returns
