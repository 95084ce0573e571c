// The scope of a selected sub-portfolio: its accounts, assets and transactions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "valuation/cash.h"
#include "valuation/records.h"

namespace vexilor::valuation {

// Which accounts, assets and transactions belong to a selected sub-portfolio. Without one, all of
// them do. Pointers refer into the vectors the scope was built from, which must outlive it.
class Scope {
 public:
  Scope(const std::vector<Account>& accounts, const std::vector<Asset>& assets,
        const std::vector<Transaction>& transactions, std::optional<std::string> subPortfolioId);

  bool isAssetTxInScope(const Transaction& tx) const;
  bool isCashTxInScope(const Transaction& tx) const;
  // A DEPOSIT or WITHDRAWAL, or an INTEREST whose asset is not among the assets.
  bool isPureCash(const Transaction& tx) const;

  const std::vector<const Asset*>& inScopeAssets() const { return assets_; }
  const std::vector<const Transaction*>& inScopeTransactions() const { return transactions_; }
  const std::vector<const Account*>& inScopeCashAccounts() const { return cashAccounts_; }
  const std::optional<std::string>& subPortfolioId() const { return id_; }

  const Account* account(std::string_view id) const;
  const Asset* asset(std::string_view id) const;
  const AssetIndex& assetIndex() const { return assetIndex_; }

 private:
  std::optional<std::string> id_;
  std::unordered_map<std::string_view, const Account*> accountIndex_;
  AssetIndex assetIndex_;
  std::vector<const Asset*> assets_;
  std::vector<const Transaction*> transactions_;
  std::vector<const Account*> cashAccounts_;
};

// The same rules over compact rows: the in-scope transactions are indices into the rows, and the
// records of each asset and account number are looked up once.
class RowScope {
 public:
  RowScope(const std::vector<Account>& accounts, const std::vector<Asset>& assets, const ValuationRows& rows,
           std::optional<std::string> subPortfolioId);

  bool isAssetTxInScope(std::size_t row) const;
  bool isCashTxInScope(std::size_t row) const;
  bool isPureCash(std::size_t row) const;
  // The account exists, is not a liability account and the row's asset is not a liability.
  bool isCashEligible(std::size_t row) const;

  const std::vector<const Asset*>& inScopeAssets() const { return assets_; }
  const std::vector<std::uint32_t>& inScopeTransactions() const { return transactions_; }
  const std::vector<const Account*>& inScopeCashAccounts() const { return cashAccounts_; }
  const std::optional<std::string>& subPortfolioId() const { return id_; }
  const ValuationRows& rows() const { return *rows_; }

  const Account* account(std::string_view id) const;
  const Asset* asset(std::string_view id) const;
  // The record of an account or asset number of the rows, or null when there is none.
  const Account* accountOfNumber(std::int32_t number) const { return accountOf_[static_cast<std::size_t>(number)]; }
  const Asset* assetOfNumber(std::int32_t number) const { return assetOf_[static_cast<std::size_t>(number)]; }
  const AssetIndex& assetIndex() const { return assetIndex_; }

 private:
  bool selected(std::int32_t subPortfolio) const {
    return subPortfolio != ValuationRows::kNone && subPortfolio == idNumber_;
  }
  std::optional<std::string> id_;
  std::int32_t idNumber_ = ValuationRows::kNone;
  const ValuationRows* rows_;
  std::unordered_map<std::string_view, const Account*> accountIndex_;
  AssetIndex assetIndex_;
  std::vector<const Account*> accountOf_;
  std::vector<const Asset*> assetOf_;
  std::vector<const Asset*> assets_;
  std::vector<std::uint32_t> transactions_;
  std::vector<const Account*> cashAccounts_;
};

}  // namespace vexilor::valuation
