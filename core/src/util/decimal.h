#pragma once
// Exact decimal numbers for amounts, prices, quantities and rates.

#include <boost/multiprecision/cpp_int.hpp>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vexilor {

// Exact decimal numbers for amounts, prices, quantities and rates: coefficient x 10^exponent.
// Making a decimal keeps every digit; the results of +, -, * and / are rounded to 20 significant
// digits, a tie going away from zero. The text form is plain notation without trailing zeros, and
// exponent form when the leading digit's exponent is -7 or lower, or 21 or higher (1e-7, 1e+21).
class Decimal {
 public:
  // Without expression templates: every expression is a plain value, safe with auto.
  using BigInt = boost::multiprecision::number<boost::multiprecision::cpp_int_backend<>, boost::multiprecision::et_off>;
  static constexpr int kPrecision = 20;

  Decimal() = default;
  Decimal(std::int64_t value);  // NOLINT: integers convert exactly

  enum class Parsed { Ok, Invalid, NonFinite };
  // Reads a decimal numeral (sign, digits with an optional point, optional exponent) or the words
  // Infinity and NaN (which answer NonFinite). Nothing around the numeral is allowed.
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

  int sign() const { return coefficient_.sign(); }
  bool isZero() const { return coefficient_.is_zero(); }
  bool isInteger() const { return exponent_ >= 0; }

  std::string toString() const;
  double toDouble() const;

  // A result whose magnitude leaves the representable range (the leading digit's exponent beyond
  // +-9e15); the caller reports it as a non-finite value.
  struct NonFiniteError : std::range_error {
    NonFiniteError() : std::range_error("Decimal out of range") {}
  };

 private:
  Decimal(BigInt coefficient, std::int64_t exponent);
  static Decimal rounded(BigInt coefficient, std::int64_t exponent, int digits);
  std::int64_t leadingExponent() const;

  BigInt coefficient_;         // no trailing zeros; zero has exponent 0
  std::int64_t exponent_ = 0;  // value = coefficient_ x 10^exponent_
};

// A fixed loop of one operation ('+', '*' or '/') on twenty-digit values, the kind valuation runs:
// the native benchmark and the page's WebAssembly benchmark time the same work. Answers the result.
Decimal decimalLoop(char operation, std::int64_t iterations);

}  // namespace vexilor
