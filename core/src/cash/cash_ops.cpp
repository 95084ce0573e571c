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
#include <algorithm>

#include "api/engine.h"
#include "api/json_writer.h"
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
// longer to build, send and read. The text is written directly: a tree of values for ten thousand
// rows cost more to build, write out and free than the ledger itself.
std::string ledgerAnswer(const std::vector<LedgerRow>& rows) {
  std::vector<const valuation::Account*> listed;
  for (const auto& row : rows)
    if (std::find(listed.begin(), listed.end(), row.account) == listed.end()) listed.push_back(row.account);
  JsonWriter w;
  w.out.reserve(512 * rows.size() + 256);
  w.beginObject();
  w.key("accounts");
  w.beginObject();
  for (const auto* account : listed) {
    w.key(account->id);
    w.json(toJson(*account));
  }
  w.endObject();
  w.key("rows");
  w.beginArray();
  for (const auto& row : rows) {
    w.item();
    w.beginObject();
    w.key("tx");
    writeJson(w, *row.tx);
    w.key("accountId");
    w.string(row.account->id);
    w.key("kind");
    w.string(row.kind);
    w.key("delta");
    w.optMoney(row.delta);
    w.key("leftOut");
    w.boolean(!row.delta);
    w.key("balanceAfter");
    w.money(row.balanceAfter);
    w.key("assetName");
    w.optString(row.assetName);
    w.key("fee");
    w.optMoney(row.fee);
    w.key("editable");
    w.boolean(row.editable);
    w.key("deletable");
    w.boolean(row.deletable);
    w.endObject();
  }
  w.endArray();
  w.endObject();
  return std::move(w.out);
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
  registry.addText("cash.ledger", Access::Read, [](Context& ctx, const Json& args) {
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
