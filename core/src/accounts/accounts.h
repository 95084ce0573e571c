// Accounts and sub-portfolios: their forms, checks and writes, and the general account that can
// never be deleted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "money/money.h"
#include "sqlite/connection.h"
#include "util/decimal.h"
#include "util/ids.h"
#include "valuation/records.h"

namespace vexilor::accounts {

using valuation::Account;
using valuation::SubPortfolio;

// The account the program needs (the transactions import writes into it); it can never be deleted.
inline constexpr std::string_view kGeneralAccountName = "Ogólne";
inline constexpr std::string_view kGeneralAccountRefusal =
    "Nie można usunąć konta „Ogólne” — jest wymagane do działania aplikacji.";
inline constexpr std::string_view kGeneralAccountRenameRefusal =
    "Nie można zmienić nazwy konta „Ogólne” — jest wymagane do działania aplikacji.";
inline constexpr std::string_view kGeneralAccountNameTaken = "Konto o nazwie „Ogólne” już istnieje";

// A field present in the input, possibly null ("clear it").
template <typename T>
using Field = std::optional<std::optional<T>>;

struct AccountInput {
  std::optional<std::string> name;
  std::optional<std::string> institution;
  std::optional<std::string> type;
  std::optional<std::string> currency;
  Field<std::string> subPortfolioId;
  std::optional<bool> ikzeBusiness;
  Field<std::string> okiLimit;  // the typed text; an empty text means none
};

struct LimitInput {
  std::string kind;
  std::string amount;
};

// Problems of a form: the first message per field (or "form"), in order of finding.
struct FieldErrors {
  std::vector<std::pair<std::string, std::string>> entries;
  void add(const std::string& field, const std::string& message);
  bool empty() const { return entries.empty(); }
  std::string first() const { return entries.empty() ? "Błąd walidacji" : entries.front().second; }
};

struct ValidatedAccount {
  AccountInput data;               // okiLimit normalised (null for an empty text)
  std::vector<LimitInput> limits;  // amounts normalised
};

// Throws CoreError "validation" with the first message and the field errors when the input fails.
// For an update every field is optional.
ValidatedAccount validateAccountInput(const AccountInput& input, const std::vector<LimitInput>& limits, bool update);

// Amount texts: white space removed, the first comma read as a point, digits with an optional
// fraction. Answers the normalised decimal text or the message.
struct AmountResult {
  std::optional<std::string> value;
  std::optional<std::string> error;
};
AmountResult parseRetirementLimitAmount(const std::string& text);
// An empty text is no limit (value and error both empty).
AmountResult parseOkiLimit(const std::string& text);

std::vector<Account> listAccounts(const sqlite::Connection& db);
std::string addAccount(sqlite::Connection& db, RandomSource& random, const AccountInput& input,
                       const std::vector<LimitInput>& limits, std::int64_t now, std::int64_t year);
void updateAccount(sqlite::Connection& db, const std::string& id, const AccountInput& changes,
                   const std::vector<LimitInput>& limits, std::int64_t now, std::int64_t year);
void updateAccountSubPortfolio(sqlite::Connection& db, const std::string& id,
                               const std::optional<std::string>& subPortfolioId, std::int64_t now);
// Refuses the general account (CoreError "refused"); removes the account's availability rows and
// the account, keeping its transactions.
void deleteAccount(sqlite::Connection& db, const std::string& id);
std::optional<Money> okiLimitOf(const Account& account);

struct SubPortfolioInput {
  std::optional<std::string> name;
  std::optional<std::string> color;        // an empty text counts as absent
  std::optional<std::string> description;  // an empty text counts as absent
};
SubPortfolioInput validateSubPortfolioInput(const SubPortfolioInput& input, bool update);
std::vector<SubPortfolio> listSubPortfolios(const sqlite::Connection& db);
std::string addSubPortfolio(sqlite::Connection& db, RandomSource& random, const SubPortfolioInput& input,
                            std::int64_t now);
void updateSubPortfolio(sqlite::Connection& db, const std::string& id, const SubPortfolioInput& changes,
                        std::int64_t now);
// Deletes it and clears its id from every account, asset and transaction that names it.
void deleteSubPortfolio(sqlite::Connection& db, const std::string& id);

}  // namespace vexilor::accounts
