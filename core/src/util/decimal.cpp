// Exact decimal arithmetic on fixed-width integers, rounded to 20 significant digits.
#include "util/decimal.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <fmt/format.h>

#include "util/error.h"

namespace vexilor {
namespace {

using BigInt = Decimal::BigInt;

// Beyond this leading-digit exponent a value is out of range; below its negative it reads as zero.
constexpr std::int64_t kMaxLeading = 9'000'000'000'000'000;
constexpr std::size_t kCachedPowers = 128;

const std::vector<BigInt>& smallPowers() {
  static const std::vector<BigInt> powers = [] {
    std::vector<BigInt> out{BigInt(1)};
    while (out.size() < kCachedPowers) out.push_back(out.back() * 10);
    return out;
  }();
  return powers;
}

BigInt pow10(std::size_t n) {
  if (n < kCachedPowers) return smallPowers()[n];
  return boost::multiprecision::pow(BigInt(10), static_cast<unsigned>(n));
}

BigInt timesPow10(const BigInt& value, std::size_t n) {
  if (n == 0) return value;
  if (n < kCachedPowers) return value * smallPowers()[n];
  return value * pow10(n);
}

// Number of decimal digits of a non-negative integer (1 for zero).
std::size_t digitCount(const BigInt& magnitude) {
  if (magnitude.is_zero()) return 1;
  std::size_t bits = boost::multiprecision::msb(magnitude) + 1;
  auto digits = static_cast<std::size_t>(static_cast<double>(bits - 1) * 0.30102999566398119521) + 1;
  bool more = digits < kCachedPowers ? magnitude >= smallPowers()[digits] : magnitude >= pow10(digits);
  return more ? digits + 1 : digits;
}

// Drops the last `drop` digits of a magnitude, rounding half away from zero.
BigInt roundOff(const BigInt& magnitude, std::size_t drop) {
  BigInt unit = pow10(drop), quotient, remainder;
  boost::multiprecision::divide_qr(magnitude, unit, quotient, remainder);
  if (remainder * 2 >= unit) ++quotient;
  return quotient;
}

std::size_t scanDigits(std::string_view text, std::size_t& i) {
  std::size_t start = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  return i - start;
}

}  // namespace

Decimal::Decimal(std::int64_t value) : Decimal(BigInt(value), 0) {}

Decimal::Decimal(BigInt coefficient, std::int64_t exponent) {
  if (coefficient.is_zero()) return;
  bool negative = coefficient.sign() < 0;
  BigInt magnitude = boost::multiprecision::abs(coefficient);
  while (boost::multiprecision::integer_modulus(magnitude, 10u) == 0) {
    magnitude /= 10u;
    ++exponent;
  }
  std::int64_t leading = exponent + static_cast<std::int64_t>(digitCount(magnitude)) - 1;
  if (leading > kMaxLeading) throw NonFiniteError();
  if (leading < -kMaxLeading) return;
  coefficient_ = negative ? BigInt(-magnitude) : magnitude;
  exponent_ = exponent;
}

Decimal::Parsed Decimal::parse(std::string_view text, Decimal& out) {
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
    // Saturates far beyond the range, which the constructor then reports.
    for (std::size_t k = expStart; k < i; ++k) {
      if (exponent < 1'000'000'000'000'000'000) exponent = exponent * 10 + (text[k] - '0');
    }
    if (expNegative) exponent = -exponent;
  }
  if (i != text.size()) return Parsed::Invalid;

  std::string digits;
  digits.reserve(intDigits + fracDigits);
  digits.append(text.substr(intStart, intDigits));
  digits.append(text.substr(fracStart, fracDigits));
  std::size_t firstNonZero = digits.find_first_not_of('0');
  if (firstNonZero == std::string::npos) {
    out = Decimal();
    return Parsed::Ok;
  }
  // Leading zeros go first: the big-integer reader would take them as an octal prefix.
  BigInt coefficient(digits.substr(firstNonZero));
  if (negative) coefficient = -coefficient;
  try {
    out = Decimal(std::move(coefficient), exponent - static_cast<std::int64_t>(fracDigits));
  } catch (const NonFiniteError&) {
    return Parsed::NonFinite;
  }
  return Parsed::Ok;
}

Decimal::Parsed Decimal::fromDouble(double value, Decimal& out) {
  if (!std::isfinite(value)) return Parsed::NonFinite;
  // The shortest digits that read back as the same double, the closest of them on a tie: the
  // script's own number-to-text rule. (The WebAssembly C++ library has no floating to_chars.)
  char buffer[64];
  auto end = fmt::format_to_n(buffer, sizeof buffer, "{}", value).out;
  return parse(std::string_view(buffer, static_cast<std::size_t>(end - buffer)), out);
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

std::int64_t Decimal::leadingExponent() const {
  return exponent_ + static_cast<std::int64_t>(digitCount(boost::multiprecision::abs(coefficient_))) - 1;
}

Decimal Decimal::rounded(BigInt coefficient, std::int64_t exponent, int digits) {
  bool negative = coefficient.sign() < 0;
  BigInt magnitude = boost::multiprecision::abs(coefficient);
  std::size_t count = digitCount(magnitude);
  if (count > static_cast<std::size_t>(digits)) {
    std::size_t drop = count - static_cast<std::size_t>(digits);
    magnitude = roundOff(magnitude, drop);
    exponent += static_cast<std::int64_t>(drop);
  }
  return Decimal(negative ? BigInt(-magnitude) : magnitude, exponent);
}

Decimal Decimal::operator+(const Decimal& other) const {
  if (other.isZero()) return rounded(coefficient_, exponent_, kPrecision);
  if (isZero()) return rounded(other.coefficient_, other.exponent_, kPrecision);
  const Decimal* big = this;
  const Decimal* small = &other;
  std::int64_t bigLeading = leadingExponent(), smallLeading = other.leadingExponent();
  if (smallLeading > bigLeading) {
    std::swap(big, small);
    std::swap(bigLeading, smallLeading);
  }
  // An addend entirely below both the larger value's last digit and every digit that can decide the
  // rounding only matters by its sign: a one at a lower position rounds the same, and keeps the
  // alignment short.
  std::int64_t grid = std::min(big->exponent_, bigLeading - (kPrecision + 1));
  if (smallLeading < grid) {
    BigInt one(small->sign());
    std::int64_t exponent = grid - 1;
    return rounded(timesPow10(big->coefficient_, static_cast<std::size_t>(big->exponent_ - exponent)) + one, exponent,
                   kPrecision);
  }
  std::int64_t exponent = std::min(big->exponent_, small->exponent_);
  BigInt sum = timesPow10(big->coefficient_, static_cast<std::size_t>(big->exponent_ - exponent)) +
               timesPow10(small->coefficient_, static_cast<std::size_t>(small->exponent_ - exponent));
  return rounded(std::move(sum), exponent, kPrecision);
}

Decimal Decimal::operator-(const Decimal& other) const { return *this + (-other); }

Decimal Decimal::operator*(const Decimal& other) const {
  if (isZero() || other.isZero()) return Decimal();
  return rounded(coefficient_ * other.coefficient_, exponent_ + other.exponent_, kPrecision);
}

Decimal Decimal::operator/(const Decimal& other) const {
  if (other.isZero()) throw std::domain_error("Division by zero");
  if (isZero()) return Decimal();
  BigInt dividend = boost::multiprecision::abs(coefficient_);
  BigInt divisor = boost::multiprecision::abs(other.coefficient_);
  // Enough quotient digits that the first dropped one is exact: half-up needs nothing further.
  auto extra =
      static_cast<std::int64_t>(kPrecision + 1 + digitCount(divisor)) - static_cast<std::int64_t>(digitCount(dividend));
  std::size_t shift = extra > 0 ? static_cast<std::size_t>(extra) : 0;
  BigInt quotient = timesPow10(dividend, shift) / divisor;
  if (sign() != other.sign()) quotient = -quotient;
  return rounded(std::move(quotient), exponent_ - other.exponent_ - static_cast<std::int64_t>(shift), kPrecision);
}

Decimal Decimal::operator-() const {
  Decimal out = *this;
  out.coefficient_ = -out.coefficient_;
  return out;
}

Decimal Decimal::abs() const { return sign() < 0 ? -*this : *this; }

Decimal Decimal::toDecimalPlaces(int places) const {
  if (exponent_ >= -static_cast<std::int64_t>(places)) return *this;
  auto drop = static_cast<std::size_t>(-static_cast<std::int64_t>(places) - exponent_);
  BigInt magnitude = roundOff(boost::multiprecision::abs(coefficient_), drop);
  if (sign() < 0) magnitude = -magnitude;
  return Decimal(std::move(magnitude), -static_cast<std::int64_t>(places));
}

int Decimal::compare(const Decimal& other) const {
  int a = sign(), b = other.sign();
  if (a != b) return a < b ? -1 : 1;
  if (a == 0) return 0;
  std::int64_t la = leadingExponent(), lb = other.leadingExponent();
  if (la != lb) return (la < lb ? -1 : 1) * a;
  std::int64_t exponent = std::min(exponent_, other.exponent_);
  BigInt x = timesPow10(coefficient_, static_cast<std::size_t>(exponent_ - exponent));
  BigInt y = timesPow10(other.coefficient_, static_cast<std::size_t>(other.exponent_ - exponent));
  return x < y ? -1 : x > y ? 1 : 0;
}

std::string Decimal::toString() const {
  if (isZero()) return "0";
  std::string digits = boost::multiprecision::abs(coefficient_).str();
  auto count = static_cast<std::int64_t>(digits.size());
  std::int64_t leading = exponent_ + count - 1;
  std::string out = sign() < 0 ? "-" : "";
  if (leading <= -7 || leading >= 21) {
    out += digits[0];
    if (count > 1) out += "." + digits.substr(1);
    out += leading < 0 ? "e-" : "e+";
    out += std::to_string(leading < 0 ? -leading : leading);
  } else if (exponent_ >= 0) {
    out += digits + std::string(static_cast<std::size_t>(exponent_), '0');
  } else if (leading >= 0) {
    auto integerDigits = static_cast<std::size_t>(leading + 1);
    out += digits.substr(0, integerDigits) + "." + digits.substr(integerDigits);
  } else {
    out += "0." + std::string(static_cast<std::size_t>(-leading - 1), '0') + digits;
  }
  return out;
}

double Decimal::toDouble() const {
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

}  // namespace vexilor
