// The JSON forms of the price-history import, read and written for its operations.
#include "price_import/price_import_json.h"

#include <cmath>

#include "dates/dates.h"
#include "text/text_rules.h"
#include "util/error.h"

namespace vexilor::market {
namespace {

// Answers null both for a missing field and for a value that is no object, so each check below
// treats an absent field and an explicit null alike.
Json jsonOr(const Json& object, const char* field) {
  return object.is_object() && object.contains(field) ? object[field] : Json(nullptr);
}

// The index counts from zero and the message from one: the row at index 0 is reported as "Wiersz
// importu 1". Throwing a validation error ends the whole read, so no PriceImport comes back with
// part of its rows.
[[noreturn]] void badRow(std::size_t index, const std::string& problem) {
  throw CoreError(ErrorCode::Validation, "Wiersz importu " + std::to_string(index + 1) + ": " + problem);
}

// Only a JSON number passes: a numeric string such as "12.5" is refused, as are zero, negatives,
// infinity and NaN.
bool positiveNumber(const Json& value) {
  return value.is_number() && std::isfinite(value.get<double>()) && value.get<double>() > 0;
}

// A missing low or high bound is written as null rather than left out, so every row of the preview
// carries both keys.
Json numberOrNull(const std::optional<double>& value) { return value ? Json(*value) : Json(nullptr); }

}  // namespace

Json importPreviewJson(const ImportPreview& preview) {
  Json instruments = Json::array();
  for (const auto& i : preview.instruments)
    instruments.push_back(
        {{"ticker", i.ticker}, {"from", i.from}, {"to", i.to}, {"rows", i.rows}, {"inPortfolio", i.inPortfolio}});
  Json rejected = Json::array();
  for (const auto& r : preview.rejected) rejected.push_back({{"line", r.line}, {"reason", r.reason}});
  Json rows = Json::array();
  for (const auto& r : preview.rows)
    rows.push_back({{"ticker", r.ticker},
                    {"date", r.date},
                    {"close", r.close},
                    {"currency", r.currency},
                    {"low", numberOrNull(r.low)},
                    {"high", numberOrNull(r.high)}});
  return {{"role", preview.role},
          {"instruments", instruments},
          {"rejected", rejected},
          {"skippedNoCurrency", preview.skippedNoCurrency},
          {"rows", rows}};
}

PriceImport priceImportOf(const Json& import) {
  if (!import.is_object()) throw CoreError(ErrorCode::InvalidArgument, "The import must be an object");
  const Json role = jsonOr(import, "role");
  // A role that is no string or is missing (null) equals neither role name, so it is refused here,
  // which is why role.get<std::string>() below cannot fail.
  if (role != kHistoryImportRoles[0] && role != kHistoryImportRoles[1])
    throw CoreError(ErrorCode::InvalidArgument, "The import needs the role historia_mies or historia_rok");
  const Json rows = jsonOr(import, "rows");
  if (!rows.is_array()) throw CoreError(ErrorCode::InvalidArgument, "The import's rows must be a list");

  PriceImport out{role.get<std::string>(), {}};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Json& row = rows[i];
    if (!row.is_object()) badRow(i, "oczekiwano obiektu");
    auto ticker = nonEmptyTextOf(jsonOr(row, "ticker"));
    if (!ticker) badRow(i, "brak tickera");
    auto date = nonEmptyTextOf(jsonOr(row, "date"));
    // The date must be non-empty text that the ISO date parser accepts.
    if (!date || !dates::parseIsoDate(*date)) badRow(i, "nieprawidłowa data");
    if (!positiveNumber(jsonOr(row, "close"))) badRow(i, "nieprawidłowa cena");
    // bounds[0] holds low and bounds[1] high; each is optional, but one that is present must pass
    // the same test as the close.
    std::optional<double> bounds[2];
    for (int b = 0; b < 2; ++b) {
      const char* field = b == 0 ? "low" : "high";
      const Json value = jsonOr(row, field);
      if (value.is_null()) continue;
      if (!positiveNumber(value)) badRow(i, "nieprawidłowa cena");
      bounds[b] = value.get<double>();
    }
    auto currency = nonEmptyTextOf(jsonOr(row, "currency"));
    // The currency's case is not changed here.
    if (!currency || !isThreeLetters(*currency)) badRow(i, "nieprawidłowa waluta");
    out.rows.push_back({*ticker, *date, row["close"].get<double>(), *currency, bounds[0], bounds[1]});
  }
  return out;
}

}  // namespace vexilor::market
