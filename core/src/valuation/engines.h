// The valuation, allocation and net-worth engines over typed records and exact decimals.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "money/money.h"
#include "util/decimal.h"
#include "util/log.h"
#include "valuation/bond_values.h"
#include "valuation/cash.h"
#include "valuation/exact.h"
#include "valuation/records.h"
#include "valuation/scope.h"

namespace vexilor::valuation {

inline constexpr std::string_view kNoPrice = "NO_PRICE";
inline constexpr std::string_view kNoRate = "NO_RATE";

// Where a price came from, when the price service reported it.
struct PriceInfo {
  std::optional<std::string> asOf;
  std::string source;
  bool stale = false;
};

// What the market-data service answered for one ticker (asked by the page, one at a time).
struct MarketAnswer {
  std::optional<Decimal> price;  // absent or zero: no price
  std::optional<std::string> currency;
  std::optional<std::string> asOfDate;
  std::optional<std::string> source;
  std::optional<bool> stale;
  std::optional<std::string> error;  // the request failed with this message
};

struct ManualClose {
  Money close;
  std::string date;
};

using PriceMap = std::unordered_map<std::string, Money>;
using ValueOverrides = std::unordered_map<std::string, Money>;  // asset id -> total value

struct Position {
  const Asset* asset = nullptr;
  Decimal quantity;
  Money averagePrice = Money::zero("PLN");
  std::optional<Money> currentPrice;
  std::optional<Money> currentTotalValue;
  std::optional<Money> unrealizedPnL;
  std::optional<Decimal> unrealizedPnLPercentage;
  std::optional<std::string_view> valueMissing;
  std::optional<PriceInfo> priceInfo;
  // Bought in several currencies, one of which has no rate to the base currency: the cost, and so
  // the position, cannot be valued (NO_RATE).
  std::optional<std::string> costRateMissing;
};

struct PortfolioValuation {
  std::vector<Position> positions;
  Money totalValue = Money::zero("PLN");
  Money totalCost = Money::zero("PLN");
  Money totalPnL = Money::zero("PLN");
  Decimal totalPnLPercentage;
  bool incomplete = false;
  std::string currency = "PLN";
  std::int64_t timestamp = 0;
};

struct CashPosition {
  const Account* account = nullptr;
  Money balance = Money::zero("PLN");
  std::optional<Money> balanceInBase;
  std::optional<std::string> lastMovementDate;
  // Damaged rows of the account (an amount not finite, an unusable currency, a date that is no instant)
  // that the balance leaves out.
  std::size_t leftOut = 0;
};

struct LiabilityPosition {
  const Account* account = nullptr;
  Money currentBalance = Money::zero("PLN");
};

struct ManualLiabilityPosition {
  const Asset* asset = nullptr;
  Money currentValue = Money::zero("PLN");
  std::optional<std::string> priceCurrency;  // the currency its price is in, when it has one
};

struct InventoryRow {
  std::string accountId;
  std::string accountName;
  Decimal quantity;
  Money currentValue = Money::zero("PLN");
  const BondHoldingValue* bond = nullptr;
  std::optional<Money> netPerBond;
};

struct InventoryEntry {
  std::string assetId;
  std::string ticker;
  Decimal totalQuantity;
  std::vector<InventoryRow> breakdown;
};

using Allocation = std::map<std::string, Money>;

struct NetWorthBreakdown {
  Money totalAssets = Money::zero("PLN");
  Money totalLiabilities = Money::zero("PLN");
  Money totalNetWorth = Money::zero("PLN");
  Money totalCash = Money::zero("PLN");
  PortfolioValuation assetValuation;
  std::map<std::string, PortfolioValuation> accountValuations;
  std::set<std::string> failedAccountValuations;
  std::vector<LiabilityPosition> liabilityBreakdown;
  std::vector<ManualLiabilityPosition> manualLiabilityPositions;
  std::vector<CashPosition> cashBreakdown;
  std::map<std::string, Allocation> assetsByDimension;
  std::vector<InventoryEntry> inventory;  // in order of first appearance
  BondValues bonds;
  std::int64_t timestamp = 0;
  std::optional<std::string> subPortfolioId;
  // The in-scope damaged rows (isDamagedRow: an amount not finite, an unusable currency, a date that is no
  // instant) left out of every sum, as records without their ids, so that the answer stands and the
  // rows can be found and deleted.
  std::vector<Transaction> leftOut;
};

struct ValidationResult {
  bool isValid = true;
  std::vector<std::string> errors;
};

struct ExchangeRate {
  std::string fromCurrency;
  std::string toCurrency;
  double rate = 0;
  std::int64_t timestamp = 0;
  Decimal decimalRate;
};

// One transaction's amounts, made once and shared by every pass over it: in whole units of a
// power of ten when all three fit (`exact`), which the passes sum and multiply without rounding.
struct TxNumbers {
  Exact quantity;
  Exact price;
  Exact fee;
  bool exact = false;
  // The transaction's currency through toMajorUnit: its own text or the major code's (static).
  std::string_view majorCurrency;
  bool minorUnit = false;
};

// The same amounts as decimals, for the steps that round.
struct TxDecimals {
  Decimal quantity;
  Decimal price;
  Decimal fee;
};

// Each row's amounts as the passes take them, made the first time they are asked for.
struct RowAmounts {
  explicit RowAmounts(const ValuationRows& rows);
  // The codes below point into the rows and into `heldCodes`: a copy would point into the original.
  RowAmounts(const RowAmounts&) = delete;
  RowAmounts& operator=(const RowAmounts&) = delete;
  std::vector<TxNumbers> numbers;
  std::vector<TxDecimals> decimals;
  std::vector<char> filled;  // per row: 1 numbers made, 2 decimals made too
  // The codes that stored codes written otherwise name ("pln" names PLN).
  std::deque<std::string> heldCodes;
  // Per currency number: its major code (the text itself, the code it names, or the major code's)
  // and whether minor.
  std::vector<std::pair<std::string_view, bool>> majorOf;
};

// Exchange-rate table and portfolio valuation at average cost.
class ValuationEngine {
 public:
  explicit ValuationEngine(std::string_view baseCurrency, LogSink& log, std::int64_t now);
  virtual ~ValuationEngine() = default;

  void setExchangeRate(std::string_view from, std::string_view to, double rate, std::optional<std::int64_t> timestamp);
  std::optional<double> getExchangeRate(std::string_view from, std::string_view to) const;
  Money convertToBaseCurrency(const Money& money) const;
  bool hasRateToBase(std::string_view currency) const;

  PortfolioValuation calculatePortfolioValuation(const std::vector<const Transaction*>& transactions,
                                                 const AssetIndex& assets, const PriceMap& prices,
                                                 const ValueOverrides* valueOverrides);
  Position calculatePosition(const Asset& asset, std::vector<const Transaction*> transactions);

  static std::string getExchangeRateKey(std::string_view from, std::string_view to);
  const std::string& getBaseCurrency() const { return base_; }
  void clearExchangeRates() { rates_.clear(); }
  std::map<std::string, ExchangeRate> getExchangeRates() const { return {rates_.begin(), rates_.end()}; }

 protected:
  static constexpr std::int32_t kNoNumber = -1;
  // The rows valued next: their amounts are made once and shared by every pass.
  void useRows(const ValuationRows* rows);
  // Rows in use for the life of one entry point: the rows in use before are put back when it ends,
  // also when it throws, so the engine is never left with rows that are gone.
  class RowsInUse;
  const ValuationRow& row(std::uint32_t i) const { return rows_->rows[i]; }
  std::string_view assetIdOf(std::uint32_t i) const {
    return rows_->assetIds[static_cast<std::size_t>(rows_->rows[i].asset)];
  }
  std::string_view accountIdOf(std::uint32_t i) const {
    return rows_->accountIds[static_cast<std::size_t>(rows_->rows[i].account)];
  }
  const TxNumbers& numbersOf(std::uint32_t i);
  const TxDecimals& decimalsOf(std::uint32_t i);
  // The valuation of the given rows (indices into the rows in use).
  PortfolioValuation valuationOf(const std::vector<std::uint32_t>& rows, const AssetIndex& assets,
                                 const PriceMap& prices, const ValueOverrides* valueOverrides);
  // The rows of one asset put oldest first (same-day rows in their order), then the position.
  Position positionOfRows(const Asset& asset, std::vector<std::uint32_t> rows);
  Position positionOf(const Asset& asset, const std::vector<std::uint32_t>& sorted);
  // The quantity and average price of the sorted rows in whole units, or false when an amount does
  // not fit them (the decimal steps then compute the position).
  bool exactPosition(const std::vector<std::uint32_t>& sorted, std::string_view costCurrency, Decimal& quantity,
                     Decimal& averagePrice);

  const ExchangeRate* usableRateToBase(std::string_view currency) const;

  std::string base_;
  LogSink& log_;
  std::int64_t now_;
  std::unordered_map<std::string, ExchangeRate> rates_;
  const ValuationRows* rows_ = nullptr;
  RowAmounts* amounts_ = nullptr;                           // those of rows_, kept with them
  std::vector<std::pair<const TxNumbers*, TxKind>> steps_;  // of the position being made
  // Positions that the next valuation may take as they are, by asset number: an asset whose
  // transactions all lie on one account has the same position in that account as in the portfolio.
  const std::vector<const Position*>* reusable_ = nullptr;
};

class AllocationEngine : public ValuationEngine {
 public:
  using ValuationEngine::ValuationEngine;
  Allocation calculateAssetAllocation(const NetWorthBreakdown& breakdown) const;
  std::map<std::string, Allocation> calculateDimensionAllocation(const std::vector<Position>& positions) const;
  Allocation calculateCurrencyAllocation(const NetWorthBreakdown& breakdown) const;
};

struct NetWorthInput {
  const std::vector<Account>* accounts;
  const std::vector<Asset>* assets;
  const std::vector<Transaction>* transactions;
  std::optional<std::string> subPortfolioId;
  std::string today;  // YYYY-MM-DD, local
  // Manual closes by ticker and the market-data answers by ticker (as the page brought them back).
  const std::map<std::string, ManualClose, std::less<>>* manualPrices;
  const std::map<std::string, MarketAnswer, std::less<>>* marketAnswers;
};

class NetWorthEngine : public AllocationEngine {
 public:
  using AllocationEngine::AllocationEngine;

  void updateFXRate(std::string_view currency, const Decimal& rate, std::int64_t timestamp);

  // The input's transactions are taken as compact rows first.
  NetWorthBreakdown calculateNetWorth(const NetWorthInput& input, const BondValuer& bondValuer);
  // The same over rows read as compact rows (the input's transactions are not read).
  NetWorthBreakdown calculateNetWorth(const NetWorthInput& input, const ValuationRows& rows,
                                      const BondValuer& bondValuer);

  // The passes of the breakdown, over indices into the rows in use.
  std::vector<InventoryEntry> calculateInventory(const std::vector<std::uint32_t>& rows, const RowScope& scope,
                                                 const PriceMap& prices, const BondValues& bonds);
  void calculateAccountValuations(const std::vector<std::uint32_t>& rows, const AssetIndex& assets,
                                  const PriceMap& prices, const BondValues& bonds, NetWorthBreakdown& out);
  PriceMap getCurrentMarketPrices(const std::vector<const Asset*>& assets,
                                  const std::map<std::string, ManualClose, std::less<>>& manualPrices,
                                  const std::map<std::string, MarketAnswer, std::less<>>& answers,
                                  std::map<std::string, PriceInfo>* priceInfo);
  // Damaged rows (by row number, set) are left out and counted on their account.
  std::vector<CashPosition> calculateCashPositions(const std::vector<const Account*>& cashAccounts,
                                                   const RowScope& scope, const std::vector<char>& damaged);
  std::vector<LiabilityPosition> calculateLiabilityPositions(
      const std::vector<const Account*>& liabilityAccounts) const;
  Money sumMoneyByCurrency(const std::vector<Money>& amounts) const;
  Decimal calculateDebtToAssetRatio(const NetWorthBreakdown& breakdown) const;
  static ValidationResult validateNetWorthCalculation(const NetWorthBreakdown& breakdown);
};

// The tickers whose latest market price a net-worth computation needs, in the order they are asked:
// the non-manual, non-bond assets to value, then the liability assets in scope.
struct PriceRequest {
  const Asset* asset;
  bool liability;
};
std::vector<PriceRequest> neededMarketPrices(const RowScope& scope);

}  // namespace vexilor::valuation
