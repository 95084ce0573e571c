// The changes the asset dialog makes: settings and renames, quick trades and dividends, transfers
// between sub-portfolios, edits, splits and deletions of history rows, and moves between accounts.
// Each runs inside the caller's one write transaction; validation comes first, so a refused change
// writes nothing.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "funding/funding.h"
#include "sqlite/connection.h"
#include "util/decimal.h"
#include "util/ids.h"
#include "valuation/records.h"

namespace vexilor::asset_hub {

using valuation::Asset;
using valuation::Transaction;

inline constexpr std::string_view kGeneralPortfolioKey = "__GENERAL__";
inline constexpr std::string_view kGeneralPortfolioName = "Ogólny portfel";
inline constexpr std::string_view kGeneralPortfolioSourceLabel = "Ogólny portfel (Nieprzypisane)";

// What every operation needs to know of the moment it runs at.
struct Clock {
  std::int64_t now = 0;
  std::int64_t localOffsetMinutes = 0;
};

// A number typed into a form: white space removed, a comma read as the decimal point, then digits
// with an optional fraction (and a leading minus where `allowNegative`). Anything left over makes
// the text no number at all, so "2,5" reads 2.5 and "2,5 szt" or "2.5.1" read nothing.
std::optional<Decimal> readTypedNumber(const std::string& text, bool allowNegative = false);

// Amount texts of dividends: white space removed, the first comma read as a point, digits with an
// optional fraction of at most 2 places, above zero. Answers the decimal text or the message.
struct AmountCheck {
  std::optional<std::string> value;
  std::optional<std::string> error;
};
AmountCheck checkDividendAmount(const std::string& text);
AmountCheck checkDividendPerShare(const std::string& text);

// The rate a transaction in a foreign quote currency needs before it can be written.
struct RateNeed {
  std::string currency;
  std::string date;     // YYYY-MM-DD
  bool historical;      // a completed day: the NBP mid of that date, else the current rate
  std::string failure;  // the message to show when no rate can be had
};

// The outcome of a write that may need a rate first or may lack cash.
struct Outcome {
  enum class Status { Done, Rate, Shortfall } status = Status::Done;
  std::optional<RateNeed> rate;
  std::optional<funding::FundingPlan> plan;  // shortfall: available and missing amounts
  std::vector<Transaction> written;
};

struct FundingRequest {
  bool external = true;
  bool topUp = false;
};

struct QuickTransactionInput {
  std::string kind;       // BUY, SELL, ADJUSTMENT
  std::string direction;  // ADJUSTMENT: "increase" (default) or "decrease"
  std::string quantity;
  std::string price;
  std::string date;
  std::string accountId;
  std::optional<std::string> subPortfolioId;
  FundingRequest funding;
  std::optional<double> fxRate;  // the rate the page fetched after a Rate outcome
};
Outcome addQuickTransaction(sqlite::Connection& db, RandomSource& random, const std::string& assetId,
                            const QuickTransactionInput& input, const Clock& clock);

struct DividendInput {
  std::string date;
  std::string amount;
  std::string accountId;
  std::optional<std::string> subPortfolioId;
  std::optional<double> fxRate;
};
Outcome addQuickDividend(sqlite::Connection& db, RandomSource& random, const std::string& assetId,
                         const DividendInput& input, const Clock& clock);

// Holdings per sub-portfolio key from the asset's history, and the sources a transfer may take from.
struct TransferSource {
  std::string key;
  std::string name;
  Decimal quantity;
};
std::vector<TransferSource> transferSources(const sqlite::Connection& db, const std::string& assetId);
// Moves a quantity between sub-portfolios, oldest lots first; answers the rows written or changed.
std::vector<Transaction> transferBetweenSubPortfolios(sqlite::Connection& db, RandomSource& random,
                                                      const std::string& assetId, const std::string& sourceKey,
                                                      const std::string& targetKey, const std::string& quantity,
                                                      const Clock& clock);

struct EditInput {
  std::string date;
  std::string price;  // dividends: the net amount
  std::string quantity;
  std::string fee;
  std::string accountId;
  std::optional<std::string> subPortfolioId;
  FundingRequest funding;
  std::optional<double> fxRate;
};
Outcome saveTransactionEdit(sqlite::Connection& db, RandomSource& random, const std::string& transactionId,
                            const EditInput& input, const Clock& clock);

struct SplitParts {
  Transaction part1;
  Transaction part2;
};
SplitParts splitTransaction(const Transaction& tx, const Decimal& quantity1, const Decimal& quantity2,
                            RandomSource& random);
SplitParts splitHistoryTransaction(sqlite::Connection& db, RandomSource& random, const std::string& transactionId,
                                   const std::string& part1Quantity, const Clock& clock);
void deleteHistoryTransaction(sqlite::Connection& db, const std::string& transactionId);

// The asset's BUY, SELL, PRICE_ADJUSTMENT and DIVIDEND rows, newest date first.
std::vector<Transaction> loadAssetHistory(const sqlite::Connection& db, const std::string& assetId);

std::int64_t countAssetTransactionsOnAccount(const sqlite::Connection& db, const std::string& assetId,
                                             const std::string& accountId);
std::int64_t moveAssetToAccount(sqlite::Connection& db, const std::string& assetId, const std::string& fromAccount,
                                const std::string& toAccount, std::int64_t now);

void renameAsset(sqlite::Connection& db, const std::string& assetId, const std::string& ticker, const std::string& type,
                 const std::vector<std::string>& benchmarkTickers, std::int64_t now);

struct SettingsInput {
  std::string ticker;
  std::string type;
  std::string valuation;      // the manual valuation text
  std::string valuationDate;  // YYYY-MM-DD
  std::string initialValuation;
  std::string initialValuationDate;
  std::map<std::string, std::string> dimensions;  // region, assetClass, marketType, sector, currency
  bool copyFromCatalog = false;
  std::optional<std::string> catalogName;
  std::map<std::string, std::string> catalogDimensions;
  std::string dividendPerShare;
  std::string managementMode;
  std::optional<std::string> subPortfolioId;
};
void saveAssetSettings(sqlite::Connection& db, const std::string& assetId, const SettingsInput& input,
                       const Clock& clock);

// The asset's quote currency: the metadata's currency, PLN when absent.
std::string quoteCurrency(const Asset& asset);
// Manual valuation may be typed when the asset is priced by hand or by nothing.
bool manualValuationAllowed(const sqlite::Connection& db, const std::string& assetId);

}  // namespace vexilor::asset_hub
