#pragma once
// The history records in the JSON forms the history operations take and answer: coverage rows,
// series, downloaded and sheet rows, and the gap lamp.

#include <vector>

#include "history/history.h"
#include "util/json.h"

namespace vexilor::history {

// {seriesKey, coveredFrom, coveredTo, lastAttemptAt, lastError}
Json coverageRowJson(const CoverageRow& row);
CoverageRow coverageRowOf(const Json& row);
// {seriesKey, role, neededFrom, neededTo, row, ticker?, currencyHint?, route?, currency?}; fields
// of the wrong type read as absent.
Json historySeriesJson(const HistorySeries& series);
HistorySeries historySeriesOf(const Json& series);

// Price rows {date, price: {amount, currency}} or {date, close, currency}; rate rows {date, mid}.
// Values are numbers or numeral texts; rows that are not objects are left out.
std::vector<DownloadedRow> downloadedRowsOf(const Json& rows, bool price);
// {ticker, date, close, low?, high?, currency?}
std::vector<SheetHistoryRow> sheetHistoryRowsOf(const Json& rows);

// {level, items: [{label, reason}]}
Json gapLampJson(const GapLamp& lamp);

}  // namespace vexilor::history
