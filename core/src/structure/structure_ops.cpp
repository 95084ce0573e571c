// The portfolio's structure view.
//
//   structure.groupAllocation (plain) {dimension, assetTypes: {type: Money}, currencies: {code: Money},
//                                      dimensions: {dimension: {value: Money}}, totalNetWorth: Money}
//       -> {items: [{key, amount, percentage}], isEmpty}; percentage is decimal text with two places.
//          The key's own allocation is read (typ: assetTypes, waluta: currencies, the others their
//          classification dimension in `dimensions`, empty when absent).
#include "api/engine.h"
#include "structure/structure.h"
#include "util/error.h"

namespace vexilor {
namespace {

std::map<std::string, Money> moneyMap(const Json& value, const char* name) {
  std::map<std::string, Money> out;
  if (value.is_null()) return out;
  if (!value.is_object())
    throw CoreError(error_code::kInvalidArgument, std::string("Argument ") + name + " must be an object");
  for (const auto& [key, money] : value.items()) out.emplace(key, Money::fromJson(money));
  return out;
}

}  // namespace

void registerStructureOperations(Registry& registry) {
  registry.add("structure.groupAllocation", Access::Plain, [](Context&, const Json& args) {
    const std::string key = argString(args, "dimension");
    if (!structure::isDimensionKey(key))
      throw CoreError(error_code::kInvalidArgument, "Unknown structure dimension " + key, {{"dimension", key}});
    std::map<std::string, Money> amounts;
    if (key == "typ") {
      amounts = moneyMap(argOptional(args, "assetTypes"), "assetTypes");
    } else if (key == "waluta") {
      amounts = moneyMap(argOptional(args, "currencies"), "currencies");
    } else {
      const Json dimensions = argOptional(args, "dimensions");
      const std::string dimension(*structure::classificationOf(key));
      if (dimensions.is_object() && dimensions.contains(dimension))
        amounts = moneyMap(dimensions.at(dimension), "dimensions");
      else if (!dimensions.is_null() && !dimensions.is_object())
        throw CoreError(error_code::kInvalidArgument, "Argument dimensions must be an object");
    }
    const auto grouped = structure::groupAllocation(key, amounts, Money::fromJson(argValue(args, "totalNetWorth")));
    Json items = Json::array();
    for (const auto& item : grouped.items)
      items.push_back(
          {{"key", item.key}, {"amount", item.amount.toJson()}, {"percentage", item.percentage.toString()}});
    return Json{{"items", items}, {"isEmpty", grouped.isEmpty}};
  });
}

}  // namespace vexilor
