// Powers of decimals with fractional exponents, rounded like every other decimal result.
#pragma once

#include <optional>

#include "util/decimal.h"

namespace vexilor::returns {

// x to the power y, correctly rounded to the decimal's 20 significant digits (half up): the power
// is worked out with twice that many digits first, so the rounding sees the true value. Throws
// std::domain_error for a base that is not above zero with a fractional exponent, or zero to a
// negative power; Decimal::NonFiniteError when the result leaves the decimal's range.
Decimal decimalPow(const Decimal& x, const Decimal& y);

// Many powers of one base: its logarithm is worked out once. The same results as decimalPow.
class PowerOf {
 public:
  explicit PowerOf(const Decimal& base);
  ~PowerOf();
  PowerOf(const PowerOf&) = delete;
  PowerOf& operator=(const PowerOf&) = delete;
  Decimal to(const Decimal& exponent) const;

 private:
  struct Wide;
  Decimal base_;
  Wide* log_ = nullptr;  // ln(base) at the working precision; null for a base of 1 or not above zero
};

}  // namespace vexilor::returns
