// The onboarding guide.
//
//   onboarding.probe      (read)  {now, localOffsetMinutes} -> {hidden, hasData, hasPriceSource, sourceSkipped,
//                                 accountCount, hasDatedPurchases, assetsWithoutPrice, hasBenchmarkHistory}
//   onboarding.decide     (plain) {probe} -> {card: "start" | "next" | null, items}: for start
//                                 {sourceDone, sourceSkipped}, for next [{id, count?}], else []
//   onboarding.hide       (write) {now} -> null   (the guide stays hidden for good)
//   onboarding.skipSource (write) {now} -> null   (the start card's price-source step is skipped)
#include "api/engine.h"
#include "onboarding/onboarding.h"
#include "util/error.h"

namespace vexilor {
namespace {

// Writes every probe field under the same name that probeFromJson reads back, so the result of
// onboarding.probe can be passed unchanged as the probe argument of onboarding.decide.
Json probeJson(const onboarding::GuideProbe& p) {
  return {{"hidden", p.hidden},
          {"hasData", p.hasData},
          {"hasPriceSource", p.hasPriceSource},
          {"sourceSkipped", p.sourceSkipped},
          {"accountCount", p.accountCount},
          {"hasDatedPurchases", p.hasDatedPurchases},
          {"assetsWithoutPrice", p.assetsWithoutPrice},
          {"hasBenchmarkHistory", p.hasBenchmarkHistory}};
}

// A missing or null field falls back to false or zero, the same as the struct's defaults. A
// present field of the wrong type is refused with kInvalidArgument, and the message names it as
// "probe.<field>".
onboarding::GuideProbe probeFromJson(const Json& json) {
  if (!json.is_object()) throw CoreError(error_code::kInvalidArgument, "Argument probe must be an object");
  auto flag = [&](const char* name) {
    const Json v = argOptional(json, name);
    if (v.is_null()) return false;
    if (!v.is_boolean())
      throw CoreError(error_code::kInvalidArgument, std::string("probe.") + name + " must be a boolean");
    return v.get<bool>();
  };
  auto number = [&](const char* name) -> std::int64_t {
    const Json v = argOptional(json, name);
    if (v.is_null()) return 0;
    // Only an integer passes: a fractional value such as 1.5 is refused here rather than
    // truncated.
    if (!v.is_number_integer())
      throw CoreError(error_code::kInvalidArgument, std::string("probe.") + name + " must be an integer");
    return v.get<std::int64_t>();
  };
  onboarding::GuideProbe p;
  p.hidden = flag("hidden");
  p.hasData = flag("hasData");
  p.hasPriceSource = flag("hasPriceSource");
  p.sourceSkipped = flag("sourceSkipped");
  p.accountCount = number("accountCount");
  p.hasDatedPurchases = flag("hasDatedPurchases");
  p.assetsWithoutPrice = number("assetsWithoutPrice");
  p.hasBenchmarkHistory = flag("hasBenchmarkHistory");
  return p;
}

Json decisionJson(const onboarding::GuideDecision& d) {
  // The shape of "items" depends on the card. Start puts an object holding sourceDone and
  // sourceSkipped there, Next puts an array, and None puts an empty array; the items vector of a
  // Start decision is not written out.
  switch (d.card) {
    case onboarding::Card::Start:
      return {{"card", "start"}, {"items", {{"sourceDone", d.sourceDone}, {"sourceSkipped", d.sourceSkipped}}}};
    case onboarding::Card::Next: {
      Json items = Json::array();
      for (const auto& item : d.items) {
        Json entry = {{"id", item.id}};
        // Only unpriced carries a count, so a Next card reads like
        // [{"id":"unpriced","count":3},{"id":"accounts"}].
        if (item.id == "unpriced") entry["count"] = item.count;
        items.push_back(std::move(entry));
      }
      return {{"card", "next"}, {"items", items}};
    }
    case onboarding::Card::None:
      break;
  }
  // Card::None, and any value outside the enum, ends here as a null card with an empty items
  // array.
  return {{"card", nullptr}, {"items", Json::array()}};
}

}  // namespace

// decide is registered Plain and never touches the database, so its answer depends only on the
// probe it is given. hide and skipSource each only write their key with now, and repeating either
// one just replaces the stored instant.
void registerOnboardingOperations(Registry& registry) {
  registry.add("onboarding.probe", Access::Read, [](Context& ctx, const Json& args) {
    return probeJson(onboarding::probeGuideState(ctx.db(), argInt(args, "now"), argInt(args, "localOffsetMinutes")));
  });
  registry.add("onboarding.decide", Access::Plain, [](Context&, const Json& args) {
    return decisionJson(onboarding::decideGuide(probeFromJson(argValue(args, "probe"))));
  });
  registry.add("onboarding.hide", Access::Write, [](Context& ctx, const Json& args) {
    onboarding::markGuide(ctx.db(), onboarding::kHiddenKey, argInt(args, "now"));
    return Json(nullptr);
  });
  registry.add("onboarding.skipSource", Access::Write, [](Context& ctx, const Json& args) {
    onboarding::markGuide(ctx.db(), onboarding::kSourceSkippedKey, argInt(args, "now"));
    return Json(nullptr);
  });
}

}  // namespace vexilor
