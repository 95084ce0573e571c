// Price routing, the price-history writer, per-ticker status and the back-off of price sources.
//
//   prices.upsertHistory    (write) {rows: [{ticker, date, close, currency, low?, high?}], source}
//                           -> number of rows given; a stored close of a higher-priority source stays.
//   prices.saveStatuses     (write) {sourceId, statuses: {ticker: {status, detail}}, checkedAt} -> null
//   prices.loadSources      (read)  {} -> price-source records ordered by position
//   prices.backoff          (plain) {source, now} -> {backoffMs, cooldownRemaining, retryAt}
//   prices.sourcesDueNow    (plain) {sources, now} -> ids whose cooldown is over
//   prices.isNetworkError   (plain) {text} -> boolean
//   prices.statusSummary    (read)  {needed: [{ticker, benchmark, sourceId}], now}
//                           -> {overall, sources, tickers}
//   prices.routeOf          (read)  {asset: {ticker, type, metadata}, sources?} -> {kind, sourceId?, sourceTicker?};
//                           without sources the stored ones are used
//   prices.vocabulary       (plain) {} -> priorities, back-off constants and treasury-bond names
//
// Historical closes from stored price history:
//   prices.historicalClose {ticker, date, now, localOffsetMinutes, route?: {kind, ranged}, fetched?: [rows]}
//       -> {"value": {close: decimal text, currency, date} | null}, or for an own ranged source whose stored
//          history does not prove complete {"needsHistory": {from, to}}: fetch the source's history for
//          that span, store it, and call again with the rows as `fetched`.
//   prices.hasPriceHistory {ticker} -> boolean
#include "api/engine.h"
#include "nbp/nbp.h"
#include "nbp/nbp_json.h"
#include "prices/price_routing.h"
#include "prices/price_store.h"
#include "prices/prices_json.h"
#include "util/error.h"

namespace vexilor {
namespace {

std::vector<market::PriceSource> sourcesArg(const Json& args) {
  const Json& list = argValue(args, "sources");
  if (!list.is_array()) throw CoreError(error_code::kInvalidArgument, "sources must be a list");
  std::vector<market::PriceSource> sources;
  for (const auto& record : list) sources.push_back(market::PriceSource::fromJson(record));
  return sources;
}

}  // namespace

void registerPriceOperations(Registry& registry) {
  registry.add("prices.upsertHistory", Access::Write, [](Context& ctx, const Json& args) {
    auto rows = market::historyClosesFromJson(argValue(args, "rows"));
    return Json(market::upsertPriceHistory(ctx.db(), rows, argString(args, "source")));
  });
  registry.add("prices.saveStatuses", Access::Write, [](Context& ctx, const Json& args) {
    const std::string sourceId = argString(args, "sourceId");
    auto statuses = market::tickerStatusesFromJson(argValue(args, "statuses"));
    market::savePriceStatuses(ctx.db(), sourceId, statuses, argInt(args, "checkedAt"));
    return Json(nullptr);
  });
  registry.add("prices.loadSources", Access::Read, [](Context& ctx, const Json&) {
    return ctx.rows().select(db::requireTable("price_sources"), nullptr, Json::array({{{"field", "position"}}}), -1);
  });
  registry.add("prices.backoff", Access::Plain, [](Context&, const Json& args) {
    auto source = market::PriceSource::fromJson(argValue(args, "source"));
    std::int64_t now = argInt(args, "now");
    auto retry = market::sourceRetryAt(source);
    return Json{{"backoffMs", market::sourceBackoffMs(source)},
                {"cooldownRemaining", market::sourceCooldownRemaining(source, now)},
                {"retryAt", retry ? Json(*retry) : Json(nullptr)}};
  });
  registry.add("prices.sourcesDueNow", Access::Plain, [](Context&, const Json& args) {
    return Json(market::sourcesDueNow(sourcesArg(args), argInt(args, "now")));
  });
  registry.add("prices.isNetworkError", Access::Plain,
               [](Context&, const Json& args) { return Json(market::isNetworkErrorMessage(argString(args, "text"))); });
  registry.add("prices.routeOf", Access::Read, [](Context& ctx, const Json& args) {
    auto sources = args.contains("sources") ? sourcesArg(args) : market::loadPriceSources(ctx.db());
    return market::priceRouteJson(market::priceRouteOf(argValue(args, "asset"), sources));
  });
  registry.add("prices.vocabulary", Access::Plain, [](Context&, const Json&) {
    Json priorities = Json::object();
    for (const char* source : {"manual", "import", "sheet", "sync", "forward"})
      priorities[source] = market::priceSourcePriority(source);
    Json bondNames = Json::object();
    for (const char* series : {"EDO", "COI", "DOR", "TOS", "ROR", "OTS", "ROS", "ROD"})
      bondNames[series] = std::string(*market::treasuryBondName(series));
    return Json{{"priceSourcePriority", priorities},
                {"priceHistoryBatch", market::kPriceHistoryBatch},
                {"ownSourceTimeoutMs", market::kOwnSourceTimeoutMs},
                {"maxTickersPerCall", market::kMaxTickersPerCall},
                {"sheetSourceBackoffMs", market::kSheetSourceBackoffMs},
                {"tickerSourceBackoffMs", market::kTickerSourceBackoffMs},
                {"sourceStaleMs", market::kSourceStaleMs},
                {"treasuryBondNames", bondNames}};
  });
  registry.add("prices.statusSummary", Access::Read, [](Context& ctx, const Json& args) {
    auto needed = market::neededTickersFromJson(argValue(args, "needed"));
    return market::priceStatusSummaryJson(market::readPriceStatusSummary(ctx.db(), needed, argInt(args, "now")));
  });

  registry.add("prices.historicalClose", Access::Read, [](Context& ctx, const Json& args) {
    Json route = argOptional(args, "route");
    market::CloseRoute closeRoute;
    if (route.is_object()) {
      closeRoute.kind = route.value("kind", std::string("none"));
      closeRoute.ranged = route.value("ranged", false);
    }
    const std::string ticker = argString(args, "ticker"), date = argString(args, "date");
    auto fetched = market::fetchedClosesOf(argOptional(args, "fetched"));
    return market::historicalCloseJson(market::historicalClose(
        ctx.db(), ticker, date, closeRoute, fetched, argInt(args, "now"), argInt(args, "localOffsetMinutes")));
  });
  registry.add("prices.hasPriceHistory", Access::Read, [](Context& ctx, const Json& args) {
    return Json(market::hasPriceHistory(ctx.db(), argString(args, "ticker")));
  });
}

}  // namespace vexilor
