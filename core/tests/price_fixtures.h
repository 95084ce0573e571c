#pragma once
// Price-source records shared by the price tests.

#include "util/json.h"

namespace vexilor::testing {

// A sheet price source reading the prices tab (gid 11) of the published document KEY on
// sheets.test, with its catalogue tab at gid 12. The extras replace fields of the record and of its
// mapping.
inline Json sheetSourceRecord(const Json& extra = Json::object(), const Json& mappingExtra = Json::object()) {
  Json mapping = {{"tickerColumn", "Ticker"},
                  {"priceColumn", "Cena"},
                  {"dateColumn", "Data"},
                  {"currencyColumn", "Waluta"},
                  {"delimiter", ","},
                  {"factor", "1"},
                  {"decimalSeparator", "."},
                  {"sheet", {{"key", "KEY"}, {"roles", {{"ceny", "11"}, {"katalog", "12"}}}, {"version", 1}}}};
  mapping.update(mappingExtra);
  Json source = {{"id", "sheet"},
                 {"name", "Arkusz"},
                 {"kind", "sheet"},
                 {"urlTemplate", "https://sheets.test/spreadsheets/d/e/KEY/pub?gid=11&single=true&output=csv"},
                 {"mapping", mapping},
                 {"assetTypes", {"ETF"}},
                 {"minRefreshMinutes", 60},
                 {"position", 1}};
  source.update(extra);
  return source;
}

}  // namespace vexilor::testing
