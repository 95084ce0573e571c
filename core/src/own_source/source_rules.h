#pragma once
// The rules a price-source record must meet before it is stored: each field, then the address,
// placeholders, headers, key and mapping together, and the rules over the set of sources.

#include <optional>
#include <string>
#include <string_view>

#include "util/json.h"

namespace vexilor::market {

inline constexpr std::size_t kMaxPriceSources = 2;
inline constexpr std::size_t kMaxSourceNameLength = 60;
inline constexpr std::int64_t kRefreshIntervalMinutes[] = {15, 60, 1440};
inline constexpr std::string_view kUrlPlaceholders[] = {"TICKER", "FROM", "TO", "KEY"};

// The first problem of a payload: the field it belongs to (a dotted path) and its Polish message.
struct SourceProblem {
  std::string field;
  std::string message;
};

// An editor payload checked field by field (in the order name, kind, urlTemplate, apiKey, headers,
// mapping, currency, factor, decimalSeparator, assetTypes, tickerMap, minRefreshMinutes, activeRows)
// and then by the record rules; only the first problem is answered. On success the cleaned payload:
// texts trimmed, a blank key null, the currency upper-cased, the factor a canonical decimal, blank
// optional paths and columns dropped.
struct SourceValidation {
  std::optional<Json> value;
  std::optional<SourceProblem> problem;
};
SourceValidation validatePriceSource(const Json& payload, std::string_view sheetsHost);

// The address rules that need no host (parsing, https, no login, known placeholders used once,
// {FROM} with {TO}); the message of the first broken one.
std::optional<std::string> urlTemplateProblem(std::string_view urlTemplate);

// At most two sources; each asset type in one source only.
std::optional<std::string> priceSourceSetProblem(const Json& sources);
// The sources of a backup: per source kind, address (without the host rule), types and position;
// then two sources in one position; then the set rules.
std::optional<std::string> priceSourceListProblem(const Json& sources);

// The template or a header uses {KEY} and the record has no key.
bool needsApiKey(const Json& source);

// The mapping as stored: the validated mapping with the source's currency, factor and separator.
Json storedMapping(const Json& cleaned);

// The hint shown when a source cannot be reached from the page.
inline constexpr std::string_view kOwnSourceNetworkHint =
    "Nie udało się pobrać odpowiedzi. Adres musi pozwalać na odczyt z przeglądarki (CORS) — opublikowany arkusz "
    "(pub?output=csv) na to pozwala, wiele API nie. Alternatywa: import pliku CSV. Vexilor nigdy nie pośredniczy w "
    "żądaniach.";

// The Polish text of a failed source test: {kind: invalid, message} | {kind: network} |
// {kind: http, status} | {kind: UnknownDecimalSeparator} | an own-source failure detail.
std::string ownSourceErrorText(const Json& failure, std::string_view sheetsHost);

}  // namespace vexilor::market
