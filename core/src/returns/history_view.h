// The stored transactions, prices and rates as the returns engine reads them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "returns/returns.h"
#include "sqlite/connection.h"

namespace vexilor::returns {

// The transactions the returns read, in storage order, with their row ids: kept between computations
// and brought up to date from the rows written since.
struct ReturnsTransactions {
  std::vector<valuation::Transaction> rows;
  std::vector<std::int64_t> rowids;
};
ReturnsTransactions loadReturnsTransactions(const sqlite::Connection& db);
// The kept transactions with the rows of these ids (latest first, each once) read again, exactly as a
// whole read finds them; none when so many were written that a whole read is cheaper.
std::optional<ReturnsTransactions> updateReturnsTransactions(const sqlite::Connection& db,
                                                             const ReturnsTransactions& kept,
                                                             const std::vector<std::int64_t>& written);

class StoredSeries;

// Closes per ticker and mid rates per currency, each sorted by day, answered by binary search.
// Rows with a value that is not a finite number above zero are left out, so a damaged row can
// never become a zero divisor.
class StoredHistory : public History {
 public:
  struct Point {
    DayNumber day;
    double value;
    std::uint32_t currency;  // closes only: the place of its code among the history's currencies
    // The place of the value as a decimal among the history's decimals, made the first time it is
    // asked for (-1 before): a valuation asks for the same close and rate on many days, and reading
    // a double's digits costs far more than the look-up. Points stay small, so the lists of a long
    // history are read and sorted quickly.
    mutable std::int32_t exact = -1;
  };
  Decimal decimalOf(const Point& point) const;
  const std::string& currencyOf(const Point& point) const { return currencies_[point.currency]; }

  void addClose(const std::string& ticker, DayNumber day, double close, const std::string& currency);
  void addRate(const std::string& currency, DayNumber day, double mid);
  // Sorts the lists (stable: of two rows of one day the later added one answers).
  void finish();
  // A latest value of the market cache: appended only after the last stored day of its list.
  void addCachedClose(const std::string& ticker, DayNumber day, double close, const std::string& currency);
  void addCachedRate(const std::string& currency, DayNumber day, double mid);

  // price_history, fx_history and market_cache; the cache's date is its as_of_date, else the local
  // date of its timestamp. Treasury bonds with built-in data are valued from the data, not the cache.
  static StoredHistory load(const sqlite::Connection& db, std::int64_t localOffsetMinutes);
  // The same from the closes and rates read before (StoredSeries) and the market cache read now.
  static StoredHistory compose(const StoredSeries& closes, const StoredSeries& rates, const sqlite::Connection& db,
                               std::int64_t localOffsetMinutes);

  std::optional<Close> close(std::string_view ticker, DayNumber day) const override;
  std::unique_ptr<CloseCursor> closeCursor(std::string_view ticker) const override;
  std::optional<Decimal> fxMid(std::string_view currency, DayNumber day) const override;
  std::optional<DayNumber> firstCloseDate(std::string_view ticker) const override;
  std::optional<std::pair<DayNumber, Decimal>> firstRateAfter(std::string_view currency, DayNumber after,
                                                              DayNumber until) const override;

 private:
  static const Point* onOrBefore(const std::vector<Point>& list, DayNumber day);
  std::uint32_t currencyIndex(std::string_view currency);
  std::vector<std::string> currencies_;
  mutable std::vector<Decimal> decimals_;
  std::unordered_map<std::string, std::vector<Point>> closes_;
  std::unordered_map<std::string, std::vector<Point>> rates_;
  struct RateHint {
    std::string currency;
    const std::vector<Point>* list;
    std::size_t at;  // the place of the rate answered last
  };
  // Points into this history's own lists: a copy starts without any.
  struct RateHints : std::vector<RateHint> {
    RateHints() = default;
    RateHints(const RateHints&) : std::vector<RateHint>() {}
    RateHints& operator=(const RateHints&) {
      clear();
      return *this;
    }
  };
  mutable RateHints rateHints_;
};

// The usable rows of one history table, per ticker (price_history) or currency (fx_history), each
// list in row id order with the rows' ids: kept between computations, and after a change brought up
// to date from the rows written since, so a history is made again without reading the whole table.
class StoredSeries {
 public:
  struct List {
    std::vector<std::int64_t> rowids;
    std::vector<StoredHistory::Point> points;  // as read: sorted by day only in a StoredHistory
  };
  static StoredSeries readCloses(const sqlite::Connection& db);
  static StoredSeries readRates(const sqlite::Connection& db);
  // The kept series with the rows of these ids (latest first, each once) read again, the lists as a
  // whole read makes them; none when so many were written that a whole read is cheaper.
  static std::optional<StoredSeries> updateCloses(const sqlite::Connection& db, const StoredSeries& kept,
                                                  const std::vector<std::int64_t>& written);
  static std::optional<StoredSeries> updateRates(const sqlite::Connection& db, const StoredSeries& kept,
                                                 const std::vector<std::int64_t>& written);

  // A list of each ticker or currency with a usable row; an update shares the lists it did not change
  // with the series it started from.
  const std::unordered_map<std::string, std::shared_ptr<const List>>& lists() const { return lists_; }
  // The currency codes the closes' points name by their place.
  const std::vector<std::string>& currencies() const { return currencies_; }

 private:
  friend class StoredHistory;
  static StoredSeries read(const sqlite::Connection& db, bool closes);
  static std::optional<StoredSeries> update(const sqlite::Connection& db, const StoredSeries& kept,
                                            const std::vector<std::int64_t>& written, bool closes);
  std::uint32_t currencyIndex(std::string_view currency);
  std::unordered_map<std::string, std::shared_ptr<const List>> lists_;
  std::vector<std::string> currencies_;
  std::size_t size_ = 0;  // the points of all lists
};

}  // namespace vexilor::returns
