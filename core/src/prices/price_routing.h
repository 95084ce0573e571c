#pragma once
// Where each asset's price comes from, and when a price source may be asked again.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "prices/price_source.h"
#include "sqlite/connection.h"
#include "util/json.h"

namespace vexilor::market {

// Where an asset's price comes from: manual, bond (a treasury savings bond), own (a price source and
// the ticker to ask it for) or none.
struct PriceRoute {
  std::string kind;
  const PriceSource* source = nullptr;  // own only; points into the given sources
  std::string sourceTicker;
  static PriceRoute of(std::string kind) { return PriceRoute{std::move(kind), nullptr, {}}; }
};

// What routing needs of an asset: its ticker, its type and whether its price is kept by hand.
struct RoutableAsset {
  std::string ticker, type;
  bool manual = false;
};

// Sources in position order.
PriceRoute priceRouteOf(const RoutableAsset& asset, const std::vector<PriceSource>& sources);
// The same for an asset record held as JSON {ticker, type, metadata} (metadata.isManual), as the
// asset and quick-add screens' code holds it.
PriceRoute priceRouteOf(const Json& asset, const std::vector<PriceSource>& sources);

// Display names of the treasury-bond series by their three letters.
std::optional<std::string_view> treasuryBondName(std::string_view series);

// Every asset the source prices when it is the only source, in the order of the assets.
struct ClaimedAsset {
  std::string ticker, sourceTicker;
};
std::vector<ClaimedAsset> claimedAssets(const sqlite::Connection& db, const PriceSource& source);

}  // namespace vexilor::market
