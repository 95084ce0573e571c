#pragma once
// NBP average exchange rates: what to ask, what answers mean, and where rates are kept.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dates/dates.h"
#include "sqlite/connection.h"
#include "util/decimal.h"
#include "util/log.h"

namespace vexilor::market {

// NBP average rates of table A: what to ask NBP, what its answers mean, the four-hour rate cache in
// market_cache and the rate history in fx_history. The page does the fetching: each flow below is
// replayed from its inputs and the answers gathered so far, and says what to fetch next or what
// the outcome is (see nbp_ops.cpp for the operations).

inline constexpr std::int64_t kApiTimeoutMs = 10'000;
inline constexpr int kMaxLookBackDays = 7;
inline constexpr std::int64_t kCacheDurationMs = 14'400'000;  // 4 hours
inline constexpr int kMaxRangeDays = 93;
// The first day of NBP's table A of average rates.
inline constexpr std::string_view kFirstTableDay = "2002-01-02";
inline constexpr int kQuoteLookbackDays = 10;

// Where requests go: NBP's origin, the maker's server origin, the page's own origin (a page served
// from localhost reaches the proxy by a relative path) and the exchange-rate route setting.
struct NbpRoute {
  std::string nbpApiOrigin;
  std::string makerOrigin;
  std::string pageOrigin;
  std::string fxSource = "direct";
};

std::string nbpDayUrl(const NbpRoute& route, std::string_view code, std::string_view date);
std::string nbpRangeUrl(const NbpRoute& route, std::string_view code, std::string_view from, std::string_view to);
// "/api/proxy?url=" + the encoded target, after the maker's origin except on a localhost page.
std::string proxiedUrl(const NbpRoute& route, std::string_view target);
// The target itself on the direct route, its proxied form on the proxy route.
std::string requestUrl(const NbpRoute& route, std::string_view target);

// What the page saw of one request: a response (status, status text, body text) or a failure.
struct FetchAnswer {
  bool failed = false;
  bool aborted = false;
  std::string message;
  int status = 0;
  std::string statusText;
  std::string body;
  bool ok() const { return !failed && status >= 200 && status <= 299; }
};
// A request the page should make: a GET asking for JSON, aborted after kApiTimeoutMs.
struct NbpRequest {
  std::string url, purpose;
};

// Either the next request to make or the outcome.
template <typename T>
struct Step {
  std::optional<NbpRequest> request;  // none when done
  T value{};
  bool changed = false;  // the flow wrote to the database
};

// A mid rate published for a day.
struct DatedMid {
  std::string date;
  double mid = 0;
};
// A rate (decimal text) and the day it was published for.
struct FxQuote {
  std::string rate, date;
};

// From `from` on (ms), the local offset is `offsetMinutes` until the next change.
using dates::OffsetChange;

struct NbpFlowInput {
  std::int64_t now = 0;
  std::int64_t localOffsetMinutes = 0;
  // The local offsets over the days a stored rate may still count, in time order, when the page
  // gives them; before the first change the first offset holds, without any the offset of now.
  std::vector<OffsetChange> localOffsets;
  std::int64_t offsetAt(std::int64_t ms) const;
  bool offline = false;  // demo mode: nothing leaves the page
  NbpRoute route;
  std::vector<FetchAnswer> answers;
};

// Today's mid rate of one currency (a number): cached rate, else one day at a time back over 7 days.
// Without a database (none open yet) the cache is skipped with its failure logged.
Step<double> fetchMidRate(sqlite::Connection* db, LogSink& log, std::string_view code, const NbpFlowInput& in);
// The rates published from..to (inclusive) in 93-day windows, only for days before the cut-off day.
Step<std::vector<DatedMid>> fetchMidRateRange(std::string_view code, std::string_view from, std::string_view to,
                                              const NbpFlowInput& in);
// The rate of a completed day: stored history when it proves complete, else downloaded and stored.
Step<FxQuote> fxQuoteAt(sqlite::Connection& db, LogSink& log, std::string_view currency, std::string_view date,
                        const NbpFlowInput& in);
// Today's rate as a decimal text, falling back to a stored rate of the last 7 days: a cached rate
// counts by the local date of its own time (`localOffsets`), a history rate by its date.
Step<std::string> currentFxRate(sqlite::Connection& db, LogSink& log, std::string_view currency,
                                const NbpFlowInput& in);

// The cache row of the ticker when it was written on today's UTC date at most 4 hours ago.
// A failed read, or no database, is logged and answers nothing.
std::optional<double> getCachedRate(const sqlite::Connection* db, LogSink& log, std::string_view ticker,
                                    std::int64_t now);
// Upsert of price, currency PLN and timestamp; a failure (or no database) is logged, never raised.
bool cacheRate(sqlite::Connection* db, LogSink& log, std::string_view ticker, double rate, std::int64_t now);
void clearRateCache(sqlite::Connection& db, LogSink& log);
// The cached exchange rates, newest first; on a failed read (logged) none.
struct CachedFxRate {
  std::string ticker;
  double rate = 0;
  std::optional<std::int64_t> timestamp, age;  // age: ms since the timestamp
};
std::vector<CachedFxRate> rateCacheStatus(const sqlite::Connection& db, LogSink& log, std::int64_t now);

// A date on or after the cut-off day fails: "Historical quote requested for <date>, which is not a
// completed day".
void assertCompletedDay(std::string_view date, std::int64_t now, std::int64_t localOffsetMinutes);
bool historyCovers(const sqlite::Connection& db, std::string_view seriesKey, std::string_view from,
                   std::string_view to);
// Every day after `from` up to and including `to` is a Saturday or a Sunday.
bool onlyWeekendBetween(std::string_view from, std::string_view to);

// The close of an instrument on a completed day from stored history. `route` is the instrument's
// price route ("own" with `ranged` when its source serves date ranges; anything else reads the last
// 10 days of stored closes). With `fetched` (rows of a history download) the newest of those wins.
struct CloseRoute {
  std::string kind = "none";
  bool ranged = false;
};
// A row of a history download; rows without a readable close are left out where they are read.
struct FetchedClose {
  std::optional<std::string> date;
  std::string close;  // decimal text
  std::optional<std::string> currency;
};
struct CloseQuote {
  std::string close;  // decimal text
  std::optional<std::string> currency;
  std::string date;
};
// The close, none, or (for an own ranged source whose stored history does not prove complete) the
// span of history to fetch first.
struct HistoricalClose {
  std::optional<CloseQuote> value;
  std::optional<std::pair<std::string, std::string>> needsHistory;  // from, to
};
HistoricalClose historicalClose(const sqlite::Connection& db, std::string_view ticker, std::string_view date,
                                const CloseRoute& route, const std::optional<std::vector<FetchedClose>>& fetched,
                                std::int64_t now, std::int64_t localOffsetMinutes);
bool hasPriceHistory(const sqlite::Connection& db, std::string_view ticker);

}  // namespace vexilor::market
