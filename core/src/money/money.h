#pragma once
// Money, the amount-and-currency value every figure the page shows is made of.

#include <optional>
#include <string>
#include <string_view>

#include "util/decimal.h"
#include "util/json.h"

namespace vexilor {

// An amount tied to an upper-case currency code. Immutable: every operation answers a new value.
// Arithmetic refuses to mix currencies and a value never holds a minor-unit quote (pence, cents).
// Failures are CoreErrors (code "money") with the English messages the screens show unchanged.
class Money {
 public:
  static Money fromNumber(double value, std::string_view currency);
  static Money fromString(std::string_view value, std::string_view currency);
  static Money fromDecimal(const Decimal& value, std::string_view currency);
  static Money zero(std::string_view currency) { return fromDecimal(Decimal(), currency); }
  // {"amount": number or numeral, "currency": text}, through the same checks.
  static Money fromJson(const Json& value);

  const Decimal& amount() const { return amount_; }
  const std::string& currency() const { return currency_; }

  Money add(const Money& other) const;
  Money subtract(const Money& other) const;
  Money multiply(const Decimal& factor) const;
  Money divide(const Decimal& divisor) const;
  // Same code: unchanged and the rate is not looked at. Otherwise the rate must be finite and not
  // zero (nullopt stands for a non-finite rate).
  Money convertTo(std::string_view targetCurrency, const std::optional<Decimal>& rate) const;

  int compareTo(const Money& other) const;
  bool equals(const Money& other) const { return compareTo(other) == 0; }
  bool greaterThan(const Money& other) const { return compareTo(other) > 0; }
  bool lessThan(const Money& other) const { return compareTo(other) < 0; }
  void checkCurrencyMatch(const Money& other) const;

  bool isZero() const { return amount_.isZero(); }
  bool isNegative() const { return amount_.sign() < 0; }
  bool isPositive() const { return amount_.sign() > 0; }
  Money abs() const { return Money(amount_.abs(), currency_); }

  std::string toFormatted(int places = 2) const;
  std::string toString() const { return amount_.toString() + " " + currency_; }
  double toNumber() const { return amount_.toDouble(); }
  Json toJson() const { return Json{{"amount", amount_.toString()}, {"currency", currency_}}; }
  // Whether an amount may be held in this code: a blank code or one of hundredths (GBX, GBp) may not.
  static bool canHold(std::string_view currency);

 private:
  Money(Decimal amount, std::string currency) : amount_(std::move(amount)), currency_(std::move(currency)) {}
  static std::string checkedCurrency(std::string_view currency);

  Decimal amount_;
  std::string currency_;
};

// Quotes in hundredths of a currency, keyed case-sensitively: GBp, GBX -> GBP, ZAc -> ZAR, ILA -> ILS.
struct MinorUnit {
  std::string_view code;
  std::string_view major;
};
inline constexpr MinorUnit kMinorUnitCurrencies[] = {{"GBp", "GBP"}, {"GBX", "GBP"}, {"ZAc", "ZAR"}, {"ILA", "ILS"}};

std::optional<std::string> majorCurrencyOf(std::string_view code);

// A currency code as a file's cell may type it: a minor-unit code as written (GBp is pence, GBP
// pounds), any other upper-cased, so "eur" is EUR and "gbx" the GBX of hundredths.
std::string typedCurrencyCode(std::string_view code);

struct MajorAmount {
  Decimal amount;
  std::string currency;
};
// A minor-unit amount divided by 100 under its major currency; anything else unchanged.
MajorAmount toMajorUnit(const Decimal& amount, std::string_view code);

// A decimal from a JSON number (a double at its shortest round-trip text) or a numeral text.
// Malformed text fails with the decimal's invalid-argument error; nullopt stands for a non-finite value.
std::optional<Decimal> decimalFromJson(const Json& value);

}  // namespace vexilor
