// The JSON backup file: the sections taken from the schema, and the check of every row of a file.
#include "backup/backup_format.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "own_source/own_source.h"
#include "util/error.h"
#include "util/numbers.h"
#include "util/url.h"

namespace vexilor::backup {
namespace {

// The file nests four levels above a stored JSON value (file, data, section, row); the value itself
// may nest as deep as any stored JSON.
constexpr std::size_t kBackupJsonDepth = kMaxJsonDepth + 4;

// Looks the list up by name in the schema's value lists on every call and throws kInternal when
// the name is unknown.
const std::vector<std::string_view>& valueList(std::string_view name) {
  for (const auto& list : db::valueLists())
    if (list.name == name) return list.values;
  throw CoreError(error_code::kInternal, "Missing value list " + std::string(name));
}

template <typename List, typename Value>
bool contains(const List& list, const Value& value) {
  return std::find(std::begin(list), std::end(list), value) != std::end(list);
}

// Joins with ", " for the allowed-values part of messages; an empty list gives an empty string.
std::string joined(const std::vector<std::string_view>& values) {
  std::string out;
  for (auto v : values) {
    if (!out.empty()) out += ", ";
    out += v;
  }
  return out;
}

// Every check failure in this file leaves through here as a CoreError with kInvalidBackup.
[[noreturn]] void fail(const std::string& message) { throw CoreError(kInvalidBackup, message); }

// The value as the page's script would write it with String(): the text the version message quotes.
std::string scriptText(const Json* value) {
  // A null pointer stands for a missing value and prints "undefined", as the version message needs
  // when no version key exists.
  if (!value) return "undefined";
  const Json& v = *value;
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return v.get<bool>() ? "true" : "false";
    case Json::value_t::string:
      return v.get<std::string>();
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      // Integers print exactly through dump, with no exponent.
      return v.dump();
    case Json::value_t::number_float: {
      double d = v.get<double>();
      // Whole numbers print without a fraction, as the script prints them.
      if (auto whole = numbers::wholeInt64(d)) return std::to_string(*whole);
      // A float with a fraction keeps the library's own number text.
      return v.dump();
    }
    // Arrays join their items with commas, and null items print as nothing, so [1, null, 2] gives
    // "1,,2"; nested arrays flatten the same way.
    case Json::value_t::array: {
      std::string out;
      bool first = true;
      for (const auto& item : v) {
        if (!first) out += ",";
        first = false;
        if (!item.is_null()) out += scriptText(&item);
      }
      return out;
    }
    // Objects, and any other type, print as the script's fixed object text.
    default:
      return "[object Object]";
  }
}

// Unsigned values above the int64 maximum give nullopt. A float counts only when
// numbers::wholeInt64 gives a whole value, so 3.0 is taken as 3 while 3.5 gives nullopt. Strings
// and other types give nullopt.
std::optional<std::int64_t> wholeOf(const Json& v) {
  if (v.is_number_unsigned())
    return v.get<std::uint64_t>() <= static_cast<std::uint64_t>(numbers::kMaxInt64)
               ? std::optional<std::int64_t>(v.get<std::int64_t>())
               : std::nullopt;
  if (v.is_number_integer()) return v.get<std::int64_t>();
  if (v.is_number_float()) return numbers::wholeInt64(v.get<double>());
  return std::nullopt;
}

// Reads every number as a double, so a huge integer still passes as long as the double stays
// finite.
bool isFiniteNumber(const Json& v) { return v.is_number() && std::isfinite(v.get<double>()); }

bool isPositive(const Json& v) { return isFiniteNumber(v) && v.get<double>() > 0; }

// --- price history rows ---

bool isIsoDayShape(const std::string& s) {
  // Checks the shape only: four digits, a dash, two digits, a dash, two digits. A month of 13
  // still passes.
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

// Exactly three ASCII capitals; lowercase or any other length fails.
bool isCurrencyCode(const std::string& s) {
  return s.size() == 3 && std::all_of(s.begin(), s.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

bool blankOnly(const std::string& s) {
  // The same blanks the script's trim() removes, for the ASCII range and the common wide ones.
  std::string_view rest = s;
  // An empty string is treated as blank-only, so an empty ticker fails the same way a blank one
  // does.
  while (!rest.empty()) {
    unsigned char c = static_cast<unsigned char>(rest.front());
    if (c == ' ' || (c >= '\t' && c <= '\r')) {
      rest.remove_prefix(1);
    } else if (rest.starts_with("\xC2\xA0")) {
      rest.remove_prefix(2);
    } else if (rest.starts_with("\xEF\xBB\xBF") || rest.starts_with("\xE3\x80\x80") ||
               rest.starts_with("\xE2\x80\xA8") || rest.starts_with("\xE2\x80\xA9") ||
               rest.starts_with("\xE2\x80\xAF") || rest.starts_with("\xE2\x81\x9F") ||
               (rest.starts_with("\xE2\x80") && rest.size() >= 3 && static_cast<unsigned char>(rest[2]) >= 0x80 &&
                static_cast<unsigned char>(rest[2]) <= 0x8A)) {
      rest.remove_prefix(3);
    } else {
      return false;
    }
  }
  return true;
}

// --- price sources ---

std::string templateWithGroupsReplaced(std::string_view text) {
  // Each `{...}` group becomes a single 'x' so the URL parser sees an ordinary host or path; for
  // example "a{B}c" becomes "axc". A '{' without a closing '}' is copied unchanged.
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '{') {
      std::size_t close = text.find('}', i + 1);
      if (close != std::string_view::npos) {
        out += 'x';
        i = close + 1;
        continue;
      }
    }
    out += text[i++];
  }
  return out;
}

// True when the address names a user or a password before its host.
bool hasCredentials(std::string_view address) {
  // The authority runs from after the first colon and any slashes or backslashes up to the first
  // '/', '\\', '?' or '#'. The last '@' in it splits off the credentials, and a bare ":" before
  // the '@' does not count, so "u:p@h" is true while "@h" and ":@h" are false.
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

constexpr std::string_view kKnownPlaceholders[] = {"TICKER", "FROM", "TO", "KEY"};

// The checks run in a fixed order and the first failing message is returned. Parsing works on the
// probe with groups replaced, while placeholder names come from the original text.
std::optional<std::string> urlTemplateProblem(const std::string& text) {
  std::string probe = templateWithGroupsReplaced(text);
  auto parsed = url::parseAbsolute(probe);
  if (!parsed) return "Nieprawidłowy adres";
  if (parsed->scheme != "https") return "Adres musi zaczynać się od https://";
  if (hasCredentials(probe)) return "Adres nie może zawierać loginu ani hasła";
  std::vector<std::string> names = market::templatePlaceholders(text);
  for (const auto& name : names) {
    if (!contains(kKnownPlaceholders, name)) return "Nieznany znacznik {" + name + "}";
    // A name listed twice is reported at its first occurrence.
    if (std::count(names.begin(), names.end(), name) > 1) return "Znacznik {" + name + "} może wystąpić tylko raz";
  }
  bool from = contains(names, "FROM");
  bool to = contains(names, "TO");
  // FROM and TO must appear together or not at all.
  if (from != to) return "{FROM} i {TO} muszą wystąpić razem";
  return std::nullopt;
}

// Fields are judged in the order kind, urlTemplate, assetTypes, position, and the first problem is
// returned. An empty assetTypes array passes.
std::optional<std::string> priceSourceProblem(const Json& source) {
  if (!source.is_object()) return "Źródło: oczekiwano obiektu";
  const auto& kinds = valueList("PRICE_SOURCE_KINDS");
  auto kind = source.find("kind");
  if (kind == source.end() || !kind->is_string() || !contains(kinds, kind->get<std::string>()))
    return "kind: oczekiwano jednej z wartości " + joined(kinds);
  auto tmpl = source.find("urlTemplate");
  if (tmpl == source.end() || !tmpl->is_string()) return "urlTemplate: oczekiwano tekstu";
  if (auto problem = urlTemplateProblem(tmpl->get<std::string>())) return problem;
  const auto& priceable = valueList("PRICEABLE_ASSET_TYPES");
  auto types = source.find("assetTypes");
  if (types == source.end() || !types->is_array()) return "assetTypes: oczekiwano tablicy";
  for (const auto& type : *types)
    if (!type.is_string() || !contains(priceable, type.get<std::string>()))
      return "assetTypes: oczekiwano typów z listy " + joined(priceable);
  auto position = source.find("position");
  auto positionValue = position == source.end() ? std::nullopt : wholeOf(*position);
  // position goes through wholeOf, so 2.0 is accepted while "2" or 1.5 are not.
  if (!positionValue || (*positionValue != 1 && *positionValue != 2)) return "position: oczekiwano 1 lub 2";
  return std::nullopt;
}

// --- table rows ---

// A value quoted in a message: at most 40 bytes, cut before a character, never inside one.
std::string shortened(const std::string& text) {
  // Values of up to 40 bytes are returned unchanged.
  constexpr std::size_t kLimit = 40;
  if (text.size() <= kLimit) return text;
  std::size_t cut = kLimit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut) + "…";
}

// Ties one table column to its allowed values, compared as text.
struct ValueRule {
  std::string_view table, field;
  std::vector<std::string_view> values;
};

const std::vector<ValueRule>& valueRules() {
  // Built once, on the first call; a missing value list throws from valueList at that point.
  static const std::vector<ValueRule> rules = {
      {"accounts", "type", db::accountTypes()},
      {"assets", "type", valueList("ASSET_TYPE_VALUES")},
      {"assets", "managementMode", valueList("MANAGEMENT_MODE_VALUES")},
      {"transactions", "type", valueList("TRANSACTION_TYPE_VALUES")},
      {"retirement_limits", "kind", valueList("RETIREMENT_LIMIT_KINDS")},
      {"price_sources", "kind", valueList("PRICE_SOURCE_KINDS")},
      {"accounts", "ikzeBusiness", {"0", "1"}},
      {"rebalancing_strategies", "isActive", {"0", "1"}},
  };
  return rules;
}

// The problem of one value of a row, judged by its column's type and, for enumerated columns and
// flags, its list of values. Null is left to the database (a required column refuses it).
std::optional<std::string> valueProblem(const db::Table& table, const db::Column& column, const Json& value) {
  // The column kind is checked first; the value-list rules apply only after the kind check passes.
  if (value.is_null()) return std::nullopt;
  switch (column.kind) {
    case db::ColumnKind::Text:
      if (!value.is_string()) return "oczekiwano tekstu";
      break;
    case db::ColumnKind::Integer:
      if (!wholeOf(value)) return "oczekiwano liczby całkowitej";
      break;
    case db::ColumnKind::Real:
      if (!isFiniteNumber(value)) return "oczekiwano liczby";
      break;
    case db::ColumnKind::JsonText:
      // A JsonText column must hold an array when its field is assetTypes and an object for any
      // other field.
      if (column.field == "assetTypes" ? !value.is_array() : !value.is_object())
        return column.field == "assetTypes" ? "oczekiwano tablicy" : "oczekiwano obiektu";
      break;
    case db::ColumnKind::EpochSeconds:
      if (!wholeOf(value)) return "oczekiwano liczby całkowitej";
      break;
  }
  // Every rule for this table and column must pass. Non-string values are compared through
  // scriptText, so an integer 1 or a float 1.0 on a 0/1 flag becomes "1" and passes, while true
  // becomes "true" and fails.
  for (const auto& rule : valueRules()) {
    if (rule.table != table.name || rule.field != column.field) continue;
    std::string text = value.is_string() ? value.get<std::string>() : scriptText(&value);
    if (!contains(rule.values, text))
      return "nieznana wartość „" + shortened(text) + "”; dozwolone: " + joined(rule.values);
  }
  return std::nullopt;
}

// --- a walk over a text the JSON library has accepted ---
// The text is known to be valid JSON, so the walk checks nothing itself: it finds where each value
// ends, and reads a value into a tree only when asked (one row at a time).

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Only the four whitespace characters JSON allows are skipped.
std::size_t skipBlanks(std::string_view t, std::size_t i) {
  while (i < t.size() && isBlank(t[i])) ++i;
  return i;
}

// Past the closing quote of the string whose opening quote is at i.
std::size_t stringEnd(std::string_view t, std::size_t i) {
  // No bounds check: the caller guarantees a closing quote, since the text was already accepted as
  // JSON. A backslash makes the loop skip the escaped character, so \" does not end the string.
  for (++i;; ++i) {
    if (t[i] == '\\')
      ++i;
    else if (t[i] == '"')
      return i + 1;
  }
}

// Past the end of the value that begins at i.
std::size_t valueEnd(std::string_view t, std::size_t i) {
  // Containers count opening and closing brackets of both kinds and skip strings whole, so
  // brackets inside strings do not count. Scalars run until a blank, a comma or a closing bracket.
  const char c = t[i];
  if (c == '"') return stringEnd(t, i);
  if (c == '{' || c == '[') {
    std::size_t depth = 0;
    for (;; ++i) {
      const char d = t[i];
      if (d == '"')
        i = stringEnd(t, i) - 1;
      else if (d == '{' || d == '[')
        ++depth;
      else if ((d == '}' || d == ']') && --depth == 0)
        return i + 1;
    }
  }
  while (i < t.size() && !isBlank(t[i]) && t[i] != ',' && t[i] != ']' && t[i] != '}') ++i;
  return i;
}

std::string keyText(std::string_view token) {
  // Without a backslash the key is the token minus its quotes. With one, the token is parsed as a
  // JSON string so escapes decode exactly as in a library tree.
  if (token.find('\\') == std::string_view::npos) return std::string(token.substr(1, token.size() - 2));
  return Json::parse(token.begin(), token.end()).get<std::string>();
}

Json readSpan(std::string_view t, TextSpan span) {
  // Parses only the span, so just one value is built at a time.
  return Json::parse(t.begin() + static_cast<std::ptrdiff_t>(span.begin),
                     t.begin() + static_cast<std::ptrdiff_t>(span.end));
}

// Each element of the array, or member of the object, that begins at `at`, in order: its key (empty
// for an element) and where its value stands.
template <typename Visit>
void forEachItem(std::string_view t, std::size_t at, Visit&& visit) {
  // The opening character decides whether keys are read. An empty container calls visit zero
  // times.
  const bool object = t[at] == '{';
  std::size_t i = skipBlanks(t, at + 1);
  if (t[i] == '}' || t[i] == ']') return;
  for (;;) {
    std::string key;
    if (object) {
      const std::size_t keyEnd = stringEnd(t, i);
      key = keyText(t.substr(i, keyEnd - i));
      i = skipBlanks(t, skipBlanks(t, keyEnd) + 1);  // past the colon
    }
    const std::size_t end = valueEnd(t, i);
    visit(std::move(key), TextSpan{i, end});
    i = skipBlanks(t, end);
    // Anything other than a comma after a value ends the walk; valid JSON guarantees that is the
    // closing bracket.
    if (t[i] != ',') return;
    i = skipBlanks(t, i + 1);
  }
}

// The order of the specs is the order of tableSections and therefore of row checks. A missing
// table throws kInternal, and the fields listed in `left` are excluded from the section's columns.
std::vector<Section> makeSections() {
  struct Spec {
    std::string_view name, table;
    bool required;
    std::vector<std::string_view> left;  // fields that never travel
  };
  const Spec specs[] = {
      {"accounts", "accounts", true, {}},
      {"subPortfolios", "sub_portfolios", true, {}},
      {"assets", "assets", true, {}},
      {"transactions", "transactions", true, {}},
      {"rebalancingStrategies", "rebalancing_strategies", false, {}},
      {"rebalancingTargets", "rebalancing_targets", false, {}},
      {"rebalancingAvailability", "rebalancing_availability", false, {}},
      {"retirementLimits", "retirement_limits", false, {}},
      // The time of the last successful fetch belongs to this device's fetching, not to the data.
      {"priceSources", "price_sources", false, {"lastSuccessAt"}},
  };
  std::vector<Section> out;
  for (const auto& spec : specs) {
    const db::Table* table = db::findTable(spec.table);
    if (!table) throw CoreError(error_code::kInternal, "Missing table " + std::string(spec.table));
    Section section{spec.name, table, spec.required, {}};
    for (const auto& column : table->columns)
      if (!contains(spec.left, column.field)) section.columns.push_back(&column);
    out.push_back(std::move(section));
  }
  return out;
}

}  // namespace

// Columns missing from the row are skipped, and keys the section does not know are ignored. The
// first failing column, in section order, is returned as ".field: problem".
std::optional<std::string> sectionRowProblem(const Section& section, const Json& row) {
  if (!row.is_object()) return ": oczekiwano obiektu";
  for (const db::Column* column : section.columns) {
    auto it = row.find(std::string(column->field));
    if (it == row.end()) continue;
    if (auto problem = valueProblem(*section.table, *column, *it))
      return "." + std::string(column->field) + ": " + *problem;
  }
  return std::nullopt;
}

void checkSectionRow(const Section& section, std::size_t index, const Json& row) {
  // Gives a message such as "accounts[3].type: ..." using the section name and the row index.
  if (auto problem = sectionRowProblem(section, row))
    fail("Nieprawidłowe dane w kopii: " + std::string(section.name) + "[" + std::to_string(index) + "]" + *problem);
}

void checkPriceHistoryRow(const Json& row) {
  if (auto problem = priceHistoryRowProblem(row)) fail("Nieprawidłowa historia cen w kopii: " + *problem);
}

const std::vector<Section>& tableSections() {
  // Built once, on the first call.
  static const std::vector<Section> sections = makeSections();
  return sections;
}

// Unknown names throw kInternal.
const Section& tableSection(std::string_view name) {
  for (const auto& s : tableSections())
    if (s.name == name) return s;
  throw CoreError(error_code::kInternal, "Missing backup section " + std::string(name));
}

// Fields are checked in a fixed order, first problem returned. low and high may be absent or null
// but otherwise must be positive finite numbers.
std::optional<std::string> priceHistoryRowProblem(const Json& row) {
  if (!row.is_object()) return "oczekiwano obiektu";
  auto ticker = row.find("ticker");
  if (ticker == row.end() || !ticker->is_string()) return "ticker: oczekiwano tekstu";
  if (blankOnly(ticker->get<std::string>())) return "ticker: oczekiwano co najmniej 1 znaku";
  auto date = row.find("date");
  if (date == row.end() || !date->is_string()) return "date: oczekiwano tekstu";
  if (!isIsoDayShape(date->get<std::string>())) return "Data w formacie RRRR-MM-DD";
  auto close = row.find("close");
  if (close == row.end() || !close->is_number()) return "close: oczekiwano liczby";
  if (!isPositive(*close)) return "close: oczekiwano liczby większej od 0";
  auto currency = row.find("currency");
  if (currency == row.end() || !currency->is_string()) return "currency: oczekiwano tekstu";
  if (!isCurrencyCode(currency->get<std::string>())) return "Kod waluty z 3 wielkich liter";
  auto source = row.find("source");
  if (source == row.end() || !source->is_string() || !contains(kBackupHistorySources, source->get<std::string>()))
    return "source: oczekiwano jednej z wartości import, forward, manual";
  for (const char* field : {"low", "high"}) {
    auto it = row.find(field);
    if (it == row.end() || it->is_null()) continue;
    if (!it->is_number()) return std::string(field) + ": oczekiwano liczby";
    if (!isPositive(*it)) return std::string(field) + ": oczekiwano liczby większej od 0";
  }
  return std::nullopt;
}

// Expects a row that passed priceHistoryRowProblem; otherwise at() or get() throw from the
// library.
PriceHistoryRow priceHistoryRowOf(const Json& row) {
  PriceHistoryRow out;
  out.ticker = row.at("ticker").get<std::string>();
  out.date = row.at("date").get<std::string>();
  out.close = row.at("close").get<double>();
  out.currency = row.at("currency").get<std::string>();
  out.source = row.at("source").get<std::string>();
  auto number = [&](const char* field) -> std::optional<double> {
    auto it = row.find(field);
    if (it == row.end() || it->is_null()) return std::nullopt;
    return it->get<double>();
  };
  out.low = number("low");
  out.high = number("high");
  return out;
}

Json priceHistoryRowJson(const PriceHistoryRow& row) {
  // An absent low or high is written back as null, which priceHistoryRowOf reads again as absent.
  auto optional = [](const std::optional<double>& v) { return v ? Json(*v) : Json(nullptr); };
  return Json{{"ticker", row.ticker},      {"date", row.date},     {"close", row.close},
              {"currency", row.currency},  {"source", row.source}, {"low", optional(row.low)},
              {"high", optional(row.high)}};
}

// Every source is checked on its own first, which makes the *wholeOf below safe.
std::optional<std::string> priceSourceListProblem(const Json& sources) {
  if (!sources.is_array()) return "oczekiwano tablicy";
  for (const auto& source : sources)
    if (auto problem = priceSourceProblem(source)) return problem;
  std::vector<std::int64_t> positions;
  for (const auto& source : sources) {
    std::int64_t position = *wholeOf(source.at("position"));
    if (contains(positions, position)) return "Dwa źródła w tym samym miejscu";
    positions.push_back(position);
  }
  // The count is checked only after the position checks.
  if (sources.size() > 2) return "Najwyżej 2 własne źródła";
  std::map<std::string, int> holders;
  // A type listed twice in one source counts once; the same type in two sources fails.
  for (const auto& source : sources) {
    std::vector<std::string> seen;
    for (const auto& type : source.at("assetTypes")) {
      std::string name = type.get<std::string>();
      if (contains(seen, name)) continue;
      seen.push_back(name);
      if (++holders[name] > 1) return "Typ " + name + " jest przypisany do dwóch źródeł";
    }
  }
  return std::nullopt;
}

// termsAcceptedAt and nextPromptAt may be absent or null but otherwise must be whole numbers of at
// least 0. promptOrdinal is required.
std::optional<std::string> usageStateProblem(const Json& value) {
  if (!value.is_object()) return "oczekiwano obiektu";
  for (const char* field : {"termsAcceptedAt", "nextPromptAt"}) {
    auto it = value.find(field);
    if (it == value.end() || it->is_null()) continue;
    auto whole = wholeOf(*it);
    if (!whole || *whole < 0) return std::string(field) + ": oczekiwano liczby całkowitej ≥ 0 lub null";
  }
  auto ordinal = value.find("promptOrdinal");
  auto whole = ordinal == value.end() ? std::nullopt : wholeOf(*ordinal);
  if (!whole || *whole < 0) return "promptOrdinal: oczekiwano liczby całkowitej ≥ 0";
  return std::nullopt;
}

// Expects a value that passed usageStateProblem; the value_or(0) applies only if it did not.
UsageState usageStateOf(const Json& value) {
  UsageState state;
  auto optional = [&](const char* field) -> std::optional<std::int64_t> {
    auto it = value.find(field);
    if (it == value.end() || it->is_null()) return std::nullopt;
    return wholeOf(*it);
  };
  state.termsAcceptedAt = optional("termsAcceptedAt");
  state.nextPromptAt = optional("nextPromptAt");
  state.promptOrdinal = wholeOf(value.at("promptOrdinal")).value_or(0);
  return state;
}

Json usageStateJson(const UsageState& state) {
  auto optional = [](const std::optional<std::int64_t>& v) { return v ? Json(*v) : Json(nullptr); };
  return Json{{"termsAcceptedAt", optional(state.termsAcceptedAt)},
              {"nextPromptAt", optional(state.nextPromptAt)},
              {"promptOrdinal", state.promptOrdinal}};
}

// A missing section, or one that is not an array, visits nothing. Each row is parsed on its own as
// it is reached.
void ValidatedBackup::forEachRow(std::string_view name, const std::function<void(const Json&)>& visit) const {
  auto it = data.find(name);
  if (it == data.end() || text[it->second.begin] != '[') return;
  forEachItem(text, it->second.begin, [&](std::string, TextSpan row) { visit(readSpan(text, row)); });
}

std::optional<Json> ValidatedBackup::value(std::string_view name) const {
  auto it = data.find(name);
  // A value beginning with 'n' can only be the null literal in accepted JSON, so null counts as
  // absent.
  if (it == data.end() || text[it->second.begin] == 'n') return std::nullopt;
  return readSpan(text, it->second);
}

// Only sections walked by eachRow during validateBackup with `rows` set have a count; any other
// name gives nullopt.
std::optional<std::size_t> ValidatedBackup::rowCount(std::string_view name) const {
  auto it = counts.find(name);
  return it == counts.end() ? std::nullopt : std::optional<std::size_t>(it->second);
}

// With `rows` false, only the file's shape, priceSources and usage are checked, and no per-row
// checks or counts are made. The returned value keeps spans into `text`, so the text must outlive
// it.
ValidatedBackup validateBackup(std::string_view text, bool rows) {
  // The library checks the whole text without building anything; the walk below relies on that.
  if (jsonNestsDeeper(text, kBackupJsonDepth) || !Json::accept(text.begin(), text.end()))
    fail("Nieprawidłowy format JSON");
  // The library passes over a byte-order mark at the start, so the walk does too.
  const std::size_t root = skipBlanks(text, text.starts_with("\xEF\xBB\xBF") ? 3 : 0);
  // Arrays count as objects here, as the page's script sees them, so an array fails at the version.
  if (text[root] != '{' && text[root] != '[') fail("Oczekiwano obiektu JSON na poziomie głównym");

  // A repeated key counts with its last value, as in a tree the library builds.
  std::optional<TextSpan> versionAt, timestampAt, dataAt;
  if (text[root] == '{')
    forEachItem(text, root, [&](std::string key, TextSpan value) {
      if (key == "version")
        versionAt = value;
      else if (key == "timestamp")
        timestampAt = value;
      else if (key == "data")
        dataAt = value;
    });
  const Json versionValue = versionAt ? readSpan(text, *versionAt) : Json();
  const Json* version = versionAt ? &versionValue : nullptr;
  // The version must be a JSON number equal to kBackupVersion, so 1.0 passes while the string "1"
  // fails, and the message quotes it as 1.
  if (!version || !version->is_number() || version->get<double>() != static_cast<double>(kBackupVersion))
    fail("Nieobsługiwana wersja schematu: " + scriptText(version) + ". Oczekiwano: 1");

  // An array passes here, but it has no named members, so the required-array check below fails it.
  if (!dataAt || (text[dataAt->begin] != '{' && text[dataAt->begin] != '['))
    fail("Brak sekcji \"data\" w pliku kopii zapasowej");
  ValidatedBackup out{text, Json(nullptr), {}, {}};
  if (timestampAt) {
    Json timestamp = readSpan(text, *timestampAt);
    // A timestamp that is not a number is dropped, and the field stays null.
    if (timestamp.is_number()) out.timestamp = std::move(timestamp);
  }
  if (text[dataAt->begin] == '{')
    forEachItem(text, dataAt->begin, [&](std::string key, TextSpan value) { out.data[std::move(key)] = value; });
  auto field = [&](std::string_view name) -> const TextSpan* {
    auto it = out.data.find(name);
    return it == out.data.end() ? nullptr : &it->second;
  };
  auto isArray = [&](const TextSpan* value) { return value && text[value->begin] == '['; };
  // Each row of an array read on its own, counted as it goes.
  auto eachRow = [&](std::string_view name, const TextSpan& rows, auto&& check) {
    std::size_t count = 0;
    forEachItem(text, rows.begin, [&](std::string, TextSpan row) { check(count++, readSpan(text, row)); });
    out.counts[std::string(name)] = count;
  };

  // Every required section must be present as an array, even an empty one.
  for (const auto& section : tableSections()) {
    if (!section.required) continue;
    if (!isArray(field(section.name)))
      fail("Brak wymaganej tablicy \"" + std::string(section.name) + "\" w sekcji \"data\"");
  }
  // These optional sections may be absent; a present null or object fails.
  for (std::string_view name : {"rebalancingStrategies", "rebalancingTargets", "rebalancingAvailability",
                                "retirementLimits", "priceSources", "priceHistory"}) {
    const TextSpan* list = field(name);
    if (list && !isArray(list)) fail("Pole \"" + std::string(name) + "\" w sekcji \"data\" musi być tablicą");
  }
  // All price sources are checked together, whether or not rows are checked.
  if (const TextSpan* sources = field("priceSources"))
    if (auto problem = priceSourceListProblem(readSpan(text, *sources)))
      fail("Nieprawidłowe źródła cen w kopii: " + *problem);
  // History rows are checked only when rows are, and their count is recorded under "priceHistory".
  if (const TextSpan* history = field("priceHistory"); history && rows)
    eachRow("priceHistory", *history, [](std::size_t, const Json& row) { checkPriceHistoryRow(row); });
  // usage is optional, but if present it must be a valid usage state.
  if (const TextSpan* usage = field("usage"))
    if (auto problem = usageStateProblem(readSpan(text, *usage)))
      fail("Nieprawidłowy stan sygnału używania w kopii: " + *problem);

  // Every value that will be written is checked against its column before anything is written.
  if (rows)
    for (const auto& section : tableSections())
      if (const TextSpan* list = field(section.name))
        eachRow(section.name, *list, [&](std::size_t i, const Json& row) { checkSectionRow(section, i, row); });

  return out;
}

}  // namespace vexilor::backup
