#pragma once
// The bond data as JSON: validation, the built-in table and the data active on this page.

// The bond data file as JSON, the built-in table and the active data of this page.

#include <memory>
#include <vector>

#include "bonds/bond_data.h"
#include "bonds/bond_valuation.h"
#include "util/json.h"
#include "util/log.h"

namespace vexilor::bonds {

// The validation of a parsed bond data file: every rule, every problem; any problem refuses the
// whole file (data is then null). Fields outside the format are dropped.
struct ReadResult {
  std::shared_ptr<const BondData> data;
  std::vector<Problem> problems;
};
ReadResult bondDataFileSchema(const Json& file);
Json bondDataToJson(const BondData& data);
Json problemsToJson(const std::vector<Problem>& problems);

// A holding's valuation as the page reads it (amounts as PLN money, per-bond figures as decimal texts).
Json holdingJson(const HoldingValuation& holding);

// The table compiled into the program, validated on first use; null when it fails (the warning is
// logged once, to the first caller's log).
std::shared_ptr<const BondData> builtInBondData(LogSink* log = nullptr);

// The page's one holder (the page runs one engine): the override is what the daily check accepted.
BondDataHolder& bondDataHolder();
// The data bonds are valued with now, or null (then every bond values at face value).
std::shared_ptr<const BondData> activeBondData(LogSink* log = nullptr);

}  // namespace vexilor::bonds
