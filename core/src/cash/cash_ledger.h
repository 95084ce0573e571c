// Deposits and withdrawals, and the cash ledger: every cash movement of an account with the balance
// after it, and the check that warns before a change leaves a day ending below zero.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "money/money.h"
#include "sqlite/connection.h"
#include "util/ids.h"
#include "util/json.h"
#include "valuation/cash.h"
#include "valuation/records.h"

namespace vexilor::cash {

using valuation::Account;
using valuation::Asset;
using valuation::Transaction;

// The values of a deposit or withdrawal as the form gives them; checked by one schema whether the
// row is new or edited.
struct CashOperationValues {
  std::string accountId;
  std::string amount;  // a decimal text; a comma reads as the point
  std::string date;    // YYYY-MM-DD
  std::optional<std::string> subPortfolioId;
  std::optional<std::string> notes;
};

struct CheckedValues {
  std::string accountId;
  Decimal amount;
  std::int64_t date = 0;  // midnight UTC of the day
  std::optional<std::string> subPortfolioId;
  std::optional<std::string> notes;
};
// Throws the first message ("Wybierz konto", "Kwota musi być większa od zera", "Nieprawidłowa data").
CheckedValues checkCashOperation(const CashOperationValues& values);

Transaction addCashOperation(sqlite::Connection& db, RandomSource& random, const std::string& type,
                             const CashOperationValues& values, std::int64_t now);
Transaction assertEditableCashOperation(const sqlite::Connection& db, const std::string& id);
Transaction updateCashOperation(sqlite::Connection& db, const std::string& id, const CashOperationValues& values,
                                std::int64_t now);
void deleteCashOperation(sqlite::Connection& db, const std::string& id);

// Ascending ledger order: date, creation time, then a funding deposit right before the purchase it
// funds, then the id. The pair enters the key as the purchase's id (the group) and the deposit's
// place in it, so the order stays total when a pair and other rows share date and creation time.
bool ledgerBefore(const Transaction& a, const Transaction& b);
int compareCashLedgerOrder(const Transaction& a, const Transaction& b);

// A row whose stored amount is not a finite number has no delta: it is listed (so that it can be
// found and deleted) but left out of the balance.
struct RunningEntry {
  const Transaction* tx;
  std::optional<Money> delta;
  Money balanceAfter;
};
std::vector<RunningEntry> runningCashBalances(const Account& account, const std::vector<Transaction>& transactions,
                                              const valuation::AssetIndex& assets);
std::map<std::string, Money> endOfDayBalances(const std::vector<RunningEntry>& entries);

// The ledger lists the accounts that hold cash: not a liability account, and in a currency an
// amount can be held in (an account stored with a blank code or one in hundredths is left out).
bool inCashLedger(const Account& account);

struct LedgerRow {
  const Transaction* tx;
  const Account* account;
  std::string kind;
  std::optional<Money> delta;  // none: the row's amount is not finite and the balance leaves it out
  Money balanceAfter;
  std::optional<std::string> assetName;
  std::optional<Money> fee;
  bool editable = false;
  bool deletable = false;
};
// Newest first; rows of several accounts interleave.
std::vector<LedgerRow> buildCashLedgerRows(const std::vector<Account>& accounts, const std::vector<Asset>& assets,
                                           const std::vector<Transaction>& transactions,
                                           const std::optional<std::string>& accountId);
// The ledger's JSON text as the cash.ledger operation answers it: {accounts: {id: account}, rows},
// each row naming its account by id.
std::string ledgerAnswer(const std::vector<LedgerRow>& rows);

struct NegativeFinding {
  Money amount;
  std::string date;
  std::string accountId;
};
std::optional<NegativeFinding> findLowestNegativeBalance(const std::vector<Account>& accounts,
                                                         const std::vector<Asset>& assets,
                                                         const std::vector<Transaction>& transactions,
                                                         const std::vector<std::string>& accountIds);

struct PendingChange {
  bool remove = false;  // a deletion, else an edit with `next`
  std::string id;
  CashOperationValues next;
};
std::vector<Transaction> applyPendingCashChange(const std::vector<Account>& accounts,
                                                std::vector<Transaction> transactions, const PendingChange& change);
std::optional<NegativeFinding> checkNegative(const sqlite::Connection& db, const PendingChange& change);

}  // namespace vexilor::cash
