// Typed reads and writes of the portfolio tables.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sqlite/connection.h"
#include "util/decimal.h"
#include "valuation/records.h"

namespace vexilor::valuation {

// Typed reads and writes of the portfolio tables. Every value is bound; no caller text becomes SQL.
std::vector<Account> loadAccounts(const sqlite::Connection& db);  // by name, in Polish order
std::vector<SubPortfolio> loadSubPortfolios(const sqlite::Connection& db);
std::vector<Asset> loadAssets(const sqlite::Connection& db);  // ordered by ticker
// Newest first, as the net-worth computation reads them.
std::vector<Transaction> loadTransactions(const sqlite::Connection& db);
// The same rows and order as compact rows with only what the valuation reads, each text a number
// into the rows' tables.
ValuationRows loadValuationRows(const sqlite::Connection& db);
// The rows of such a read brought up to date, given the row ids written since (latest first, each
// once): the same rows, order and numbering as a read made now, or none when the kept rows do not
// allow it.
std::optional<ValuationRows> updateValuationRows(const sqlite::Connection& db, const ValuationRows& kept,
                                                 const std::vector<std::int64_t>& written);
std::vector<Transaction> loadAccountTransactions(const sqlite::Connection& db, std::string_view accountId);
// The DEPOSIT rows whose fundedTxId is the purchase's id, in insertion order.
std::vector<Transaction> loadFundingDeposits(const sqlite::Connection& db, std::string_view purchaseId);
std::vector<Transaction> loadDeposits(const sqlite::Connection& db);

std::optional<Account> findAccount(const sqlite::Connection& db, std::string_view id);
std::optional<Asset> findAsset(const sqlite::Connection& db, std::string_view id);
std::optional<Transaction> findTransaction(const sqlite::Connection& db, std::string_view id);

void insertTransaction(sqlite::Connection& db, const Transaction& tx);
std::int64_t deleteTransaction(sqlite::Connection& db, std::string_view id);

// The rates to PLN that the market cache holds (tickers "<CCY>PLN=X").
struct CachedRate {
  std::string currency;
  double rate;
  std::int64_t timestamp;
};
std::vector<CachedRate> loadCachedPlnRates(const sqlite::Connection& db);

// The damaged transactions: a stored amount (quantity, price, fee or rate) that is not a finite
// number, a blank currency or one of the unusable currencies named, and every transaction of the
// accounts named (those stored in a currency no amount can be held in).
std::vector<Transaction> loadDamagedTransactions(const sqlite::Connection& db,
                                                 const std::vector<std::string>& damagedAccountIds = {},
                                                 const std::vector<std::string>& unusableCurrencies = {});

}  // namespace vexilor::valuation
