#pragma once
// What the price-status line and page need to know: which instruments need a price from where, and
// which held instruments no price source covers.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <optional>
#include <utility>

#include "prices/price_source.h"
#include "prices/price_store.h"
#include "sqlite/connection.h"

namespace vexilor::price_status {

// The assets whose bought quantity exceeds the sold one (exact decimals; other types count nothing).
std::set<std::string> heldAssetIds(const sqlite::Connection& db);

// Every held asset routed to an own source or to none, then every benchmark ticker in use not
// already listed, with the whole-sheet source that has a status row for it (else the first
// whole-sheet source, else none).
std::vector<market::NeededTicker> neededTickers(const sqlite::Connection& db);

// The summary at `now` and the names of every price source by id, in position order.
struct Snapshot {
  market::PriceStatusSummary summary;
  std::vector<std::pair<std::string, std::string>> sourceNames;  // id -> name
};
Snapshot snapshot(const sqlite::Connection& db, std::int64_t now);

struct HeldAsset {
  std::string id, ticker, name;
};
// The held priceable assets whose price route over `sources` is none, sorted by ticker. With no
// sources at all these are the held assets that need a source (neither manual nor treasury bonds).
std::vector<HeldAsset> sourcelessHeld(const sqlite::Connection& db, const std::vector<market::PriceSource>& sources);

// The held priceable assets without a price route, sorted by ticker, each with the day of its
// newest stored close.
struct SourcelessAsset {
  HeldAsset asset;
  std::optional<std::string> lastPriceDate;
};
std::vector<SourcelessAsset> sourcelessHeldAssets(const sqlite::Connection& db);

// A network-log row as the NBP status reads it; the timestamp in milliseconds.
struct NbpLogRow {
  std::string url, purpose;
  std::optional<std::int64_t> statusCode;
  std::optional<std::string> error;
  std::int64_t timestamp = 0;
};
// The two network-log rows the NBP status is read from: `latest`, the newest NBP request of the
// route (through the proxy or not), and `lastGood`, the newest NBP request of either route answered
// without error with a 2xx status or 404. Given `now`, rows stamped after it (logged before the clock
// was set back) are left out: they are no newer than what was asked since.
struct NbpLogRows {
  std::optional<NbpLogRow> latest, lastGood;
};
NbpLogRows nbpLogRows(const sqlite::Connection& db, bool proxy, std::optional<std::int64_t> now = std::nullopt);

}  // namespace vexilor::price_status
