// Rebalancing: the strategy, the session and the plan of trades.
//
//   rebalancing.compute         (plain) {input} -> {status: "ok", trades, summary, warnings}
//                                 | {status: "blocked", blockers, warnings}; an input that cannot be
//                                 read is a blocked plan with {code: "INVALID_INPUT", field, message},
//                                 never an error or a partial plan
//   rebalancing.checkField      (plain) {field: targetPercent | amount | smallAmount | quantity, text}
//                                 -> {value} | {message}
//   rebalancing.strategy        (read)  {} -> {strategy | null, targets, availability, catalog}
//   rebalancing.addTarget       (write) {ticker, now} -> null
//   rebalancing.setTargetPct    (write) {ticker, pct, now} -> null; a text the field rules refuse fails
//                                 with their message and stores nothing
//   rebalancing.moveTarget      (write) {ticker, direction: up | down, now} -> null
//   rebalancing.removeTarget    (write) {ticker} -> null
//   rebalancing.setAvailability (write) {accountId, ticker, on} -> null
//   rebalancing.copyAvailability (write) {fromAccountId, toAccountId} -> null
//   rebalancing.lotsFrom        (read)  {} -> the instant (ms) of the first purchase, sale or price
//                                 adjustment, or null: where the session's local offsets must start
//   rebalancing.session         (read)  {today, now, localOffsetMinutes, localOffsets?, form, answers?,
//                                 fxT1?} -> the session's input, fingerprint, preview, plan and override
//                                 rows; localOffsets [{from, offsetMinutes}] date each lot by its own
//                                 instant's offset (without them, by the offset of now)
#include <set>

#include "api/engine.h"
#include "market/bond_tickers.h"
#include "prices/price_routing.h"
#include "rebalancing/rebalancing_json.h"
#include "rebalancing/session.h"
#include "rebalancing/strategy.h"
#include "text/unicode.h"
#include "util/error.h"
#include "valuation/error_codes.h"
#include "valuation/store.h"

namespace vexilor {
namespace {

using namespace rebalancing;

// Required text arguments are trimmed and must not be empty, with the screens' messages.
std::string requiredText(const Json& args, const char* name, const char* message) {
  std::string value = text::trim(argString(args, name));
  if (value.empty()) throw CoreError(codes::kValidation, message, Json{{name, message}});
  return value;
}

std::string ticker(const Json& args) { return requiredText(args, "ticker", "Ticker nie może być pusty"); }
std::string accountArg(const Json& args, const char* name) { return requiredText(args, name, "Brak konta"); }

Json fieldJson(const FieldResult& r) { return r.value ? Json{{"value", *r.value}} : Json{{"message", r.message}}; }

std::map<std::string, std::string, std::less<>> textMap(const Json& form, const char* name) {
  std::map<std::string, std::string, std::less<>> out;
  if (form.contains(name) && form[name].is_object())
    for (const auto& [k, v] : form[name].items())
      if (v.is_string()) out[k] = v.get<std::string>();
  return out;
}

std::string formText(const Json& form, const char* name, const std::string& fallback) {
  return form.contains(name) && form[name].is_string() ? form[name].get<std::string>() : fallback;
}

}  // namespace

void registerRebalancingOperations(Registry& registry) {
  registry.addText("rebalancing.compute", Access::Plain,
                   [](Context&, const Json& args) { return computeRebalancingText(argValue(args, "input")); });
  registry.add("rebalancing.checkField", Access::Plain, [](Context&, const Json& args) {
    std::string field = argString(args, "field"), text = argString(args, "text");
    if (field == "targetPercent") return fieldJson(targetPercentField(text));
    if (field == "amount") return fieldJson(decimalField(text, kAmountField));
    if (field == "smallAmount") return fieldJson(decimalField(text, kSmallAmountField));
    if (field == "quantity") return fieldJson(decimalField(text, kQuantityField));
    throw CoreError(error_code::kInvalidArgument, "Unknown field " + field, Json{{"field", "unknown"}});
  });
  registry.add("rebalancing.strategy", Access::Read, [](Context& ctx, const Json&) {
    StrategyBundle bundle = readStrategyBundle(ctx.db());
    Json strategy = nullptr;
    if (bundle.strategy)
      strategy = Json{{"id", bundle.strategy->id},
                      {"name", bundle.strategy->name},
                      {"isActive", bundle.strategy->isActive},
                      {"createdAt", bundle.strategy->createdAt},
                      {"updatedAt", bundle.strategy->updatedAt}};
    Json targets = Json::array();
    for (const auto& t : bundle.targets)
      targets.push_back(Json{{"strategyId", t.strategyId},
                             {"ticker", t.ticker},
                             {"targetPct", t.targetPct},
                             {"displayOrder", t.displayOrder}});
    // What may become a target: weighted assets other than bond series, and each bond type. An asset
    // that already is a target stays whatever it is now, so the editor still shows its name.
    std::set<std::string, std::less<>> targeted;
    for (const auto& t : bundle.targets) targeted.insert(t.ticker);
    Json catalog = Json::array();
    for (const auto& a : valuation::loadAssets(ctx.db())) {
      bool offered = !(a.type == "LIABILITY" || a.type == "CASH" || a.type == "REAL_ESTATE" || a.isManual) &&
                     !market::isTreasuryBondTicker(a.ticker);
      if (!offered && !targeted.contains(a.ticker)) continue;
      catalog.push_back(Json{{"ticker", a.ticker}, {"name", a.name}, {"type", a.type}});
    }
    for (const auto& m : kBondMaturityMonths) {
      auto name = market::treasuryBondName(m.type);
      catalog.push_back(Json{
          {"ticker", m.type}, {"name", std::string(name ? *name : m.type) + " (wszystkie serie)"}, {"type", "BOND"}});
    }
    // The sum of the targets against 100.
    Decimal total;
    for (const auto& t : bundle.targets) total = total + Decimal::fromText(t.targetPct);
    Decimal diff = (total - Decimal(100)).abs();
    std::string status = total == Decimal(100) ? "complete" : total < Decimal(100) ? "under" : "over";
    return Json{{"strategy", strategy},
                {"targets", targets},
                {"availability", bundle.availability},
                {"catalog", catalog},
                {"sum", Json{{"total", total.toString()}, {"status", status}, {"diff", diff.toString()}}}};
  });
  registry.add("rebalancing.addTarget", Access::Write, [](Context& ctx, const Json& args) {
    addStrategyTarget(ctx.db(), ctx.random, ticker(args), argInt(args, "now"));
    return Json(nullptr);
  });
  registry.add("rebalancing.setTargetPct", Access::Write, [](Context& ctx, const Json& args) {
    std::string t = ticker(args);
    FieldResult pct = targetPercentField(argString(args, "pct"));
    if (!pct.value) throw CoreError(codes::kValidation, pct.message, Json{{"pct", pct.message}});
    setStrategyTargetPct(ctx.db(), t, *pct.value, argInt(args, "now"));
    return Json(nullptr);
  });
  registry.add("rebalancing.moveTarget", Access::Write, [](Context& ctx, const Json& args) {
    std::string direction = argString(args, "direction");
    if (direction != "up" && direction != "down")
      throw CoreError(error_code::kInvalidArgument, "Argument direction must be up or down",
                      Json{{"direction", "must be up or down"}});
    moveStrategyTarget(ctx.db(), ticker(args), direction == "up", argInt(args, "now"));
    return Json(nullptr);
  });
  registry.add("rebalancing.removeTarget", Access::Write, [](Context& ctx, const Json& args) {
    removeStrategyTarget(ctx.db(), ticker(args));
    return Json(nullptr);
  });
  registry.add("rebalancing.setAvailability", Access::Write, [](Context& ctx, const Json& args) {
    setTargetAvailability(ctx.db(), accountArg(args, "accountId"), ticker(args), argFlag(args, "on"));
    return Json(nullptr);
  });
  registry.add("rebalancing.copyAvailability", Access::Write, [](Context& ctx, const Json& args) {
    copyAccountAvailability(ctx.db(), accountArg(args, "fromAccountId"), accountArg(args, "toAccountId"));
    return Json(nullptr);
  });
  registry.add("rebalancing.lotsFrom", Access::Read, [](Context& ctx, const Json&) {
    auto first = firstLotInstant(ctx.db());
    return first ? Json(*first) : Json(nullptr);
  });
  registry.add("rebalancing.session", Access::Read, [](Context& ctx, const Json& args) {
    SessionArgs session;
    session.today = argString(args, "today");
    session.now = argInt(args, "now");
    session.localOffsetMinutes = argInt(args, "localOffsetMinutes");
    session.localOffsets = argOffsetChanges(args, "localOffsets");
    Json form = argOptional(args, "form");
    if (!form.is_object()) form = Json::object();
    session.form.doplata = formText(form, "doplata", "");
    session.form.preset = formText(form, "preset", "ABSOLUTE_PP");
    session.form.threshold = formText(form, "threshold", "5");
    session.form.minTrade = formText(form, "minTrade", "500");
    session.form.priceOverrides = textMap(form, "priceOverrides");
    session.form.avgPriceOverrides = textMap(form, "avgPriceOverrides");
    Json answers = argOptional(args, "answers");
    if (answers.is_object()) session.answers = answers;
    Json fx = argOptional(args, "fxT1");
    if (fx.is_object()) session.fxT1 = fx;
    return buildRebalancingSession(ctx, session);
  });
}

}  // namespace vexilor
