// Exact decimal money at the boundary. All of it needs no database.
//
// A money value crosses as {"amount": decimal text, "currency": code}; amounts, factors and rates may
// be given as JSON numbers (taken at their shortest round-trip text) or decimal numerals. Failures
// answer code "money" with the English message (e.g. "Currency mismatch: PLN vs EUR. Operations
// require matching currencies."), or "invalid_argument" with "[DecimalError] Invalid argument: x".
//   money.make {amount, currency}                -> money  (trims and upper-cases the code)
//   money.add {a, b} / money.subtract {a, b}     -> money
//   money.multiply {money, factor}               -> money
//   money.divide {money, divisor}                -> money  ("Cannot divide by zero")
//   money.convertTo {money, targetCurrency, rate} -> money ("Exchange rate must be a finite non-zero number")
//   money.compare {a, b}                         -> -1 | 0 | 1
//   money.describe {money, places?}              -> {amount, currency, text ("12.5 PLN"), formatted (rounded to
//                                                   places, default 2), number, isZero, isNegative, isPositive, abs}
//   money.toMajorUnit {amount, currency}         -> {amount: decimal text, currency} (GBp 1234 -> GBP 12.34)
//   money.majorCurrencyOf {code}                 -> code | null
//   money.heldCurrencyCode {code}                -> the code a stored code names (" usd " -> USD, " GBp" -> GBp)
//   money.minorUnitCurrencies {}                 -> {"GBp": "GBP", "GBX": "GBP", "ZAc": "ZAR", "ILA": "ILS"}
//   money.decimalLoop {operation: "add" | "multiply" | "divide" | "mix", iterations} -> decimal text ("mix":
//                                                   the sum of values and the sum of shares) (for the benchmark of
//                                                   the WebAssembly build: the same loop as the native one)
//   money.mixPositions {}                        -> [{quantity, price, rate}] the positions "mix" runs over
#include "api/engine.h"
#include "money/money.h"
#include "util/error.h"
#include "valuation/cash.h"

namespace vexilor {
namespace {

Money moneyArg(const Json& args, const char* name) { return Money::fromJson(argValue(args, name)); }

Decimal finiteArg(const Json& args, const char* name) {
  auto value = decimalFromJson(argValue(args, name));
  if (!value) throw CoreError(ErrorCode::Money, "Amount must be a finite number");
  return *value;
}

}  // namespace

void registerMoneyOperations(Registry& registry) {
  registry.add("money.make", Access::Plain, [](Context&, const Json& args) {
    return Money::fromJson(Json{{"amount", argValue(args, "amount")}, {"currency", argValue(args, "currency")}})
        .toJson();
  });
  registry.add("money.add", Access::Plain,
               [](Context&, const Json& args) { return moneyArg(args, "a").add(moneyArg(args, "b")).toJson(); });
  registry.add("money.subtract", Access::Plain,
               [](Context&, const Json& args) { return moneyArg(args, "a").subtract(moneyArg(args, "b")).toJson(); });
  registry.add("money.multiply", Access::Plain, [](Context&, const Json& args) {
    return moneyArg(args, "money").multiply(finiteArg(args, "factor")).toJson();
  });
  registry.add("money.divide", Access::Plain, [](Context&, const Json& args) {
    return moneyArg(args, "money").divide(finiteArg(args, "divisor")).toJson();
  });
  registry.add("money.convertTo", Access::Plain, [](Context&, const Json& args) {
    Money money = moneyArg(args, "money");
    std::string target = argString(args, "targetCurrency");
    if (target == money.currency()) return money.toJson();
    return money.convertTo(target, decimalFromJson(argValue(args, "rate"))).toJson();
  });
  registry.add("money.compare", Access::Plain,
               [](Context&, const Json& args) { return Json(moneyArg(args, "a").compareTo(moneyArg(args, "b"))); });
  registry.add("money.describe", Access::Plain, [](Context&, const Json& args) {
    Money money = moneyArg(args, "money");
    Json places = argOptional(args, "places");
    int digits = 2;
    if (!places.is_null()) {
      if (!places.is_number_integer() || places.get<std::int64_t>() < 0 || places.get<std::int64_t>() > 1000)
        throw CoreError(error_code::kInvalidArgument, "Argument places must be an integer from 0 to 1000",
                        Json{{"places", "must be an integer from 0 to 1000"}});
      digits = places.get<int>();
    }
    Json out = money.toJson();
    out["text"] = money.toString();
    out["formatted"] = money.toFormatted(digits);
    out["number"] = money.toNumber();
    out["isZero"] = money.isZero();
    out["isNegative"] = money.isNegative();
    out["isPositive"] = money.isPositive();
    out["abs"] = money.abs().toJson();
    return out;
  });
  registry.add("money.toMajorUnit", Access::Plain, [](Context&, const Json& args) {
    MajorAmount major = toMajorUnit(finiteArg(args, "amount"), argString(args, "currency"));
    return Json{{"amount", major.amount.toString()}, {"currency", major.currency}};
  });
  registry.add("money.majorCurrencyOf", Access::Plain, [](Context&, const Json& args) {
    auto major = majorCurrencyOf(argString(args, "code"));
    return major ? Json(*major) : Json(nullptr);
  });
  registry.add("money.heldCurrencyCode", Access::Plain,
               [](Context&, const Json& args) { return Json(valuation::heldCurrencyCode(argString(args, "code"))); });
  registry.add("money.minorUnitCurrencies", Access::Plain, [](Context&, const Json&) {
    Json out = Json::object();
    for (const auto& unit : kMinorUnitCurrencies) out[std::string(unit.code)] = unit.major;
    return out;
  });

  registry.add("money.decimalLoop", Access::Plain, [](Context&, const Json& args) {
    std::string operation = argString(args, "operation");
    if (operation == "mix") return Json(decimalMix(argInt(args, "iterations")));
    char op = operation == "add" ? '+' : operation == "multiply" ? '*' : operation == "divide" ? '/' : '\0';
    if (op == '\0')
      throw CoreError(error_code::kInvalidArgument, "Unknown operation " + operation, Json{{"operation", "unknown"}});
    return Json(decimalLoop(op, argInt(args, "iterations")).toString());
  });
  registry.add("money.mixPositions", Access::Plain, [](Context&, const Json&) {
    Json out = Json::array();
    for (const auto& p : decimalMixPositions())
      out.push_back(Json{{"quantity", p.quantity}, {"price", p.price}, {"rate", p.rate}});
    return out;
  });
}

}  // namespace vexilor
