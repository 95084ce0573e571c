// Purchase funding: the automatic deposits that pay for purchases the account's cash does not cover.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "money/money.h"
#include "sqlite/connection.h"
#include "util/ids.h"
#include "valuation/cash.h"
#include "valuation/records.h"

namespace vexilor::funding {

using valuation::Account;
using valuation::Asset;
using valuation::Transaction;

inline constexpr std::string_view kFundingNotes = "Dopłata do zakupu";

enum class FundingMode { External, AccountCash };

struct FundingChoice {
  FundingMode funding = FundingMode::AccountCash;
  bool topUp = false;
};

struct FundingPlan {
  bool ready = false;
  Transaction buy;                     // ready: the purchase row to write
  std::optional<Transaction> deposit;  // ready: the automatic deposit to write with it
  std::optional<Money> available;      // shortfall: the account's cash on the purchase day
  std::optional<Money> shortfall;      // shortfall: the missing amount
};

// The cash a purchase takes, positive, in the account's currency.
Money purchaseCost(const Transaction& purchase, const Account& account);
std::optional<std::string> fundingSubPortfolioId(const Transaction& purchase, const Asset& asset);
Transaction buildFundingDeposit(const Transaction& purchase, const Account& account, const Asset& asset,
                                const Money& amount, std::int64_t now, RandomSource& random);

// The account's cash at the end of the UTC day of the date, leaving out the purchase with that id and
// its funding deposits. "Nie znaleziono konta." for an unknown account. A row with an amount that is
// not finite is left out (and named in `log` when one is given).
Money availableAccountCash(const sqlite::Connection& db, const std::string& accountId, std::int64_t dateMs,
                           const std::optional<std::string>& excludeBuyId, LogSink* log = nullptr);

FundingPlan planPurchaseFunding(const sqlite::Connection& db, RandomSource& random, Transaction purchase,
                                const FundingChoice& choice, std::int64_t now,
                                const std::optional<Asset>& asset = std::nullopt);
// Writes a ready plan; when the purchase already has exactly the deposit the plan asks for, that
// row stays and the plan's deposit becomes it.
void applyFundingPlan(sqlite::Connection& db, FundingPlan& plan);
FundingPlan savePurchaseWithFunding(sqlite::Connection& db, RandomSource& random, const Transaction& purchase,
                                    const FundingChoice& choice, std::int64_t now);
std::int64_t deleteFundingDeposits(sqlite::Connection& db, const std::vector<std::string>& purchaseIds);
void deletePurchaseWithFunding(sqlite::Connection& db, const std::string& purchaseId);
FundingMode detectFundingMode(const sqlite::Connection& db, const Transaction& purchase);
// Moves the funding of one purchase onto the rows that replace it, shared by quantity; the last row
// takes what remains so the shares add up to the old total. Rows whose quantities add up to zero
// share it equally.
void resplitFundingDeposits(sqlite::Connection& db, RandomSource& random, const std::string& purchaseId,
                            const std::vector<Transaction>& newRows, std::int64_t now);
void moveFundingDeposits(sqlite::Connection& db, const std::vector<std::string>& purchaseIds,
                         const std::optional<std::string>& subPortfolioId, std::int64_t now);
std::int64_t backfillPurchaseFunding(sqlite::Connection& db, RandomSource& random, const std::string& accountId,
                                     const std::vector<std::string>& purchaseIds, std::int64_t now);

}  // namespace vexilor::funding
