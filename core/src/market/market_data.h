#pragma once
// Instrument search and the choice of a latest price's source; the page performs the fetches.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "money/money.h"

#include "rows/rows.h"
#include "sqlite/connection.h"
#include "util/json.h"
#include "util/log.h"

namespace vexilor::market {

// The market data service's decisions: finding instruments and choosing where a latest price comes
// from. The page performs the fetches these ask for and keeps the map of recent misses.
inline constexpr std::int64_t kVirtualBondCacheMs = 300'000;
inline constexpr std::int64_t kFxRefreshAfterMs = 86'400'000;
inline constexpr std::size_t kSearchLimit = 20;

// The answer for a ticker that has no automatic price source (a manual or unpriced asset). That is an
// expected state, not a failure, so neither the price service nor the valuation logs it.
inline constexpr std::string_view kNoAutomaticPriceSource = "No automatic price source for ";
inline bool isNoAutomaticPriceSource(std::string_view message) { return message.starts_with(kNoAutomaticPriceSource); }

// An instrument the search found: a local asset, a catalogue entry or the virtual treasury bond.
struct InstrumentHit {
  std::string ticker, name, type, currency, exchange;
  std::string source;  // local, catalog or external
  Json dimensions;     // the catalogue's stored dimension codes; null when it names none
};

// Local assets ranked (ticker prefix, name prefix, other), then catalogue hits and the virtual bond
// not already listed; 20 at most.
std::vector<InstrumentHit> searchLocal(const sqlite::Connection& db, std::string_view text, LogSink& log);
std::vector<InstrumentHit> searchCatalog(const sqlite::Connection& db, std::string_view text, LogSink& log);
std::optional<InstrumentHit> generateVirtualBond(std::string_view text);
std::vector<InstrumentHit> searchInstruments(const sqlite::Connection& db, std::string_view text, LogSink& log);

// Stores a search hit (as the page hands it back, {ticker, name?, type?, exchange?, currency?,
// dimensions?}) as a new asset record and answers the stored record, both in the rows layer's form.
Json saveExternalAsset(db::Rows& rows, const Json& hit, std::int64_t now, LogSink& log);

// An instrument not yet stored: its type and whether its price is kept by hand.
struct RouteHint {
  std::string type;
  bool manual = false;
};
// Where a ticker's price comes from: kind manual, bond, own (with the source and its ticker) or none.
struct TickerRoute {
  std::string kind;
  std::optional<std::string> sourceId;  // own only
  std::string sourceTicker;             // own only
};
// The price route of a ticker: a hint stands for an instrument not yet stored.
TickerRoute routeFor(const sqlite::Connection& db, std::string_view ticker, const std::optional<RouteHint>& hint);

// The major currency whose NBP rate is missing or older than a day, or nullopt (PLN, or fresh).
std::optional<std::string> fxRefreshNeeded(const sqlite::Connection& db, std::string_view currency, std::int64_t now);

// A latest price: the number, its currency, when it was fetched (ms) and for which day, where it
// came from and whether it is only the last one known.
struct LatestPrice {
  double price = 0;
  std::string currency;
  std::int64_t timestamp = 0;
  std::optional<std::string> asOfDate;
  std::string source;
  bool stale = false;
};
// A latest price with the currency whose NBP rate wants refreshing, and after a fetch whether the
// page should remember the miss.
struct PriceAnswer {
  LatestPrice price;
  std::optional<std::string> fxRefresh;
  bool recordMiss = false;
};

// getLatestPrice up to the point where something must be fetched or written.
struct LatestPriceRequest {
  std::string ticker;
  std::optional<RouteHint> hint;
  std::vector<std::string> forceSources;       // ids of sources that may be asked at once
  std::map<std::string, std::int64_t> misses;  // missKey -> ms of the miss
  bool demo = false;
  std::int64_t now = 0;
};
// kind price (the answer), fetch (ask the own source for sourceTicker, then call
// latestPriceAfterFetch) or virtualBond (write the virtual bond price, virtualBondPrice); the error
// (code price_unavailable) when nothing can be answered.
struct PricePlan {
  std::string kind;
  std::optional<PriceAnswer> answer;            // price
  std::string sourceId, sourceTicker, missKey;  // fetch
};
PricePlan latestPricePlan(const sqlite::Connection& db, const LatestPriceRequest& request, LogSink& log);

// What the fetch of an own source gave: its price {price, currency, asOfDate}, nothing, or the error text.
struct FetchOutcome {
  std::optional<Money> price;
  std::optional<std::string> asOfDate;
  std::optional<std::string> error;
};
// The price after the fetch, or the last known one; the error carries {recordMiss} in its fields
// after a miss.
PriceAnswer latestPriceAfterFetch(const sqlite::Connection& db, std::string_view ticker,
                                  const std::optional<RouteHint>& hint, std::int64_t now, const FetchOutcome& fetched,
                                  LogSink& log);
// The fixed price of a treasury bond: a cached row younger than five minutes, else a new row of 100 PLN.
PriceAnswer virtualBondPrice(sqlite::Connection& db, std::string_view ticker, std::int64_t now,
                             std::int64_t localOffsetMinutes, LogSink& log);

}  // namespace vexilor::market
