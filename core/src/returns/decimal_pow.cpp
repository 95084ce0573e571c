// Powers of decimals: exp(y ln x) at 50 digits, then rounded once to the decimal's 20; or the same
// in double-double arithmetic when that settles the rounding beyond doubt.
//
// The double-double routines rely on every floating operation being rounded on its own: this file is
// compiled without contraction into fused multiply-adds.
#include "returns/decimal_pow.h"

#include <array>
#include <boost/multiprecision/cpp_dec_float.hpp>
#include <cmath>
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

// ---------------------------------------------------------------------------------------------
// Double-double arithmetic (Dekker's and Knuth's error-free transformations). Each operation is
// accurate to a few units of 2^-104 of its result.

using DD = WideDouble;
using Unsigned128 = Decimal::Narrow;
__extension__ typedef __int128 Signed128;

DD quickTwoSum(double a, double b) {
  double s = a + b;
  double e = b - (s - a);
  return {s, e};
}

DD twoSum(double a, double b) {
  double s = a + b;
  double bb = s - a;
  double e = (a - (s - bb)) + (b - bb);
  return {s, e};
}

void split(double a, double& hi, double& lo) {
  constexpr double kSplitter = 134217729.0;  // 2^27 + 1
  double t = kSplitter * a;
  hi = t - (t - a);
  lo = a - hi;
}

DD twoProd(double a, double b) {
  double p = a * b;
  double ah, al, bh, bl;
  split(a, ah, al);
  split(b, bh, bl);
  double e = ((ah * bh - p) + ah * bl + al * bh) + al * bl;
  return {p, e};
}

DD add(DD a, DD b) {
  DD s = twoSum(a.hi, b.hi);
  DD t = twoSum(a.lo, b.lo);
  s.lo += t.hi;
  s = quickTwoSum(s.hi, s.lo);
  s.lo += t.lo;
  return quickTwoSum(s.hi, s.lo);
}

// Addition without the second correction: good to a few units of 2^-104 of |a| + |b|, which is as
// good when the two do not cancel (the terms of the exponential's series and its doublings).
DD addNear(DD a, DD b) {
  DD s = twoSum(a.hi, b.hi);
  s.lo += a.lo + b.lo;
  return quickTwoSum(s.hi, s.lo);
}

DD neg(DD a) { return {-a.hi, -a.lo}; }
DD sub(DD a, DD b) { return add(a, neg(b)); }

DD mul(DD a, DD b) {
  DD p = twoProd(a.hi, b.hi);
  p.lo += a.hi * b.lo + a.lo * b.hi;
  return quickTwoSum(p.hi, p.lo);
}

DD mulDouble(DD a, double b) {
  DD p = twoProd(a.hi, b);
  p.lo += a.lo * b;
  return quickTwoSum(p.hi, p.lo);
}

DD divDouble(DD a, double b) {
  double q1 = a.hi / b;
  DD r = sub(a, twoProd(q1, b));
  double q2 = r.hi / b;
  r = sub(r, twoProd(q2, b));
  double q3 = r.hi / b;
  DD q = quickTwoSum(q1, q2);
  return add(q, {q3, 0});
}

bool less(DD a, DD b) { return a.hi < b.hi || (a.hi == b.hi && a.lo < b.lo); }

// Powers of ten up to 10^22 are exact doubles.
constexpr int kExactTen = 22;
constexpr std::array<double, kExactTen + 1> kTens = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                     1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                     1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// v x 10^k.
DD scaleByTen(DD v, int k) {
  while (k > kExactTen) {
    v = mulDouble(v, kTens[kExactTen]);
    k -= kExactTen;
  }
  while (k < -kExactTen) {
    v = divDouble(v, kTens[kExactTen]);
    k += kExactTen;
  }
  return k >= 0 ? mulDouble(v, kTens[static_cast<std::size_t>(k)]) : divDouble(v, kTens[static_cast<std::size_t>(-k)]);
}

// The double-double value of a decimal of at most 38 digits (every rounded result has 20).
bool wideOf(const Decimal& value, DD& out) {
  std::string text = value.toString();
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && text[i] == '-') {
    negative = true;
    ++i;
  }
  Unsigned128 coefficient = 0;
  int digits = 0, exponent = 0;
  bool point = false;
  for (; i < text.size() && text[i] != 'e'; ++i) {
    char c = text[i];
    if (c == '.') {
      point = true;
      continue;
    }
    if (c < '0' || c > '9') return false;
    if (coefficient == 0 && c == '0') {
      if (point) --exponent;
      continue;
    }
    if (++digits > 38) return false;
    coefficient = coefficient * 10 + static_cast<unsigned>(c - '0');
    if (point) --exponent;
  }
  if (i < text.size()) exponent += std::stoi(text.substr(i + 1));
  if (coefficient == 0) {
    out = {0, 0};
    return true;
  }
  if (exponent > 300 || exponent < -300) return false;
  auto hi = static_cast<double>(coefficient);
  auto rest = static_cast<Signed128>(coefficient) - static_cast<Signed128>(static_cast<Unsigned128>(hi));
  DD v = quickTwoSum(hi, static_cast<double>(rest));
  v = scaleByTen(v, exponent);
  out = negative ? neg(v) : v;
  return true;
}

constexpr DD kLn2 = {6.931471805599452862e-01, 2.319046813846299558e-17};
constexpr int kExpHalvings = 8;
constexpr int kExpTerms = 10;

// 1/k! for k from 0 to kExpTerms.
const std::array<DD, kExpTerms + 1>& inverseFactorials() {
  static const std::array<DD, kExpTerms + 1> table = [] {
    std::array<DD, kExpTerms + 1> out{};
    double factorial = 1;
    for (int k = 0; k <= kExpTerms; ++k) {
      if (k > 0) factorial *= k;
      out[static_cast<std::size_t>(k)] = divDouble({1, 0}, factorial);
    }
    return out;
  }();
  return table;
}

// e^a for |a| below 700: a = k ln 2 + r, e^r = (1 + expm1(r / 2^8))^(2^8) with expm1 by its
// series, doubled as s -> 2s + s^2 so that nothing near 1 is ever subtracted. Makes the table below.
DD expByHalvings(DD a) {
  const auto& inv = inverseFactorials();
  double k = std::nearbyint(a.hi / kLn2.hi);
  DD r = sub(a, mulDouble(kLn2, k));
  constexpr double kScale = 1.0 / (1 << kExpHalvings);
  r = {r.hi * kScale, r.lo * kScale};
  DD q = inv[kExpTerms];
  for (int i = kExpTerms - 1; i >= 2; --i) q = addNear(mul(q, r), inv[static_cast<std::size_t>(i)]);
  DD s = addNear(r, mul(mul(r, r), q));
  for (int i = 0; i < kExpHalvings; ++i) s = addNear({s.hi * 2, s.lo * 2}, mul(s, s));
  s = add(s, {1, 0});
  int e = static_cast<int>(k);
  return {std::ldexp(s.hi, e), std::ldexp(s.lo, e)};
}

// e^(m / 256) for m from -kTableReach to kTableReach: the reduced argument of a power, |r| <= ln 2 / 2,
// is m / 256 + s with |s| <= 1/512, and e^s needs only a short series.
constexpr int kTableSteps = 256;
constexpr int kTableReach = 89;  // ln 2 / 2 x 256 = 88.7
constexpr int kShortTerms = 9;   // |s|^10 / 10! is below 3e-34

const std::array<DD, 2 * kTableReach + 1>& expTable() {
  static const std::array<DD, 2 * kTableReach + 1> table = [] {
    std::array<DD, 2 * kTableReach + 1> out{};
    for (int m = -kTableReach; m <= kTableReach; ++m)
      out[static_cast<std::size_t>(m + kTableReach)] = expByHalvings({static_cast<double>(m) / kTableSteps, 0});
    return out;
  }();
  return table;
}

// e^a for |a| below 700, as accurate as expByHalvings (a few units of 2^-104) at half its work:
// a = k ln 2 + m / 256 + s, e^a = 2^k x e^(m/256) x (1 + expm1(s)).
DD expWide(DD a) {
  const auto& inv = inverseFactorials();
  double k = std::nearbyint(a.hi / kLn2.hi);
  DD r = sub(a, mulDouble(kLn2, k));
  double m = std::nearbyint(r.hi * kTableSteps);
  if (!(std::fabs(m) <= kTableReach)) return expByHalvings(a);
  DD s = sub(r, {m / kTableSteps, 0});  // m / 256 is exact
  DD q = inv[kShortTerms];
  for (int i = kShortTerms - 1; i >= 1; --i) q = addNear(mul(q, s), inv[static_cast<std::size_t>(i)]);
  DD t = expTable()[static_cast<std::size_t>(static_cast<int>(m) + kTableReach)];
  DD v = add(t, mul(t, mul(s, q)));
  int e = static_cast<int>(k);
  return {std::ldexp(v.hi, e), std::ldexp(v.lo, e)};
}

// How far (in units of the 20th digit) the digits after it must stay from a half for the rounding
// to be certain: the double-double result is good to far better than 1e-26 of its value.
constexpr double kRoundingMargin = 1e-6;

const std::array<Decimal, 2 * 400 + 1>& decimalTens() {
  static const std::array<Decimal, 2 * 400 + 1> table = [] {
    std::array<Decimal, 2 * 400 + 1> out;
    for (int k = -400; k <= 400; ++k)
      out[static_cast<std::size_t>(k + 400)] = Decimal::fromText("1e" + std::to_string(k));
    return out;
  }();
  return table;
}

// exp(y) rounded to 20 significant digits, half up, when the double-double value settles it.
bool fastExp(DD y, Decimal& out) {
  if (!(std::fabs(y.hi) < 690)) return false;
  DD v = expWide(y);
  if (!(v.hi > 0) || !std::isfinite(v.hi)) return false;
  int e10 = static_cast<int>(std::floor(std::log10(v.hi)));
  // c = v x 10^(19 - e10), brought into [10^19, 10^20): its integer part is the 20-digit coefficient.
  DD c = scaleByTen(v, 19 - e10);
  constexpr DD kLow = {1e19, 0}, kHigh = {1e20, 0};
  for (int i = 0; i < 2 && less(c, kLow); ++i) {
    c = mulDouble(c, 10);
    --e10;
  }
  for (int i = 0; i < 2 && !less(c, kHigh); ++i) {
    c = divDouble(c, 10);
    ++e10;
  }
  if (less(c, kLow) || !less(c, kHigh)) return false;
  // hi is a whole number (above 2^53), lo at most half its ulp: the fraction is lo's.
  double whole = std::floor(c.lo);
  double fraction = c.lo - whole;
  if (std::fabs(fraction - 0.5) < kRoundingMargin) return false;
  auto coefficient = static_cast<Signed128>(static_cast<Unsigned128>(c.hi)) + static_cast<Signed128>(whole);
  if (fraction > 0.5) ++coefficient;
  constexpr Signed128 kTwenty = static_cast<Signed128>(10'000'000'000'000'000'000u) * 10;
  if (coefficient >= kTwenty) {
    coefficient /= 10;
    ++e10;
  }
  int exponent = e10 - 19;
  if (exponent < -400 || exponent > 400) return false;
  Decimal digits = Decimal(static_cast<std::int64_t>(coefficient / 100)) * Decimal(100) +
                   Decimal(static_cast<std::int64_t>(coefficient % 100));
  out = digits * decimalTens()[static_cast<std::size_t>(exponent + 400)];
  return true;
}

}  // namespace

Exponent::Exponent(const Decimal& v) : value(v) { fast = !v.isInteger() && wideOf(v, wide); }

struct PowerOf::Wide {
  WideFloat value;
};

PowerOf::PowerOf(const Decimal& base) : base_(base) {
  if (base.sign() > 0 && base != Decimal(1)) {
    log_ = std::make_unique<Wide>(Wide{boost::multiprecision::log(widen(base))});
    logWide_.hi = log_->value.convert_to<double>();
    logWide_.lo = WideFloat(log_->value - WideFloat(logWide_.hi)).convert_to<double>();
    logWide_ = quickTwoSum(logWide_.hi, logWide_.lo);
  }
}

PowerOf::~PowerOf() = default;

Decimal PowerOf::wideTo(const Decimal& exponent) const {
  if (exponent.isZero()) return Decimal(1);
  if (base_ == Decimal(1)) return Decimal(1);
  int n = 0;
  if (smallWholeExponent(exponent, n)) return narrow(wholePower(widen(base_), n));
  if (base_.isZero()) {
    if (exponent.sign() < 0) throw std::domain_error("Zero to a negative power");
    return Decimal();
  }
  if (!log_) throw std::domain_error("Fractional power of a negative number");
  ++slow_;
  WideFloat result = boost::multiprecision::exp(widen(exponent) * log_->value);
  if (!boost::multiprecision::isfinite(result)) throw Decimal::NonFiniteError();
  return narrow(result);
}

Decimal PowerOf::to(const Exponent& exponent) const {
  // A fraction of a base above zero other than 1: the only case that goes through the logarithm.
  if (exponent.fast && log_) {
    Decimal out;
    if (fastExp(mul(exponent.wide, logWide_), out)) return out;
  }
  return wideTo(exponent.value);
}

Decimal PowerOf::to(const Decimal& exponent) const { return to(Exponent(exponent)); }

Decimal decimalPow(const Decimal& x, const Decimal& y) { return PowerOf(x).to(y); }

Decimal decimalPowWide(const Decimal& x, const Decimal& y) { return PowerOf(x).wideTo(y); }

}  // namespace vexilor::returns
