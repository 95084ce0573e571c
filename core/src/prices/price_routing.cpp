// Price routes of assets and the back-off and status bookkeeping of price sources.
#include "prices/price_routing.h"

#include <algorithm>

#include "market/bond_tickers.h"
#include "prices/prices_json.h"
#include "text/text_rules.h"

namespace vexilor::market {
// The first matching rule wins, so a hand-kept price is routed manual even when its ticker is a
// treasury-bond ticker, and a bond ticker is routed to bond before any source is consulted.
PriceRoute priceRouteOf(const RoutableAsset& asset, const std::vector<PriceSource>& sources) {
  if (asset.manual) return PriceRoute::of("manual");
  if (isTreasuryBondTicker(asset.ticker)) return PriceRoute::of("bond");
  // Sources are tried in the order given, so when two sources accept the same asset type the
  // earlier one claims the asset; a source with an empty assetTypes list claims nothing.
  for (const auto& source : sources) {
    if (std::find(source.assetTypes.begin(), source.assetTypes.end(), asset.type) == source.assetTypes.end()) continue;
    // The route's source pointer refers into `sources`, so that vector must outlive the route.
    // Without a ticker-map entry the source is asked for the portfolio ticker unchanged.
    return {"own", &source, source.mappedTicker(asset.ticker).value_or(asset.ticker)};
  }
  return PriceRoute::of("none");
}

PriceRoute priceRouteOf(const Json& asset, const std::vector<PriceSource>& sources) {
  return priceRouteOf(routableAssetOf(asset), sources);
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

std::vector<ClaimedAsset> claimedAssets(const sqlite::Connection& db, const PriceSource& source) {
  // Routing against this one source alone shows what it would price even when an
  // earlier-positioned source would win the real routing.
  const std::vector<PriceSource> only{source};
  std::vector<ClaimedAsset> claimed;
  sqlite::Statement stmt(db, "SELECT ticker, type, metadata FROM assets ORDER BY rowid");
  while (stmt.step()) {
    Json metadata = stmt.column(2);
    // Metadata is stored as JSON text; any other stored value is passed as null.
    Json asset = {
        {"ticker", stmt.column(0)},
        {"type", stmt.column(1)},
        {"metadata", metadata.is_string() ? parseJsonBounded(metadata.get_ref<const std::string&>()) : Json(nullptr)}};
    // Assets routed manual or bond never appear here, even when their type is one the source
    // accepts.
    PriceRoute route = priceRouteOf(asset, only);
    if (route.kind == "own") claimed.push_back({asset["ticker"].get<std::string>(), route.sourceTicker});
  }
  return claimed;
}

}  // namespace vexilor::market
