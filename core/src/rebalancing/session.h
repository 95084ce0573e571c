#pragma once
// The rebalancing session: the engine's input built from the database (positions, cost lots,
// prices, limits, the strategy) and the session form, and the plan computed from it.

#include <cstdint>
#include <map>
#include <string>

#include "api/engine.h"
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
  SessionForm form;
  Json answers = Json::object();  // market answers by ticker, as the net worth takes them
  Json fxT1 = Json::object();     // currency -> date -> rate | null, as the page looked them up
};

// {input, fingerprint, preview: {blockers, warnings}, output, accounts, fxPairs, unpriced, outdated,
//  priceTimestamps, overrideRows, overrideOptions}
Json buildRebalancingSession(Context& ctx, const SessionArgs& args);

// The form's blockers and parsed values: {blockers, doplata, tolerance, price, avgPrice}.
Json parseSessionForm(const SessionForm& form);

// A stable text of the input: maps with sorted keys, sets sorted.
std::string inputFingerprint(const Json& input);

}  // namespace vexilor::rebalancing
