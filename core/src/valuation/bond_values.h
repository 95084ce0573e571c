// The treasury-bond side of the valuation.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bonds/bond_valuation.h"
#include "market/bond_tickers.h"
#include "money/money.h"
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
  bonds::HoldingValuation holding;  // the account's holding as the bond valuation reports it
};

struct BondValues {
  // account id -> asset id -> value
  std::map<std::string, std::map<std::string, BondHoldingValue>, std::less<>> byAccount;
  // asset id -> the whole asset's valuation (all lots, accrued interest, unrecorded payouts)
  std::map<std::string, bonds::BondAssetValuation, std::less<>> details;
  std::optional<std::string> dataAsOf;
};

// Values the given bond assets over the given transactions at a day (YYYY-MM-DD).
using BondValuer = std::function<BondValues(const std::vector<const Transaction*>& transactions,
                                            const std::vector<const Asset*>& bondAssets, const std::string& today)>;

// A treasury bond the bond valuation values (the one test, in any letter case).
inline bool isValuedBond(const Asset& asset) { return market::isValuedBondAsset(asset.isManual, asset.ticker); }

// Values the bond assets over the given transactions at the day (YYYY-MM-DD) with the active bond
// data; a series the data does not know values at face value (UNKNOWN_SERIES).
BondValues calculateBondValues(const sqlite::Connection& db, const std::vector<const Transaction*>& transactions,
                               const std::vector<const Asset*>& bondAssets, const std::string& today, LogSink& log);

}  // namespace vexilor::valuation
