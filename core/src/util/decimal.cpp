// Exact decimal arithmetic on fixed-width integers, rounded to 20 significant digits.
#include "util/decimal.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "util/error.h"

namespace vexilor {
namespace {

using BigInt = Decimal::BigInt;
using Narrow = Decimal::Narrow;

// Beyond this leading-digit exponent a value is out of range; below its negative it reads as zero.
constexpr std::int64_t kMaxLeading = 9'000'000'000'000'000;
// A numeral's exponent saturates here: far beyond the range, and still far from overflowing.
constexpr std::int64_t kExponentCap = 100'000'000'000'000'000;
// Every magnitude below 10^38 is held in 128 bits.
constexpr int kNarrowDigits = 38;

struct Powers {
  std::array<Narrow, kNarrowDigits + 1> of{};
  constexpr Powers() {
    of[0] = 1;
    for (std::size_t i = 1; i < of.size(); ++i) of[i] = of[i - 1] * 10;
  }
};
constexpr Powers kPow10;

// Number of decimal digits of a positive magnitude: the bit length gives it to within one.
int narrowDigits(Narrow m) {
  auto high = static_cast<std::uint64_t>(m >> 64);
  int bits = high ? 128 - __builtin_clzll(high) : 64 - __builtin_clzll(static_cast<std::uint64_t>(m) | 1);
  int guess = (bits * 1233) >> 12;  // floor(bits x log10 2)
  return guess + (m >= kPow10.of[static_cast<std::size_t>(guess)] ? 1 : 0);
}

// The same for a magnitude that fits 64 bits: on WebAssembly every 128-bit step is a library call,
// and most amounts, prices and their products fit.
int wordDigits(std::uint64_t m) {
  int bits = 64 - __builtin_clzll(m | 1);
  int guess = (bits * 1233) >> 12;  // at most 19
  return guess + (m >= static_cast<std::uint64_t>(kPow10.of[static_cast<std::size_t>(guess)]) ? 1 : 0);
}

// Division that takes the single machine instruction whenever both sides fit 64 bits (a divisor
// beyond 64 bits would be cut short, so it takes the wide division).
Narrow quotient(Narrow a, Narrow b) {
  if ((a >> 64) == 0 && (b >> 64) == 0) return static_cast<std::uint64_t>(a) / static_cast<std::uint64_t>(b);
  return a / b;
}

std::string narrowToString(Narrow m) {
  constexpr std::uint64_t kChunk = 10'000'000'000'000'000'000u;
  if ((m >> 64) == 0) return std::to_string(static_cast<std::uint64_t>(m));
  auto high = static_cast<std::uint64_t>(m / kChunk);  // below 10^19: magnitudes are below 10^38
  auto low = static_cast<std::uint64_t>(m % kChunk);
  return fmt::format("{}{:019}", high, low);
}

BigInt toBig(Narrow m) {
  BigInt out = static_cast<std::uint64_t>(m >> 64);
  out <<= 64;
  out |= static_cast<std::uint64_t>(m);
  return out;
}

const BigInt& narrowLimit() {
  static const BigInt limit = toBig(kPow10.of[kNarrowDigits]);
  return limit;
}

Narrow toNarrow(const BigInt& m) {
  auto low = static_cast<std::uint64_t>(m & BigInt(UINT64_MAX));
  auto high = static_cast<std::uint64_t>(m >> 64);
  return (static_cast<Narrow>(high) << 64) | low;
}

constexpr std::size_t kCachedPowers = 128;

const std::vector<BigInt>& smallPowers() {
  static const std::vector<BigInt> powers = [] {
    std::vector<BigInt> out{BigInt(1)};
    while (out.size() < kCachedPowers) out.push_back(out.back() * 10);
    return out;
  }();
  return powers;
}

// Only ever asked for a power no greater than a magnitude's own digit count, which the numeral
// length limit keeps to a few hundred.
BigInt pow10(std::size_t n) {
  if (n < kCachedPowers) return smallPowers()[n];
  return boost::multiprecision::pow(BigInt(10), static_cast<unsigned>(n));
}

BigInt timesPow10(const BigInt& value, std::size_t n) {
  if (n == 0) return value;
  return value * pow10(n);
}

int bigDigits(const BigInt& magnitude) {
  if (magnitude.is_zero()) return 1;
  std::size_t bits = boost::multiprecision::msb(magnitude) + 1;
  auto digits = static_cast<std::size_t>(static_cast<double>(bits - 1) * 0.30102999566398119521) + 1;
  return static_cast<int>(magnitude >= pow10(digits) ? digits + 1 : digits);
}

// Drops the last `drop` digits of a magnitude, rounding half away from zero.
BigInt roundOff(const BigInt& magnitude, std::size_t drop) {
  BigInt unit = pow10(drop), q, r;
  boost::multiprecision::divide_qr(magnitude, unit, q, r);
  if (r * 2 >= unit) ++q;
  return q;
}

// floor(a x b / 10^shift) for magnitudes of at most 21 digits each (a product below 2^140, in three
// 64-bit limbs) and a shift from 1 to 38.
Narrow productShiftedDown(Narrow a, Narrow b, int shift) {
  auto a0 = static_cast<std::uint64_t>(a), a1 = static_cast<std::uint64_t>(a >> 64);
  auto b0 = static_cast<std::uint64_t>(b), b1 = static_cast<std::uint64_t>(b >> 64);
  Narrow low = static_cast<Narrow>(a0) * b0;
  Narrow middle = static_cast<Narrow>(a1) * b0 + static_cast<Narrow>(a0) * b1;  // a1, b1 < 2^6
  Narrow carry = (low >> 64) + static_cast<std::uint64_t>(middle);
  std::uint64_t limbs[3] = {static_cast<std::uint64_t>((carry >> 64) + (middle >> 64) + static_cast<Narrow>(a1) * b1),
                            static_cast<std::uint64_t>(carry), static_cast<std::uint64_t>(low)};
  auto divideBy = [&](std::uint64_t divisor) {
    std::uint64_t remainder = 0;
    for (auto& limb : limbs) {
      Narrow current = (static_cast<Narrow>(remainder) << 64) | limb;
      auto q = static_cast<std::uint64_t>(current / divisor);
      remainder = static_cast<std::uint64_t>(current - static_cast<Narrow>(q) * divisor);
      limb = q;
    }
  };
  while (shift > 19) {
    divideBy(static_cast<std::uint64_t>(kPow10.of[19]));
    shift -= 19;
  }
  divideBy(static_cast<std::uint64_t>(kPow10.of[static_cast<std::size_t>(shift)]));
  return (static_cast<Narrow>(limbs[1]) << 64) | limbs[2];
}

struct Word {
  bool negative;
  Narrow magnitude;
  std::int64_t exponent;
};

// The sum when both addends, aligned to the smaller exponent, and the sum itself fit 64 bits: then
// it has at most 20 digits and is exact, as the rounding of the general path would leave it.
bool addWords(const Word& x, const Word& y, Word& out) {
  if ((x.magnitude >> 64) != 0 || (y.magnitude >> 64) != 0) return false;
  auto a = static_cast<std::uint64_t>(x.magnitude), b = static_cast<std::uint64_t>(y.magnitude);
  std::int64_t exponent = std::min(x.exponent, y.exponent);
  std::int64_t shiftA = x.exponent - exponent, shiftB = y.exponent - exponent;
  if (shiftA > 19 || shiftB > 19) return false;
  if (shiftA > 0 &&
      __builtin_mul_overflow(a, static_cast<std::uint64_t>(kPow10.of[static_cast<std::size_t>(shiftA)]), &a))
    return false;
  if (shiftB > 0 &&
      __builtin_mul_overflow(b, static_cast<std::uint64_t>(kPow10.of[static_cast<std::size_t>(shiftB)]), &b))
    return false;
  bool negative = x.negative;
  std::uint64_t sum;
  if (x.negative == y.negative) {
    if (__builtin_add_overflow(a, b, &sum)) return false;
  } else if (a >= b) {
    sum = a - b;
  } else {
    sum = b - a;
    negative = !negative;
  }
  out = {negative, sum, exponent};
  return true;
}

std::size_t scanDigits(std::string_view text, std::size_t& i) {
  std::size_t start = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  return i - start;
}

}  // namespace

Decimal::Decimal(std::int64_t value)
    : narrow_(value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value)),
      negative_(value < 0) {}

Decimal Decimal::make(bool negative, Narrow magnitude, std::int64_t exponent) {
  if (magnitude == 0) return {};
  int count = (magnitude >> 64) == 0 ? wordDigits(static_cast<std::uint64_t>(magnitude)) : narrowDigits(magnitude);
  std::int64_t leading = exponent + count - 1;
  if (leading > kMaxLeading) throw NonFiniteError();
  if (leading < -kMaxLeading) return {};
  Decimal out;
  out.narrow_ = magnitude;
  out.exponent_ = exponent;
  out.negative_ = negative;
  return out;
}

Decimal Decimal::make(bool negative, BigInt magnitude, std::int64_t exponent) {
  if (magnitude < narrowLimit()) return make(negative, toNarrow(magnitude), exponent);
  std::int64_t leading = exponent + bigDigits(magnitude) - 1;
  if (leading > kMaxLeading) throw NonFiniteError();
  if (leading < -kMaxLeading) return {};
  Decimal out;
  out.wide_ = std::make_shared<const BigInt>(std::move(magnitude));
  out.exponent_ = exponent;
  out.negative_ = negative;
  return out;
}

// To 20 significant digits, half away from zero. A tie is decided by the first dropped digit alone,
// so a magnitude cut short (never rounded) on the way here rounds the same as the exact one.
Decimal Decimal::rounded(bool negative, Narrow magnitude, std::int64_t exponent) {
  if (magnitude == 0) return {};
  // Below 2^64 a magnitude has at most 20 digits: nothing to round.
  if ((magnitude >> 64) == 0) return make(negative, magnitude, exponent);
  int count = narrowDigits(magnitude);
  if (count > kPrecision) {
    auto drop = static_cast<std::size_t>(count - kPrecision);
    Narrow unit = kPow10.of[drop];
    Narrow q = quotient(magnitude, unit);
    if (magnitude - q * unit >= unit / 2) ++q;
    exponent += static_cast<std::int64_t>(drop);
    if (q == kPow10.of[kPrecision]) {
      q = kPow10.of[kPrecision - 1];
      ++exponent;
    }
    magnitude = q;
  }
  return make(negative, magnitude, exponent);
}

Decimal Decimal::rounded(bool negative, BigInt magnitude, std::int64_t exponent) {
  if (magnitude < narrowLimit()) return rounded(negative, toNarrow(magnitude), exponent);
  auto drop = static_cast<std::size_t>(bigDigits(magnitude) - kPrecision);
  return rounded(negative, toNarrow(roundOff(magnitude, drop)), exponent + static_cast<std::int64_t>(drop));
}

Decimal::BigInt Decimal::wideMagnitude() const { return wide_ ? *wide_ : toBig(narrow_); }

int Decimal::digits() const {
  if (wide_) return bigDigits(*wide_);
  return narrow_ == 0 ? 1 : narrowDigits(narrow_);
}

Decimal::Parsed Decimal::parse(std::string_view text, Decimal& out) {
  if (text.size() > kMaxNumeralLength + kNotationRoom) return Parsed::Invalid;
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::string_view rest = text.substr(i);
  if (rest == "Infinity" || rest == "NaN") return Parsed::NonFinite;

  std::size_t intStart = i;
  std::size_t intDigits = scanDigits(text, i);
  std::size_t fracStart = i, fracDigits = 0;
  if (i < text.size() && text[i] == '.') {
    fracStart = ++i;
    fracDigits = scanDigits(text, i);
  }
  if (intDigits + fracDigits == 0) return Parsed::Invalid;

  std::int64_t exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool expNegative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) expNegative = text[i++] == '-';
    std::size_t expStart = i;
    if (scanDigits(text, i) == 0) return Parsed::Invalid;
    for (std::size_t k = expStart; k < i; ++k) {
      if (exponent < kExponentCap) exponent = exponent * 10 + (text[k] - '0');
    }
    if (expNegative) exponent = -exponent;
  }
  if (i != text.size()) return Parsed::Invalid;

  std::string digits;
  digits.reserve(intDigits + fracDigits);
  digits.append(text.substr(intStart, intDigits));
  digits.append(text.substr(fracStart, fracDigits));
  std::size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) {
    out = Decimal();
    return Parsed::Ok;
  }
  if (digits.size() - first > kMaxNumeralLength) return Parsed::Invalid;
  exponent -= static_cast<std::int64_t>(fracDigits);
  try {
    if (digits.size() - first <= static_cast<std::size_t>(kNarrowDigits)) {
      Narrow magnitude = 0;
      for (std::size_t k = first; k < digits.size(); ++k) magnitude = magnitude * 10 + (digits[k] - '0');
      out = make(negative, magnitude, exponent);
    } else {
      // Leading zeros go first: the big-integer reader would take them as an octal prefix.
      out = make(negative, BigInt(digits.substr(first)), exponent);
    }
  } catch (const NonFiniteError&) {
    return Parsed::NonFinite;
  }
  return Parsed::Ok;
}

Decimal::Parsed Decimal::fromDouble(double value, Decimal& out) {
  if (!std::isfinite(value)) return Parsed::NonFinite;
  if (value == 0) {
    out = Decimal();
    return Parsed::Ok;
  }
  // The shortest digits that read back as the same double, the closest of them on a tie: the
  // script's own number-to-text rule. (The WebAssembly C++ library has no floating to_chars.) Taken
  // straight from the formatter's shortest-digits step, without writing and reading them as text,
  // and kept as that text would be read: in plain notation (a leading digit's exponent from -4 to
  // 15) the zeros after the digits are part of the coefficient.
  std::int64_t units = 0;
  std::int32_t places = 0;
  if (shortDecimalOf(value, units, places)) {
    out = make(units < 0, static_cast<Narrow>(units < 0 ? 0 - static_cast<std::uint64_t>(units) : units), -places);
    return Parsed::Ok;
  }
  auto shortest = fmt::detail::dragonbox::to_decimal(std::fabs(value));
  Narrow magnitude = shortest.significand;
  std::int64_t exponent = shortest.exponent;
  std::int64_t leading = exponent + narrowDigits(magnitude) - 1;
  if (leading >= -4 && leading < 16 && exponent > 0) {
    magnitude *= kPow10.of[static_cast<std::size_t>(exponent)];
    exponent = 0;
  }
  out = make(std::signbit(value), magnitude, exponent);
  return Parsed::Ok;
}

Decimal Decimal::fromText(std::string_view text) {
  Decimal out;
  switch (parse(text, out)) {
    case Parsed::Ok:
      return out;
    case Parsed::NonFinite:
      throw NonFiniteError();
    case Parsed::Invalid:
      break;
  }
  throw CoreError(error_code::kInvalidArgument, "[DecimalError] Invalid argument: " + std::string(text));
}

Decimal Decimal::operator+(const Decimal& other) const {
  if (other.isZero()) return wide_ ? rounded(negative_, *wide_, exponent_) : rounded(negative_, narrow_, exponent_);
  if (isZero()) return other + *this;
  if (!wide_ && !other.wide_) {
    Word sum;
    if (addWords({negative_, narrow_, exponent_}, {other.negative_, other.narrow_, other.exponent_}, sum))
      return make(sum.negative, sum.magnitude, sum.exponent);
  }
  const Decimal* big = this;
  const Decimal* small = &other;
  std::int64_t bigLeading = leadingExponent(), smallLeading = other.leadingExponent();
  if (smallLeading > bigLeading) {
    std::swap(big, small);
    std::swap(bigLeading, smallLeading);
  }
  if (big->wide_ || small->wide_) return addWide(*big, *small);

  // Digits of the smaller addend below `floor` (under both the larger value's last digit and every
  // digit that can decide the rounding) only count by whether any of them is non-zero, once the sum
  // cannot cancel more than one leading digit: a one just below `floor` stands for them all. So the
  // alignment never grows with the distance between the exponents.
  std::int64_t floor = std::min(big->exponent_, bigLeading - (kPrecision + 1));
  Narrow a = big->narrow_, b = small->narrow_;
  std::int64_t exponent = std::min(big->exponent_, small->exponent_), bExponent = small->exponent_;
  bool sticky = false;
  if (smallLeading < bigLeading - 1 && small->exponent_ < floor) {
    std::int64_t cut = floor - small->exponent_;
    Narrow kept = cut > kNarrowDigits ? 0 : quotient(b, kPow10.of[static_cast<std::size_t>(cut)]);
    sticky = cut > kNarrowDigits || kept * kPow10.of[static_cast<std::size_t>(cut)] != b;
    b = kept;
    bExponent = exponent = floor;
    if (sticky) exponent = floor - 1;
  }
  // Both aligned magnitudes below 10^37, so their sum fits.
  if (bigLeading - exponent + 1 > kNarrowDigits - 1) return addWide(*big, *small);
  a *= kPow10.of[static_cast<std::size_t>(big->exponent_ - exponent)];
  b *= kPow10.of[static_cast<std::size_t>(bExponent - exponent)];
  if (sticky) b += 1;
  bool negative = big->negative_;
  Narrow sum;
  if (big->negative_ == small->negative_) {
    sum = a + b;
  } else if (a >= b) {
    sum = a - b;
  } else {
    sum = b - a;
    negative = !negative;
  }
  return rounded(negative, sum, exponent);
}

Decimal Decimal::addWide(const Decimal& big, const Decimal& small) {
  std::int64_t bigLeading = big.leadingExponent(), smallLeading = small.leadingExponent();
  std::int64_t floor = std::min(big.exponent_, bigLeading - (kPrecision + 1));
  BigInt a = big.wideMagnitude(), b = small.wideMagnitude();
  std::int64_t exponent = std::min(big.exponent_, small.exponent_), bExponent = small.exponent_;
  bool sticky = false;
  if (smallLeading < bigLeading - 1 && small.exponent_ < floor) {
    std::int64_t cut = floor - small.exponent_;
    if (cut > small.digits()) {
      sticky = true;
      b = 0;
    } else {
      BigInt kept, rest;
      boost::multiprecision::divide_qr(b, pow10(static_cast<std::size_t>(cut)), kept, rest);
      sticky = !rest.is_zero();
      b = std::move(kept);
    }
    bExponent = exponent = floor;
    if (sticky) exponent = floor - 1;
  }
  a = timesPow10(a, static_cast<std::size_t>(big.exponent_ - exponent));
  b = timesPow10(b, static_cast<std::size_t>(bExponent - exponent));
  if (sticky) b += 1;
  bool negative = big.negative_;
  BigInt sum;
  if (big.negative_ == small.negative_) {
    sum = a + b;
  } else if (a >= b) {
    sum = a - b;
  } else {
    sum = b - a;
    negative = !negative;
  }
  return rounded(negative, std::move(sum), exponent);
}

Decimal Decimal::operator-(const Decimal& other) const { return *this + (-other); }

Decimal Decimal::operator*(const Decimal& other) const {
  if (isZero() || other.isZero()) return Decimal();
  if (wide_ || other.wide_) return multiplyWide(other);
  bool negative = negative_ != other.negative_;
  std::int64_t exponent = exponent_ + other.exponent_;
  // Both factors and the product within 64 bits: the product has at most 20 digits, exact.
  if ((narrow_ >> 64) == 0 && (other.narrow_ >> 64) == 0) {
    std::uint64_t product;
    if (!__builtin_mul_overflow(static_cast<std::uint64_t>(narrow_), static_cast<std::uint64_t>(other.narrow_),
                                &product))
      return make(negative, Narrow(product), exponent);
  }
  int da = narrowDigits(narrow_), db = narrowDigits(other.narrow_);
  if (da + db <= kNarrowDigits) return rounded(negative, narrow_ * other.narrow_, exponent);
  if (da > kPrecision + 1 || db > kPrecision + 1) return multiplyWide(other);
  // The product's first 21 or 22 digits, cut short: enough for the rounding.
  int shift = da + db - (kPrecision + 2);
  return rounded(negative, productShiftedDown(narrow_, other.narrow_, shift), exponent + shift);
}

Decimal Decimal::multiplyWide(const Decimal& other) const {
  return rounded(negative_ != other.negative_, BigInt(wideMagnitude() * other.wideMagnitude()),
                 exponent_ + other.exponent_);
}

Decimal Decimal::operator/(const Decimal& other) const {
  if (other.isZero()) throw std::domain_error("Division by zero");
  if (isZero()) return Decimal();
  if (wide_ || other.wide_) return divideWide(other);
  int da = narrowDigits(narrow_), db = narrowDigits(other.narrow_);
  if (db > kNarrowDigits - 2) return divideWide(other);
  // At least 21 quotient digits, the last of them exact (truncated): the rounding needs no more.
  int shift = std::max(0, kPrecision + 1 + db - da);
  Narrow divisor = other.narrow_;
  int step = std::min(shift, kNarrowDigits - da);
  Narrow current = narrow_ * kPow10.of[static_cast<std::size_t>(step)];
  Narrow q = quotient(current, divisor);
  Narrow remainder = current - q * divisor;
  // Long division in steps of as many digits as the remainder (below the divisor) leaves room for.
  for (int left = shift - step; left > 0; left -= step) {
    step = std::min(left, kNarrowDigits - db);
    current = remainder * kPow10.of[static_cast<std::size_t>(step)];
    Narrow digits = quotient(current, divisor);
    remainder = current - digits * divisor;
    q = q * kPow10.of[static_cast<std::size_t>(step)] + digits;
  }
  return rounded(negative_ != other.negative_, q, exponent_ - other.exponent_ - shift);
}

Decimal Decimal::divideWide(const Decimal& other) const {
  BigInt dividend = wideMagnitude(), divisor = other.wideMagnitude();
  int shift = std::max(0, kPrecision + 1 + other.digits() - digits());
  BigInt q = timesPow10(dividend, static_cast<std::size_t>(shift)) / divisor;
  return rounded(negative_ != other.negative_, std::move(q), exponent_ - other.exponent_ - shift);
}

Decimal Decimal::operator-() const {
  Decimal out = *this;
  if (!isZero()) out.negative_ = !negative_;
  return out;
}

Decimal Decimal::abs() const {
  Decimal out = *this;
  out.negative_ = false;
  return out;
}

Decimal Decimal::toDecimalPlaces(int places) const {
  std::int64_t last = -static_cast<std::int64_t>(places);
  if (isZero() || exponent_ >= last) return *this;
  // Below half a unit of the last place: zero, whatever the exponent. Otherwise at most every
  // digit of the coefficient is dropped.
  if (leadingExponent() < last - 1) return Decimal();
  auto drop = static_cast<std::size_t>(last - exponent_);
  if (wide_) return make(negative_, roundOff(*wide_, drop), last);
  Narrow unit = kPow10.of[drop];
  Narrow q = quotient(narrow_, unit);
  if (narrow_ - q * unit >= unit / 2) ++q;
  return make(negative_, q, last);
}

bool Decimal::isInteger() const {
  if (isZero() || exponent_ >= 0) return true;
  if (leadingExponent() < 0) return false;
  auto drop = static_cast<std::size_t>(-exponent_);
  if (wide_) return (*wide_ % pow10(drop)).is_zero();
  return narrow_ % kPow10.of[drop] == 0;
}

int Decimal::compare(const Decimal& other) const {
  int a = sign(), b = other.sign();
  if (a != b) return a < b ? -1 : 1;
  if (a == 0) return 0;
  std::int64_t la = leadingExponent(), lb = other.leadingExponent();
  if (la != lb) return (la < lb ? -1 : 1) * a;
  if (wide_ || other.wide_) return compareMagnitudeWide(other) * a;
  // The same leading digit's exponent: aligning shifts by less than the digit count.
  std::int64_t exponent = std::min(exponent_, other.exponent_);
  Narrow x = narrow_ * kPow10.of[static_cast<std::size_t>(exponent_ - exponent)];
  Narrow y = other.narrow_ * kPow10.of[static_cast<std::size_t>(other.exponent_ - exponent)];
  return (x < y ? -1 : x > y ? 1 : 0) * a;
}

int Decimal::compareMagnitudeWide(const Decimal& other) const {
  std::int64_t exponent = std::min(exponent_, other.exponent_);
  BigInt x = timesPow10(wideMagnitude(), static_cast<std::size_t>(exponent_ - exponent));
  BigInt y = timesPow10(other.wideMagnitude(), static_cast<std::size_t>(other.exponent_ - exponent));
  return x < y ? -1 : x > y ? 1 : 0;
}

std::string Decimal::toString() const {
  if (isZero()) return "0";
  std::string digits = wide_ ? wide_->str() : narrowToString(narrow_);
  std::size_t end = digits.find_last_not_of('0') + 1;
  std::int64_t exponent = exponent_ + static_cast<std::int64_t>(digits.size() - end);
  digits.resize(end);
  auto count = static_cast<std::int64_t>(digits.size());
  std::int64_t leading = exponent + count - 1;
  std::string out = negative_ ? "-" : "";
  if (leading <= -7 || leading >= 21) {
    out += digits[0];
    if (count > 1) out += "." + digits.substr(1);
    out += leading < 0 ? "e-" : "e+";
    out += std::to_string(leading < 0 ? -leading : leading);
  } else if (exponent >= 0) {
    out += digits + std::string(static_cast<std::size_t>(exponent), '0');
  } else if (leading >= 0) {
    auto integerDigits = static_cast<std::size_t>(leading + 1);
    out += digits.substr(0, integerDigits) + "." + digits.substr(integerDigits);
  } else {
    out += "0." + std::string(static_cast<std::size_t>(-leading - 1), '0') + digits;
  }
  return out;
}

double Decimal::toDouble() const {
  // A coefficient below 2^53 and a power of ten up to 10^22 are both exact doubles, so one
  // multiplication or division gives the correctly rounded value, as reading the text does.
  constexpr Narrow kExactInteger = Narrow(1) << 53;
  if (!wide_ && narrow_ < kExactInteger && exponent_ >= -22 && exponent_ <= 22) {
    constexpr double kTens[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    auto coefficient = static_cast<double>(static_cast<std::uint64_t>(narrow_));
    double value = exponent_ >= 0 ? coefficient * kTens[exponent_] : coefficient / kTens[-exponent_];
    return negative_ ? -value : value;
  }
  std::string text = toString();
  // The nearest double to the text, as the script's number conversion gives it.
  return std::strtod(text.c_str(), nullptr);
}

Decimal decimalLoop(char operation, std::int64_t iterations) {
  Decimal acc = Decimal::fromText("12345.678901234567891");
  const Decimal addend = Decimal::fromText("0.0123456789");
  const Decimal factor = Decimal::fromText("1.0000000123");
  for (std::int64_t i = 0; i < iterations; ++i) {
    switch (operation) {
      case '+':
        acc = acc + addend;
        break;
      case '*':
        acc = acc * factor;
        break;
      default:
        acc = acc / factor;
        break;
    }
  }
  return acc;
}

const std::vector<MixPosition>& decimalMixPositions() {
  // Sixty-four positions of the kind a portfolio holds: whole and fractional units, prices with two
  // or four decimals, rates of four decimals (and 1 for the base currency).
  static const std::vector<MixPosition> positions = [] {
    std::vector<MixPosition> out;
    for (int i = 0; i < 64; ++i) {
      std::string quantity = std::to_string(1 + (i * 37) % 500);
      if (i % 3 == 0) quantity += fmt::format(".{}", 1 + (i * 7) % 9);
      int cents = 1000 + (i * 7919) % 90000;
      std::string price = i % 5 == 0 ? fmt::format("{}.{:04}", cents / 100, (i * 4111) % 10000)
                                     : fmt::format("{}.{:02}", cents / 100, cents % 100);
      std::string rate = i % 4 == 0 ? "1" : fmt::format("{}.{:04}", 3 + i % 2, 1000 + (i * 97) % 9000);
      out.push_back({quantity, price, rate});
    }
    return out;
  }();
  return positions;
}

std::string decimalMix(std::int64_t iterations) {
  struct Parsed {
    Decimal quantity, price, rate;
  };
  static const std::vector<Parsed> positions = [] {
    std::vector<Parsed> out;
    for (const auto& p : decimalMixPositions())
      out.push_back({Decimal::fromText(p.quantity), Decimal::fromText(p.price), Decimal::fromText(p.rate)});
    return out;
  }();
  std::vector<Decimal> values(positions.size());
  Decimal total, shares;
  for (std::int64_t round = 0; round < iterations; ++round) {
    total = Decimal();
    for (std::size_t i = 0; i < positions.size(); ++i) {
      values[i] = positions[i].quantity * positions[i].price * positions[i].rate;
      total = total + values[i];
    }
    shares = Decimal();
    for (const Decimal& value : values) shares = shares + value / total;
  }
  return total.toString() + " " + shares.toString();
}

}  // namespace vexilor
