// Arguments shared by the market-data operations, read once so every operation refuses them alike.
#include "market/market_args.h"

#include "dates/dates.h"
#include "prices/price_store.h"
#include "util/error.h"

namespace vexilor {

// Reads the argument through argString only when it is present and not null, so a present value
// passes the same text check as a required argument would; a non-object args counts as absent.
std::optional<std::string> optionalArg(const Json& args, const char* name) {
  if (!args.is_object() || !args.contains(name) || args[name].is_null()) return std::nullopt;
  return argString(args, name);
}

// A `source` record in the call wins over `sourceId` even when both are given; only without it is
// the stored source loaded, and an id with no stored source is refused as an invalid argument
// naming that id.
market::PriceSource sourceArg(Context& ctx, const Json& args) {
  if (args.is_object() && args.contains("source")) return market::PriceSource::fromJson(args["source"]);
  const std::string id = argString(args, "sourceId");
  auto source = market::loadPriceSource(ctx.db(), id);
  if (!source)
    throw CoreError(error_code::kInvalidArgument, "No price source " + id, Json{{"sourceId", "unknown source"}});
  return std::move(*source);
}

// An explicit `today` wins, so `now` and `localOffsetMinutes` are required only when it is absent
// or null.
std::string todayArg(const Json& args) {
  if (auto today = optionalArg(args, "today")) return *today;
  return dates::todayLocal(argInt(args, "now"), argInt(args, "localOffsetMinutes"));
}

// The same rule as todayArg: an explicit `cutoff` skips `now` and `localOffsetMinutes` entirely.
std::string cutoffArg(const Json& args) {
  if (auto cutoff = optionalArg(args, "cutoff")) return *cutoff;
  return dates::historyCutoffDate(argInt(args, "now"), argInt(args, "localOffsetMinutes"));
}

}  // namespace vexilor
