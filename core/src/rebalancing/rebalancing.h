#pragma once
// The rebalancing engine: one snapshot of the portfolio in, a plan of trades per account out.
// Pure: it reads no database and keeps no state between calls. Every amount is in PLN and is held
// as a Decimal (rounded to 20 significant digits by each operation, exactly as the figures the
// investor checks by hand); units are whole numbers.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "util/decimal.h"

namespace vexilor::rebalancing {

inline const Decimal kBelkaRate = Decimal::fromText("0.19");
inline const Decimal kBondUnitPrice = Decimal(100);

// Months to maturity of every treasury-bond type a session can buy.
struct BondMaturity {
  std::string_view type;
  int months;
};
inline constexpr BondMaturity kBondMaturityMonths[] = {{"OTS", 3},  {"ROR", 12}, {"DOR", 24},  {"TOS", 36},
                                                       {"COI", 48}, {"ROS", 72}, {"EDO", 120}, {"ROD", 144}};

enum class Preset { AbsolutePp, Relative, PlnOnly };
const char* presetName(Preset preset);
std::optional<Preset> presetFromName(std::string_view name);
// The default threshold of each preset: 5 pp, 25 % of the target, 1000 PLN.
Decimal presetThreshold(Preset preset);

struct Target {
  std::string ticker;
  Decimal pct;
};

struct RetirementStatus {
  std::string state;  // ok, exceeded, stale, missing
  std::optional<Decimal> remaining;
};

struct Account {
  std::string id;
  std::string name;
  std::string type;  // OKI, IKE, IKZE, REGULAR
  std::optional<Decimal> okiLimit;
  std::optional<RetirementStatus> retirement;
};

struct Holding {
  std::string accountId;
  std::string ticker;
  Decimal units;
};

struct ForeignPrice {
  Decimal amount;
  std::string currency;
};

// One open purchase lot; unitCost in the major unit of `currency`, none when the cost is unknown.
struct CostLot {
  Decimal quantity;
  std::string date;
  std::optional<Decimal> unitCost;
  std::string currency = "PLN";
  Decimal fxRate;
};

struct CostLots {
  std::vector<CostLot> lots;
  std::optional<std::string> lastPriceAdjustment;
};

struct BondLot {
  Decimal quantity;
  Decimal netValue;
  Decimal fee;
};

struct Tolerance {
  Preset preset = Preset::AbsolutePp;
  Decimal threshold = Decimal(5);
  Decimal minTrade = Decimal(500);
};

using RateByDate = std::map<std::string, std::optional<Decimal>, std::less<>>;

struct Input {
  std::vector<Target> targets;
  std::vector<Account> accounts;
  std::set<std::string, std::less<>> availability;
  std::vector<Holding> holdings;
  std::map<std::string, Decimal, std::less<>> prices;
  std::map<std::string, ForeignPrice, std::less<>> nativePrices;
  std::map<std::string, Decimal, std::less<>> priceOverrides;
  std::map<std::string, Decimal, std::less<>> avgPriceOverrides;
  std::map<std::string, CostLots, std::less<>> costLots;
  std::map<std::string, std::vector<BondLot>, std::less<>> bondLots;
  std::map<std::string, RateByDate, std::less<>> fxT1;
  Decimal doplata;
  std::string doplataCurrency = "PLN";
  Tolerance tolerance;
  std::string today;
  std::optional<std::vector<std::vector<std::string>>> priority;
};

struct Reason {
  std::string code;
  // DRIFT only
  std::string ticker;
  Decimal deviation;
  Decimal threshold;
};

struct BelkaEstimate {
  bool unknownCost = false;
  Decimal tax;
  Decimal gain;
  bool approximateFx = false;
};

struct Trade {
  std::string accountId;
  std::string ticker;
  std::string strategyTicker;
  std::string side;  // BUY or SELL
  Decimal units;
  Decimal amount;
  std::vector<Reason> reasons;
  std::optional<BelkaEstimate> belka;
  std::optional<Decimal> redemptionFee;
};

struct Blocker {
  std::string code;
  std::optional<Decimal> total;  // TARGETS_SUM
  std::string ticker;            // MISSING_PRICE
  std::string message;           // INVALID_INPUT: what is wrong with the input
};

struct Warning {
  std::string code;
  std::string accountId;
  std::string ticker;
  std::string state;
};

struct AccountCash {
  std::string accountId;
  Decimal deposit;
  Decimal leftover;
};

struct OutOfBand {
  std::string ticker;
  Decimal deviation;
  std::string cause;
};

struct Summary {
  Decimal totalBelka;
  int taxableSells = 0;
  int suppressedDoplata = 0;
  int suppressedCorrection = 0;
  std::vector<AccountCash> accountCash;
  Decimal unallocatedDoplata;
  std::vector<OutOfBand> outOfBand;
};

struct Output {
  bool blocked = false;
  std::vector<Blocker> blockers;
  std::vector<Warning> warnings;
  std::vector<Trade> trades;
  Summary summary;
};

// The plan; throws only on an input the blockers cannot catch (a fault of the caller).
Output computeRebalancingSession(const Input& input);
std::vector<Blocker> findSessionBlockers(const Input& input);
std::vector<Account> orderAccountsByPriority(const Input& input);
// nullopt for an account without limit (REGULAR); appends the account's warnings.
std::optional<Decimal> topUpCapacity(const Input& input, const Account& account, std::vector<Warning>& warnings);

struct Candidate {
  std::string ticker;
  Decimal deficit;
  Decimal unitPrice;
};
struct TopUpBuy {
  std::string ticker;
  Decimal units;
  Decimal amount;
  bool capped = false;
  bool rounded = false;
};
struct TopUpAllocation {
  std::vector<TopUpBuy> buys;
  std::vector<std::string> suppressed;
  Decimal spent;
};
TopUpAllocation allocateTopUp(std::vector<Candidate> candidates, const Decimal& remaining,
                              const std::optional<Decimal>& capacity, const Decimal& minTrade);

struct Instrument {
  std::string ticker;
  Decimal price;
};
std::optional<Instrument> sessionInstrument(const Input& input, const std::string& strategyTicker);
std::optional<Decimal> sessionPrice(const Input& input, std::string_view ticker);

std::string strategyTickerOf(std::string_view ticker);
bool isBondType(std::string_view ticker);
std::string availabilityKey(std::string_view accountId, std::string_view ticker);

// Treasury-bond series bought on `today` (YYYY-MM-DD): type, maturity month and year (EDO0634).
// Throws std::invalid_argument "Unknown bond type: {type}".
std::string bondSeriesCode(std::string_view type, std::string_view today);
// Codes by maturity, earliest first (stable).
std::vector<std::string> sortBondSeries(std::vector<std::string> codes);

std::vector<Trade> mergeTrades(const std::vector<Trade>& trades);
std::vector<Trade> netTrades(const std::vector<Trade>& trades);

// --- Cost lots and the capital-gains estimate ---

struct CostTransaction {
  std::string type;  // BUY, SELL, PRICE_ADJUSTMENT (others are ignored)
  std::string day;   // local calendar date of the transaction instant
  std::int64_t instant = 0;
  Decimal quantity;
  Decimal price;
  Decimal fee;
  std::string currency = "PLN";
  Decimal fxRate;
};
// The open lots of one asset on one account from its transactions (any order).
CostLots buildCostLots(const std::vector<CostTransaction>& transactions);

struct FifoResult {
  std::vector<CostLot> slices;
  Decimal shortfall;
};
// Takes `quantity` from the front of `lots` (changes them).
FifoResult takeFifo(std::vector<CostLot>& lots, Decimal quantity);

struct Proceeds {
  Decimal pln;
  bool approximate = false;
  std::optional<Decimal> fee;
};
Proceeds sellProceedsPln(const Input& input, const Trade& trade, const std::optional<std::string>& lotCurrency);

// Each foreign slice is converted with the rates of its own currency (`fxT1`), so lots bought in
// two currencies are each valued at their own rate.
BelkaEstimate estimateBelka(const FifoResult& fifo, const std::optional<std::string>& lastPriceAdjustment,
                            const Proceeds& proceeds, const std::map<std::string, RateByDate, std::less<>>& fxT1,
                            const std::optional<Decimal>& avgPriceOverride);

// Whole-number rounding of a decimal.
Decimal floorDecimal(const Decimal& value);
Decimal ceilDecimal(const Decimal& value);

}  // namespace vexilor::rebalancing
