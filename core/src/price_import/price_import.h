#pragma once
// Price history loaded from a CSV file saved from a history tab of the spreadsheet template: the
// file is matched to the user's instruments for a preview, then stored with the source "import".

#include <cstdint>
#include <string_view>

#include "sqlite/connection.h"
#include "util/json.h"

namespace vexilor::market {

inline constexpr std::string_view kHistoryImportRoles[] = {"historia_mies", "historia_rok"};

// The file's marker must name a history role (else a sheet_template error NoMarker or WrongMarker
// for historia_mies); the history-tab parser refuses a missing column or a newer version. Rows are
// matched to assets by ticker, else through the sources' ticker maps; a row without a currency of
// its own takes the matched asset's, else its cached price's, else its ticker is skipped.
// Answers {role, instruments: [{ticker, from, to, rows, inPortfolio}], rejected: [{line, reason}],
// skippedNoCurrency, rows: [{ticker, date, close, currency, low, high}]}.
Json parsePriceHistoryImport(const sqlite::Connection& db, std::string_view text);

// Stores an import inside the caller's write: for each ticker, its earlier "import" rows of the
// months (historia_mies) or years (historia_rok) the import covers are deleted, then every row is
// written through the price-history writer. Every row is checked before anything changes; a bad
// one refuses the whole import. Answers the number of rows.
std::int64_t savePriceHistoryImport(sqlite::Connection& db, const Json& import);

}  // namespace vexilor::market
