#pragma once
// Classification dimensions of instruments (region, asset class, market type, sector, currency).

#include <optional>
#include <string>
#include <string_view>

#include "util/json.h"

namespace vexilor::dimensions {

// The classification dimensions of instruments, in order: region, assetClass, marketType, sector,
// currency. Stored texts may be codes, Polish labels, English aliases or free text; they are
// interpreted when read.
enum class Dimension { Region, AssetClass, MarketType, Sector, Currency };

std::optional<Dimension> dimensionFromKey(std::string_view key);

// The matching key of a text: canonical decomposition, combining marks U+0300..U+036F removed,
// ł/Ł as l/L, lower case, every run of white space and underscores as one space, trimmed.
std::string normalizeDimensionText(std::string_view text);

// The code of a text in a dimension, or nullopt (absent, empty or unknown text).
std::optional<std::string> parseDimensionValue(Dimension dimension, const std::optional<std::string>& text);

// The text to show for a stored value: the label of its code, or the text as given (null when absent).
Json dimensionValueLabel(Dimension dimension, const std::optional<std::string>& text);

// Codes, labels, aliases and the editors' suggestions, for the screens.
Json vocabulary();

}  // namespace vexilor::dimensions
