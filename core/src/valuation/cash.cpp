// Cash effects of transactions and account balances at a date, converted through PLN when the
// transaction's currency differs from the account's.
#include "valuation/cash.h"
#include "valuation/error_codes.h"

#include <cmath>

#include "dates/dates.h"
#include "util/error.h"

namespace vexilor::valuation {
namespace {

Decimal fromDouble(double value) {
  Decimal out;
  if (Decimal::fromDouble(value, out) != Decimal::Parsed::Ok)
    throw CoreError(codes::kMoney, "Amount must be a finite number");
  return out;
}

enum class Sign { None, In, Out };

Sign signOf(std::string_view type) {
  if (type == "DEPOSIT" || type == "DIVIDEND" || type == "INTEREST" || type == "SELL") return Sign::In;
  if (type == "WITHDRAWAL" || type == "BUY") return Sign::Out;
  return Sign::None;
}

}  // namespace

void throwMissingRate(const std::string& currency, std::int64_t dateMs) {
  throw CoreError(codes::kNoRate, "Brak kursu " + currency + " na dzień " + dates::toIsoDate(dateMs),
                  Json{{"currency", currency}});
}

CashEffect cashEffect(const Transaction& tx, const Account& account, const PlnRateLookup& rates) {
  CashEffect out;
  Sign sign = signOf(tx.type);
  if (sign == Sign::None) return out;
  out.moves = true;
  // Amounts are multiplied by the transaction's rate first and divided by the account's after, so
  // that a conversion there and back stays exact where it can.
  std::optional<Decimal> factor, divisor;
  if (tx.currency != account.currency) {
    // The stored rate is PLN per unit of the transaction's currency; 0 (or a damaged value) means
    // it was not recorded.
    Decimal rate = (tx.fxRate == 0 || !std::isfinite(tx.fxRate)) ? Decimal(1) : fromDouble(tx.fxRate);
    factor = rate;
    if (account.currency != "PLN") {
      auto accountRate = rates ? rates(account.currency, tx.date) : std::nullopt;
      if (!accountRate || accountRate->sign() <= 0) {
        out.moves = false;
        out.missingRate = account.currency;
        return out;
      }
      divisor = *accountRate;
    }
  }
  Decimal gross = fromDouble(tx.quantity) * fromDouble(tx.price);
  Decimal fee = fromDouble(tx.fee);
  if (factor) {
    gross = gross * *factor;
    if (!fee.isZero()) fee = fee * *factor;
  }
  if (divisor) {
    gross = gross / *divisor;
    if (!fee.isZero()) fee = fee / *divisor;
  }
  out.amount = sign == Sign::In ? (fee.isZero() ? gross : gross - fee) : (fee.isZero() ? -gross : -gross - fee);
  return out;
}

std::optional<Money> cashEffectOfTransaction(const Transaction& tx, const Account& account,
                                             const PlnRateLookup& rates) {
  CashEffect effect = cashEffect(tx, account, rates);
  if (effect.missingRate) throwMissingRate(*effect.missingRate, tx.date);
  if (!effect.moves) return std::nullopt;
  return Money::fromDecimal(effect.amount, account.currency);
}

AssetIndex indexAssets(const std::vector<Asset>& assets) {
  AssetIndex index;
  index.reserve(assets.size());
  for (const auto& asset : assets) index.emplace(asset.id, &asset);
  return index;
}

bool isCashEligible(const Transaction& tx, const Account* account, const AssetIndex& assets) {
  if (!account || account->type == kLiability) return false;
  auto it = assets.find(tx.assetId);
  return it == assets.end() || it->second->type != kLiability;
}

Money accountCashBalanceAt(const Account& account, std::int64_t dateMs, const std::vector<Transaction>& transactions,
                           const std::vector<Asset>& assets, const PlnRateLookup& rates) {
  AssetIndex index = indexAssets(assets);
  std::int64_t day = utcDay(dateMs);
  Decimal total;
  for (const auto& tx : transactions) {
    if (tx.accountId != account.id || utcDay(tx.date) > day || !isCashEligible(tx, &account, index)) continue;
    CashEffect effect = cashEffect(tx, account, rates);
    if (effect.missingRate) throwMissingRate(*effect.missingRate, tx.date);
    if (effect.moves) total = total + effect.amount;
  }
  return Money::fromDecimal(total, account.currency);
}

}  // namespace vexilor::valuation
