#pragma once
// The price records as the operations read and write them: history rows, ticker statuses, fetched
// prices, the needed tickers and the price-status summary in their JSON forms.

#include <vector>

#include "prices/price_routing.h"
#include "prices/price_store.h"
#include "util/json.h"

namespace vexilor::market {

// [{ticker, date, close, currency, low?, high?}]; close, low and high are numbers or numeral texts.
// A row that breaks a rule is an invalid_argument error naming it.
std::vector<HistoryClose> historyClosesFromJson(const Json& rows);
// {ticker: {status, detail}} in the object's order.
std::vector<TickerStatus> tickerStatusesFromJson(const Json& statuses);
Json sourcePatchJson(const SourcePatch& patch);

// results / benchmarkResults: {ticker: {price: {amount, currency}, currency, asOfDate}};
// rows: [{ticker, date, price: {amount, currency}}], of which only those before the cut-off day are
// read (the rest are not stored); statuses as above. A part that is not an object (a list) counts as empty.
FetchedPrices fetchedPricesFromJson(const Json& results, const Json& rows, const Json& benchmarkResults,
                                    const Json& statuses, std::string_view cutoff);

// [{ticker, benchmark, sourceId}]: entries without a text ticker are left out.
std::vector<NeededTicker> neededTickersFromJson(const Json& needed);
Json neededTickersJson(const std::vector<NeededTicker>& needed);
// {overall: {kind, since?}, sources, tickers}
Json priceStatusSummaryJson(const PriceStatusSummary& summary);

// {kind, sourceId?, sourceTicker?}
Json priceRouteJson(const PriceRoute& route);

// An asset record {ticker, type, metadata}: manual when its metadata sets isManual.
RoutableAsset routableAssetOf(const Json& asset);

}  // namespace vexilor::market
