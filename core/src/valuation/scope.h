// The scope of a selected sub-portfolio: its accounts, assets and transactions.
#pragma once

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

}  // namespace vexilor::valuation
