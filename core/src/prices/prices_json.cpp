// The JSON forms of the price records, read and written for the price operations.
#include "prices/prices_json.h"

#include <cmath>
#include <cstdlib>

#include "util/error.h"

namespace vexilor::market {
namespace {

// Every refusal in this file's parsers becomes an invalid-argument CoreError carrying the message,
// so the first bad row aborts the whole conversion.
[[noreturn]] void badRow(const std::string& message) { throw CoreError(error_code::kInvalidArgument, message); }

// A field that is missing, not a string, or an empty string is refused alike.
std::string requiredText(const Json& row, const char* field) {
  if (!row.contains(field) || !row[field].is_string() || row[field].get_ref<const std::string&>().empty())
    badRow(std::string("Price-history row needs a text ") + field);
  return row[field].get<std::string>();
}

// Null counts as absent: an optional low or high of null becomes nullopt, while a null close is
// refused.
std::optional<double> finiteNumber(const Json& row, const char* field, bool required) {
  if (!row.contains(field) || row[field].is_null()) {
    if (required) badRow(std::string("Price-history row needs a number ") + field);
    return std::nullopt;
  }
  const Json& v = row[field];
  double d = 0;
  if (v.is_number()) {
    d = v.get<double>();
  } else if (v.is_string()) {
    const std::string& text = v.get_ref<const std::string&>();
    char* end = nullptr;
    // A numeral text must be consumed by strtod to its very end, so "12abc" and "" become NaN and
    // are refused. Booleans, objects and arrays also become NaN.
    d = std::strtod(text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size()) d = NAN;
  } else {
    d = NAN;
  }
  // Also refuses texts that strtod reads as infinite or NaN, such as "inf", and numbers too large
  // for a double.
  if (!std::isfinite(d)) badRow(std::string("Price-history row has an invalid ") + field);
  return d;
}

// Gives a copy of the field, or null when the record is not an object or lacks the field, so
// callers can test the type without first checking that it exists.
Json optionalField(const Json& record, const char* field) {
  return record.is_object() && record.contains(field) ? record[field] : Json(nullptr);
}

template <typename T>
Json orNull(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

// A loose truth test: true, any nonzero number, any non-empty string, and any object or array
// count as set, while false, 0, "" and null do not.
bool isSet(const Json& value) {
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number()) return value.get<double>() != 0;
  if (value.is_string()) return !value.get_ref<const std::string&>().empty();
  return value.is_object() || value.is_array();
}

}  // namespace

std::vector<HistoryClose> historyClosesFromJson(const Json& rows) {
  if (!rows.is_array()) badRow("Price-history rows must be a list");
  std::vector<HistoryClose> out;
  out.reserve(rows.size());
  for (const Json& row : rows) {
    if (!row.is_object()) badRow("Price-history row must be an object");
    HistoryClose close;
    close.ticker = requiredText(row, "ticker");
    close.date = requiredText(row, "date");
    // Dereferencing is sound because a required field either yields a value or throws.
    close.close = *finiteNumber(row, "close", true);
    close.currency = requiredText(row, "currency");
    close.low = finiteNumber(row, "low", false);
    close.high = finiteNumber(row, "high", false);
    out.push_back(std::move(close));
  }
  return out;
}

std::vector<TickerStatus> tickerStatusesFromJson(const Json& statuses) {
  if (!statuses.is_object()) badRow("Statuses must be an object of ticker to status");
  std::vector<TickerStatus> out;
  for (const auto& [ticker, entry] : statuses.items()) {
    if (!entry.is_object() || !entry.contains("status") || !entry["status"].is_string())
      badRow("Status of " + ticker + " needs a text status");
    Json detail = optionalField(entry, "detail");
    if (!detail.is_null() && !detail.is_string()) badRow("Status detail of " + ticker + " must be a text");
    out.push_back({ticker, entry["status"].get<std::string>(),
                   detail.is_string() ? std::optional<std::string>(detail.get<std::string>()) : std::nullopt});
  }
  return out;
}

Json sourcePatchJson(const SourcePatch& patch) {
  // lastError is always written, as null when there is none, while lastSuccessAt and activeRows
  // appear only when the attempt set them.
  Json out = {{"lastAttemptAt", patch.lastAttemptAt}, {"lastError", orNull(patch.lastError)}};
  if (patch.lastSuccessAt) out["lastSuccessAt"] = *patch.lastSuccessAt;
  if (patch.activeRows) out["activeRows"] = *patch.activeRows;
  return out;
}

FetchedPrices fetchedPricesFromJson(const Json& results, const Json& rows, const Json& benchmarkResults,
                                    const Json& statuses, std::string_view cutoff) {
  FetchedPrices fetched;
  auto size = [](const Json& map) { return map.is_object() ? map.size() : 0; };
  // Nothing is stored (nor read) when no ticker was priced or checked.
  if (size(results) == 0 && size(benchmarkResults) == 0 && size(statuses) == 0) return fetched;
  auto current = [](const Json& map, std::vector<DatedPrice>& into) {
    if (!map.is_object()) return;
    for (const auto& [ticker, price] : map.items())
      into.push_back({ticker, price.at("asOfDate").get<std::string>(), Money::fromJson(price.at("price"))});
  };
  if (rows.is_array())
    for (const auto& row : rows)
      if (row.value("date", "") < cutoff)
        fetched.rows.push_back(
            {row.at("ticker").get<std::string>(), row.at("date").get<std::string>(), Money::fromJson(row.at("price"))});
  current(results, fetched.results);
  current(benchmarkResults, fetched.benchmarkResults);
  if (statuses.is_object()) fetched.statuses = tickerStatusesFromJson(statuses);
  return fetched;
}

std::vector<NeededTicker> neededTickersFromJson(const Json& needed) {
  std::vector<NeededTicker> out;
  // A needed list that is not an array gives an empty list instead of an error, unlike the history
  // rows.
  if (!needed.is_array()) return out;
  for (const auto& entry : needed) {
    if (!entry.is_object() || !entry.contains("ticker") || !entry["ticker"].is_string()) continue;
    NeededTicker t;
    t.ticker = entry["ticker"].get<std::string>();
    // A missing benchmark flag means false. A sourceId that is not a string is left unset, so the
    // ticker reads as having no source.
    t.benchmark = entry.value("benchmark", false);
    const Json sourceId = optionalField(entry, "sourceId");
    if (sourceId.is_string()) t.sourceId = sourceId.get<std::string>();
    out.push_back(std::move(t));
  }
  return out;
}

Json neededTickersJson(const std::vector<NeededTicker>& needed) {
  Json out = Json::array();
  for (const auto& t : needed)
    out.push_back({{"ticker", t.ticker}, {"benchmark", t.benchmark}, {"sourceId", orNull(t.sourceId)}});
  return out;
}

Json priceStatusSummaryJson(const PriceStatusSummary& summary) {
  Json tickers = Json::array();
  for (const auto& t : summary.tickers)
    tickers.push_back({{"ticker", t.ticker},
                       {"benchmark", t.benchmark},
                       {"sourceId", orNull(t.sourceId)},
                       {"sourceName", orNull(t.sourceName)},
                       {"sourceKind", orNull(t.sourceKind)},
                       {"priceDate", orNull(t.priceDate)},
                       {"priceSource", orNull(t.priceSource)},
                       {"state", t.state},
                       {"detail", orNull(t.detail)},
                       {"nextAttemptAt", orNull(t.nextAttemptAt)},
                       {"problem", t.problem}});
  Json sources = Json::array();
  for (const auto& s : summary.sources)
    sources.push_back({{"id", s.id},
                       {"name", s.name},
                       {"lastSuccessAt", orNull(s.lastSuccessAt)},
                       {"ok", s.ok},
                       {"missing", s.missing},
                       {"state", s.state},
                       {"error", orNull(s.error)},
                       {"nextAttemptAt", orNull(s.nextAttemptAt)},
                       {"problem", s.problem}});
  // The since key is written only in the ok form; a problem summary carries only its kind.
  Json overall = summary.problem ? Json{{"kind", "problem"}} : Json{{"kind", "ok"}, {"since", orNull(summary.since)}};
  return {{"overall", overall}, {"sources", sources}, {"tickers", tickers}};
}

Json priceRouteJson(const PriceRoute& route) {
  Json out = {{"kind", route.kind}};
  // sourceId and sourceTicker are written only when the route names a source; otherwise only the
  // kind is written.
  if (route.source) {
    out["sourceId"] = route.source->id;
    out["sourceTicker"] = route.sourceTicker;
  }
  return out;
}

RoutableAsset routableAssetOf(const Json& asset) {
  RoutableAsset out;
  const Json metadata = asset.is_object() ? asset.value("metadata", Json()) : Json();
  out.manual = metadata.is_object() && metadata.contains("isManual") && isSet(metadata["isManual"]);
  // A manual asset is returned with only the flag set; its ticker and type are not read.
  if (out.manual) return out;
  // A record that is not an object is refused here, as value() refuses it.
  const Json ticker = asset.value("ticker", Json());
  if (ticker.is_string()) out.ticker = ticker.get<std::string>();
  const Json type = asset.value("type", Json());
  if (type.is_string()) out.type = type.get<std::string>();
  return out;
}

}  // namespace vexilor::market
