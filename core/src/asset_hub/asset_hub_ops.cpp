// The asset dialog's operations. Every write runs in the engine's one savepoint, so a failure half way
// leaves nothing behind. Writes that need an exchange rate the core cannot fetch answer
// {status: "rate", currency, date, historical, failure} without writing; the page fetches the rate and
// repeats the call with `fxRate`.
//
//   assetHub.history          (read)  {assetId} -> transactions, newest first
//   assetHub.transferSources  (read)  {assetId} -> [{key, name, quantity}]
//   assetHub.countOnAccount   (read)  {assetId, accountId} -> number
//   assetHub.valuationAllowed (read)  {assetId} -> boolean
//   assetHub.readNumber       (plain) {text, allowNegative?} -> decimal text | null
//   assetHub.addTransaction   (write) {assetId, kind, direction?, quantity, price, date, accountId,
//                                      subPortfolioId?, funding: {external, topUp}, fxRate?, now,
//                                      localOffsetMinutes} -> outcome
//   assetHub.addDividend      (write) {assetId, date, amount, accountId, subPortfolioId?, fxRate?, now,
//                                      localOffsetMinutes} -> outcome
//   assetHub.transfer         (write) {assetId, sourceKey, targetKey, quantity, now, localOffsetMinutes}
//                                      -> rows written
//   assetHub.editTransaction  (write) {transactionId, values: {date, price, quantity, fee, accountId,
//                                      subPortfolioId?}, funding, fxRate?, now, localOffsetMinutes} -> outcome
//   assetHub.split            (write) {transactionId, quantity, now, localOffsetMinutes} -> {part1, part2}
//   assetHub.deleteTransaction (write) {transactionId} -> null
//   assetHub.moveToAccount    (write) {assetId, fromAccountId, toAccountId, now} -> number moved
//   assetHub.rename           (write) {assetId, ticker, type, now} -> null
//   assetHub.saveSettings     (write) {assetId, form, now, localOffsetMinutes} -> null
//   outcome: {status: "done", written} | {status: "rate", ...} | {status: "shortfall", available, shortfall}
#include "api/engine.h"
#include "api/record_json.h"
#include "asset_hub/asset_hub.h"
#include "settings/settings.h"
#include "util/error.h"

namespace vexilor {
namespace {

using namespace asset_hub;

// Missing or null gives an empty string. A number is passed on as its JSON text, so 12.5 arrives
// as "12.5" and the page may send amounts either as numbers or as text. Any other type throws
// kInvalidArgument.
std::string textArg(const Json& args, const char* name) {
  Json v = argOptional(args, name);
  if (v.is_null()) return {};
  if (v.is_number()) return v.dump();
  if (!v.is_string()) throw CoreError(error_code::kInvalidArgument, std::string("Argument ") + name + " must be text");
  return v.get<std::string>();
}

// Keeps absent or null (nullopt) apart from an empty string, which matters for `subPortfolioId`.
// Unlike textArg, a number is refused here.
std::optional<std::string> optionalText(const Json& args, const char* name) {
  Json v = argOptional(args, name);
  if (v.is_null()) return std::nullopt;
  if (!v.is_string()) throw CoreError(error_code::kInvalidArgument, std::string("Argument ") + name + " must be text");
  return v.get<std::string>();
}

// Absent or null means no rate was supplied, so the write may answer status "rate". Any JSON
// number is taken, integers included.
std::optional<double> rateArg(const Json& args) {
  Json v = argOptional(args, "fxRate");
  if (v.is_null()) return std::nullopt;
  if (!v.is_number()) throw CoreError(error_code::kInvalidArgument, "Argument fxRate must be a number");
  return v.get<double>();
}

// Requires `now` through argInt. `localOffsetMinutes` is read only when it is a JSON integer; a
// float such as 60.5, text or absence leaves the Clock default in place without any error.
Clock clockArg(const Json& args) {
  Clock clock;
  clock.now = argInt(args, "now");
  Json offset = argOptional(args, "localOffsetMinutes");
  if (offset.is_number_integer()) clock.localOffsetMinutes = offset.get<std::int64_t>();
  return clock;
}

// Never throws. A missing `funding`, a non-object `funding`, or a member that is not a boolean
// leaves that FundingRequest default unchanged, so `{"external": "yes"}` acts as if `external`
// were absent.
FundingRequest fundingArg(const Json& args) {
  FundingRequest request;
  Json f = argOptional(args, "funding");
  if (f.is_object()) {
    if (f.contains("external") && f["external"].is_boolean()) request.external = f["external"].get<bool>();
    if (f.contains("topUp") && f["topUp"].is_boolean()) request.topUp = f["topUp"].get<bool>();
  }
  return request;
}

// Rate and Shortfall return before the written list is built. They read `out.rate`, and `out.plan`
// with its `available` and `shortfall`, without checking them, so the Outcome must fill those for
// that status.
Json outcomeJson(const Outcome& out) {
  switch (out.status) {
    case Outcome::Status::Rate:
      return Json{{"status", "rate"},
                  {"currency", out.rate->currency},
                  {"date", out.rate->date},
                  {"historical", out.rate->historical},
                  {"failure", out.rate->failure}};
    case Outcome::Status::Shortfall:
      return Json{{"status", "shortfall"},
                  {"available", out.plan->available->toJson()},
                  {"shortfall", out.plan->shortfall->toJson()}};
    case Outcome::Status::Done:
      break;
  }
  // Only the Done case breaks out of the switch and reaches this point.
  Json written = Json::array();
  for (const auto& tx : out.written) written.push_back(toJson(tx));
  return Json{{"status", "done"}, {"written", written}};
}

// Non-object input gives an empty map, and members that are not strings are dropped, so `{"a":
// "x", "b": 2}` yields only `a -> x`.
std::map<std::string, std::string> textMap(const Json& value) {
  std::map<std::string, std::string> out;
  if (!value.is_object()) return out;
  for (const auto& [key, v] : value.items())
    if (v.is_string()) out[key] = v.get<std::string>();
  return out;
}

}  // namespace

// Each lambda is registered under its operation name with an access kind; the Plain operation
// never touches the Context.
void registerAssetHubOperations(Registry& registry) {
  registry.add("assetHub.history", Access::Read, [](Context& ctx, const Json& args) {
    Json out = Json::array();
    // Keeps the order loadAssetHistory returns.
    for (const auto& tx : loadAssetHistory(ctx.db(), argString(args, "assetId"))) out.push_back(toJson(tx));
    return out;
  });
  registry.add("assetHub.transferSources", Access::Read, [](Context& ctx, const Json& args) {
    Json out = Json::array();
    for (const auto& s : transferSources(ctx.db(), argString(args, "assetId")))
      out.push_back(Json{{"key", s.key}, {"name", s.name}, {"quantity", s.quantity.toString()}});
    return out;
  });
  registry.add("assetHub.countOnAccount", Access::Read, [](Context& ctx, const Json& args) {
    // The count comes back as a bare JSON number.
    return Json(countAssetTransactionsOnAccount(ctx.db(), argString(args, "assetId"), argString(args, "accountId")));
  });
  registry.add("assetHub.valuationAllowed", Access::Read, [](Context& ctx, const Json& args) {
    return Json(manualValuationAllowed(ctx.db(), argString(args, "assetId")));
  });
  registry.add("assetHub.readNumber", Access::Plain, [](Context&, const Json& args) {
    // Gives null when readTypedNumber refuses the text. A missing `text` becomes an empty string,
    // and a numeric `text` is read from its JSON form.
    auto value = readTypedNumber(textArg(args, "text"), argFlag(args, "allowNegative"));
    return value ? Json(value->toString()) : Json(nullptr);
  });
  registry.add("assetHub.addTransaction", Access::Write, [](Context& ctx, const Json& args) {
    QuickTransactionInput input;
    input.kind = argString(args, "kind");
    // Optional: an absent direction reaches the input as an empty string.
    input.direction = textArg(args, "direction");
    input.quantity = textArg(args, "quantity");
    input.price = textArg(args, "price");
    input.date = textArg(args, "date");
    input.accountId = textArg(args, "accountId");
    input.subPortfolioId = optionalText(args, "subPortfolioId");
    input.funding = fundingArg(args);
    input.fxRate = rateArg(args);
    // assetId and kind use the strict argString, while the remaining fields go through textArg, so
    // a missing field arrives empty and is left to addQuickTransaction to judge.
    return outcomeJson(addQuickTransaction(ctx.db(), ctx.random, argString(args, "assetId"), input, clockArg(args)));
  });
  registry.add("assetHub.addDividend", Access::Write, [](Context& ctx, const Json& args) {
    DividendInput input;
    input.date = textArg(args, "date");
    input.amount = textArg(args, "amount");
    input.accountId = textArg(args, "accountId");
    input.subPortfolioId = optionalText(args, "subPortfolioId");
    input.fxRate = rateArg(args);
    // Same outcome shape as addTransaction.
    return outcomeJson(addQuickDividend(ctx.db(), ctx.random, argString(args, "assetId"), input, clockArg(args)));
  });
  registry.add("assetHub.transfer", Access::Write, [](Context& ctx, const Json& args) {
    Json out = Json::array();
    // The reply is the transactions the transfer wrote, in the order returned, without an outcome
    // wrapper.
    for (const auto& tx :
         transferBetweenSubPortfolios(ctx.db(), ctx.random, argString(args, "assetId"), textArg(args, "sourceKey"),
                                      textArg(args, "targetKey"), textArg(args, "quantity"), clockArg(args)))
      out.push_back(toJson(tx));
    return out;
  });
  registry.add("assetHub.editTransaction", Access::Write, [](Context& ctx, const Json& args) {
    // The edited fields sit inside `values`, but `funding` and `fxRate` are read from the
    // top-level arguments so that a repeated call after a "rate" answer only adds `fxRate`.
    const Json& values = argValue(args, "values");
    if (!values.is_object()) throw CoreError(error_code::kInvalidArgument, "Argument values must be an object");
    EditInput input;
    input.date = textArg(values, "date");
    input.price = textArg(values, "price");
    input.quantity = textArg(values, "quantity");
    input.fee = textArg(values, "fee");
    input.accountId = textArg(values, "accountId");
    input.subPortfolioId = optionalText(values, "subPortfolioId");
    input.funding = fundingArg(args);
    input.fxRate = rateArg(args);
    return outcomeJson(
        saveTransactionEdit(ctx.db(), ctx.random, argString(args, "transactionId"), input, clockArg(args)));
  });
  registry.add("assetHub.split", Access::Write, [](Context& ctx, const Json& args) {
    // The quantity is text for splitHistoryTransaction to read; both resulting parts are returned.
    SplitParts parts = splitHistoryTransaction(ctx.db(), ctx.random, argString(args, "transactionId"),
                                               textArg(args, "quantity"), clockArg(args));
    return Json{{"part1", toJson(parts.part1)}, {"part2", toJson(parts.part2)}};
  });
  registry.add("assetHub.deleteTransaction", Access::Write, [](Context& ctx, const Json& args) {
    deleteHistoryTransaction(ctx.db(), argString(args, "transactionId"));
    return Json(nullptr);
  });
  registry.add("assetHub.moveToAccount", Access::Write, [](Context& ctx, const Json& args) {
    // Takes `now` directly with no local offset; the reply is the count moveAssetToAccount
    // returns.
    return Json(moveAssetToAccount(ctx.db(), argString(args, "assetId"), argString(args, "fromAccountId"),
                                   argString(args, "toAccountId"), argInt(args, "now")));
  });
  registry.add("assetHub.rename", Access::Write, [](Context& ctx, const Json& args) {
    // Non-string entries of the stored benchmark list are skipped before renameAsset sees it.
    std::vector<std::string> benchmarks;
    for (const auto& t : settings::listBenchmarkTickers(ctx.db()))
      if (t.is_string()) benchmarks.push_back(t.get<std::string>());
    renameAsset(ctx.db(), argString(args, "assetId"), argString(args, "ticker"), argString(args, "type"), benchmarks,
                argInt(args, "now"));
    return Json(nullptr);
  });
  registry.add("assetHub.saveSettings", Access::Write, [](Context& ctx, const Json& args) {
    const Json& form = argValue(args, "form");
    if (!form.is_object()) throw CoreError(error_code::kInvalidArgument, "Argument form must be an object");
    SettingsInput input;
    input.ticker = textArg(form, "ticker");
    input.type = textArg(form, "type");
    input.valuation = textArg(form, "valuation");
    input.valuationDate = textArg(form, "valuationDate");
    input.initialValuation = textArg(form, "initialValuation");
    input.initialValuationDate = textArg(form, "initialValuationDate");
    // Only string-valued dimension entries survive textMap.
    input.dimensions = textMap(argOptional(form, "dimensions"));
    input.copyFromCatalog = argFlag(form, "copyFromCatalog");
    Json catalog = argOptional(form, "catalogEntry");
    // A catalogEntry that is absent or not an object leaves catalogName and catalogDimensions at
    // their defaults.
    if (catalog.is_object()) {
      input.catalogName = optionalText(catalog, "name");
      input.catalogDimensions = textMap(argOptional(catalog, "dimensions"));
    }
    input.dividendPerShare = textArg(form, "dividendPerShare");
    input.managementMode = textArg(form, "managementMode");
    input.subPortfolioId = optionalText(form, "subPortfolioId");
    // The whole form is collected before this single call, so argument errors throw before
    // anything is written.
    saveAssetSettings(ctx.db(), argString(args, "assetId"), input, clockArg(args));
    return Json(nullptr);
  });
}

}  // namespace vexilor
