// The JSON forms of the NBP flows' records, read and written for the NBP and price operations.
#include "nbp/nbp_json.h"

#include <cmath>

#include "money/money.h"

namespace vexilor::market {

// Converts between the NBP flows' records and the JSON the page exchanges with them. fetchAnswerOf
// reads one page answer into a FetchAnswer. The writers shape requests, quotes, cache listings and
// historical closes. fetchedClosesOf filters a history download into FetchedClose rows for
// historicalClose. Reading is forgiving: a malformed answer becomes a failed FetchAnswer and a bad
// close row is dropped, leaving the flows to decide what follows.
FetchAnswer fetchAnswerOf(const Json& answer) {
  FetchAnswer out;
  if (!answer.is_object()) {
    out.failed = true;
    out.message = "Unknown error";
    return out;
  }
  auto error = answer.find("error");
  // A non-null error field marks a failure whatever else the answer holds. An error that is not a
  // string is kept as its JSON text.
  if (error != answer.end() && !error->is_null()) {
    out.failed = true;
    out.aborted = answer.value("aborted", false);
    out.message = error->is_string() ? error->get<std::string>() : error->dump();
    return out;
  }
  auto status = answer.find("status");
  // A status is a small whole number; anything else (1e300, -1, 3.5) reads as no status at all.
  if (status != answer.end() && status->is_number()) {
    double code = status->get<double>();
    // An out-of-range status stays 0, which ok() rejects and which is never 404, so the flows
    // treat it as an error status.
    if (code >= 0 && code <= 999 && code == std::trunc(code)) out.status = static_cast<int>(code);
  }
  out.statusText = answer.value("statusText", std::string());
  out.body = answer.value("body", std::string());
  return out;
}

Json nbpRequestJson(const NbpRequest& request) {
  // timeoutMs carries kApiTimeoutMs (10 seconds) for the page to abort the request on.
  return Json{{"url", request.url},
              {"purpose", request.purpose},
              {"method", "GET"},
              {"headers", {{"Accept", "application/json"}}},
              {"timeoutMs", kApiTimeoutMs}};
}

Json datedMidsJson(const std::vector<DatedMid>& rates) {
  Json out = Json::array();
  for (const auto& rate : rates) out.push_back({{"date", rate.date}, {"mid", rate.mid}});
  return out;
}

Json fxQuoteJson(const FxQuote& quote) { return Json{{"rate", quote.rate}, {"date", quote.date}}; }

Json rateCacheStatusJson(const std::vector<CachedFxRate>& rates) {
  Json list = Json::array();
  for (const auto& r : rates)
    list.push_back({{"ticker", r.ticker},
                    {"rate", r.rate},
                    {"timestamp", r.timestamp ? Json(*r.timestamp) : Json(nullptr)},
                    {"age", r.age ? Json(*r.age) : Json(nullptr)}});
  return Json{{"totalCached", list.size()}, {"fxRates", list}};
}

std::optional<std::vector<FetchedClose>> fetchedClosesOf(const Json& fetched) {
  // A non-array means no download, so historicalClose reads the store. An array, even an empty
  // one, is a download and decides the answer by itself.
  if (!fetched.is_array()) return std::nullopt;
  // A close that is no number counts as a missing row, so one bad row never fails the look-up.
  auto usable = [](const Json& close) {
    if (close.is_number()) return std::isfinite(close.get<double>());
    Decimal value;
    return close.is_string() && Decimal::parse(close.get_ref<const std::string&>(), value) == Decimal::Parsed::Ok;
  };
  std::vector<FetchedClose> rows;
  for (const auto& row : fetched) {
    if (!row.is_object()) continue;
    const Json close = row.value("close", Json());
    if (!usable(close)) continue;
    auto decimal = decimalFromJson(close);
    const Json date = row.value("date", Json()), currency = row.value("currency", Json());
    // Rows without a text date are kept but never match in newestOnOrBefore.
    rows.push_back({date.is_string() ? std::optional<std::string>(date.get<std::string>()) : std::nullopt,
                    decimal ? decimal->toString() : "NaN",
                    currency.is_string() ? std::optional<std::string>(currency.get<std::string>()) : std::nullopt});
  }
  return rows;
}

Json historicalCloseJson(const HistoricalClose& close) {
  // needsHistory takes precedence over value. No value gives {"value": null}.
  if (close.needsHistory)
    return Json{{"needsHistory", {{"from", close.needsHistory->first}, {"to", close.needsHistory->second}}}};
  if (!close.value) return Json{{"value", nullptr}};
  const CloseQuote& q = *close.value;
  return Json{
      {"value", {{"close", q.close}, {"currency", q.currency ? Json(*q.currency) : Json(nullptr)}, {"date", q.date}}}};
}

}  // namespace vexilor::market
