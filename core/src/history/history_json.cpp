// The JSON forms of the history records, read and written for the history operations.
#include "history/history_json.h"

#include <cmath>

#include "util/decimal.h"

namespace vexilor::history {
namespace {

// An absent text becomes JSON null, so the key is still written.
Json orNull(const std::optional<std::string>& value) { return value ? Json(*value) : Json(nullptr); }

// A JSON number or a numeral text.
std::optional<double> numberOf(const Json& value) {
  // A JSON number is taken as it is; a text must parse whole as a Decimal (for example "12.50"
  // gives 12.5), and any other kind, null included, reads as missing.
  if (value.is_number()) return value.get<double>();
  if (value.is_string()) {
    Decimal d;
    // A text that does not parse gives no value at all, never a zero.
    if (Decimal::parse(value.get_ref<const std::string&>(), d) != Decimal::Parsed::Ok) return std::nullopt;
    return d.toDouble();
  }
  return std::nullopt;
}

// A missing field and a present but unreadable one both give no value. The presence check comes
// first because reading a missing key through [] on a const object is not allowed.
std::optional<double> optionalNumber(const Json& row, const char* field) {
  if (!row.contains(field)) return std::nullopt;
  return numberOf(row[field]);
}

}  // namespace

Json coverageRowJson(const CoverageRow& row) {
  // Every one of the five keys is always written, with null standing for absent parts, so readers
  // see a fixed shape.
  return Json{{"seriesKey", row.seriesKey},
              {"coveredFrom", orNull(row.coveredFrom)},
              {"coveredTo", orNull(row.coveredTo)},
              {"lastAttemptAt", row.lastAttemptAt ? Json(*row.lastAttemptAt) : Json(nullptr)},
              {"lastError", orNull(row.lastError)}};
}

CoverageRow coverageRowOf(const Json& row) {
  CoverageRow out;
  // Anything but an object gives an empty row: no key, no coverage, no attempt.
  if (!row.is_object()) return out;
  out.seriesKey = textOf(row.value("seriesKey", Json())).value_or("");
  out.coveredFrom = textOf(row.value("coveredFrom", Json()));
  out.coveredTo = textOf(row.value("coveredTo", Json()));
  out.lastAttemptAt = intOf(row.value("lastAttemptAt", Json()));
  out.lastError = textOf(row.value("lastError", Json()));
  return out;
}

Json historySeriesJson(const HistorySeries& series) {
  // The common fields come first; the price or rate fields then depend on the "PX:" prefix of the
  // key.
  Json out = {{"seriesKey", series.seriesKey},
              {"role", series.role},
              {"neededFrom", series.neededFrom},
              {"neededTo", series.neededTo},
              {"row", series.row ? coverageRowJson(*series.row) : Json(nullptr)}};
  if (series.isPrice()) {
    out["ticker"] = series.ticker;
    out["currencyHint"] = orNull(series.currencyHint);
    // The route is always written with kind "own"; historySeriesOf reads back only its sourceId
    // and sourceTicker.
    out["route"] = {{"kind", "own"}, {"sourceId", series.sourceId}, {"sourceTicker", series.sourceTicker}};
  } else {
    out["currency"] = series.currency;
  }
  return out;
}

HistorySeries historySeriesOf(const Json& series) {
  HistorySeries out;
  if (!series.is_object()) return out;
  out.seriesKey = textOf(series.value("seriesKey", Json())).value_or("");
  // A missing role reads as "portfolio".
  out.role = textOf(series.value("role", Json())).value_or("portfolio");
  out.neededFrom = textOf(series.value("neededFrom", Json())).value_or("");
  out.neededTo = textOf(series.value("neededTo", Json())).value_or("");
  Json row = series.value("row", Json());
  // A row that is not an object leaves the series without coverage, so missingRanges treats the
  // whole needed span as missing.
  if (row.is_object()) out.row = coverageRowOf(row);
  out.ticker = textOf(series.value("ticker", Json())).value_or("");
  out.currencyHint = textOf(series.value("currencyHint", Json()));
  out.currency = textOf(series.value("currency", Json())).value_or("");
  Json route = series.value("route", Json());
  if (route.is_object()) {
    out.sourceId = textOf(route.value("sourceId", Json())).value_or("");
    out.sourceTicker = textOf(route.value("sourceTicker", Json())).value_or("");
  }
  return out;
}

std::vector<DownloadedRow> downloadedRowsOf(const Json& rows, bool price) {
  std::vector<DownloadedRow> out;
  if (!rows.is_array()) return out;
  for (const auto& row : rows) {
    if (!row.is_object()) continue;
    DownloadedRow read;
    read.date = textOf(row.value("date", Json()));
    if (price) {
      Json close = row.value("close", Json());
      Json currency = row.value("currency", Json());
      // A nested price object wins over the flat close and currency, even when it lacks an amount;
      // the value is then missing rather than taken from close.
      if (row.contains("price") && row["price"].is_object()) {
        close = row["price"].value("amount", Json());
        currency = row["price"].value("currency", Json());
      }
      read.value = numberOf(close);
      read.currency = textOf(currency);
    } else {
      // Rate rows never get a currency; only mid is read.
      read.value = numberOf(row.value("mid", Json()));
    }
    out.push_back(std::move(read));
  }
  return out;
}

std::vector<SheetHistoryRow> sheetHistoryRowsOf(const Json& rows) {
  std::vector<SheetHistoryRow> out;
  if (!rows.is_array()) return out;
  for (const auto& row : rows) {
    if (!row.is_object()) continue;
    // Rows keep their input order; unusable parts stay missing here and storeSheetHistory decides
    // whether to skip the row.
    out.push_back({textOf(row.value("ticker", Json())), textOf(row.value("date", Json())),
                   numberOf(row.value("close", Json())), optionalNumber(row, "low"), optionalNumber(row, "high"),
                   textOf(row.value("currency", Json()))});
  }
  return out;
}

Json gapLampJson(const GapLamp& lamp) {
  Json list = Json::array();
  // Items keep their order in the lamp.
  for (const auto& item : lamp.items) list.push_back({{"label", item.label}, {"reason", item.reason}});
  return Json{{"level", lamp.level}, {"items", list}};
}

}  // namespace vexilor::history
