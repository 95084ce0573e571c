// The network-request log. The page's logging fetch builds one entry per request with
// network.buildEntry (masking the secret), keeps entries in its own buffer while the database is not
// ready, and stores them with network.store inside its quiet write.
//   network.buildEntry {url, method?, purpose, secret?, at, responseTimeMs, statusCode?, error?, aborted?}
//       -> {url, method, purpose, statusCode, responseTimeMs, error, at, hasSecret}
//          (aborted true logs the error "timeout"; the secret becomes *** in url and error)
//   network.maskSecret {text, secret}             -> text with every occurrence of a non-empty secret as ***
//   network.store {entries: [entry...], now}      -> {removed} (inserts, then prunes)
//   network.prune {now}                           -> {removed} (older than 30 days; beyond the 5,000 newest)
//   network.list {now}                            -> [{id, timestamp (ms), url, method, purpose, statusCode,
//                                                      responseTime, error, hasSecret (1|0)}], newest first
//   network.clear {}                              -> {removed}
//   network.toCsv {rows, localOffsetMinutes | localOffsetsMinutes: [per row], nbpApiOrigin} -> CSV text
//   network.describeUrl {url, nbpApiOrigin}       -> {host, label, viaProxy}
//   network.purposeLabel {key}                    -> label (the key itself when unknown)
//   network.isAllowedSourceHost {host, sheetsHost} -> boolean
//   network.vocabulary {nbpApiOrigin, makerOrigin, sheetsHost, sheetsFileDomain}
//       -> {purposeLabels, maskedKeyNote, networkLogMaxRows, networkLogRetentionMs, networkLogBufferMax,
//           networkDestinations: [{id, recipient, hosts, sends, when}], allowedSourceHosts}
#include "api/engine.h"
#include "network/network_log.h"
#include "util/error.h"
#include "util/numbers.h"

namespace vexilor {
namespace {

std::string lowerAscii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

market::OutsideHosts hostsArg(const Json& args) {
  return market::OutsideHosts{market::hostOf(argString(args, "nbpApiOrigin")),
                              market::hostOf(argString(args, "makerOrigin")), lowerAscii(argString(args, "sheetsHost")),
                              lowerAscii(argString(args, "sheetsFileDomain"))};
}

}  // namespace

void registerNetworkLogOperations(Registry& registry) {
  registry.add("network.buildEntry", Access::Plain,
               [](Context&, const Json& args) { return market::buildLogEntry(args); });
  registry.add("network.maskSecret", Access::Plain, [](Context&, const Json& args) {
    Json secret = argOptional(args, "secret");
    return Json(market::maskSecret(argString(args, "text"), secret.is_string() ? secret.get<std::string>() : ""));
  });
  registry.add("network.store", Access::Write, [](Context& ctx, const Json& args) {
    return Json{
        {"removed", market::storeLogEntries(ctx.db(), ctx.random, argValue(args, "entries"), argInt(args, "now"))}};
  });
  registry.add("network.prune", Access::Write, [](Context& ctx, const Json& args) {
    return Json{{"removed", market::pruneNetworkLogs(ctx.db(), argInt(args, "now"))}};
  });
  registry.add("network.list", Access::Read,
               [](Context& ctx, const Json& args) { return market::listNetworkLogs(ctx.db(), argInt(args, "now")); });
  registry.add("network.clear", Access::Write, [](Context& ctx, const Json&) {
    return Json{{"removed", market::clearNetworkLogs(ctx.db())}};
  });
  registry.add("network.toCsv", Access::Plain, [](Context&, const Json& args) {
    const Json& rows = argValue(args, "rows");
    Json perRow = argOptional(args, "localOffsetsMinutes");
    std::int64_t single = perRow.is_null() ? argInt(args, "localOffsetMinutes") : 0;
    if (!perRow.is_null() && (!perRow.is_array() || !rows.is_array() || perRow.size() != rows.size()))
      throw CoreError(error_code::kInvalidArgument, "localOffsetsMinutes must give one offset per row",
                      Json{{"localOffsetsMinutes", "one offset per row"}});
    auto offset = [&](std::size_t i) -> std::int64_t {
      if (perRow.is_null()) return single;
      const Json& offset = perRow[i];
      if (offset.is_number_float()) return numbers::clampToInt64(offset.get<double>());
      if (offset.is_number_unsigned()) return numbers::clampToInt64(static_cast<double>(offset.get<std::uint64_t>()));
      return offset.is_number_integer() ? offset.get<std::int64_t>() : 0;
    };
    return Json(market::networkLogsToCsv(rows, offset, market::hostOf(argString(args, "nbpApiOrigin"))));
  });
  registry.add("network.describeUrl", Access::Plain, [](Context&, const Json& args) {
    return market::describeRequestUrl(argString(args, "url"), market::hostOf(argString(args, "nbpApiOrigin")));
  });
  registry.add("network.purposeLabel", Access::Plain,
               [](Context&, const Json& args) { return Json(market::purposeLabel(argString(args, "key"))); });
  registry.add("network.isAllowedSourceHost", Access::Plain, [](Context&, const Json& args) {
    market::OutsideHosts hosts;
    hosts.sheetsHost = lowerAscii(argString(args, "sheetsHost"));
    return Json(market::isAllowedSourceHost(argString(args, "host"), hosts));
  });
  registry.add("network.vocabulary", Access::Plain,
               [](Context&, const Json& args) { return market::networkVocabulary(hostsArg(args)); });
}

}  // namespace vexilor
