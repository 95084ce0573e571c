// Manual prices: writing one close and reading the newest of each ticker.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "money/money.h"
#include "sqlite/connection.h"
#include "valuation/engines.h"

namespace vexilor::valuation {

// Writes one manual close (source "manual", which no download replaces). The date must be a real
// calendar date written YYYY-MM-DD, not after the local today: "Invalid date <date>" and
// "Manual price date <date> is in the future" are raised before anything is written.
void saveManualPrice(sqlite::Connection& db, const std::string& ticker, const std::string& date, const Money& close,
                     const std::string& todayLocal);

// The newest manual close of each ticker that has one; an empty list reads nothing.
std::map<std::string, ManualClose, std::less<>> latestManualPrices(const sqlite::Connection& db,
                                                                   const std::vector<std::string>& tickers);

}  // namespace vexilor::valuation
