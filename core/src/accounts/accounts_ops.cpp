// Accounts, sub-portfolios and the IKE/IKZE limits.
//
//   accounts.list               (read)  {} -> account records ordered by name
//   accounts.validate           (plain) {input, limits?, update?} -> {ok: true, data, limits} |
//                                       {ok: false, error, fieldErrors}
//   accounts.add                (write) {input, limits?, now, localOffsetMinutes} -> {id, ...input}; limits are saved
//                                       for the local year of now. Invalid input: error "validation" with fields
//   accounts.update             (write) {id, changes, limits?, now, localOffsetMinutes} -> null
//   accounts.setSubPortfolio    (write) {id, subPortfolioId | null, now} -> null
//   accounts.delete             (write) {id} -> null; the general account is refused (error "refused")
//   accounts.okiLimitOf         (plain) {account} -> money | null
//   accounts.subPortfolioList   (read)  {} -> sub-portfolio records
//   accounts.subPortfolioAdd    (write) {input, now} -> {id}
//   accounts.subPortfolioUpdate (write) {id, changes, now} -> null
//   accounts.subPortfolioDelete (write) {id} -> null
//   accounts.limits             (read)  {} -> [{kind, amount, year}]
//   accounts.saveLimit          (write) {kind, amount, year, now} -> null
//   accounts.limitStatuses      (read)  {now, localOffsetMinutes} -> [status with percent]
//   accounts.vocabulary         (plain) {} -> {retirementLimitKinds, retirementLimitMax, generalAccountName}
#include "accounts/accounts.h"
#include "accounts/limits.h"
#include "api/engine.h"
#include "api/record_json.h"
#include "dates/dates.h"
#include "util/error.h"
#include "valuation/error_codes.h"
#include "valuation/store.h"

namespace vexilor {
namespace {

using namespace accounts;

// Reads a required argument through argValue and accepts only a JSON object, so null, arrays and
// scalars fail with invalid_argument and carry the argument name in the field details. The "input"
// and "changes" forms go through here before their fields are indexed.
const Json& objectArg(const Json& args, const char* name) {
  const Json& v = argValue(args, name);
  if (!v.is_object())
    throw CoreError(error_code::kInvalidArgument, std::string("Argument ") + name + " must be an object",
                    Json{{name, "must be an object"}});
  return v;
}

// Fields of a form: a string, or (where allowed) null; anything else is an invalid_argument error.
std::optional<std::string> textField(const Json& input, const char* field) {
  // A missing key and an explicit null both come back as "not given", so a plain text field cannot
  // be cleared with null. A wrong type throws the validation code, which accounts.validate turns
  // into an ok:false answer instead of an error.
  if (!input.contains(field) || input[field].is_null()) return std::nullopt;
  if (!input[field].is_string())
    throw CoreError(codes::kValidation, std::string("Pole ") + field + " musi być tekstem",
                    Json{{field, "must be a string"}});
  return input[field].get<std::string>();
}

// Three states: a missing key gives an empty outer optional (leave unchanged), null gives an
// engaged outer with an empty inner (clear it), and a string gives both. For example {"okiLimit":
// null} clears the limit, while {} leaves it as it is.
Field<std::string> nullableField(const Json& input, const char* field) {
  if (!input.contains(field)) return std::nullopt;
  if (input[field].is_null()) return std::optional<std::string>();
  return textField(input, field);
}

AccountInput accountInput(const Json& input) {
  AccountInput out;
  out.name = textField(input, "name");
  out.institution = textField(input, "institution");
  out.type = textField(input, "type");
  out.currency = textField(input, "currency");
  out.subPortfolioId = nullableField(input, "subPortfolioId");
  // Absent or null leaves the flag unset. A boolean is taken as is; an integer counts as true only
  // when it is exactly 1, so 0, 2 or -1 all give false. Any other type is a validation error.
  if (input.contains("ikzeBusiness") && !input["ikzeBusiness"].is_null()) {
    const Json& v = input["ikzeBusiness"];
    if (v.is_boolean())
      out.ikzeBusiness = v.get<bool>();
    else if (v.is_number_integer())
      out.ikzeBusiness = v.get<std::int64_t>() == 1;
    else
      throw CoreError(codes::kValidation, "Pole ikzeBusiness musi być wartością logiczną",
                      Json{{"ikzeBusiness", "boolean"}});
  }
  out.okiLimit = nullableField(input, "okiLimit");
  return out;
}

std::vector<LimitInput> limitInputs(const Json& args) {
  std::vector<LimitInput> out;
  Json list = argOptional(args, "limits");
  if (list.is_null()) return out;
  if (!list.is_array()) throw CoreError(error_code::kInvalidArgument, "Argument limits must be a list");
  for (const auto& item : list) {
    if (!item.is_object() || !item.contains("kind") || !item["kind"].is_string() || !item.contains("amount") ||
        !item["amount"].is_string())
      throw CoreError(error_code::kInvalidArgument, "A limit needs a kind and an amount text");
    out.push_back({item["kind"].get<std::string>(), item["amount"].get<std::string>()});
  }
  return out;
}

// Writes the form back in the same three-state shape: unset fields are omitted, and a cleared
// subPortfolioId or okiLimit is written as JSON null, so a caller can tell "unchanged" from
// "cleared".
Json accountInputJson(const AccountInput& a) {
  Json out = Json::object();
  auto put = [&](const char* f, const std::optional<std::string>& v) {
    if (v) out[f] = *v;
  };
  put("name", a.name);
  put("institution", a.institution);
  put("type", a.type);
  put("currency", a.currency);
  if (a.subPortfolioId) out["subPortfolioId"] = *a.subPortfolioId ? Json(**a.subPortfolioId) : Json(nullptr);
  if (a.ikzeBusiness) out["ikzeBusiness"] = *a.ikzeBusiness;
  if (a.okiLimit) out["okiLimit"] = *a.okiLimit ? Json(**a.okiLimit) : Json(nullptr);
  return out;
}

Json limitsJson(const std::vector<LimitInput>& limits) {
  Json out = Json::array();
  for (const auto& l : limits) out.push_back({{"kind", l.kind}, {"amount", l.amount}});
  return out;
}

// The year is the digits before the first dash of the local day that todayLocal builds from now
// and localOffsetMinutes, so the same instant can fall in different years for different offsets.
std::int64_t localYear(const Json& args) {
  std::string today = dates::todayLocal(argInt(args, "now"), argInt(args, "localOffsetMinutes"));
  return std::stoll(today.substr(0, today.find('-')));
}

// All three fields use textField, so null counts as absent here and there is no null-to-clear
// state for sub-portfolios.
SubPortfolioInput subPortfolioInput(const Json& input) {
  return {textField(input, "name"), textField(input, "color"), textField(input, "description")};
}

Json moneyOrNull(const std::optional<Money>& m) { return m ? m->toJson() : Json(nullptr); }

}  // namespace

void registerAccountsOperations(Registry& registry) {
  registry.add("accounts.list", Access::Read, [](Context& ctx, const Json&) {
    Json out = Json::array();
    for (const auto& a : listAccounts(ctx.db())) out.push_back(toJson(a));
    return out;
  });
  // argFlag "update" switches validation to the mode where every field is optional.
  registry.add("accounts.validate", Access::Plain, [](Context&, const Json& args) {
    try {
      ValidatedAccount valid =
          validateAccountInput(accountInput(objectArg(args, "input")), limitInputs(args), argFlag(args, "update"));
      return Json{{"ok", true}, {"data", accountInputJson(valid.data)}, {"limits", limitsJson(valid.limits)}};
    } catch (const CoreError& e) {
      // Only validation failures become an {ok: false} answer with the message and fieldErrors;
      // any other error code, such as invalid_argument from objectArg or limitInputs, escapes as a
      // real error.
      if (e.code() != codes::kValidation) throw;
      return Json{{"ok", false}, {"error", e.what()}, {"fieldErrors", e.fields()}};
    }
  });
  registry.add("accounts.add", Access::Write, [](Context& ctx, const Json& args) {
    // The response echoes this parsed request input plus the new id, not the normalised data, so
    // an okiLimit comes back as it was typed.
    AccountInput input = accountInput(objectArg(args, "input"));
    // Limits passed with the form are saved for the local year of now, derived from localYear.
    std::string id = addAccount(ctx.db(), ctx.random, input, limitInputs(args), argInt(args, "now"), localYear(args));
    Json out = accountInputJson(input);
    out["id"] = id;
    return out;
  });
  registry.add("accounts.update", Access::Write, [](Context& ctx, const Json& args) {
    updateAccount(ctx.db(), argString(args, "id"), accountInput(objectArg(args, "changes")), limitInputs(args),
                  argInt(args, "now"), localYear(args));
    return Json(nullptr);
  });
  registry.add("accounts.setSubPortfolio", Access::Write, [](Context& ctx, const Json& args) {
    Json id = argValue(args, "subPortfolioId");
    // The key must be present (argValue) and be either a string, which attaches the account, or
    // null, which detaches it; any other type is refused before the store is touched.
    if (!id.is_null() && !id.is_string())
      throw CoreError(error_code::kInvalidArgument, "Argument subPortfolioId must be a string or null");
    updateAccountSubPortfolio(ctx.db(), argString(args, "id"),
                              id.is_null() ? std::nullopt : std::optional<std::string>(id.get<std::string>()),
                              argInt(args, "now"));
    return Json(nullptr);
  });
  registry.add("accounts.delete", Access::Write, [](Context& ctx, const Json& args) {
    deleteAccount(ctx.db(), argString(args, "id"));
    return Json(nullptr);
  });
  registry.add("accounts.okiLimitOf", Access::Plain, [](Context&, const Json& args) {
    // Works on an account record sent in the arguments, not on a stored row, so it needs no
    // database access.
    return moneyOrNull(okiLimitOf(accountFromJson(argValue(args, "account"))));
  });

  registry.add("accounts.subPortfolioList", Access::Read, [](Context& ctx, const Json&) {
    Json out = Json::array();
    for (const auto& s : listSubPortfolios(ctx.db())) out.push_back(toJson(s));
    return out;
  });
  registry.add("accounts.subPortfolioAdd", Access::Write, [](Context& ctx, const Json& args) {
    return Json{{"id", addSubPortfolio(ctx.db(), ctx.random, subPortfolioInput(objectArg(args, "input")),
                                       argInt(args, "now"))}};
  });
  registry.add("accounts.subPortfolioUpdate", Access::Write, [](Context& ctx, const Json& args) {
    updateSubPortfolio(ctx.db(), argString(args, "id"), subPortfolioInput(objectArg(args, "changes")),
                       argInt(args, "now"));
    return Json(nullptr);
  });
  registry.add("accounts.subPortfolioDelete", Access::Write, [](Context& ctx, const Json& args) {
    deleteSubPortfolio(ctx.db(), argString(args, "id"));
    return Json(nullptr);
  });

  registry.add("accounts.limits", Access::Read, [](Context& ctx, const Json&) {
    Json out = Json::array();
    // readRetirementLimits already drops damaged rows, so only valid kinds with parseable amounts
    // and integer years appear here.
    for (const auto& l : readRetirementLimits(ctx.db()))
      out.push_back({{"kind", l.kind}, {"amount", l.amount.toString()}, {"year", l.year}});
    return out;
  });
  registry.add("accounts.saveLimit", Access::Write, [](Context& ctx, const Json& args) {
    saveRetirementLimit(ctx.db(), argString(args, "kind"), argString(args, "amount"), argInt(args, "year"),
                        argInt(args, "now"));
    return Json(nullptr);
  });
  registry.add("accounts.limitStatuses", Access::Read, [](Context& ctx, const Json& args) {
    // Statuses use the same local-day rule as localYear, so only deposits dated in that local year
    // count towards contributed.
    std::string today = dates::todayLocal(argInt(args, "now"), argInt(args, "localOffsetMinutes"));
    auto statuses = computeRetirementLimitStatuses(listAccounts(ctx.db()), valuation::loadDeposits(ctx.db()),
                                                   readRetirementLimits(ctx.db()), today);
    Json out = Json::array();
    for (const auto& s : statuses) {
      // The percent is null for a stale or missing limit or a zero limit, and is capped at 100
      // otherwise.
      auto percent = retirementLimitPercent(s);
      out.push_back({{"accountId", s.accountId},
                     {"kind", s.kind},
                     {"year", s.year},
                     {"limit", moneyOrNull(s.limit)},
                     {"limitYear", s.limitYear ? Json(*s.limitYear) : Json(nullptr)},
                     {"contributed", s.contributed.toJson()},
                     {"remaining", moneyOrNull(s.remaining)},
                     {"overBy", moneyOrNull(s.overBy)},
                     {"state", std::string(limitStateName(s.state))},
                     {"ignoredForeignDeposits", s.ignoredForeignDeposits},
                     {"percent", percent ? Json(*percent) : Json(nullptr)}});
    }
    return out;
  });
  registry.add("accounts.vocabulary", Access::Plain, [](Context&, const Json&) {
    // The kind list mirrors the values that isRetirementLimitKind accepts through
    // kRetirementLimitKinds.
    return Json{{"retirementLimitKinds", Json::array({"IKE", "IKZE", "IKZE_BUSINESS"})},
                {"retirementLimitMax", kRetirementLimitMax},
                {"generalAccountName", std::string(kGeneralAccountName)},
                {"generalAccountRefusal", std::string(kGeneralAccountRefusal)}};
  });
}

}  // namespace vexilor
