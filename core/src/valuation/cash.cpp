// Cash effects of transactions and account balances at a date.
#include "valuation/cash.h"
#include "valuation/error_codes.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "dates/dates.h"
#include "text/unicode.h"
#include "util/error.h"

namespace vexilor::valuation {
namespace {

enum class Sign { None, In, Out };

Sign signOf(std::string_view type) {
  if (type == "DEPOSIT" || type == "DIVIDEND" || type == "INTEREST" || type == "SELL") return Sign::In;
  if (type == "WITHDRAWAL" || type == "BUY") return Sign::Out;
  return Sign::None;
}

// The parse status is ignored; callers rule out non-finite values through isDamagedRow first.
Decimal decimalOf(double value) {
  Decimal out;
  Decimal::fromDouble(value, out);  // finite: checked first
  return out;
}

}  // namespace

// An empty code is blank, since all_of holds on an empty range.
bool isBlankCurrency(std::string_view currency) {
  return std::all_of(currency.begin(), currency.end(),
                     [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
}

namespace {
bool inCapitals(std::string_view code) {
  return std::all_of(code.begin(), code.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}
}  // namespace

bool isHeldCurrencyCode(std::string_view code) { return inCapitals(code) || majorCurrencyOf(code); }

// " usd" trims to "usd", which is not hundredths, so it gives "USD"; " GBp" trims to "GBp" and
// keeps its spelling.
std::string heldCurrencyCode(std::string_view code) {
  if (isHeldCurrencyCode(code)) return std::string(code);
  std::string trimmed = text::trim(code);
  // Hundredths with blanks around them are still hundredths: " GBp" upper-cased would be pounds.
  if (majorCurrencyOf(trimmed)) return trimmed;
  return text::toUpperCase(trimmed);
}

std::string rateCurrencyOf(std::string_view code) {
  std::string held = heldCurrencyCode(code);
  return majorCurrencyOf(held).value_or(held);
}

// Codes equal as written are the same currency; otherwise both are brought to their held codes.
bool sameCurrency(std::string_view a, std::string_view b) {
  if (a == b) return true;
  // Two codes in plain capitals, as nearly every stored code is, differ as they stand.
  if (inCapitals(a) && inCapitals(b)) return false;
  return heldCurrencyCode(a) == heldCurrencyCode(b);
}

bool isHundredthsOf(std::string_view transactionCurrency, std::string_view accountCurrency) {
  auto major = majorCurrencyOf(heldCurrencyCode(transactionCurrency));
  return major && sameCurrency(*major, accountCurrency);
}

bool isUnusableCurrency(std::string_view currency) {
  if (isBlankCurrency(currency)) return true;
  auto major = majorCurrencyOf(currency);
  return !Money::canHold(major ? *major : currency);
}

bool isDamagedRow(const Transaction& tx) {
  return !std::isfinite(tx.quantity) || !std::isfinite(tx.price) || !std::isfinite(tx.fee) ||
         !std::isfinite(tx.fxRate) || isUnusableCurrency(tx.currency) || !dates::isCalendarInstant(tx.date);
}

CashEffect cashEffect(const Transaction& tx, const Account& account) {
  CashEffect out;
  // The type is checked before the row's values, so a type that moves no cash is never reported as
  // damaged, whatever its fields hold.
  Sign sign = signOf(tx.type);
  if (sign == Sign::None) return out;
  if (isDamagedRow(tx)) {
    out.damaged = true;
    return out;
  }
  out.moves = true;
  Decimal gross = decimalOf(tx.quantity) * decimalOf(tx.price);
  Decimal fee = decimalOf(tx.fee);
  if (!sameCurrency(tx.currency, account.currency)) {
    if (isHundredthsOf(tx.currency, account.currency)) {
      gross = gross / Decimal(100);
      if (!fee.isZero()) fee = fee / Decimal(100);
    } else if (tx.fxRate != 0) {
      Decimal factor = decimalOf(tx.fxRate);
      gross = gross * factor;
      if (!fee.isZero()) fee = fee * factor;
    }
  }
  // A fee always lowers the cash. For example, a SELL of 2 at 100 USD on a PLN account with rate 4
  // and fee 1 gives 800 - 4 = 796, and a BUY of 10 at 25.5 GBp on a GBP account gives -255 / 100 =
  // -2.55.
  out.amount = sign == Sign::In ? (fee.isZero() ? gross : gross - fee) : (fee.isZero() ? -gross : -gross - fee);
  return out;
}

std::optional<Money> cashEffectOfTransaction(const Transaction& tx, const Account& account) {
  CashEffect effect = cashEffect(tx, account);
  if (effect.damaged) {
    // Money's own refusal of the code names what is wrong with it.
    if (isUnusableCurrency(tx.currency)) Money::zero(majorCurrencyOf(tx.currency).value_or(tx.currency));
    throw CoreError(codes::kMoney, "Amount must be a finite number");
  }
  if (!effect.moves) return std::nullopt;
  return Money::fromDecimal(effect.amount, account.currency);
}

AssetIndex indexAssets(const std::vector<Asset>& assets) {
  AssetIndex index;
  index.reserve(assets.size());
  // The index points into `assets` and its ids, so that vector must outlive it and must not
  // change; with duplicate ids the first asset is kept.
  for (const auto& asset : assets) index.emplace(asset.id, &asset);
  return index;
}

bool isCashEligible(const Transaction& tx, const Account* account, const AssetIndex& assets) {
  if (!account || account->type == kLiability) return false;
  auto it = assets.find(tx.assetId);
  // A transaction whose asset is not indexed, such as a pure cash movement, stays eligible.
  return it == assets.end() || it->second->type != kLiability;
}

void warnLeftOut(LogSink& log, const Transaction& tx) {
  log.warn("Transaction " + tx.id +
               " left out: an amount is not a finite number, the currency is blank or the date is no valid instant",
           Json{{"id", tx.id},
                {"accountId", tx.accountId},
                {"type", tx.type},
                {"date", dates::isCalendarInstant(tx.date) ? Json(dates::toIsoDate(tx.date)) : Json(nullptr)}});
}

Money accountCashBalanceAt(const Account& account, std::int64_t dateMs, const std::vector<Transaction>& transactions,
                           const std::vector<Asset>& assets, LogSink* log) {
  AssetIndex index = indexAssets(assets);
  std::int64_t day = utcDay(dateMs);
  Decimal total;
  for (const auto& tx : transactions) {
    // The comparison is on whole UTC days, so every transaction later on the same day as dateMs
    // counts; utcDay rounds negative instants down, so times before 1970 fall on the right day.
    if (tx.accountId != account.id || utcDay(tx.date) > day || !isCashEligible(tx, &account, index)) continue;
    CashEffect effect = cashEffect(tx, account);
    // A damaged row is named only when a log is given; it adds nothing either way because it does
    // not move.
    if (effect.damaged && log) warnLeftOut(*log, tx);
    if (effect.moves) total = total + effect.amount;
  }
  return Money::fromDecimal(total, account.currency);
}

}  // namespace vexilor::valuation
