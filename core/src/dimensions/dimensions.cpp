// The classification dimensions: codes, Polish labels, aliases and the matching of free text.
#include "dimensions/dimensions.h"

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "text/unicode.h"

namespace vexilor::dimensions {
namespace {

// A dimension code with its Polish display label.
struct Labelled {
  std::string_view code;
  std::string_view label;
};
// An English name that free text may use for a code of one dimension.
struct Alias {
  Dimension dimension;
  std::string_view alias;
  std::string_view code;
};

const std::vector<Labelled> kRegions = {{"PL", "Polska"},     {"EU", "UE"},
                                        {"EUROPE", "Europa"}, {"NORTH_AMERICA", "Ameryka Północna"},
                                        {"ASIA", "Azja"},     {"GLOBAL", "Globalnie"}};
const std::vector<Labelled> kAssetClasses = {{"EQUITY", "Akcje"},
                                             {"FIXED_INCOME", "Obligacje"},
                                             {"COMMODITIES", "Surowce"},
                                             {"REAL_ESTATE", "Nieruchomości"},
                                             {"CASH", "Rynek pieniężny/gotówka"},
                                             {"MIXED", "Mieszane"},
                                             {"CRYPTO", "Kryptowaluty"}};
const std::vector<Labelled> kMarketTypes = {
    {"DEVELOPED", "Rozwinięte"}, {"EMERGING", "Wschodzące"}, {"MIXED", "Rozwinięte i wschodzące"}};

// Aliases are matched after normalization, so case, accents, underscores and spacing do not
// matter. "Emerging Markets" as a region resolves to GLOBAL.
const std::vector<Alias> kAliases = {{Dimension::Region, "USA", "NORTH_AMERICA"},
                                     {Dimension::Region, "Europe", "EUROPE"},
                                     {Dimension::Region, "Poland", "PL"},
                                     {Dimension::Region, "Global", "GLOBAL"},
                                     {Dimension::Region, "Emerging Markets", "GLOBAL"},
                                     {Dimension::AssetClass, "Equity", "EQUITY"},
                                     {Dimension::AssetClass, "Fixed Income", "FIXED_INCOME"},
                                     {Dimension::AssetClass, "Commodities", "COMMODITIES"},
                                     {Dimension::AssetClass, "Cash", "CASH"},
                                     {Dimension::AssetClass, "Real Estate", "REAL_ESTATE"},
                                     {Dimension::MarketType, "Developed", "DEVELOPED"},
                                     {Dimension::MarketType, "Emerging", "EMERGING"},
                                     {Dimension::MarketType, "Frontier", "EMERGING"}};

const std::vector<std::string_view> kSectorThemes = {
    "Szeroki rynek", "Technologia",       "Dywidendy", "Małe spółki",     "Równe wagi", "Obronność", "Skarbowe",
    "Korporacyjne",  "Wysoka rentowność", "Finanse",   "Ochrona zdrowia", "Energetyka", "Konsumpcja"};
const std::vector<std::string_view> kDimensionCurrencies = {"PLN", "USD", "EUR", "GBP", "CHF", "JPY", "CAD"};
constexpr std::string_view kMixedCurrency = "MIXED";
constexpr std::string_view kMixedCurrencyLabel = "Mieszana";

// vocabulary() indexes this array by the numeric value of Dimension, so the entries must stay in
// the order of those values.
constexpr std::pair<std::string_view, Dimension> kKeys[] = {{"region", Dimension::Region},
                                                            {"assetClass", Dimension::AssetClass},
                                                            {"marketType", Dimension::MarketType},
                                                            {"sector", Dimension::Sector},
                                                            {"currency", Dimension::Currency}};

// Sector and Currency have no label table and get the empty list.
const std::vector<Labelled>& labelsOf(Dimension dimension) {
  static const std::vector<Labelled> none;
  switch (dimension) {
    case Dimension::Region:
      return kRegions;
    case Dimension::AssetClass:
      return kAssetClasses;
    case Dimension::MarketType:
      return kMarketTypes;
    default:
      return none;
  }
}

// Key -> code: codes and labels in table order, then the aliases (an alias replaces an earlier key).
const std::map<std::string, std::string>& lookupOf(Dimension dimension) {
  // Built once, on the first call. emplace keeps the first entry for a key, while aliases
  // overwrite with []. Sector and Currency have no table, so at() would throw for them;
  // parseDimensionValue returns before reaching this for both.
  static const auto tables = [] {
    std::map<Dimension, std::map<std::string, std::string>> out;
    for (Dimension d : {Dimension::Region, Dimension::AssetClass, Dimension::MarketType}) {
      auto& table = out[d];
      for (const auto& entry : labelsOf(d)) {
        table.emplace(normalizeDimensionText(entry.code), entry.code);
        table.emplace(normalizeDimensionText(entry.label), entry.code);
      }
    }
    for (const auto& alias : kAliases) out[alias.dimension][normalizeDimensionText(alias.alias)] = alias.code;
    return out;
  }();
  return tables.at(dimension);
}

Json labelsJson(const std::vector<Labelled>& labels) {
  Json out = Json::object();
  for (const auto& entry : labels) out[std::string(entry.code)] = entry.label;
  return out;
}

Json listJson(const std::vector<std::string_view>& values) {
  Json out = Json::array();
  for (auto v : values) out.push_back(v);
  return out;
}

}  // namespace

std::optional<Dimension> dimensionFromKey(std::string_view key) {
  for (const auto& [name, dimension] : kKeys)
    if (name == key) return dimension;
  return std::nullopt;
}

// Example: "  Ameryka_Północna " becomes "ameryka polnocna", and "NORTH_AMERICA" becomes "north
// america". Marks in U+0300 to U+036F are dropped after canonical decomposition. ł and Ł are
// mapped by hand because they do not decompose.
std::string normalizeDimensionText(std::string_view text) {
  std::u32string decomposed = text::decomposeCanonical(text::decodeUtf8(text));
  std::u32string stripped;
  stripped.reserve(decomposed.size());
  for (char32_t c : decomposed) {
    if (c >= 0x300 && c <= 0x36F) continue;
    stripped.push_back(c == U'ł' ? U'l' : c == U'Ł' ? U'L' : c);
  }
  std::u32string out;
  bool pendingSpace = false;
  for (char32_t c : text::toLowerCase(stripped)) {
    if (c == U'_' || text::isScriptSpace(c)) {
      pendingSpace = true;
      continue;
    }
    // A run of spaces or underscores becomes one space, written only before the next character.
    // Leading and trailing runs therefore vanish.
    if (pendingSpace && !out.empty()) out.push_back(U' ');
    pendingSpace = false;
    out.push_back(c);
  }
  return text::encodeUtf8(out);
}

// Null or blank text gives none, and Sector keeps the trimmed text as typed. For Currency, "usd"
// normalizes and upper-cases to "USD", while "zł" becomes the two-letter "zl" and is refused. For
// the other dimensions, "USA", "north_america" and "Ameryka Północna" all resolve to
// NORTH_AMERICA.
std::optional<std::string> parseDimensionValue(Dimension dimension, const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string trimmed = text::trim(*text);
  if (trimmed.empty()) return std::nullopt;
  if (dimension == Dimension::Sector) return trimmed;
  std::string key = normalizeDimensionText(trimmed);
  if (dimension == Dimension::Currency) {
    if (key == normalizeDimensionText(kMixedCurrency) || key == normalizeDimensionText(kMixedCurrencyLabel))
      return std::string(kMixedCurrency);
    if (key.size() == 3 && std::all_of(key.begin(), key.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
      return text::toUpperCase(key);
    return std::nullopt;
  }
  const auto& table = lookupOf(dimension);
  auto it = table.find(key);
  if (it == table.end()) return std::nullopt;
  return it->second;
}

// Text that does not parse is returned unchanged, and null stays null. A currency shows its code,
// except MIXED, which shows "Mieszana".
Json dimensionValueLabel(Dimension dimension, const std::optional<std::string>& text) {
  auto code = parseDimensionValue(dimension, text);
  if (!code) return text ? Json(*text) : Json(nullptr);
  if (dimension == Dimension::Sector) return *code;
  if (dimension == Dimension::Currency) return *code == kMixedCurrency ? std::string(kMixedCurrencyLabel) : *code;
  for (const auto& entry : labelsOf(dimension))
    if (entry.code == *code) return entry.label;
  return *code;
}

// The whole vocabulary as one JSON value: the dimension keys, the label maps, the aliases with
// their dimension's key, the sector themes and the currencies.
Json vocabulary() {
  Json keys = Json::array();
  for (const auto& [name, dimension] : kKeys) keys.push_back(name);
  Json aliases = Json::array();
  for (const auto& alias : kAliases) {
    std::string_view dimension = kKeys[static_cast<int>(alias.dimension)].first;
    aliases.push_back({{"dimension", dimension}, {"alias", alias.alias}, {"code", alias.code}});
  }
  return Json{{"dimensionKeys", keys},
              {"regionLabels", labelsJson(kRegions)},
              {"assetClassLabels", labelsJson(kAssetClasses)},
              {"marketTypeLabels", labelsJson(kMarketTypes)},
              {"dimensionAliases", aliases},
              {"sectorThemes", listJson(kSectorThemes)},
              {"dimensionCurrencies", listJson(kDimensionCurrencies)},
              {"mixedCurrency", kMixedCurrency},
              {"mixedCurrencyLabel", kMixedCurrencyLabel}};
}

}  // namespace vexilor::dimensions
