#pragma once
// The market-data records in the JSON forms the market operations take and answer: search hits,
// route hints and routes, latest-price requests, fetch outcomes and price answers.

#include <optional>
#include <vector>

#include "market/market_data.h"
#include "util/json.h"

namespace vexilor::market {

// {ticker, name, type, currency, exchange, source, dimensions?}
Json instrumentHitJson(const InstrumentHit& hit);
Json instrumentHitsJson(const std::vector<InstrumentHit>& hits);

// {type, isManual}: a hint without a text type is no hint.
std::optional<RouteHint> routeHintOf(const Json& hint);
// {kind, sourceId?, sourceTicker?}
Json tickerRouteJson(const TickerRoute& route);

// {ticker, hint?, forceSources?: [id], misses?: {missKey: ms}, demo?, now}; `now` a whole number of
// milliseconds the type can hold.
LatestPriceRequest latestPriceRequestOf(const Json& args);
// {error?: text, result?: {price, currency, asOfDate} | null}: the price is read only without an error.
FetchOutcome fetchOutcomeOf(const Json& args);
// The moment argument `now` of the latest-price operations.
std::int64_t nowArgument(const Json& args);

// {kind: "price", price: {price, currency, timestamp, asOfDate, source, stale}, fxRefresh?, recordMiss?}
Json priceAnswerJson(const PriceAnswer& answer);
// The price answer, {kind: "fetch", sourceId, sourceTicker, missKey} or {kind: "virtualBond"}.
Json pricePlanJson(const PricePlan& plan);

}  // namespace vexilor::market
