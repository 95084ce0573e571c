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
  Json toJson() const;  // {kind, sourceId?, sourceTicker?}
};

// asset: {ticker, type, metadata}; sources in position order.
PriceRoute priceRouteOf(const Json& asset, const std::vector<PriceSource>& sources);

// Display names of the treasury-bond series by their three letters.
std::optional<std::string_view> treasuryBondName(std::string_view series);

// Every asset the source prices when it is the only source: [{ticker, sourceTicker}].
Json claimedAssets(const sqlite::Connection& db, const PriceSource& source);

}  // namespace vexilor::market
