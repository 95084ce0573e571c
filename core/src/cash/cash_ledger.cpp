// Deposits, withdrawals and the cash ledger with its running balances.
#include "cash/cash_ledger.h"

#include <algorithm>
#include <tuple>
#include <unordered_map>

#include "dates/dates.h"
#include "db/typed_query.h"
#include "db/write_checks.h"
#include "text/unicode.h"
#include "util/error.h"
#include "valuation/error_codes.h"
#include "valuation/store.h"

namespace vexilor::cash {
namespace {

// Throws a validation error whose details map the form field to the message, so the page can show
// it beside that field; it never returns.
[[noreturn]] void refuse(const std::string& message, const std::string& field) {
  throw CoreError(codes::kValidation, message, Json{{field, message}});
}

// The largest whole number a double holds with every digit (the page's forms stop at it too).
constexpr const char* kLargestWholeAmount = "9007199254740991";

// The type text must match exactly, so another spelling or letter case does not count as either
// kind.
bool isIkeOrIkze(const Account& account) { return account.type == "IKE" || account.type == "IKZE"; }

// Spaces of every kind group the thousands (a pasted amount brings no-break ones); a comma is the point.
std::optional<Decimal> readAmount(const std::string& text) {
  // Every space is stripped and a comma becomes the point, so "1 234,5" reads as "1234.5".
  std::string t = text::removeSpace(text);
  std::replace(t.begin(), t.end(), ',', '.');
  // Input made only of spaces ends up empty and is refused here. "1.2.3" is refused for having two
  // points.
  if (t.empty() || std::count(t.begin(), t.end(), '.') > 1) return std::nullopt;
  // Only digits and the point pass, so a sign, an exponent or a stray letter fails here. For
  // example, "-5" and "1e3" never reach the sign check of the caller.
  for (char c : t)
    if (!(c >= '0' && c <= '9') && c != '.') return std::nullopt;
  // A point at either end is refused, as in ".5" or "5.". The text is known to be non-empty after
  // the check above.
  if (t.front() == '.' || t.back() == '.') return std::nullopt;
  Decimal out;
  if (Decimal::parse(t, out) != Decimal::Parsed::Ok) return std::nullopt;
  return out;
}

// A missing account and a liability account get the same not-found answer, so a liability account
// never takes a cash operation. An account whose currency cannot hold money is reported against
// the accountId field.
Account requireCashAccount(const sqlite::Connection& db, const std::string& id) {
  auto account = valuation::findAccount(db, id);
  if (!account || account->type == valuation::kLiability) throw CoreError(codes::kNotFound, "Nie znaleziono konta.");
  if (!Money::canHold(account->currency))
    refuse(
        "Konto „" + account->name + "” ma nieprawidłową walutę „" + account->currency + "” — popraw ją w Ustawieniach",
        "accountId");
  return *account;
}

// The ledger order as a tuple: the funding pair shares its purchase's id as the group key, the
// deposit taking the first place in it.
std::tuple<std::int64_t, std::int64_t, std::string_view, int, std::string_view> orderKey(const Transaction& t) {
  // Only a DEPOSIT with a non-empty fundedTxId counts as funding; an empty id counts as none. For
  // a purchase P and its deposit D with the same date and creation time, the keys are (d, c, "P",
  // 1, "P") and (d, c, "P", 0, "D"), so D sorts right before P.
  bool funding = t.type == "DEPOSIT" && t.fundedTxId && !t.fundedTxId->empty();
  // The views point into the transaction, so the key must not outlive it.
  return {t.date, t.createdAt, funding ? std::string_view(*t.fundedTxId) : std::string_view(t.id), funding ? 0 : 1,
          std::string_view(t.id)};
}

// Rewrites every editable column by id, while type, asset and creation time stay as stored. The
// bind positions 1..11 must follow the order of the placeholders in the statement.
void updateRow(sqlite::Connection& db, const Transaction& tx) {
  write_checks::checkStorable(tx);
  db::Query q(db,
              "UPDATE transactions SET account_id = ?, date = ?, quantity = ?, price = ?, currency = ?, fx_rate = ?, "
              "fee = ?, sub_portfolio_id = ?, notes = ?, updated_at = ? WHERE id = ?");
  q.bind(1, tx.accountId);
  q.bind(2, tx.date);
  q.bind(3, tx.quantity);
  q.bind(4, tx.price);
  q.bind(5, tx.currency);
  q.bind(6, tx.fxRate);
  q.bind(7, tx.fee);
  q.bind(8, tx.subPortfolioId);
  q.bind(9, tx.notes);
  q.bind(10, tx.updatedAt);
  q.bind(11, tx.id);
  q.run();
}

}  // namespace

bool inCashLedger(const Account& account) {
  return account.type != valuation::kLiability && Money::canHold(account.currency);
}

// Checks run in order (account, amount, size, date) and throw at the first failure, so only one
// field's message comes back.
CheckedValues checkCashOperation(const CashOperationValues& values) {
  CheckedValues out;
  if (values.accountId.empty()) refuse("Wybierz konto", "accountId");
  auto amount = readAmount(values.amount);
  // Zero is refused here. A negative text has already failed in readAmount, because a sign is not
  // a digit.
  if (!amount || amount->sign() <= 0) refuse("Kwota musi być większa od zera", "amount");
  // An amount the stored double cannot hold would poison every balance of the account; above 2^53 it
  // no longer keeps its last whole digits, and a 20-digit amount would be stored as another number.
  if (*amount > Decimal::fromText(kLargestWholeAmount)) refuse(std::string(write_checks::kAmount.tooLarge), "amount");
  write_checks::storedReal(*amount, write_checks::kAmount);
  auto date = dates::parseIsoDate(values.date);
  // The text must be exactly ten characters, name a real day, and be the very text toIsoDate
  // writes back for that day. So "2023-02-29" fails.
  if (values.date.size() != 10 || !date || dates::toIsoDate(*date) != values.date) refuse("Nieprawidłowa data", "date");
  out.accountId = values.accountId;
  out.amount = *amount;
  out.date = *date;
  // An empty sub-portfolio or note is stored as none, so "" and an absent field mean the same
  // thing.
  out.subPortfolioId = values.subPortfolioId && !values.subPortfolioId->empty() ? values.subPortfolioId : std::nullopt;
  out.notes = values.notes && !values.notes->empty() ? values.notes : std::nullopt;
  return out;
}

Transaction addCashOperation(sqlite::Connection& db, RandomSource& random, const std::string& type,
                             const CashOperationValues& values, std::int64_t now) {
  // The type is checked before the values, so a bad type is an invalid argument rather than a form
  // error.
  if (type != "DEPOSIT" && type != "WITHDRAWAL")
    throw CoreError(error_code::kInvalidArgument, "Type must be DEPOSIT or WITHDRAWAL");
  CheckedValues v = checkCashOperation(values);
  Account account = requireCashAccount(db, v.accountId);
  // Only withdrawals are refused on IKE and IKZE; deposits pass.
  if (type == "WITHDRAWAL" && isIkeOrIkze(account)) refuse("Wypłaty z IKE i IKZE się nie zapisuje.", "accountId");
  // A sub-portfolio deleted meanwhile (in another window) would leave the row pointing at nothing.
  write_checks::requireSubPortfolio(db, v.subPortfolioId);
  Transaction tx;
  // A cash operation is stored as quantity 1 at a price equal to the amount, in the account's own
  // currency at rate 1, with no fee and no asset. For example, "1 500,25" on a PLN account is
  // stored as 1 × 1500.25 PLN.
  tx.id = newId(random);
  tx.assetId = "";
  tx.accountId = v.accountId;
  tx.type = type;
  tx.date = v.date;
  tx.quantity = 1;
  // The amount is already capped at 2^53−1, so its whole part survives the conversion to a double.
  tx.price = v.amount.toDouble();
  tx.currency = account.currency;
  tx.fxRate = 1;
  tx.fee = 0;
  tx.notes = v.notes;
  tx.subPortfolioId = v.subPortfolioId;
  tx.createdAt = now;
  tx.updatedAt = now;
  valuation::insertTransaction(db, tx);
  return tx;
}

Transaction assertEditableCashOperation(const sqlite::Connection& db, const std::string& id) {
  auto tx = valuation::findTransaction(db, id);
  if (!tx) throw CoreError(codes::kNotFound, "Nie znaleziono operacji.");
  // A funding deposit is refused before the type check, so a top-up is changed only through its
  // purchase.
  if (tx->fundedTxId && !tx->fundedTxId->empty()) throw CoreError(codes::kRefused, "Dopłatę zmienia się przez zakup.");
  if (tx->type != "DEPOSIT" && tx->type != "WITHDRAWAL")
    throw CoreError(codes::kRefused, "Tu zmienia się tylko wpłaty i wypłaty.");
  return *tx;
}

Transaction updateCashOperation(sqlite::Connection& db, const std::string& id, const CashOperationValues& values,
                                std::int64_t now) {
  // The values are checked before the row is looked up, so a form error wins over not-found. The
  // stored type is kept, so an edit cannot turn a deposit into a withdrawal.
  CheckedValues v = checkCashOperation(values);
  Transaction tx = assertEditableCashOperation(db, id);
  Account account = requireCashAccount(db, v.accountId);
  // Moving a withdrawal onto an IKE or IKZE account is refused here.
  if (tx.type == "WITHDRAWAL" && isIkeOrIkze(account))
    throw CoreError(codes::kRefused, "Wypłaty z IKE i IKZE się nie zapisuje.");
  write_checks::requireSubPortfolio(db, v.subPortfolioId);
  tx.accountId = v.accountId;
  tx.date = v.date;
  tx.quantity = 1;
  tx.price = v.amount.toDouble();
  tx.currency = account.currency;
  tx.fxRate = 1;
  tx.fee = 0;
  tx.subPortfolioId = v.subPortfolioId;
  tx.notes = v.notes;
  // The creation time is left as it was, so the row keeps its place among rows of the same date.
  tx.updatedAt = now;
  updateRow(db, tx);
  return tx;
}

void deleteCashOperation(sqlite::Connection& db, const std::string& id) {
  // The same rule as for an edit decides what may be deleted; the returned row is not needed.
  assertEditableCashOperation(db, id);
  valuation::deleteTransaction(db, id);
}

bool ledgerBefore(const Transaction& a, const Transaction& b) { return orderKey(a) < orderKey(b); }

int compareCashLedgerOrder(const Transaction& a, const Transaction& b) {
  auto ka = orderKey(a), kb = orderKey(b);
  // The comparison uses the same key as ledgerBefore, so the two never disagree.
  return ka < kb ? -1 : kb < ka ? 1 : 0;
}

std::vector<RunningEntry> runningCashBalances(const Account& account, const std::vector<Transaction>& transactions,
                                              const valuation::AssetIndex& assets) {
  // The entries point into the caller's vector, which must outlive the result and must not be
  // reallocated.
  std::vector<const Transaction*> own;
  for (const auto& tx : transactions)
    if (tx.accountId == account.id && valuation::isCashEligible(tx, &account, assets)) own.push_back(&tx);
  // The key ends in the id, so with distinct ids the order does not depend on the input order.
  std::sort(own.begin(), own.end(), [](const Transaction* a, const Transaction* b) { return ledgerBefore(*a, *b); });
  std::vector<RunningEntry> out;
  Money balance = Money::zero(account.currency);
  for (const Transaction* tx : own) {
    valuation::CashEffect effect = valuation::cashEffect(*tx, account);
    // A damaged row is listed with no delta, and the balance carries over unchanged.
    if (effect.damaged) {
      out.push_back({tx, std::nullopt, balance});
      continue;
    }
    // A row that moves no cash is not listed at all. For example, effects of +100 and then −30
    // give entries with balances 100 and 70.
    if (!effect.moves) continue;
    Money delta = Money::fromDecimal(effect.amount, account.currency);
    balance = balance.add(delta);
    out.push_back({tx, delta, balance});
  }
  return out;
}

std::map<std::string, Money> endOfDayBalances(const std::vector<RunningEntry>& entries) {
  std::map<std::string, Money> out;
  // A damaged row leaves the balance as it was (and may have no day at all): it ends no day.
  for (const auto& e : entries)
    if (e.delta) out.insert_or_assign(dates::toIsoDate(e.tx->date), e.balanceAfter);
  return out;
}

std::vector<LedgerRow> buildCashLedgerRows(const std::vector<Account>& accounts, const std::vector<Asset>& assets,
                                           const std::vector<Transaction>& transactions,
                                           const std::optional<std::string>& accountId) {
  auto index = valuation::indexAssets(assets);
  std::unordered_map<std::string_view, const Transaction*> byId;
  // The keys are views into the vector. On a duplicate id, emplace keeps the first row.
  for (const auto& tx : transactions) byId.emplace(tx.id, &tx);
  std::vector<LedgerRow> rows;
  for (const auto& account : accounts) {
    if (!inCashLedger(account)) continue;
    if (accountId && account.id != *accountId) continue;
    for (const auto& entry : runningCashBalances(account, transactions, index)) {
      const Transaction& tx = *entry.tx;
      // The kind starts as the transaction type; a top-up is renamed below.
      LedgerRow row{&tx, &account, tx.type, entry.delta, entry.balanceAfter, std::nullopt, std::nullopt};
      bool topUp = tx.type == "DEPOSIT" && tx.fundedTxId && !tx.fundedTxId->empty();
      if (topUp) row.kind = "TOP_UP";
      std::string_view assetId = tx.assetId;
      if (topUp)
        if (auto p = byId.find(*tx.fundedTxId); p != byId.end()) assetId = p->second->assetId;
      if (auto a = index.find(assetId); !assetId.empty() && a != index.end()) row.assetName = a->second->name;
      // A fee is shown only on rows with a delta and a non-zero fee. It is converted to the
      // account currency: for example, a fee of 250 in hundredths becomes 2.50, and another
      // currency is multiplied by the row's rate, with a zero rate read as 1.
      if (entry.delta && tx.fee != 0) {
        Money fee = Money::fromNumber(tx.fee, account.currency);
        if (valuation::isHundredthsOf(tx.currency, account.currency)) {
          fee = fee.divide(Decimal(100));  // as the cash effect takes pence on a pound account
        } else if (!valuation::sameCurrency(tx.currency, account.currency)) {
          Decimal rate(1);
          if (tx.fxRate != 0) Decimal::fromDouble(tx.fxRate, rate);  // finite: the row has a delta
          fee = fee.multiply(rate);
        }
        row.fee = fee;
      }
      // Top-ups are neither editable nor deletable here. Other deposits and withdrawals can be
      // deleted even without an amount.
      bool cashOp = (tx.type == "DEPOSIT" || tx.type == "WITHDRAWAL") && !topUp;
      row.deletable = cashOp;
      // A row without an amount can only be deleted: an edit starts from its amount.
      row.editable = cashOp && entry.delta && !(tx.type == "WITHDRAWAL" && isIkeOrIkze(account));
      rows.push_back(std::move(row));
    }
  }
  std::stable_sort(rows.begin(), rows.end(),
                   [](const LedgerRow& a, const LedgerRow& b) { return ledgerBefore(*b.tx, *a.tx); });
  return rows;
}

std::optional<NegativeFinding> findLowestNegativeBalance(const std::vector<Account>& accounts,
                                                         const std::vector<Asset>& assets,
                                                         const std::vector<Transaction>& transactions,
                                                         const std::vector<std::string>& accountIds) {
  auto index = valuation::indexAssets(assets);
  std::optional<NegativeFinding> lowest;
  for (const auto& id : accountIds) {
    auto account = std::find_if(accounts.begin(), accounts.end(), [&](const Account& a) { return a.id == id; });
    // Unknown ids and accounts left out of the ledger are skipped.
    if (account == accounts.end() || !inCashLedger(*account)) continue;
    for (const auto& [day, balance] : endOfDayBalances(runningCashBalances(*account, transactions, index))) {
      if (!balance.isNegative()) continue;
      // Only end-of-day balances count. The strict comparison keeps the first lowest found, so
      // with −10 and −40 the result is −40 and its day.
      if (!lowest || balance.amount() < lowest->amount.amount()) lowest = NegativeFinding{balance, day, id};
    }
  }
  return lowest;
}

std::vector<Transaction> applyPendingCashChange(const std::vector<Account>& accounts,
                                                std::vector<Transaction> transactions, const PendingChange& change) {
  auto it =
      std::find_if(transactions.begin(), transactions.end(), [&](const Transaction& t) { return t.id == change.id; });
  // An unknown id returns the list unchanged.
  if (it == transactions.end()) return transactions;
  if (change.remove) {
    transactions.erase(it);
    return transactions;
  }
  // An edit re-checks its values and may throw. Only the fields that move cash are rewritten;
  // sub-portfolio and notes do not affect balances.
  CheckedValues v = checkCashOperation(change.next);
  auto account = std::find_if(accounts.begin(), accounts.end(), [&](const Account& a) { return a.id == v.accountId; });
  it->accountId = v.accountId;
  it->date = v.date;
  it->quantity = 1;
  it->price = v.amount.toDouble();
  // If the target account is not among the accounts, the row keeps its old currency.
  if (account != accounts.end()) it->currency = account->currency;
  it->fxRate = 1;
  it->fee = 0;
  return transactions;
}

std::optional<NegativeFinding> checkNegative(const sqlite::Connection& db, const PendingChange& change) {
  auto accounts = valuation::loadAccounts(db);
  auto assets = valuation::loadAssets(db);
  auto transactions = valuation::loadTransactions(db);
  auto old =
      std::find_if(transactions.begin(), transactions.end(), [&](const Transaction& t) { return t.id == change.id; });
  if (old == transactions.end()) return std::nullopt;
  // The old account is always checked, and the new one too when an edit moves the row. This way,
  // draining the old account is caught as well.
  std::vector<std::string> affected{old->accountId};
  if (!change.remove && change.next.accountId != old->accountId) affected.push_back(change.next.accountId);
  auto changed = applyPendingCashChange(accounts, std::move(transactions), change);
  // Every day of these accounts is scanned, so a negative day that existed before the change is
  // reported too.
  return findLowestNegativeBalance(accounts, assets, changed, affected);
}

}  // namespace vexilor::cash
