// The JSON forms of the own-source client's records, read and written for its operations.
#include "own_source/own_source_json.h"

#include "util/error.h"

namespace vexilor::market {

// Writes the price through Money's own JSON form; the ticker key appears only when the row carries
// one, so rows of a per-ticker source come out without it.
Json priceRowJson(const PriceRow& row) {
  Json out = {{"date", row.date}, {"price", row.price.toJson()}};
  if (row.ticker) out["ticker"] = *row.ticker;
  return out;
}

// An empty list gives an empty JSON array, never null.
Json priceRowsJson(const std::vector<PriceRow>& rows) {
  Json out = Json::array();
  for (const auto& row : rows) out.push_back(priceRowJson(row));
  return out;
}

Json droppedRowJson(const DroppedRow& row) {
  return {{"ticker", row.ticker}, {"row", row.row}, {"value", row.value}, {"reason", row.reason}};
}

Json droppedRowsJson(const std::vector<DroppedRow>& rows) {
  Json out = Json::array();
  for (const auto& row : rows) out.push_back(droppedRowJson(row));
  return out;
}

// Headers are copied into an object by name, so a name given twice keeps its last value; secret
// and cacheKey are left out when absent rather than written as null.
Json plannedRequestJson(const PlannedRequest& planned) {
  Json headers = Json::object();
  for (const auto& [name, value] : planned.request.headers) headers[name] = value;
  Json out = {{"url", planned.request.url}, {"headers", headers}};
  if (planned.request.secret) out["secret"] = *planned.request.secret;
  out["requestKey"] = planned.requestKey;
  if (planned.cacheKey) out["cacheKey"] = *planned.cacheKey;
  return out;
}

// Refuses anything but a list, and any entry without a text ticker. A missing, null or non-text
// sourceTicker falls back to the ticker, so {"ticker": "ABC"} becomes {ABC, ABC}.
std::vector<TickerToPrice> tickersToPriceOf(const Json& tickers) {
  if (!tickers.is_array()) throw CoreError(error_code::kInvalidArgument, "tickers must be a list");
  std::vector<TickerToPrice> out;
  for (const auto& entry : tickers) {
    if (!entry.is_object() || !entry.contains("ticker") || !entry["ticker"].is_string())
      throw CoreError(error_code::kInvalidArgument, "Each ticker needs {ticker, sourceTicker}");
    const std::string ticker = entry["ticker"];
    const Json sourceTicker = entry.value("sourceTicker", Json());
    out.push_back({ticker, sourceTicker.is_string() ? sourceTicker.get<std::string>() : ticker});
  }
  return out;
}

// Unlike tickersToPriceOf, anything but a list gives an empty list instead of an error. A plain
// text entry is accepted as both ticker and sourceTicker.
std::vector<TickerToPrice> tickerEntriesOf(const Json& list) {
  std::vector<TickerToPrice> out;
  if (!list.is_array()) return out;
  for (const auto& entry : list) {
    if (entry.is_string()) {
      out.push_back({entry.get<std::string>(), entry.get<std::string>()});
    } else if (entry.is_object() && entry.contains("ticker") && entry["ticker"].is_string()) {
      const Json& st = entry.value("sourceTicker", Json());
      out.push_back({entry["ticker"].get<std::string>(),
                     st.is_string() ? st.get<std::string>() : entry["ticker"].get<std::string>()});
    } else {
      throw CoreError(error_code::kInvalidArgument, "Each ticker needs {ticker, sourceTicker}");
    }
  }
  return out;
}

// An absent limit is written as null, so the key is always present.
Json currentPlanJson(const CurrentPlan& plan) {
  Json toPrice = Json::array();
  for (const auto& t : plan.toPrice) toPrice.push_back({{"ticker", t.ticker}, {"sourceTicker", t.sourceTicker}});
  return {
      {"toPrice", toPrice}, {"benchmarks", plan.benchmarks}, {"limit", plan.limit ? Json(*plan.limit) : Json(nullptr)}};
}

// Each section is always present: empty lists give an empty object or array, and an absent
// activeRows gives null.
Json answerPricesJson(const AnswerPrices& answer) {
  const FetchedPrices& p = answer.prices;
  // Objects by ticker: a ticker given twice keeps its first place and its last value.
  auto current = [](const std::vector<DatedPrice>& list) {
    Json out = Json::object();
    for (const auto& c : list)
      out[c.ticker] = {{"price", c.price.toJson()}, {"currency", c.price.currency()}, {"asOfDate", c.date}};
    return out;
  };
  Json rows = Json::array();
  for (const auto& r : p.rows) rows.push_back({{"ticker", r.ticker}, {"date", r.date}, {"price", r.price.toJson()}});
  Json statuses = Json::object();
  // Keyed by ticker, so a second status for the same ticker overwrites the first; an absent detail
  // becomes null.
  for (const auto& s : p.statuses)
    statuses[s.ticker] = {{"status", s.status}, {"detail", s.detail ? Json(*s.detail) : Json(nullptr)}};
  return {{"results", current(p.results)},
          {"benchmarkResults", current(p.benchmarkResults)},
          {"rows", rows},
          {"statuses", statuses},
          {"activeRows", answer.activeRows ? Json(*answer.activeRows) : Json(nullptr)}};
}

// Anything but an object gives a failure with neither field set. A status that is not a number and
// a message that is not text are ignored rather than refused.
DownloadFailure downloadFailureOf(const Json& failure) {
  DownloadFailure out;
  if (!failure.is_object()) return out;
  if (failure.contains("status") && failure["status"].is_number()) out.status = failure["status"].get<double>();
  if (failure.contains("message") && failure["message"].is_string())
    out.message = failure["message"].get<std::string>();
  return out;
}

Json testOutcomeJson(const TestOutcome& outcome) {
  // Without a summary, the stored failure detail is returned unchanged as the whole answer. With
  // one, detectedSeparator and dropped are added only when present or non-empty.
  if (!outcome.summary) return outcome.failure;
  const TestSummary& s = *outcome.summary;
  Json result = {{"rows", s.rows}, {"first", s.first}, {"newest", s.newest}, {"newestPrice", s.newestPrice.toJson()}};
  if (s.detectedSeparator) result["detectedSeparator"] = *s.detectedSeparator;
  if (!s.dropped.empty()) result["dropped"] = droppedRowsJson(s.dropped);
  return result;
}

}  // namespace vexilor::market
