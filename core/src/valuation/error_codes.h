#pragma once

#include "util/error.h"

namespace vexilor::codes {

// The failure kinds of the portfolio areas (valuation, accounts, funding), by their names on the wire.
inline const std::string kValidation = "validation";
inline const std::string kNotFound = "not_found";
inline const std::string kRefused = "refused";
inline const std::string kNoRate = "no_rate";
inline const std::string kInvalidDate = "invalid_date";
inline const std::string kMoney = "money";

}  // namespace vexilor::codes
