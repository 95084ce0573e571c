#pragma once
// The portfolio's structure along one dimension: the net-worth breakdown's allocation amounts,
// ordered and set against the net worth of the selection.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "money/money.h"

namespace vexilor::structure {

// The bucket of positions without a value in a classification dimension.
inline constexpr std::string_view kUnassigned = "Nieprzypisane";

// The seven dimension keys in the order the view lists them.
inline constexpr std::string_view kDimensionKeys[] = {"typ",    "waluta", "ekspozycja", "klasa",
                                                      "region", "rynek",  "temat"};

// The breakdown's classification dimension behind a key (currency, assetClass, region, marketType,
// sector); none for typ and waluta, which read the asset-type and currency allocations.
std::optional<std::string_view> classificationOf(std::string_view key);
bool isDimensionKey(std::string_view key);

struct Item {
  std::string key;  // the asset type, currency code, classification value or kUnassigned
  Money amount;
  Decimal percentage;  // of the net worth, to two decimals; 0 when the net worth is zero
};

struct Grouped {
  std::vector<Item> items;  // by amount, largest first; kUnassigned last
  bool isEmpty = false;     // a classification dimension with no value but kUnassigned
};

// `amounts` is the allocation the key reads (PLN); the denominator is the selection's net worth, not
// the items' sum, so with debts or negative items the shares need not add up to 100.
Grouped groupAllocation(std::string_view key, const std::map<std::string, Money>& amounts, const Money& totalNetWorth);

}  // namespace vexilor::structure
