#pragma once
// The rebalancing strategy: its targets, where each may be bought, and the rules of the decimal
// text fields of the rebalancing screens.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sqlite/connection.h"
#include "util/ids.h"
#include "util/json.h"

namespace vexilor::rebalancing {

inline constexpr std::string_view kDefaultStrategyName = "Moja strategia";

// One decimal text field read: the normalised decimal text, or the message of the first rule broken.
struct FieldResult {
  std::optional<std::string> value;
  std::string message;
};

// Target percentages: 0 to 100, at most 2 decimals; a comma reads as the decimal point.
FieldResult targetPercentField(std::string_view text);

struct DecimalFieldRules {
  int maxDecimals;
  bool positive;
  std::optional<std::string_view> emptyAs;
  std::string_view example;
};
inline constexpr DecimalFieldRules kAmountField{2, false, "0", "5000 lub 5000,50"};
inline constexpr DecimalFieldRules kSmallAmountField{2, false, std::nullopt, "5 lub 2,5"};
inline constexpr DecimalFieldRules kQuantityField{6, true, std::nullopt, "123,45"};
// Spaces anywhere are dropped (a top-up of "1 000" is 1000).
FieldResult decimalField(std::string_view text, const DecimalFieldRules& rules);

struct StrategyRow {
  std::string id;
  std::string name;
  std::int64_t isActive = 1;
  std::int64_t createdAt = 0;
  std::int64_t updatedAt = 0;
};

struct TargetRow {
  std::string strategyId;
  std::string ticker;
  std::string targetPct;
  std::int64_t displayOrder = 0;
  std::int64_t createdAt = 0;
  std::int64_t updatedAt = 0;
};

std::optional<StrategyRow> getActiveStrategy(const sqlite::Connection& db);
std::vector<TargetRow> listStrategyTargets(const sqlite::Connection& db, std::string_view strategyId);
// Throws "Brak strategii — dodaj najpierw instrument" without an active strategy.
StrategyRow requireActiveStrategy(const sqlite::Connection& db);

struct StrategyBundle {
  std::optional<StrategyRow> strategy;
  std::vector<TargetRow> targets;         // an invalid stored percentage reads as "0"
  std::vector<std::string> availability;  // "accountId|ticker"
};
StrategyBundle readStrategyBundle(const sqlite::Connection& db);

void addStrategyTarget(sqlite::Connection& db, RandomSource& random, std::string_view ticker, std::int64_t now);
void setStrategyTargetPct(sqlite::Connection& db, std::string_view ticker, std::string_view pct, std::int64_t now);
void moveStrategyTarget(sqlite::Connection& db, std::string_view ticker, bool up, std::int64_t now);
void removeStrategyTarget(sqlite::Connection& db, std::string_view ticker);
void setTargetAvailability(sqlite::Connection& db, std::string_view accountId, std::string_view ticker, bool on);
void copyAccountAvailability(sqlite::Connection& db, std::string_view fromAccountId, std::string_view toAccountId);
void clearAccountAvailability(sqlite::Connection& db, std::string_view accountId);

}  // namespace vexilor::rebalancing
