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
#include "own_source/own_source_json.h"
#include "own_source/source_rules.h"
#include "own_source/source_store.h"
#include "prices/price_routing.h"
#include "prices/price_store.h"
#include "prices/price_values.h"
#include "prices/prices_json.h"
#include "util/error.h"
#include "util/numbers.h"

namespace vexilor {
namespace {

using market::PriceSource;

using market::droppedRowsJson;
using market::priceRowsJson;

Json orNull(const std::optional<std::string>& value) { return value ? Json(*value) : Json(nullptr); }

// The texts of a list; other entries and anything but a list give nothing.
std::vector<std::string> textsOf(const Json& list) {
  std::vector<std::string> out;
  if (list.is_array())
    for (const auto& item : list)
      if (item.is_string()) out.push_back(item.get<std::string>());
  return out;
}

Json movedJson(const std::vector<market::MovedType>& moved) {
  Json out = Json::array();
  for (const auto& m : moved) out.push_back({{"type", m.type}, {"from", m.from}});
  return out;
}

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
    return market::plannedRequestJson(market::planRequest(
        sourceArg(ctx, args), argString(args, "purpose"), optionalArg(args, "sourceTicker"), optionalArg(args, "from"),
        optionalArg(args, "to"), todayArg(args), argString(args, "sheetsHost")));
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
    Json out = {{"rows", priceRowsJson(rows)}};
    if (collect) out["dropped"] = droppedRowsJson(dropped);
    return out;
  });
  registry.add("ownSource.rowStatus", Access::Plain, [](Context& ctx, const Json& args) {
    PriceSource source = sourceArg(ctx, args);
    auto status = market::rowStatusFromRows(market::rawPriceRows(argString(args, "text"), source), source,
                                            todayArg(args), argString(args, "sourceTicker"));
    return Json{{"status", status.status}, {"detail", orNull(status.detail)}, {"rows", priceRowsJson(status.rows)}};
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
    PriceSource source = sourceArg(ctx, args);
    auto tickers = market::tickersToPriceOf(argValue(args, "tickers"));
    return market::currentPlanJson(market::planCurrent(ctx.db(), source, tickers));
  });
  registry.add("ownSource.priceAnswer", Access::Plain, [](Context& ctx, const Json& args) {
    std::optional<std::int64_t> status;
    if (args.contains("httpStatus") && !args["httpStatus"].is_null()) status = argInt(args, "httpStatus");
    PriceSource source = sourceArg(ctx, args);
    auto text = optionalArg(args, "text");
    auto toPrice = market::tickerEntriesOf(argValue(args, "toPrice"));
    auto benchmarks = market::tickerEntriesOf(args.value("benchmarks", Json::array()));
    return market::answerPricesJson(
        market::priceAnswer(source, text, status, toPrice, benchmarks, todayArg(args), ctx.log));
  });
  registry.add("ownSource.persistCurrent", Access::Write, [](Context& ctx, const Json& args) {
    PriceSource source = sourceArg(ctx, args);
    const std::int64_t now = argInt(args, "now");
    const std::string cutoff = cutoffArg(args);
    auto fetched = market::fetchedPricesFromJson(
        args.value("results", Json::object()), args.value("rows", Json::array()),
        args.value("benchmarkResults", Json::object()), args.value("statuses", Json::object()), cutoff);
    market::persistCurrent(ctx.db(), source, fetched, now, cutoff);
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
    return market::sourcePatchJson(
        market::recordAttempt(ctx.db(), sourceArg(ctx, args), outcome, argInt(args, "now"), ctx.log));
  });
  registry.add("ownSource.historyAnswer", Access::Plain, [](Context& ctx, const Json& args) {
    std::optional<market::DateRange> range;
    auto from = optionalArg(args, "from"), to = optionalArg(args, "to");
    if (from && to) range = market::DateRange{*from, *to};
    return priceRowsJson(market::historyAnswer(sourceArg(ctx, args), argString(args, "text"),
                                               argString(args, "sourceTicker"), range, todayArg(args),
                                               cutoffArg(args)));
  });
  registry.add("ownSource.testResult", Access::Plain, [](Context& ctx, const Json& args) {
    return market::testOutcomeJson(market::testResult(sourceArg(ctx, args), optionalArg(args, "text"),
                                                      market::downloadFailureOf(args.value("failure", Json())),
                                                      argString(args, "sourceTicker"), todayArg(args)));
  });
  registry.add("ownSource.claimedAssets", Access::Read, [](Context& ctx, const Json& args) {
    Json out = Json::array();
    for (const auto& claimed : market::claimedAssets(ctx.db(), sourceArg(ctx, args)))
      out.push_back({{"ticker", claimed.ticker}, {"sourceTicker", claimed.sourceTicker}});
    return out;
  });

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
    auto saved = market::savePriceSource(ctx.db(), ctx.rows(), argValue(args, "payload"), optionalArg(args, "id"),
                                         argInt(args, "now"), argString(args, "sheetsHost"));
    return Json{{"id", saved.id}, {"moved", movedJson(saved.moved)}};
  });
  registry.add("ownSource.delete", Access::Write, [](Context& ctx, const Json& args) {
    market::deletePriceSource(ctx.db(), argString(args, "id"));
    return Json(nullptr);
  });
  registry.add("ownSource.inspectPricesTab", Access::Plain, [](Context&, const Json& args) {
    const std::string text = argString(args, "text"), gid = argString(args, "gid");
    market::PricesTabColumns columns;
    const Json given = args.value("columns", Json());
    for (auto [field, into] : {std::pair{"ticker", &columns.ticker},
                               {"price", &columns.price},
                               {"currency", &columns.currency},
                               {"date", &columns.date}})
      if (given.is_object() && given.contains(field) && given[field].is_string())
        *into = given[field].get<std::string>();
    auto inspection = market::inspectSheetPricesTab(text, gid, columns,
                                                    textsOf(args.value("heldTickers", Json::array())), todayArg(args));
    return Json{{"rows", inspection.rows},
                {"tickers", inspection.tickers},
                {"dropped", droppedRowsJson(inspection.dropped)},
                {"decimalSeparator", orNull(inspection.decimalSeparator)},
                {"active", inspection.active},
                {"inactiveHeld", inspection.inactiveHeld}};
  });
  registry.add("ownSource.setTypes", Access::Write, [](Context& ctx, const Json& args) {
    const std::string id = argString(args, "id");
    auto types = textsOf(argValue(args, "types"));
    return Json{
        {"moved", movedJson(market::setPriceSourceTypes(ctx.db(), ctx.rows(), id, types, argInt(args, "now")))}};
  });
}

}  // namespace vexilor
