#pragma once
// The dividend report: net dividends received, their totals and an estimate of the next twelve months.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "history/history.h"
#include "money/money.h"
#include "sqlite/connection.h"
#include "util/decimal.h"
#include "util/json.h"
#include "valuation/records.h"

namespace vexilor::dividends {

// One DIVIDEND transaction, valued in PLN.
struct DividendPayment {
  std::string txId, assetId, assetName, accountId, accountName;
  std::string date;  // the UTC day
  std::int64_t instant = 0;
  Money amount = Money::zero("PLN");     // net, in major units of its currency
  Money amountPln = Money::zero("PLN");  // at the NBP rate of the day, else the stored rate
  bool fxApproximate = false;
  Json toJson() const;
};

struct YearTotal {
  int year;
  Money total;
};

struct ProjectionItem {
  std::string assetId, assetName, ticker;
  Decimal quantity;
  std::optional<Money> dps;
  std::string source;  // manual or history
  int paymentsCount = 0;
  std::optional<Money> projectedPln;
  Json toJson() const;
};

struct DividendReport {
  std::vector<DividendPayment> payments;  // newest first
  Money last12m = Money::zero("PLN");
  int year = 0;
  Money currentYear = Money::zero("PLN");
  std::vector<YearTotal> byYear;  // newest year first
  Money projectionTotal = Money::zero("PLN");
  std::vector<ProjectionItem> items;  // by asset name, Polish order
  std::size_t leftOut = 0;            // in-scope rows with an amount that is not finite, left out
  Json toJson() const;
};

// The transactions the report counts, in stored order: every dividend, purchase, sale and price
// adjustment, with their row ids and each asset's id once. Kept between reports and brought up to date
// from the rows written since: a report is asked for again on every visit to its page and for each
// sub-portfolio, while the transactions change far less often.
struct CountedTransactions {
  enum class Kind : std::uint8_t { Dividend, Increase, Decrease };
  struct Payment {
    std::string id, accountId, currency;  // the currency is never empty (PLN when none is stored)
    double price, fxRate, fee;
    bool operator==(const Payment&) const = default;
  };
  struct Row {
    std::int64_t date;
    double quantity;
    std::uint32_t asset;        // the place of its id in assetIds
    std::uint32_t payment;      // a dividend's place in payments
    std::int32_t subPortfolio;  // the place of its id in subPortfolioIds, -1 for none
    Kind kind;
  };
  std::vector<std::string> assetIds, subPortfolioIds;
  std::vector<Row> rows;
  std::vector<std::int64_t> rowids;  // of the rows
  std::vector<Payment> payments;
};
// `scoped`: with each row's sub-portfolio, for a report of one sub-portfolio.
CountedTransactions readCountedTransactions(const sqlite::Connection& db, bool scoped);
// The kept rows with the rows of these ids (latest first, each once) read again, as a whole read
// finds and numbers them; none when so many were written that a whole read is cheaper.
std::optional<CountedTransactions> updateCountedTransactions(const sqlite::Connection& db,
                                                             const CountedTransactions& kept, bool scoped,
                                                             const std::vector<std::int64_t>& written);

// An NBP mid rate of a currency on a day (the newest on or before it); PLN is 1.
using FxLookup = std::function<std::optional<Decimal>(std::string_view currency, std::string_view date)>;

// quantity x price - fee in the transaction's currency.
Decimal dividendNetAmount(const valuation::Transaction& tx);
// The asset's own dividend per share: the metadata text trimmed, the first comma read as a point;
// empty, not a text, unreadable, not finite or negative gives none.
std::optional<Decimal> manualDividendPerShare(const Json& value);

struct DividendInput {
  const std::vector<valuation::Account>* accounts;
  const std::vector<valuation::Asset>* assets;
  const std::vector<valuation::Transaction>* transactions;
  // The raw metadata value `dividendPerShare` per asset id, where the asset has one.
  const std::unordered_map<std::string, Json>* dividendPerShare;
  std::optional<std::string> subPortfolioId;
  std::string today;  // YYYY-MM-DD
};

DividendReport buildDividendReport(const DividendInput& input, const FxLookup& fxMid);

// The report of the stored records, with the stored NBP rates (fx_history and cached current rates).
DividendReport readDividendReport(const sqlite::Connection& db, const std::optional<std::string>& subPortfolioId,
                                  std::string_view today, std::int64_t localOffsetMinutes);
// The same report as its JSON answer's text (what dumping DividendReport::toJson gives), written
// straight from the worked-out figures.
std::string readDividendReportText(const sqlite::Connection& db, const std::optional<std::string>& subPortfolioId,
                                   std::string_view today, std::int64_t localOffsetMinutes);

}  // namespace vexilor::dividends
