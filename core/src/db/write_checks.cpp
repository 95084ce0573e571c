// The checks every write makes on what it stores.
#include "db/write_checks.h"

#include <algorithm>
#include <cmath>

#include "dates/dates.h"
#include "db/schema.h"
#include "db/typed_query.h"
#include "money/money.h"
#include "util/error.h"

namespace vexilor::write_checks {

// Example: "PLN" passes; "pln", "PL" and "PLNX" do not, unless majorCurrencyOf accepts them. The
// letter test is ASCII only.
bool isCurrencyCode(std::string_view code) {
  // Only the hundredths the valuation converts keep a lower-case letter: a stored "GBx" or "USd"
  // would be a row no amount can be held in, left out of every figure.
  if (majorCurrencyOf(code)) return true;
  auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
  return code.size() == 3 && upper(code[0]) && upper(code[1]) && upper(code[2]);
}

// A list name the schema does not define returns false, so every value is refused for it.
bool inValueList(std::string_view list, std::string_view value) {
  for (const auto& l : db::valueLists())
    if (l.name == list) return std::find(l.values.begin(), l.values.end(), value) != l.values.end();
  return false;
}

void refuse(std::string_view field, const std::string& message) {
  throw CoreError(ErrorCode::Validation, message, Json{{std::string(field), message}});
}

// Example: a decimal too small for a double converts to 0 while isZero() is false, so it is
// refused with the invalid message. A decimal that really is zero stores as 0 and passes.
double storedReal(const Decimal& value, const NumberField& field) {
  double stored = value.toDouble();
  if (std::isinf(stored)) refuse(field.field, std::string(field.tooLarge));
  if (std::isnan(stored) || (stored == 0 && !value.isZero())) refuse(field.field, std::string(field.invalid));
  return stored;
}

double requireFinite(double value, const NumberField& field) {
  if (std::isinf(value)) refuse(field.field, std::string(field.tooLarge));
  if (std::isnan(value)) refuse(field.field, std::string(field.invalid));
  return value;
}

// The checks run in a fixed order: type, date, then quantity, price, rate and fee. The first
// failure throws, so a record with several faults reports only the first one.
void checkStorable(const valuation::Transaction& tx) {
  if (!inValueList("TRANSACTION_TYPE_VALUES", tx.type)) refuse("type", "Nieznany typ transakcji: " + tx.type);
  // Only the days a form's YYYY-MM-DD can name.
  if (!dates::isCalendarInstant(tx.date)) refuse("date", "Nieprawidłowa data");
  for (auto [value, field] : {std::pair{tx.quantity, &kQuantity}, std::pair{tx.price, &kPrice},
                              std::pair{tx.fxRate, &kFxRate}, std::pair{tx.fee, &kFee}})
    requireFinite(value, *field);
}

// Type and account are checked before checkStorable, so they are reported ahead of any number
// error. Zero is refused for quantity and rate, but accepted for price and fee.
void checkPurchase(const valuation::Transaction& tx) {
  if (tx.type != "BUY") refuse("type", "Tu zapisuje się tylko zakupy.");
  if (tx.accountId.empty()) refuse("accountId", "Wybierz konto");
  checkStorable(tx);
  if (!(tx.quantity > 0)) refuse("quantity", "Ilość musi być większa od zera");
  if (tx.price < 0) refuse("price", "Cena nie może być ujemna");
  if (tx.fee < 0) refuse("fee", "Nieprawidłowa prowizja");
  if (!(tx.fxRate > 0)) refuse("fxRate", "Nieprawidłowy kurs");
  if (!isCurrencyCode(tx.currency)) refuse("currency", "Nieprawidłowa waluta: " + tx.currency);
}

// A fresh statement for each call. One row is enough, and a missing one is a NotFound error rather
// than a field validation.
void requireSubPortfolio(const sqlite::Connection& db, const std::optional<std::string>& id) {
  if (!id || id->empty()) return;
  db::Query q(db, "SELECT 1 FROM sub_portfolios WHERE id = ?");
  q.bind(1, std::string_view(*id));
  if (!q.step()) throw CoreError(ErrorCode::NotFound, "Nie znaleziono sub-portfela.");
}

}  // namespace vexilor::write_checks
