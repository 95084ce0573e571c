#pragma once
// Exact decimal numbers for amounts, prices, quantities and rates.

#include <boost/multiprecision/cpp_int.hpp>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vexilor {

// Exact decimal numbers for amounts, prices, quantities and rates: coefficient x 10^exponent.
// Making a decimal keeps every digit; the results of +, -, * and / are rounded to 20 significant
// digits, a tie going away from zero. The text form is plain notation without trailing zeros, and
// exponent form when the leading digit's exponent is -7 or lower, or 21 or higher (1e-7, 1e+21).
//
// The coefficient is a 128-bit integer (up to 38 digits, which every rounded result and every usual
// numeral fits), so arithmetic allocates nothing; only a numeral of more digits keeps them in a
// big integer. Coefficients are not stripped of trailing zeros: the text form drops them.
// No operation takes time that grows with the size of an exponent.
class Decimal {
 public:
  // Without expression templates: every expression is a plain value, safe with auto.
  using BigInt = boost::multiprecision::number<boost::multiprecision::cpp_int_backend<>, boost::multiprecision::et_off>;
  __extension__ typedef unsigned __int128 Narrow;
  static constexpr int kPrecision = 20;
  // Numerals of more digits than this are refused as malformed: no amount, price, quantity or rate
  // needs more, and reading a longer one would cost time growing with its length squared.
  static constexpr std::size_t kMaxNumeralLength = 400;
  // Room beside the digits for a sign, a point, up to six zeros after it and an exponent: the text
  // form of any decimal read from a numeral of kMaxNumeralLength digits fits, so every text the
  // core writes (a normalised form field, a stored decimal) reads back.
  static constexpr std::size_t kNotationRoom = 24;

  Decimal() = default;
  Decimal(std::int64_t value);  // NOLINT: integers convert exactly

  enum class Parsed { Ok, Invalid, NonFinite };
  // Reads a decimal numeral (sign, digits with an optional point, optional exponent) of at most
  // kMaxNumeralLength digits from the first non-zero one and kMaxNumeralLength + kNotationRoom
  // characters, or the words Infinity and NaN (which answer NonFinite). Nothing around the numeral
  // is allowed.
  static Parsed parse(std::string_view text, Decimal& out);
  // A double enters at its shortest round-trip text; NonFinite for infinities and NaN.
  static Parsed fromDouble(double value, Decimal& out);
  // Throws "[DecimalError] Invalid argument: <text>" for a malformed numeral, NonFiniteError else.
  static Decimal fromText(std::string_view text);

  Decimal operator+(const Decimal& other) const;
  Decimal operator-(const Decimal& other) const;
  Decimal operator*(const Decimal& other) const;
  Decimal operator/(const Decimal& other) const;  // throws std::domain_error for a zero divisor
  Decimal operator-() const;
  Decimal abs() const;

  // Rounded to that many decimal places (half away from zero), exactly otherwise.
  Decimal toDecimalPlaces(int places) const;

  int compare(const Decimal& other) const;
  bool operator==(const Decimal& other) const { return compare(other) == 0; }
  bool operator<(const Decimal& other) const { return compare(other) < 0; }
  bool operator>(const Decimal& other) const { return compare(other) > 0; }
  bool operator<=(const Decimal& other) const { return compare(other) <= 0; }
  bool operator>=(const Decimal& other) const { return compare(other) >= 0; }

  int sign() const { return isZero() ? 0 : negative_ ? -1 : 1; }
  bool isZero() const { return !wide_ && narrow_ == 0; }
  bool isInteger() const;

  std::string toString() const;
  double toDouble() const;

  // A result whose magnitude leaves the representable range (the leading digit's exponent beyond
  // +-9e15); the caller reports it as a non-finite value.
  struct NonFiniteError : std::range_error {
    NonFiniteError() : std::range_error("Decimal out of range") {}
  };

 private:
  static Decimal make(bool negative, Narrow magnitude, std::int64_t exponent);
  static Decimal make(bool negative, BigInt magnitude, std::int64_t exponent);
  static Decimal rounded(bool negative, Narrow magnitude, std::int64_t exponent);
  static Decimal rounded(bool negative, BigInt magnitude, std::int64_t exponent);
  BigInt wideMagnitude() const;
  int digits() const;
  std::int64_t leadingExponent() const { return exponent_ + digits() - 1; }

  static Decimal addWide(const Decimal& big, const Decimal& small);
  Decimal multiplyWide(const Decimal& other) const;
  Decimal divideWide(const Decimal& other) const;
  int compareMagnitudeWide(const Decimal& other) const;

  Narrow narrow_ = 0;                   // the magnitude, unless it needs more than 38 digits
  std::shared_ptr<const BigInt> wide_;  // the magnitude of more than 38 digits
  std::int64_t exponent_ = 0;           // value = +-magnitude x 10^exponent_; zero has exponent 0
  bool negative_ = false;               // never set on zero
};

// A fixed loop of one operation ('+', '*' or '/') on twenty-digit values, the kind valuation runs:
// the native benchmark and the page's WebAssembly benchmark time the same work. Answers the result.
Decimal decimalLoop(char operation, std::int64_t iterations);

// A double that is a short decimal (a price of a few places, a whole quantity) as units / 10^places,
// with the shortest digits that read back as it (the digits `Decimal::fromDouble` keeps), found
// without the general shortest-digits search: the number of places is the first at which the scaled
// value's nearest whole number reads back as the double. Below 2^50 the scaled double is within 1/16
// of the exact scaled value and the double's rounding interval spans under 1/4 of a unit there, so
// that nearest whole number is the only candidate of so many places, and a candidate of fewer places
// would have been found first: the same digits as the general search, whose answer has no trailing
// zeros after the point. False for any other double (more than 12 places, 2^50 units or more, not
// finite), which needs the general conversion. Inline: the valuation calls it for every stored number.
inline bool shortDecimalOf(double value, std::int64_t& units, std::int32_t& places) {
  constexpr double kLimit = 1125899906842624.0;  // 2^50
  // Whole numbers (most quantities, zero) first, without scaling.
  if (value == std::trunc(value) && std::fabs(value) < kLimit) {
    units = static_cast<std::int64_t>(value);
    places = 0;
    return true;
  }
  constexpr double kTens[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12};
  const double magnitude = std::fabs(value);
  for (std::int32_t at = 0; at < static_cast<std::int32_t>(std::size(kTens)); ++at) {
    double scaled = magnitude * kTens[at];
    if (!(scaled < kLimit)) break;
    double whole = std::nearbyint(scaled);
    if (whole != 0 && whole / kTens[at] == magnitude) {
      units = std::signbit(value) ? -static_cast<std::int64_t>(whole) : static_cast<std::int64_t>(whole);
      places = at;
      return true;
    }
  }
  return false;
}

// The money mix the benchmarks time against a script decimal library: for each of the positions,
// value = quantity x price x rate, summed; then each value divided by the sum (its share), the
// shares summed. Answers "<sum of values> <sum of shares>" after `iterations` rounds.
struct MixPosition {
  std::string quantity, price, rate;
};
const std::vector<MixPosition>& decimalMixPositions();
std::string decimalMix(std::int64_t iterations);

}  // namespace vexilor
