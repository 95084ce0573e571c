// History synchronisation. The page downloads and runs the timers; these operations say which series
// are needed and due, store what a download brought with the coverage it proves, and answer the
// gap lamp, the benchmark status and look-ups in the stored history.
//
//   history.constants        (plain) {} -> {retryMs, workers, batchSize, sheetHistoryIntervalMs, sheetHistoryRoles}
//   history.syncState        (read)  {now, localOffsetMinutes} -> {series: [series]}
//   history.plan             (read)  {now, localOffsetMinutes, kind: price|fx} -> [series & {missing: [{from, to}]}]
//                                     (the series of that kind that are due, in order)
//   history.missingRanges    (plain) {series} -> [{from, to}]
//   history.storeSeries      (write) {seriesKey, neededFrom, neededTo, rows, now} -> {stored, error, rows}
//                                     (no rows and no coverage yet records and answers the error "no-data")
//   history.recordFailure    (write) {seriesKey, error, now} -> null
//   history.sheetHistoryPlan (plain) {source, sheetsHost} -> {tabs: [{role, gid, url}], decimalSeparator}
//                                     (error not_sheet_source without a sheet key)
//   history.hasSheetHistory  (plain) {source} -> boolean
//   history.isSheetHistoryDue (plain) {source, now} -> boolean (the record's historyReadAt)
//   history.storeSheetHistory (write) {source|sourceId, rows, now} -> {rows, skipped}
//   history.markSheetHistoryRead (write) {sourceId, now} -> null
//   history.gapLamp          (plain) {series, gaps: {priceGaps: [{ticker, maxAgeDays}], missingFx}} -> {level, items}
//   history.benchmarkStatus  (plain) {result: {status, ticker, baseDate}, series, currency, firstCloseDate}
//                                     -> status text
//   history.close            (read)  {ticker, date, localOffsetMinutes} -> {close, currency, date} | null
//   history.fxMid            (read)  {currency, date, localOffsetMinutes} -> decimal text | null
//   history.firstCloseDate   (read)  {ticker, localOffsetMinutes} -> date | null
//
// A series is {seriesKey, role, neededFrom, neededTo, row, ticker?, currencyHint?, route?, currency?};
// its row {seriesKey, coveredFrom, coveredTo, lastAttemptAt, lastError} or null.
#include "api/engine.h"
#include "history/history.h"
#include "history/history_json.h"
#include "market/market_args.h"
#include "sheet/sheet_template.h"
#include "util/error.h"

namespace vexilor {
namespace {

std::vector<history::HistorySeries> seriesArg(const Json& args) {
  std::vector<history::HistorySeries> out;
  Json list = argOptional(args, "series");
  if (list.is_null()) return out;
  if (!list.is_array())
    throw CoreError(error_code::kInvalidArgument, "Argument series must be a list", Json{{"series", "not a list"}});
  for (const auto& item : list) out.push_back(history::historySeriesOf(item));
  return out;
}

Json spansJson(const std::vector<history::DateSpan>& spans) {
  Json out = Json::array();
  for (const auto& span : spans) out.push_back({{"from", span.from}, {"to", span.to}});
  return out;
}

std::optional<std::int64_t> optionalInt(const Json& value) {
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

}  // namespace

void registerHistoryOperations(Registry& registry) {
  registry.add("history.constants", Access::Plain, [](Context&, const Json&) {
    Json roles = Json::array();
    for (auto role : history::kSheetHistoryRoles) roles.push_back(std::string(role));
    return Json{{"retryMs", history::kRetryMs},
                {"workers", history::kWorkers},
                {"batchSize", history::kBatchSize},
                {"sheetHistoryIntervalMs", history::kSheetHistoryIntervalMs},
                {"sheetHistoryRoles", roles}};
  });
  registry.add("history.syncState", Access::Read, [](Context& ctx, const Json& args) {
    Json series = Json::array();
    for (const auto& s :
         *history::rememberedNeededSeries(ctx.db(), argInt(args, "now"), argInt(args, "localOffsetMinutes")))
      series.push_back(history::historySeriesJson(s));
    return Json{{"series", series}};
  });
  registry.add("history.plan", Access::Read, [](Context& ctx, const Json& args) {
    const std::int64_t now = argInt(args, "now");
    const std::string kind = argString(args, "kind");
    if (kind != "price" && kind != "fx")
      throw CoreError(error_code::kInvalidArgument, "Argument kind must be price or fx", Json{{"kind", "unknown"}});
    Json out = Json::array();
    for (const auto& s : *history::rememberedNeededSeries(ctx.db(), now, argInt(args, "localOffsetMinutes"))) {
      if (s.isPrice() != (kind == "price") || !history::isDue(s, now)) continue;
      Json item = history::historySeriesJson(s);
      item["missing"] = spansJson(history::missingRanges(s));
      out.push_back(std::move(item));
    }
    return out;
  });
  registry.add("history.missingRanges", Access::Plain, [](Context&, const Json& args) {
    return spansJson(history::missingRanges(history::historySeriesOf(argValue(args, "series"))));
  });
  registry.add("history.storeSeries", Access::Write, [](Context& ctx, const Json& args) {
    const std::string key = argString(args, "seriesKey");
    if (!key.starts_with("PX:") && !key.starts_with("FX:"))
      throw CoreError(error_code::kInvalidArgument, "Unknown series key " + key, Json{{"seriesKey", "unknown kind"}});
    const std::string neededFrom = argString(args, "neededFrom"), neededTo = argString(args, "neededTo");
    auto rows = history::downloadedRowsOf(argOptional(args, "rows"), key.starts_with("PX:"));
    auto outcome = history::storeSeries(ctx.db(), key, neededFrom, neededTo, rows, argInt(args, "now"));
    return Json{{"stored", outcome.stored},
                {"error", outcome.error ? Json(*outcome.error) : Json(nullptr)},
                {"rows", outcome.rows}};
  });
  registry.add("history.recordFailure", Access::Write, [](Context& ctx, const Json& args) {
    history::recordFailure(ctx.db(), argString(args, "seriesKey"), argString(args, "error"), argInt(args, "now"));
    return Json(nullptr);
  });
  registry.add("history.sheetHistoryPlan", Access::Plain, [](Context& ctx, const Json& args) {
    market::PriceSource source = sourceArg(ctx, args);
    if (!source.mapping.sheet || source.mapping.sheet->key.empty())
      throw CoreError(ErrorCode::NotSheetSource, "Źródło nie jest arkuszem Vexilora");
    const std::string host = argString(args, "sheetsHost");
    Json tabs = Json::array();
    for (const auto& [role, gid] : history::sheetHistoryTabs(source))
      tabs.push_back(
          {{"role", role}, {"gid", gid}, {"url", market::publishedSheetCsvUrl(source.mapping.sheet->key, gid, host)}});
    return Json{
        {"tabs", tabs},
        {"decimalSeparator", source.mapping.decimalSeparator ? Json(*source.mapping.decimalSeparator) : Json(nullptr)}};
  });
  registry.add("history.hasSheetHistory", Access::Plain,
               [](Context& ctx, const Json& args) { return Json(history::hasSheetHistory(sourceArg(ctx, args))); });
  registry.add("history.isSheetHistoryDue", Access::Plain, [](Context& ctx, const Json& args) {
    const Json& record = argValue(args, "source");
    auto readAt = record.is_object() ? optionalInt(record.value("historyReadAt", Json())) : std::nullopt;
    return Json(history::isSheetHistoryDue(sourceArg(ctx, args), readAt, argInt(args, "now")));
  });
  registry.add("history.storeSheetHistory", Access::Write, [](Context& ctx, const Json& args) {
    market::PriceSource source = sourceArg(ctx, args);
    auto rows = history::sheetHistoryRowsOf(argOptional(args, "rows"));
    auto outcome = history::storeSheetHistory(ctx.db(), source, rows, argInt(args, "now"));
    return Json{{"rows", outcome.rows}, {"skipped", outcome.skipped}};
  });
  registry.add("history.markSheetHistoryRead", Access::Write, [](Context& ctx, const Json& args) {
    history::markSheetHistoryRead(ctx.db(), argString(args, "sourceId"), argInt(args, "now"));
    return Json(nullptr);
  });
  registry.add("history.gapLamp", Access::Plain, [](Context&, const Json& args) {
    std::vector<history::PriceGap> priceGaps;
    std::vector<std::string> missingFx;
    Json gaps = argOptional(args, "gaps");
    if (gaps.is_object()) {
      for (const auto& gap : gaps.value("priceGaps", Json::array()))
        if (gap.is_object() && gap.value("ticker", Json()).is_string())
          priceGaps.push_back({gap["ticker"].get<std::string>(), optionalInt(gap.value("maxAgeDays", Json()))});
      for (const auto& code : gaps.value("missingFx", Json::array()))
        if (code.is_string()) missingFx.push_back(code.get<std::string>());
    }
    return history::gapLampJson(history::syncGapLamp(seriesArg(args), priceGaps, missingFx));
  });
  registry.add("history.benchmarkStatus", Access::Plain, [](Context&, const Json& args) {
    const Json& result = argValue(args, "result");
    history::BenchmarkResult r{
        argString(result, "status"), argString(result, "ticker"),
        result.value("baseDate", Json()).is_string() ? result["baseDate"].get<std::string>() : std::string()};
    Json first = argOptional(args, "firstCloseDate");
    std::optional<std::string> firstClose = first.is_string() ? std::optional(first.get<std::string>()) : std::nullopt;
    return Json(history::benchmarkSyncStatus(r, seriesArg(args), argString(args, "currency"), firstClose));
  });
  registry.add("history.close", Access::Read, [](Context& ctx, const Json& args) {
    auto index = history::HistoryIndex::load(ctx.db(), argInt(args, "localOffsetMinutes"));
    auto close = index.close(argString(args, "ticker"), argString(args, "date"));
    if (!close) return Json(nullptr);
    return Json{{"close", close->close.toString()}, {"currency", close->currency}, {"date", close->date}};
  });
  registry.add("history.fxMid", Access::Read, [](Context& ctx, const Json& args) {
    auto index = history::HistoryIndex::load(ctx.db(), argInt(args, "localOffsetMinutes"));
    auto mid = index.fxMid(argString(args, "currency"), argString(args, "date"));
    return mid ? Json(mid->toString()) : Json(nullptr);
  });
  registry.add("history.firstCloseDate", Access::Read, [](Context& ctx, const Json& args) {
    auto index = history::HistoryIndex::load(ctx.db(), argInt(args, "localOffsetMinutes"));
    auto first = index.firstCloseDate(argString(args, "ticker"));
    return first ? Json(*first) : Json(nullptr);
  });
}

}  // namespace vexilor
