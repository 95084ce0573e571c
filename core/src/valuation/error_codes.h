// The failure kinds the portfolio areas (valuation, accounts, funding) raise, as short names for the
// members of the core's one closed list of error codes.
#pragma once

#include "util/error.h"

namespace vexilor::codes {

inline constexpr ErrorCode kValidation = ErrorCode::Validation;
inline constexpr ErrorCode kNotFound = ErrorCode::NotFound;
inline constexpr ErrorCode kRefused = ErrorCode::Refused;
inline constexpr ErrorCode kNoRate = ErrorCode::NoRate;
inline constexpr ErrorCode kInvalidDate = ErrorCode::InvalidDate;
inline constexpr ErrorCode kMoney = ErrorCode::Money;

}  // namespace vexilor::codes
