#pragma once
// The user's changes of price sources: save, delete and the change of asset types, each in the
// caller's write, and the one read of the price-source screens.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "own_source/own_source.h"

#include "rows/rows.h"
#include "sqlite/connection.h"
#include "util/json.h"

namespace vexilor::market {

// Saves an editor payload (validated here too; a problem is a validation error with its field):
// types the payload claims are taken from the other source, then the source is updated (id given;
// "Nie znaleziono źródła" when it is gone) or inserted in the first free position (refused with
// "Najwyżej 2 własne źródła" when two exist). Answers the saved id and the types moved.
struct MovedType {
  std::string type;
  std::string from;  // the name of the source that lost it
};
struct SavedSource {
  std::string id;
  std::vector<MovedType> moved;
};
SavedSource savePriceSource(sqlite::Connection& db, db::Rows& rows, const Json& payload,
                            const std::optional<std::string>& id, std::int64_t now, std::string_view sheetsHost);

// Deletes the source with its catalogue and its price statuses; positions are not renumbered.
void deletePriceSource(sqlite::Connection& db, std::string_view id);

// Gives the source exactly these types (only priceable ones kept, each once), taking them from the
// other source. Answers the types moved.
std::vector<MovedType> setPriceSourceTypes(sqlite::Connection& db, db::Rows& rows, std::string_view id,
                                           const std::vector<std::string>& types, std::int64_t now);

// What the price-source screens show: {sources (by position, each with needsApiKey), assets (the
// priceable, not manual ones), catalogs: {id: {count, refreshedAt}}, sourceless: [{assetId, ticker,
// name, lastPriceDate}] (held priceable assets without a price route, by ticker)}.
Json priceSourcesSnapshot(const sqlite::Connection& db, db::Rows& rows);

// What the prices tab of a published sheet holds, for the inspection of a link: the marker is
// checked (a template error), more than 500 active rows are refused (an own-source error).
struct PricesTabColumns {  // the header texts
  std::string ticker = "Ticker", price = "Cena", currency = "Waluta", date = "Data";
};
// The rows read and the distinct tickers among them, the rows dropped, the decimal separator
// detected, the active rows and the held tickers whose rows are switched off.
struct PricesTabInspection {
  std::int64_t rows = 0, tickers = 0;
  std::vector<DroppedRow> dropped;
  std::optional<std::string> decimalSeparator;
  std::int64_t active = 0;
  std::vector<std::string> inactiveHeld;
};
PricesTabInspection inspectSheetPricesTab(std::string_view text, const std::string& gid,
                                          const PricesTabColumns& columns, const std::vector<std::string>& heldTickers,
                                          std::string_view today);

}  // namespace vexilor::market
