// The price status of the instruments in use.
//
//   priceStatus.heldAssetIds          (read) {} -> ids of the assets bought beyond what was sold
//   priceStatus.neededTickers         (read) {} -> [{ticker, benchmark, sourceId | null}]
//   priceStatus.snapshot              (read) {now} -> {summary: {overall, sources, tickers}, sourceNames: [{id, name}]}
//   priceStatus.sourcelessHeldAssets  (read) {} -> [{assetId, ticker, name, lastPriceDate | null}]
//   priceStatus.nbpLogRows            (read) {proxy, now?} -> {latest, lastGood}: rows {url, purpose,
//                                     statusCode, error, timestamp} or null; with now, rows stamped
//                                     after it are left out
#include "api/engine.h"
#include "price_status/price_status.h"
#include "prices/prices_json.h"

namespace vexilor {

void registerPriceStatusOperations(Registry& registry) {
  registry.add("priceStatus.heldAssetIds", Access::Read, [](Context& ctx, const Json&) {
    const auto held = price_status::heldAssetIds(ctx.db());
    return Json(std::vector<std::string>(held.begin(), held.end()));
  });
  registry.add("priceStatus.neededTickers", Access::Read, [](Context& ctx, const Json&) {
    return market::neededTickersJson(price_status::neededTickers(ctx.db()));
  });
  registry.add("priceStatus.snapshot", Access::Read, [](Context& ctx, const Json& args) {
    auto snapshot = price_status::snapshot(ctx.db(), argInt(args, "now"));
    Json names = Json::array();
    for (const auto& [id, name] : snapshot.sourceNames) names.push_back({{"id", id}, {"name", name}});
    return Json{{"summary", market::priceStatusSummaryJson(snapshot.summary)}, {"sourceNames", names}};
  });
  registry.add("priceStatus.sourcelessHeldAssets", Access::Read, [](Context& ctx, const Json&) {
    Json out = Json::array();
    for (const auto& [a, lastPriceDate] : price_status::sourcelessHeldAssets(ctx.db()))
      out.push_back({{"assetId", a.id},
                     {"ticker", a.ticker},
                     {"name", a.name},
                     {"lastPriceDate", lastPriceDate ? Json(*lastPriceDate) : Json(nullptr)}});
    return out;
  });
  registry.add("priceStatus.nbpLogRows", Access::Read, [](Context& ctx, const Json& args) {
    auto rowJson = [](const std::optional<price_status::NbpLogRow>& row) {
      if (!row) return Json(nullptr);
      return Json{{"url", row->url},
                  {"purpose", row->purpose},
                  {"statusCode", row->statusCode ? Json(*row->statusCode) : Json(nullptr)},
                  {"error", row->error ? Json(*row->error) : Json(nullptr)},
                  {"timestamp", row->timestamp}};
    };
    std::optional<std::int64_t> now;
    if (args.contains("now") && !args["now"].is_null()) now = argInt(args, "now");
    auto rows = price_status::nbpLogRows(ctx.db(), argFlag(args, "proxy"), now);
    return Json{{"latest", rowJson(rows.latest)}, {"lastGood", rowJson(rows.lastGood)}};
  });
}

}  // namespace vexilor
