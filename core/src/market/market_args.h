#pragma once
// Arguments shared by the market-data operations (sources, dates, optional texts).

#include <optional>
#include <string>

#include "api/engine.h"
#include "prices/price_source.h"

namespace vexilor {

// Arguments shared by the market-data operations.

// An optional text argument: absent or null gives nullopt.
std::optional<std::string> optionalArg(const Json& args, const char* name);
// The price source of the call: the record given as `source`, else the stored one named by `sourceId`.
market::PriceSource sourceArg(Context& ctx, const Json& args);
// `today` when given, else the local date of `now` at `localOffsetMinutes`.
std::string todayArg(const Json& args);
// `cutoff` when given, else the history cut-off day of `now` at `localOffsetMinutes`.
std::string cutoffArg(const Json& args);

}  // namespace vexilor
