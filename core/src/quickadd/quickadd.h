#pragma once
// Quick add: which price, currency and NBP rate a new purchase is written with.
//
// The page asks the network; the core decides. `resolvePurchasePrice` is called again and again with
// the answers gathered so far until it answers a value or an error: each call either names the next
// look-up the page must make (a stored or downloaded close, the latest price, an NBP rate) or ends.

#include <cstdint>
#include <optional>
#include <string>

#include "sqlite/connection.h"
#include "util/json.h"

namespace vexilor::quickadd {

struct PriceRequest {
  std::string ticker;                        // upper-cased
  std::string date;                          // purchase date, YYYY-MM-DD
  std::optional<std::string> typedPrice;     // decimal text, validated by the form
  std::optional<std::string> knownCurrency;  // the instrument's currency when known
  Json hit;                                  // {type, currency, source} of the chosen instrument, or null
  Json close;   // not asked: discarded; null: no close; {failed: true}; {close, currency, date}
  Json latest;  // not asked: discarded; {failed: true}; {price, currency, stale}
  Json fx;      // not asked: discarded; {failed: true}; the rate as a decimal text or number
  bool hasClose = false, hasLatest = false, hasFx = false;
  std::int64_t now = 0;
  std::int64_t localOffsetMinutes = 0;
};

// One of:
//   {needs: "close", route: {kind, ranged, sourceId?, sourceTicker?}}: the close of the completed day
//   {needs: "latest", hint: {type} | null}: the latest price (today's purchase without a typed price)
//   {needs: "fx", currency, current}: the NBP mid of the purchase day, or today's rate when current
//   {value: {price, currency, fxRate, closeDate | null, live}}: price and rate as decimal texts;
//     live when the price is today's latest price
//   {error: message, focusPrice}: nothing may be written; focusPrice asks the user to type the price
Json resolvePurchasePrice(const sqlite::Connection& db, const PriceRequest& request);

// "Brak ceny {ticker} — w swoim arkuszu ustaw „tak” w kolumnie Aktywny przy tym tickerze albo wpisz
// cenę ręcznie"
std::string missingSheetPriceText(const std::string& ticker);

}  // namespace vexilor::quickadd
