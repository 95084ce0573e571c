#pragma once
// Decimal and date texts of price sources, with either decimal separator.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/decimal.h"

namespace vexilor::market {

// A decimal written with the given decimal separator ("," or "."); the other character may group
// thousands in threes. White space (no-break spaces too) is ignored. Nullopt when the text is not
// such a number: "+5", ".5", "5." and "1e5" are refused.
std::optional<Decimal> parseDecimalText(std::string_view text, std::string_view separator);

// The decimal separator that all texts agree on, or nullopt when none votes or the votes differ.
// A lone separator followed by exactly three digits does not vote (1,500 may be a thousand).
std::optional<std::string> detectDecimalSeparator(const std::vector<std::string>& texts);

// YYYY-MM-DD of a date value: 9 to 13 digits are a Unix time (12 or 13 in milliseconds) read in UTC;
// an ISO date (with optional time and offset, both ignored) and D.M.YYYY (with optional time) are
// read as written and must exist in the calendar. Nullopt when the text is none of these.
std::optional<std::string> parseDateValue(std::string_view text);

// The placeholder a spreadsheet shows while its formulas compute ("Ładuję...", "Loading…").
bool isSheetLoadingValue(std::string_view text);

}  // namespace vexilor::market
