// The market data service's decisions. The page keeps the map of recent misses (missKey -> ms),
// performs the fetches a plan asks for and the background exchange-rate refreshes (`fxRefresh`
// names the major currency whose NBP rate is missing or older than a day).
//
//   market.search            (read)  {text} -> up to 20 hits {ticker, name, type, currency, exchange,
//                            source: local|catalog|external, dimensions?}
//   market.searchLocal       (read)  {text} -> local hits
//   market.searchCatalog     (read)  {text} -> catalogue hits
//   market.virtualBondHit    (plain) {text} -> the virtual bond hit | null
//   market.saveExternalAsset (write) {hit, now} -> the stored asset record
//   market.routeFor          (read)  {ticker, hint?: {type, isManual}} -> {kind, sourceId?, sourceTicker?}
//   market.latestPrice       (read)  {ticker, hint?, forceSources?, misses?, demo?, now}
//                            -> {kind: price, price, fxRefresh?} | {kind: fetch, sourceId, sourceTicker, missKey}
//                               | {kind: virtualBond}
//   market.latestPriceAfterFetch (read) {ticker, hint?, now, result?: {price, currency, asOfDate}, error?}
//                            -> {kind: price, price, fxRefresh?, recordMiss?}
//   market.virtualBondPrice  (write) {ticker, now, localOffsetMinutes} -> {kind: price, price, fxRefresh?}
//   market.fxRefreshNeeded   (read)  {currency, now} -> currency | null
//
// A price is {price, currency, timestamp, asOfDate, source, stale}. When nothing can be answered the
// error has the code price_unavailable and the message to show (fields {recordMiss} after a miss).
#include "api/engine.h"
#include "market/market_data.h"
#include "market/market_json.h"

namespace vexilor {

void registerMarketOperations(Registry& registry) {
  registry.add("market.search", Access::Read, [](Context& ctx, const Json& args) {
    return market::instrumentHitsJson(market::searchInstruments(ctx.db(), argString(args, "text"), ctx.log));
  });
  registry.add("market.searchLocal", Access::Read, [](Context& ctx, const Json& args) {
    return market::instrumentHitsJson(market::searchLocal(ctx.db(), argString(args, "text"), ctx.log));
  });
  registry.add("market.searchCatalog", Access::Read, [](Context& ctx, const Json& args) {
    return market::instrumentHitsJson(market::searchCatalog(ctx.db(), argString(args, "text"), ctx.log));
  });
  registry.add("market.virtualBondHit", Access::Plain, [](Context&, const Json& args) {
    auto hit = market::generateVirtualBond(argString(args, "text"));
    return hit ? market::instrumentHitJson(*hit) : Json(nullptr);
  });
  registry.add("market.saveExternalAsset", Access::Write, [](Context& ctx, const Json& args) {
    return market::saveExternalAsset(ctx.rows(), argValue(args, "hit"), argInt(args, "now"), ctx.log);
  });
  registry.add("market.routeFor", Access::Read, [](Context& ctx, const Json& args) {
    const std::string ticker = argString(args, "ticker");
    return market::tickerRouteJson(market::routeFor(ctx.db(), ticker, market::routeHintOf(args.value("hint", Json()))));
  });
  registry.add("market.latestPrice", Access::Read, [](Context& ctx, const Json& args) {
    argString(args, "ticker");
    argInt(args, "now");
    return market::pricePlanJson(market::latestPricePlan(ctx.db(), market::latestPriceRequestOf(args), ctx.log));
  });
  registry.add("market.latestPriceAfterFetch", Access::Read, [](Context& ctx, const Json& args) {
    const std::string ticker = argString(args, "ticker");
    argInt(args, "now");
    const std::int64_t now = market::nowArgument(args);
    auto hint = market::routeHintOf(args.value("hint", Json()));
    return market::priceAnswerJson(
        market::latestPriceAfterFetch(ctx.db(), ticker, hint, now, market::fetchOutcomeOf(args), ctx.log));
  });
  registry.add("market.virtualBondPrice", Access::Write, [](Context& ctx, const Json& args) {
    return market::priceAnswerJson(market::virtualBondPrice(ctx.db(), argString(args, "ticker"), argInt(args, "now"),
                                                            argInt(args, "localOffsetMinutes"), ctx.log));
  });
  registry.add("market.fxRefreshNeeded", Access::Read, [](Context& ctx, const Json& args) {
    auto currency = market::fxRefreshNeeded(ctx.db(), argString(args, "currency"), argInt(args, "now"));
    return currency ? Json(*currency) : Json(nullptr);
  });
}

}  // namespace vexilor
