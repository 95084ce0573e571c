#pragma once
// Instrument search and the choice of a latest price's source; the page performs the fetches.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

// Hits {ticker, name, type, currency, exchange, source, dimensions?}: local assets ranked (ticker
// prefix, name prefix, other), then catalogue hits and the virtual bond not already listed; 20 at most.
Json searchLocal(const sqlite::Connection& db, std::string_view text, LogSink& log);
Json searchCatalog(const sqlite::Connection& db, std::string_view text, LogSink& log);
std::optional<Json> generateVirtualBond(std::string_view text);
Json searchInstruments(const sqlite::Connection& db, std::string_view text, LogSink& log);

// Stores a search hit as a new asset and answers the stored record.
Json saveExternalAsset(db::Rows& rows, const Json& hit, std::int64_t now, LogSink& log);

// The price route of a ticker: a hint {type, isManual} stands for an instrument not yet stored.
Json routeFor(const sqlite::Connection& db, std::string_view ticker, const Json& hint);

// The major currency whose NBP rate is missing or older than a day, or nullopt (PLN, or fresh).
std::optional<std::string> fxRefreshNeeded(const sqlite::Connection& db, std::string_view currency, std::int64_t now);

// getLatestPrice up to the point where something must be fetched or written:
//   {kind "price", price: LatestPrice, fxRefresh?}
//   {kind "fetch", sourceId, sourceTicker, missKey}: ask the own source, then call latestPriceAfterFetch
//   {kind "virtualBond"}: write the virtual bond price (virtualBondPrice)
// or the error (code "price_unavailable") when nothing can be answered.
// args: {ticker, hint?, forceSources?: [id], misses?: {missKey: ms}, demo?, now}
Json latestPricePlan(const sqlite::Connection& db, const Json& args, LogSink& log);
// args: {ticker, hint?, now, result?: {price, currency, asOfDate} | null, error?: text}
//   -> {kind "price", price, fxRefresh?, recordMiss?}; the error carries {recordMiss} in its fields.
Json latestPriceAfterFetch(const sqlite::Connection& db, const Json& args, LogSink& log);
// The fixed price of a treasury bond: a cached row younger than five minutes, else a new row of 100 PLN.
Json virtualBondPrice(sqlite::Connection& db, std::string_view ticker, std::int64_t now,
                      std::int64_t localOffsetMinutes, LogSink& log);

}  // namespace vexilor::market
