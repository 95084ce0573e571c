#pragma once
// The price-history import in the JSON forms its operations answer and take back: the preview of a
// file, and the import the page hands back to be stored, checked row by row as it is read.

#include "price_import/price_import.h"
#include "util/json.h"

namespace vexilor::market {

// {role, instruments: [{ticker, from, to, rows, inPortfolio}], rejected: [{line, reason}],
// skippedNoCurrency, rows: [{ticker, date, close, currency, low, high}]}
Json importPreviewJson(const ImportPreview& preview);

// {role, rows: [{ticker, date, close, currency, low?, high?}]}: an invalid_argument error for a
// wrong role or a rows field that is no list, a validation error naming the first bad row (so a bad
// row refuses the whole import before anything changes).
PriceImport priceImportOf(const Json& import);

}  // namespace vexilor::market
