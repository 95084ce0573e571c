#pragma once
// The NBP flows' records in the JSON forms their operations take and answer: the page's fetch
// answers, the next request or the outcome of a step, cached rates and historical closes.

#include <optional>
#include <vector>

#include "nbp/nbp.h"
#include "util/json.h"

namespace vexilor::market {

// {"status", "statusText"?, "body"?} or {"error": text, "aborted"?: bool}.
FetchAnswer fetchAnswerOf(const Json& answer);

// {url, purpose, method, headers, timeoutMs}
Json nbpRequestJson(const NbpRequest& request);
// {"request": ...} or {"value": ..., "changed": bool}
template <typename T, typename ValueJson>
Json stepJson(const Step<T>& step, ValueJson valueJson) {
  if (step.request) return Json{{"request", nbpRequestJson(*step.request)}};
  return Json{{"value", valueJson(step.value)}, {"changed", step.changed}};
}
Json datedMidsJson(const std::vector<DatedMid>& rates);  // [{date, mid}]
Json fxQuoteJson(const FxQuote& quote);                  // {rate, date}

// {totalCached, fxRates: [{ticker, rate, timestamp, age}]}
Json rateCacheStatusJson(const std::vector<CachedFxRate>& rates);

// Rows of a history download [{date, close, currency}]: objects whose close is a finite number or a
// numeral text; anything but a list is none.
std::optional<std::vector<FetchedClose>> fetchedClosesOf(const Json& fetched);
// {"value": {close, currency, date} | null} or {"needsHistory": {from, to}}
Json historicalCloseJson(const HistoricalClose& close);

}  // namespace vexilor::market
