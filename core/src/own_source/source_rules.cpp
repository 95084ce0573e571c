// Price-source record rules: the field rules, the record rules and the set rules, with the exact
// Polish messages the editor shows.
#include "own_source/source_rules.h"

#include <algorithm>
#include <set>

#include "db/schema.h"
#include "network/network_log.h"
#include "own_source/answer_json.h"
#include "own_source/own_source.h"
#include "prices/price_values.h"
#include "sheet/sheet_template.h"
#include "text/text_rules.h"
#include "text/unicode.h"
#include "util/error.h"
#include "util/url.h"

namespace vexilor::market {
namespace {

constexpr const char* kBadValue = "Nieprawidłowa wartość";
constexpr const char* kPathRequired = "Podaj ścieżkę";
constexpr const char* kPathSyntax = "Dozwolone: $, .klucz, ['klucz'], [n], [*]";
constexpr const char* kColumnRequired = "Podaj nazwę kolumny";

// A field rule that failed: the first problem ends the validation.
struct Refusal {
  SourceProblem problem;
};
// Throws instead of returning, so each clean helper stops at the first broken field without
// passing results back. validatePriceSource is the only place that catches Refusal and turns it
// into a SourceProblem.
[[noreturn]] void refuse(std::string field, std::string message) {
  throw Refusal{{std::move(field), std::move(message)}};
}

// A missing list raises a CoreError rather than a Refusal. That error passes through
// validatePriceSource's catch instead of becoming a field message.
const std::vector<std::string_view>& valueList(std::string_view name) {
  for (const auto& list : db::valueLists())
    if (list.name == name) return list.values;
  throw CoreError(ErrorCode::Internal, "Missing value list " + std::string(name));
}

template <typename List, typename Value>
bool contains(const List& list, const Value& value) {
  // Uses only std::begin and std::end, so the same helper serves standard containers, built-in
  // arrays and Json arrays.
  return std::find(std::begin(list), std::end(list), value) != std::end(list);
}

// Length as the page's script counts it (UTF-16 code units).
std::size_t scriptLength(std::string_view utf8) {
  std::size_t units = 0;
  // A code point above U+FFFF needs a surrogate pair in UTF-16, so it counts twice. For example,
  // "a" plus U+1F600 is two code points and three units.
  for (char32_t c : text::decodeUtf8(utf8)) units += c > 0xFFFF ? 2 : 1;
  return units;
}

bool present(const Json& object, const char* field) {
  // An absent key, a null value and a non-object all count as not present, so optional fields may
  // be sent as null.
  return object.is_object() && object.contains(field) && !object[field].is_null();
}

// A text field: absent or null is nullopt, another type is refused.
std::optional<std::string> textField(const Json& object, const char* field, const std::string& path) {
  // Only a non-null, non-string value is refused, under the caller's path, so the message lands on
  // the right editor field.
  if (!present(object, field)) return std::nullopt;
  if (!object[field].is_string()) refuse(path, kBadValue);
  return object[field].get<std::string>();
}

std::string requiredPath(const Json& mapping, const char* field) {
  const std::string path = std::string("mapping.") + field;
  // Trimming comes before the emptiness test, so whitespace-only text counts as missing. A
  // non-string value is refused with kBadValue before either check.
  std::string value = text::trim(textField(mapping, field, path).value_or(""));
  if (value.empty()) refuse(path, kPathRequired);
  if (!isValidJsonPath(value)) refuse(path, kPathSyntax);
  return value;
}

std::optional<std::string> optionalPath(const Json& mapping, const char* field) {
  const std::string path = std::string("mapping.") + field;
  std::string value = text::trim(textField(mapping, field, path).value_or(""));
  // Blank optional paths are dropped rather than stored. Only non-blank text is checked for
  // syntax.
  if (value.empty()) return std::nullopt;
  if (!isValidJsonPath(value)) refuse(path, kPathSyntax);
  return value;
}

std::string requiredColumn(const Json& object, const char* field, const std::string& prefix) {
  const std::string path = prefix + field;
  std::string value = text::trim(textField(object, field, path).value_or(""));
  if (value.empty()) refuse(path, kColumnRequired);
  return value;
}

bool isJsonForm(const Json& mapping) {
  // Tested with contains, not present, so a path key sent as null still selects the JSON form, and
  // requiredPath then refuses it as missing. Any one of the three keys switches the whole mapping
  // to this form.
  return mapping.contains("rowsPath") || mapping.contains("datePath") || mapping.contains("pricePath");
}

Json cleanSheetPart(const Json& sheet) {
  if (!sheet.is_object()) refuse("mapping.sheet", kBadValue);
  Json out = Json::object();
  std::string key = textField(sheet, "key", "mapping.sheet.key").value_or("");
  // The key must be non-empty and use only ASCII letters, digits, underscore and hyphen. An absent
  // or null key reads as empty and is refused.
  bool keyOk = !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
    return isAsciiLetter(c) || isAsciiDigit(c) || c == '_' || c == '-';
  });
  if (!keyOk) refuse("mapping.sheet.key", "Nieprawidłowy klucz arkusza");
  out["key"] = key;

  Json roles = Json::object();
  if (present(sheet, "roles")) {
    if (!sheet["roles"].is_object()) refuse("mapping.sheet.roles", kBadValue);
    for (const auto& [role, gid] : sheet["roles"].items()) {
      const std::string path = "mapping.sheet.roles." + role;
      // Role names must come from kSheetRoles. A gid is taken as a string or an unsigned integer
      // and stored as decimal text, so 12345 becomes "12345".
      if (!contains(kSheetRoles, role)) refuse(path, kBadValue);
      std::string text;
      if (gid.is_string())
        text = gid.get<std::string>();
      else if (gid.is_number_unsigned())
        text = std::to_string(gid.get<std::uint64_t>());
      // A gid of any other type, such as a negative or fractional number or a boolean, leaves text
      // empty and is judged on that empty text.
      if (!isAllDigits(text)) refuse(path, "Nieprawidłowy gid");
      roles[role] = text;
    }
  }
  out["roles"] = roles;

  if (present(sheet, "version")) {
    const Json& version = sheet["version"];
    // The version may be omitted, but if given it must equal kSheetTemplateVersion. The output
    // carries that version either way.
    if (!version.is_number() || version.get<double>() != kSheetTemplateVersion)
      refuse("mapping.sheet.version", kBadValue);
  }
  out["version"] = kSheetTemplateVersion;

  // Columns not named keep the template's headers; a named one may not be blank.
  Json columns = Json::object();
  const Json given = present(sheet, "catalogColumns") ? sheet["catalogColumns"] : Json::object();
  if (!given.is_object()) refuse("mapping.sheet.catalogColumns", kBadValue);
  // The output has exactly one entry per kCatalogTabHeaders field. Extra keys in the given object
  // are dropped without error.
  for (const auto& header : kCatalogTabHeaders) {
    const std::string field(header.field);
    if (present(given, field.c_str()))
      columns[field] = requiredColumn(given, field.c_str(), "mapping.sheet.catalogColumns.");
    else
      columns[field] = std::string(header.header);
  }
  out["catalogColumns"] = columns;
  return out;
}

Json cleanMapping(const Json& mapping) {
  if (!mapping.is_object()) refuse("mapping", kBadValue);
  Json out = Json::object();
  if (isJsonForm(mapping)) {
    // The JSON form keeps only its three required and two optional paths. Column fields, the
    // delimiter and a sheet part are not copied.
    out["rowsPath"] = requiredPath(mapping, "rowsPath");
    out["datePath"] = requiredPath(mapping, "datePath");
    out["pricePath"] = requiredPath(mapping, "pricePath");
    if (auto p = optionalPath(mapping, "currencyPath")) out["currencyPath"] = *p;
    if (auto p = optionalPath(mapping, "tickerPath")) out["tickerPath"] = *p;
    return out;
  }
  const bool sheet = present(mapping, "sheet");
  for (const char* field : {"tickerColumn", "priceColumn", "dateColumn", "currencyColumn"}) {
    const std::string path = std::string("mapping.") + field;
    // priceColumn is always required, and with a sheet part all four columns are. Without a sheet,
    // tickerColumn "  " is dropped; with a sheet, the same value is refused with kColumnRequired.
    const bool required = sheet || std::string_view(field) == "priceColumn";
    if (required) {
      out[field] = requiredColumn(mapping, field, "mapping.");
    } else if (auto value = textField(mapping, field, path)) {
      std::string trimmed = text::trim(*value);
      if (!trimmed.empty()) out[field] = trimmed;
    }
  }
  // An absent or null delimiter defaults to "auto". Only comma, semicolon, tab or "auto" pass.
  std::string delimiter = textField(mapping, "delimiter", "mapping.delimiter").value_or("auto");
  if (delimiter != "," && delimiter != ";" && delimiter != "\t" && delimiter != "auto")
    refuse("mapping.delimiter", kBadValue);
  out["delimiter"] = delimiter;
  // hasHeader is always stored as true, whatever the payload holds.
  out["hasHeader"] = true;
  // The sheet part is cleaned after the columns and delimiter, so a column fault is reported
  // before any sheet fault.
  if (sheet) out["sheet"] = cleanSheetPart(mapping["sheet"]);
  return out;
}

std::string cleanFactor(const Json& payload) {
  constexpr const char* kMessage = "Mnożnik musi być liczbą większą od zera";
  // An absent or null factor means 1, stored as the text "1".
  if (!present(payload, "factor")) return "1";
  const Json& factor = payload["factor"];
  std::string text;
  if (factor.is_string())
    text = text::trim(factor.get<std::string>());
  else if (factor.is_number())
    text = factor.dump();
  else
    refuse("factor", kMessage);
  // Digits with an optional fraction after one comma or point.
  std::size_t i = 0;
  while (i < text.size() && isAsciiDigit(text[i])) ++i;
  // The syntax walk accepts a run of digits, then optionally one comma or point followed by at
  // least one digit. "12,5" and "3" pass; "1.", ".5", "-1" and "1,2,3" fail. A number is judged by
  // its dump text, so 2.5 is checked as "2.5".
  bool ok = i > 0;
  if (ok && i < text.size()) {
    ok = (text[i] == ',' || text[i] == '.') && i + 1 < text.size();
    for (std::size_t j = i + 1; ok && j < text.size(); ++j) ok = isAsciiDigit(text[j]);
  }
  if (!ok) refuse("factor", kMessage);
  // The separator handed to parseDecimalText is the one found in the text, so "0,25" and "0.25"
  // both parse. "0,0" passes the syntax but is refused by the sign test.
  auto value = parseDecimalText(text, text.find(',') != std::string::npos ? "," : ".");
  if (!value || value->sign() <= 0) refuse("factor", kMessage);
  // The stored factor is the decimal's toString text, giving the canonical form promised by
  // SourceValidation.
  return value->toString();
}

Json cleanFields(const Json& payload) {
  // An empty field path marks a problem with the payload as a whole.
  if (!payload.is_object()) refuse("", kBadValue);
  Json out = Json::object();

  std::string name = text::trim(textField(payload, "name", "name").value_or(""));
  if (name.empty()) refuse("name", "Podaj nazwę");
  // The name is measured in UTF-16 units against kMaxSourceNameLength, matching what the page
  // script counts.
  if (scriptLength(name) > kMaxSourceNameLength) refuse("name", "Nazwa może mieć najwyżej 60 znaków");
  out["name"] = name;

  std::string kind = textField(payload, "kind", "kind").value_or("");
  // Unlike the name, kind is not trimmed. It must match a PRICE_SOURCE_KINDS entry exactly; an
  // absent kind reads as empty and fails.
  if (!contains(valueList("PRICE_SOURCE_KINDS"), kind)) refuse("kind", kBadValue);
  out["kind"] = kind;

  std::string urlTemplate = text::trim(textField(payload, "urlTemplate", "urlTemplate").value_or(""));
  if (urlTemplate.empty()) refuse("urlTemplate", "Podaj adres");
  out["urlTemplate"] = urlTemplate;

  std::string apiKey = text::trim(textField(payload, "apiKey", "apiKey").value_or(""));
  // A blank key is stored as null, which recordProblem and needsApiKey treat as no key.
  out["apiKey"] = apiKey.empty() ? Json(nullptr) : Json(apiKey);

  if (present(payload, "headers")) {
    const Json& headers = payload["headers"];
    // Every header value must be a string. The headers object is then stored as given, untrimmed;
    // absent or null headers become null.
    if (!headers.is_object()) refuse("headers", kBadValue);
    for (const auto& [header, value] : headers.items())
      if (!value.is_string()) refuse("headers." + header, kBadValue);
    out["headers"] = headers;
  } else {
    out["headers"] = nullptr;
  }

  // An absent mapping arrives as a null Json and is refused by cleanMapping under the path
  // "mapping".
  out["mapping"] = cleanMapping(payload.value("mapping", Json()));

  if (auto currency = textField(payload, "currency", "currency")) {
    // The code is trimmed and upper-cased before the three-letter check, so " eur " becomes "EUR".
    // A blank code leaves the currency key out.
    std::string code = upperAscii(text::trim(*currency));
    if (!code.empty()) {
      if (!isThreeLetters(code)) refuse("currency", "Kod waluty, np. EUR");
      out["currency"] = code;
    }
  }

  out["factor"] = cleanFactor(payload);

  std::string separator = textField(payload, "decimalSeparator", "decimalSeparator").value_or("");
  // There is no default: the separator must be given as comma or point.
  if (separator != "," && separator != ".") refuse("decimalSeparator", "Wybierz separator dziesiętny cen");
  out["decimalSeparator"] = separator;

  Json types = Json::array();
  if (present(payload, "assetTypes")) {
    if (!payload["assetTypes"].is_array()) refuse("assetTypes", kBadValue);
    const auto& priceable = valueList("PRICEABLE_ASSET_TYPES");
    for (const auto& type : payload["assetTypes"]) {
      // Each entry must be a string from PRICEABLE_ASSET_TYPES. Repeats are dropped, keeping first
      // order, so ["A","B","A"] becomes ["A","B"].
      if (!type.is_string() || !contains(priceable, type.get<std::string>())) refuse("assetTypes", kBadValue);
      if (!contains(types, type)) types.push_back(type);
    }
  }
  out["assetTypes"] = types;

  Json tickerMap = Json::object();
  if (present(payload, "tickerMap")) {
    if (!payload["tickerMap"].is_object()) refuse("tickerMap", kBadValue);
    for (const auto& [ticker, sourceTicker] : payload["tickerMap"].items()) {
      const std::string path = "tickerMap." + ticker;
      // A non-string value becomes empty and is refused under the per-ticker path. Keys are
      // trimmed, so keys that differ only in outer spaces land on one entry.
      std::string value = sourceTicker.is_string() ? text::trim(sourceTicker.get<std::string>()) : "";
      if (value.empty()) refuse(path, "Podaj ticker w źródle");
      tickerMap[text::trim(ticker)] = value;
    }
  }
  out["tickerMap"] = tickerMap;

  // The default is 60 minutes. A given value must be an integer listed in kRefreshIntervalMinutes.
  std::int64_t minutes = 60;
  if (present(payload, "minRefreshMinutes")) {
    const Json& value = payload["minRefreshMinutes"];
    if (!value.is_number_integer() && !value.is_number_unsigned()) refuse("minRefreshMinutes", kBadValue);
    minutes = value.get<std::int64_t>();
    if (!contains(kRefreshIntervalMinutes, minutes)) refuse("minRefreshMinutes", kBadValue);
  }
  out["minRefreshMinutes"] = minutes;

  // Tested with contains, not present: an explicit null is kept as null, while an absent key
  // leaves activeRows out. savePriceSource then leaves the stored column untouched.
  if (payload.contains("activeRows")) {
    const Json& value = payload["activeRows"];
    if (value.is_null()) {
      out["activeRows"] = nullptr;
    } else {
      // Negative integers are refused; zero is accepted.
      if ((!value.is_number_integer() && !value.is_number_unsigned()) || value.get<std::int64_t>() < 0)
        refuse("activeRows", kBadValue);
      out["activeRows"] = value.get<std::int64_t>();
    }
  }
  return out;
}

// The template with every group in braces replaced by "x", as rule 1 parses it.
std::string withGroupsReplaced(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t close = text[i] == '{' ? text.find('}', i + 1) : std::string_view::npos;
    std::size_t nested = text[i] == '{' ? text.find('{', i + 1) : std::string_view::npos;
    if (close != std::string_view::npos && (nested == std::string_view::npos || nested > close)) {
      out += 'x';
      i = close + 1;
    } else {
      out += text[i++];
    }
  }
  return out;
}

// True when the address names a user or a password before its host (a login, however empty the
// password, or a user name alone).
bool hasCredentials(std::string_view address) {
  // The first colon is taken as the end of the scheme, and leading slashes and backslashes after
  // it are skipped. The authority runs to the next slash, backslash, '?' or '#'.
  std::size_t colon = address.find(':');
  if (colon == std::string_view::npos) return false;
  std::size_t start = colon + 1;
  while (start < address.size() && (address[start] == '/' || address[start] == '\\')) ++start;
  std::size_t end = address.find_first_of("/\\?#", start);
  std::string_view authority = address.substr(start, end == std::string_view::npos ? address.npos : end - start);
  std::size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return false;
  std::string_view credentials = authority.substr(0, at);
  return !credentials.empty() && credentials != ":";
}

std::string hostRuleMessage(std::string_view sheetsHost) {
  return "Vexilor może pobierać ceny tylko z arkusza Google (" + std::string(sheetsHost) + ") — patrz Prywatność";
}

bool templateOrHeadersUse(const Json& source, std::string_view name) {
  const std::string token = "{" + std::string(name) + "}";
  // Looks for the literal token, such as "{KEY}", in the address and in each string header value.
  // A missing urlTemplate reads as empty.
  if (source.value("urlTemplate", std::string()).find(token) != std::string::npos) return true;
  const Json headers = source.value("headers", Json());
  if (headers.is_object())
    for (const auto& [header, value] : headers.items())
      if (value.is_string() && value.get<std::string>().find(token) != std::string::npos) return true;
  return false;
}

// Runs only on a cleaned record, so the fields it reads exist with the types cleanFields gave
// them. The rules run in a fixed order and the first broken one is returned.
std::optional<SourceProblem> recordProblem(const Json& s, std::string_view sheetsHost) {
  const std::string urlTemplate = s["urlTemplate"].get<std::string>();
  const std::string probe = withGroupsReplaced(urlTemplate);
  auto parsed = url::parseAbsolute(probe);
  // The host-free address rules come first. The host rule then refuses any explicit port and any
  // host that isAllowedSourceHost rejects for this sheets host.
  if (auto problem = urlTemplateProblem(urlTemplate)) return SourceProblem{"urlTemplate", *problem};
  if (parsed) {
    OutsideHosts hosts;
    hosts.sheetsHost = std::string(sheetsHost);
    if (!parsed->port.empty() || !isAllowedSourceHost(parsed->host, hosts))
      return SourceProblem{"urlTemplate", hostRuleMessage(sheetsHost)};
  }
  // Headers may use only {KEY}. The first other placeholder found is reported under that header's
  // path.
  if (s["headers"].is_object())
    for (const auto& [header, value] : s["headers"].items())
      for (const auto& name : templatePlaceholders(value.get<std::string>()))
        if (name != "KEY")
          return SourceProblem{"headers." + header, "W nagłówkach dozwolony jest tylko {KEY}, nie {" + name + "}"};
  if (s["apiKey"].is_null() && templateOrHeadersUse(s, "KEY"))
    return SourceProblem{"apiKey", "Adres używa {KEY} — wpisz klucz API"};

  const Json& mapping = s["mapping"];
  const std::string kind = s["kind"].get<std::string>();
  const bool jsonForm = mapping.contains("rowsPath");
  const bool sheetForm = mapping.contains("sheet");
  // Kind "json" requires the JSON form and kind "sheet" requires a sheet part; any other kind may
  // have neither. For example, kind "json" with a column mapping fails here.
  if ((kind == "json") != jsonForm || (kind == "sheet") != sheetForm)
    return SourceProblem{"mapping", "Mapowanie nie pasuje do rodzaju źródła"};
  // A sheet source must map the "ceny" role to a tab gid.
  if (sheetForm && !mapping["sheet"]["roles"].contains("ceny"))
    return SourceProblem{"mapping.sheet.roles", "Spis arkusza nie wskazuje zakładki ceny"};
  const bool tickerInAnswer = mapping.contains("tickerPath") || mapping.contains("tickerColumn");
  // Without {TICKER} in the address, the mapping must name a ticker path or column in the answer.
  if (!contains(templatePlaceholders(urlTemplate), std::string("TICKER")) && !tickerInAnswer)
    return SourceProblem{"urlTemplate", "Bez {TICKER} w adresie podaj, gdzie w odpowiedzi jest ticker"};
  const bool currencyInAnswer = mapping.contains("currencyPath") || mapping.contains("currencyColumn");
  // The price currency must come either from the answer or from the record's fixed currency.
  if (!currencyInAnswer && !s.contains("currency"))
    return SourceProblem{"currency", "Podaj walutę cen lub pole z walutą"};
  return std::nullopt;
}

}  // namespace

std::optional<std::string> urlTemplateProblem(std::string_view urlTemplate) {
  // Placeholders become "x" before parsing, so a template with a placeholder inside the host still
  // parses as an absolute URL.
  const std::string probe = withGroupsReplaced(urlTemplate);
  auto parsed = url::parseAbsolute(probe);
  if (!parsed) return "Nieprawidłowy adres";
  if (parsed->scheme != "https") return "Adres musi zaczynać się od https://";
  if (hasCredentials(probe)) return "Adres nie może zawierać loginu ani hasła";
  const std::vector<std::string> names = templatePlaceholders(urlTemplate);
  for (const auto& name : names) {
    if (!contains(kUrlPlaceholders, name)) return "Nieznany znacznik {" + name + "}";
    // Each name is checked against kUrlPlaceholders and counted. The first unknown or repeated
    // name, in order of appearance, gives the message; a template using {TICKER} twice reports the
    // repeat.
    if (std::count(names.begin(), names.end(), name) > 1) return "Znacznik {" + name + "} może wystąpić tylko raz";
  }
  // Having only one of FROM and TO is refused; having both or neither passes.
  if (contains(names, std::string("FROM")) != contains(names, std::string("TO")))
    return "{FROM} i {TO} muszą wystąpić razem";
  return std::nullopt;
}

SourceValidation validatePriceSource(const Json& payload, std::string_view sheetsHost) {
  Json cleaned;
  try {
    // Only Refusal is caught, so a CoreError from a missing value list reaches the caller.
    cleaned = cleanFields(payload);
  } catch (const Refusal& refusal) {
    return {std::nullopt, refusal.problem};
  }
  // The record rules run only on a fully cleaned record. The result carries either the value or
  // the problem, not both.
  if (auto problem = recordProblem(cleaned, sheetsHost)) return {std::nullopt, problem};
  return {std::move(cleaned), std::nullopt};
}

std::optional<std::string> priceSourceSetProblem(const Json& sources) {
  if (!sources.is_array()) return kBadValue;
  if (sources.size() > kMaxPriceSources) return "Najwyżej 2 własne źródła";
  std::set<std::string> seen;
  for (const auto& source : sources) {
    // Entries without an array assetTypes are skipped. Each source's types are gathered into a set
    // first, so a type repeated inside one source is no conflict; only a type named by two sources
    // is.
    if (!source.is_object() || !source.contains("assetTypes") || !source["assetTypes"].is_array()) continue;
    std::set<std::string> own;
    for (const auto& type : source["assetTypes"])
      if (type.is_string()) own.insert(type.get<std::string>());
    for (const auto& type : own)
      if (!seen.insert(type).second) return "Typ " + type + " jest przypisany do dwóch źródeł";
  }
  return std::nullopt;
}

std::optional<std::string> priceSourceListProblem(const Json& sources) {
  if (!sources.is_array()) return kBadValue;
  // Both lists are looked up before the loop, so a missing list throws even for an empty array.
  const auto& kinds = valueList("PRICE_SOURCE_KINDS");
  const auto& priceable = valueList("PRICEABLE_ASSET_TYPES");
  std::set<std::int64_t> positions;
  bool sharedPosition = false;
  for (const auto& source : sources) {
    if (!source.is_object()) return kBadValue;
    const Json kind = source.value("kind", Json());
    if (!kind.is_string() || !contains(kinds, kind.get<std::string>())) return kBadValue;
    const Json urlTemplate = source.value("urlTemplate", Json());
    if (!urlTemplate.is_string()) return kBadValue;
    // Only the host-free address rules apply here; the sheets-host rule is not checked.
    if (auto problem = urlTemplateProblem(urlTemplate.get<std::string>())) return problem;
    const Json types = source.value("assetTypes", Json());
    if (!types.is_array()) return kBadValue;
    for (const auto& type : types)
      if (!type.is_string() || !contains(priceable, type.get<std::string>())) return kBadValue;
    const Json position = source.value("position", Json());
    if (!position.is_number_integer() && !position.is_number_unsigned()) return kBadValue;
    const std::int64_t slot = position.get<std::int64_t>();
    if (slot != 1 && slot != 2) return kBadValue;
    // A repeated position is only noted here. Its message comes after every source has passed its
    // own checks, and the set rules run last; two otherwise valid sources at position 1 give the
    // shared-position message.
    if (!positions.insert(slot).second) sharedPosition = true;
  }
  if (sharedPosition) return "Dwa źródła w tym samym miejscu";
  return priceSourceSetProblem(sources);
}

bool needsApiKey(const Json& source) {
  if (!source.is_object()) return false;
  const Json key = source.value("apiKey", Json());
  // A non-empty string key settles it. A null, blank or non-string key needs replacing only when
  // {KEY} appears.
  if (key.is_string() && !key.get<std::string>().empty()) return false;
  return templateOrHeadersUse(source, "KEY");
}

Json storedMapping(const Json& cleaned) {
  // A missing mapping starts as an empty object. Currency and decimalSeparator are copied only
  // when present, and factor defaults to "1"; these overwrite same-named keys of the mapping.
  Json mapping = cleaned.value("mapping", Json::object());
  if (cleaned.contains("currency")) mapping["currency"] = cleaned["currency"];
  mapping["factor"] = cleaned.value("factor", std::string("1"));
  if (cleaned.contains("decimalSeparator")) mapping["decimalSeparator"] = cleaned["decimalSeparator"];
  return mapping;
}

std::string ownSourceErrorText(const Json& failure, std::string_view sheetsHost) {
  // A non-object failure has no kind and falls through to ownSourceErrorMessage with an empty
  // object.
  const std::string kind = failure.is_object() ? failure.value("kind", std::string()) : std::string();
  if (kind == "invalid") return failure.value("message", std::string("Nieprawidłowe dane"));
  if (kind == "network") return std::string(kOwnSourceNetworkHint);
  if (kind == "http") {
    const Json status = failure.value("status", Json());
    // A numeric status is printed via dump, so 404 ends the text with "HTTP 404"; any other status
    // shows "?".
    return "Źródło odpowiedziało błędem HTTP " + (status.is_number() ? status.dump() : std::string("?"));
  }
  if (kind == "UnknownDecimalSeparator") return "Nie da się ustalić separatora dziesiętnego — wybierz go";
  return ownSourceErrorMessage(failure.is_object() ? failure : Json::object(), sheetsHost);
}

}  // namespace vexilor::market
