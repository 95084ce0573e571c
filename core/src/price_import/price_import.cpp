// Price-history import from a history tab saved as CSV: matching, preview and the write.
#include "price_import/price_import.h"

#include <cmath>
#include <map>
#include <set>
#include <string>

#include "dates/dates.h"
#include "money/money.h"
#include "own_source/csv.h"
#include "prices/price_store.h"
#include "sheet/sheet_template.h"
#include "text/text_rules.h"
#include "util/error.h"
#include "util/json.h"

namespace vexilor::market {
namespace {

struct Asset {
  std::string ticker;
  std::optional<std::string> currency;
};

Json jsonOr(const Json& object, const char* field) {
  return object.is_object() && object.contains(field) ? object[field] : Json(nullptr);
}

// Assets by upper-cased ticker, with the currency of their metadata.
std::map<std::string, Asset> assetsByTicker(const sqlite::Connection& db) {
  std::map<std::string, Asset> assets;
  sqlite::Statement stmt(db, "SELECT ticker, metadata FROM assets");
  while (stmt.step()) {
    auto ticker = nonEmptyTextOf(stmt.column(0));
    if (!ticker) continue;
    Asset asset{*ticker, std::nullopt};
    if (auto metadata = nonEmptyTextOf(stmt.column(1))) {
      Json parsed = parseJsonBounded(*metadata);
      if (auto currency = nonEmptyTextOf(jsonOr(parsed, "currency"))) asset.currency = *currency;
    }
    assets.try_emplace(upperTrimmed(*ticker), std::move(asset));
  }
  return assets;
}

// Source ticker (upper-cased) -> own ticker, over the ticker maps of all sources in position order.
std::map<std::string, std::string> ownTickersBySourceTicker(const sqlite::Connection& db) {
  std::map<std::string, std::string> own;
  sqlite::Statement stmt(db, "SELECT ticker_map FROM price_sources ORDER BY position ASC");
  while (stmt.step()) {
    auto text = nonEmptyTextOf(stmt.column(0));
    if (!text) continue;
    Json map = parseJsonBounded(*text);
    if (!map.is_object()) continue;
    for (const auto& [ticker, sourceTicker] : map.items())
      if (auto value = nonEmptyTextOf(sourceTicker)) own.try_emplace(upperTrimmed(*value), ticker);
  }
  return own;
}

std::optional<std::string> cachedCurrency(const sqlite::Connection& db, const std::string& ticker) {
  sqlite::Statement stmt(db, "SELECT currency FROM market_cache WHERE ticker = ?");
  stmt.bind(1, ticker);
  if (!stmt.step()) return std::nullopt;
  return nonEmptyTextOf(stmt.column(0));
}

bool isHistoryRole(std::string_view role) { return role == kHistoryImportRoles[0] || role == kHistoryImportRoles[1]; }

// The separator of the marker line or of the header line when it is not the comma. A spreadsheet set
// to Polish saves CSV with semicolons, its decimal mark being the comma; the template's tabs are read
// with commas only, so such a file is refused for what it is, rather than as a file without a marker
// or without columns.
std::optional<std::string> otherSeparator(std::string_view text) {
  const auto lf = text.find('\n');
  for (std::string_view line :
       {text.substr(0, lf), lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1)})
    if (std::string separator = detectCsvDelimiter(line); separator != ",") return separator;
  return std::nullopt;
}

double numberOf(const Json& value) {
  if (value.is_number()) return value.get<double>();
  if (value.is_string()) return std::strtod(value.get<std::string>().c_str(), nullptr);
  return NAN;
}

}  // namespace

ImportPreview parsePriceHistoryImport(const sqlite::Connection& db, std::string_view text) {
  const auto separator = otherSeparator(text);
  auto marker = readSheetMarker(text);
  if (!marker && separator) marker = readSheetMarker(text, *separator);
  if (!marker)
    throwSheetTemplateError({{"kind", "NoMarker"}, {"role", "historia_mies"}, {"gid", nullptr}, {"file", true}});
  const std::string role = marker->role;
  if (!isHistoryRole(role))
    throwSheetTemplateError({{"kind", "WrongMarker"},
                             {"role", "historia_mies"},
                             {"gid", nullptr},
                             {"found", "#vexilor:" + role + ":v" + marker->version},
                             {"file", true}});
  if (separator)
    throwSheetTemplateError({{"kind", "WrongSeparator"}, {"role", role}, {"separator", *separator}, {"file", true}});
  Json parsed;
  try {
    parsed = parseHistoryTab(text, role, std::nullopt, std::nullopt);
  } catch (const CoreError& e) {
    if (e.code() != kSheetTemplateErrorCode) throw;
    Json detail = e.fields();
    detail["file"] = true;
    throwSheetTemplateError(std::move(detail));
  }

  const auto assets = assetsByTicker(db);
  const auto ownTickers = ownTickersBySourceTicker(db);
  struct Span {
    std::string from, to;
    std::int64_t rows = 0;
    bool inPortfolio = false;
  };
  std::map<std::string, Span> spans;
  std::set<std::string> skipped;
  std::map<std::pair<std::string, std::string>, std::size_t> positions;
  ImportPreview preview;
  preview.role = role;
  for (const auto& row : parsed["rows"]) {
    const std::string rowTicker = row["ticker"].get<std::string>();
    const Asset* asset = nullptr;
    if (auto it = assets.find(upperTrimmed(rowTicker)); it != assets.end()) {
      asset = &it->second;
    } else if (auto own = ownTickers.find(upperTrimmed(rowTicker)); own != ownTickers.end()) {
      if (auto mapped = assets.find(upperTrimmed(own->second)); mapped != assets.end()) asset = &mapped->second;
    }
    const std::string ticker = asset ? asset->ticker : rowTicker;
    std::optional<std::string> currency = nonEmptyTextOf(jsonOr(row, "currency"));
    if (!currency && asset) currency = asset->currency ? asset->currency : cachedCurrency(db, ticker);
    if (!currency) {
      skipped.insert(ticker);
      continue;
    }
    const std::string date = row["date"].get<std::string>();
    // The row's own currency already came in its major unit; one taken from the asset or its cached
    // price may name hundredths (GBp), and the closes are then in hundredths too: they are stored in
    // the major currency, as the row's own would be, not as pounds a hundred times the price.
    const std::string code = typedCurrencyCode(*currency);
    const bool hundredths = majorCurrencyOf(code).has_value();
    auto amount = [&](double value) { return hundredths ? value / 100 : value; };
    auto number = [&](const char* field) {
      return row.contains(field) ? std::optional<double>(amount(numberOf(row[field]))) : std::nullopt;
    };
    ImportPreviewRow stored{ticker,
                            date,
                            amount(numberOf(row["close"])),
                            upperAscii(hundredths ? *majorCurrencyOf(code) : code),
                            number("low"),
                            number("high")};
    // One instrument under two tickers of the file (its own and a source's) on the same day is one row
    // of history: the later row of the file stands, as for a repeated ticker, and is counted once.
    auto [at, inserted] = positions.try_emplace({ticker, date}, preview.rows.size());
    if (!inserted) {
      preview.rows[at->second] = std::move(stored);
      continue;
    }
    preview.rows.push_back(std::move(stored));
    Span& span = spans[ticker];
    if (span.rows == 0 || date < span.from) span.from = date;
    if (span.rows == 0 || date > span.to) span.to = date;
    span.rows += 1;
    span.inPortfolio = asset != nullptr;
  }

  for (const auto& [ticker, span] : spans)
    preview.instruments.push_back({ticker, span.from, span.to, span.rows, span.inPortfolio});
  for (const auto& line : parsed["rejected"])
    preview.rejected.push_back({line.value("line", std::int64_t{0}), line.value("reason", std::string())});
  preview.skippedNoCurrency.assign(skipped.begin(), skipped.end());
  return preview;
}

std::int64_t savePriceHistoryImport(sqlite::Connection& db, const PriceImport& import) {
  const std::size_t periodLength = import.role == kHistoryImportRoles[1] ? 4 : 7;
  std::map<std::string, std::set<std::string>> periods;
  for (const auto& row : import.rows) periods[row.ticker].insert(row.date.substr(0, periodLength));

  // Ticker and period are bound values: no text of the file ever becomes SQL or a pattern.
  sqlite::Statement remove(db,
                           "DELETE FROM price_history WHERE ticker = ?1 AND source = 'import' AND "
                           "substr(date, 1, ?2) = ?3");
  for (const auto& [ticker, tickerPeriods] : periods)
    for (const auto& period : tickerPeriods) {
      remove.reset();
      remove.bind(1, ticker);
      remove.bind(2, static_cast<std::int64_t>(periodLength));
      remove.bind(3, period);
      remove.run();
    }
  upsertPriceHistory(db, import.rows, "import");
  return static_cast<std::int64_t>(import.rows.size());
}

}  // namespace vexilor::market
