#pragma once
// The own-source client's records in the JSON forms its operations take and answer: price and
// dropped rows, planned requests, the tickers to price, what an answer gave and a test's result.

#include <vector>

#include "own_source/own_source.h"
#include "own_source/own_source_client.h"
#include "util/json.h"

namespace vexilor::market {

Json priceRowJson(const PriceRow& row);  // {date, price: {amount, currency}, ticker?}
Json priceRowsJson(const std::vector<PriceRow>& rows);
Json droppedRowJson(const DroppedRow& row);  // {ticker, row, value, reason}
Json droppedRowsJson(const std::vector<DroppedRow>& rows);

// {url, headers, secret?, requestKey, cacheKey?}
Json plannedRequestJson(const PlannedRequest& planned);

// [{ticker, sourceTicker?}] (sourceTicker defaults to the ticker); anything else is refused.
std::vector<TickerToPrice> tickersToPriceOf(const Json& tickers);
// The same, where a plain text stands for a ticker asked by its own name; anything but a list is none.
std::vector<TickerToPrice> tickerEntriesOf(const Json& list);
// {toPrice: [{ticker, sourceTicker}], benchmarks, limit}
Json currentPlanJson(const CurrentPlan& plan);
// {results, benchmarkResults, rows, statuses, activeRows}; results {ticker: {price, currency, asOfDate}},
// rows [{ticker, date, price}], statuses {ticker: {status, detail}}
Json answerPricesJson(const AnswerPrices& answer);

// {status} (a number) or {message}
DownloadFailure downloadFailureOf(const Json& failure);
// {rows, first, newest, newestPrice, detectedSeparator?, dropped?} or the failure detail
Json testOutcomeJson(const TestOutcome& outcome);

}  // namespace vexilor::market
