// The yearly IKE/IKZE contribution limits: stored amounts, and how much of each year's limit the
// deposits have used.
#include "accounts/limits.h"
#include "valuation/error_codes.h"

#include <map>

#include "accounts/accounts.h"
#include "dates/dates.h"
#include "db/typed_query.h"
#include "util/error.h"
#include "valuation/cash.h"

namespace vexilor::accounts {

bool isRetirementLimitKind(std::string_view value) {
  for (auto kind : kRetirementLimitKinds)
    if (kind == value) return true;
  return false;
}

std::vector<StoredLimit> readRetirementLimits(const sqlite::Connection& db) {
  // Rows are read in rowid order, so when several rows share a kind, later consumers that keep the
  // last match see the most recently inserted one.
  db::Query q(db, "SELECT kind, amount, year, typeof(year) FROM retirement_limits ORDER BY rowid");
  std::vector<StoredLimit> out;
  while (q.step()) {
    std::string kind = q.text(0);
    // A row is skipped when it has an unknown kind, a null amount or a year SQLite does not store
    // as an integer. The typeof check keeps a text or real year out of q.integer.
    if (!isRetirementLimitKind(kind) || q.isNull(1) || q.text(3) != "integer") continue;
    // The stored amount is parsed again, so a malformed amount text skips the row instead of
    // failing the whole read.
    AmountResult amount = parseRetirementLimitAmount(q.text(1));
    if (!amount.value) continue;
    out.push_back({kind, Decimal::fromText(*amount.value), q.integer(2)});
  }
  return out;
}

void saveRetirementLimit(sqlite::Connection& db, const std::string& kind, const std::string& amount, std::int64_t year,
                         std::int64_t now) {
  if (!isRetirementLimitKind(kind)) throw CoreError(error_code::kInvalidArgument, "Nieznany rodzaj limitu " + kind);
  AmountResult parsed = parseRetirementLimitAmount(amount);
  // Unknown kinds are an argument error, while a bad amount is a validation error keyed by the
  // limit kind so a form can mark that field.
  if (parsed.error) throw CoreError(codes::kValidation, *parsed.error, Json{{kind, *parsed.error}});
  // The form saves a limit for the current year, always a four-digit one.
  if (year < 1000 || year > 9999)
    throw CoreError(codes::kValidation, "Nieprawidłowy rok limitu", Json{{"year", "invalid"}});
  // The upsert keeps one row per kind: a new save replaces both amount and year, which is why a
  // limit saved in an earlier year later shows as stale.
  db::Query q(db,
              "INSERT INTO retirement_limits (kind, amount, year, updated_at) VALUES (?, ?, ?, ?) "
              "ON CONFLICT (kind) DO UPDATE SET amount = excluded.amount, year = excluded.year, "
              "updated_at = excluded.updated_at");
  q.bind(1, std::string_view(kind));
  q.bind(2, std::string_view(*parsed.value));
  q.bind(3, year);
  q.bind(4, now);
  q.run();
}

std::optional<std::string> retirementLimitKindOf(const valuation::Account& account) {
  if (account.type == "IKE") return "IKE";
  // An IKZE account splits by its ikzeBusiness flag; any type other than IKE or IKZE has no limit
  // and is left out of the statuses.
  if (account.type == "IKZE") return account.ikzeBusiness ? "IKZE_BUSINESS" : "IKZE";
  return std::nullopt;
}

std::string_view limitStateName(LimitState state) {
  switch (state) {
    case LimitState::Ok:
      return "ok";
    case LimitState::Exceeded:
      return "exceeded";
    case LimitState::Stale:
      return "stale";
    case LimitState::Missing:
      return "missing";
  }
  // Reached only for a value outside the four enumerators.
  return "missing";
}

std::vector<LimitStatus> computeRetirementLimitStatuses(const std::vector<valuation::Account>& accounts,
                                                        const std::vector<valuation::Transaction>& transactions,
                                                        const std::vector<StoredLimit>& limits,
                                                        const std::string& today) {
  std::int64_t year = std::stoll(today.substr(0, today.find('-')));
  std::string prefix = std::to_string(year) + "-";
  std::map<std::string, Decimal, std::less<>> sums;
  std::map<std::string, std::int64_t, std::less<>> ignored;
  for (const auto& tx : transactions) {
    if (tx.type != "DEPOSIT") continue;
    // A date that is no instant (a damaged row) is in no year.
    if (!dates::isCalendarInstant(tx.date) || dates::toIsoDate(tx.date).rfind(prefix, 0) != 0) continue;
    // "pln" or " PLN" (an imported or restored row) is PLN, as the account's cash counts it.
    if (!valuation::sameCurrency(tx.currency, "PLN")) {
      // Non-PLN deposits are not converted; they are only counted per account and reported as
      // ignoredForeignDeposits.
      ++ignored[tx.accountId];
      continue;
    }
    Decimal quantity, price;
    // A deposit whose quantity or price does not convert to Decimal is skipped silently. For
    // example, quantity 2 and price 500 add 1000 to the account's sum.
    if (Decimal::fromDouble(tx.quantity, quantity) != Decimal::Parsed::Ok ||
        Decimal::fromDouble(tx.price, price) != Decimal::Parsed::Ok)
      continue;
    sums[tx.accountId] = sums[tx.accountId] + quantity * price;
  }
  std::vector<LimitStatus> out;
  for (const auto& account : accounts) {
    auto kind = retirementLimitKindOf(account);
    if (!kind) continue;
    LimitStatus status;
    status.accountId = account.id;
    status.kind = *kind;
    status.year = year;
    auto sum = sums.find(account.id);
    status.contributed = Money::fromDecimal(sum == sums.end() ? Decimal() : sum->second, "PLN");
    if (auto it = ignored.find(account.id); it != ignored.end()) status.ignoredForeignDeposits = it->second;
    const StoredLimit* stored = nullptr;
    // The last stored limit of the matching kind wins.
    for (const auto& limit : limits)
      if (limit.kind == *kind) stored = &limit;
    if (!stored) {
      status.state = LimitState::Missing;
    } else {
      status.limit = Money::fromDecimal(stored->amount, "PLN");
      status.limitYear = stored->year;
      // Example with a limit of 1000: contributed 1200 gives over = 200, so overBy is 200,
      // remaining is 0 and the state is Exceeded. Contributed 300 gives over = -700, so remaining
      // is 700 and the state is Ok. Exactly 1000 gives over = 0, which is not exceeded, so
      // remaining is 0. A limit from another year is Stale even though these amounts are still
      // filled in.
      Decimal over = status.contributed.amount() - stored->amount;
      if (over.sign() > 0) status.overBy = Money::fromDecimal(over, "PLN");
      status.remaining = status.overBy ? Money::zero("PLN") : Money::fromDecimal(-over, "PLN");
      status.state = stored->year != year ? LimitState::Stale : status.overBy ? LimitState::Exceeded : LimitState::Ok;
    }
    out.push_back(std::move(status));
  }
  return out;
}

std::optional<double> retirementLimitPercent(const LimitStatus& status) {
  if (!status.limit || status.state == LimitState::Stale || status.state == LimitState::Missing) return std::nullopt;
  if (status.limit->isZero()) return std::nullopt;
  // Example: 1234.56 contributed against a limit of 10000 gives 12.3456, which is shown with one
  // decimal place. Any value above 100 is clamped to 100; there is no lower clamp.
  Decimal percent = status.contributed.amount() / status.limit->amount() * Decimal(100);
  if (percent > Decimal(100)) percent = Decimal(100);
  return percent.toDecimalPlaces(1).toDouble();
}

}  // namespace vexilor::accounts
