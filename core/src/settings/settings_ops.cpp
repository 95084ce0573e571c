// Typed settings kept in app_settings.
//
// Settings (readers never fail on a damaged stored value; writers validate first and fail with code
// "validation" and the Polish message, writing nothing; wrap writers in the page's write entry point):
//   settings.getAutoLockMinutes {}                         -> number (1, 5, 15, 30 or 60; default 15)
//   settings.setAutoLockMinutes {minutes}                  -> null   ("Nieobsługiwany czas blokady")
//   settings.getFxSource {}                                -> "direct" | "proxy" (also with no database)
//   settings.setFxSource {value}                           -> null
//   settings.getBenchmarkTicker {}                         -> text (default "IWDA.AS")
//   settings.setBenchmarkTicker {ticker}                   -> the stored, normalised ticker
//   settings.checkBenchmarkTicker {ticker}                 -> {valid, ticker (normalised), messages: [...]}
//   settings.isBenchmarkPreset {ticker}                    -> boolean
//   settings.setSubPortfolioBenchmark {subPortfolioId, ticker | null, now} -> null
//   settings.getEffectiveBenchmark {subPortfolioId?}       -> {ticker, inherited}
//   settings.listBenchmarkTickers {}                       -> [ticker, ...]
//   settings.getPortfolioView {} / settings.setPortfolioView {view}
//   settings.getDisplaySettings {} / settings.setDisplaySettings {settings}
//   settings.vocabulary {}  -> {autoLockMinutesOptions, defaultAutoLockMinutes, fxSourceValues, defaultFxSource,
//                               defaultBenchmarkTicker, benchmarkPresets, holdingsSortKeys, defaultPortfolioView,
//                               defaultDisplaySettings}
#include "api/engine.h"
#include "settings/settings.h"

namespace vexilor {

void registerSettingsOperations(Registry& registry) {
  registry.add("settings.getAutoLockMinutes", Access::Read,
               [](Context& ctx, const Json&) { return Json(settings::getAutoLockMinutes(ctx.db())); });
  registry.add("settings.setAutoLockMinutes", Access::Write, [](Context& ctx, const Json& args) {
    settings::setAutoLockMinutes(ctx.db(), argValue(args, "minutes"));
    return Json(nullptr);
  });
  registry.add("settings.getFxSource", Access::Plain,
               [](Context& ctx, const Json&) { return Json(settings::getFxSource(ctx.connection)); });
  registry.add("settings.setFxSource", Access::Write, [](Context& ctx, const Json& args) {
    settings::setFxSource(ctx.db(), argValue(args, "value"));
    return Json(nullptr);
  });
  registry.add("settings.getBenchmarkTicker", Access::Read,
               [](Context& ctx, const Json&) { return Json(settings::getBenchmarkTicker(ctx.db())); });
  registry.add("settings.setBenchmarkTicker", Access::Write, [](Context& ctx, const Json& args) {
    settings::setBenchmarkTicker(ctx.db(), argValue(args, "ticker"));
    return Json(settings::getBenchmarkTicker(ctx.db()));
  });
  registry.add("settings.checkBenchmarkTicker", Access::Plain, [](Context&, const Json& args) {
    settings::TickerCheck check = settings::checkBenchmarkTicker(argString(args, "ticker"));
    return Json{{"valid", check.valid()}, {"ticker", check.ticker}, {"messages", check.messages}};
  });
  registry.add("settings.isBenchmarkPreset", Access::Plain,
               [](Context&, const Json& args) { return Json(settings::isBenchmarkPreset(argString(args, "ticker"))); });
  registry.add("settings.setSubPortfolioBenchmark", Access::Write, [](Context& ctx, const Json& args) {
    settings::setSubPortfolioBenchmark(ctx.db(), argString(args, "subPortfolioId"), argOptional(args, "ticker"),
                                       argInt(args, "now"));
    return Json(nullptr);
  });
  registry.add("settings.getEffectiveBenchmark", Access::Read, [](Context& ctx, const Json& args) {
    return settings::getEffectiveBenchmark(ctx.db(), argOptional(args, "subPortfolioId"));
  });
  registry.add("settings.listBenchmarkTickers", Access::Read,
               [](Context& ctx, const Json&) { return settings::listBenchmarkTickers(ctx.db()); });
  registry.add("settings.getPortfolioView", Access::Read,
               [](Context& ctx, const Json&) { return settings::getPortfolioView(ctx.db()); });
  registry.add("settings.setPortfolioView", Access::Write, [](Context& ctx, const Json& args) {
    settings::setPortfolioView(ctx.db(), argValue(args, "view"));
    return Json(nullptr);
  });
  registry.add("settings.getDisplaySettings", Access::Read,
               [](Context& ctx, const Json&) { return settings::getDisplaySettings(ctx.db()); });
  registry.add("settings.setDisplaySettings", Access::Write, [](Context& ctx, const Json& args) {
    settings::setDisplaySettings(ctx.db(), argValue(args, "settings"));
    return Json(nullptr);
  });
  registry.add("settings.vocabulary", Access::Plain, [](Context&, const Json&) { return settings::vocabulary(); });
}

}  // namespace vexilor
