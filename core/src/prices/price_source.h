#pragma once
// The price-source record as the core works with it (mapping, sheet part, settings).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/json.h"

namespace vexilor::market {

// The published-sheet part of a sheet source's mapping.
struct SheetPart {
  std::string key;
  std::vector<std::pair<std::string, std::string>> roles;  // role -> gid (digits)
  int version = 1;
  Json catalogColumns = Json::object();  // catalogue field -> header text

  std::optional<std::string> gidOf(std::string_view role) const;
};

// Where the ticker, price, date and currency stand in an answer, and the source's price settings.
// Optional names that are absent, null or empty are "not configured".
struct SourceMapping {
  std::string rowsPath, datePath, pricePath;
  std::optional<std::string> tickerPath, currencyPath;
  std::string priceColumn;
  std::optional<std::string> dateColumn, tickerColumn, currencyColumn;
  std::string delimiter = "auto";
  std::string factor = "1";
  std::optional<std::string> currency;
  std::optional<std::string> decimalSeparator;
  std::optional<SheetPart> sheet;
};

// A price-source record as stored in price_sources (camel-case fields).
struct PriceSource {
  std::string id, name, kind, urlTemplate;
  std::optional<std::string> apiKey;                         // empty counts as none
  std::vector<std::pair<std::string, std::string>> headers;  // in the record's order
  SourceMapping mapping;
  std::vector<std::string> assetTypes;
  // Portfolio ticker -> the source's ticker, in the record's order (entries without a text left out).
  std::vector<std::pair<std::string, std::string>> tickerMap;
  std::int64_t minRefreshMinutes = 60;
  std::int64_t position = 0;
  std::optional<std::int64_t> lastAttemptAt, lastSuccessAt, activeRows;
  std::optional<std::string> lastError;

  // Missing fields take their defaults; a field of the wrong type is an invalid_argument error.
  static PriceSource fromJson(const Json& record);

  // One answer holds every instrument: the template has no {TICKER} (every sheet source).
  bool isWholeSheet() const { return urlTemplate.find("{TICKER}") == std::string::npos; }
  // The template asks for a date range, so the source can deliver history.
  bool isRanged() const { return urlTemplate.find("{FROM}") != std::string::npos; }
  // "own:<id>": the market_cache source of its prices and the source shown to the user.
  std::string label() const { return "own:" + id; }
  bool hasApiKey() const { return apiKey && !apiKey->empty(); }
  // The source's ticker for a portfolio ticker, when the ticker map names one.
  std::optional<std::string> mappedTicker(std::string_view ticker) const;
};

// Helpers for reading records: absent or null gives nullopt, another type is an invalid_argument
// error naming the field.
std::optional<std::string> optionalText(const Json& record, const char* field);
std::optional<std::int64_t> optionalInteger(const Json& record, const char* field);

}  // namespace vexilor::market
