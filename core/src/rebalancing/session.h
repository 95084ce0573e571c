#pragma once
// The rebalancing session: the engine's input built from the database (positions, cost lots,
// prices, limits, the strategy) and the session form, and the plan computed from it.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "api/engine.h"
#include "dates/dates.h"
#include "util/decimal.h"
#include "util/json.h"

namespace vexilor::rebalancing {

// The session form as the user typed it (all texts).
struct SessionForm {
  std::string doplata;
  std::string preset = "ABSOLUTE_PP";
  std::string threshold = "5";
  std::string minTrade = "500";
  std::map<std::string, std::string, std::less<>> priceOverrides;
  std::map<std::string, std::string, std::less<>> avgPriceOverrides;
};

struct SessionArgs {
  std::string today;  // local date
  std::int64_t now = 0;
  std::int64_t localOffsetMinutes = 0;
  // The local offsets from the first lot's instant to now, so each lot is dated by its own offset.
  std::vector<dates::OffsetChange> localOffsets;
  SessionForm form;
  Json answers = Json::object();  // market answers by ticker, as the net worth takes them
  Json fxT1 = Json::object();     // currency -> date -> rate | null, as the page looked them up
};

// {input, fingerprint, preview: {blockers, warnings}, output, accounts, fxPairs, unpriced, outdated,
//  priceTimestamps, overrideRows, overrideOptions, weights: {targets, outside, outsideTotal, held}}
Json buildRebalancingSession(Context& ctx, const SessionArgs& args);

// The instant (ms) of the first purchase, sale or price adjustment, or none: the page gives the
// session its local offsets from there on.
std::optional<std::int64_t> firstLotInstant(const sqlite::Connection& db);

// The form's blockers and parsed values: {blockers, doplata, tolerance, price, avgPrice}.
Json parseSessionForm(const SessionForm& form);

// The current value in PLN of one held position of a weighted asset; none when it is unknown.
struct HeldValue {
  std::string ticker;
  std::optional<Decimal> value;
};

struct OutsideWeight {
  std::string ticker;  // strategy ticker
  std::optional<Decimal> weight;
};

// The targets' shares of the held investments, the held groups outside the strategy, and every held
// group (strategy ticker) ordered largest value first, unknown values last.
struct TargetWeights {
  std::map<std::string, std::optional<Decimal>, std::less<>> targets;
  std::vector<OutsideWeight> outside;
  std::optional<Decimal> outsideTotal;
  std::vector<std::string> held;
};

// Values grouped by strategy ticker (bond series add up; one unknown value makes its group unknown);
// a weight is its group's share of the known groups' total in percent.
TargetWeights currentTargetWeights(const std::vector<std::string>& targetTickers, const std::vector<HeldValue>& values);

// A stable text of the input: maps with sorted keys, sets sorted.
std::string inputFingerprint(const Json& input);

}  // namespace vexilor::rebalancing
