// The JSON forms of the market-data records, read and written for the market operations.
#include "market/market_json.h"

#include "prices/prices_json.h"
#include "util/error.h"
#include "util/numbers.h"

namespace vexilor::market {

Json instrumentHitJson(const InstrumentHit& hit) {
  Json out = {{"ticker", hit.ticker},     {"name", hit.name},         {"type", hit.type},
              {"currency", hit.currency}, {"exchange", hit.exchange}, {"source", hit.source}};
  if (!hit.dimensions.is_null()) out["dimensions"] = hit.dimensions;
  return out;
}

Json instrumentHitsJson(const std::vector<InstrumentHit>& hits) {
  Json out = Json::array();
  for (const auto& hit : hits) out.push_back(instrumentHitJson(hit));
  return out;
}

// A value that is not an object, or whose type is missing or not text, gives no hint at all. The
// manual flag is not read here directly. The hint is dressed as an asset record with an empty
// ticker and isManual under metadata, so routableAssetOf judges it by the same rule it applies to
// stored assets. A missing isManual counts as false.
std::optional<RouteHint> routeHintOf(const Json& hint) {
  if (!hint.is_object() || !hint.contains("type") || !hint["type"].is_string()) return std::nullopt;
  Json isManual = hint.contains("isManual") ? hint["isManual"] : Json(false);
  RoutableAsset asset =
      routableAssetOf({{"ticker", ""}, {"type", hint["type"]}, {"metadata", {{"isManual", isManual}}}});
  return RouteHint{hint["type"].get<std::string>(), asset.manual};
}

// sourceId and sourceTicker are written together and only when sourceId is set, so a manual, bond
// or none route answers just its kind.
Json tickerRouteJson(const TickerRoute& route) {
  Json out = {{"kind", route.kind}};
  if (route.sourceId) {
    out["sourceId"] = *route.sourceId;
    out["sourceTicker"] = route.sourceTicker;
  }
  return out;
}

// A float passes only when wholeInt64 finds a whole value that fits. An unsigned integer above
// kMaxInt64 is refused here rather than read as a wrapped negative. Text, null and booleans all
// fall to the invalid-argument error.
std::int64_t nowArgument(const Json& args) {
  const Json& now = args.at("now");
  if (now.is_number_float()) {
    if (auto whole = numbers::wholeInt64(now.get<double>())) return *whole;
  } else if (now.is_number_integer() && (!now.is_number_unsigned() ||
                                         now.get<std::uint64_t>() <= static_cast<std::uint64_t>(numbers::kMaxInt64))) {
    return now.get<std::int64_t>();
  }
  throw CoreError(error_code::kInvalidArgument, "Argument now must be an integer", Json{{"now", "must be an integer"}});
}

LatestPriceRequest latestPriceRequestOf(const Json& args) {
  LatestPriceRequest request;
  request.ticker = args.at("ticker").get<std::string>();
  request.now = nowArgument(args);
  request.hint = routeHintOf(args.value("hint", Json()));
  request.demo = args.value("demo", false);
  // Malformed parts are dropped rather than refused. A misses value that is not an object is
  // ignored, a non-numeric entry is skipped and a fractional ms is clamped into int64. Non-text
  // source ids are skipped too.
  const Json misses = args.value("misses", Json::object());
  if (misses.is_object())
    for (const auto& [key, at] : misses.items())
      if (at.is_number())
        request.misses[key] = at.is_number_float() ? numbers::clampToInt64(at.get<double>()) : at.get<std::int64_t>();
  const Json forced = args.value("forceSources", Json::array());
  if (forced.is_array())
    for (const auto& id : forced)
      if (id.is_string()) request.forceSources.push_back(id.get<std::string>());
  return request;
}

// A text error wins, and the result is then not read at all. A null result, or one without price,
// leaves every field empty, which is how "nothing" reaches latestPriceAfterFetch. A malformed
// price throws from Money::fromJson.
FetchOutcome fetchOutcomeOf(const Json& args) {
  FetchOutcome outcome;
  if (args.contains("error") && args["error"].is_string()) {
    outcome.error = args["error"].get<std::string>();
    return outcome;
  }
  const Json result = args.value("result", Json());
  if (!result.is_object() || !result.contains("price")) return outcome;
  outcome.price = Money::fromJson(result["price"]);
  const Json asOfDate = result.value("asOfDate", Json());
  if (asOfDate.is_string()) outcome.asOfDate = asOfDate.get<std::string>();
  return outcome;
}

// asOfDate is always present, null when unknown. fxRefresh and recordMiss appear only when set, so
// a false recordMiss is never written.
Json priceAnswerJson(const PriceAnswer& answer) {
  const LatestPrice& p = answer.price;
  Json price = {{"price", p.price},         {"currency", p.currency},
                {"timestamp", p.timestamp}, {"asOfDate", p.asOfDate ? Json(*p.asOfDate) : Json(nullptr)},
                {"source", p.source},       {"stale", p.stale}};
  Json out = {{"kind", "price"}, {"price", std::move(price)}};
  if (answer.fxRefresh) out["fxRefresh"] = *answer.fxRefresh;
  if (answer.recordMiss) out["recordMiss"] = true;
  return out;
}

// An answer takes precedence over the kind. Only fetch carries the three strings, and any other
// kind, such as virtualBond, is answered as its kind alone.
Json pricePlanJson(const PricePlan& plan) {
  if (plan.answer) return priceAnswerJson(*plan.answer);
  if (plan.kind == "fetch")
    return {
        {"kind", "fetch"}, {"sourceId", plan.sourceId}, {"sourceTicker", plan.sourceTicker}, {"missKey", plan.missKey}};
  return {{"kind", plan.kind}};
}

}  // namespace vexilor::market
