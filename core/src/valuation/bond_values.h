#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "portfolio/money.h"
#include "sqlite/connection.h"
#include "util/decimal.h"
#include "util/log.h"
#include "valuation/records.h"

namespace vexilor::valuation {

// The treasury-bond side of the valuation: every bond asset is valued per account by the bond
// valuation, and its net value (PLN) stands in for a market price.
struct BondHoldingValue {
  Money net = Money::zero("PLN");
  Decimal quantity;
  std::string holdingJson;  // the account's holding as the bond valuation reports it (JSON text)
};

struct BondValues {
  // account id -> asset id -> value
  std::map<std::string, std::map<std::string, BondHoldingValue>, std::less<>> byAccount;
  // asset id -> the bond valuation's details (JSON text)
  std::map<std::string, std::string, std::less<>> detailsJson;
};

// Values the given bond assets over the given transactions at a day (YYYY-MM-DD).
using BondValuer = std::function<BondValues(const std::vector<const Transaction*>& transactions,
                                            const std::vector<const Asset*>& bondAssets, const std::string& today)>;

// The bond series with built-in data: EDO, COI, TOS, ROS or ROD and four digits.
bool isValuedBondTicker(const std::string& ticker);

// Values the bond assets over the given transactions at the day (YYYY-MM-DD).
BondValues calculateBondValues(const sqlite::Connection& db, const std::vector<const Transaction*>& transactions,
                               const std::vector<const Asset*>& bondAssets, const std::string& today, LogSink& log);

}  // namespace vexilor::valuation
