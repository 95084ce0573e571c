// Accounts and sub-portfolios: form checks with their messages, and the writes that keep the
// general account and the links between records whole.
#include "accounts/accounts.h"
#include "valuation/error_codes.h"

#include <algorithm>

#include "accounts/limits.h"
#include "db/typed_query.h"
#include "db/write_checks.h"
#include "text/unicode.h"
#include "util/error.h"
#include "valuation/store.h"

namespace vexilor::accounts {
namespace {

using db::Query;

constexpr std::string_view kAccountTypes[] = {"IKE", "IKZE", "OKI", "REGULAR", "CASH", "LIABILITY"};

// Each field becomes a key of the error's details, mapped to its message, so the form can mark
// every field at once.
Json fieldsJson(const FieldErrors& errors) {
  Json out = Json::object();
  for (const auto& [field, message] : errors.entries) out[field] = message;
  return out;
}

[[noreturn]] void failValidation(const FieldErrors& errors) {
  // The error's message is the first field error, in the order the checks added them.
  throw CoreError(codes::kValidation, errors.first(), fieldsJson(errors));
}

// Counts code points, not bytes: a code with a multibyte letter still counts three and is then
// refused by the uppercase check.
std::size_t codePoints(const std::string& text) { return text::decodeUtf8(text).size(); }

// White space removed (the script's, so no-break spaces go too) and the first comma read as a point.
std::string compactAmount(const std::string& input) {
  std::string out = text::removeSpace(input);
  // Only the first comma becomes a point: "1 234,5" gives "1234.5", while "1,2,3" keeps a comma
  // and is refused as no plain amount.
  if (auto comma = out.find(','); comma != std::string::npos) out[comma] = '.';
  return out;
}

// Accepts digits with an optional point followed by at least one digit: "12.50" passes, "12.",
// ".5", "-1" and "1e3" do not.
bool isPlainAmount(const std::string& text) {
  std::size_t i = 0, digits = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  if (digits == 0) return false;
  if (i == text.size()) return true;
  if (text[i] != '.') return false;
  ++i;
  std::size_t fraction = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++fraction;
  return fraction > 0 && i == text.size();
}

// Digits with an optional point, written without leading zeros before the point or trailing zeros
// after it: the decimal's text, but never in exponent form, which the checks here would not read back.
std::string plainAmountText(const std::string& text) {
  std::size_t point = text.find('.');
  std::string whole = text.substr(0, point), fraction = point == std::string::npos ? "" : text.substr(point + 1);
  // Leading zeros go but one digit always stays: "0012.30" gives "12.3", and "000" keeps "0"
  // because the erase stops one short of the end.
  whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size() - 1));
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  return fraction.empty() ? whole : whole + "." + fraction;
}

// Checks run in order: the form's own message for anything not a plain amount, then more than two
// decimals, then zero, then the cap; "1 234,567" compacts to "1234.567" and fails on its three
// decimals.
AmountResult parseAmount(const std::string& input, const char* formMessage, bool capped) {
  std::string text = compactAmount(input);
  // A numeral longer than any decimal reads is no amount to store: nothing could read it back.
  if (!isPlainAmount(text) || text.size() > Decimal::kMaxNumeralLength) return {std::nullopt, formMessage};
  if (auto point = text.find('.'); point != std::string::npos && text.size() - point - 1 > 2)
    return {std::nullopt, "Maksymalnie 2 miejsca po przecinku"};
  Decimal value = Decimal::fromText(text);
  if (value.isZero()) return {std::nullopt, "Limit musi być większy od zera"};
  // The cap applies to retirement limits only; OKI limits pass capped as false.
  if (capped && value > Decimal(kRetirementLimitMax)) return {std::nullopt, "Limit nie może przekraczać 1 000 000 zł"};
  return {plainAmountText(text), std::nullopt};
}

// Exactly a hash and six hex digits of either case: "#3b82f6" passes, "#fff" does not.
bool isHexColor(const std::string& text) {
  if (text.size() != 7 || text[0] != '#') return false;
  return std::all_of(text.begin() + 1, text.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); });
}

void saveLimits(sqlite::Connection& db, const std::vector<LimitInput>& limits, std::int64_t year, std::int64_t now) {
  // Every validated limit is stored for the given year; an empty list writes nothing.
  for (const auto& limit : limits) saveRetirementLimit(db, limit.kind, limit.amount, year, now);
}

void requireAccount(const sqlite::Connection& db, const std::string& id) {
  if (!valuation::findAccount(db, id)) throw CoreError(codes::kNotFound, "Nie znaleziono konta.");
}

// The Polish word form after a count: 1 transakcję, 2-4 (22-24, ...) transakcje, else transakcji.
std::string countedTransactions(std::int64_t n) {
  // n = 3 gives "transakcje", 12 gives "transakcji" (tens 12), 22 gives "transakcje", 101 gives
  // "transakcji" because only 1 itself takes "transakcję".
  std::int64_t tens = n % 100, ones = n % 10;
  const char* word = n == 1                                               ? "transakcję"
                     : ones >= 2 && ones <= 4 && (tens < 12 || tens > 14) ? "transakcje"
                                                                          : "transakcji";
  return std::to_string(n) + " " + word;
}

// A name as it compares: trimmed, without regard to case, and with "ó" typed as one character equal
// to "o" and a combining acute (as text pasted from some systems writes it).
std::u32string nameKey(const std::string& name) {
  return text::toLowerCase(text::decomposeCanonical(text::decodeUtf8(text::trim(name))));
}

// Two sub-portfolios of one name would show as two identical tabs.
void requireUniqueSubPortfolioName(const sqlite::Connection& db, const std::string& name,
                                   const std::optional<std::string>& exceptId) {
  const std::u32string wanted = nameKey(name);
  // The record being renamed is left out, so changing only the case of its own name passes; any
  // other record with an equal key is refused.
  for (const auto& sp : valuation::loadSubPortfolios(db))
    if (sp.id != exceptId && nameKey(sp.name) == wanted)
      throw CoreError(codes::kValidation, "Sub-portfel o nazwie „" + text::trim(name) + "” już istnieje",
                      Json{{"name", "Sub-portfel o nazwie „" + text::trim(name) + "” już istnieje"}});
}

// The import writes into the one account named "Ogólne": renamed, it would be found no more (and
// could then be deleted), and a second account of that name would make the import's target a guess.
void keepGeneralAccountName(const sqlite::Connection& db, const std::optional<std::string>& name,
                            const std::optional<std::string>& accountId) {
  // No name given (an update that leaves it) needs no check.
  if (!name) return;
  for (const auto& account : valuation::loadAccounts(db)) {
    // Both refuse the typed name: the form marks the name field and takes the user there.
    if (account.id == accountId && account.name == kGeneralAccountName && *name != kGeneralAccountName)
      throw CoreError(codes::kRefused, std::string(kGeneralAccountRenameRefusal),
                      Json{{"name", std::string(kGeneralAccountRenameRefusal)}});
    if (account.id != accountId && account.name == kGeneralAccountName && *name == kGeneralAccountName)
      throw CoreError(codes::kRefused, std::string(kGeneralAccountNameTaken),
                      Json{{"name", std::string(kGeneralAccountNameTaken)}});
  }
}

}  // namespace

void FieldErrors::add(const std::string& field, const std::string& message) {
  // The first message of a field wins; later ones for the same field are dropped and the order of
  // fields is kept.
  for (const auto& entry : entries)
    if (entry.first == field) return;
  entries.emplace_back(field, message);
}

// Retirement limits are capped at the maximum limit, unlike the OKI limit.
AmountResult parseRetirementLimitAmount(const std::string& text) {
  return parseAmount(text, "Podaj kwotę w złotych, np. 28260 lub 9388,80", true);
}

AmountResult parseOkiLimit(const std::string& text) {
  // A field that shows nothing (only a space typed into it) is no limit, as an empty one.
  if (text::removeSpace(text).empty()) return {};
  return parseAmount(text, "Podaj kwotę w złotych, np. 120000 lub 120000,50", false);
}

ValidatedAccount validateAccountInput(const AccountInput& input, const std::vector<LimitInput>& limits, bool update) {
  FieldErrors errors;
  ValidatedAccount out{input, {}};
  // When adding, a missing field is an error; when updating, a missing field means unchanged, but
  // a present empty one is still an error.
  auto required = [&](const std::optional<std::string>& value, const char* field, const char* message) {
    if (!value) {
      if (!update) errors.add(field, message);
      return;
    }
    if (value->empty()) errors.add(field, message);
  };
  required(input.name, "name", "Podaj nazwę konta");
  required(input.institution, "institution", "Podaj nazwę instytucji");
  if (input.type) {
    if (std::find(std::begin(kAccountTypes), std::end(kAccountTypes), *input.type) == std::end(kAccountTypes))
      errors.add("type", "Nieprawidłowy typ konta");
  } else if (!update) {
    errors.add("type", "Nieprawidłowy typ konta");
  }
  if (input.currency) {
    const std::string& c = *input.currency;
    if (codePoints(c) != 3)
      errors.add("currency", "Waluta to 3-literowy kod, np. PLN, USD");
    else if (!std::all_of(c.begin(), c.end(), [](char ch) { return ch >= 'A' && ch <= 'Z'; }))
      errors.add("currency", "Kod waluty: tylko wielkie litery");
    // GBX and ILA quote prices in hundredths: no amount is held in them, so no account either.
    else if (auto major = majorCurrencyOf(c))
      errors.add("currency", c + " to setne części " + *major + " — podaj " + *major);
  } else if (!update) {
    errors.add("currency", "Waluta to 3-literowy kod, np. PLN, USD");
  }
  // The outer optional says whether the limit was sent and the inner one whether it has a value; a
  // null inner value is not parsed and passes as sent, to clear the limit.
  if (input.okiLimit && *input.okiLimit) {
    AmountResult oki = parseOkiLimit(**input.okiLimit);
    if (oki.error)
      errors.add("okiLimit", *oki.error);
    else
      out.data.okiLimit = std::optional<std::optional<std::string>>(oki.value);
  }
  for (const auto& limit : limits) {
    if (!isRetirementLimitKind(limit.kind)) {
      // An unknown kind is reported on the form as a whole, since no field carries its name; a bad
      // amount is reported under the limit's kind.
      errors.add("form", "Nieznany rodzaj limitu " + limit.kind);
      continue;
    }
    AmountResult amount = parseRetirementLimitAmount(limit.amount);
    if (amount.error)
      errors.add(limit.kind, *amount.error);
    else
      out.limits.push_back({limit.kind, *amount.value});
  }
  // All checks run before any refusal, so one error lists every bad field.
  if (!errors.empty()) failValidation(errors);
  return out;
}

std::vector<Account> listAccounts(const sqlite::Connection& db) { return valuation::loadAccounts(db); }

std::string addAccount(sqlite::Connection& db, RandomSource& random, const AccountInput& input,
                       const std::vector<LimitInput>& limits, std::int64_t now, std::int64_t year) {
  // Validation runs in adding mode, which requires name, institution, type and currency; that is
  // why they are read below without a check.
  ValidatedAccount valid = validateAccountInput(input, limits, false);
  keepGeneralAccountName(db, valid.data.name, std::nullopt);
  if (valid.data.subPortfolioId) write_checks::requireSubPortfolio(db, *valid.data.subPortfolioId);
  std::string id = newId(random);
  Query q(db,
          "INSERT INTO accounts (id, name, institution, type, currency, sub_portfolio_id, ikze_business, oki_limit, "
          "created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  q.bind(1, std::string_view(id));
  q.bind(2, std::string_view(*valid.data.name));
  q.bind(3, std::string_view(*valid.data.institution));
  q.bind(4, std::string_view(*valid.data.type));
  q.bind(5, std::string_view(*valid.data.currency));
  q.bind(6, valid.data.subPortfolioId ? *valid.data.subPortfolioId : std::nullopt);
  q.bind(7, std::int64_t{valid.data.ikzeBusiness.value_or(false) ? 1 : 0});
  // A limit never sent and one sent empty both store as NULL.
  q.bind(8, valid.data.okiLimit ? *valid.data.okiLimit : std::nullopt);
  q.bind(9, now);
  q.bind(10, now);
  q.run();
  saveLimits(db, valid.limits, year, now);
  return id;
}

void updateAccount(sqlite::Connection& db, const std::string& id, const AccountInput& changes,
                   const std::vector<LimitInput>& limits, std::int64_t now, std::int64_t year) {
  // Field errors come before the existence check, so a bad form is reported even for an unknown
  // account.
  ValidatedAccount valid = validateAccountInput(changes, limits, true);
  requireAccount(db, id);
  keepGeneralAccountName(db, valid.data.name, id);
  if (valid.data.subPortfolioId) write_checks::requireSubPortfolio(db, *valid.data.subPortfolioId);
  const AccountInput& d = valid.data;
  auto setText = [&](const char* column, const std::optional<std::string>& value) {
    Query q(db, std::string("UPDATE accounts SET ") + column + " = ? WHERE id = ?");
    q.bind(1, value);
    q.bind(2, std::string_view(id));
    q.run();
  };
  // Only fields that were sent are written, one statement each; a sent but null sub-portfolio or
  // OKI limit writes NULL.
  if (d.name) setText("name", d.name);
  if (d.institution) setText("institution", d.institution);
  if (d.type) setText("type", d.type);
  if (d.currency) setText("currency", d.currency);
  if (d.subPortfolioId) setText("sub_portfolio_id", *d.subPortfolioId);
  if (d.okiLimit) setText("oki_limit", *d.okiLimit);
  if (d.ikzeBusiness) {
    Query q(db, "UPDATE accounts SET ikze_business = ? WHERE id = ?");
    q.bind(1, std::int64_t{*d.ikzeBusiness ? 1 : 0});
    q.bind(2, std::string_view(id));
    q.run();
  }
  // The update time moves forward on every call, even when no field was sent.
  Query q(db, "UPDATE accounts SET updated_at = ? WHERE id = ?");
  q.bind(1, now);
  q.bind(2, std::string_view(id));
  q.run();
  saveLimits(db, valid.limits, year, now);
}

void updateAccountSubPortfolio(sqlite::Connection& db, const std::string& id,
                               const std::optional<std::string>& subPortfolioId, std::int64_t now) {
  requireAccount(db, id);
  // The link is checked before the write, so an unknown sub-portfolio id changes nothing.
  write_checks::requireSubPortfolio(db, subPortfolioId);
  Query q(db, "UPDATE accounts SET sub_portfolio_id = ?, updated_at = ? WHERE id = ?");
  q.bind(1, subPortfolioId);
  q.bind(2, now);
  q.bind(3, std::string_view(id));
  q.run();
}

void deleteAccount(sqlite::Connection& db, const std::string& id) {
  auto account = valuation::findAccount(db, id);
  if (!account) throw CoreError(codes::kNotFound, "Nie znaleziono konta.");
  // The general account is the import's target and is never deleted.
  if (account->name == kGeneralAccountName) throw CoreError(codes::kRefused, std::string(kGeneralAccountRefusal));
  // Transactions left without their account would still count in the net worth's holdings but
  // no longer in its cash, and no account filter would reach them: they go first.
  Query count(db, "SELECT COUNT(*) FROM transactions WHERE account_id = ?");
  count.bind(1, std::string_view(id));
  // The count comes before any delete, so a refusal leaves every row in place.
  if (std::int64_t n = count.step() ? count.integer(0) : 0; n > 0)
    throw CoreError(codes::kRefused,
                    "Nie można usunąć konta „" + account->name + "” — ma " + countedTransactions(n) +
                        ". Przenieś je na inne konto (okno aktywa, zakładka „Stan posiadania”) albo usuń je "
                        "(historia aktywa; wpłaty i wypłaty w Operacjach gotówkowych), a potem usuń konto.");
  // The account's rebalancing availability rows go before the account itself, so none is left
  // naming a deleted account.
  Query availability(db, "DELETE FROM rebalancing_availability WHERE account_id = ?");
  availability.bind(1, std::string_view(id));
  availability.run();
  Query q(db, "DELETE FROM accounts WHERE id = ?");
  q.bind(1, std::string_view(id));
  q.run();
}

std::optional<Money> okiLimitOf(const Account& account) {
  // Only OKI accounts with a stored limit have one; other account types get none even when a limit
  // is stored.
  if (account.type != "OKI" || !account.okiLimit) return std::nullopt;
  AmountResult parsed = parseOkiLimit(*account.okiLimit);
  // A stored limit that no longer parses gives no limit rather than an error.
  if (!parsed.value) return std::nullopt;
  return Money::fromString(*parsed.value, "PLN");
}

SubPortfolioInput validateSubPortfolioInput(const SubPortfolioInput& input, bool update) {
  FieldErrors errors;
  SubPortfolioInput out = input;
  if (!input.name) {
    if (!update) errors.add("name", "Podaj nazwę sub-portfela");
  } else if (input.name->empty()) {
    errors.add("name", "Podaj nazwę sub-portfela");
  }
  // An empty colour or description becomes absent; in an update absent means unchanged, so sending
  // an empty one keeps the stored value.
  if (input.color && input.color->empty()) out.color.reset();
  if (out.color && !isHexColor(*out.color)) errors.add("color", "Kolor w formacie HEX, np. #3b82f6");
  if (input.description && input.description->empty()) out.description.reset();
  if (!errors.empty()) failValidation(errors);
  return out;
}

std::vector<SubPortfolio> listSubPortfolios(const sqlite::Connection& db) { return valuation::loadSubPortfolios(db); }

std::string addSubPortfolio(sqlite::Connection& db, RandomSource& random, const SubPortfolioInput& input,
                            std::int64_t now) {
  // Adding requires a name, so it is read below without a check.
  SubPortfolioInput valid = validateSubPortfolioInput(input, false);
  requireUniqueSubPortfolioName(db, *valid.name, std::nullopt);
  std::string id = newId(random);
  Query q(db,
          "INSERT INTO sub_portfolios (id, name, color, description, created_at, updated_at) "
          "VALUES (?, ?, ?, ?, ?, ?)");
  q.bind(1, std::string_view(id));
  q.bind(2, std::string_view(*valid.name));
  q.bind(3, valid.color);
  q.bind(4, valid.description);
  q.bind(5, now);
  q.bind(6, now);
  q.run();
  return id;
}

void updateSubPortfolio(sqlite::Connection& db, const std::string& id, const SubPortfolioInput& changes,
                        std::int64_t now) {
  SubPortfolioInput valid = validateSubPortfolioInput(changes, true);
  {
    // The statement lives in its own block so it is finished before the writes that follow.
    Query exists(db, "SELECT 1 FROM sub_portfolios WHERE id = ?");
    exists.bind(1, std::string_view(id));
    if (!exists.step()) throw CoreError(codes::kNotFound, "Nie znaleziono sub-portfela.");
  }
  // A name is checked for uniqueness only when one is sent, and never against this sub-portfolio
  // itself.
  if (valid.name) requireUniqueSubPortfolioName(db, *valid.name, id);
  auto set = [&](const char* column, const std::optional<std::string>& value) {
    if (!value) return;
    Query q(db, std::string("UPDATE sub_portfolios SET ") + column + " = ? WHERE id = ?");
    q.bind(1, value);
    q.bind(2, std::string_view(id));
    q.run();
  };
  set("name", valid.name);
  set("color", valid.color);
  set("description", valid.description);
  Query q(db, "UPDATE sub_portfolios SET updated_at = ? WHERE id = ?");
  q.bind(1, now);
  q.bind(2, std::string_view(id));
  q.run();
}

void deleteSubPortfolio(sqlite::Connection& db, const std::string& id) {
  // Accounts, assets and transactions are unlinked before the sub-portfolio row goes, so no record
  // keeps its id; an unknown id changes nothing and raises no error.
  for (const char* sql : {"UPDATE accounts SET sub_portfolio_id = NULL WHERE sub_portfolio_id = ?",
                          "UPDATE assets SET sub_portfolio_id = NULL WHERE sub_portfolio_id = ?",
                          "UPDATE transactions SET sub_portfolio_id = NULL WHERE sub_portfolio_id = ?",
                          "DELETE FROM sub_portfolios WHERE id = ?"}) {
    Query q(db, sql);
    q.bind(1, std::string_view(id));
    q.run();
  }
}

}  // namespace vexilor::accounts
