// Quick add.
//
//   quickadd.resolvePrice (read) {ticker, date, typedPrice?, knownCurrency?, hit?, close?, latest?, fx?, now,
//                                 localOffsetMinutes}
//       -> the next look-up ({needs: "close" | "latest" | "fx", ...}), the value {price, currency, fxRate,
//          closeDate, live} or {error, focusPrice}. The page makes each look-up and calls again with its
//          answer ({failed: true} when it failed).
//   quickadd.missingSheetPriceText (plain) {ticker} -> text
#include "api/engine.h"
#include "dates/dates.h"
#include "quickadd/quickadd.h"
#include "util/error.h"

namespace vexilor {
namespace {

std::optional<std::string> optionalText(const Json& args, const char* name) {
  Json value = argOptional(args, name);
  if (value.is_null()) return std::nullopt;
  if (!value.is_string())
    throw CoreError(error_code::kInvalidArgument, std::string("Argument ") + name + " must be a text");
  if (value.get_ref<const std::string&>().empty()) return std::nullopt;
  return value.get<std::string>();
}

}  // namespace

void registerQuickAddOperations(Registry& registry) {
  registry.add("quickadd.resolvePrice", Access::Read, [](Context& ctx, const Json& args) {
    quickadd::PriceRequest r;
    r.ticker = argString(args, "ticker");
    r.date = argString(args, "date");
    if (!dates::parseIsoDate(r.date)) throw CoreError(error_code::kInvalidArgument, "Invalid date " + r.date);
    r.typedPrice = optionalText(args, "typedPrice");
    r.knownCurrency = optionalText(args, "knownCurrency");
    r.hit = argOptional(args, "hit");
    r.hasClose = args.contains("close");
    r.close = argOptional(args, "close");
    r.hasLatest = args.contains("latest");
    r.latest = argOptional(args, "latest");
    r.hasFx = args.contains("fx");
    r.fx = argOptional(args, "fx");
    r.now = argInt(args, "now");
    r.localOffsetMinutes = argInt(args, "localOffsetMinutes");
    return quickadd::resolvePurchasePrice(ctx.db(), r);
  });
  registry.add("quickadd.missingSheetPriceText", Access::Plain, [](Context&, const Json& args) {
    return Json(quickadd::missingSheetPriceText(argString(args, "ticker")));
  });
}

}  // namespace vexilor
