// Money: exact decimal amounts tied to a currency, and minor-unit quotes turned into major units.
#include "money/money.h"

#include <cmath>

#include "text/unicode.h"
#include "util/error.h"

namespace vexilor {
namespace {

constexpr ErrorCode kMoneyError = ErrorCode::Money;

// [[noreturn]] lets helpers such as requireFinite end on a call to fail without a return value.
[[noreturn]] void fail(const std::string& message) { throw CoreError(kMoneyError, message); }

// Runs decimal arithmetic; a result out of the representable range is not a finite amount.
template <typename F>
Decimal finite(F&& compute) {
  // Only the decimal's non-finite error becomes the money message. Every other exception passes
  // through unchanged.
  try {
    return compute();
  } catch (const Decimal::NonFiniteError&) {
    fail("Amount must be a finite number");
  }
}

Decimal requireFinite(const std::optional<Decimal>& value) {
  if (!value) fail("Amount must be a finite number");
  return *value;
}

}  // namespace

std::optional<Decimal> decimalFromJson(const Json& value) {
  Decimal out;
  // Integers go through their decimal text, so even a large unsigned value keeps its exact digits.
  // A float whose conversion is not Ok answers nullopt.
  if (value.is_number_integer()) {
    std::string text = value.is_number_unsigned() ? std::to_string(value.get<std::uint64_t>())
                                                  : std::to_string(value.get<std::int64_t>());
    return Decimal::fromText(text);
  }
  if (value.is_number_float()) {
    if (Decimal::fromDouble(value.get<double>(), out) != Decimal::Parsed::Ok) return std::nullopt;
    return out;
  }
  // A value that is neither a number nor text reaches the parser as its JSON text.
  std::string text = value.is_string() ? value.get<std::string>() : value.dump();
  switch (Decimal::parse(text, out)) {
    case Decimal::Parsed::Ok:
      return out;
    case Decimal::Parsed::NonFinite:
      return std::nullopt;
    case Decimal::Parsed::Invalid:
      break;
  }
  return Decimal::fromText(text);  // throws the invalid-argument error
}

std::string Money::checkedCurrency(std::string_view currency) {
  // The usual case, a code already in plain capitals, needs neither the trim nor the Unicode tables;
  // it still meets the same minor-unit checks.
  bool capitals = !currency.empty();
  // capitals stays true only while every byte is A–Z. An empty code is false here, so it takes the
  // slow path and fails at the emptiness check.
  for (char c : currency) capitals = capitals && c >= 'A' && c <= 'Z';
  if (capitals) {
    if (majorCurrencyOf(currency) || currency == "GBX" || currency == "ILA")
      fail("Money cannot hold minor-unit currency " + std::string(currency) + "; convert with toMajorUnit first");
    return std::string(currency);
  }
  // For example, " eur " trims to "eur", matches no minor-unit key and is stored as EUR. " GBp "
  // trims to "GBp", which is a key, so it fails.
  std::string trimmed = text::trim(currency);
  if (trimmed.empty()) fail("Currency must be a non-empty string");
  std::string upper = text::toUpperCase(trimmed);
  // The minor-unit keys are case-sensitive, but the stored code is upper-cased: "gbx" or "ila" would
  // otherwise become GBX or ILA and count pence as pounds. GBp stays apart from GBP.
  if (majorCurrencyOf(trimmed) || upper == "GBX" || upper == "ILA")
    fail("Money cannot hold minor-unit currency " + trimmed + "; convert with toMajorUnit first");
  return upper;
}

// Any CoreError from the checks becomes false, so callers can test a code without catching.
bool Money::canHold(std::string_view currency) {
  try {
    checkedCurrency(currency);
    return true;
  } catch (const CoreError&) {
    return false;
  }
}

// The currency is checked before the amount, so a bad code is reported even when the amount is
// also bad.
Money Money::fromNumber(double value, std::string_view currency) {
  std::string code = checkedCurrency(currency);
  Decimal amount;
  if (Decimal::fromDouble(value, amount) != Decimal::Parsed::Ok) fail("Amount must be a finite number");
  return Money(std::move(amount), std::move(code));
}

Money Money::fromString(std::string_view value, std::string_view currency) {
  std::string code = checkedCurrency(currency);
  return Money(finite([&] { return Decimal::fromText(value); }), std::move(code));
}

Money Money::fromDecimal(const Decimal& value, std::string_view currency) {
  return Money(value, checkedCurrency(currency));
}

// Both a non-object and a missing or non-text currency give the currency message. A missing amount
// is passed on as a null value.
Money Money::fromJson(const Json& value) {
  if (!value.is_object()) fail("Currency must be a non-empty string");
  auto currency = value.find("currency");
  if (currency == value.end() || !currency->is_string()) fail("Currency must be a non-empty string");
  std::string code = checkedCurrency(currency->get_ref<const std::string&>());
  auto amount = value.find("amount");
  return Money(requireFinite(decimalFromJson(amount == value.end() ? Json() : *amount)), std::move(code));
}

void Money::checkCurrencyMatch(const Money& other) const {
  if (currency_ != other.currency_)
    fail("Currency mismatch: " + currency_ + " vs " + other.currency_ + ". Operations require matching currencies.");
}

Money Money::add(const Money& other) const {
  checkCurrencyMatch(other);
  return Money(finite([&] { return amount_ + other.amount_; }), currency_);
}

Money Money::subtract(const Money& other) const {
  checkCurrencyMatch(other);
  return Money(finite([&] { return amount_ - other.amount_; }), currency_);
}

Money Money::multiply(const Decimal& factor) const {
  return Money(finite([&] { return amount_ * factor; }), currency_);
}

Money Money::divide(const Decimal& divisor) const {
  if (divisor.isZero()) fail("Cannot divide by zero");
  return Money(finite([&] { return amount_ / divisor; }), currency_);
}

// The code is compared as given, before it is normalised. "eur" against EUR therefore still needs
// a usable rate, and is then upper-cased by checkedCurrency. The rate is checked before the target
// code.
Money Money::convertTo(std::string_view targetCurrency, const std::optional<Decimal>& rate) const {
  if (targetCurrency == currency_) return *this;
  if (!rate || rate->isZero()) fail("Exchange rate must be a finite non-zero number");
  std::string code = checkedCurrency(targetCurrency);
  return Money(finite([&] { return amount_ * *rate; }), std::move(code));
}

int Money::compareTo(const Money& other) const {
  checkCurrencyMatch(other);
  return amount_.compare(other.amount_);
}

std::string Money::toFormatted(int places) const {
  return amount_.toDecimalPlaces(places).toString() + " " + currency_;
}

// The scan is exact and case-sensitive: "GBp" gives GBP, while "gbp" gives nullopt.
std::optional<std::string> majorCurrencyOf(std::string_view code) {
  for (const auto& unit : kMinorUnitCurrencies)
    if (unit.code == code) return std::string(unit.major);
  return std::nullopt;
}

// Only ASCII a–z is raised, and a minor-unit code is kept exactly as typed.
std::string typedCurrencyCode(std::string_view code) {
  if (majorCurrencyOf(code)) return std::string(code);
  std::string upper(code);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return upper;
}

// For example, GBp 1234 becomes 12.34 GBP. A code that is not minor-unit comes back unchanged, and
// it is not upper-cased.
MajorAmount toMajorUnit(const Decimal& amount, std::string_view code) {
  if (auto major = majorCurrencyOf(code)) return {amount / Decimal(100), *major};
  return {amount, std::string(code)};
}

}  // namespace vexilor
