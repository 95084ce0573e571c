// Treasury bonds: the bond data file, its daily refresh and the valuation of bond lots.
//
// Data (the file format: {asOf, inflation: {YYYY-MM: percent text}, series: {code: record}}):
//   bonds.vocabulary {}                         -> {builtInBondTypes, settingKeys, recheckMs, minIntervalMs,
//                                                   timeoutMs, maxFileBytes, faceValue}
//   bonds.validate {file}                       -> {valid, problems: [{path, message}], data (re-serialised) | null}
//   bonds.builtIn {}                            -> the built-in data, or null when it fails validation
//   bonds.getData {}                            -> the active data, or null
//   bonds.activeAsOf {}                         -> the active data's asOf, or null
//   bonds.setOverride {data | null}             -> the active asOf; invalid data is refused (code "validation")
//   bonds.readStored {}                         -> the stored downloaded file, validated, or null
//   bonds.loadStored {}                         -> the active asOf, after the stored file became the override
//                                                  (not one that lacks part of the built-in table)
//   bonds.hasBuiltInBondData {ticker}           -> whether the ticker is of a type the table holds
// The daily check (the page downloads; the core decides and writes):
//   bonds.checkDue {now}                        -> whether the last completed check is a day old or more
//   bonds.acceptDownload {now, localOffsetMinutes, status, body: text | {input} | null, tooLarge?}
//                                               -> {accepted, asOf (of the candidate) | null, activeAsOf}
//       tooLarge: the page stopped reading the body beyond maxFileBytes (the body is then null).
//       stamps the check and, when accepted, stores the file in the same change; then the file is active.
//       A file is taken only when it is newer than the active data and has every series, period rate
//       and inflation month of it; a refused one is named in the log with what it lacks.
// Valuation (days YYYY-MM-DD; transaction dates instants in ms or days; quantities numbers or numerals):
//   bonds.valueHolding {ticker, transactions: [{type, date, quantity}], day}  -> holding valuation
//   bonds.valueAsset {ticker, granular, transactions: [{type, date, quantity, accountId, subPortfolioId?}],
//                     interestDates: [date], day}
//       -> holding valuation + {accrued, dataAsOf, periodsTotal, unrecordedPayouts, byAccount: {id: holding}}
//   bonds.valuationLoop {lots, days}            -> the benchmark's work: lots of different series valued
//                                                  every day for that many days; answers the summed net value
#include "bonds/bonds_ops.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "api/engine.h"
#include "bonds/bond_data_file.h"
#include "bonds/bond_valuation.h"
#include "dates/dates.h"
#include "market/bond_tickers.h"
#include "money/money.h"
#include "settings/settings.h"
#include "util/error.h"
#include "util/json.h"

namespace vexilor::bonds {

namespace {

// Maps a JSON value's kind to the word used in "received …" messages. Any kind not listed,
// including the integer, unsigned and floating number kinds, falls to the default and is reported
// as "number".
const char* typeName(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "boolean";
    case Json::value_t::string:
      return "string";
    case Json::value_t::array:
      return "array";
    case Json::value_t::object:
      return "object";
    default:
      return "number";
  }
}

// Reads one record while collecting every problem; a field that fails leaves its default.
class Reader {
 public:
  // Holds a reference to the caller's problem list, so that list must outlive the Reader. Problems
  // are only appended and never cleared, so callers compare the list's size before and after a
  // read to learn whether that read failed.
  explicit Reader(std::vector<Problem>& problems) : problems_(problems) {}

  // Paths are dotted, as in "series.ABC1234.periods.0.rate"; the root of the file uses the empty
  // path.
  void fail(std::string path, std::string message) { problems_.push_back({std::move(path), std::move(message)}); }

  // A key that is present with a null value is returned, not treated as missing. This lets
  // "margin" be required yet null. The pointer points into the object and is valid only while the
  // object lives.
  const Json* field(const Json& object, const char* key, const std::string& path) {
    auto it = object.find(key);
    if (it == object.end()) {
      fail(path, "Required");
      return nullptr;
    }
    return &*it;
  }

  // The kind must match exactly. A number where a string is expected gives "Expected string,
  // received number".
  bool isType(const Json& value, Json::value_t type, const char* expected, const std::string& path) {
    if (value.type() == type) return true;
    fail(path, std::string("Expected ") + expected + ", received " + typeName(value));
    return false;
  }

  // Records at most one problem per field: "Required" when the key is absent, otherwise the type
  // message. Both cases give nullopt.
  std::optional<std::string> text(const Json& object, const char* key, const std::string& path) {
    const Json* value = field(object, key, path);
    if (!value || !isType(*value, Json::value_t::string, "string", path)) return std::nullopt;
    return value->get<std::string>();
  }

  // The shape is checked before the calendar, and each check returns early. "2023-02-30" passes
  // the shape test but fails as "Not a calendar date", while "2023-2-3" fails the shape test
  // alone.
  std::optional<std::string> day(const Json& object, const char* key, const std::string& path) {
    auto value = text(object, key, path);
    if (value && !isDayText(*value)) {
      fail(path, "Expected YYYY-MM-DD");
      return std::nullopt;
    }
    if (value && !isCalendarDay(*value)) {
      fail(path, "Not a calendar date");
      return std::nullopt;
    }
    return value;
  }

  // A decimal text from a JSON string.
  std::optional<std::pair<Decimal, std::string>> decimalText(const Json& value, const std::string& path) {
    // Returns both the parsed value and the original text, so that writing the data back
    // reproduces the file's own numerals. Text that is not decimal, is longer than 200 characters,
    // or fails to parse gets one and the same message. The conditions short-circuit in that order.
    if (!isType(value, Json::value_t::string, "string", path)) return std::nullopt;
    const std::string& t = value.get_ref<const std::string&>();
    Decimal parsed;
    if (!isDecimalText(t) || t.size() > 200 || Decimal::parse(t, parsed) != Decimal::Parsed::Ok) {
      fail(path, "Expected a decimal string");
      return std::nullopt;
    }
    return std::pair{parsed, t};
  }

  // A rate or a fee: a decimal text that is not below zero (inflation alone may be).
  std::optional<std::pair<Decimal, std::string>> amountText(const Json& value, const std::string& path) {
    // Zero passes and only a negative sign is refused, so "0.00" is a valid rate while "-0.5"
    // records a problem at this path.
    auto d = decimalText(value, path);
    if (d && d->first.sign() < 0) {
      fail(path, "Expected a decimal string of 0 or more");
      return std::nullopt;
    }
    return d;
  }

  // The array is taken by reference so its size N is known here. For the values {"X","Y"} and the
  // input "Z", the message reads: Invalid enum value. Expected 'X' | 'Y', received 'Z'.
  template <std::size_t N>
  std::optional<std::string> oneOf(const Json& object, const char* key, const std::string_view (&values)[N],
                                   const std::string& path) {
    auto value = text(object, key, path);
    if (!value) return std::nullopt;
    if (std::find(std::begin(values), std::end(values), *value) != std::end(values)) return value;
    std::string expected;
    for (std::string_view v : values) expected += (expected.empty() ? "'" : " | '") + std::string(v) + "'";
    fail(path, "Invalid enum value. Expected " + expected + ", received '" + *value + "'");
    return std::nullopt;
  }

  // Accepts the range 1..max whichever number kind the JSON holds. A floating value must be whole,
  // so 3.0 gives 3 while 3.5 and 0 are refused. The bound is shown in the message only when max is
  // below 2^53, so the period number check omits it.
  std::optional<std::int64_t> positiveInteger(const Json& object, const char* key, const std::string& path,
                                              std::int64_t max) {
    const Json* value = field(object, key, path);
    if (!value) return std::nullopt;
    if (!value->is_number()) {
      fail(path, std::string("Expected number, received ") + typeName(*value));
      return std::nullopt;
    }
    bool ok = false;
    std::int64_t n = 0;
    // Unsigned values are compared as unsigned, so a value above the signed range is refused
    // rather than wrapping into a negative number.
    if (value->is_number_unsigned()) {
      auto u = value->get<std::uint64_t>();
      ok = u >= 1 && u <= static_cast<std::uint64_t>(max);
      n = ok ? static_cast<std::int64_t>(u) : 0;
    } else if (value->is_number_integer()) {
      n = value->get<std::int64_t>();
      ok = n >= 1 && n <= max;
    } else {
      double d = value->get<double>();
      ok = d >= 1 && d <= static_cast<double>(max) && d == std::floor(d);
      n = ok ? static_cast<std::int64_t>(d) : 0;
    }
    if (ok) return n;
    fail(path, "Expected a positive integer" + (max < (1LL << 53) ? " of at most " + std::to_string(max) : ""));
    return std::nullopt;
  }

 private:
  // Shared with readSeries's own problems parameter. Both must name the same list for readSeries's
  // size checks to see what this Reader records.
  std::vector<Problem>& problems_;
};

// The deepest nesting a bond data file has is five levels; anything far deeper is refused before it
// is parsed, so no hostile file can exhaust the stack.
constexpr std::size_t kMaxFileDepth = 32;
// The published file is about 160 KB; a download many times that is no bond data, and reading it would
// hold the page for seconds before refusing it.
constexpr std::size_t kMaxBondFileBytes = 4 * 1024 * 1024;

// Runs on raw text before parsing, for both the stored setting and a downloaded body.
bool nestedTooDeeply(std::string_view text) { return jsonNestsDeeper(text, kMaxFileDepth); }

// Precondition: r must write to the same list as problems. The record is kept only when reading
// its fields added no problem. The rules between fields then run, and prepare() is called only on
// a record that passed both stages. Otherwise the result is nullopt, while every problem found
// stays in the list.
std::optional<BondSeries> readSeries(Reader& r, const Json& value, const std::string& path,
                                     std::vector<Problem>& problems) {
  if (!r.isType(value, Json::value_t::object, "object", path)) return std::nullopt;
  std::size_t before = problems.size();
  BondSeries s;
  if (auto code = r.text(value, "series", path + ".series")) {
    if (isSeriesCode(*code))
      s.series = *code;
    else
      r.fail(path + ".series", "Expected three upper-case letters and four digits");
  }
  if (auto type = r.oneOf(value, "type", kBondTypes, path + ".type")) s.type = *type;
  // The text ANNUAL_PAYOUT maps to AnnualPayout, and every other accepted model value maps to
  // Capitalizing.
  if (auto model = r.oneOf(value, "model", kBondModels, path + ".model"))
    s.model = *model == "ANNUAL_PAYOUT" ? BondModel::AnnualPayout : BondModel::Capitalizing;
  if (auto day = r.day(value, "firstSaleDay", path + ".firstSaleDay")) s.firstSaleDay = *day;
  if (auto total = r.positiveInteger(value, "periodsTotal", path + ".periodsTotal", kMaxPeriodsTotal))
    s.periodsTotal = static_cast<int>(*total);
  // The margin must be present but may be null, and null leaves it unset. It is read with
  // decimalText, not amountText, so a negative margin passes. Only its text is kept.
  if (const Json* margin = r.field(value, "margin", path + ".margin"); margin && !margin->is_null()) {
    if (auto d = r.decimalText(*margin, path + ".margin")) s.margin = d->second;
  }
  // The fee must be 0 or more. Its value and its exact text are both stored, the text for
  // re-serialising.
  if (const Json* fee = r.field(value, "earlyRedemptionFee", path + ".earlyRedemptionFee")) {
    if (auto d = r.amountText(*fee, path + ".earlyRedemptionFee")) {
      s.earlyRedemptionFee = d->first;
      s.earlyRedemptionFeeText = d->second;
    }
  }
  // Each element is checked on its own, so one bad period does not hide problems in later ones. A
  // non-object element is skipped, but the problem it records still makes the whole record fail at
  // the size check below.
  if (const Json* periods = r.field(value, "periods", path + ".periods");
      periods && r.isType(*periods, Json::value_t::array, "array", path + ".periods")) {
    for (std::size_t i = 0; i < periods->size(); ++i) {
      const Json& p = (*periods)[i];
      std::string at = path + ".periods." + std::to_string(i);
      if (!r.isType(p, Json::value_t::object, "object", at)) continue;
      BondPeriod period;
      // The bound 2^53 is the largest whole number a double holds exactly.
      if (auto n = r.positiveInteger(p, "n", at + ".n", std::int64_t{1} << 53)) period.n = *n;
      if (const Json* rate = r.field(p, "rate", at + ".rate")) {
        if (auto d = r.amountText(*rate, at + ".rate")) {
          period.rate = d->first;
          period.rateText = d->second;
        }
      }
      if (auto source = r.oneOf(p, "source", kRateSources, at + ".source")) period.source = *source;
      s.periods.push_back(std::move(period));
    }
  }
  if (problems.size() != before) return std::nullopt;
  // The rules between fields apply to a record whose fields are each in order.
  checkSeriesRules(s, path, problems);
  if (problems.size() != before) return std::nullopt;
  s.prepare();
  return s;
}

}  // namespace

// Turns a valuation into the answer's shape. Per-bond figures and quantities become decimal
// strings, and totals become PLN money objects. On a lot, "rate" and "missingPeriod" are left out
// when absent, while at holding level the same keys are written as null.
Json holdingJson(const HoldingValuation& h) {
  auto money = [](const Decimal& amount) { return Money::fromDecimal(amount, "PLN").toJson(); };
  auto optionalInt = [](const std::optional<int>& v) { return v ? Json(*v) : Json(nullptr); };
  Json lots = Json::array();
  for (const LotValuation& v : h.lots) {
    Json lot = {{"quantity", v.lot.quantity.toString()},
                {"purchaseDate", dayText(v.lot.purchaseDate)},
                {"status", statusName(v.status)},
                {"period", v.period}};
    if (v.rate) lot["rate"] = v.rate->toString();
    if (v.missingPeriod) lot["missingPeriod"] = *v.missingPeriod;
    lot["valuePerBond"] = v.valuePerBond.toString();
    lot["accruedPerBond"] = v.accruedPerBond.toString();
    lot["feePerBond"] = v.feePerBond.toString();
    lot["grossValue"] = money(v.grossValue);
    lot["fee"] = money(v.fee);
    lot["netValue"] = money(v.netValue);
    lots.push_back(std::move(lot));
  }
  Json payouts = Json::array();
  for (const BondPayout& p : h.payouts)
    payouts.push_back({{"date", dayText(p.date)},
                       {"amountPerBond", p.amountPerBond.toString()},
                       {"quantity", p.quantity.toString()}});
  Json out = {{"status", statusName(h.status)}, {"period", optionalInt(h.period)}};
  out["rate"] = h.rate ? Json(h.rate->toString()) : Json(nullptr);
  out["missingPeriod"] = optionalInt(h.missingPeriod);
  out["accruedPerBond"] = h.accruedPerBond.toString();
  out["quantity"] = h.quantity.toString();
  out["grossValue"] = money(h.grossValue);
  out["fee"] = money(h.fee);
  out["netValue"] = money(h.netValue);
  out["lots"] = std::move(lots);
  out["payouts"] = std::move(payouts);
  return out;
}

namespace {

// Accepts a "YYYY-MM-DD" string or an instant in milliseconds. A number outside ±kMaxInstantMs is
// refused, and a fractional one is truncated by the cast. The day is formatted and parsed again so
// that only days that round-trip are accepted. Any other input throws an invalid-argument error
// naming the argument.
Day argDay(const Json& args, const char* name) {
  const Json& value = argValue(args, name);
  if (value.is_string()) {
    if (auto day = parseDay(value.get_ref<const std::string&>())) return *day;
  } else if (value.is_number()) {
    double ms = value.get<double>();
    if (ms >= -static_cast<double>(dates::kMaxInstantMs) && ms <= static_cast<double>(dates::kMaxInstantMs)) {
      // The calendar day must stay printable as YYYY-MM-DD.
      Day day = dayOfInstant(static_cast<std::int64_t>(ms));
      if (auto text = dayText(day); parseDay(text)) return day;
    }
  }
  throw CoreError(error_code::kInvalidArgument, std::string("Argument ") + name + " must be a date",
                  Json{{name, "must be a date"}});
}

// An exception from decimalFromJson and an empty result end in the same invalid-argument error, so
// callers see one error shape for any bad quantity.
Decimal quantityOf(const Json& value) {
  std::optional<Decimal> q;
  try {
    q = decimalFromJson(value);
  } catch (const std::exception&) {
  }
  if (!q) throw CoreError(error_code::kInvalidArgument, "Invalid quantity", Json{{"quantity", "must be a number"}});
  return *q;
}

// Reads type, date and quantity in that order. The first bad field throws, which ends the whole
// operation and values nothing.
BondTransaction transactionOf(const Json& t) {
  BondTransaction out;
  out.type = bondTransactionType(argString(t, "type"));
  out.date = argDay(t, "date");
  out.quantity = quantityOf(argValue(t, "quantity"));
  return out;
}

const Json& argArray(const Json& args, const char* name) {
  const Json& value = argValue(args, name);
  if (!value.is_array())
    throw CoreError(error_code::kInvalidArgument, std::string("Argument ") + name + " must be a list",
                    Json{{name, "must be a list"}});
  return value;
}

// Upper-cases ASCII letters only, so "abc1234" becomes "ABC1234" and matches a series key. Other
// bytes are left unchanged.
std::string upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// Has three outcomes. JSON null gives an engaged optional holding an empty pointer, which means
// clear the override. A valid file gives its data. An invalid file gives nullopt, so the caller
// can tell a refusal from a clearing.
std::optional<std::shared_ptr<const BondData>> parseDataArgument(const Json& value) {
  if (value.is_null()) return std::shared_ptr<const BondData>();
  ReadResult read = bondDataFileSchema(value);
  if (!read.data) return std::nullopt;
  return read.data;
}

Json asOfOf(const std::shared_ptr<const BondData>& data) { return data ? Json(data->asOf) : Json(nullptr); }

// A missing setting, text nested too deeply, text that is not JSON, or a schema failure each give
// nullptr without a log entry. Parsing with exceptions off yields a discarded value instead of
// throwing.
std::shared_ptr<const BondData> readStored(const sqlite::Connection& db) {
  auto text = settings::readSetting(db, kBondDataFileKey);
  if (!text || nestedTooDeeply(*text)) return nullptr;
  Json parsed = Json::parse(*text, nullptr, false);
  if (parsed.is_discarded()) return nullptr;
  return bondDataFileSchema(parsed).data;
}

}  // namespace

// Collects every problem in the whole file before deciding. Data is returned only when the list is
// empty, so one bad series or month refuses the entire file. A root that is not an object gives a
// single problem at the empty path and no data.
ReadResult bondDataFileSchema(const Json& file) {
  ReadResult result;
  std::vector<Problem>& problems = result.problems;
  Reader r(problems);
  if (!r.isType(file, Json::value_t::object, "object", "")) return result;
  auto data = std::make_shared<BondData>();
  if (auto asOf = r.day(file, "asOf", "asOf")) data->asOf = *asOf;
  if (const Json* inflation = r.field(file, "inflation", "inflation");
      inflation && r.isType(*inflation, Json::value_t::object, "object", "inflation")) {
    // A month key with a bad format still has its value checked, so one entry can record two
    // problems. Inflation values may be negative, and only their text is kept, in the object's
    // iteration order.
    for (const auto& [month, value] : inflation->items()) {
      std::string path = "inflation." + month;
      if (!isMonthText(month))
        r.fail(path, "Expected YYYY-MM");
      else if (!isCalendarMonth(month))
        r.fail(path, "Not a calendar month");
      if (auto d = r.decimalText(value, path)) data->inflation.emplace_back(month, d->second);
    }
  }
  if (const Json* series = r.field(file, "series", "series");
      series && r.isType(*series, Json::value_t::object, "object", "series")) {
    // A key that is not a series code is still read, so the problems inside its record are
    // reported too. For the key "ABC1234" holding series "ABC1235", the mismatch is recorded and
    // the record is dropped.
    for (const auto& [key, value] : series->items()) {
      std::string path = "series." + key;
      if (!isSeriesCode(key)) r.fail(path, "Expected three upper-case letters and four digits");
      auto record = readSeries(r, value, path, problems);
      if (!record) continue;
      if (record->series != key) {
        r.fail(path, "Key " + key + " does not match series " + record->series);
        continue;
      }
      data->series.emplace(key, std::move(*record));
    }
  }
  if (problems.empty()) result.data = std::move(data);
  return result;
}

// Writes the kept texts, such as rateText, the fee text and the inflation texts, rather than the
// parsed values, so a file read and written back keeps its numerals. An unset margin becomes null.
// This output is what acceptDownload stores.
Json bondDataToJson(const BondData& data) {
  Json inflation = Json::object();
  for (const auto& [month, value] : data.inflation) inflation[month] = value;
  Json series = Json::object();
  for (const auto& [code, s] : data.series) {
    Json periods = Json::array();
    for (const BondPeriod& p : s.periods) periods.push_back({{"n", p.n}, {"rate", p.rateText}, {"source", p.source}});
    series[code] = {{"series", s.series},
                    {"type", s.type},
                    {"model", modelName(s.model)},
                    {"firstSaleDay", s.firstSaleDay},
                    {"periodsTotal", s.periodsTotal},
                    {"margin", s.margin ? Json(*s.margin) : Json(nullptr)},
                    {"earlyRedemptionFee", s.earlyRedemptionFeeText},
                    {"periods", std::move(periods)}};
  }
  return Json{{"asOf", data.asOf}, {"inflation", std::move(inflation)}, {"series", std::move(series)}};
}

Json problemsToJson(const std::vector<Problem>& problems) {
  Json out = Json::array();
  for (const Problem& p : problems) out.push_back({{"path", p.path}, {"message", p.message}});
  return out;
}

// The embedded JSON is parsed and validated once per process under call_once, and every later call
// returns the same pointer. A failure is warned about once, on the first call that passes a sink.
// A call without a sink leaves the warning for a later call that has one.
std::shared_ptr<const BondData> builtInBondData(LogSink* log) {
  static std::once_flag once;
  static std::shared_ptr<const BondData> data;
  static std::vector<Problem> problems;
  static bool warned = false;
  std::call_once(once, [] {
    Json parsed = Json::parse(kBondSeriesJson, nullptr, false);
    if (parsed.is_discarded()) {
      problems.push_back({"", "The built-in bond data file is not JSON"});
      return;
    }
    ReadResult read = bondDataFileSchema(parsed);
    data = std::move(read.data);
    problems = std::move(read.problems);
  });
  if (!data && log && !warned) {
    warned = true;
    log->warn("[BONDS] Invalid bond data file, bonds fall back to nominal:", problemsToJson(problems));
  }
  return data;
}

// A function-local static, built on first use around the built-in data. That data is fetched
// without a sink, so an invalid built-in file is reported only through later calls that pass a
// log.
BondDataHolder& bondDataHolder() {
  static BondDataHolder holder(builtInBondData());
  return holder;
}

// Calls builtInBondData first so that a pending warning about an invalid built-in file reaches
// this log before the active data is returned.
std::shared_ptr<const BondData> activeBondData(LogSink* log) {
  builtInBondData(log);
  return bondDataHolder().active();
}

}  // namespace vexilor::bonds

namespace vexilor {

using namespace bonds;

// Registered access levels: operations that read settings use Read, acceptDownload, which writes
// settings, uses Write, and the rest are Plain.
void registerBondOperations(Registry& registry) {
  // Gives the page the setting keys, timings and byte limit it needs to run the download itself,
  // so both sides use the same constants.
  registry.add("bonds.vocabulary", Access::Plain, [](Context&, const Json&) {
    Json types = Json::array();
    for (std::string_view type : kBondTypes) types.push_back(type);
    return Json{{"builtInBondTypes", types},       {"settingKeys", {kBondDataFileKey, kBondDataCheckedAtKey}},
                {"recheckMs", kBondDataRecheckMs}, {"minIntervalMs", kBondDataMinIntervalMs},
                {"timeoutMs", kBondDataTimeoutMs}, {"maxFileBytes", kMaxBondFileBytes},
                {"faceValue", kBondFaceValue}};
  });
  // Never throws on a bad file. The problems are returned in the answer, and a valid file comes
  // back in its re-serialised form.
  registry.add("bonds.validate", Access::Plain, [](Context&, const Json& args) {
    ReadResult read = bondDataFileSchema(argValue(args, "file"));
    return Json{{"valid", read.data != nullptr},
                {"problems", problemsToJson(read.problems)},
                {"data", read.data ? bondDataToJson(*read.data) : Json(nullptr)}};
  });
  registry.add("bonds.builtIn", Access::Plain, [](Context& ctx, const Json&) {
    auto data = builtInBondData(&ctx.log);
    return data ? bondDataToJson(*data) : Json(nullptr);
  });
  registry.add("bonds.getData", Access::Plain, [](Context& ctx, const Json&) {
    auto data = activeBondData(&ctx.log);
    return data ? bondDataToJson(*data) : Json(nullptr);
  });
  registry.add("bonds.activeAsOf", Access::Plain,
               [](Context& ctx, const Json&) { return asOfOf(activeBondData(&ctx.log)); });
  // A refused file is validated a second time only to put its problems into the error details.
  // Nothing changes in that case.
  registry.add("bonds.setOverride", Access::Plain, [](Context& ctx, const Json& args) {
    const Json& value = argValue(args, "data");
    auto data = parseDataArgument(value);
    if (!data) {
      throw CoreError(ErrorCode::Validation, "Invalid bond data file",
                      Json{{"problems", problemsToJson(bondDataFileSchema(value).problems)}});
    }
    bondDataHolder().setOverride(*data);
    return asOfOf(activeBondData(&ctx.log));
  });
  registry.add("bonds.readStored", Access::Read, [](Context& ctx, const Json&) {
    auto data = readStored(ctx.db());
    return data ? bondDataToJson(*data) : Json(nullptr);
  });
  // Checks coverage only when both files exist and the stored one is dated after the built-in one.
  // Otherwise the stored data, or nullptr when there is none, goes to setOverride unchanged. Which
  // data ends up active is then decided inside the holder.
  registry.add("bonds.loadStored", Access::Read, [](Context& ctx, const Json&) {
    auto stored = readStored(ctx.db());
    // A file that an earlier version took although it lacks part of the built-in table would leave
    // those bonds at face value: the built-in table stays active instead.
    auto builtIn = builtInBondData(&ctx.log);
    if (stored && builtIn && stored->asOf > builtIn->asOf) {
      if (auto missing = missingFrom(*stored, *builtIn); !missing.empty()) {
        ctx.log.warn("[BONDS] The stored bond data file lacks data the built-in one has, ignored:",
                     problemsToJson(missing));
        stored = nullptr;
      }
    }
    bondDataHolder().setOverride(std::move(stored));
    return asOfOf(activeBondData(&ctx.log));
  });
  registry.add("bonds.hasBuiltInBondData", Access::Plain,
               [](Context&, const Json& args) { return Json(market::hasBuiltInBondData(argString(args, "ticker"))); });
  // Passes the raw stored stamp text, or nothing when it is unset, together with the caller's now.
  registry.add("bonds.checkDue", Access::Read, [](Context& ctx, const Json& args) {
    return Json(bondDataCheckDue(settings::readSetting(ctx.db(), kBondDataCheckedAtKey), argInt(args, "now")));
  });
  // "tomorrow" is the local day after now's local day, taken from the page's offset. A file dated
  // after it is refused. A candidate is read only for a 2xx status. Any other status leaves no
  // candidate but still stamps the check below.
  registry.add("bonds.acceptDownload", Access::Write, [](Context& ctx, const Json& args) {
    std::int64_t now = argInt(args, "now");
    std::string tomorrow = dates::addDays(dates::todayLocal(now, argInt(args, "localOffsetMinutes")), 1);
    std::int64_t status = argInt(args, "status");
    // The answer's text, or {input} naming the text the page staged.
    const std::optional<std::string_view> body =
        argOptional(args, "body").is_null() ? std::nullopt : std::optional(argText(ctx, args, "body"));
    std::shared_ptr<const BondData> candidate;
    if (status >= 200 && status <= 299) {
      Json parsed(Json::value_t::discarded);
      // The cheapest checks come first: the page's too-large flag, then the body's length, then
      // nesting depth. Only a body that passes all three is parsed.
      if (argFlag(args, "tooLarge")) {
        ctx.log.warn("[BONDS] The published bond data file is larger than 4 MiB (more than " +
                     std::to_string(kMaxBondFileBytes) + " bytes), ignored");
      } else if (body && body->size() > kMaxBondFileBytes) {
        ctx.log.warn("[BONDS] The published bond data file is larger than 4 MiB (" + std::to_string(body->size()) +
                     " bytes), ignored");
      } else if (body && nestedTooDeeply(*body)) {
        ctx.log.warn("[BONDS] The published bond data file is invalid, ignored:",
                     problemsToJson({{"", "Nested too deeply"}}));
      } else {
        // A 2xx answer with a null body leaves the value discarded, so it is logged as not JSON.
        if (body) parsed = Json::parse(body->begin(), body->end(), nullptr, false);
        if (parsed.is_discarded()) {
          ctx.log.warn("[BONDS] The published bond data file is not JSON, ignored");
        } else {
          ReadResult read = bondDataFileSchema(parsed);
          if (read.data)
            candidate = std::move(read.data);
          else
            ctx.log.warn("[BONDS] The published bond data file is invalid, ignored:", problemsToJson(read.problems));
        }
      }
    }
    // The candidate is judged against the data active at this moment, which may be the built-in
    // data or an earlier override.
    auto active = activeBondData(&ctx.log);
    bool accepted = false;
    if (candidate) {
      std::vector<Problem> missing;
      switch (judgeCandidate(*candidate, active.get(), tomorrow, &missing)) {
        case CandidateVerdict::AfterTomorrow:
          ctx.log.warn("[BONDS] The published bond data is dated " + candidate->asOf + ", after tomorrow: ignored");
          break;
        // Finding no newer file is the usual daily outcome, so it is not logged.
        case CandidateVerdict::NotNewer:
          break;
        case CandidateVerdict::Incomplete:
          ctx.log.warn("[BONDS] The published bond data file lacks data the active one has, ignored:",
                       problemsToJson(missing));
          break;
        case CandidateVerdict::Accepted:
          accepted = true;
          break;
      }
    }
    // The stamp is written whatever the outcome, so a failed or refused download still counts as
    // the day's check for checkDue.
    settings::writeSetting(ctx.db(), kBondDataCheckedAtKey, std::to_string(now));
    if (accepted) {
      settings::writeSetting(ctx.db(), kBondDataFileKey, bondDataToJson(*candidate).dump());
      // The override is set only after the file is stored, so the active data matches what
      // readStored will return later.
      bondDataHolder().setOverride(candidate);
      ctx.log.log("[BONDS] Bond data updated to " + candidate->asOf);
    }
    // activeAsOf is read again so that it reflects an override set just above.
    return Json{{"accepted", accepted}, {"asOf", asOfOf(candidate)}, {"activeAsOf", asOfOf(activeBondData())}};
  });

  // The series is null when there is no active data or the upper-cased ticker is not a key.
  // valueBondHolding receives that null and decides the result.
  registry.add("bonds.valueHolding", Access::Plain, [](Context& ctx, const Json& args) {
    auto data = activeBondData(&ctx.log);
    const BondSeries* series = data ? data->find(upper(argString(args, "ticker"))) : nullptr;
    std::vector<BondTransaction> transactions;
    for (const Json& t : argArray(args, "transactions")) transactions.push_back(transactionOf(t));
    return holdingJson(valueBondHolding(series, buildBondLots(std::move(transactions)), argDay(args, "day")));
  });
  registry.add("bonds.valueAsset", Access::Plain, [](Context& ctx, const Json& args) {
    auto data = activeBondData(&ctx.log);
    const BondSeries* series = data ? data->find(upper(argString(args, "ticker"))) : nullptr;
    std::vector<PlacedBondTransaction> transactions;
    for (const Json& t : argArray(args, "transactions")) {
      // accountId is required. subPortfolioId is kept only when it is a string, and any other
      // value, null included, is ignored.
      PlacedBondTransaction placed{transactionOf(t), argString(t, "accountId"), std::nullopt};
      Json sub = argOptional(t, "subPortfolioId");
      if (sub.is_string()) placed.subPortfolioId = sub.get<std::string>();
      transactions.push_back(std::move(placed));
    }
    std::vector<Day> interest;
    // Each date is wrapped in an object so that a bad one fails with an error naming "date".
    for (const Json& d : argArray(args, "interestDates")) interest.push_back(argDay(Json{{"date", d}}, "date"));
    BondAssetValuation v =
        valueBondAsset(series, transactions, argFlag(args, "granular"), interest, argDay(args, "day"));
    Json out = holdingJson(v.details);
    out["accrued"] = Money::fromDecimal(v.accrued, "PLN").toJson();
    // Reports the asOf of the same data used for this valuation, or null when none was active.
    out["dataAsOf"] = asOfOf(data);
    out["periodsTotal"] = v.periodsTotal ? Json(*v.periodsTotal) : Json(nullptr);
    Json unrecorded = Json::array();
    for (const UnrecordedPayout& p : v.unrecorded)
      unrecorded.push_back({{"date", dayText(p.date)}, {"amount", Money::fromDecimal(p.amount, "PLN").toJson()}});
    out["unrecordedPayouts"] = std::move(unrecorded);
    Json byAccount = Json::object();
    for (const auto& [account, holding] : v.byAccount) byAccount[account] = holdingJson(holding);
    out["byAccount"] = std::move(byAccount);
    return out;
  });
  // Fails with an internal error when there is no active data. The sum is returned as a decimal
  // string so that no precision is lost.
  registry.add("bonds.valuationLoop", Access::Plain, [](Context& ctx, const Json& args) {
    auto data = activeBondData(&ctx.log);
    if (!data) throw CoreError(error_code::kInternal, "No bond data");
    return Json(bondValuationLoop(*data, argInt(args, "lots"), argInt(args, "days")).toString());
  });
}

}  // namespace vexilor
