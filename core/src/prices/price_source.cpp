// Price-source records read from and written to their stored form.
#include "prices/price_source.h"

#include <algorithm>
#include <cmath>

#include "own_source/source_rules.h"
#include "util/error.h"

namespace vexilor::market {
namespace {

// Every shape error ends here: the invalid_argument error carries a details object keyed by the
// field, e.g. field "roles" with "an object" gives {"roles": "must be an object"}.
[[noreturn]] void badField(const char* field, const char* expected) {
  throw CoreError(error_code::kInvalidArgument, std::string("Field ") + field + " must be " + expected,
                  Json{{field, std::string("must be ") + expected}});
}

// An empty text collapses to nullopt, so an absent, null or "" optional mapping field all read as
// not configured; a value that is not a text still throws through optionalText.
std::optional<std::string> configured(const Json& record, const char* field) {
  auto value = optionalText(record, field);
  if (value && value->empty()) return std::nullopt;
  return value;
}

SheetPart sheetPartOf(const Json& sheet) {
  if (!sheet.is_object()) badField("sheet", "an object");
  SheetPart part;
  part.key = optionalText(sheet, "key").value_or("");
  if (sheet.contains("roles") && !sheet["roles"].is_null()) {
    if (!sheet["roles"].is_object()) badField("roles", "an object");
    // Role gids may be texts or integers; an integer is turned into its decimal text, e.g. 123
    // becomes "123", so gidOf always compares texts. Any other value type throws.
    for (const auto& [role, gid] : sheet["roles"].items()) {
      if (gid.is_string())
        part.roles.emplace_back(role, gid.get<std::string>());
      else if (gid.is_number_integer() || gid.is_number_unsigned())
        part.roles.emplace_back(role, std::to_string(gid.get<std::int64_t>()));
      else
        badField("roles", "an object of digit texts");
    }
  }
  // A missing or null version counts as 1.
  part.version = static_cast<int>(optionalInteger(sheet, "version").value_or(1));
  // A catalogColumns of any other shape is ignored and the empty-object default is kept, rather
  // than throwing.
  if (sheet.contains("catalogColumns") && sheet["catalogColumns"].is_object())
    part.catalogColumns = sheet["catalogColumns"];
  return part;
}

SourceMapping mappingOf(const Json& mapping) {
  SourceMapping m;
  // An absent or null mapping gives the defaults (delimiter "auto", factor "1", nothing else
  // configured); only a non-null value that is not an object throws.
  if (mapping.is_null()) return m;
  if (!mapping.is_object()) badField("mapping", "an object");
  m.rowsPath = optionalText(mapping, "rowsPath").value_or("");
  m.datePath = optionalText(mapping, "datePath").value_or("");
  m.pricePath = optionalText(mapping, "pricePath").value_or("");
  m.tickerPath = configured(mapping, "tickerPath");
  m.currencyPath = configured(mapping, "currencyPath");
  m.priceColumn = optionalText(mapping, "priceColumn").value_or("");
  m.dateColumn = configured(mapping, "dateColumn");
  m.tickerColumn = configured(mapping, "tickerColumn");
  m.currencyColumn = configured(mapping, "currencyColumn");
  m.delimiter = configured(mapping, "delimiter").value_or("auto");
  // A numeric factor is kept as its JSON text, e.g. 0.01 becomes "0.01", so numeric and text
  // factors end up in the same string form; an absent or empty text factor falls back to "1".
  if (mapping.contains("factor") && mapping["factor"].is_number())
    m.factor = mapping["factor"].dump();
  else
    m.factor = configured(mapping, "factor").value_or("1");
  m.currency = configured(mapping, "currency");
  m.decimalSeparator = configured(mapping, "decimalSeparator");
  if (mapping.contains("sheet") && !mapping["sheet"].is_null()) m.sheet = sheetPartOf(mapping["sheet"]);
  return m;
}

}  // namespace

// A record that is not an object reads as having no such field rather than failing; a present,
// non-null value of another type throws.
std::optional<std::string> optionalText(const Json& record, const char* field) {
  if (!record.is_object() || !record.contains(field) || record[field].is_null()) return std::nullopt;
  if (!record[field].is_string()) badField(field, "a text");
  return record[field].get<std::string>();
}

std::optional<std::int64_t> optionalInteger(const Json& record, const char* field) {
  if (!record.is_object() || !record.contains(field) || record[field].is_null()) return std::nullopt;
  const Json& v = record[field];
  // Integers are taken as they are; a float is accepted only when finite and whole, e.g. 15.0
  // gives 15 while 15.5 or NaN reach the error below.
  if (v.is_number_integer() || v.is_number_unsigned()) return v.get<std::int64_t>();
  if (v.is_number_float()) {
    double d = v.get<double>();
    // The bound keeps the cast inside the int64 range, whose limit lies just above 9.22e18.
    if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.2e18) return static_cast<std::int64_t>(d);
  }
  badField(field, "an integer");
}

// A linear scan in stored order, so with a role listed twice the first gid wins.
std::optional<std::string> SheetPart::gidOf(std::string_view role) const {
  for (const auto& [name, gid] : roles)
    if (name == role) return gid;
  return std::nullopt;
}

// The first matching entry wins for a repeated portfolio ticker; entries with an empty source
// ticker were dropped by fromJson, so they never match here.
std::optional<std::string> PriceSource::mappedTicker(std::string_view ticker) const {
  for (const auto& [portfolio, sourceTicker] : tickerMap)
    if (portfolio == ticker) return sourceTicker;
  return std::nullopt;
}

// Only the explicit shape checks throw; id, name, kind and urlTemplate default to empty texts when
// absent or null.
PriceSource PriceSource::fromJson(const Json& record) {
  if (!record.is_object()) badField("source", "an object");
  PriceSource s;
  s.id = optionalText(record, "id").value_or("");
  s.name = optionalText(record, "name").value_or("");
  s.kind = optionalText(record, "kind").value_or("");
  s.urlTemplate = optionalText(record, "urlTemplate").value_or("");
  s.apiKey = optionalText(record, "apiKey");
  if (record.contains("headers") && !record["headers"].is_null()) {
    if (!record["headers"].is_object()) badField("headers", "an object");
    for (const auto& [name, value] : record["headers"].items()) {
      if (!value.is_string()) badField("headers", "an object of texts");
      s.headers.emplace_back(name, value.get<std::string>());
    }
  }
  // An absent mapping becomes a null Json here, which mappingOf turns into the default settings.
  s.mapping = mappingOf(record.value("mapping", Json()));
  // Non-text entries are skipped, and an assetTypes that is not an array leaves the list empty, so
  // priceRouteOf never routes an asset to this source.
  if (record.contains("assetTypes") && record["assetTypes"].is_array())
    for (const auto& type : record["assetTypes"])
      if (type.is_string()) s.assetTypes.push_back(type.get<std::string>());
  if (record.contains("tickerMap") && record["tickerMap"].is_object())
    for (const auto& [ticker, sourceTicker] : record["tickerMap"].items())
      if (sourceTicker.is_string() && !sourceTicker.get_ref<const std::string&>().empty())
        s.tickerMap.emplace_back(ticker, sourceTicker.get<std::string>());
  // The shortest interval the editor offers is 15 minutes. A shorter one (0 or less from a restored or
  // damaged row) would have the source asked again after every answer, since each answer is announced
  // as a change and the net worth is computed again on it: it rests as the shortest.
  s.minRefreshMinutes = std::max(optionalInteger(record, "minRefreshMinutes").value_or(60), kRefreshIntervalMinutes[0]);
  // Position defaults to 0; timestamps, active rows and the last error stay nullopt when absent.
  s.position = optionalInteger(record, "position").value_or(0);
  s.lastAttemptAt = optionalInteger(record, "lastAttemptAt");
  s.lastSuccessAt = optionalInteger(record, "lastSuccessAt");
  s.activeRows = optionalInteger(record, "activeRows");
  s.lastError = optionalText(record, "lastError");
  return s;
}

}  // namespace vexilor::market
