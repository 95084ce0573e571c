// The classification dimensions of instruments at the boundary. All of them need no database.
// A dimension is one of "region", "assetClass", "marketType", "sector", "currency":
//   dimensions.normalize {text}                  -> matching key
//   dimensions.parse {dimension, text?}          -> code | null
//   dimensions.label {dimension, text?}          -> label, or the text as given (null when absent)
//   dimensions.vocabulary {}                     -> {dimensionKeys, regionLabels, assetClassLabels, marketTypeLabels,
//                                                   dimensionAliases, sectorThemes, dimensionCurrencies,
//                                                   mixedCurrency, mixedCurrencyLabel}
#include <optional>
#include <string>

#include "api/engine.h"
#include "dimensions/dimensions.h"
#include "util/error.h"

namespace vexilor {
namespace {

dimensions::Dimension dimensionArg(const Json& args) {
  std::string key = argString(args, "dimension");
  auto dimension = dimensions::dimensionFromKey(key);
  if (!dimension)
    throw CoreError(error_code::kInvalidArgument, "Unknown dimension " + key, Json{{"dimension", "unknown"}});
  return *dimension;
}

std::optional<std::string> optionalText(const Json& args, const char* name) {
  Json value = argOptional(args, name);
  if (value.is_string()) return value.get<std::string>();
  return std::nullopt;
}

}  // namespace

void registerDimensionsOperations(Registry& registry) {
  registry.add("dimensions.normalize", Access::Plain, [](Context&, const Json& args) {
    return Json(dimensions::normalizeDimensionText(argString(args, "text")));
  });
  registry.add("dimensions.parse", Access::Plain, [](Context&, const Json& args) {
    auto code = dimensions::parseDimensionValue(dimensionArg(args), optionalText(args, "text"));
    return code ? Json(*code) : Json(nullptr);
  });
  registry.add("dimensions.label", Access::Plain, [](Context&, const Json& args) {
    return dimensions::dimensionValueLabel(dimensionArg(args), optionalText(args, "text"));
  });
  registry.add("dimensions.vocabulary", Access::Plain, [](Context&, const Json&) { return dimensions::vocabulary(); });
}

}  // namespace vexilor
