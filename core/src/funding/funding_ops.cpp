// Purchase funding: the automatic deposits that pay for purchases.
//
//   funding.purchaseCost      (read)  {purchase, account} -> money (positive, in the account's currency)
//   funding.availableCash     (read)  {accountId, date, excludeBuyId?} -> money
//   funding.plan              (read)  {purchase, choice: {funding: EXTERNAL | ACCOUNT_CASH, topUp?}, now, asset?}
//                                     -> {status: "ready", buy, deposit | null} | {status: "shortfall", available,
//                                     shortfall}
//   funding.savePurchase      (write) {purchase, choice, now} -> the plan; a ready plan is written whole
//   funding.deleteDeposits    (write) {purchaseIds} -> number removed
//   funding.deletePurchase    (write) {purchaseId} -> null
//   funding.detectMode        (read)  {purchase} -> "EXTERNAL" | "ACCOUNT_CASH"
//   funding.resplit           (write) {purchaseId, newRows, now} -> null
//   funding.move              (write) {purchaseIds, subPortfolioId | null, now} -> null
//   funding.backfill          (write) {accountId, purchaseIds, now} -> number created
#include "api/engine.h"
#include "api/record_json.h"
#include "db/write_checks.h"
#include "funding/funding.h"
#include "util/error.h"
#include "valuation/error_codes.h"
#include "valuation/store.h"

namespace vexilor {
namespace {

using namespace funding;

// Reads the required choice object. Only the strings EXTERNAL and ACCOUNT_CASH are accepted for
// funding; a missing, non-string or unknown value stops the call with a validation error naming
// the field. For example, {"funding": "EXTERNAL"} gives External with topUp left false.
FundingChoice choiceArg(const Json& args) {
  const Json& c = argValue(args, "choice");
  if (!c.is_object() || !c.contains("funding") || !c["funding"].is_string())
    throw CoreError(codes::kValidation, "Wybierz sposób finansowania zakupu", Json{{"funding", "required"}});
  std::string mode = c["funding"].get<std::string>();
  FundingChoice choice;
  if (mode == "EXTERNAL")
    choice.funding = FundingMode::External;
  else if (mode == "ACCOUNT_CASH")
    choice.funding = FundingMode::AccountCash;
  else
    throw CoreError(codes::kValidation, "Nieznany sposób finansowania: " + mode, Json{{"funding", "unknown"}});
  // An absent or null topUp keeps the default of false. Any other non-boolean value is refused
  // rather than coerced.
  if (c.contains("topUp") && !c["topUp"].is_null()) {
    if (!c["topUp"].is_boolean())
      throw CoreError(codes::kValidation, "topUp must be a boolean", Json{{"topUp", "boolean"}});
    choice.topUp = c["topUp"].get<bool>();
  }
  return choice;
}

// Accepts only an array whose elements are all strings; one bad element fails the whole argument.
// An empty array gives an empty list. Duplicates are passed on as given.
std::vector<std::string> idsArg(const Json& args, const char* name) {
  const Json& list = argValue(args, name);
  if (!list.is_array())
    throw CoreError(error_code::kInvalidArgument, std::string("Argument ") + name + " must be a list of ids");
  std::vector<std::string> ids;
  for (const auto& id : list) {
    if (!id.is_string())
      throw CoreError(error_code::kInvalidArgument, std::string("Argument ") + name + " must be a list of ids");
    ids.push_back(id.get<std::string>());
  }
  return ids;
}

// A ready plan reports buy and either its deposit or null. Any other plan is reported as a
// shortfall and dereferences both available and shortfall, so a plan that is not ready must carry
// both.
Json planJson(const FundingPlan& plan) {
  if (plan.ready)
    return Json{{"status", "ready"},
                {"buy", toJson(plan.buy)},
                {"deposit", plan.deposit ? toJson(*plan.deposit) : Json(nullptr)}};
  return Json{
      {"status", "shortfall"}, {"available", plan.available->toJson()}, {"shortfall", plan.shortfall->toJson()}};
}

// Every mode other than External is reported as ACCOUNT_CASH.
std::string modeName(FundingMode mode) { return mode == FundingMode::External ? "EXTERNAL" : "ACCOUNT_CASH"; }

}  // namespace

// Each handler turns its JSON arguments into records, calls the matching funding function and
// turns the result back into JSON. Read handlers only compute; write handlers change the database.
void registerFundingOperations(Registry& registry) {
  registry.add("funding.purchaseCost", Access::Read, [](Context&, const Json& args) {
    return purchaseCost(transactionFromJson(argValue(args, "purchase")), accountFromJson(argValue(args, "account")))
        .toJson();
  });
  registry.add("funding.availableCash", Access::Read, [](Context& ctx, const Json& args) {
    Json exclude = argOptional(args, "excludeBuyId");
    std::optional<std::string> excludeId;
    // An absent, null, non-string or empty excludeBuyId all mean that no purchase is left out.
    if (exclude.is_string() && !exclude.get<std::string>().empty()) excludeId = exclude.get<std::string>();
    return availableAccountCash(ctx.db(), argString(args, "accountId"), argInt(args, "date"), excludeId, &ctx.log)
        .toJson();
  });
  registry.add("funding.plan", Access::Read, [](Context& ctx, const Json& args) {
    Json asset = argOptional(args, "asset");
    std::optional<valuation::Asset> given;
    // A null asset is passed on as nullopt, so the planner works without one.
    if (!asset.is_null()) given = assetFromJson(asset);
    return planJson(planPurchaseFunding(ctx.db(), ctx.random, transactionFromJson(argValue(args, "purchase")),
                                        choiceArg(args), argInt(args, "now"), given));
  });
  registry.add("funding.savePurchase", Access::Write, [](Context& ctx, const Json& args) {
    return planJson(savePurchaseWithFunding(ctx.db(), ctx.random, transactionFromJson(argValue(args, "purchase")),
                                            choiceArg(args), argInt(args, "now")));
  });
  registry.add("funding.deleteDeposits", Access::Write, [](Context& ctx, const Json& args) {
    return Json(deleteFundingDeposits(ctx.db(), idsArg(args, "purchaseIds")));
  });
  registry.add("funding.deletePurchase", Access::Write, [](Context& ctx, const Json& args) {
    std::string id = argString(args, "purchaseId");
    // Deposits and sales have their own ways out; an automatic deposit goes only with its purchase.
    if (auto stored = valuation::findTransaction(ctx.db(), id); stored && stored->type != "BUY")
      throw CoreError(codes::kRefused, "Tu usuwa się tylko zakupy.");
    // An id that finds no stored transaction is not refused here; it goes on to
    // deletePurchaseWithFunding.
    deletePurchaseWithFunding(ctx.db(), id);
    return Json(nullptr);
  });
  registry.add("funding.detectMode", Access::Read, [](Context& ctx, const Json& args) {
    return Json(modeName(detectFundingMode(ctx.db(), transactionFromJson(argValue(args, "purchase")))));
  });
  registry.add("funding.resplit", Access::Write, [](Context& ctx, const Json& args) {
    const Json& list = argValue(args, "newRows");
    if (!list.is_array()) throw CoreError(error_code::kInvalidArgument, "Argument newRows must be a list");
    std::vector<valuation::Transaction> rows;
    // Every row is parsed and checked as a purchase before resplitting starts, so one bad row
    // fails the call before any funding is moved.
    for (const auto& row : list) {
      rows.push_back(transactionFromJson(row));
      write_checks::checkPurchase(rows.back());
    }
    resplitFundingDeposits(ctx.db(), ctx.random, argString(args, "purchaseId"), rows, argInt(args, "now"));
    return Json(nullptr);
  });
  registry.add("funding.move", Access::Write, [](Context& ctx, const Json& args) {
    // The key must be present, but its value may be null; null moves the deposits to no
    // sub-portfolio.
    Json id = argValue(args, "subPortfolioId");
    if (!id.is_null() && !id.is_string())
      throw CoreError(error_code::kInvalidArgument, "Argument subPortfolioId must be a string or null");
    // A string id must name an existing sub-portfolio before anything moves.
    if (id.is_string()) write_checks::requireSubPortfolio(ctx.db(), id.get<std::string>());
    moveFundingDeposits(ctx.db(), idsArg(args, "purchaseIds"),
                        id.is_null() ? std::nullopt : std::optional<std::string>(id.get<std::string>()),
                        argInt(args, "now"));
    return Json(nullptr);
  });
  registry.add("funding.backfill", Access::Write, [](Context& ctx, const Json& args) {
    // Returns how many deposits were created.
    return Json(backfillPurchaseFunding(ctx.db(), ctx.random, argString(args, "accountId"), idsArg(args, "purchaseIds"),
                                        argInt(args, "now")));
  });
}

}  // namespace vexilor
