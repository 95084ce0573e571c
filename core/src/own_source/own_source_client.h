#pragma once
// The own-source client's decisions that are not I/O; the page downloads.

#include <optional>
#include <string>
#include <string_view>

#include "own_source/own_source.h"
#include "prices/price_source.h"
#include "prices/price_store.h"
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
// "test" (sourceTicker and the range). The URL is checked against the sheets host. The request key
// names downloads that can be shared; the cache key ("history" only) names a stored answer.
struct PlannedRequest {
  SourceRequest request;
  std::string requestKey;
  std::optional<std::string> cacheKey;
};
PlannedRequest planRequest(const PriceSource& source, std::string_view purpose,
                           const std::optional<std::string>& sourceTicker, const std::optional<std::string>& from,
                           const std::optional<std::string>& to, std::string_view today, std::string_view sheetsHost);

// A portfolio ticker and the ticker to ask the source for.
struct TickerToPrice {
  std::string ticker, sourceTicker;
};

// The work list of a fetch of current prices: the tickers to price (each once, the last entry of a
// ticker winning), the benchmark tickers and, for a per-ticker source, how many it asks for (one
// download each). A whole-sheet source also prices the assets it claims and the benchmark tickers.
struct CurrentPlan {
  std::vector<TickerToPrice> toPrice;
  std::vector<std::string> benchmarks;
  std::optional<std::int64_t> limit;
};
CurrentPlan planCurrent(const sqlite::Connection& db, const PriceSource& source,
                        const std::vector<TickerToPrice>& tickers);

// What one downloaded answer gives: the prices of the tickers and benchmarks, the answer's rows and
// each ticker's status, and the count of active rows of a sheet. For a per-ticker source `toPrice`
// is the one ticker downloaded and `httpStatus` may stand for the answer (404 means the source does
// not know the ticker).
struct AnswerPrices {
  FetchedPrices prices;
  std::optional<std::int64_t> activeRows;
};
AnswerPrices priceAnswer(const PriceSource& source, const std::optional<std::string>& text,
                         const std::optional<std::int64_t>& httpStatus, const std::vector<TickerToPrice>& toPrice,
                         const std::vector<TickerToPrice>& benchmarks, std::string_view today, LogSink& log);

// History rows of one answer, dated before the cut-off day and, for a ranged source, within the range.
std::vector<PriceRow> historyAnswer(const PriceSource& source, std::string_view text, const std::string& sourceTicker,
                                    const std::optional<DateRange>& range, std::string_view today,
                                    std::string_view cutoff);

// What the download of a test raised instead of an answer: an HTTP status, else a message.
struct DownloadFailure {
  std::optional<double> status;
  std::optional<std::string> message;
};
// The result of testing a source: the rows read, the first and newest day, the newest price, the
// separator detected (when the source names none) and, for a whole sheet, every unreadable row; or
// the failure detail {kind, ...} (http, network, UnknownDecimalSeparator, NoRowsForTicker or the
// own-source error's own detail).
struct TestSummary {
  std::int64_t rows = 0;
  std::string first, newest;
  Money newestPrice;
  std::optional<std::string> detectedSeparator;
  std::vector<DroppedRow> dropped;
};
struct TestOutcome {
  std::optional<TestSummary> summary;
  Json failure;  // an own-source error detail, as errors carry it
};
TestOutcome testResult(const PriceSource& source, const std::optional<std::string>& text,
                       const DownloadFailure& failure, const std::string& sourceTicker, std::string_view today);

}  // namespace vexilor::market
