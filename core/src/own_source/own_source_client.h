#pragma once
// The own-source client's decisions that are not I/O; the page downloads.

#include <optional>
#include <string>
#include <string_view>

#include "prices/price_source.h"
#include "sqlite/connection.h"
#include "util/json.h"
#include "util/log.h"

namespace vexilor::market {

// The decisions of the own-source client that are not I/O. The page downloads, shares requests in
// flight and queues; these say what to ask for and what an answer means.

// A ranged source asks for the last ten days up to today; others get no range.
struct DateRange {
  std::string from, to;
};
std::optional<DateRange> rangeParams(const PriceSource& source, std::string_view today);

// The request of one download. purpose "price" (sourceTicker for a per-ticker source, the range of
// a ranged one), "history" (sourceTicker for a per-ticker source, from/to for a ranged one) or
// "test" (sourceTicker and the range). The URL is checked against the sheets host.
//   -> {url, headers, secret?, requestKey, cacheKey?}; cacheKey for "history" only
Json planRequest(const PriceSource& source, std::string_view purpose, const std::optional<std::string>& sourceTicker,
                 const std::optional<std::string>& from, const std::optional<std::string>& to, std::string_view today,
                 std::string_view sheetsHost);

// The work list of a fetch of current prices: {toPrice: [{ticker, sourceTicker}], benchmarks, limit}.
// A whole-sheet source also prices the assets it claims and the benchmark tickers; a per-ticker one
// asks for the first `limit` requested tickers, one download each.
Json planCurrent(const sqlite::Connection& db, const PriceSource& source, const Json& tickers);

// What one downloaded answer gives: {results, benchmarkResults, rows, statuses, activeRows}.
// For a per-ticker source `toPrice` is the one ticker downloaded and `httpStatus` may stand for the
// answer (404 means the source does not know the ticker).
Json priceAnswer(const PriceSource& source, const std::optional<std::string>& text,
                 const std::optional<std::int64_t>& httpStatus, const Json& toPrice, const Json& benchmarks,
                 std::string_view today, LogSink& log);

// History rows of one answer, dated before the cut-off day and, for a ranged source, within the range.
Json historyAnswer(const PriceSource& source, std::string_view text, const std::string& sourceTicker,
                   const std::optional<DateRange>& range, std::string_view today, std::string_view cutoff);

// The result of testing a source: {rows, first, newest, newestPrice, detectedSeparator?, dropped?}
// or a failure {kind, ...}. failure is what the download raised instead of an answer: {status} for
// an HTTP refusal, {message} otherwise.
Json testResult(const PriceSource& source, const std::optional<std::string>& text, const Json& failure,
                const std::string& sourceTicker, std::string_view today);

}  // namespace vexilor::market
