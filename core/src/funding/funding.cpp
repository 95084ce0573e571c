// Purchase funding: the automatic deposits that cover missing account cash, kept in step with their
// purchases when these are added, edited, moved or deleted.
#include "funding/funding.h"
#include "valuation/error_codes.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "db/typed_query.h"
#include "db/write_checks.h"
#include "util/error.h"
#include "valuation/store.h"

namespace vexilor::funding {
namespace {

using valuation::utcDay;

Account requireAccount(const sqlite::Connection& db, const std::string& id) {
  auto account = valuation::findAccount(db, id);
  if (!account) throw CoreError(codes::kNotFound, "Nie znaleziono konta.");
  return *account;
}

Decimal decimalOf(double value) {
  Decimal out;
  if (Decimal::fromDouble(value, out) != Decimal::Parsed::Ok)
    throw CoreError(codes::kMoney, "Amount must be a finite number");
  return out;
}

// The deposit's amount as its message names it: the cost of the purchase it pays for.
constexpr write_checks::NumberField kDepositAmount{"price", "Nieprawidłowa wartość zakupu",
                                                   "Wartość zakupu jest za duża"};

// A deposit holds the cost as the nearest double, so the stored amount differs from the exact cost
// by up to a unit in its last place; a split then shares it in amounts rounded to 10 places, next
// to fees rounded the same way and converted at the purchase's rate. Amounts written by the program
// differ from the cost by no more than this; a top-up is short of it by the account's own cash.
Decimal storageSlack(const std::vector<Transaction>& deposits, double fxRate) {
  // The base allows 1e-9 per unit of (1 + |rate|), so a rate of 4 gives 5e-9; each deposit then
  // adds one step of its price's double (about 1.1e-13 at 1000) times its quantity, or times 1
  // when that is smaller.
  Decimal slack = Decimal::fromText("0.000000001") * (Decimal(1) + decimalOf(std::fabs(fxRate)));
  for (const auto& d : deposits) {
    double magnitude = std::fabs(d.price);
    // For the largest finite double the next value up is infinity, so its step is not finite and
    // adds nothing.
    double ulp = std::nextafter(magnitude, INFINITY) - magnitude;
    if (std::isfinite(ulp)) slack = slack + decimalOf(ulp) * decimalOf(std::max(1.0, std::fabs(d.quantity)));
  }
  return slack;
}

// The stored deposit is the one a plan asks for: the same row but for an amount that differs by no
// more than storing it can.
bool sameDeposit(const Transaction& stored, const Transaction& planned, double fxRate) {
  // A stored price that is not finite would make decimalOf throw; answering false instead lets the
  // save replace that row.
  if (!std::isfinite(stored.price)) return false;
  // Ids and timestamps are not compared, so a kept deposit keeps its own.
  return stored.accountId == planned.accountId && stored.date == planned.date && stored.quantity == planned.quantity &&
         stored.currency == planned.currency && stored.fxRate == planned.fxRate && stored.fee == planned.fee &&
         stored.notes == planned.notes && stored.subPortfolioId == planned.subPortfolioId &&
         stored.assetId == planned.assetId &&
         (decimalOf(stored.price) - decimalOf(planned.price)).abs() <= storageSlack({stored}, fxRate);
}

Decimal depositTotal(const std::vector<Transaction>& deposits) {
  Decimal total;
  for (const auto& d : deposits) total = total + decimalOf(d.quantity) * decimalOf(d.price);
  return total;
}

}  // namespace

// The row is valued as a BUY whatever its stored type, and the cost is the cash effect negated, in
// the account's currency: an effect of -500 gives 500. A transaction with no cash effect costs
// zero.
Money purchaseCost(const Transaction& purchase, const Account& account) {
  Transaction buy = purchase;
  buy.type = "BUY";
  auto effect = valuation::cashEffectOfTransaction(buy, account);
  if (!effect) return Money::zero(account.currency);
  return Money::zero(account.currency).subtract(*effect);
}

// A granular asset's deposit follows the purchase's sub-portfolio; otherwise it follows the
// asset's.
std::optional<std::string> fundingSubPortfolioId(const Transaction& purchase, const Asset& asset) {
  return asset.granular() ? purchase.subPortfolioId : asset.subPortfolioId;
}

Transaction buildFundingDeposit(const Transaction& purchase, const Account& account, const Asset& asset,
                                const Money& amount, std::int64_t now, RandomSource& random) {
  Transaction d;
  d.id = newId(random);
  d.assetId = "";
  d.accountId = purchase.accountId;
  d.type = "DEPOSIT";
  d.date = purchase.date;
  // With quantity 1 the price is the whole amount, which depositTotal and resplitFundingDeposits
  // rely on when they multiply quantity by price.
  d.quantity = 1;
  // The cost of a finite purchase can still pass what a double holds (a rate of 1.7e308).
  d.price = write_checks::storedReal(amount.amount(), kDepositAmount);
  // A foreign account reuses the purchase's rate only when the purchase is in the account's own
  // currency and has a nonzero rate; every other case stores 1.
  d.currency = account.currency;
  if (account.currency == "PLN")
    d.fxRate = 1;
  else
    d.fxRate = purchase.currency == account.currency && purchase.fxRate != 0 ? purchase.fxRate : 1;
  d.fee = 0;
  d.notes = std::string(kFundingNotes);
  d.subPortfolioId = fundingSubPortfolioId(purchase, asset);
  d.fundedTxId = purchase.id;
  d.createdAt = now;
  d.updatedAt = now;
  return d;
}

Money availableAccountCash(const sqlite::Connection& db, const std::string& accountId, std::int64_t dateMs,
                           const std::optional<std::string>& excludeBuyId, LogSink* log) {
  // Excluding the purchase and its deposits means an edit is measured against the cash as it stood
  // without the old version and its old top-up.
  Account account = requireAccount(db, accountId);
  auto transactions = valuation::loadAccountTransactions(db, accountId);
  if (excludeBuyId)
    std::erase_if(transactions,
                  [&](const Transaction& t) { return t.id == *excludeBuyId || t.fundedTxId == excludeBuyId; });
  return valuation::accountCashBalanceAt(account, dateMs, transactions, valuation::loadAssets(db), log);
}

FundingPlan planPurchaseFunding(const sqlite::Connection& db, RandomSource& random, Transaction purchase,
                                const FundingChoice& choice, std::int64_t now, const std::optional<Asset>& given) {
  write_checks::checkPurchase(purchase);
  write_checks::requireSubPortfolio(db, purchase.subPortfolioId);
  Account account = requireAccount(db, purchase.accountId);
  // A given asset skips the lookup, and with it the check that the purchase's asset id exists.
  std::optional<Asset> asset = given ? given : valuation::findAsset(db, purchase.assetId);
  if (!asset) throw CoreError(codes::kNotFound, "Nie znaleziono aktywa.");
  // The id is set before cash is measured, so availableAccountCash excludes this purchase and the
  // deposit links to this id.
  if (purchase.id.empty()) purchase.id = newId(random);
  if (purchase.createdAt == 0) purchase.createdAt = now;
  if (purchase.updatedAt == 0) purchase.updatedAt = now;

  FundingPlan plan;
  plan.buy = purchase;
  plan.ready = true;
  // Liabilities are never funded: the plan is ready and has no deposit.
  if (asset->type == valuation::kLiability) return plan;
  Money cost = purchaseCost(purchase, account);
  // External funding covers the whole cost whatever cash the account holds; a cost that is zero or
  // negative gets no deposit.
  if (choice.funding == FundingMode::External) {
    if (cost.isPositive()) plan.deposit = buildFundingDeposit(purchase, account, *asset, cost, now, random);
    return plan;
  }
  Money available = availableAccountCash(db, purchase.accountId, purchase.date, purchase.id);
  // A negative balance is not added to what is missing: the whole cost is.
  Money missing = available.isPositive() ? cost.subtract(available) : cost;
  if (!missing.isPositive()) return plan;
  if (choice.topUp) {
    plan.deposit = buildFundingDeposit(purchase, account, *asset, missing, now, random);
    return plan;
  }
  // A plan that is not ready writes nothing; it carries the available cash and the shortfall so
  // the caller can ask for a choice.
  plan.ready = false;
  plan.available = available;
  plan.shortfall = missing;
  return plan;
}

void applyFundingPlan(sqlite::Connection& db, FundingPlan& plan) {
  if (!plan.ready) throw CoreError(error_code::kInvalidArgument, "Only a ready funding plan can be written");
  // The id may name another kind of row (a deposit, a sale): that row is not a purchase to replace.
  if (auto stored = valuation::findTransaction(db, plan.buy.id); stored && stored->type != "BUY")
    throw CoreError(codes::kRefused, "Tu zmienia się tylko zakupy.");
  auto current = valuation::loadFundingDeposits(db, plan.buy.id);
  // A save that asks for the deposit already there keeps it, so saving an edit unchanged changes
  // no cash row.
  if (plan.deposit && current.size() == 1 && sameDeposit(current.front(), *plan.deposit, plan.buy.fxRate)) {
    plan.deposit = current.front();
    valuation::deleteTransaction(db, plan.buy.id);
    valuation::insertTransaction(db, plan.buy);
    return;
  }
  // In every other case all old deposits of the purchase go first, which leaves the purchase with
  // only the planned deposit, if any.
  deleteFundingDeposits(db, {plan.buy.id});
  valuation::deleteTransaction(db, plan.buy.id);
  valuation::insertTransaction(db, plan.buy);
  if (plan.deposit) valuation::insertTransaction(db, *plan.deposit);
}

FundingPlan savePurchaseWithFunding(sqlite::Connection& db, RandomSource& random, const Transaction& purchase,
                                    const FundingChoice& choice, std::int64_t now) {
  FundingPlan plan = planPurchaseFunding(db, random, purchase, choice, now);
  // A plan that is not ready is returned unwritten.
  if (plan.ready) applyFundingPlan(db, plan);
  return plan;
}

// Each purchase id gets its own DELETE, limited to DEPOSIT rows linked to that id; the counts are
// summed, and an empty list gives 0.
std::int64_t deleteFundingDeposits(sqlite::Connection& db, const std::vector<std::string>& purchaseIds) {
  std::int64_t removed = 0;
  for (const auto& id : purchaseIds) {
    db::Query one(db, "DELETE FROM transactions WHERE type = 'DEPOSIT' AND funded_tx_id = ?");
    one.bind(1, std::string_view(id));
    removed += one.run();
  }
  return removed;
}

void deletePurchaseWithFunding(sqlite::Connection& db, const std::string& purchaseId) {
  deleteFundingDeposits(db, {purchaseId});
  valuation::deleteTransaction(db, purchaseId);
}

// No deposits means account cash. Deposits that add up to the cost within storage slack mean
// external funding. A top-up smaller than the cost, such as 700 against 1000, leaves a gap of 300
// and reads as account cash.
FundingMode detectFundingMode(const sqlite::Connection& db, const Transaction& purchase) {
  auto deposits = valuation::loadFundingDeposits(db, purchase.id);
  if (deposits.empty()) return FundingMode::AccountCash;
  Account account = requireAccount(db, purchase.accountId);
  Money cost = purchaseCost(purchase, account);
  Decimal gap = (depositTotal(deposits) - cost.amount()).abs();
  return gap <= storageSlack(deposits, purchase.fxRate) ? FundingMode::External : FundingMode::AccountCash;
}

// The old deposits' total is shared among the new rows by quantity. For a total of 100 and
// quantities 1 and 2, the first row gets 33.3333333333 and the last gets the remainder,
// 66.6666666667, so the shares sum exactly to the total.
void resplitFundingDeposits(sqlite::Connection& db, RandomSource& random, const std::string& purchaseId,
                            const std::vector<Transaction>& newRows, std::int64_t now) {
  auto deposits = valuation::loadFundingDeposits(db, purchaseId);
  // With no new rows the old deposits stay in place.
  if (deposits.empty() || newRows.empty()) return;
  Decimal total = depositTotal(deposits);
  // Account, date, currency, rate and notes are copied from the first old deposit. The asset of
  // the first new row alone decides whether the sub-portfolio follows each row.
  const Transaction templateRow = deposits.front();
  auto asset = valuation::findAsset(db, newRows.front().assetId);
  if (!asset) throw CoreError(codes::kNotFound, "Nie znaleziono aktywa.");
  Decimal quantity;
  for (const auto& row : newRows) quantity = quantity + decimalOf(row.quantity);
  deleteFundingDeposits(db, {purchaseId});
  Decimal given;
  for (std::size_t i = 0; i < newRows.size(); ++i) {
    const Transaction& row = newRows[i];
    Decimal share;
    if (i + 1 == newRows.size())
      share = total - given;
    else if (quantity.isZero())
      share = (total / Decimal(static_cast<std::int64_t>(newRows.size()))).toDecimalPlaces(10);
    else
      share = (total * (decimalOf(row.quantity) / quantity)).toDecimalPlaces(10);
    given = given + share;
    Transaction deposit = templateRow;
    deposit.id = newId(random);
    deposit.price = write_checks::storedReal(share, kDepositAmount);
    deposit.quantity = 1;
    deposit.subPortfolioId = fundingSubPortfolioId(row, *asset);
    deposit.fundedTxId = row.id;
    deposit.createdAt = now;
    deposit.updatedAt = now;
    valuation::insertTransaction(db, deposit);
  }
}

// Deposits are moved without regard to whether the asset is granular; each purchase's deposits get
// the new timestamp.
void moveFundingDeposits(sqlite::Connection& db, const std::vector<std::string>& purchaseIds,
                         const std::optional<std::string>& subPortfolioId, std::int64_t now) {
  for (const auto& id : purchaseIds) {
    db::Query q(
        db, "UPDATE transactions SET sub_portfolio_id = ?, updated_at = ? WHERE type = 'DEPOSIT' AND funded_tx_id = ?");
    q.bind(1, subPortfolioId);
    q.bind(2, now);
    q.bind(3, std::string_view(id));
    q.run();
  }
}

// Listed purchases of the account that have no deposit are funded in date order wherever the cash
// falls short. The count of deposits created is returned.
std::int64_t backfillPurchaseFunding(sqlite::Connection& db, RandomSource& random, const std::string& accountId,
                                     const std::vector<std::string>& purchaseIds, std::int64_t now) {
  if (purchaseIds.empty()) return 0;
  Account account = requireAccount(db, accountId);
  auto transactions = valuation::loadAccountTransactions(db, accountId);
  auto assets = valuation::loadAssets(db);
  auto index = valuation::indexAssets(assets);

  // Cash per UTC day and the running balance at the end of each day.
  std::map<std::int64_t, Decimal> perDay;
  for (const auto& tx : transactions) {
    if (!valuation::isCashEligible(tx, &account, index)) continue;
    valuation::CashEffect effect = valuation::cashEffect(tx, account);
    if (effect.moves) perDay[utcDay(tx.date)] = perDay[utcDay(tx.date)] + effect.amount;
  }
  std::map<std::int64_t, Decimal> running;
  Decimal sum;
  // Running holds the balance at the end of each UTC day that moves cash.
  for (const auto& [day, amount] : perDay) running[day] = sum = sum + amount;
  // This gives the balance at the end of the latest day on or before the asked day, or zero before
  // the first one.
  auto balanceAt = [&](std::int64_t day) {
    auto it = running.upper_bound(day);
    return it == running.begin() ? Decimal() : std::prev(it)->second;
  };

  std::unordered_set<std::string> funded;
  for (const auto& tx : transactions)
    if (tx.type == "DEPOSIT" && tx.fundedTxId) funded.insert(*tx.fundedTxId);
  std::unordered_map<std::string, std::size_t> position;
  for (std::size_t i = 0; i < purchaseIds.size(); ++i) position.emplace(purchaseIds[i], i);
  struct Candidate {
    const Transaction* tx;
    const Asset* asset;
    Money cost;
  };
  std::vector<Candidate> candidates;
  for (const auto& tx : transactions) {
    // Only listed BUY rows of this account that have no deposit yet are candidates.
    if (tx.type != "BUY" || !position.count(tx.id) || funded.count(tx.id)) continue;
    auto a = index.find(tx.assetId);
    if (a == index.end() || a->second->type == valuation::kLiability) continue;
    candidates.push_back({&tx, a->second, purchaseCost(tx, account)});
  }
  // Purchases are taken by day, and within a day in the order of purchaseIds.
  std::stable_sort(candidates.begin(), candidates.end(), [&](const Candidate& a, const Candidate& b) {
    std::int64_t da = utcDay(a.tx->date), db = utcDay(b.tx->date);
    if (da != db) return da < db;
    return position[a.tx->id] < position[b.tx->id];
  });
  // The end-of-day balance already counts that day's purchases, so their costs are added back.
  // Each purchase then sees the cash before itself and the later purchases of its day.
  std::map<std::int64_t, Decimal> pending;
  for (const auto& c : candidates) pending[utcDay(c.tx->date)] = pending[utcDay(c.tx->date)] + c.cost.amount();
  Decimal deposited;
  std::int64_t created = 0;
  for (const auto& c : candidates) {
    std::int64_t day = utcDay(c.tx->date);
    // Example: start at 300 with two purchases of 500 on one day. The end-of-day balance is -700
    // and pending is 1000, so the first purchase sees 300 and gets a deposit of 200. The second
    // sees -700 + 200 + 500 = 0 and gets 500.
    Decimal available = balanceAt(day) + deposited + pending[day];
    pending[day] = pending[day] - c.cost.amount();
    Decimal missing = c.cost.amount() - available;
    if (missing.sign() <= 0) continue;
    // As in planPurchaseFunding, a deficit from before a purchase is not carried into its deposit;
    // at most its own cost is funded.
    if (missing > c.cost.amount()) missing = c.cost.amount();
    Transaction deposit =
        buildFundingDeposit(*c.tx, account, *c.asset, Money::fromDecimal(missing, account.currency), now, random);
    valuation::insertTransaction(db, deposit);
    // Deposits made so far raise the cash seen by every later purchase, on this day and on later
    // days.
    deposited = deposited + missing;
    ++created;
  }
  return created;
}

}  // namespace vexilor::funding
