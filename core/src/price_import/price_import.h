#pragma once
// Price history loaded from a CSV file saved from a history tab of the spreadsheet template: the
// file is matched to the user's instruments for a preview, then stored with the source "import".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "prices/price_store.h"
#include "sqlite/connection.h"

namespace vexilor::market {

inline constexpr std::string_view kHistoryImportRoles[] = {"historia_mies", "historia_rok"};

// The preview of an import: per instrument its span and row count, the lines the parser refused,
// the tickers skipped for want of a currency and the rows to store.
struct ImportedInstrument {
  std::string ticker, from, to;
  std::int64_t rows = 0;
  bool inPortfolio = false;
};
struct RejectedLine {
  std::int64_t line = 0;
  std::string reason;
};
struct ImportPreviewRow {
  std::string ticker, date;
  double close = 0;  // NaN when the file's value is no number
  std::string currency;
  std::optional<double> low, high;
};
struct ImportPreview {
  std::string role;
  std::vector<ImportedInstrument> instruments;
  std::vector<RejectedLine> rejected;
  std::vector<std::string> skippedNoCurrency;
  std::vector<ImportPreviewRow> rows;
};

// The file's marker must name a history role (else a sheet_template error NoMarker or WrongMarker
// for historia_mies); the history-tab parser refuses a missing column or a newer version. Rows are
// matched to assets by ticker, else through the sources' ticker maps; a row without a currency of
// its own takes the matched asset's, else its cached price's, else its ticker is skipped.
ImportPreview parsePriceHistoryImport(const sqlite::Connection& db, std::string_view text);

// An import as the page hands it back to be stored: its role and rows that keep the rules (checked
// where the import is read).
struct PriceImport {
  std::string role;  // historia_mies or historia_rok
  std::vector<HistoryClose> rows;
};

// Stores an import inside the caller's write: for each ticker, its earlier "import" rows of the
// months (historia_mies) or years (historia_rok) the import covers are deleted, then every row is
// written through the price-history writer. Answers the number of rows.
std::int64_t savePriceHistoryImport(sqlite::Connection& db, const PriceImport& import);

}  // namespace vexilor::market
