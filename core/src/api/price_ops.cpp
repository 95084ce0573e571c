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
#include "api/engine.h"
#include "market/price_store.h"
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
    return Json(market::upsertPriceHistory(ctx.db(), argValue(args, "rows"), argString(args, "source")));
  });
  registry.add("prices.saveStatuses", Access::Write, [](Context& ctx, const Json& args) {
    market::savePriceStatuses(ctx.db(), argString(args, "sourceId"), argValue(args, "statuses"),
                              argInt(args, "checkedAt"));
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
  registry.add("prices.statusSummary", Access::Read, [](Context& ctx, const Json& args) {
    return market::readPriceStatusSummary(ctx.db(), argValue(args, "needed"), argInt(args, "now"));
  });
}

}  // namespace vexilor
