// The Polish labels of asset types, which file formats carry.
#include "db/labels.h"

namespace vexilor::db {

// Built once on first call and returned by reference; the views point at string literals, so they
// stay valid for the whole run. The eight codes follow ASSET_TYPE_VALUES in schema.cpp one for
// one, in the same order.
const std::vector<std::pair<std::string_view, std::string_view>>& assetTypeLabels() {
  static const std::vector<std::pair<std::string_view, std::string_view>> labels = {
      {"STOCK", "Akcje"},
      {"BOND", "Obligacje"},
      {"ETF", "ETF"},
      {"CRYPTO", "Kryptowaluty"},
      {"COMMODITY", "Surowce"},
      {"REAL_ESTATE", "Nieruchomości"},
      {"LIABILITY", "Zobowiązania"},
      {"CASH", "Gotówka"},
  };
  return labels;
}

// Scans the eight pairs in order and compares codes exactly, so "stock" finds nothing; an unknown
// or empty code gives nullopt.
std::optional<std::string_view> assetTypeLabel(std::string_view type) {
  for (const auto& [code, label] : assetTypeLabels())
    if (code == type) return label;
  return std::nullopt;
}

}  // namespace vexilor::db
