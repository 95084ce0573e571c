// Powers of decimals with fractional exponents, rounded like every other decimal result.
#pragma once

#include <memory>
#include <optional>

#include "util/decimal.h"

namespace vexilor::returns {

// x to the power y, correctly rounded to the decimal's 20 significant digits (half up): the power
// is worked out with twice that many digits first, so the rounding sees the true value. Throws
// std::domain_error for a base that is not above zero with a fractional exponent, or zero to a
// negative power; Decimal::NonFiniteError when the result leaves the decimal's range.
Decimal decimalPow(const Decimal& x, const Decimal& y);
// The same, always worked out at 50 digits: what every fast power is checked against.
Decimal decimalPowWide(const Decimal& x, const Decimal& y);

// A double-double number: hi + lo with |lo| at most half an ulp of hi (about 32 significant digits).
struct WideDouble {
  double hi = 0, lo = 0;
};

// An exponent read once for many powers: its exact decimal and, when it has one, its double-double
// value for the fast path.
struct Exponent {
  explicit Exponent(const Decimal& value);
  Decimal value;
  WideDouble wide;
  bool fast = false;  // a fraction that the fast path may take
};

// Many powers of one base: its logarithm is worked out once. The same results as decimalPow,
// digit for digit. A power is first worked out in double-double arithmetic; whenever that leaves
// the rounding to 20 digits in any doubt (the digits after the 20th too near a half, or a result
// out of its range), it is worked out again at 50 digits as decimalPow does.
class PowerOf {
 public:
  explicit PowerOf(const Decimal& base);
  ~PowerOf();
  PowerOf(const PowerOf&) = delete;
  PowerOf& operator=(const PowerOf&) = delete;
  Decimal to(const Decimal& exponent) const;
  Decimal to(const Exponent& exponent) const;
  Decimal wideTo(const Decimal& exponent) const;  // without the fast path
  // How many powers took the 50-digit way (for tests).
  int slowCount() const { return slow_; }

 private:
  struct Wide;
  Decimal base_;
  std::unique_ptr<Wide> log_;  // ln(base) at the working precision; null for a base of 1 or not above zero
  WideDouble logWide_;         // the same as a double-double
  mutable int slow_ = 0;
};

}  // namespace vexilor::returns
