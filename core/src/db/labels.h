#pragma once
// The Polish labels of asset types, the one copy file formats and the page's texts are checked against.

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace vexilor::db {

// The Polish name of each asset type, in the order of ASSET_TYPE_VALUES. These strings are part of
// file formats (the transactions CSV writes them, the sheet catalogue accepts them), so the page's
// copy is checked against this one.
const std::vector<std::pair<std::string_view, std::string_view>>& assetTypeLabels();

// The label of one asset type code; none for a code outside the schema's list.
std::optional<std::string_view> assetTypeLabel(std::string_view type);

}  // namespace vexilor::db
