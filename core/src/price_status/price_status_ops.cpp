// The price status of the instruments in use.
//
//   priceStatus.heldAssetIds          (read) {} -> ids of the assets bought beyond what was sold
//   priceStatus.neededTickers         (read) {} -> [{ticker, benchmark, sourceId | null}]
//   priceStatus.snapshot              (read) {now} -> {summary: {overall, sources, tickers}, sourceNames: [{id, name}]}
//   priceStatus.sourcelessHeldAssets  (read) {} -> [{assetId, ticker, name, lastPriceDate | null}]
//   priceStatus.nbpLogRows            (read) {proxy} -> {latest, lastGood}: rows {url, purpose, statusCode, error,
//                                     timestamp} or null
#include "api/engine.h"
#include "price_status/price_status.h"

namespace vexilor {

void registerPriceStatusOperations(Registry& registry) {
  registry.add("priceStatus.heldAssetIds", Access::Read, [](Context& ctx, const Json&) {
    const auto held = price_status::heldAssetIds(ctx.db());
    return Json(std::vector<std::string>(held.begin(), held.end()));
  });
  registry.add("priceStatus.neededTickers", Access::Read,
               [](Context& ctx, const Json&) { return price_status::neededTickers(ctx.db()); });
  registry.add("priceStatus.snapshot", Access::Read,
               [](Context& ctx, const Json& args) { return price_status::snapshot(ctx.db(), argInt(args, "now")); });
  registry.add("priceStatus.sourcelessHeldAssets", Access::Read,
               [](Context& ctx, const Json&) { return price_status::sourcelessHeldAssets(ctx.db()); });
  registry.add("priceStatus.nbpLogRows", Access::Read, [](Context& ctx, const Json& args) {
    return price_status::nbpLogRows(ctx.db(), argFlag(args, "proxy"));
  });
}

}  // namespace vexilor
