// NBP exchange rates. The page fetches; the core says what to fetch and what
// each answer means. A flow operation is called with the same arguments plus the answers gathered so
// far, and answers either the next request or the outcome:
//   {"request": {url, purpose, method, headers, timeoutMs}}  -> fetch it (through the logging fetch,
//        aborting after timeoutMs) and call again with its answer appended to `answers`
//   {"value": ..., "changed": bool}                           -> done; when changed, announce the write
// An answer is {"status", "statusText", "body"} for any response, or {"error": message, "aborted": bool}
// for a failed fetch. Failures answer code "nbp" ("Request timeout", "NBP API error: ...", "Could not find
// rate for USD within 7 days", "Brak kursu NBP USD"), "quote" ("Historical quote requested for ..., which
// is not a completed day", "No NBP rate for USD on or before ..."), "offline" ("demo: offline").
//
// Every flow takes {now, nbpApiOrigin, makerOrigin, pageOrigin, offline?, answers?}; those with local
// dates also take localOffsetMinutes, and may take localOffsets: [{from, offsetMinutes}], the offsets in
// force from each instant on over the last days (a stored rate counts by the local day of its own time). The
// exchange-rate route (direct or through the maker's proxy) is read from the settings at every step. Keep `now` fixed
// for the steps of one flow.
//   nbp.fetchMidRate {code}                  -> value: number (today's mid rate; cached 4 hours; also with no
//                                               database open, then without the cache)
//   nbp.fetchMidRateRange {code, from, to}   -> value: [{date, mid}] (days before the cut-off day)
//   nbp.fxQuoteAt {currency, date}           -> value: {rate: decimal text, date}
//   nbp.fxMidAt {currency, date}             -> value: decimal text
//   nbp.fxMidBefore {currency, date}         -> value: {rate, date} of the day before `date`
//   nbp.currentFxRate {currency}             -> value: decimal text (falls back to stored rates of 7 days)
// Plain building blocks:
//   nbp.proxiedUrl {url, makerOrigin, pageOrigin} -> text;  nbp.requestUrl {url, makerOrigin, pageOrigin} -> text
//   nbp.getCachedRate {ticker, now} -> number | null;  nbp.cacheRate {ticker, rate, now} -> boolean (written)
//   nbp.clearCache {} -> null;  nbp.cacheStatus {now} -> {totalCached, fxRates: [{ticker, rate, timestamp, age}]}
//   nbp.assertCompletedDay {date, now, localOffsetMinutes} -> null or the "quote" error
//   nbp.historyCovers {seriesKey, from, to} -> boolean;  nbp.onlyWeekendBetween {from, to} -> boolean
//   nbp.constants {} -> {apiTimeoutMs, maxLookBackDays, cacheDurationMs, maxRangeDays, quoteLookbackDays}
#include <algorithm>
#include <cmath>

#include "api/engine.h"
#include "dates/dates.h"
#include "nbp/nbp.h"
#include "nbp/nbp_json.h"
#include "settings/settings.h"
#include "util/error.h"

namespace vexilor {
namespace {

market::NbpRoute routeArg(const Context& ctx, const Json& args) {
  return market::NbpRoute{argString(args, "nbpApiOrigin"), argString(args, "makerOrigin"),
                          argString(args, "pageOrigin"), settings::getFxSource(ctx.connection)};
}

market::NbpFlowInput flowArg(const Context& ctx, const Json& args, bool localDates) {
  market::NbpFlowInput in;
  in.now = argInt(args, "now");
  in.localOffsetMinutes = localDates ? argInt(args, "localOffsetMinutes") : 0;
  in.offline = argFlag(args, "offline");
  in.route = routeArg(ctx, args);
  Json answers = argOptional(args, "answers");
  if (!answers.is_null() && !answers.is_array())
    throw CoreError(error_code::kInvalidArgument, "Argument answers must be a list", Json{{"answers", "not a list"}});
  if (answers.is_array())
    for (const auto& answer : answers) in.answers.push_back(market::fetchAnswerOf(answer));
  if (localDates) in.localOffsets = argOffsetChanges(args, "localOffsets");
  return in;
}

using market::stepJson;

Json number(double value) { return Json(value); }
Json text(const std::string& value) { return Json(value); }

}  // namespace

void registerNbpOperations(Registry& registry) {
  // Runs before the database opens too (the diagnostics page's connection test): the rate cache is
  // then skipped, with the failure logged.
  registry.add("nbp.fetchMidRate", Access::WriteIfOpen, [](Context& ctx, const Json& args) {
    return stepJson(market::fetchMidRate(ctx.connection, ctx.log, argString(args, "code"), flowArg(ctx, args, false)),
                    number);
  });
  // Touches no table: runs with or without a database (the route setting then reads as its default).
  registry.add("nbp.fetchMidRateRange", Access::Plain, [](Context& ctx, const Json& args) {
    return stepJson(market::fetchMidRateRange(argString(args, "code"), argString(args, "from"), argString(args, "to"),
                                              flowArg(ctx, args, true)),
                    market::datedMidsJson);
  });
  registry.add("nbp.fxQuoteAt", Access::Write, [](Context& ctx, const Json& args) {
    return stepJson(market::fxQuoteAt(ctx.db(), ctx.log, argString(args, "currency"), argString(args, "date"),
                                      flowArg(ctx, args, true)),
                    market::fxQuoteJson);
  });
  registry.add("nbp.fxMidAt", Access::Write, [](Context& ctx, const Json& args) {
    return stepJson(market::fxQuoteAt(ctx.db(), ctx.log, argString(args, "currency"), argString(args, "date"),
                                      flowArg(ctx, args, true)),
                    [](const market::FxQuote& quote) { return Json(quote.rate); });
  });
  registry.add("nbp.fxMidBefore", Access::Write, [](Context& ctx, const Json& args) {
    return stepJson(market::fxQuoteAt(ctx.db(), ctx.log, argString(args, "currency"),
                                      dates::addDays(argString(args, "date"), -1), flowArg(ctx, args, true)),
                    market::fxQuoteJson);
  });
  registry.add("nbp.currentFxRate", Access::Write, [](Context& ctx, const Json& args) {
    return stepJson(market::currentFxRate(ctx.db(), ctx.log, argString(args, "currency"), flowArg(ctx, args, true)),
                    text);
  });

  registry.add("nbp.proxiedUrl", Access::Plain, [](Context&, const Json& args) {
    market::NbpRoute route{"", argString(args, "makerOrigin"), argString(args, "pageOrigin")};
    return Json(market::proxiedUrl(route, argString(args, "url")));
  });
  registry.add("nbp.requestUrl", Access::Plain, [](Context& ctx, const Json& args) {
    market::NbpRoute route{"", argString(args, "makerOrigin"), argString(args, "pageOrigin"),
                           settings::getFxSource(ctx.connection)};
    return Json(market::requestUrl(route, argString(args, "url")));
  });
  registry.add("nbp.getCachedRate", Access::Read, [](Context& ctx, const Json& args) {
    auto rate = market::getCachedRate(&ctx.db(), ctx.log, argString(args, "ticker"), argInt(args, "now"));
    return rate ? Json(*rate) : Json(nullptr);
  });
  registry.add("nbp.cacheRate", Access::Write, [](Context& ctx, const Json& args) {
    const Json& rate = argValue(args, "rate");
    if (!rate.is_number())
      throw CoreError(error_code::kInvalidArgument, "Argument rate must be a number", Json{{"rate", "not a number"}});
    // A rate is PLN per unit: one that is not above zero (or not finite) would poison every conversion.
    if (!(rate.get<double>() > 0) || !std::isfinite(rate.get<double>()))
      throw CoreError(ErrorCode::Validation, "Kurs musi być liczbą większą od zera", Json{{"rate", "not positive"}});
    return Json(
        market::cacheRate(&ctx.db(), ctx.log, argString(args, "ticker"), rate.get<double>(), argInt(args, "now")));
  });
  registry.add("nbp.clearCache", Access::Write, [](Context& ctx, const Json&) {
    market::clearRateCache(ctx.db(), ctx.log);
    return Json(nullptr);
  });
  registry.add("nbp.cacheStatus", Access::Read, [](Context& ctx, const Json& args) {
    return market::rateCacheStatusJson(market::rateCacheStatus(ctx.db(), ctx.log, argInt(args, "now")));
  });
  registry.add("nbp.assertCompletedDay", Access::Plain, [](Context&, const Json& args) {
    market::assertCompletedDay(argString(args, "date"), argInt(args, "now"), argInt(args, "localOffsetMinutes"));
    return Json(nullptr);
  });
  registry.add("nbp.historyCovers", Access::Read, [](Context& ctx, const Json& args) {
    return Json(
        market::historyCovers(ctx.db(), argString(args, "seriesKey"), argString(args, "from"), argString(args, "to")));
  });
  registry.add("nbp.onlyWeekendBetween", Access::Plain, [](Context&, const Json& args) {
    return Json(market::onlyWeekendBetween(argString(args, "from"), argString(args, "to")));
  });
  registry.add("nbp.constants", Access::Plain, [](Context&, const Json&) {
    return Json{{"apiTimeoutMs", market::kApiTimeoutMs},
                {"maxLookBackDays", market::kMaxLookBackDays},
                {"cacheDurationMs", market::kCacheDurationMs},
                {"maxRangeDays", market::kMaxRangeDays},
                {"quoteLookbackDays", market::kQuoteLookbackDays}};
  });
}

}  // namespace vexilor
