// The yearly IKE/IKZE contribution limits and their states.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "money/money.h"
#include "sqlite/connection.h"
#include "util/decimal.h"
#include "valuation/records.h"

namespace vexilor::accounts {

// Yearly contribution limits of the retirement accounts: one per kind, shared by every account of it.
inline constexpr std::string_view kRetirementLimitKinds[] = {"IKE", "IKZE", "IKZE_BUSINESS"};
inline constexpr std::int64_t kRetirementLimitMax = 1'000'000;

bool isRetirementLimitKind(std::string_view value);

struct StoredLimit {
  std::string kind;
  Decimal amount;
  std::int64_t year;
};
// The valid rows only: a known kind, an amount that passes the limit rules, an integer year.
std::vector<StoredLimit> readRetirementLimits(const sqlite::Connection& db);
void saveRetirementLimit(sqlite::Connection& db, const std::string& kind, const std::string& amount, std::int64_t year,
                         std::int64_t now);

std::optional<std::string> retirementLimitKindOf(const valuation::Account& account);

enum class LimitState { Ok, Exceeded, Stale, Missing };
std::string_view limitStateName(LimitState state);

struct LimitStatus {
  std::string accountId;
  std::string kind;
  std::int64_t year = 0;
  std::optional<Money> limit;
  std::optional<std::int64_t> limitYear;
  Money contributed = Money::zero("PLN");
  std::optional<Money> remaining;
  std::optional<Money> overBy;
  LimitState state = LimitState::Missing;
  std::int64_t ignoredForeignDeposits = 0;
};

// today: the local date (YYYY-MM-DD). Deposits count by their UTC day; in PLN quantity times price
// (no fee), in another currency they are only counted as ignored.
std::vector<LimitStatus> computeRetirementLimitStatuses(const std::vector<valuation::Account>& accounts,
                                                        const std::vector<valuation::Transaction>& transactions,
                                                        const std::vector<StoredLimit>& limits,
                                                        const std::string& today);

// Percent of the limit used, capped at 100 and rounded to one place; none without a current limit.
std::optional<double> retirementLimitPercent(const LimitStatus& status);

}  // namespace vexilor::accounts
