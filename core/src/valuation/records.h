// The portfolio records the engines work on, typed as they are stored.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vexilor::valuation {

// The stored records the valuation reads, typed. Amounts stay doubles as stored; they enter the
// decimal arithmetic at their shortest round-trip form when used.
struct Account {
  std::string id;
  std::string name;
  std::string institution;
  std::string type;  // IKE, IKZE, OKI, REGULAR, CASH, LIABILITY
  std::string currency = "PLN";
  std::optional<std::string> subPortfolioId;
  bool ikzeBusiness = false;
  std::optional<std::string> okiLimit;
  std::int64_t createdAt = 0;
  std::int64_t updatedAt = 0;
};

struct SubPortfolio {
  std::string id;
  std::string name;
  std::optional<std::string> color;
  std::optional<std::string> description;
  std::optional<std::string> benchmarkTicker;
  std::int64_t createdAt = 0;
  std::int64_t updatedAt = 0;
};

struct Asset {
  std::string id;
  std::string ticker;
  std::string name;
  std::string type;
  std::optional<std::string> subPortfolioId;
  std::string managementMode = "GLOBAL";
  // From the metadata: a manual entry valued only by manual prices, its currency and its
  // classification texts per dimension key.
  bool isManual = false;
  std::optional<std::string> metadataCurrency;
  std::map<std::string, std::string, std::less<>> dimensions;

  bool granular() const { return managementMode == "GRANULAR"; }
};

struct Transaction {
  std::string id;
  std::string assetId;
  std::string accountId;
  std::string type;  // BUY, SELL, DEPOSIT, WITHDRAWAL, DIVIDEND, INTEREST, PRICE_ADJUSTMENT
  std::int64_t date = 0;
  double quantity = 0;
  double price = 0;
  std::string currency = "PLN";
  double fxRate = 1;
  double fee = 0;
  std::optional<std::string> notes;
  std::optional<std::string> subPortfolioId;
  std::optional<std::string> fundedTxId;
  std::int64_t createdAt = 0;
  std::int64_t updatedAt = 0;
};

inline constexpr std::string_view kLiability = "LIABILITY";
inline constexpr std::string_view kCashAccount = "CASH";

}  // namespace vexilor::valuation
