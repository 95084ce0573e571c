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
#include "util/log.h"
#include "valuation/records.h"

namespace vexilor::valuation {

// The UTC day number of an instant (days since the epoch, rounded down).
inline std::int64_t utcDay(std::int64_t ms) {
  std::int64_t day = ms / 86'400'000;
  return (ms % 86'400'000 < 0) ? day - 1 : day;
}

// How a transaction moves the cash of its account, in the account's currency. The factor is 1 when
// the transaction is in the account's currency (sameCurrency), 1/100 when it is in hundredths of it
// (GBp on a GBP account: its rate is zloty per penny, which would make zloty of the pounds), else the
// transaction's fxRate (1 when it was not recorded, stored as 0); gross = quantity x price x factor,
// fee = fee x factor.
// A damaged row (see isDamagedRow) has no amount: every sum leaves it out and flags it instead of
// failing as a whole.
struct CashEffect {
  bool moves = false;  // false for PRICE_ADJUSTMENT, unknown types and damaged rows
  Decimal amount;
  bool damaged = false;
};
CashEffect cashEffect(const Transaction& tx, const Account& account);

// A stored row that no computation can take, as an older image or another program's file may hold
// it: its quantity, price, fee or rate is not a finite number, its currency is unusable, or its date is
// no valid instant (a stored text reads as none, see Query::instant).
bool isDamagedRow(const Transaction& tx);
bool isBlankCurrency(std::string_view currency);
// Blank, or a code that no amount can be held in once taken to its major unit: hundredths written in
// another case than their key (gbx, ila) or with blanks around it.
bool isUnusableCurrency(std::string_view currency);
// Whether two stored codes name one currency: " usd" is USD, GBp is not GBP.
bool sameCurrency(std::string_view a, std::string_view b);
// Whether the transaction's code is hundredths of the account's currency (GBp of GBP): its amounts
// are the account's currency divided by 100.
bool isHundredthsOf(std::string_view transactionCurrency, std::string_view accountCurrency);
// The code an amount is held under, as Money holds it: " usd" is USD; hundredths keep their spelling
// (GBp and " GBp" are not GBP; "gbx" is GBX).
std::string heldCurrencyCode(std::string_view code);
// The currency whose exchange rate values amounts stored under the code: the held code, hundredths
// through their major currency (" usd" is USD, "gbx" and GBp are GBP).
std::string rateCurrencyOf(std::string_view code);
// Whether the code is already the one its amounts are held under (plain capitals, as nearly every
// stored code is, or hundredths): heldCurrencyCode would answer it unchanged, and no copy is needed.
bool isHeldCurrencyCode(std::string_view code);

// The same as a Money in the account's currency; nullopt when the type moves no cash. A damaged row
// fails with "Amount must be a finite number".
std::optional<Money> cashEffectOfTransaction(const Transaction& tx, const Account& account);

using AssetIndex = std::unordered_map<std::string_view, const Asset*>;
AssetIndex indexAssets(const std::vector<Asset>& assets);

// The account exists, is not a liability account and the transaction's asset is not a liability.
bool isCashEligible(const Transaction& tx, const Account* account, const AssetIndex& assets);

// The account's cash at the end of a UTC day: the cash effects of its cash-eligible transactions on or
// before that day, whatever their sub-portfolio. Damaged rows are left out, each named in `log` when
// one is given.
Money accountCashBalanceAt(const Account& account, std::int64_t dateMs, const std::vector<Transaction>& transactions,
                           const std::vector<Asset>& assets, LogSink* log);

// The warning that names a damaged row a computation left out.
void warnLeftOut(LogSink& log, const Transaction& tx);

}  // namespace vexilor::valuation
