#pragma once
// Exact decimal numbers for amounts, prices, quantities and rates.

#include <boost/multiprecision/cpp_int.hpp>
#include <cstdint>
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
  // Numerals longer than this are refused as malformed: no amount, price, quantity or rate needs
  // more, and reading a longer one would cost time growing with its length squared.
  static constexpr std::size_t kMaxNumeralLength = 400;

  Decimal() = default;
  Decimal(std::int64_t value);  // NOLINT: integers convert exactly

  enum class Parsed { Ok, Invalid, NonFinite };
  // Reads a decimal numeral (sign, digits with an optional point, optional exponent) of at most
  // kMaxNumeralLength characters, or the words Infinity and NaN (which answer NonFinite). Nothing
  // around the numeral is allowed.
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

// The money mix the benchmarks time against a script decimal library: for each of the positions,
// value = quantity x price x rate, summed; then each value divided by the sum (its share), the
// shares summed. Answers "<sum of values> <sum of shares>" after `iterations` rounds.
struct MixPosition {
  std::string quantity, price, rate;
};
const std::vector<MixPosition>& decimalMixPositions();
std::string decimalMix(std::int64_t iterations);

}  // namespace vexilor
