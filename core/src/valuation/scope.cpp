// Which records belong to a selected sub-portfolio.
#include "valuation/scope.h"

#include <unordered_set>

namespace vexilor::valuation {

Scope::Scope(const std::vector<Account>& accounts, const std::vector<Asset>& assets,
             const std::vector<Transaction>& transactions, std::optional<std::string> subPortfolioId)
    : id_(std::move(subPortfolioId)), assetIndex_(indexAssets(assets)) {
  accountIndex_.reserve(accounts.size());
  for (const auto& account : accounts) accountIndex_.emplace(account.id, &account);

  if (!id_) {
    for (const auto& asset : assets) assets_.push_back(&asset);
    for (const auto& tx : transactions) transactions_.push_back(&tx);
    for (const auto& account : accounts)
      if (account.type != kLiability) cashAccounts_.push_back(&account);
    return;
  }

  std::unordered_set<std::string_view> granularInScope, cashCarriers;
  for (const auto& tx : transactions) {
    if (isAssetTxInScope(tx)) {
      transactions_.push_back(&tx);
      if (const Asset* a = asset(tx.assetId); a && a->granular()) granularInScope.insert(a->id);
    }
    if (isCashTxInScope(tx)) {
      const Account* acc = account(tx.accountId);
      if (isPureCash(tx) || (acc && acc->type != kCashAccount)) cashCarriers.insert(tx.accountId);
    }
  }
  for (const auto& a : assets)
    if (!a.granular() && a.subPortfolioId == id_) assets_.push_back(&a);
  for (const auto& a : assets)
    if (a.granular() && granularInScope.count(a.id)) assets_.push_back(&a);
  for (const auto& account : accounts) {
    if (account.type == kLiability) continue;
    if (account.subPortfolioId == id_ || cashCarriers.count(account.id)) cashAccounts_.push_back(&account);
  }
}

const Account* Scope::account(std::string_view id) const {
  auto it = accountIndex_.find(id);
  return it == accountIndex_.end() ? nullptr : it->second;
}

const Asset* Scope::asset(std::string_view id) const {
  auto it = assetIndex_.find(id);
  return it == assetIndex_.end() ? nullptr : it->second;
}

bool Scope::isPureCash(const Transaction& tx) const {
  if (tx.type == "DEPOSIT" || tx.type == "WITHDRAWAL") return true;
  return tx.type == "INTEREST" && !asset(tx.assetId);
}

bool Scope::isAssetTxInScope(const Transaction& tx) const {
  if (!id_) return true;
  const Asset* a = asset(tx.assetId);
  if (a && !a->granular()) return a->subPortfolioId == id_;
  return tx.subPortfolioId == id_;
}

bool Scope::isCashTxInScope(const Transaction& tx) const {
  const Account* acc = account(tx.accountId);
  if (!isCashEligible(tx, acc, assetIndex_)) return false;
  if (!id_) return true;
  if (isPureCash(tx)) return (tx.subPortfolioId ? tx.subPortfolioId : acc->subPortfolioId) == id_;
  if (acc->type == kCashAccount) return acc->subPortfolioId == id_;
  return isAssetTxInScope(tx);
}

RowScope::RowScope(const std::vector<Account>& accounts, const std::vector<Asset>& assets, const ValuationRows& rows,
                   std::optional<std::string> subPortfolioId)
    : id_(std::move(subPortfolioId)), rows_(&rows), assetIndex_(indexAssets(assets)) {
  accountIndex_.reserve(accounts.size());
  for (const auto& account : accounts) accountIndex_.emplace(account.id, &account);
  accountOf_.reserve(rows.accountIds.size());
  for (const auto& id : rows.accountIds) accountOf_.push_back(account(id));
  assetOf_.reserve(rows.assetIds.size());
  for (const auto& id : rows.assetIds) assetOf_.push_back(asset(id));

  const auto count = static_cast<std::uint32_t>(rows.rows.size());
  if (!id_) {
    for (const auto& asset : assets) assets_.push_back(&asset);
    transactions_.resize(count);
    for (std::uint32_t i = 0; i < count; ++i) transactions_[i] = i;
    for (const auto& account : accounts)
      if (account.type != kLiability) cashAccounts_.push_back(&account);
    return;
  }
  for (std::size_t i = 0; i < rows.subPortfolioIds.size(); ++i)
    if (rows.subPortfolioIds[i] == *id_) idNumber_ = static_cast<std::int32_t>(i);

  std::unordered_set<std::string_view> granularInScope, cashCarriers;
  for (std::uint32_t i = 0; i < count; ++i) {
    const ValuationRow& r = rows.rows[i];
    if (isAssetTxInScope(i)) {
      transactions_.push_back(i);
      if (const Asset* a = assetOfNumber(r.asset); a && a->granular()) granularInScope.insert(a->id);
    }
    if (isCashTxInScope(i)) {
      const Account* acc = accountOfNumber(r.account);
      if (isPureCash(i) || (acc && acc->type != kCashAccount))
        cashCarriers.insert(rows.accountIds[static_cast<std::size_t>(r.account)]);
    }
  }
  for (const auto& a : assets)
    if (!a.granular() && a.subPortfolioId == id_) assets_.push_back(&a);
  for (const auto& a : assets)
    if (a.granular() && granularInScope.count(a.id)) assets_.push_back(&a);
  for (const auto& account : accounts) {
    if (account.type == kLiability) continue;
    if (account.subPortfolioId == id_ || cashCarriers.count(account.id)) cashAccounts_.push_back(&account);
  }
}

const Account* RowScope::account(std::string_view id) const {
  auto it = accountIndex_.find(id);
  return it == accountIndex_.end() ? nullptr : it->second;
}

const Asset* RowScope::asset(std::string_view id) const {
  auto it = assetIndex_.find(id);
  return it == assetIndex_.end() ? nullptr : it->second;
}

bool RowScope::isPureCash(std::size_t row) const {
  const ValuationRow& r = rows_->rows[row];
  if (r.kind == TxKind::Deposit || r.kind == TxKind::Withdrawal) return true;
  return r.kind == TxKind::Interest && !assetOfNumber(r.asset);
}

bool RowScope::isAssetTxInScope(std::size_t row) const {
  if (!id_) return true;
  const ValuationRow& r = rows_->rows[row];
  const Asset* a = assetOfNumber(r.asset);
  if (a && !a->granular()) return a->subPortfolioId == id_;
  return selected(r.subPortfolio);
}

bool RowScope::isCashEligible(std::size_t row) const {
  const ValuationRow& r = rows_->rows[row];
  const Account* account = accountOfNumber(r.account);
  if (!account || account->type == kLiability) return false;
  const Asset* a = assetOfNumber(r.asset);
  return !a || a->type != kLiability;
}

bool RowScope::isCashTxInScope(std::size_t row) const {
  if (!isCashEligible(row)) return false;
  if (!id_) return true;
  const ValuationRow& r = rows_->rows[row];
  const Account* acc = accountOfNumber(r.account);
  if (isPureCash(row))
    return r.subPortfolio != ValuationRows::kNone ? selected(r.subPortfolio) : acc->subPortfolioId == id_;
  if (acc->type == kCashAccount) return acc->subPortfolioId == id_;
  return isAssetTxInScope(row);
}

}  // namespace vexilor::valuation
