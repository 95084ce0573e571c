// Which records belong to a selected sub-portfolio.
#include "valuation/scope.h"

#include <unordered_set>

namespace vexilor::valuation {

namespace {

// Decides which accounts, assets and transactions belong to a selected sub-portfolio, once over
// full transaction records (Scope) and once over compact numbered rows (RowScope), by the same
// rules. Each constructor indexes accounts and assets by id and, with no sub-portfolio selected,
// takes every record except liability accounts. With one selected, it walks the transactions once,
// keeping the in-scope asset transactions, noting the granular assets they touch and the accounts
// that carry in-scope cash, and then collectSelected builds the asset and cash-account lists from
// those two sets. The indexes and lists hold pointers and views into the caller's vectors.
template <typename Index>
auto lookUp(const Index& index, std::string_view id) -> decltype(index.begin()->second) {
  // An id absent from the index gives null; the mapped type is a pointer to the record.
  auto it = index.find(id);
  return it == index.end() ? nullptr : it->second;
}

// A selected sub-portfolio's assets (its own, then the granular ones its transactions hold) and its cash
// accounts (its own, and those its transactions carry cash on), once the transactions have been read.
void collectSelected(const std::vector<Asset>& assets, const std::vector<Account>& accounts,
                     const std::optional<std::string>& id, const std::unordered_set<std::string_view>& granularInScope,
                     const std::unordered_set<std::string_view>& cashCarriers, std::vector<const Asset*>& inScopeAssets,
                     std::vector<const Account*>& inScopeCashAccounts) {
  // Non-granular assets come first, matched by their own sub-portfolio; granular ones follow only
  // when an in-scope transaction named them.
  for (const auto& a : assets)
    if (!a.granular() && a.subPortfolioId == id) inScopeAssets.push_back(&a);
  for (const auto& a : assets)
    if (a.granular() && granularInScope.count(a.id)) inScopeAssets.push_back(&a);
  for (const auto& account : accounts) {
    // A liability account is never a cash account of the scope, even when it is the
    // sub-portfolio's own.
    if (account.type == kLiability) continue;
    if (account.subPortfolioId == id || cashCarriers.count(account.id)) inScopeCashAccounts.push_back(&account);
  }
}

}  // namespace

Scope::Scope(const std::vector<Account>& accounts, const std::vector<Asset>& assets,
             const std::vector<Transaction>& transactions, std::optional<std::string> subPortfolioId)
    : id_(std::move(subPortfolioId)), assetIndex_(indexAssets(assets)) {
  accountIndex_.reserve(accounts.size());
  // With two accounts of the same id, emplace keeps the first.
  for (const auto& account : accounts) accountIndex_.emplace(account.id, &account);

  if (!id_) {
    for (const auto& asset : assets) assets_.push_back(&asset);
    for (const auto& tx : transactions) transactions_.push_back(&tx);
    for (const auto& account : accounts)
      if (account.type != kLiability) cashAccounts_.push_back(&account);
    return;
  }

  std::unordered_set<std::string_view> granularInScope, cashCarriers;
  // The asset test and the cash test are independent: one transaction can count for both.
  for (const auto& tx : transactions) {
    if (isAssetTxInScope(tx)) {
      transactions_.push_back(&tx);
      if (const Asset* a = asset(tx.assetId); a && a->granular()) granularInScope.insert(a->id);
    }
    if (isCashTxInScope(tx)) {
      const Account* acc = account(tx.accountId);
      // A pure cash movement marks its account whatever its type; a trade marks it only outside a
      // CASH account, whose membership rests on its own sub-portfolio.
      if (isPureCash(tx) || (acc && acc->type != kCashAccount)) cashCarriers.insert(tx.accountId);
    }
  }
  collectSelected(assets, accounts, id_, granularInScope, cashCarriers, assets_, cashAccounts_);
}

const Account* Scope::account(std::string_view id) const { return lookUp(accountIndex_, id); }

const Asset* Scope::asset(std::string_view id) const { return lookUp(assetIndex_, id); }

bool Scope::isPureCash(const Transaction& tx) const {
  if (tx.type == "DEPOSIT" || tx.type == "WITHDRAWAL") return true;
  // INTEREST naming a known asset is income of that asset; with no such asset it is plain cash.
  return tx.type == "INTEREST" && !asset(tx.assetId);
}

bool Scope::isAssetTxInScope(const Transaction& tx) const {
  if (!id_) return true;
  const Asset* a = asset(tx.assetId);
  // A non-granular asset decides alone: an asset of "A" traded with a transaction tagged "B" is
  // outside "B". A granular or unknown asset falls back to the transaction's tag.
  if (a && !a->granular()) return a->subPortfolioId == id_;
  return tx.subPortfolioId == id_;
}

bool Scope::isCashTxInScope(const Transaction& tx) const {
  const Account* acc = account(tx.accountId);
  if (!isCashEligible(tx, acc, assetIndex_)) return false;
  if (!id_) return true;
  // Pure cash follows the transaction's own sub-portfolio, or the account's when the transaction
  // has none.
  if (isPureCash(tx)) return (tx.subPortfolioId ? tx.subPortfolioId : acc->subPortfolioId) == id_;
  // A trade settled in a CASH account belongs where the account belongs; in any other account it
  // follows the asset transaction.
  if (acc->type == kCashAccount) return acc->subPortfolioId == id_;
  return isAssetTxInScope(tx);
}

RowScope::RowScope(const std::vector<Account>& accounts, const std::vector<Asset>& assets, const ValuationRows& rows,
                   std::optional<std::string> subPortfolioId)
    : id_(std::move(subPortfolioId)), rows_(&rows), assetIndex_(indexAssets(assets)) {
  accountIndex_.reserve(accounts.size());
  for (const auto& account : accounts) accountIndex_.emplace(account.id, &account);
  accountOf_.reserve(rows.accountIds.size());
  // Each number's record is resolved once here, so the per-row tests index a vector instead of
  // hashing ids; an unknown id maps to null.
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
  // If the rows never name the selected id, idNumber_ stays kNone and selected() is false for
  // every row, so only records' own sub-portfolio fields can match.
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
  collectSelected(assets, accounts, id_, granularInScope, cashCarriers, assets_, cashAccounts_);
}

const Account* RowScope::account(std::string_view id) const { return lookUp(accountIndex_, id); }

const Asset* RowScope::asset(std::string_view id) const { return lookUp(assetIndex_, id); }

bool RowScope::isPureCash(std::size_t row) const {
  const ValuationRow& r = rows_->rows[row];
  if (r.kind == TxKind::Deposit || r.kind == TxKind::Withdrawal) return true;
  // An interest row whose asset number has no record counts as pure cash, as in Scope.
  return r.kind == TxKind::Interest && !assetOfNumber(r.asset);
}

bool RowScope::isAssetTxInScope(std::size_t row) const {
  if (!id_) return true;
  const ValuationRow& r = rows_->rows[row];
  const Asset* a = assetOfNumber(r.asset);
  if (a && !a->granular()) return a->subPortfolioId == id_;
  // Compared by number: the selected id's number in the rows' table, found once in the
  // constructor.
  return selected(r.subPortfolio);
}

bool RowScope::isCashEligible(std::size_t row) const {
  const ValuationRow& r = rows_->rows[row];
  const Account* account = accountOfNumber(r.account);
  if (!account || account->type == kLiability) return false;
  const Asset* a = assetOfNumber(r.asset);
  // A row with no asset record is eligible; one whose asset is a liability is not.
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
