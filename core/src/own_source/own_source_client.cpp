// The own-source client's decisions: what to ask a source for and what its answers change.
#include "own_source/own_source_client.h"

#include <algorithm>
#include <map>
#include <set>

#include "dates/dates.h"
#include "own_source/own_source.h"
#include "prices/price_routing.h"
#include "prices/price_store.h"
#include "settings/settings.h"
#include "util/error.h"

namespace vexilor::market {
namespace {

bool isSuccessStatus(std::int64_t status) { return status >= 200 && status <= 299; }

Json headersJson(const SourceRequest& request) {
  Json headers = Json::object();
  for (const auto& [name, value] : request.headers) headers[name] = value;
  return headers;
}

// The newest row becomes the ticker's current price; every row joins the list under the portfolio ticker.
void takeRows(const std::string& ticker, const std::vector<PriceRow>& priced, Json& results, Json& rows) {
  if (priced.empty()) return;
  const PriceRow& newest = priced.back();
  results[ticker] = {
      {"price", newest.price.toJson()}, {"currency", newest.price.currency()}, {"asOfDate", newest.date}};
  for (const auto& row : priced)
    rows.push_back({{"ticker", ticker}, {"date", row.date}, {"price", row.price.toJson()}});
}

Json statusJson(const std::string& status, const std::optional<std::string>& detail = std::nullopt) {
  return {{"status", status}, {"detail", detail ? Json(*detail) : Json(nullptr)}};
}

}  // namespace

std::optional<DateRange> rangeParams(const PriceSource& source, std::string_view today) {
  if (!source.isRanged()) return std::nullopt;
  return DateRange{dates::addDays(today, -10), std::string(today)};
}

Json planRequest(const PriceSource& source, std::string_view purpose, const std::optional<std::string>& sourceTicker,
                 const std::optional<std::string>& from, const std::optional<std::string>& to, std::string_view today,
                 std::string_view sheetsHost) {
  RequestParams params;
  std::optional<std::string> cacheKey;
  if (purpose == "history") {
    if (!source.isWholeSheet()) params.sourceTicker = sourceTicker;
    if (source.isRanged()) {
      params.from = from;
      params.to = to;
    }
    cacheKey = source.id + '\0' + params.sourceTicker.value_or("") + '\0' + params.from.value_or("") + '\0' +
               params.to.value_or("");
  } else if (purpose == "price" || purpose == "test") {
    if (purpose == "test" || !source.isWholeSheet()) params.sourceTicker = sourceTicker;
    if (auto range = rangeParams(source, today)) {
      params.from = range->from;
      params.to = range->to;
    }
  } else {
    throw CoreError(error_code::kInvalidArgument, "Unknown request purpose " + std::string(purpose));
  }
  SourceRequest request = buildSourceRequest(source, params);
  checkSourceHost(request.url, sheetsHost);
  Json out = {{"url", request.url}, {"headers", headersJson(request)}};
  if (request.secret) out["secret"] = *request.secret;
  out["requestKey"] = source.id + '\0' + request.url;
  if (cacheKey) out["cacheKey"] = *cacheKey;
  return out;
}

Json planCurrent(const sqlite::Connection& db, const PriceSource& source, const Json& tickers) {
  Json toPrice = Json::array();
  std::map<std::string, std::size_t> positions;
  auto put = [&](const Json& entry) {
    if (!entry.is_object() || !entry.contains("ticker") || !entry["ticker"].is_string())
      throw CoreError(error_code::kInvalidArgument, "Each ticker needs {ticker, sourceTicker}");
    const std::string ticker = entry["ticker"];
    Json clean = {
        {"ticker", ticker},
        {"sourceTicker", entry.value("sourceTicker", Json()).is_string() ? entry["sourceTicker"] : entry["ticker"]}};
    auto [at, inserted] = positions.try_emplace(ticker, toPrice.size());
    if (inserted)
      toPrice.push_back(std::move(clean));
    else
      toPrice[at->second] = std::move(clean);
  };
  if (!tickers.is_array()) throw CoreError(error_code::kInvalidArgument, "tickers must be a list");
  for (const auto& entry : tickers) put(entry);
  Json benchmarks = Json::array();
  if (source.isWholeSheet()) {
    for (const auto& entry : claimedAssets(db, source)) put(entry);
    for (const auto& ticker : settings::listBenchmarkTickers(db))
      if (!positions.contains(ticker.get<std::string>())) benchmarks.push_back(ticker);
  }
  return {{"toPrice", toPrice},
          {"benchmarks", benchmarks},
          {"limit", source.isWholeSheet() ? Json(nullptr) : Json(kMaxTickersPerCall)}};
}

Json priceAnswer(const PriceSource& source, const std::optional<std::string>& text,
                 const std::optional<std::int64_t>& httpStatus, const Json& toPrice, const Json& benchmarks,
                 std::string_view today, LogSink& log) {
  Json results = Json::object(), benchmarkResults = Json::object(), rows = Json::array(), statuses = Json::object();
  Json activeRows = nullptr;
  auto entries = [](const Json& list) {
    std::vector<std::pair<std::string, std::string>> out;
    if (!list.is_array()) return out;
    for (const auto& entry : list) {
      if (entry.is_string()) {
        out.emplace_back(entry, entry);
      } else if (entry.is_object() && entry.contains("ticker") && entry["ticker"].is_string()) {
        const Json& st = entry.value("sourceTicker", Json());
        out.emplace_back(entry["ticker"], st.is_string() ? st.get<std::string>() : entry["ticker"].get<std::string>());
      } else {
        throw CoreError(error_code::kInvalidArgument, "Each ticker needs {ticker, sourceTicker}");
      }
    }
    return out;
  };
  const auto priced = entries(toPrice), benchmarked = entries(benchmarks);
  const std::string day(today);

  if (httpStatus && !isSuccessStatus(*httpStatus)) {
    if (*httpStatus != 404 || source.isWholeSheet()) throwHttpStatusError(*httpStatus);
    for (const auto& [ticker, sourceTicker] : priced) statuses[ticker] = statusJson("not-in-sheet");
  } else if (!text) {
    throw CoreError(error_code::kInvalidArgument, "Missing argument text");
  } else if (source.isWholeSheet()) {
    auto raw = rawPriceRows(*text, source);
    if (source.kind == "sheet") activeRows = sheetRowActivity(raw).active;
    std::set<std::pair<std::string, std::int64_t>> seen;
    Json skipped = Json::array();
    auto price = [&](const std::string& ticker, const std::string& sourceTicker, Json& into) {
      RowStatus status = rowStatusFromRows(raw, source, day, sourceTicker);
      statuses[ticker] = statusJson(status.status, status.detail);
      takeRows(ticker, status.rows, into, rows);
      for (const auto& d : status.dropped)
        if (seen.insert({d.ticker, d.row}).second)
          skipped.push_back(d.ticker + " row " + std::to_string(d.row) + ": " + d.value);
    };
    for (const auto& [ticker, sourceTicker] : priced) price(ticker, sourceTicker, results);
    for (const auto& [ticker, sourceTicker] : benchmarked) price(ticker, sourceTicker, benchmarkResults);
    if (!skipped.empty()) log.warn("[OWN-SOURCE] " + source.name + ": skipped rows", skipped);
  } else {
    for (const auto& [ticker, sourceTicker] : priced) {
      try {
        auto found = parsePriceResponse(*text, source, {day, sourceTicker, nullptr});
        statuses[ticker] = statusJson(found.empty() ? "not-in-sheet" : "ok");
        takeRows(ticker, found, results, rows);
      } catch (const CoreError& e) {
        if (e.code() != kOwnSourceErrorCode || e.fields().value("kind", "") != "NoRowsForTicker") throw;
        statuses[ticker] = statusJson("not-in-sheet");
      }
    }
  }
  return {{"results", results},
          {"benchmarkResults", benchmarkResults},
          {"rows", rows},
          {"statuses", statuses},
          {"activeRows", activeRows}};
}

Json historyAnswer(const PriceSource& source, std::string_view text, const std::string& sourceTicker,
                   const std::optional<DateRange>& range, std::string_view today, std::string_view cutoff) {
  std::vector<DroppedRow> dropped;
  ParseOptions options{std::string(today), sourceTicker, source.isWholeSheet() ? &dropped : nullptr};
  Json rows = Json::array();
  for (const auto& row : parsePriceResponse(text, source, options)) {
    if (row.date >= cutoff) continue;
    if (source.isRanged() && range && (row.date < range->from || row.date > range->to)) continue;
    rows.push_back(row.toJson());
  }
  return rows;
}

Json testResult(const PriceSource& original, const std::optional<std::string>& text, const Json& failure,
                const std::string& sourceTicker, std::string_view today) {
  if (failure.is_object() && failure.contains("status") && failure["status"].is_number())
    return {{"kind", "http"}, {"status", failure["status"]}};
  if (!text) {
    std::string message = failure.is_object() && failure.contains("message") && failure["message"].is_string()
                              ? failure["message"].get<std::string>()
                              : std::string("Unknown error");
    return {{"kind", "network"}, {"message", maskApiKey(message, original)}};
  }
  PriceSource source = original;
  try {
    auto raw = rawPriceRows(*text, source);
    std::optional<std::string> detected;
    if (!source.mapping.decimalSeparator) {
      detected = detectResponseDecimalSeparator(raw);
      if (!detected) return {{"kind", "UnknownDecimalSeparator"}};
      source.mapping.decimalSeparator = detected;
    }
    std::vector<DroppedRow> dropped;
    auto rows =
        pricesFromRows(raw, source, {std::string(today), sourceTicker, source.isWholeSheet() ? &dropped : nullptr});
    if (rows.empty()) return {{"kind", "NoRowsForTicker"}, {"ticker", sourceTicker}};
    Json result = {{"rows", rows.size()},
                   {"first", rows.front().date},
                   {"newest", rows.back().date},
                   {"newestPrice", rows.back().price.toJson()}};
    if (detected) result["detectedSeparator"] = *detected;
    if (source.isWholeSheet()) {
      // The unreadable rows of the whole answer, every ticker's, so the user sees them all.
      std::vector<DroppedRow> everyTicker;
      normalizePriceRows(raw, source, {std::string(today), &everyTicker});
      if (!everyTicker.empty()) {
        Json list = Json::array();
        for (const auto& d : everyTicker) list.push_back(d.toJson());
        result["dropped"] = list;
      }
    }
    return result;
  } catch (const CoreError& e) {
    if (e.code() == kOwnSourceErrorCode) return e.fields();
    if (e.code() == kHttpStatusErrorCode) return {{"kind", "http"}, {"status", e.fields().value("status", 0)}};
    return {{"kind", "network"}, {"message", maskApiKey(e.what(), original)}};
  }
}

}  // namespace vexilor::market
