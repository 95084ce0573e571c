// The portfolio's structure along one dimension: allocation amounts grouped, ordered and compared.
#include "structure/structure.h"

#include <algorithm>

namespace vexilor::structure {

std::optional<std::string_view> classificationOf(std::string_view key) {
  if (key == "ekspozycja") return "currency";
  if (key == "klasa") return "assetClass";
  if (key == "region") return "region";
  if (key == "rynek") return "marketType";
  if (key == "temat") return "sector";
  return std::nullopt;
}

bool isDimensionKey(std::string_view key) {
  return std::find(std::begin(kDimensionKeys), std::end(kDimensionKeys), key) != std::end(kDimensionKeys);
}

Grouped groupAllocation(std::string_view key, const std::map<std::string, Money>& amounts, const Money& totalNetWorth) {
  static const Decimal kHundred(100);
  Grouped out;
  for (const auto& [name, amount] : amounts) {
    // The share divides by the net worth before scaling, so 250 of 1000 gives 0.25 × 100 = 25,
    // rounded to 25.00; a zero net worth skips the division entirely.
    Decimal share = totalNetWorth.isZero() ? Decimal() : (amount.amount() / totalNetWorth.amount() * kHundred);
    out.items.push_back({name, amount, share.toDecimalPlaces(2)});
  }
  // The sort is stable, so items with equal amounts keep the map's ascending key order, and the
  // unassigned bucket sorts after every other item whatever its amount.
  std::stable_sort(out.items.begin(), out.items.end(), [](const Item& a, const Item& b) {
    const bool aLast = a.key == kUnassigned, bLast = b.key == kUnassigned;
    if (aLast != bLast) return bLast;
    return a.amount.amount() > b.amount.amount();
  });
  // This is also true when there are no items at all, while typ and waluta are never marked empty.
  out.isEmpty = classificationOf(key).has_value() &&
                std::none_of(out.items.begin(), out.items.end(), [](const Item& i) { return i.key != kUnassigned; });
  return out;
}

}  // namespace vexilor::structure
