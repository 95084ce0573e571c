#pragma once
// The demo's invented portfolio: its purchase plan and the seeding of a fresh database with it.

#include <cstdint>
#include <string>

#include "rows/rows.h"
#include "sqlite/connection.h"
#include "util/json.h"

namespace vexilor::demo {

inline constexpr const char* kDemoSourceName = "Arkusz DEMO";
inline constexpr const char* kDemoSheetKey = "DEMO";
inline constexpr const char* kDemoBenchmark = "DEMOINDEKS";
inline constexpr std::int64_t kDemoTradeTimeMs = 43'200'000;

// The last weekday (Monday to Friday, UTC calendar) of the month that lies `shift` months after the
// month of `date` (YYYY-MM-DD).
std::string shiftMonthEnd(const std::string& date, std::int64_t shift);

struct PlannedPurchase {
  std::string account;  // makler, ike or general
  std::string ticker;
  int month;
  std::int64_t amount;
};
// The purchases of a history of `months` months: six fixed ones, then the monthly plan.
std::vector<PlannedPurchase> demoPurchasePlan(int months);

// Fills the open (freshly migrated) database with the invented portfolio, in the caller's write.
// Dates follow `now`: the last history month becomes the month before the current local month.
// Answers a summary {purchases, deposits, historyRows, shift}.
Json seedDemoData(sqlite::Connection& db, db::Rows& rows, std::int64_t now, std::int64_t localOffsetMinutes,
                  const std::string& sheetsHost);

}  // namespace vexilor::demo
