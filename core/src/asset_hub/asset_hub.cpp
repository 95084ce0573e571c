// The asset dialog's writes. Each checks everything it can before touching a row, so a refusal
// leaves the database as it was; the engine's savepoint around each operation undoes a failure half
// way through a multi-row write.
#include "asset_hub/asset_hub.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>

#include "dates/dates.h"
#include "db/typed_query.h"
#include "db/write_checks.h"
#include "market/bond_tickers.h"
#include "money/money.h"
#include "prices/price_routing.h"
#include "prices/price_store.h"
#include "settings/settings.h"
#include "text/unicode.h"
#include "util/error.h"
#include "util/json.h"
#include "valuation/cash.h"
#include "valuation/error_codes.h"
#include "valuation/manual_prices.h"
#include "valuation/store.h"

namespace vexilor::asset_hub {
namespace {

using db::Query;

// The instrument types whose ticker and type the settings form may change; isPriceable checks
// against this list.
constexpr std::string_view kPriceableTypes[] = {"STOCK", "BOND", "ETF", "CRYPTO", "COMMODITY", "REAL_ESTATE"};
// Only price rows from these sources move to a renamed ticker; rows from any other source stay
// under the old ticker.
constexpr std::string_view kMovableHistorySources[] = {"import", "forward", "manual"};
// The only classification keys saveAssetSettings stores; any other key in the form's dimensions is
// dropped.
constexpr std::string_view kDimensionKeys[] = {"region", "assetClass", "marketType", "sector", "currency"};

// A validation error whose details map the form field to the message; "form" is used when no
// single input is at fault.
[[noreturn]] void refuse(const std::string& message, const std::string& field = "form") {
  throw CoreError(codes::kValidation, message, Json{{field, message}});
}

// Strips only what std::isspace counts as blank, byte by byte: "  AB " gives "AB", and an
// all-blank text gives "".
std::string trim(const std::string& text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

// Only the first comma is turned: "1,5" gives "1.5", but "1,000,5" gives "1.000,5", which the
// callers then refuse.
std::string firstCommaAsPoint(std::string text) {
  if (auto at = text.find(','); at != std::string::npos) text[at] = '.';
  return text;
}

// Digits with an optional fraction of at least one digit; `maxPlaces` limits the fraction.
bool isPlainDecimal(std::string_view text, std::size_t* places = nullptr) {
  // No sign, exponent or leading point: "12" gives 0 places and "12.50" gives 2, while ".5",
  // "12.", "1e3" and "-1" are all false.
  std::size_t i = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  if (i == 0) return false;
  if (i == text.size()) {
    if (places) *places = 0;
    return true;
  }
  if (text[i] != '.') return false;
  std::size_t start = ++i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  if (i == start || i != text.size()) return false;
  if (places) *places = i - start;
  return true;
}

// Throws a validation error with no field in its details; callers run it on text already shaped as
// a plain decimal.
Decimal parseDecimal(std::string_view text) {
  Decimal out;
  if (Decimal::parse(text, out) != Decimal::Parsed::Ok) throw CoreError(codes::kValidation, "Nieprawidłowa liczba");
  return out;
}

// A double that fromDouble does not accept becomes the default Decimal, the same value the sums in
// this file start from, instead of throwing.
Decimal decimalOf(double value) {
  Decimal out;
  if (Decimal::fromDouble(value, out) != Decimal::Parsed::Ok) return Decimal();
  return out;
}

// Upper-cases byte by byte with std::toupper, so a ticker typed in small letters meets
// matchesTickerPattern's capitals-only rule.
std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

bool isPriceable(std::string_view type) {
  return std::find(std::begin(kPriceableTypes), std::end(kPriceableTypes), type) != std::end(kPriceableTypes);
}

// Between 1 and 20 characters. The first must be A–Z or a digit, and later ones may also be '.',
// '-' or '_': "BRK.B" passes, while ".X" and "abc" fail.
bool matchesTickerPattern(std::string_view t) {
  if (t.empty() || t.size() > 20) return false;
  auto upperOrDigit = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
  if (!upperOrDigit(t[0])) return false;
  for (std::size_t i = 1; i < t.size(); ++i)
    if (!upperOrDigit(t[i]) && t[i] != '.' && t[i] != '-' && t[i] != '_') return false;
  return true;
}

// The identity rules of the settings form, applied to the ticker as it is to be stored (trimmed and
// upper-cased by the form).
void checkAssetIdentity(const std::string& ticker, const std::string& type) {
  // The checks run in this order, and the first failure refuses with its own field.
  if (!matchesTickerPattern(ticker)) refuse("Ticker: litery, cyfry, kropka, myślnik (do 20 znaków)", "ticker");
  if (market::isTreasuryBondTicker(ticker))
    refuse("Obligacji skarbowych nie dodaje się przez zmianę tickera", "ticker");
  if (!isPriceable(type)) refuse("Wybierz typ instrumentu", "type");
}

// The length check holds the text to exactly ten characters, whatever else parseIsoDate accepts.
// The result is the parsed instant of that day.
std::int64_t requireDate(const std::string& date, const std::string& field = "date") {
  auto ms = dates::parseIsoDate(date);
  if (!ms || date.size() != 10) refuse("Nieprawidłowa data", field);
  return *ms;
}

// Missing records raise kNotFound instead of a validation error, so their details carry no form
// field.
Asset requireAsset(const sqlite::Connection& db, const std::string& id) {
  auto asset = valuation::findAsset(db, id);
  if (!asset) throw CoreError(codes::kNotFound, "Nie znaleziono aktywa.");
  return *asset;
}

Transaction requireTransaction(const sqlite::Connection& db, const std::string& id) {
  auto tx = valuation::findTransaction(db, id);
  if (!tx) throw CoreError(codes::kNotFound, "Nie znaleziono transakcji.");
  return *tx;
}

valuation::Account requireAccount(const sqlite::Connection& db, const std::string& id) {
  auto account = valuation::findAccount(db, id);
  if (!account) throw CoreError(codes::kNotFound, "Nie znaleziono konta.");
  return *account;
}

// A code stored in small letters or with blanks ("usd", " pln") names the currency every amount
// reads it as; new rows, rate requests and comparisons use the code itself. A blank one is PLN.
std::string heldCode(const std::string& code) {
  std::string held = valuation::heldCurrencyCode(code);
  return held.empty() ? "PLN" : held;
}

// A dividend lands on an investment account or on a cash account in PLN or in its own currency,
// the accounts its forms list; a liability or a cash account in a third currency holds no dividend.
void requireDividendAccount(const sqlite::Connection& db, const std::string& accountId, const std::string& currency) {
  // An unknown account is not found. A liability is always refused. A cash account passes in PLN
  // or in the dividend's currency, and any other account type passes. For example, a USD dividend
  // onto a EUR cash account is refused.
  valuation::Account account = requireAccount(db, accountId);
  bool cash = account.type == valuation::kCashAccount;
  if (account.type == valuation::kLiability || (cash && !valuation::sameCurrency(account.currency, "PLN") &&
                                                !valuation::sameCurrency(account.currency, currency)))
    refuse("Wybierz konto", "accountId");
}

// The rows the asset's history lists are the ones it edits and deletes. An automatic deposit changes
// only through its purchase, other cash rows in the cash ledger.
Transaction requireHistoryRow(const sqlite::Connection& db, const std::string& id) {
  // A deposit with a non-empty fundedTxId is refused first. Then any type other than the four the
  // history lists is refused, which covers plain deposits and withdrawals. Both refusals are
  // kRefused, not validation errors.
  Transaction tx = requireTransaction(db, id);
  if (tx.type == "DEPOSIT" && tx.fundedTxId && !tx.fundedTxId->empty())
    throw CoreError(codes::kRefused, "Dopłatę zmienia się przez zakup.");
  if (tx.type != "BUY" && tx.type != "SELL" && tx.type != "PRICE_ADJUSTMENT" && tx.type != "DIVIDEND")
    throw CoreError(codes::kRefused,
                    "Tu zmienia się tylko transakcje aktywa; wpłaty i wypłaty w operacjach gotówkowych.");
  return tx;
}

// The result is compared as text with the form's ISO dates, e.g. "2024-03-05" > "2024-02-28".
std::string todayOf(const Clock& clock) { return dates::todayLocal(clock.now, clock.localOffsetMinutes); }

// The rate of a new or re-dated transaction: 1 in PLN; the rate the page brought; else what to fetch.
std::optional<RateNeed> rateNeed(const std::string& currency, const std::string& date,
                                 const std::optional<double>& given, const Clock& clock, std::string_view what,
                                 double& rate) {
  // Only the exact code "PLN" is fixed at 1; callers pass codes already normalised by heldCode.
  if (currency == "PLN") {
    rate = 1;
    return std::nullopt;
  }
  // A given rate of 0, a negative rate or NaN is not refused; it falls through to a fetch request,
  // and rate stays untouched.
  if (given && *given > 0 && std::isfinite(*given)) {
    rate = *given;
    return std::nullopt;
  }
  // The cutoff is compared as text, so a date earlier than the cutoff day marks the rate as
  // historical.
  bool historical = date < dates::historyCutoffDate(clock.now, clock.localOffsetMinutes);
  return RateNeed{currency, date, historical,
                  "Brak kursu NBP " + currency + " dla " + date + " — " + std::string(what)};
}

// checkStorable runs before the statement, so an unstorable row changes nothing. Every column
// except created_at is rewritten from tx, and the placeholder order matches the 14 binds below.
void updateTransaction(sqlite::Connection& db, const Transaction& tx) {
  write_checks::checkStorable(tx);
  Query q(db,
          "UPDATE transactions SET asset_id = ?, account_id = ?, type = ?, date = ?, quantity = ?, price = ?, "
          "currency = ?, fx_rate = ?, fee = ?, notes = ?, sub_portfolio_id = ?, funded_tx_id = ?, updated_at = ? "
          "WHERE id = ?");
  q.bind(1, tx.assetId);
  q.bind(2, tx.accountId);
  q.bind(3, tx.type);
  q.bind(4, tx.date);
  q.bind(5, tx.quantity);
  q.bind(6, tx.price);
  q.bind(7, tx.currency);
  q.bind(8, tx.fxRate);
  q.bind(9, tx.fee);
  q.bind(10, tx.notes);
  q.bind(11, tx.subPortfolioId);
  q.bind(12, tx.fundedTxId);
  q.bind(13, tx.updatedAt);
  q.bind(14, tx.id);
  // run() gives the number of changed rows; an id that no longer exists changes none and is
  // reported as not found.
  if (q.run() != 1) throw CoreError(codes::kNotFound, "Nie znaleziono transakcji.");
}

// An empty string from the form means no sub-portfolio, so "" is never stored as an id.
std::optional<std::string> nonEmpty(const std::optional<std::string>& v) {
  if (!v || v->empty()) return std::nullopt;
  return v;
}

// In granular mode each row carries its own sub-portfolio; in global mode new rows carry none.
std::optional<std::string> rowSubPortfolio(const Asset& asset, const std::optional<std::string>& chosen) {
  return asset.granular() ? nonEmpty(chosen) : std::nullopt;
}

// Nothing is written: callers return this before any insert, so the page can fetch the rate and
// resend with fxRate.
Outcome rateOutcome(RateNeed need) {
  Outcome out;
  out.status = Outcome::Status::Rate;
  out.rate = std::move(need);
  return out;
}

// The funding plan is built first. If it is not ready, the outcome carries the plan as a shortfall
// and nothing is written. Otherwise the plan is applied, and written lists the plan's purchase,
// followed by its deposit when there is one.
Outcome writePurchase(sqlite::Connection& db, RandomSource& random, const Transaction& buy,
                      const FundingRequest& request, std::int64_t now) {
  funding::FundingChoice choice{request.external ? funding::FundingMode::External : funding::FundingMode::AccountCash,
                                request.topUp};
  funding::FundingPlan plan = funding::planPurchaseFunding(db, random, buy, choice, now);
  Outcome out;
  if (!plan.ready) {
    out.status = Outcome::Status::Shortfall;
    out.plan = plan;
    return out;
  }
  funding::applyFundingPlan(db, plan);
  out.written.push_back(plan.buy);
  if (plan.deposit) out.written.push_back(*plan.deposit);
  return out;
}

// Expects a full YYYY-MM-DD text: "2024-03-05" gives "5.03.2024", because stoi turns "05" into 5.
std::string plDate(const std::string& iso) {
  // pl-PL's short form: the day without a leading zero, the month with one.
  int day = std::stoi(iso.substr(8, 2));
  return std::to_string(day) + "." + iso.substr(5, 2) + "." + iso.substr(0, 4);
}

std::map<std::string, std::string> subPortfolioNames(const sqlite::Connection& db) {
  std::map<std::string, std::string> names;
  for (const auto& sp : valuation::loadSubPortfolios(db)) names[sp.id] = sp.name;
  return names;
}

// The quantity of the asset held on the account, as the inventory counts it: purchases and
// corrections add, sales take away, whatever their date.
Decimal heldOnAccount(const sqlite::Connection& db, const std::string& assetId, const std::string& accountId) {
  // Adjustments are added with their sign, so a decrease stored as a negative quantity lowers the
  // total. For example, BUY 10, SELL 4 and an adjustment of -1 give 5.
  Query q(db,
          "SELECT type, quantity FROM transactions WHERE asset_id = ? AND account_id = ? AND type IN ('BUY', "
          "'SELL', 'PRICE_ADJUSTMENT')");
  q.bind(1, std::string_view(assetId));
  q.bind(2, std::string_view(accountId));
  Decimal held;
  while (q.step()) {
    Decimal quantity = decimalOf(q.real(1));
    held = q.text(0) == "SELL" ? held - quantity : held + quantity;
  }
  return held;
}

// A null and an empty sub-portfolio both fall into the general portfolio's bucket.
std::string keyOf(const std::optional<std::string>& subPortfolioId) {
  return subPortfolioId && !subPortfolioId->empty() ? *subPortfolioId : std::string(kGeneralPortfolioKey);
}

}  // namespace

// After text::removeSpace, one comma may stand for the decimal point: "1 234,5" reads as 1234.5. A
// second comma, a '+', an exponent, or a '-' when allowNegative is false gives nothing. The sign
// is kept in the text handed to Decimal::parse.
std::optional<Decimal> readTypedNumber(const std::string& text, bool allowNegative) {
  std::string t = firstCommaAsPoint(text::removeSpace(text));
  if (t.find(',') != std::string::npos) return std::nullopt;
  bool negative = !t.empty() && t[0] == '-';
  if (negative && !allowNegative) return std::nullopt;
  std::string_view digits = negative ? std::string_view(t).substr(1) : std::string_view(t);
  if (!isPlainDecimal(digits)) return std::nullopt;
  Decimal out;
  if (Decimal::parse(t, out) != Decimal::Parsed::Ok) return std::nullopt;
  return out;
}

// Errors are returned, not thrown. "12,50" passes; "1,234" fails on its three places; "0" fails as
// not above zero. A '-' never gets past isPlainDecimal.
AmountCheck checkDividendAmount(const std::string& text) {
  std::string t = firstCommaAsPoint(text::removeSpace(text));
  std::size_t places = 0;
  if (!isPlainDecimal(t, &places)) return {std::nullopt, "Podaj kwotę, np. 12,50"};
  if (places > 2) return {std::nullopt, "Maksymalnie 2 miejsca po przecinku"};
  Decimal value = parseDecimal(t);
  if (value.sign() <= 0) return {std::nullopt, "Kwota musi być większa od zera"};
  if (!std::isfinite(value.toDouble())) return {std::nullopt, std::string(write_checks::kAmount.tooLarge)};
  return {value.toString(), std::nullopt};
}

// Empty input is accepted as an empty value, which saveAssetSettings reads as removing the entry.
// Unlike the amount, there is no limit on decimal places.
AmountCheck checkDividendPerShare(const std::string& text) {
  std::string t = firstCommaAsPoint(text::removeSpace(text));
  if (t.empty()) return {std::string(), std::nullopt};
  if (!isPlainDecimal(t)) return {std::nullopt, "Podaj kwotę na akcję, np. 2,40 lub zostaw puste"};
  return {parseDecimal(t).toString(), std::nullopt};
}

// A missing or blank metadata currency is PLN; a code such as " usd" is normalised by heldCode.
std::string quoteCurrency(const Asset& asset) { return heldCode(asset.metadataCurrency.value_or("PLN")); }

// Rebuilds the stored row as JSON, with metadata as its raw text or null, for the price router. A
// missing asset gives false, and only the routes "manual" and "none" allow a hand-set price.
bool manualValuationAllowed(const sqlite::Connection& db, const std::string& assetId) {
  Query q(db, "SELECT ticker, type, metadata FROM assets WHERE id = ?");
  q.bind(1, std::string_view(assetId));
  if (!q.step()) return false;
  Json asset{{"ticker", q.text(0)}, {"type", q.text(1)}, {"metadata", q.isNull(2) ? Json(nullptr) : Json(q.text(2))}};
  auto route = market::priceRouteOf(asset, market::loadPriceSources(db));
  return route.kind == "manual" || route.kind == "none";
}

// Form checks come first, then database lookups, the holdings limit and finally the rate, so any
// refusal or rate request returns before a row is written. BUY goes through funding; SELL and
// ADJUSTMENT are inserted directly.
Outcome addQuickTransaction(sqlite::Connection& db, RandomSource& random, const std::string& assetId,
                            const QuickTransactionInput& input, const Clock& clock) {
  Asset asset = requireAsset(db, assetId);
  const bool adjustment = input.kind == "ADJUSTMENT";
  // An unknown kind gets the same generic message as a missing field.
  if (input.kind != "BUY" && input.kind != "SELL" && !adjustment) refuse("Wypełnij wszystkie wymagane pola");
  if (input.accountId.empty() || trim(input.quantity).empty() || (!adjustment && trim(input.price).empty()))
    refuse("Wypełnij wszystkie wymagane pola");
  if (asset.granular() && !nonEmpty(input.subPortfolioId))
    refuse("Wybierz sub-portfel (wymagany w trybie granularnym)", "subPortfolioId");
  auto quantity = readTypedNumber(input.quantity);
  if (!quantity || quantity->sign() <= 0) refuse("Nieprawidłowa ilość (musi być > 0)", "quantity");
  // Any direction other than "decrease" means an increase.
  if (adjustment && input.direction == "decrease") *quantity = -*quantity;
  Decimal price;
  if (!adjustment) {
    auto typed = readTypedNumber(input.price);
    if (!typed || typed->sign() <= 0) refuse("Nieprawidłowa cena", "price");
    price = *typed;
  }
  std::int64_t date = requireDate(input.date);
  requireAccount(db, input.accountId);
  write_checks::requireSubPortfolio(db, rowSubPortfolio(asset, input.subPortfolioId));
  // The form offers no sale of more than the account holds; a sale handed over directly is held to
  // the same rule, so the holding never goes below zero by a sale made here.
  if (input.kind == "SELL" && *quantity > heldOnAccount(db, asset.id, input.accountId))
    refuse("Ilość przekracza stan posiadania na tym koncie.", "quantity");
  // The row's currency comes from the asset's quote, not from the form.
  std::string currency = quoteCurrency(asset);
  double rate = 0;
  // An adjustment skips the rate entirely, so its rate stays 0 and its price the default Decimal.
  if (!adjustment)
    if (auto need = rateNeed(currency, input.date, input.fxRate, clock, "nie zapisano transakcji", rate))
      return rateOutcome(*need);

  Transaction tx;
  tx.id = newId(random);
  tx.assetId = asset.id;
  tx.accountId = input.accountId;
  tx.type = adjustment ? "PRICE_ADJUSTMENT" : input.kind;
  tx.date = date;
  // storedReal turns each Decimal into the stored number under that field's limits.
  tx.quantity = write_checks::storedReal(*quantity, write_checks::kQuantity);
  tx.price = write_checks::storedReal(price, write_checks::kPrice);
  tx.currency = currency;
  tx.fxRate = rate;
  tx.fee = 0;
  tx.subPortfolioId = rowSubPortfolio(asset, input.subPortfolioId);
  tx.createdAt = clock.now;
  tx.updatedAt = clock.now;
  // A purchase may come back as a shortfall, in which case nothing is written.
  if (tx.type == "BUY") return writePurchase(db, random, tx, input.funding, clock.now);
  valuation::insertTransaction(db, tx);
  Outcome out;
  out.written.push_back(tx);
  return out;
}

Outcome addQuickDividend(sqlite::Connection& db, RandomSource& random, const std::string& assetId,
                         const DividendInput& input, const Clock& clock) {
  Asset asset = requireAsset(db, assetId);
  auto ms = dates::parseIsoDate(input.date);
  // The date is parsed here rather than through requireDate, so the instant can be kept for the
  // row.
  if (!ms || input.date.size() != 10) refuse("Nieprawidłowa data", "date");
  // ISO texts compared as strings: a date after the local today is refused.
  if (input.date > todayOf(clock)) refuse("Data dywidendy nie może być z przyszłości", "date");
  AmountCheck amount = checkDividendAmount(input.amount);
  if (amount.error) refuse(*amount.error, "amount");
  if (input.accountId.empty()) refuse("Wybierz konto", "accountId");
  if (asset.granular() && !nonEmpty(input.subPortfolioId))
    refuse("Wybierz sub-portfel (wymagany w trybie granularnym)", "subPortfolioId");
  std::string currency = quoteCurrency(asset);
  requireDividendAccount(db, input.accountId, currency);
  write_checks::requireSubPortfolio(db, rowSubPortfolio(asset, input.subPortfolioId));
  double rate = 0;
  if (auto need = rateNeed(currency, input.date, input.fxRate, clock, "nie zapisano dywidendy", rate))
    return rateOutcome(*need);
  Transaction tx;
  tx.id = newId(random);
  tx.assetId = asset.id;
  tx.accountId = input.accountId;
  tx.type = "DIVIDEND";
  tx.date = *ms;
  // A quantity of 1 with the amount as the price makes quantity × price equal the dividend.
  tx.quantity = 1;
  tx.price = parseDecimal(*amount.value).toDouble();
  tx.currency = currency;
  tx.fxRate = rate;
  tx.fee = 0;
  tx.subPortfolioId = rowSubPortfolio(asset, input.subPortfolioId);
  tx.createdAt = clock.now;
  tx.updatedAt = clock.now;
  valuation::insertTransaction(db, tx);
  Outcome out;
  out.written.push_back(tx);
  return out;
}

// Newest first, breaking ties by creation time and then by id. Cash rows are left out, and a row
// that findTransaction no longer finds is skipped.
std::vector<Transaction> loadAssetHistory(const sqlite::Connection& db, const std::string& assetId) {
  Query q(db,
          "SELECT id FROM transactions WHERE asset_id = ? AND type IN ('BUY', 'SELL', 'PRICE_ADJUSTMENT', "
          "'DIVIDEND') ORDER BY date DESC, created_at DESC, id DESC");
  q.bind(1, std::string_view(assetId));
  std::vector<Transaction> out;
  while (q.step())
    if (auto tx = valuation::findTransaction(db, q.text(0))) out.push_back(*tx);
  return out;
}

// Sums purchases and adjustments and subtracts sales per sub-portfolio key over every date;
// dividends are ignored. The general portfolio comes first, then sub-portfolios in
// loadSubPortfolios order, and only positive holdings are listed. For example, BUY 10 and SELL 3
// in one sub-portfolio list it with 7.
std::vector<TransferSource> transferSources(const sqlite::Connection& db, const std::string& assetId) {
  std::map<std::string, Decimal> holdings;
  for (const auto& tx : loadAssetHistory(db, assetId)) {
    Decimal q = decimalOf(tx.quantity);
    if (tx.type == "BUY" || tx.type == "PRICE_ADJUSTMENT")
      holdings[keyOf(tx.subPortfolioId)] = holdings[keyOf(tx.subPortfolioId)] + q;
    else if (tx.type == "SELL")
      holdings[keyOf(tx.subPortfolioId)] = holdings[keyOf(tx.subPortfolioId)] - q;
  }
  std::vector<TransferSource> out;
  if (auto it = holdings.find(std::string(kGeneralPortfolioKey)); it != holdings.end() && it->second.sign() > 0)
    out.push_back({it->first, std::string(kGeneralPortfolioSourceLabel), it->second});
  for (const auto& sp : valuation::loadSubPortfolios(db))
    if (auto it = holdings.find(sp.id); it != holdings.end() && it->second.sign() > 0)
      out.push_back({sp.id, sp.name, it->second});
  return out;
}

// Both parts copy every field of tx except the new ids, quantities and fees. The fee is shared in
// proportion, with part 1 rounded to ten places and part 2 taking the rest, so the two add up
// exactly. For example, fee 10 on 1 + 2 of 3 gives 3.3333333333 and 6.6666666667.
SplitParts splitTransaction(const Transaction& tx, const Decimal& quantity1, const Decimal& quantity2,
                            RandomSource& random) {
  if (quantity1.sign() <= 0 || quantity2.sign() <= 0) refuse("Każda część musi mieć ilość większą od zera");
  Decimal whole = decimalOf(tx.quantity);
  // Exact Decimal equality, so parts off by even the smallest digit are refused.
  if (!(quantity1 + quantity2 == whole)) refuse("Suma podzielonych ilości musi być równa oryginałowi");
  Decimal fee = decimalOf(tx.fee);
  Decimal fee1 = (fee * (quantity1 / whole)).toDecimalPlaces(10);
  Decimal fee2 = fee - fee1;
  SplitParts parts{tx, tx};
  parts.part1.id = newId(random);
  parts.part2.id = newId(random);
  parts.part1.quantity = quantity1.toDouble();
  parts.part2.quantity = quantity2.toDouble();
  parts.part1.fee = fee1.toDouble();
  parts.part2.fee = fee2.toDouble();
  return parts;
}

// Moves purchases and adjustments from the source key, oldest first, until the quantity is
// covered. Whole lots are re-pointed in place; the last lot that is only partly needed is split.
// For example, lots of 5 (January) and 5 (February) with 7 to move: January moves whole, February
// is split into 3 that stay and 2 that move.
std::vector<Transaction> transferBetweenSubPortfolios(sqlite::Connection& db, RandomSource& random,
                                                      const std::string& assetId, const std::string& sourceKey,
                                                      const std::string& targetKey, const std::string& quantityText,
                                                      const Clock& clock) {
  Asset asset = requireAsset(db, assetId);
  if (!asset.granular()) refuse("Transfer jest dostępny tylko w trybie granularnym");
  if (sourceKey.empty() || targetKey.empty() || sourceKey == targetKey) refuse("Wybierz różne portfele");
  auto names = subPortfolioNames(db);
  // The target must be the general key or an existing sub-portfolio.
  if (targetKey != kGeneralPortfolioKey && !names.count(targetKey))
    throw CoreError(codes::kNotFound, "Nie znaleziono sub-portfela.");
  auto quantity = readTypedNumber(quantityText);
  if (!quantity || quantity->sign() <= 0) refuse("Nieprawidłowa ilość (musi być > 0)", "quantity");
  Decimal available;
  // A source key with no positive holding leaves available at its default, so any positive
  // quantity is refused below.
  for (const auto& source : transferSources(db, assetId))
    if (source.key == sourceKey) available = source.quantity;
  if (*quantity > available) refuse("Ilość przekracza dostępną w portfelu źródłowym", "quantity");

  auto nameOf = [&](const std::string& key) {
    if (key == kGeneralPortfolioKey) return std::string(kGeneralPortfolioName);
    auto it = names.find(key);
    return it == names.end() ? key : it->second;
  };
  // Each moved row gets this note on a new line after its own notes.
  std::string note = "[TRANSFER] Przesunięto z portfela " + nameOf(sourceKey) + " do " + nameOf(targetKey) + " - " +
                     plDate(todayOf(clock));
  // The general portfolio is stored as no sub-portfolio.
  std::optional<std::string> target =
      targetKey == kGeneralPortfolioKey ? std::nullopt : std::optional<std::string>(targetKey);

  std::vector<Transaction> lots;
  for (const auto& tx : loadAssetHistory(db, assetId))
    if ((tx.type == "BUY" || tx.type == "PRICE_ADJUSTMENT") && keyOf(tx.subPortfolioId) == sourceKey)
      lots.push_back(tx);
  // The stable sort keeps the history's id order for rows with the same date and creation time.
  std::stable_sort(lots.begin(), lots.end(), [](const Transaction& a, const Transaction& b) {
    if (a.date != b.date) return a.date < b.date;
    return a.createdAt < b.createdAt;
  });

  std::vector<Transaction> written;
  Decimal remaining = *quantity;
  for (const auto& lot : lots) {
    if (remaining.sign() <= 0) break;
    std::string notes = lot.notes && !lot.notes->empty() ? *lot.notes + "\n" + note : note;
    Decimal lotQuantity = decimalOf(lot.quantity);
    if (lotQuantity <= remaining) {
      Transaction moved = lot;
      moved.subPortfolioId = target;
      moved.notes = notes;
      moved.updatedAt = clock.now;
      updateTransaction(db, moved);
      // The purchase's automatic deposits follow it to wherever fundingSubPortfolioId places the
      // moved row.
      funding::moveFundingDeposits(db, {lot.id}, funding::fundingSubPortfolioId(moved, asset), clock.now);
      remaining = remaining - lotQuantity;
      written.push_back(moved);
    } else {
      // Part 1 keeps lotQuantity − remaining in the source; part 2, with exactly the remaining
      // quantity, goes to the target.
      SplitParts parts = splitTransaction(lot, lotQuantity - remaining, remaining, random);
      parts.part1.notes = notes;
      parts.part2.notes = notes;
      parts.part2.subPortfolioId = target;
      parts.part1.updatedAt = parts.part2.updatedAt = clock.now;
      // The deposits are re-split across both parts before the original row is deleted and the two
      // parts are inserted.
      funding::resplitFundingDeposits(db, random, lot.id, {parts.part1, parts.part2}, clock.now);
      valuation::deleteTransaction(db, lot.id);
      valuation::insertTransaction(db, parts.part1);
      valuation::insertTransaction(db, parts.part2);
      // Clearing remaining ends the loop at the next lot.
      remaining = Decimal();
      written.push_back(parts.part1);
      written.push_back(parts.part2);
    }
  }
  return written;
}

Outcome saveTransactionEdit(sqlite::Connection& db, RandomSource& random, const std::string& transactionId,
                            const EditInput& input, const Clock& clock) {
  // Only rows the asset's history lists can be edited here, with the same refusals as a delete.
  Transaction tx = requireHistoryRow(db, transactionId);
  Asset asset = requireAsset(db, tx.assetId);
  auto date = dates::parseIsoDate(input.date);
  if (!date || input.date.size() != 10) refuse("Nieprawidłowa data", "date");
  Transaction next = tx;
  // A row stored with its currency in small letters (an imported history) is written back as the code.
  next.currency = heldCode(tx.currency);
  // A fee stored unreadable (another program's text) on a row whose form asks for none: an adjustment
  // carries no fee, so it is written back as none instead of refusing every edit of the row.
  if (!std::isfinite(next.fee)) next.fee = 0;
  // For a dividend, the form's price field carries the amount; quantity becomes 1 and fee 0, as in
  // addQuickDividend.
  if (tx.type == "DIVIDEND") {
    if (input.date > todayOf(clock)) refuse("Data dywidendy nie może być z przyszłości", "date");
    AmountCheck amount = checkDividendAmount(input.price);
    if (amount.error) refuse(*amount.error, "price");
    if (input.accountId.empty()) refuse("Wybierz konto", "accountId");
    next.price = parseDecimal(*amount.value).toDouble();
    next.quantity = 1;
    next.fee = 0;
  } else {
    const bool adjustment = tx.type == "PRICE_ADJUSTMENT";
    auto price = readTypedNumber(input.price);
    // A negative price is always refused; zero passes only on an adjustment.
    if (!price || price->sign() < 0 || (!adjustment && price->isZero())) refuse("Nieprawidłowa cena", "price");
    // A negative quantity has a meaning only as a holdings decrease; on a trade it would turn the
    // cash effect and the funding around.
    auto quantity = readTypedNumber(input.quantity, adjustment);
    // A second, signed reading only chooses the message: a negative quantity on a trade gets its
    // own refusal, anything else unreadable the generic one.
    if (!quantity) {
      auto signed_ = readTypedNumber(input.quantity, true);
      if (signed_ && signed_->sign() < 0) refuse("Ilość ujemna jest dozwolona tylko przy korekcie stanu", "quantity");
      refuse("Nieprawidłowa ilość", "quantity");
    }
    // A zero quantity is refused for every type, adjustments included.
    if (quantity->isZero()) refuse("Nieprawidłowa ilość", "quantity");
    next.price = write_checks::storedReal(*price, write_checks::kPrice);
    next.quantity = write_checks::storedReal(*quantity, write_checks::kQuantity);
  }
  if (input.accountId.empty()) refuse("Wybierz konto", "accountId");
  if (asset.granular() && !nonEmpty(input.subPortfolioId)) refuse("Wybierz sub-portfel", "subPortfolioId");
  // Only trades take a fee. Blank means 0, and one comma becomes a point. Spaces inside are not
  // removed, so "1 000" is refused, and so is a signed fee. An adjustment keeps its stored fee, or
  // 0 when that fee was unreadable.
  if (tx.type == "BUY" || tx.type == "SELL") {
    std::string fee = trim(input.fee);
    if (fee.empty()) fee = "0";
    std::string normal = fee;
    if (auto at = normal.find(','); at != std::string::npos) normal[at] = '.';
    if (!isPlainDecimal(normal)) refuse("Nieprawidłowa prowizja", "fee");
    next.fee = write_checks::storedReal(parseDecimal(normal), write_checks::kFee);
  }
  // Dividends keep their own account rule; the other types only need the account to exist.
  if (tx.type == "DIVIDEND")
    requireDividendAccount(db, input.accountId, next.currency);
  else
    requireAccount(db, input.accountId);
  write_checks::requireSubPortfolio(db, input.subPortfolioId);
  // The form shows the stored instant as its UTC day: a row kept at another hour of that day (an older
  // import, a restore) is still on the date the user left alone, and keeps the rate it was saved with.
  const bool dateChanged = !dates::isCalendarInstant(tx.date) || dates::toIsoDate(tx.date) != input.date;
  // A stored rate that is unreadable is taken again, as for a new date; the form never shows it.
  const bool rateUnreadable = !std::isfinite(tx.fxRate);
  // The stored rate is kept unless a foreign-currency non-adjustment changed day or had an
  // unreadable rate. For example, a USD purchase from 2024-03-01 edited only in price keeps its
  // rate; moved to 2024-03-04 without a given rate, it returns a rate request and writes nothing.
  if (tx.type != "PRICE_ADJUSTMENT" && next.currency != "PLN" && (dateChanged || rateUnreadable)) {
    double rate = 0;
    if (auto need = rateNeed(next.currency, input.date, input.fxRate, clock, "nie zapisano zmian", rate))
      return rateOutcome(*need);
    next.fxRate = rate;
  } else if (rateUnreadable) {
    // As a new row has it: PLN at 1, an adjustment (valued at no rate) at 0.
    next.fxRate = tx.type == "PRICE_ADJUSTMENT" ? 0 : 1;
  }
  // Even when the day is unchanged, the row takes the parsed instant of that day.
  next.date = *date;
  next.accountId = input.accountId;
  next.subPortfolioId = nonEmpty(input.subPortfolioId);
  next.updatedAt = clock.now;
  // A purchase is planned again through funding, which may report a shortfall and write nothing.
  if (tx.type == "BUY") return writePurchase(db, random, next, input.funding, clock.now);
  updateTransaction(db, next);
  Outcome out;
  out.written.push_back(next);
  return out;
}

// Only a purchase can be split. Part 2 is the stored quantity minus the typed one: stored 10 and
// typed "3" give 3 and 7. A negative or too-large part reaches splitTransaction's own refusal
// instead of a parse error.
SplitParts splitHistoryTransaction(sqlite::Connection& db, RandomSource& random, const std::string& transactionId,
                                   const std::string& part1Quantity, const Clock& clock) {
  Transaction tx = requireTransaction(db, transactionId);
  if (tx.type != "BUY") refuse("Podzielić można tylko zakup");
  auto q1 = readTypedNumber(part1Quantity, true);
  if (!q1) refuse("Nieprawidłowa ilość", "quantity");
  Decimal q2 = decimalOf(tx.quantity) - *q1;
  SplitParts parts = splitTransaction(tx, *q1, q2, random);
  parts.part1.updatedAt = parts.part2.updatedAt = clock.now;
  // The deposits are re-split while the original row still exists; then it is replaced by the two
  // parts.
  funding::resplitFundingDeposits(db, random, tx.id, {parts.part1, parts.part2}, clock.now);
  valuation::deleteTransaction(db, tx.id);
  valuation::insertTransaction(db, parts.part1);
  valuation::insertTransaction(db, parts.part2);
  return parts;
}

void deleteHistoryTransaction(sqlite::Connection& db, const std::string& transactionId) {
  // The history-row rules apply first, so a funded deposit or a cash row cannot be deleted through
  // here.
  requireHistoryRow(db, transactionId);
  funding::deletePurchaseWithFunding(db, transactionId);
}

std::int64_t countAssetTransactionsOnAccount(const sqlite::Connection& db, const std::string& assetId,
                                             const std::string& accountId) {
  // Counts rows of every type the asset has on the account.
  Query q(db, "SELECT COUNT(*) FROM transactions WHERE asset_id = ? AND account_id = ?");
  q.bind(1, std::string_view(assetId));
  q.bind(2, std::string_view(accountId));
  return q.step() ? q.integer(0) : 0;
}

// Both accounts must exist and be neither cash nor liabilities. With no rows on the source
// account, nothing is written and 0 is returned. The result counts only the rows moved by the
// second statement.
std::int64_t moveAssetToAccount(sqlite::Connection& db, const std::string& assetId, const std::string& fromAccount,
                                const std::string& toAccount, std::int64_t now) {
  if (fromAccount == toAccount) refuse("Konto docelowe musi być inne niż źródłowe.", "toAccountId");
  auto from = valuation::findAccount(db, fromAccount);
  auto to = valuation::findAccount(db, toAccount);
  if (!from || !to) throw CoreError(codes::kNotFound, "Nie znaleziono konta.");
  for (const auto* account : {&*from, &*to})
    if (account->type == valuation::kCashAccount || account->type == valuation::kLiability)
      refuse("Konta gotówkowe i zobowiązania nie mogą być źródłem ani celem przeniesienia.", "toAccountId");
  requireAsset(db, assetId);
  std::int64_t count = countAssetTransactionsOnAccount(db, assetId, fromAccount);
  if (count == 0) return 0;
  {
    // Runs before the asset's rows move: afterwards its purchases would no longer be on
    // fromAccount, and the subquery would find no deposit to carry along.
    Query q(db,
            "UPDATE transactions SET account_id = ?, updated_at = ? WHERE type = 'DEPOSIT' AND account_id = ? AND "
            "funded_tx_id IN (SELECT id FROM transactions WHERE asset_id = ? AND account_id = ? AND type = 'BUY')");
    q.bind(1, std::string_view(toAccount));
    q.bind(2, now);
    q.bind(3, std::string_view(fromAccount));
    q.bind(4, std::string_view(assetId));
    q.bind(5, std::string_view(fromAccount));
    q.run();
  }
  Query q(db, "UPDATE transactions SET account_id = ?, updated_at = ? WHERE asset_id = ? AND account_id = ?");
  q.bind(1, std::string_view(toAccount));
  q.bind(2, now);
  q.bind(3, std::string_view(assetId));
  q.bind(4, std::string_view(fromAccount));
  return q.run();
}

// The new identity must pass the form's rules, and a ticker another asset holds is refused. Only a
// real ticker change touches statuses, strategy rows and price history. Rows held under a ticker
// in the benchmark list keep their whole history under the old ticker.
void renameAsset(sqlite::Connection& db, const std::string& assetId, const std::string& ticker, const std::string& type,
                 const std::vector<std::string>& benchmarkTickers, std::int64_t now) {
  Asset asset = requireAsset(db, assetId);
  // The settings form offers the identity only of a priced instrument, and as its own rules allow.
  if (asset.isManual || market::isTreasuryBondTicker(asset.ticker) || !isPriceable(asset.type))
    refuse("Tickera i typu tego aktywa nie zmienia się", "ticker");
  checkAssetIdentity(ticker, type);
  bool tickerChanged = ticker != asset.ticker;
  if (tickerChanged) {
    // The id condition keeps the asset from clashing with its own current ticker.
    Query taken(db, "SELECT 1 FROM assets WHERE ticker = ? AND id <> ?");
    taken.bind(1, std::string_view(ticker));
    taken.bind(2, std::string_view(assetId));
    if (taken.step())
      throw CoreError(ErrorCode::AssetExists, "Ticker " + ticker + " ma już inne aktywo", Json{{"ticker", ticker}});
  }
  {
    Query q(db, "UPDATE assets SET ticker = ?, type = ?, updated_at = ? WHERE id = ?");
    q.bind(1, std::string_view(ticker));
    q.bind(2, std::string_view(type));
    q.bind(3, now);
    q.bind(4, std::string_view(assetId));
    q.run();
  }
  if (!tickerChanged) return;
  {
    // Statuses of the old ticker are dropped, not carried over to the new one.
    Query q(db, "DELETE FROM price_status WHERE ticker = ?");
    q.bind(1, std::string_view(asset.ticker));
    q.run();
  }
  // The strategy names its targets and their accounts by ticker: they follow the instrument, or a
  // corrected ticker would drop it from the strategy and leave a target of an instrument no longer held.
  // A row the new ticker already has (a target kept from an earlier asset of that ticker) stays as it is.
  for (const char* table : {"rebalancing_targets", "rebalancing_availability"}) {
    // Where the new ticker already has a row with the same key, the old ticker's row is left
    // unchanged instead of failing the statement.
    Query q(db, std::string("UPDATE OR IGNORE ") + table + " SET ticker = ? WHERE ticker = ?");
    q.bind(1, std::string_view(ticker));
    q.bind(2, std::string_view(asset.ticker));
    q.run();
  }
  if (std::find(benchmarkTickers.begin(), benchmarkTickers.end(), asset.ticker) != benchmarkTickers.end()) return;
  for (std::string_view source : kMovableHistorySources) {
    // Per source, rows are copied and then deleted. INSERT OR IGNORE keeps a row the new ticker
    // already has for the same key, and the old ticker's matching row is removed all the same.
    Query copy(db,
               "INSERT OR IGNORE INTO price_history (ticker, date, close, currency, source, low, high) "
               "SELECT ?, date, close, currency, source, low, high FROM price_history WHERE ticker = ? AND source = ?");
    copy.bind(1, std::string_view(ticker));
    copy.bind(2, std::string_view(asset.ticker));
    copy.bind(3, source);
    copy.run();
    Query drop(db, "DELETE FROM price_history WHERE ticker = ? AND source = ?");
    drop.bind(1, std::string_view(asset.ticker));
    drop.bind(2, source);
    drop.run();
  }
}

// Every check runs before the first write. Then, in order: the asset's metadata is read and
// merged, a changed identity is renamed, the asset row is updated, purchase deposits are moved
// when the purchases move, and finally the manual price is saved.
void saveAssetSettings(sqlite::Connection& db, const std::string& assetId, const SettingsInput& input,
                       const Clock& clock) {
  Asset asset = requireAsset(db, assetId);
  const std::string valuationText = trim(input.valuation);
  std::size_t places = 0;
  // "650000.50" passes; "650 000", "-5" and more than ten decimal places are refused.
  if (!valuationText.empty() && (!isPlainDecimal(valuationText, &places) || places > 10))
    refuse("Nieprawidłowy format kwoty (np. 650000 lub 650000.50)", "valuation");
  if (!valuationText.empty() && !std::isfinite(parseDecimal(valuationText).toDouble()))
    refuse("Wartość jest za duża", "valuation");
  // A manual price is a positive close; zero would be refused by the price write in its own words.
  if (!valuationText.empty() && parseDecimal(valuationText).isZero())
    refuse("Wartość musi być większa od zera", "valuation");
  AmountCheck perShare = checkDividendPerShare(input.dividendPerShare);
  if (perShare.error) refuse(*perShare.error, "dividendPerShare");

  // The same conditions renameAsset demands, so a rename begun from here is not refused on those
  // grounds.
  const bool identityEditable =
      !asset.isManual && !market::isTreasuryBondTicker(asset.ticker) && isPriceable(asset.type);
  std::string ticker = asset.ticker, type = asset.type;
  bool identityChanged = false;
  if (identityEditable) {
    // The typed ticker is trimmed and upper-cased before checking: " brk.b " becomes "BRK.B".
    std::string typed = upper(trim(input.ticker));
    checkAssetIdentity(typed, input.type);
    identityChanged = typed != asset.ticker || input.type != asset.type;
    ticker = typed;
    type = input.type;
  }
  // Compared with the values the form opened with: an untouched valuation writes no price, even
  // when the field is filled.
  const bool valuationChanged =
      valuationText != trim(input.initialValuation) || input.valuationDate != input.initialValuationDate;
  bool valuationDateValid = true;
  // The date is checked only for a new valuation; future dates are refused as text comparisons
  // against the local today.
  if (!valuationText.empty() && valuationChanged) {
    auto ms = dates::parseIsoDate(input.valuationDate);
    if (!ms || input.valuationDate.size() != 10) refuse("Nieprawidłowa data", "valuationDate");
    if (input.valuationDate > todayOf(clock)) refuse("Data ceny nie może być z przyszłości", "valuationDate");
  } else if (!dates::parseIsoDate(input.valuationDate)) {
    valuationDateValid = false;
  }
  // The field is open only for an asset priced by hand or by nothing; a price row for any other
  // would override its source's price.
  if (!valuationText.empty() && valuationChanged && !manualValuationAllowed(db, assetId))
    refuse("Cena pobierana automatycznie przez MarketDataService.", "valuation");
  // The mode must be exactly GLOBAL or GRANULAR.
  if (input.managementMode != "GLOBAL" && input.managementMode != "GRANULAR") refuse("Wybierz tryb zarządzania");
  auto subPortfolio = nonEmpty(input.subPortfolioId);
  // The sub-portfolio is checked only in GLOBAL mode; in GRANULAR mode the stored column is left
  // as it is.
  if (input.managementMode == "GLOBAL" && subPortfolio && !subPortfolioNames(db).count(*subPortfolio))
    throw CoreError(codes::kNotFound, "Nie znaleziono sub-portfela.");

  // The metadata as stored, with the classification and the dividend per share replaced.
  Json metadata = Json::object();
  {
    // Stored metadata is kept apart from dimensions and dividendPerShare; a null or non-object
    // value is replaced by an empty object.
    Query q(db, "SELECT metadata FROM assets WHERE id = ?");
    q.bind(1, std::string_view(assetId));
    if (q.step() && !q.isNull(0)) {
      Json stored = parseJsonBounded(q.text(0));
      if (stored.is_object()) metadata = stored;
    }
  }
  // When the catalog is used, the form's own dimensions are ignored entirely.
  const bool useCatalog = input.copyFromCatalog && !input.catalogDimensions.empty();
  const auto& dimensionSource = useCatalog ? input.catalogDimensions : input.dimensions;
  Json dimensions = Json::object();
  for (std::string_view key : kDimensionKeys) {
    auto it = dimensionSource.find(std::string(key));
    if (it == dimensionSource.end()) continue;
    std::string value = trim(it->second);
    // Blank values are skipped; if all are blank, the dimensions entry is removed.
    if (!value.empty()) dimensions[std::string(key)] = value;
  }
  if (dimensions.empty())
    metadata.erase("dimensions");
  else
    metadata["dimensions"] = dimensions;
  // The value is present here because an error was refused above; an empty one removes the entry.
  if (perShare.value->empty())
    metadata.erase("dividendPerShare");
  else
    metadata["dividendPerShare"] = *perShare.value;

  // The rename runs before the asset update, so the update below never sets the ticker or type
  // itself.
  if (identityChanged) {
    std::vector<std::string> benchmarks;
    // Entries of the benchmark list that are not strings are skipped.
    for (const auto& t : settings::listBenchmarkTickers(db))
      if (t.is_string()) benchmarks.push_back(t.get<std::string>());
    renameAsset(db, assetId, ticker, type, benchmarks, clock.now);
  }
  {
    // The name is copied only from a non-empty catalog name; otherwise the CASE keeps the stored
    // name.
    bool copyName = input.copyFromCatalog && input.catalogName && !input.catalogName->empty();
    Query q(db,
            "UPDATE assets SET name = CASE WHEN ? THEN ? ELSE name END, metadata = ?, management_mode = ?, "
            "sub_portfolio_id = CASE WHEN ? = 'GLOBAL' THEN ? ELSE sub_portfolio_id END, updated_at = ? WHERE id = ?");
    // The first two binds drive the name's CASE. In GLOBAL mode the sub-portfolio is set to
    // subPortfolio, which is null when the form left it empty, clearing the stored one.
    q.bind(1, static_cast<std::int64_t>(copyName ? 1 : 0));
    q.bind(2, copyName ? *input.catalogName : std::string());
    q.bind(3, metadata.dump());
    q.bind(4, input.managementMode);
    q.bind(5, input.managementMode);
    q.bind(6, subPortfolio);
    q.bind(7, clock.now);
    q.bind(8, std::string_view(assetId));
    q.run();
  }
  // A purchase's automatic deposit counts where the purchase does. When the asset's sub-portfolio or
  // mode moves its purchases elsewhere, their deposits go with them: left behind, the old
  // sub-portfolio would show their cash and the new one the purchases' cost, neither of them real.
  const bool purchasesMoved = asset.managementMode != input.managementMode ||
                              (input.managementMode == "GLOBAL" && asset.subPortfolioId != subPortfolio);
  if (purchasesMoved) {
    // The asset is read again after the update, so fundingSubPortfolioId sees the new mode and
    // sub-portfolio.
    const Asset moved = requireAsset(db, assetId);
    for (const auto& tx : loadAssetHistory(db, assetId))
      if (tx.type == "BUY")
        funding::moveFundingDeposits(db, {tx.id}, funding::fundingSubPortfolioId(tx, moved), clock.now);
  }
  if (!valuationText.empty() && valuationChanged && valuationDateValid) {
    // The field is labelled with the major currency and opens with the stored close in it, so the
    // typed amount already is in pounds for a pence-quoted asset: it is not divided again.
    std::string currency = quoteCurrency(asset);
    // When majorCurrencyOf names a major unit, the price is saved in it instead of the quote
    // currency.
    if (auto major = majorCurrencyOf(currency)) currency = *major;
    // The price goes under the ticker as it now stands, after any rename above, on the form's
    // valuation date.
    valuation::saveManualPrice(db, ticker, input.valuationDate,
                               Money::fromDecimal(parseDecimal(valuationText), currency), todayOf(clock));
  }
}

}  // namespace vexilor::asset_hub
