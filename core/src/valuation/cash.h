// Cash effects of transactions and account cash balances at a date.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "money/money.h"
#include "util/decimal.h"
#include "valuation/records.h"

namespace vexilor::valuation {

// PLN per unit of a currency on the day of an instant, or nullopt when no rate is known.
using PlnRateLookup = std::function<std::optional<Decimal>(std::string_view currency, std::int64_t dateMs)>;

// The UTC day number of an instant (days since the epoch, rounded down).
inline std::int64_t utcDay(std::int64_t ms) {
  std::int64_t day = ms / 86'400'000;
  return (ms % 86'400'000 < 0) ? day - 1 : day;
}

// How a transaction moves the cash of its account, in the account's currency.
// A transaction in another currency carries its fxRate as PLN per unit. On a PLN account that rate
// is the factor; on an account in another currency the amount goes through PLN: the fxRate divided
// by the PLN rate of the account's currency on the transaction's day. Without that rate the effect
// cannot be known: `missingRate` names the currency and there is no amount.
struct CashEffect {
  bool moves = false;  // false for PRICE_ADJUSTMENT and unknown types
  Decimal amount;
  std::optional<std::string> missingRate;
};
CashEffect cashEffect(const Transaction& tx, const Account& account, const PlnRateLookup& rates);

// The same as a Money in the account's currency; nullopt when the type moves no cash. A missing rate
// fails with the error "no_rate".
std::optional<Money> cashEffectOfTransaction(const Transaction& tx, const Account& account, const PlnRateLookup& rates);

using AssetIndex = std::unordered_map<std::string_view, const Asset*>;
AssetIndex indexAssets(const std::vector<Asset>& assets);

// The account exists, is not a liability account and the transaction's asset is not a liability.
bool isCashEligible(const Transaction& tx, const Account* account, const AssetIndex& assets);

// The account's cash at the end of a UTC day: the cash effects of its cash-eligible transactions on or
// before that day, whatever their sub-portfolio. A missing rate fails with "no_rate".
Money accountCashBalanceAt(const Account& account, std::int64_t dateMs, const std::vector<Transaction>& transactions,
                           const std::vector<Asset>& assets, const PlnRateLookup& rates);

// The error a missing conversion rate raises.
[[noreturn]] void throwMissingRate(const std::string& currency, std::int64_t dateMs);

}  // namespace vexilor::valuation
