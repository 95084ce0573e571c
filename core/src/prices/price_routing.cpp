// Price routes of assets and the back-off and status bookkeeping of price sources.
#include "prices/price_routing.h"

#include <algorithm>

#include "market/bond_tickers.h"
#include "text/text_rules.h"

namespace vexilor::market {
namespace {

bool isSet(const Json& value) {
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number()) return value.get<double>() != 0;
  if (value.is_string()) return !value.get_ref<const std::string&>().empty();
  return value.is_object() || value.is_array();
}

}  // namespace

Json PriceRoute::toJson() const {
  Json out = {{"kind", kind}};
  if (source) {
    out["sourceId"] = source->id;
    out["sourceTicker"] = sourceTicker;
  }
  return out;
}

PriceRoute priceRouteOf(const Json& asset, const std::vector<PriceSource>& sources) {
  const Json metadata = asset.is_object() ? asset.value("metadata", Json()) : Json();
  if (metadata.is_object() && metadata.contains("isManual") && isSet(metadata["isManual"]))
    return PriceRoute::of("manual");
  const std::string ticker = asset.value("ticker", Json()).is_string() ? asset["ticker"].get<std::string>() : "";
  if (isTreasuryBondTicker(ticker)) return PriceRoute::of("bond");
  const std::string type = asset.value("type", Json()).is_string() ? asset["type"].get<std::string>() : "";
  for (const auto& source : sources) {
    if (std::find(source.assetTypes.begin(), source.assetTypes.end(), type) == source.assetTypes.end()) continue;
    std::string sourceTicker = ticker;
    if (source.tickerMap.contains(ticker) && source.tickerMap[ticker].is_string() &&
        !source.tickerMap[ticker].get_ref<const std::string&>().empty())
      sourceTicker = source.tickerMap[ticker].get<std::string>();
    return {"own", &source, sourceTicker};
  }
  return PriceRoute::of("none");
}

std::optional<std::string_view> treasuryBondName(std::string_view series) {
  static constexpr std::pair<std::string_view, std::string_view> kNames[] = {
      {"EDO", "Obligacje EDO - Emerytalne Dziesięcioletnie Oszczędnościowe"},
      {"COI", "Obligacje COI - Czteroletnie Indeksowane"},
      {"DOR", "Obligacje DOR - Dziesięcioletnie Oprocentowane Stopą"},
      {"TOS", "Obligacje TOS - Trzyletnnie Oprocentowane Stopą"},
      {"ROR", "Obligacje ROR - Roczne Oprocentowane"},
      {"OTS", "Obligacje OTS - Oprocentowane Stopą Sprzedaży"},
      {"ROS", "Obligacje ROS - Rodzinne Sześcioletnie Oszczędnościowe"},
      {"ROD", "Obligacje ROD - Rodzinne Dwunastoletnie Oszczędnościowe"}};
  for (const auto& [code, name] : kNames)
    if (code == series) return name;
  return std::nullopt;
}

Json claimedAssets(const sqlite::Connection& db, const PriceSource& source) {
  const std::vector<PriceSource> only{source};
  Json claimed = Json::array();
  sqlite::Statement stmt(db, "SELECT ticker, type, metadata FROM assets ORDER BY rowid");
  while (stmt.step()) {
    Json metadata = stmt.column(2);
    Json asset = {
        {"ticker", stmt.column(0)},
        {"type", stmt.column(1)},
        {"metadata", metadata.is_string() ? parseJsonBounded(metadata.get_ref<const std::string&>()) : Json(nullptr)}};
    PriceRoute route = priceRouteOf(asset, only);
    if (route.kind == "own") claimed.push_back({{"ticker", asset["ticker"]}, {"sourceTicker", route.sourceTicker}});
  }
  return claimed;
}

}  // namespace vexilor::market
