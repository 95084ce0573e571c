// Own price sources: building requests and reading their answers. The page downloads; every
// operation here is a decision about what to ask for or what an answer means. A source is the
// price-source record (`source`) or, where noted, the stored one named by `sourceId`. Dates: `today`,
// or `now` with `localOffsetMinutes`.
//
//   ownSource.placeholders        (plain) {text} -> names between braces, in order
//   ownSource.usesPlaceholder     (plain) {source, name} -> boolean
//   ownSource.buildRequest        (plain) {source, sourceTicker?, from?, to?, sheetsHost}
//                                 -> {url, headers, secret?}; the URL's host is checked
//   ownSource.planRequest         (plain) {source, purpose: price|history|test, sourceTicker?, from?, to?,
//                                 sheetsHost, today} -> {url, headers, secret?, requestKey, cacheKey?}
//   ownSource.parseCsv            (plain) {text, delimiter} -> [[cell]]
//   ownSource.detectCsvDelimiter  (plain) {text} -> "," | ";" | "\t"
//   ownSource.isValidJsonPath     (plain) {path} -> boolean
//   ownSource.parseDecimalText    (plain) {text, separator} -> decimal text | error invalid_number
//   ownSource.detectDecimalSeparator (plain) {texts} -> "," | "." | null
//   ownSource.parseDateValue      (plain) {value} -> YYYY-MM-DD | error invalid_date
//   ownSource.isSheetLoadingValue (plain) {text} -> boolean
//   ownSource.parseResponse       (plain) {text, source, today, sourceTicker?, collectDropped?}
//                                 -> {rows: [{date, price, ticker?}], dropped?: [{ticker, row, value, reason}]}
//   ownSource.rowStatus           (plain) {text, source, today, sourceTicker} -> {status, detail, rows}
//   ownSource.sheetRowActivity    (plain) {text, source} -> {active, inactive}
//   ownSource.detectResponseDecimalSeparator (plain) {text, source} -> "," | "." | null
//   ownSource.hostNotAllowedMessage (plain) {host, sheetsHost} -> text
//   ownSource.isHostNotAllowedMessage (plain) {text} -> boolean
//   ownSource.maskApiKey          (plain) {text, source} -> text
//   ownSource.planCurrent         (read)  {source|sourceId, tickers: [{ticker, sourceTicker}]}
//                                 -> {toPrice, benchmarks, limit}
//   ownSource.priceAnswer         (plain) {source, text | httpStatus, toPrice, benchmarks?, today}
//                                 -> {results, benchmarkResults, rows, statuses, activeRows}
//   ownSource.persistCurrent      (write) {source|sourceId, results, rows, benchmarkResults, statuses, now,
//                                 localOffsetMinutes | cutoff} -> null
//   ownSource.recordAttempt       (write) {source|sourceId, error?: text | {message, fields}, activeRows?,
//                                 tickers?, now} -> the patch of the source record
//   ownSource.historyAnswer       (plain) {source, sourceTicker, text, from?, to?, today, cutoff}
//                                 -> [{date, price, ticker?}]
//   ownSource.testResult          (plain) {source, sourceTicker, text | failure: {status} | {message}, today}
//                                 -> {rows, first, newest, newestPrice, detectedSeparator?, dropped?} | {kind, ...}
//   ownSource.claimedAssets       (read)  {source|sourceId} -> [{ticker, sourceTicker}]
//
// The user's price sources: the record rules and the changes the settings screens make.
//   ownSource.validate            (plain) {payload, sheetsHost} -> {value} | {problem: {field, message}}
//   ownSource.validateList        (plain) {sources} -> the first problem's message | null
//   ownSource.errorText           (plain) {failure, sheetsHost} -> the Polish text of a failed test
//   ownSource.needsApiKey         (plain) {source} -> boolean
//   ownSource.storedMapping       (plain) {payload} -> the mapping as stored (payload already cleaned)
//   ownSource.snapshot            (read)  {} -> {sources, assets, catalogs, sourceless}
//   ownSource.save                (write) {payload, id?, now, sheetsHost} -> {id, moved: [{type, from}]}
//   ownSource.delete              (write) {id} -> null
//   ownSource.setTypes            (write) {id, types, now} -> {moved}
//   ownSource.inspectPricesTab    (plain) {text, gid, columns, heldTickers, today}
//                                 -> {rows, tickers, dropped, decimalSeparator, active, inactiveHeld}
//
// Errors: own_source (fields = {kind, ...}), http_status ({status}), source_template, json_path,
// sheet_template.
#include "api/engine.h"
#include "market/market_args.h"
#include "own_source/answer_json.h"
#include "own_source/csv.h"
#include "own_source/own_source.h"
#include "own_source/own_source_client.h"
#include "own_source/source_rules.h"
#include "own_source/source_store.h"
#include "prices/price_routing.h"
#include "prices/price_store.h"
#include "prices/price_values.h"
#include "util/error.h"
#include "util/numbers.h"

namespace vexilor {
namespace {

using market::PriceSource;

Json rowsJson(const std::vector<market::PriceRow>& rows) {
  Json out = Json::array();
  for (const auto& row : rows) out.push_back(row.toJson());
  return out;
}

Json droppedJson(const std::vector<market::DroppedRow>& dropped) {
  Json out = Json::array();
  for (const auto& row : dropped) out.push_back(row.toJson());
  return out;
}

Json orNull(const std::optional<std::string>& value) { return value ? Json(*value) : Json(nullptr); }

}  // namespace

void registerOwnSourceOperations(Registry& registry) {
  registry.add("ownSource.placeholders", Access::Plain,
               [](Context&, const Json& args) { return Json(market::templatePlaceholders(argString(args, "text"))); });
  registry.add("ownSource.usesPlaceholder", Access::Plain, [](Context& ctx, const Json& args) {
    return Json(market::usesPlaceholder(sourceArg(ctx, args), argString(args, "name")));
  });
  registry.add("ownSource.buildRequest", Access::Plain, [](Context& ctx, const Json& args) {
    auto request = market::buildSourceRequest(
        sourceArg(ctx, args), {optionalArg(args, "sourceTicker"), optionalArg(args, "from"), optionalArg(args, "to")});
    market::checkSourceHost(request.url, argString(args, "sheetsHost"));
    Json headers = Json::object();
    for (const auto& [name, value] : request.headers) headers[name] = value;
    Json out = {{"url", request.url}, {"headers", headers}};
    if (request.secret) out["secret"] = *request.secret;
    return out;
  });
  registry.add("ownSource.planRequest", Access::Plain, [](Context& ctx, const Json& args) {
    return market::planRequest(sourceArg(ctx, args), argString(args, "purpose"), optionalArg(args, "sourceTicker"),
                               optionalArg(args, "from"), optionalArg(args, "to"), todayArg(args),
                               argString(args, "sheetsHost"));
  });
  registry.add("ownSource.parseCsv", Access::Plain, [](Context&, const Json& args) {
    return Json(market::parseCsv(argString(args, "text"), optionalArg(args, "delimiter").value_or("auto")));
  });
  registry.add("ownSource.detectCsvDelimiter", Access::Plain,
               [](Context&, const Json& args) { return Json(market::detectCsvDelimiter(argString(args, "text"))); });
  registry.add("ownSource.isValidJsonPath", Access::Plain,
               [](Context&, const Json& args) { return Json(market::isValidJsonPath(argString(args, "path"))); });
  registry.add("ownSource.parseDecimalText", Access::Plain, [](Context&, const Json& args) {
    const std::string text = argString(args, "text");
    auto value = market::parseDecimalText(text, argString(args, "separator"));
    if (!value) throw CoreError(ErrorCode::InvalidNumber, "Not a number: " + text);
    return Json(value->toString());
  });
  registry.add("ownSource.detectDecimalSeparator", Access::Plain, [](Context&, const Json& args) {
    const Json& texts = argValue(args, "texts");
    std::vector<std::string> list;
    if (texts.is_array())
      for (const auto& t : texts)
        if (t.is_string()) list.push_back(t.get<std::string>());
    return orNull(market::detectDecimalSeparator(list));
  });
  registry.add("ownSource.parseDateValue", Access::Plain, [](Context&, const Json& args) {
    const Json& value = argValue(args, "value");
    const std::string text = value.is_string() ? value.get<std::string>() : value.dump();
    auto date = market::parseDateValue(text);
    if (!date) throw CoreError(ErrorCode::InvalidDate, "Not a date: " + text);
    return Json(*date);
  });
  registry.add("ownSource.isSheetLoadingValue", Access::Plain,
               [](Context&, const Json& args) { return Json(market::isSheetLoadingValue(argString(args, "text"))); });
  registry.add("ownSource.parseResponse", Access::Plain, [](Context& ctx, const Json& args) {
    const bool collect = args.value("collectDropped", false);
    std::vector<market::DroppedRow> dropped;
    auto rows =
        market::parsePriceResponse(argString(args, "text"), sourceArg(ctx, args),
                                   {todayArg(args), optionalArg(args, "sourceTicker"), collect ? &dropped : nullptr});
    Json out = {{"rows", rowsJson(rows)}};
    if (collect) out["dropped"] = droppedJson(dropped);
    return out;
  });
  registry.add("ownSource.rowStatus", Access::Plain, [](Context& ctx, const Json& args) {
    PriceSource source = sourceArg(ctx, args);
    auto status = market::rowStatusFromRows(market::rawPriceRows(argString(args, "text"), source), source,
                                            todayArg(args), argString(args, "sourceTicker"));
    return Json{{"status", status.status}, {"detail", orNull(status.detail)}, {"rows", rowsJson(status.rows)}};
  });
  registry.add("ownSource.sheetRowActivity", Access::Plain, [](Context& ctx, const Json& args) {
    auto activity = market::sheetRowActivity(market::rawPriceRows(argString(args, "text"), sourceArg(ctx, args)));
    return Json{{"active", activity.active}, {"inactive", activity.inactive}};
  });
  registry.add("ownSource.detectResponseDecimalSeparator", Access::Plain, [](Context& ctx, const Json& args) {
    return orNull(
        market::detectResponseDecimalSeparator(market::rawPriceRows(argString(args, "text"), sourceArg(ctx, args))));
  });
  registry.add("ownSource.hostNotAllowedMessage", Access::Plain, [](Context&, const Json& args) {
    return Json(market::hostNotAllowedMessage(argString(args, "host"), argString(args, "sheetsHost")));
  });
  registry.add("ownSource.isHostNotAllowedMessage", Access::Plain, [](Context&, const Json& args) {
    return Json(market::isHostNotAllowedMessage(argString(args, "text")));
  });
  registry.add("ownSource.maskApiKey", Access::Plain, [](Context& ctx, const Json& args) {
    return Json(market::maskApiKey(argString(args, "text"), sourceArg(ctx, args)));
  });
  registry.add("ownSource.planCurrent", Access::Read, [](Context& ctx, const Json& args) {
    return market::planCurrent(ctx.db(), sourceArg(ctx, args), argValue(args, "tickers"));
  });
  registry.add("ownSource.priceAnswer", Access::Plain, [](Context& ctx, const Json& args) {
    std::optional<std::int64_t> status;
    if (args.contains("httpStatus") && !args["httpStatus"].is_null()) status = argInt(args, "httpStatus");
    return market::priceAnswer(sourceArg(ctx, args), optionalArg(args, "text"), status, argValue(args, "toPrice"),
                               args.value("benchmarks", Json::array()), todayArg(args), ctx.log);
  });
  registry.add("ownSource.persistCurrent", Access::Write, [](Context& ctx, const Json& args) {
    market::persistCurrent(ctx.db(), sourceArg(ctx, args), args.value("results", Json::object()),
                           args.value("rows", Json::array()), args.value("benchmarkResults", Json::object()),
                           args.value("statuses", Json::object()), argInt(args, "now"), cutoffArg(args));
    return Json(nullptr);
  });
  registry.add("ownSource.recordAttempt", Access::Write, [](Context& ctx, const Json& args) {
    market::AttemptOutcome outcome;
    const Json error = args.value("error", Json());
    if (error.is_string()) {
      outcome.error = error.get<std::string>();
    } else if (error.is_object()) {
      // A failure crossing back from the page: its message, and the counted rows of a sheet refused
      // for too many active rows.
      outcome.error = error.value("message", std::string("Unknown error"));
      const Json fields = error.value("fields", Json::object());
      if (fields.is_object() && fields.value("kind", "") == "TooManyActiveRows" && fields.contains("active"))
        outcome.activeRows = fields["active"].is_number_float() ? numbers::clampToInt64(fields["active"].get<double>())
                                                                : fields["active"].get<std::int64_t>();
    }
    if (args.contains("activeRows") && !args["activeRows"].is_null()) outcome.activeRows = argInt(args, "activeRows");
    if (args.contains("tickers") && args["tickers"].is_array())
      for (const auto& t : args["tickers"])
        if (t.is_string()) outcome.tickers.push_back(t.get<std::string>());
    return market::recordAttempt(ctx.db(), sourceArg(ctx, args), outcome, argInt(args, "now"), ctx.log);
  });
  registry.add("ownSource.historyAnswer", Access::Plain, [](Context& ctx, const Json& args) {
    std::optional<market::DateRange> range;
    auto from = optionalArg(args, "from"), to = optionalArg(args, "to");
    if (from && to) range = market::DateRange{*from, *to};
    return market::historyAnswer(sourceArg(ctx, args), argString(args, "text"), argString(args, "sourceTicker"), range,
                                 todayArg(args), cutoffArg(args));
  });
  registry.add("ownSource.testResult", Access::Plain, [](Context& ctx, const Json& args) {
    return market::testResult(sourceArg(ctx, args), optionalArg(args, "text"), args.value("failure", Json()),
                              argString(args, "sourceTicker"), todayArg(args));
  });
  registry.add("ownSource.claimedAssets", Access::Read,
               [](Context& ctx, const Json& args) { return market::claimedAssets(ctx.db(), sourceArg(ctx, args)); });

  registry.add("ownSource.validate", Access::Plain, [](Context&, const Json& args) {
    auto checked = market::validatePriceSource(argValue(args, "payload"), argString(args, "sheetsHost"));
    if (checked.problem)
      return Json{{"problem", {{"field", checked.problem->field}, {"message", checked.problem->message}}}};
    return Json{{"value", *checked.value}};
  });
  registry.add("ownSource.validateList", Access::Plain, [](Context&, const Json& args) {
    return orNull(market::priceSourceListProblem(argValue(args, "sources")));
  });
  registry.add("ownSource.errorText", Access::Plain, [](Context&, const Json& args) {
    return Json(market::ownSourceErrorText(argValue(args, "failure"), argString(args, "sheetsHost")));
  });
  registry.add("ownSource.needsApiKey", Access::Plain,
               [](Context&, const Json& args) { return Json(market::needsApiKey(argValue(args, "source"))); });
  registry.add("ownSource.storedMapping", Access::Plain,
               [](Context&, const Json& args) { return market::storedMapping(argValue(args, "payload")); });
  registry.add("ownSource.snapshot", Access::Read,
               [](Context& ctx, const Json&) { return market::priceSourcesSnapshot(ctx.db(), ctx.rows()); });
  registry.add("ownSource.save", Access::Write, [](Context& ctx, const Json& args) {
    return market::savePriceSource(ctx.db(), ctx.rows(), argValue(args, "payload"), optionalArg(args, "id"),
                                   argInt(args, "now"), argString(args, "sheetsHost"));
  });
  registry.add("ownSource.delete", Access::Write, [](Context& ctx, const Json& args) {
    market::deletePriceSource(ctx.db(), argString(args, "id"));
    return Json(nullptr);
  });
  registry.add("ownSource.inspectPricesTab", Access::Plain, [](Context&, const Json& args) {
    return market::inspectSheetPricesTab(argString(args, "text"), argString(args, "gid"), args.value("columns", Json()),
                                         args.value("heldTickers", Json::array()), todayArg(args));
  });
  registry.add("ownSource.setTypes", Access::Write, [](Context& ctx, const Json& args) {
    return market::setPriceSourceTypes(ctx.db(), ctx.rows(), argString(args, "id"), argValue(args, "types"),
                                       argInt(args, "now"));
  });
}

}  // namespace vexilor
