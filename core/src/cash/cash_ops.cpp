// Cash operations and the cash ledger.
//
//   cash.addOperation    (write) {type: DEPOSIT | WITHDRAWAL, values, now} -> the transaction
//   cash.updateOperation (write) {id, values, now} -> the transaction
//   cash.deleteOperation (write) {id} -> null
//   cash.ledger          (read)  {accountId | null} -> {accounts: {id: account}, rows}; rows newest first:
//                                {tx, accountId, kind, delta, leftOut, balanceAfter, assetName, fee, editable,
//                                deletable}
//   cash.checkNegative   (read)  {change: {kind: "delete", id} | {kind: "edit", id, next: values}}
//                                -> {amount, date, accountId, account} | null
//   values: {accountId, amount (decimal text), date (YYYY-MM-DD), subPortfolioId?, notes?}
#include "api/engine.h"
#include "api/record_json.h"
#include "cash/cash_ledger.h"
#include "util/error.h"
#include "valuation/store.h"

namespace vexilor {
namespace {

using namespace cash;

std::string textOf(const Json& object, const char* name) {
  if (!object.is_object() || !object.contains(name) || object[name].is_null()) return {};
  const Json& v = object[name];
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number()) return v.dump();
  throw CoreError(error_code::kInvalidArgument, std::string("Field ") + name + " must be text");
}

std::optional<std::string> optionalOf(const Json& object, const char* name) {
  std::string v = textOf(object, name);
  if (v.empty()) return std::nullopt;
  return v;
}

CashOperationValues valuesArg(const Json& args, const char* name) {
  const Json& v = argValue(args, name);
  if (!v.is_object())
    throw CoreError(error_code::kInvalidArgument, std::string("Argument ") + name + " must be an object");
  return CashOperationValues{textOf(v, "accountId"), textOf(v, "amount"), textOf(v, "date"),
                             optionalOf(v, "subPortfolioId"), optionalOf(v, "notes")};
}

}  // namespace

namespace cash {

// Each account is written once and each row names it by id: a long-held portfolio has thousands of
// rows on a few accounts, and repeating the account in every row made the answer several times
// longer to build, send and read. Objects are filled in place, since a braced list copies every
// nested value it holds.
Json ledgerAnswer(const std::vector<LedgerRow>& rows) {
  Json listed = Json::object();
  Json out = Json::array();
  out.get_ref<Json::array_t&>().reserve(rows.size());
  for (const auto& row : rows) {
    if (!listed.contains(row.account->id)) listed.emplace(row.account->id, toJson(*row.account));
    Json::object_t fields;
    fields.reserve(10);
    fields.emplace_back("tx", toJson(*row.tx));
    fields.emplace_back("accountId", row.account->id);
    fields.emplace_back("kind", row.kind);
    fields.emplace_back("delta", row.delta ? row.delta->toJson() : Json(nullptr));
    fields.emplace_back("leftOut", !row.delta);
    fields.emplace_back("balanceAfter", row.balanceAfter.toJson());
    fields.emplace_back("assetName", row.assetName ? Json(*row.assetName) : Json(nullptr));
    fields.emplace_back("fee", row.fee ? row.fee->toJson() : Json(nullptr));
    fields.emplace_back("editable", row.editable);
    fields.emplace_back("deletable", row.deletable);
    out.push_back(Json(std::move(fields)));
  }
  Json answer = Json::object();
  answer.emplace("accounts", std::move(listed));
  answer.emplace("rows", std::move(out));
  return answer;
}

}  // namespace cash

void registerCashOperations(Registry& registry) {
  registry.add("cash.addOperation", Access::Write, [](Context& ctx, const Json& args) {
    return toJson(addCashOperation(ctx.db(), ctx.random, argString(args, "type"), valuesArg(args, "values"),
                                   argInt(args, "now")));
  });
  registry.add("cash.updateOperation", Access::Write, [](Context& ctx, const Json& args) {
    return toJson(updateCashOperation(ctx.db(), argString(args, "id"), valuesArg(args, "values"), argInt(args, "now")));
  });
  registry.add("cash.deleteOperation", Access::Write, [](Context& ctx, const Json& args) {
    deleteCashOperation(ctx.db(), argString(args, "id"));
    return Json(nullptr);
  });
  registry.add("cash.ledger", Access::Read, [](Context& ctx, const Json& args) {
    Json id = argOptional(args, "accountId");
    std::optional<std::string> accountId;
    if (id.is_string() && !id.get<std::string>().empty()) accountId = id.get<std::string>();
    auto accounts = valuation::loadAccounts(ctx.db());
    auto assets = valuation::loadAssets(ctx.db());
    auto transactions = valuation::loadTransactions(ctx.db());
    for (const auto& account : accounts)
      if (account.type != valuation::kLiability && !inCashLedger(account))
        ctx.log.warn("Account " + account.id + " left out of the cash ledger: its currency holds no amount",
                     Json{{"id", account.id}, {"currency", account.currency}});
    auto rows = buildCashLedgerRows(accounts, assets, transactions, accountId);
    for (const auto& row : rows)
      if (!row.delta) valuation::warnLeftOut(ctx.log, *row.tx);
    return cash::ledgerAnswer(rows);
  });
  registry.add("cash.checkNegative", Access::Read, [](Context& ctx, const Json& args) {
    const Json& change = argValue(args, "change");
    if (!change.is_object()) throw CoreError(error_code::kInvalidArgument, "Argument change must be an object");
    PendingChange pending;
    std::string kind = textOf(change, "kind");
    if (kind != "delete" && kind != "edit")
      throw CoreError(error_code::kInvalidArgument, "Argument change.kind must be delete or edit");
    pending.remove = kind == "delete";
    pending.id = textOf(change, "id");
    if (!pending.remove) pending.next = valuesArg(change, "next");
    auto finding = checkNegative(ctx.db(), pending);
    if (!finding) return Json(nullptr);
    auto account = valuation::findAccount(ctx.db(), finding->accountId);
    return Json{{"amount", finding->amount.toJson()},
                {"date", finding->date},
                {"accountId", finding->accountId},
                {"account", account ? toJson(*account) : Json(nullptr)}};
  });
}

}  // namespace vexilor
