// Portfolio records to and from JSON, with the stored field names, for the operations layer only.
#include "api/record_json.h"

#include <cmath>

#include "util/error.h"

namespace vexilor {
namespace {

// An absent value becomes JSON null, so every optional field is still written with its key.
Json optional(const std::optional<std::string>& value) { return value ? Json(*value) : Json(nullptr); }

// The thrown details name the field, e.g. {"fee": "must be a string"}, alongside the message
// "Field fee must be a string".
[[noreturn]] void bad(const char* field, const char* what) {
  throw CoreError(error_code::kInvalidArgument, std::string("Field ") + field + " " + what, Json{{field, what}});
}

// A missing key and an explicit null both give the fallback. Any other non-string value (a number,
// a boolean) is refused rather than converted, so {"id": 5} throws.
std::string text(const Json& record, const char* field, std::string fallback = "") {
  if (!record.contains(field) || record[field].is_null()) return fallback;
  if (!record[field].is_string()) bad(field, "must be a string");
  return record[field].get<std::string>();
}

// Missing and null read the same (nothing), but an empty string stays a present, empty value.
std::optional<std::string> optText(const Json& record, const char* field) {
  if (!record.contains(field) || record[field].is_null()) return std::nullopt;
  if (!record[field].is_string()) bad(field, "must be a string");
  return record[field].get<std::string>();
}

// Takes JSON numbers and numeric strings. The whole string must parse: "12.5" gives 12.5, while
// "12.5x" and "2,5" stop early and are refused. Booleans, arrays and objects leave d at NaN and
// are refused too. So is any non-finite result, such as a string overflowing to infinity.
double number(const Json& record, const char* field, double fallback) {
  if (!record.contains(field) || record[field].is_null()) return fallback;
  const Json& v = record[field];
  double d = NAN;
  if (v.is_number()) {
    d = v.get<double>();
  } else if (v.is_string()) {
    const std::string& s = v.get_ref<const std::string&>();
    char* end = nullptr;
    d = std::strtod(s.c_str(), &end);
    // The empty check is needed because strtod on "" leaves end at the start, which equals c_str()
    // + 0 and would otherwise pass as 0.
    if (s.empty() || end != s.c_str() + s.size()) d = NAN;
  }
  if (!std::isfinite(d)) bad(field, "must be a finite number");
  return d;
}

std::int64_t integer(const Json& record, const char* field, std::int64_t fallback) {
  if (!record.contains(field) || record[field].is_null()) return fallback;
  const Json& v = record[field];
  if (v.is_number_integer()) return v.get<std::int64_t>();
  if (v.is_number_float()) {
    double d = v.get<double>();
    if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9e15) return static_cast<std::int64_t>(d);
  }
  // Reached by every non-integer type, including booleans, which the library does not count as
  // integer numbers.
  bad(field, "must be an integer");
}

}  // namespace

// ikzeBusiness goes out as 1 or 0, which accountFromJson reads back, because it takes only exactly
// 1 as true.
Json toJson(const valuation::Account& a) {
  return Json{{"id", a.id},
              {"name", a.name},
              {"institution", a.institution},
              {"type", a.type},
              {"currency", a.currency},
              {"subPortfolioId", optional(a.subPortfolioId)},
              {"ikzeBusiness", a.ikzeBusiness ? 1 : 0},
              {"okiLimit", optional(a.okiLimit)},
              {"createdAt", a.createdAt},
              {"updatedAt", a.updatedAt}};
}

Json toJson(const valuation::SubPortfolio& s) {
  return Json{{"id", s.id},
              {"name", s.name},
              {"color", optional(s.color)},
              {"description", optional(s.description)},
              {"benchmarkTicker", optional(s.benchmarkTicker)},
              {"createdAt", s.createdAt},
              {"updatedAt", s.updatedAt}};
}

Json toJson(const valuation::Asset& a) {
  return Json{{"id", a.id},
              {"ticker", a.ticker},
              {"name", a.name},
              {"type", a.type},
              {"subPortfolioId", optional(a.subPortfolioId)},
              {"managementMode", a.managementMode},
              {"isManual", a.isManual}};
}

Json toJson(const valuation::Transaction& t) {
  return Json{{"id", t.id},
              {"assetId", t.assetId},
              {"accountId", t.accountId},
              {"type", t.type},
              {"date", t.date},
              {"quantity", t.quantity},
              {"price", t.price},
              {"currency", t.currency},
              {"fxRate", t.fxRate},
              {"fee", t.fee},
              {"notes", optional(t.notes)},
              {"subPortfolioId", optional(t.subPortfolioId)},
              {"fundedTxId", optional(t.fundedTxId)},
              {"createdAt", t.createdAt},
              {"updatedAt", t.updatedAt}};
}

// Writes the same fields with the same values as toJson(Transaction), in the order written here,
// without building a tree first.
void writeJson(JsonWriter& w, const valuation::Transaction& t) {
  auto number = [&](const char* name, double v) {
    w.key(name);
    w.json(Json(v));  // the library's own digits, and null for a damaged amount, as toJson writes them
  };
  // Every beginObject must be matched by endObject; each key() call adds the separating comma
  // itself through the writer's first-element stack.
  w.beginObject();
  w.key("id");
  w.string(t.id);
  w.key("assetId");
  w.string(t.assetId);
  w.key("accountId");
  w.string(t.accountId);
  w.key("type");
  w.string(t.type);
  w.key("date");
  w.integer(t.date);
  number("quantity", t.quantity);
  number("price", t.price);
  w.key("currency");
  w.string(t.currency);
  number("fxRate", t.fxRate);
  number("fee", t.fee);
  w.key("notes");
  w.optString(t.notes);
  w.key("subPortfolioId");
  w.optString(t.subPortfolioId);
  w.key("fundedTxId");
  w.optString(t.fundedTxId);
  w.key("createdAt");
  w.integer(t.createdAt);
  w.key("updatedAt");
  w.integer(t.updatedAt);
  w.endObject();
}

// Missing ids and type become "", date and timestamps 0, quantity, price and fee 0, fxRate 1 and
// currency PLN. For example, {"quantity": "10", "fxRate": null} gives quantity 10 and rate 1.
valuation::Transaction transactionFromJson(const Json& r) {
  // Without this check a non-object would contain no field, and every field would silently take
  // its default.
  if (!r.is_object()) throw CoreError(error_code::kInvalidArgument, "A transaction must be an object");
  valuation::Transaction t;
  t.id = text(r, "id");
  t.assetId = text(r, "assetId");
  t.accountId = text(r, "accountId");
  t.type = text(r, "type");
  t.date = integer(r, "date", 0);
  t.quantity = number(r, "quantity", 0);
  t.price = number(r, "price", 0);
  t.currency = text(r, "currency", "PLN");
  t.fxRate = number(r, "fxRate", 1);
  t.fee = number(r, "fee", 0);
  t.notes = optText(r, "notes");
  t.subPortfolioId = optText(r, "subPortfolioId");
  t.fundedTxId = optText(r, "fundedTxId");
  t.createdAt = integer(r, "createdAt", 0);
  t.updatedAt = integer(r, "updatedAt", 0);
  return t;
}

valuation::Account accountFromJson(const Json& r) {
  if (!r.is_object()) throw CoreError(error_code::kInvalidArgument, "An account must be an object");
  valuation::Account a;
  a.id = text(r, "id");
  a.name = text(r, "name");
  a.institution = text(r, "institution");
  a.type = text(r, "type");
  a.currency = text(r, "currency", "PLN");
  a.subPortfolioId = optText(r, "subPortfolioId");
  // Only the integer 1 sets the flag, so 2 reads as false; a JSON true is refused by integer() as
  // not an integer.
  a.ikzeBusiness = integer(r, "ikzeBusiness", 0) == 1;
  a.okiLimit = optText(r, "okiLimit");
  a.createdAt = integer(r, "createdAt", 0);
  a.updatedAt = integer(r, "updatedAt", 0);
  return a;
}

valuation::Asset assetFromJson(const Json& r) {
  if (!r.is_object()) throw CoreError(error_code::kInvalidArgument, "An asset must be an object");
  valuation::Asset a;
  a.id = text(r, "id");
  a.ticker = text(r, "ticker");
  a.name = text(r, "name");
  a.type = text(r, "type");
  a.subPortfolioId = optText(r, "subPortfolioId");
  // A record with no mode reads as GLOBAL.
  a.managementMode = text(r, "managementMode", "GLOBAL");
  // Metadata is read leniently: a non-object metadata is ignored and mistyped entries, including
  // non-string dimension values, are skipped instead of throwing as the top-level fields do.
  if (r.contains("metadata") && r["metadata"].is_object()) {
    const Json& m = r["metadata"];
    if (m.contains("isManual") && m["isManual"].is_boolean()) a.isManual = m["isManual"].get<bool>();
    if (m.contains("currency") && m["currency"].is_string()) a.metadataCurrency = m["currency"].get<std::string>();
    if (m.contains("dimensions") && m["dimensions"].is_object())
      for (const auto& [k, v] : m["dimensions"].items())
        if (v.is_string()) a.dimensions[k] = v.get<std::string>();
  }
  return a;
}

}  // namespace vexilor
