// Powers of decimals: exp(y ln x) at 50 digits, then rounded once to the decimal's 20.
#include "returns/decimal_pow.h"

#include <boost/multiprecision/cpp_dec_float.hpp>
#include <stdexcept>
#include <string>

namespace vexilor::returns {
namespace {

using WideFloat =
    boost::multiprecision::number<boost::multiprecision::cpp_dec_float<50>, boost::multiprecision::et_off>;

WideFloat widen(const Decimal& value) { return WideFloat(value.toString()); }

// The wide value rounded to 20 significant digits, half up. It is first written with 38 digits (the
// decimal keeps those without allocating), so only a value whose digits 21 to 38 read 499...9 or
// 500...0 could be rounded differently from its true value.
Decimal narrow(const WideFloat& value) {
  if (value == 0) return Decimal();
  std::string text = value.str(37, std::ios_base::scientific);
  Decimal out;
  if (Decimal::parse(text, out) != Decimal::Parsed::Ok) throw Decimal::NonFiniteError();
  return out * Decimal(1);
}

// Whole powers up to this size are multiplied out: exact while the digits fit, so an exact result
// (1.05 squared) is not left to a logarithm's last digit.
constexpr int kMaxWholePower = 64;

bool smallWholeExponent(const Decimal& y, int& n) {
  if (!y.isInteger() || y.sign() < 0 || y > Decimal(kMaxWholePower)) return false;
  n = static_cast<int>(y.toDouble());
  return true;
}

WideFloat wholePower(WideFloat base, int n) {
  WideFloat result = 1;
  while (n > 0) {
    if (n & 1) result *= base;
    n >>= 1;
    if (n) base *= base;
  }
  return result;
}

}  // namespace

struct PowerOf::Wide {
  WideFloat value;
};

PowerOf::PowerOf(const Decimal& base) : base_(base) {
  if (base.sign() > 0 && base != Decimal(1)) log_ = new Wide{boost::multiprecision::log(widen(base))};
}

PowerOf::~PowerOf() { delete log_; }

Decimal PowerOf::to(const Decimal& exponent) const {
  if (exponent.isZero()) return Decimal(1);
  if (base_ == Decimal(1)) return Decimal(1);
  int n = 0;
  if (smallWholeExponent(exponent, n)) return narrow(wholePower(widen(base_), n));
  if (base_.isZero()) {
    if (exponent.sign() < 0) throw std::domain_error("Zero to a negative power");
    return Decimal();
  }
  if (!log_) throw std::domain_error("Fractional power of a negative number");
  WideFloat result = boost::multiprecision::exp(widen(exponent) * log_->value);
  if (!boost::multiprecision::isfinite(result)) throw Decimal::NonFiniteError();
  return narrow(result);
}

Decimal decimalPow(const Decimal& x, const Decimal& y) { return PowerOf(x).to(y); }

}  // namespace vexilor::returns
