// The stored history, sorted per ticker and currency, with "on or before" look-ups.
#include "returns/history_view.h"

#include <sqlite3.h>
#include <algorithm>

#include <cmath>
#include <string_view>

#include "dates/dates.h"
#include "db/kept_rows.h"
#include "db/typed_query.h"
#include "market/bond_tickers.h"
#include "valuation/cash.h"

namespace vexilor::returns {
namespace {

bool usable(double value) { return std::isfinite(value) && value > 0; }
// A close without a currency cannot be valued: it is passed over like one that is no number.
bool usableClose(double value, std::string_view currency) {
  return usable(value) && !valuation::isBlankCurrency(currency);
}

// Reads the dates of rows in day order: a date of the month read before takes its day alone.
class DayReader {
 public:
  std::optional<DayNumber> operator()(std::string_view text) {
    if (text.size() == 10 && monthLength_ > 0 && text.compare(0, 8, prefix_, 0, 8) == 0 && digit(text[8]) &&
        digit(text[9])) {
      int d = (text[8] - '0') * 10 + (text[9] - '0');
      if (d < 1 || d > monthLength_) return std::nullopt;
      return monthStart_ + d;
    }
    auto day = parseDay(text);
    if (day) {
      // A valid date: its digits are known good, and its month's length follows from them.
      static constexpr int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
      int y = ((text[0] - '0') * 10 + (text[1] - '0')) * 100 + (text[2] - '0') * 10 + (text[3] - '0');
      int m = (text[5] - '0') * 10 + (text[6] - '0');
      bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
      prefix_.assign(text.substr(0, 8));
      monthStart_ = *day - ((text[8] - '0') * 10 + (text[9] - '0'));
      monthLength_ = kMonthDays[m - 1] + (m == 2 && leap ? 1 : 0);
    }
    return day;
  }

 private:
  static bool digit(char c) { return c >= '0' && c <= '9'; }
  std::string prefix_;
  DayNumber monthStart_ = 0;  // the day before the month's first
  int monthLength_ = 0;       // 0: no month read yet
};

// The place of a currency's code among a history's, added when new.
std::uint32_t placeOf(std::vector<std::string>& currencies, std::string_view currency) {
  // A history holds a handful of currencies: the last one is usually the one asked for.
  for (std::size_t i = currencies.size(); i-- > 0;)
    if (currencies[i] == currency) return static_cast<std::uint32_t>(i);
  currencies.emplace_back(currency);
  return static_cast<std::uint32_t>(currencies.size() - 1);
}

Decimal exactOf(double value) {
  Decimal out;
  Decimal::fromDouble(value, out);
  return out;
}

constexpr const char* kTransactionColumns =
    "SELECT asset_id, account_id, type, date, quantity, price, currency, fee, sub_portfolio_id, created_at, rowid "
    "FROM transactions ";

void readTransaction(const db::Query& q, valuation::Transaction& t) {
  q.textInto(0, t.assetId);
  q.textInto(1, t.accountId);
  q.textInto(2, t.type);
  t.date = q.instant(3);
  t.quantity = q.amount(4);
  t.price = q.amount(5);
  if (!q.isNull(6)) q.textInto(6, t.currency);
  t.fee = q.isNull(7) ? 0.0 : q.amount(7);
  if (!q.isNull(8)) q.textInto(8, t.subPortfolioId.emplace());
  t.createdAt = q.integer(9);
}

}  // namespace

// Only the columns the returns read (ids, notes and funding links are long texts the engine never
// looks at), in storage order, which the engine's sort by day and creation keeps for ties.
ReturnsTransactions loadReturnsTransactions(const sqlite::Connection& db) {
  ReturnsTransactions out;
  {
    // Room for every row at once: growing the list would move each record many times over.
    db::Query count(db, "SELECT count(*) FROM transactions");
    if (count.step()) {
      const auto n = static_cast<std::size_t>(std::max<std::int64_t>(count.integer(0), 0));
      out.rows.reserve(n);
      out.rowids.reserve(n);
    }
  }
  db::Query q(db, (std::string(kTransactionColumns) + "ORDER BY rowid").c_str());
  while (q.step()) {
    readTransaction(q, out.rows.emplace_back());
    out.rowids.push_back(q.integer(10));
  }
  return out;
}

std::optional<ReturnsTransactions> updateReturnsTransactions(const sqlite::Connection& db,
                                                             const ReturnsTransactions& kept,
                                                             const std::vector<std::int64_t>& written) {
  if (kept.rowids.size() != kept.rows.size() || !db::fewWritten(written.size(), kept.rows.size())) return std::nullopt;
  const std::vector<std::int64_t> ids = db::ascending(written);
  ReturnsTransactions fresh;
  {
    db::Query q(db, (std::string(kTransactionColumns) + "WHERE rowid = ?").c_str(), sqlite::kKept);
    for (std::int64_t rowid : ids) {
      q.reset();
      q.bind(1, rowid);
      if (!q.step()) continue;  // deleted
      readTransaction(q, fresh.rows.emplace_back());
      fresh.rowids.push_back(rowid);
    }
  }
  ReturnsTransactions out;
  out.rows.reserve(kept.rows.size() + fresh.rows.size());
  out.rowids.reserve(out.rows.capacity());
  db::mergeByRowid(
      kept.rowids, ids, fresh.rowids,
      [&](std::size_t i) {
        out.rows.push_back(kept.rows[i]);
        out.rowids.push_back(kept.rowids[i]);
      },
      [&](std::size_t j) {
        out.rows.push_back(std::move(fresh.rows[j]));
        out.rowids.push_back(fresh.rowids[j]);
      });
  return out;
}

Decimal StoredHistory::decimalOf(const Point& point) const {
  if (point.exact < 0) {
    point.exact = static_cast<std::int32_t>(decimals_.size());
    decimals_.push_back(exactOf(point.value));
  }
  return decimals_[static_cast<std::size_t>(point.exact)];
}

std::uint32_t StoredHistory::currencyIndex(std::string_view currency) { return placeOf(currencies_, currency); }

void StoredHistory::addClose(const std::string& ticker, DayNumber day, double close, const std::string& currency) {
  if (usableClose(close, currency)) closes_[ticker].push_back({day, close, currencyIndex(currency)});
}

void StoredHistory::addRate(const std::string& currency, DayNumber day, double mid) {
  rateHints_.clear();
  if (usable(mid)) rates_[currency].push_back({day, mid, 0});
}

void StoredHistory::finish() {
  rateHints_.clear();
  // Lists usually arrive in order of their days (the rows as they were stored): they are only checked.
  auto byDay = [](const Point& a, const Point& b) { return a.day < b.day; };
  for (auto* lists : {&closes_, &rates_})
    for (auto& [key, list] : *lists)
      if (!std::is_sorted(list.begin(), list.end(), byDay)) std::stable_sort(list.begin(), list.end(), byDay);
}

void StoredHistory::addCachedClose(const std::string& ticker, DayNumber day, double close,
                                   const std::string& currency) {
  if (!usableClose(close, currency)) return;
  auto& list = closes_[ticker];
  if (list.empty() || day > list.back().day) list.push_back({day, close, currencyIndex(currency)});
}

void StoredHistory::addCachedRate(const std::string& currency, DayNumber day, double mid) {
  rateHints_.clear();
  if (!usable(mid)) return;
  auto& list = rates_[currency];
  if (list.empty() || day > list.back().day) list.push_back({day, mid, 0});
}

namespace {

// Rows come grouped by their ticker or currency: the list of the row before is found without a
// look-up, and no text is copied but a close's currency.
class ListReader {
 public:
  StoredSeries::List& of(std::string_view key) {
    if (!last_ || key != lastKey_) {
      lastKey_.assign(key);
      auto& list = lists_[lastKey_];
      if (!list) list = std::make_shared<StoredSeries::List>();
      last_ = list.get();
    }
    return *last_;
  }
  void into(std::unordered_map<std::string, std::shared_ptr<const StoredSeries::List>>& lists) {
    lists.insert(lists_.begin(), lists_.end());
  }

 private:
  std::unordered_map<std::string, std::shared_ptr<StoredSeries::List>> lists_;
  StoredSeries::List* last_ = nullptr;
  std::string lastKey_;
};

// Both tables read alike: the list's key, the day, the value and a close's currency (none for a rate).
constexpr const char* kCloseColumns = "SELECT ticker, date, close, currency, rowid FROM price_history ";
constexpr const char* kRateColumns = "SELECT currency, date, mid, NULL, rowid FROM fx_history ";

}  // namespace

std::uint32_t StoredSeries::currencyIndex(std::string_view currency) { return placeOf(currencies_, currency); }

StoredSeries StoredSeries::readCloses(const sqlite::Connection& db) { return read(db, true); }
StoredSeries StoredSeries::readRates(const sqlite::Connection& db) { return read(db, false); }

StoredSeries StoredSeries::read(const sqlite::Connection& db, bool closes) {
  StoredSeries out;
  db::Query q(db, (std::string(closes ? kCloseColumns : kRateColumns) + "ORDER BY rowid").c_str());
  ListReader lists;
  std::string lastCurrency;
  std::uint32_t currency = 0;
  DayReader dayOf;
  while (q.step()) {
    auto day = dayOf(q.view(1));
    if (!day) continue;
    // A text ("5,5"), bytes or NULL is no number (not its first digits), and none is usable.
    double value = q.amount(2);
    if (closes ? !usableClose(value, q.view(3)) : !usable(value)) continue;
    // A ticker's rows share their currency: the code of the row before is usually this one's.
    if (std::string_view code = q.view(3); closes && (lastCurrency.empty() || code != lastCurrency)) {
      currency = out.currencyIndex(code);
      lastCurrency.assign(code);
    }
    List& list = lists.of(q.view(0));
    list.points.push_back({*day, value, currency});
    list.rowids.push_back(q.integer(4));
    ++out.size_;
  }
  lists.into(out.lists_);
  return out;
}

std::optional<StoredSeries> StoredSeries::updateCloses(const sqlite::Connection& db, const StoredSeries& kept,
                                                       const std::vector<std::int64_t>& written) {
  return update(db, kept, written, true);
}

std::optional<StoredSeries> StoredSeries::updateRates(const sqlite::Connection& db, const StoredSeries& kept,
                                                      const std::vector<std::int64_t>& written) {
  return update(db, kept, written, false);
}

std::optional<StoredSeries> StoredSeries::update(const sqlite::Connection& db, const StoredSeries& kept,
                                                 const std::vector<std::int64_t>& written, bool closes) {
  if (!db::fewWritten(written.size(), kept.size_)) return std::nullopt;
  StoredSeries out = kept;
  // The written rows as they are now, the usable ones per list (a deleted row is not there).
  const std::vector<std::int64_t> ids = db::ascending(written);
  std::unordered_map<std::string, List> fresh;
  {
    db::Query q(db, (std::string(closes ? kCloseColumns : kRateColumns) + "WHERE rowid = ?").c_str(), sqlite::kKept);
    for (std::int64_t rowid : ids) {
      q.reset();
      q.bind(1, rowid);
      if (!q.step()) continue;
      auto day = parseDay(q.view(1));
      double value = q.amount(2);  // a text ("5,5"), bytes or NULL is no number, not its first digits
      if (!day || (closes ? !usableClose(value, q.view(3)) : !usable(value))) continue;
      List& list = fresh[q.text(0)];
      list.points.push_back({*day, value, closes ? out.currencyIndex(q.view(3)) : 0});
      list.rowids.push_back(rowid);
    }
  }
  // The lists that hold a written row, and those with a row written now; the others stay shared.
  std::vector<std::string> changed;
  for (const auto& [key, list] : out.lists_) {
    const auto& listed = list->rowids;
    if (fresh.contains(key) || std::any_of(ids.begin(), ids.end(), [&](std::int64_t id) {
          return std::binary_search(listed.begin(), listed.end(), id);
        }))
      changed.push_back(key);
  }
  for (const auto& [key, list] : fresh)
    if (!out.lists_.contains(key)) changed.push_back(key);
  for (const std::string& key : changed) {
    static const List kNone;
    auto at = out.lists_.find(key);
    const List& before = at == out.lists_.end() ? kNone : *at->second;
    auto f = fresh.find(key);
    const List& now = f == fresh.end() ? kNone : f->second;
    auto list = std::make_shared<List>();
    list->rowids.reserve(before.rowids.size() + now.rowids.size());
    list->points.reserve(list->rowids.capacity());
    db::mergeByRowid(
        before.rowids, ids, now.rowids,
        [&](std::size_t i) {
          list->rowids.push_back(before.rowids[i]);
          list->points.push_back(before.points[i]);
        },
        [&](std::size_t j) {
          list->rowids.push_back(now.rowids[j]);
          list->points.push_back(now.points[j]);
        });
    out.size_ = out.size_ - before.points.size() + list->points.size();
    // A whole read makes a list only for a ticker or currency with a usable row.
    if (list->points.empty())
      out.lists_.erase(key);
    else
      out.lists_[key] = std::move(list);
  }
  return out;
}

StoredHistory StoredHistory::load(const sqlite::Connection& db, std::int64_t localOffsetMinutes) {
  return compose(StoredSeries::readCloses(db), StoredSeries::readRates(db), db, localOffsetMinutes);
}

StoredHistory StoredHistory::compose(const StoredSeries& closes, const StoredSeries& rates,
                                     const sqlite::Connection& db, std::int64_t localOffsetMinutes) {
  StoredHistory h;
  h.currencies_ = closes.currencies_;
  h.closes_.reserve(closes.lists_.size());
  for (const auto& [ticker, list] : closes.lists_) h.closes_.emplace(ticker, list->points);
  h.rates_.reserve(rates.lists_.size());
  for (const auto& [currency, list] : rates.lists_) h.rates_.emplace(currency, list->points);
  h.finish();
  db::Query q(db, "SELECT ticker, price, currency, timestamp, as_of_date FROM market_cache");
  while (q.step()) {
    std::string ticker = q.text(0);
    std::optional<DayNumber> day;
    if (auto asOf = q.optText(4)) day = parseDay(*asOf);
    if (!day && !q.isNull(3)) {
      try {
        day = parseDay(dates::todayLocal(q.integer(3), localOffsetMinutes));
      } catch (const std::exception&) {
      }
    }
    // A price or rate stored as a text or bytes is none, not the number its first digits make.
    if (!day || !q.isNumber(1)) continue;
    constexpr std::string_view kRateSuffix = "PLN=X";
    if (ticker.size() > kRateSuffix.size() && ticker.ends_with(kRateSuffix)) {
      h.addCachedRate(ticker.substr(0, ticker.size() - kRateSuffix.size()), *day, q.real(1));
    } else if (!market::hasBuiltInBondData(ticker)) {
      h.addCachedClose(ticker, *day, q.real(1), q.text(2));
    }
  }
  return h;
}

const StoredHistory::Point* StoredHistory::onOrBefore(const std::vector<Point>& list, DayNumber day) {
  auto it = std::upper_bound(list.begin(), list.end(), day, [](DayNumber d, const Point& p) { return d < p.day; });
  if (it == list.begin()) return nullptr;
  return &*(it - 1);
}

std::optional<Close> StoredHistory::close(std::string_view ticker, DayNumber day) const {
  auto it = closes_.find(std::string(ticker));
  if (it == closes_.end()) return std::nullopt;
  const Point* p = onOrBefore(it->second, day);
  if (!p) return std::nullopt;
  return Close{decimalOf(*p), currencyOf(*p), p->day};
}

std::optional<Decimal> StoredHistory::fxMid(std::string_view currency, DayNumber day) const {
  if (currency == "PLN") return Decimal(1);
  // A valuation asks for a handful of currencies at days that mostly move forward a little: each
  // currency's list and the place answered last are kept, and the search steps on from there.
  RateHint* hint = nullptr;
  for (RateHint& h : rateHints_)
    if (h.currency == currency) hint = &h;
  if (!hint) {
    auto it = rates_.find(std::string(currency));
    hint = &rateHints_.emplace_back(RateHint{std::string(currency), it == rates_.end() ? nullptr : &it->second, 0});
  }
  if (!hint->list || hint->list->empty()) return std::nullopt;
  const auto& list = *hint->list;
  std::size_t at = hint->at;
  if (list[at].day <= day) {
    for (int steps = 0; at + 1 < list.size() && list[at + 1].day <= day; ++at)
      if (++steps > 8) {
        at = static_cast<std::size_t>(onOrBefore(list, day) - list.data());
        break;
      }
  } else {
    const Point* p = onOrBefore(list, day);
    if (!p) return std::nullopt;
    at = static_cast<std::size_t>(p - list.data());
  }
  hint->at = at;
  return decimalOf(list[at]);
}

namespace {

// Steps through a sorted list: the position only moves forward, so a walk over many days costs one
// pass over the list at most.
class ListCursor : public CloseCursor {
 public:
  ListCursor(const StoredHistory& history, const std::vector<StoredHistory::Point>* list)
      : history_(history), list_(list) {}
  const Close* at(DayNumber day) override {
    if (!list_) return nullptr;
    const auto& list = *list_;
    std::size_t end = next_;
    while (end < list.size() && list[end].day <= day) ++end;
    next_ = end;
    if (end == 0) return nullptr;
    if (shown_ != end) {
      const StoredHistory::Point& p = list[end - 1];
      // Read straight from the double: a cursor meets each close once, and reading a short decimal's
      // digits costs less than keeping them.
      Decimal::fromDouble(p.value, current_.close);
      if (shown_ == 0 || p.currency != currency_) current_.currency = history_.currencyOf(p);
      currency_ = p.currency;
      current_.date = p.day;
      shown_ = end;
    }
    return &current_;
  }
  std::uint64_t stamp() const override { return shown_; }

 private:
  const StoredHistory& history_;
  const std::vector<StoredHistory::Point>* list_;
  std::size_t next_ = 0;        // the number of closes on or before the last day asked
  std::size_t shown_ = 0;       // the `next_` that current_ was made for (0: none yet)
  std::uint32_t currency_ = 0;  // the place of current_'s currency among the history's
  Close current_;
};

}  // namespace

std::unique_ptr<CloseCursor> StoredHistory::closeCursor(std::string_view ticker) const {
  auto it = closes_.find(std::string(ticker));
  return std::make_unique<ListCursor>(*this, it == closes_.end() ? nullptr : &it->second);
}

std::optional<DayNumber> StoredHistory::firstCloseDate(std::string_view ticker) const {
  auto it = closes_.find(std::string(ticker));
  if (it == closes_.end() || it->second.empty()) return std::nullopt;
  return it->second.front().day;
}

std::optional<std::pair<DayNumber, Decimal>> StoredHistory::firstRateAfter(std::string_view currency, DayNumber after,
                                                                           DayNumber until) const {
  auto it = rates_.find(std::string(currency));
  if (it == rates_.end()) return std::nullopt;
  const auto& list = it->second;
  auto p = std::upper_bound(list.begin(), list.end(), after, [](DayNumber d, const Point& x) { return d < x.day; });
  if (p == list.end() || p->day > until) return std::nullopt;
  return std::make_pair(p->day, decimalOf(*p));
}

}  // namespace vexilor::returns
