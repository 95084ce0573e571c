#pragma once
// What the price-status line and page need to know: which instruments need a price from where, and
// which held instruments no price source covers.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "prices/price_source.h"
#include "sqlite/connection.h"
#include "util/json.h"

namespace vexilor::price_status {

// The assets whose bought quantity exceeds the sold one (exact decimals; other types count nothing).
std::set<std::string> heldAssetIds(const sqlite::Connection& db);

// [{ticker, benchmark, sourceId | null}]: every held asset routed to an own source or to none, then
// every benchmark ticker in use not already listed, with the whole-sheet source that has a status
// row for it (else the first whole-sheet source, else none).
Json neededTickers(const sqlite::Connection& db);

// {summary, sourceNames: [{id, name}]} at `now`.
Json snapshot(const sqlite::Connection& db, std::int64_t now);

struct HeldAsset {
  std::string id, ticker, name;
};
// The held priceable assets whose price route over `sources` is none, sorted by ticker. With no
// sources at all these are the held assets that need a source (neither manual nor treasury bonds).
std::vector<HeldAsset> sourcelessHeld(const sqlite::Connection& db, const std::vector<market::PriceSource>& sources);

// [{assetId, ticker, name, lastPriceDate | null}] of the held priceable assets without a price
// route, sorted by ticker.
Json sourcelessHeldAssets(const sqlite::Connection& db);

// The two network-log rows the NBP status is read from, each {url, purpose, statusCode, error, timestamp}
// or null: `latest`, the newest NBP request of the route (through the proxy or not), and `lastGood`,
// the newest NBP request of either route answered without error with a 2xx status or 404.
Json nbpLogRows(const sqlite::Connection& db, bool proxy);

}  // namespace vexilor::price_status
