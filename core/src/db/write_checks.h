// The checks every write makes on what it stores, whatever its caller checked before: numbers the
// REAL columns can hold, and the rules the forms apply to the records they hand over.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "sqlite/connection.h"
#include "util/decimal.h"
#include "valuation/records.h"

namespace vexilor::write_checks {

// A validation error with the message under the field, so a form shows it where it belongs.
[[noreturn]] void refuse(std::string_view field, const std::string& message);

// A currency code: three upper-case letters, or a code of hundredths the valuation converts (GBp, ZAc).
bool isCurrencyCode(std::string_view code);
// One of the values of a named value list of the schema (ASSET_TYPE_VALUES, ...).
bool inValueList(std::string_view list, std::string_view value);

// A number field of a stored row: its name and its messages.
struct NumberField {
  std::string_view field;
  std::string_view invalid;   // not a number the field takes, or a non-zero value stored as zero
  std::string_view tooLarge;  // beyond what the stored double holds
};
inline constexpr NumberField kQuantity{"quantity", "Nieprawidłowa ilość", "Ilość jest za duża"};
inline constexpr NumberField kPrice{"price", "Nieprawidłowa cena", "Cena jest za duża"};
inline constexpr NumberField kFxRate{"fxRate", "Nieprawidłowy kurs", "Kurs jest za duży"};
inline constexpr NumberField kFee{"fee", "Nieprawidłowa prowizja", "Prowizja jest za duża"};
inline constexpr NumberField kAmount{"amount", "Kwota musi być większa od zera", "Kwota jest za duża"};

// The double a REAL column will hold for the decimal. A decimal of more than 308 digits reads back
// as infinity, and one too small as zero: both would be stored as something other than what was
// typed, so they are refused with the field's message.
double storedReal(const Decimal& value, const NumberField& field);
// A double about to be stored (typed, fetched or computed from stored ones): refused unless finite.
double requireFinite(double value, const NumberField& field);

// What every transaction row must be to be written: a known type, a date of the calendar and
// numbers the columns hold.
void checkStorable(const valuation::Transaction& tx);

// The purchase forms' rules for a BUY handed to the funding write: a positive quantity, a price,
// fee and rate that are not negative (a rate above zero), an account and a currency code.
void checkPurchase(const valuation::Transaction& tx);

// A sub-portfolio a row is to name must exist: "Nie znaleziono sub-portfela." otherwise. Nothing
// (or an empty id) names none and passes.
void requireSubPortfolio(const sqlite::Connection& db, const std::optional<std::string>& id);

}  // namespace vexilor::write_checks
