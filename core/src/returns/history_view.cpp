// The stored history, sorted per ticker and currency, with "on or before" look-ups.
#include "returns/history_view.h"

#include <algorithm>
#include <cmath>

#include "dates/dates.h"
#include "db/typed_query.h"
#include "market/bond_tickers.h"

namespace vexilor::returns {
namespace {

bool usable(double value) { return std::isfinite(value) && value > 0; }

Decimal decimalOf(double value) {
  Decimal out;
  Decimal::fromDouble(value, out);
  return out;
}

}  // namespace

const Decimal& StoredHistory::Point::decimal() const {
  if (!exact) exact = decimalOf(value);
  return *exact;
}

void StoredHistory::addClose(const std::string& ticker, DayNumber day, double close, const std::string& currency) {
  if (usable(close)) closes_[ticker].push_back({day, close, currency, std::nullopt});
}

void StoredHistory::addRate(const std::string& currency, DayNumber day, double mid) {
  if (usable(mid)) rates_[currency].push_back({day, mid, {}, std::nullopt});
}

void StoredHistory::finish() {
  auto byDay = [](const Point& a, const Point& b) { return a.day < b.day; };
  for (auto& [key, list] : closes_) std::stable_sort(list.begin(), list.end(), byDay);
  for (auto& [key, list] : rates_) std::stable_sort(list.begin(), list.end(), byDay);
}

void StoredHistory::addCachedClose(const std::string& ticker, DayNumber day, double close,
                                   const std::string& currency) {
  if (!usable(close)) return;
  auto& list = closes_[ticker];
  if (list.empty() || day > list.back().day) list.push_back({day, close, currency, std::nullopt});
}

void StoredHistory::addCachedRate(const std::string& currency, DayNumber day, double mid) {
  if (!usable(mid)) return;
  auto& list = rates_[currency];
  if (list.empty() || day > list.back().day) list.push_back({day, mid, {}, std::nullopt});
}

StoredHistory StoredHistory::load(const sqlite::Connection& db, std::int64_t localOffsetMinutes) {
  StoredHistory h;
  {
    db::Query q(db, "SELECT ticker, date, close, currency FROM price_history");
    while (q.step()) {
      auto day = parseDay(q.text(1));
      if (day && !q.isNull(2)) h.addClose(q.text(0), *day, q.real(2), q.text(3));
    }
  }
  {
    db::Query q(db, "SELECT currency, date, mid FROM fx_history");
    while (q.step()) {
      auto day = parseDay(q.text(1));
      if (day && !q.isNull(2)) h.addRate(q.text(0), *day, q.real(2));
    }
  }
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
    if (!day || q.isNull(1)) continue;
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
  return Close{p->decimal(), p->currency, p->day};
}

std::optional<Decimal> StoredHistory::fxMid(std::string_view currency, DayNumber day) const {
  if (currency == "PLN") return Decimal(1);
  auto it = rates_.find(std::string(currency));
  if (it == rates_.end()) return std::nullopt;
  const Point* p = onOrBefore(it->second, day);
  if (!p) return std::nullopt;
  return p->decimal();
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
  return std::make_pair(p->day, p->decimal());
}

}  // namespace vexilor::returns
