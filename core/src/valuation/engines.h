// The valuation, allocation and net-worth engines over typed records and exact decimals.
#pragma once

#include <cstdint>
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
  // A transaction in another currency could not be converted: the currency whose rate is missing.
  // The balance then leaves that transaction out and counts in no total.
  std::optional<std::string> missingRate;
};

struct LiabilityPosition {
  const Account* account = nullptr;
  Money currentBalance = Money::zero("PLN");
};

struct ManualLiabilityPosition {
  const Asset* asset = nullptr;
  Money currentValue = Money::zero("PLN");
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

// Numbers for the short id texts of many records, in order of first appearance: an open-addressing
// table over the ids' bytes, with no allocation per id.
class IdNumbers {
 public:
  void clear() {
    ids_.clear();
    slots_.assign(kInitialSlots, kEmpty);
  }
  // The id's number, given the next one when it is new.
  std::int32_t number(std::string_view id) {
    if (slots_.empty()) slots_.assign(kInitialSlots, kEmpty);
    std::size_t slot = find(id);
    if (slots_[slot] != kEmpty) return slots_[slot];
    auto next = static_cast<std::int32_t>(ids_.size());
    ids_.push_back(id);
    slots_[slot] = next;
    if (ids_.size() * 2 > slots_.size()) grow();
    return next;
  }
  std::int32_t numberOf(std::string_view id) const {
    if (slots_.empty()) return kEmpty;
    return slots_[find(id)];
  }
  const std::vector<std::string_view>& ids() const { return ids_; }
  std::size_t size() const { return ids_.size(); }

 private:
  static constexpr std::int32_t kEmpty = -1;
  static constexpr std::size_t kInitialSlots = 64;
  static std::uint32_t hash(std::string_view id) {
    std::uint32_t h = 2166136261u;
    for (char c : id) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    return h;
  }
  std::size_t find(std::string_view id) const {
    std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = hash(id) & mask;; slot = (slot + 1) & mask)
      if (slots_[slot] == kEmpty || ids_[static_cast<std::size_t>(slots_[slot])] == id) return slot;
  }
  void grow() {
    slots_.assign(slots_.size() * 2, kEmpty);
    std::size_t mask = slots_.size() - 1;
    for (std::size_t i = 0; i < ids_.size(); ++i) {
      std::size_t slot = hash(ids_[i]) & mask;
      while (slots_[slot] != kEmpty) slot = (slot + 1) & mask;
      slots_[slot] = static_cast<std::int32_t>(i);
    }
  }
  std::vector<std::string_view> ids_;
  std::vector<std::int32_t> slots_;
};

// A transaction's type as the passes branch on it.
enum class TxKind : std::uint8_t { Buy, Sell, PriceAdjustment, Deposit, Withdrawal, Dividend, Interest, Other };
TxKind txKindOf(std::string_view type);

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

  // The transactions valued next: their decimals are made once and shared by every pass, and
  // their asset and account ids are numbered once, so that the passes index lists instead of
  // hashing the ids again.
  void useTransactions(const std::vector<Transaction>& all);

 protected:
  struct TxKeys {
    std::int32_t asset;    // number of the asset id among the transactions in use
    std::int32_t account;  // number of the account id among them
    TxKind kind;
  };
  static constexpr std::int32_t kNoNumber = -1;
  // The keys of a transaction of the list in use, or null for another one.
  const TxKeys* keysOf(const Transaction* tx) const {
    if (!numbersBase_ || tx < numbersBase_ || tx >= numbersBase_ + keys_.size()) return nullptr;
    return &keys_[static_cast<std::size_t>(tx - numbersBase_)];
  }
  bool allInUse(const std::vector<const Transaction*>& transactions) const;
  std::int32_t assetNumber(std::string_view assetId) const;

  const TxNumbers& numbersOf(const Transaction& tx);
  const TxDecimals& decimalsOf(const Transaction& tx);
  Position positionOf(const Asset& asset, std::vector<const Transaction*>& sortedTransactions);
  // The quantity and average price of the sorted transactions in whole units, or false when an
  // amount does not fit them (the decimal steps then compute the position).
  bool exactPosition(const std::vector<const Transaction*>& sorted, std::string_view costCurrency, Decimal& quantity,
                     Decimal& averagePrice);

  std::string base_;
  LogSink& log_;
  std::int64_t now_;
  std::unordered_map<std::string, ExchangeRate> rates_;
  const Transaction* numbersBase_ = nullptr;
  std::vector<TxNumbers> numbers_;
  std::vector<TxDecimals> decimals_;
  std::vector<char> filled_;  // per transaction: 1 numbers made, 2 decimals made too
  std::vector<TxKeys> keys_;
  IdNumbers assetNumbers_, accountNumbers_;
  std::vector<std::string_view> assetIds_, accountIds_;  // by number
  std::unordered_map<const Transaction*, TxNumbers> scratch_;
  std::unordered_map<const Transaction*, TxDecimals> scratchDecimals_;
  std::vector<std::pair<const TxNumbers*, TxKind>> steps_;  // of the position being made
  // Positions that the next valuation may take as they are (asset id -> position): an asset whose
  // transactions all lie on one account has the same position in that account as in the portfolio.
  const std::unordered_map<std::string_view, const Position*>* reusable_ = nullptr;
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

  NetWorthBreakdown calculateNetWorth(const NetWorthInput& input, const PlnRateLookup& rates,
                                      const BondValuer& bondValuer);

  std::vector<InventoryEntry> calculateInventory(const std::vector<const Transaction*>& transactions,
                                                 const Scope& scope, const PriceMap& prices, const BondValues& bonds);
  void calculateAccountValuations(const std::vector<const Transaction*>& transactions, const AssetIndex& assets,
                                  const PriceMap& prices, const BondValues& bonds, NetWorthBreakdown& out);
  PriceMap getCurrentMarketPrices(const std::vector<const Asset*>& assets,
                                  const std::map<std::string, ManualClose, std::less<>>& manualPrices,
                                  const std::map<std::string, MarketAnswer, std::less<>>& answers,
                                  std::map<std::string, PriceInfo>* priceInfo);
  std::vector<CashPosition> calculateCashPositions(const std::vector<const Account*>& cashAccounts,
                                                   const std::vector<Transaction>& transactions, const Scope& scope,
                                                   const PlnRateLookup& rates);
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
std::vector<PriceRequest> neededMarketPrices(const Scope& scope, const std::vector<Transaction>& transactions);

}  // namespace vexilor::valuation
