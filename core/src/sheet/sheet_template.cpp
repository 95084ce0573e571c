// The published spreadsheet template: markers, links, index, catalogue and history tabs.
#include "sheet/sheet_template.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>

#include "dimensions/dimensions.h"
#include "money/money.h"
#include "own_source/csv.h"
#include "prices/price_values.h"
#include "sqlite/connection.h"
#include "text/text_rules.h"
#include "util/error.h"

namespace vexilor::market {
namespace {

constexpr std::string_view kPublishHint = "opublikuj dokument: Plik → Udostępnij → Opublikuj w internecie";

// What a message is about: a tab of the published sheet, or a file the user saved from one.
bool aboutFile(const Json& detail) { return detail.value("file", false); }

// Names the place a message is about: the saved file when the detail's "file" flag is true,
// otherwise the tab by its gid, or the first tab when gid is null (a request without a gid
// addresses the document's first tab). The detail must carry a "gid" field here, since at() is
// used rather than value().
std::string tabName(const Json& detail) {
  if (aboutFile(detail)) return "Plik";
  const Json& gid = detail.at("gid");
  return gid.is_string() ? "zakładka " + gid.get<std::string>() : std::string("pierwsza zakładka");
}

// Used where the place starts a sentence; the trailing space lets the role follow directly. It
// never mentions the gid.
std::string capitalTab(const Json& detail) { return aboutFile(detail) ? "Plik " : "Zakładka "; }

// Only a tab gets its own word; any other separator value is described as a semicolon.
std::string separatorName(const std::string& separator) {
  return separator == "\t" ? "tabulatorem" : "średnikiem („;”)";
}

Json gidJson(const std::optional<std::string>& gid) { return gid ? Json(*gid) : Json(nullptr); }

// Reads a detail field as message text: strings as they are, anything else as its JSON dump, so a
// numeric version such as 2 prints as "2".
std::string text(const Json& detail, const char* field) {
  const Json& v = detail.at(field);
  return v.is_string() ? v.get<std::string>() : v.dump();
}

// A plain error, not a template error: the source has no sheet part at all.
[[noreturn]] void throwNotSheetSource() {
  throw CoreError(kNotSheetSourceErrorCode, "Źródło nie jest arkuszem Vexilora");
}

// The characters a document key may hold after ".../d/e/": ASCII letters, digits, '_' and '-'. The
// key ends at the first other character.
bool isKeyChar(char c) { return isAsciiLetter(c) || isAsciiDigit(c) || c == '_' || c == '-'; }

// The tab read as CSV after its marker check: the marker line, the header, then data rows whose
// number counts the marker line as 1.
struct TabGrid {
  // All CSV rows of the tab, including the marker row at index 0 and the header row at index 1;
  // data starts at index 2.
  std::vector<CsvRow> rows;
  std::vector<std::string> header;  // trimmed, lower case

  // Header lookup is by lowerTrimmed text on both sides, so " TICKER " in the sheet matches
  // "Ticker". The first matching column wins when a header repeats.
  std::optional<std::size_t> column(std::string_view name) const {
    const std::string wanted = lowerTrimmed(name);
    for (std::size_t i = 0; i < header.size(); ++i)
      if (header[i] == wanted) return i;
    return std::nullopt;
  }
};

// The marker is checked before any parsing, so a tab with the wrong role or version fails with a
// template error and never yields rows.
TabGrid readTabGrid(std::string_view text, std::string_view role, const std::optional<std::string>& gid) {
  assertSheetMarker(text, role, gid);
  TabGrid grid;
  grid.rows = parseCsv(text, ",");
  // With fewer than two rows the header stays empty, and every later requireColumn call fails with
  // MissingColumn.
  if (grid.rows.size() > 1)
    for (const auto& cell : grid.rows[1]) grid.header.push_back(lowerTrimmed(cell));
  return grid;
}

// Returns the index of a mandatory column; throwSheetTemplateError never returns, so a missing
// column ends the parse.
std::size_t requireColumn(const TabGrid& grid, std::string_view role, std::string_view header) {
  if (auto at = grid.column(header)) return *at;
  throwSheetTemplateError({{"kind", "MissingColumn"}, {"role", role}, {"column", header}});
}

// Short rows, or an optional column that is absent from the header, read as an empty cell rather
// than failing.
std::string cellAt(const CsvRow& row, const std::optional<std::size_t>& column) {
  if (!column || *column >= row.size()) return {};
  return text::trim(row[*column]);
}

// The asset type a catalogue cell names: a code, a Polish type label or one of four singular words.
std::optional<std::string> catalogTypeOf(std::string_view cell) {
  // Built once on first call. Keys are passed through the same normalization as the looked-up
  // cell, so a match follows whatever that normalization folds (for example, letter case). The
  // second "ETF" pair is dropped by emplace, and both map to the same code.
  static const std::map<std::string, std::string> known = [] {
    std::map<std::string, std::string> m;
    const std::pair<const char*, const char*> names[] = {{"STOCK", "STOCK"},
                                                         {"BOND", "BOND"},
                                                         {"ETF", "ETF"},
                                                         {"CRYPTO", "CRYPTO"},
                                                         {"COMMODITY", "COMMODITY"},
                                                         {"REAL_ESTATE", "REAL_ESTATE"},
                                                         {"LIABILITY", "LIABILITY"},
                                                         {"CASH", "CASH"},
                                                         {"Akcje", "STOCK"},
                                                         {"Obligacje", "BOND"},
                                                         {"ETF", "ETF"},
                                                         {"Kryptowaluty", "CRYPTO"},
                                                         {"Surowce", "COMMODITY"},
                                                         {"Nieruchomości", "REAL_ESTATE"},
                                                         {"Zobowiązania", "LIABILITY"},
                                                         {"Gotówka", "CASH"},
                                                         {"akcja", "STOCK"},
                                                         {"obligacja", "BOND"},
                                                         {"krypto", "CRYPTO"},
                                                         {"surowiec", "COMMODITY"}};
    for (const auto& [name, type] : names) m.emplace(dimensions::normalizeDimensionText(name), type);
    return m;
  }();
  auto it = known.find(dimensions::normalizeDimensionText(cell));
  if (it == known.end()) return std::nullopt;
  return it->second;
}

}  // namespace

std::string sheetTemplateErrorMessage(const Json& detail) {
  // Picks the message by detail kind; a missing or unknown kind falls through to the generic
  // message at the end.
  const std::string kind = detail.value("kind", "");
  if (kind == "NotPublishedLink")
    return detail.value("editorLink", false)
               ? "To link do edycji arkusza, nie opublikowany — " + std::string(kPublishHint) +
                     " i wklej link, który pokaże Google"
               : "To nie jest link do opublikowanego arkusza Google — " + std::string(kPublishHint);
  if (kind == "NoMarker")
    return tabName(detail) + " nie jest " + text(detail, "role") + " (brak znacznika #vexilor:" + text(detail, "role") +
           ":v1 w A1)";
  if (kind == "WrongMarker")
    return tabName(detail) + " nie jest " + text(detail, "role") + " (znacznik „" + text(detail, "found") + "”)";
  if (kind == "WrongSeparator")
    return "Plik " + text(detail, "role") + " rozdziela kolumny " + separatorName(text(detail, "separator")) +
           ", a szablon przecinkiem — zapisz go jako CSV rozdzielany przecinkami (np. w Arkuszach Google: Plik → "
           "Pobierz → Wartości rozdzielone przecinkami)";
  if (kind == "NewerVersion")
    return capitalTab(detail) + text(detail, "role") + ": szablon w nowszej wersji — zaktualizuj Vexilor (v" +
           text(detail, "version") + ")";
  if (kind == "DuplicateRole") return "Spis zawiera rolę " + text(detail, "role") + " więcej niż raz";
  if (kind == "BadGid") return "Spis: nieprawidłowy gid „" + text(detail, "gid") + "” dla roli " + text(detail, "role");
  if (kind == "MissingColumn")
    return capitalTab(detail) + text(detail, "role") + ": brak kolumny „" + text(detail, "column") + "” w nagłówku";
  if (kind == "MissingRole") return "Spis arkusza nie wskazuje zakładki " + text(detail, "role");
  return "Nieznany błąd szablonu arkusza";
}

// The message is built before the detail is moved into the error, since the move leaves the detail
// unusable.
void throwSheetTemplateError(Json detail) {
  std::string message = sheetTemplateErrorMessage(detail);
  throw CoreError(kSheetTemplateErrorCode, message, std::move(detail));
}

std::string parsePublishedSheetLink(std::string_view link, std::string_view sheetsHost) {
  const std::string trimmed = text::trim(link);
  const std::string base = "https://" + std::string(sheetsHost) + "/spreadsheets/d/";
  std::string_view rest(trimmed);
  if (rest.starts_with(base + "e/")) {
    rest.remove_prefix(base.size() + 2);
    std::size_t n = 0;
    while (n < rest.size() && isKeyChar(rest[n])) ++n;
    std::string_view key = rest.substr(0, n), after = rest.substr(n);
    // A non-empty key is required. The text after the ending must stop there or continue with a
    // separator, so ".../pubx" is refused.
    for (std::string_view ending : {std::string_view("/pubhtml"), std::string_view("/pub")}) {
      if (n > 0 && after.starts_with(ending)) {
        std::string_view tail = after.substr(ending.size());
        if (tail.empty() || tail[0] == '/' || tail[0] == '?' || tail[0] == '#') return std::string(key);
      }
    }
  }
  // Reached for any link that was not accepted. The flag marks a same-host document link whose
  // next path part is not "e/" and not empty, for example ".../d/abc/edit". This lets the message
  // tell the user to publish rather than only saying that the link is wrong.
  std::string_view editor(trimmed);
  const bool editorLink = editor.starts_with(base) && editor.size() > base.size() &&
                          !editor.substr(base.size()).starts_with("e/") && editor[base.size()] != '/';
  throwSheetTemplateError({{"kind", "NotPublishedLink"}, {"editorLink", editorLink}});
}

std::string publishedSheetCsvUrl(std::string_view key, const std::optional<std::string>& gid,
                                 std::string_view sheetsHost) {
  // With gid "123", this gives ".../e/<key>/pub?gid=123&single=true&output=csv". Without a gid,
  // only "?output=csv" is added, which exports the first tab.
  std::string url = "https://" + std::string(sheetsHost) + "/spreadsheets/d/e/" + std::string(key) + "/pub";
  return gid ? url + "?gid=" + *gid + "&single=true&output=csv" : url + "?output=csv";
}

std::optional<SheetMarker> readSheetMarker(std::string_view tab, std::string_view delimiter) {
  // Only the first CSV row is parsed; the caller's delimiter lets a file saved with ';' or tab
  // still show its marker.
  auto firstRow = parseCsv(tab, delimiter, 1);
  if (firstRow.empty() || firstRow[0].empty()) return std::nullopt;
  // Only ASCII letters can match, so folding ASCII alone compares without regard to case.
  std::string cell = text::trim(firstRow[0][0]);
  for (char& c : cell)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  const std::string_view prefix = "#vexilor:";
  if (!std::string_view(cell).starts_with(prefix)) return std::nullopt;
  std::string_view rest = std::string_view(cell).substr(prefix.size());
  std::size_t n = 0;
  while (n < rest.size() && (isAsciiLetter(rest[n]) || rest[n] == '_')) ++n;
  // The role is the run of ASCII letters and '_' after the prefix, and it must be followed
  // directly by ":v" and at least one digit. Assuming isAllDigits rejects empty text,
  // "#vexilor:spis:v" and "#vexilor:spis2:v1" both give no marker.
  if (n == 0 || !rest.substr(n).starts_with(":v")) return std::nullopt;
  std::string_view digits = rest.substr(n + 2);
  if (!isAllDigits(digits)) return std::nullopt;
  SheetMarker marker;
  marker.role = std::string(rest.substr(0, n));
  // Leading zeros are stripped, so "v007" reads as version "7" and "v000" as "0". Version "0" is
  // neither one nor above one, which makes assertSheetMarker report WrongMarker.
  std::size_t firstNonZero = digits.find_first_not_of('0');
  marker.version = firstNonZero == std::string_view::npos ? "0" : std::string(digits.substr(firstNonZero));
  marker.versionIsOne = marker.version == "1";
  marker.versionAboveOne = marker.version != "0" && !marker.versionIsOne;
  return marker;
}

Json SheetMarker::versionNumber() const {
  // Up to 15 digits always fit a long long exactly. A longer text goes through strtod, and an
  // overflow to infinity is clamped to the largest double so that the JSON stays a number.
  if (version.size() <= 15) return std::stoll(version);
  const double value = std::strtod(version.c_str(), nullptr);
  return std::isfinite(value) ? value : std::numeric_limits<double>::max();
}

void assertSheetMarker(std::string_view tab, std::string_view role, const std::optional<std::string>& gid) {
  auto marker = readSheetMarker(tab);
  if (!marker) throwSheetTemplateError({{"kind", "NoMarker"}, {"role", role}, {"gid", gidJson(gid)}});
  // Rebuilt from the normalized marker, so "#VEXILOR:Spis:v01" is reported as "#vexilor:spis:v1".
  const std::string found = "#vexilor:" + marker->role + ":v" + marker->version;
  // The checks run in order: no marker, then a wrong role or version 0, then a newer version. Only
  // version 1 with the expected role passes all three.
  if (marker->role != role || !(marker->versionIsOne || marker->versionAboveOne))
    throwSheetTemplateError({{"kind", "WrongMarker"}, {"role", role}, {"gid", gidJson(gid)}, {"found", found}});
  if (marker->versionAboveOne)
    throwSheetTemplateError({{"kind", "NewerVersion"}, {"role", role}, {"version", marker->versionNumber()}});
}

std::string_view sheetTabBody(std::string_view tab, std::string_view role, const std::optional<std::string>& gid) {
  assertSheetMarker(tab, role, gid);
  // The body starts after the first LF. With CR LF, the CR stays on the marker line, so the body
  // is the same either way; a marker-only tab with no LF gives an empty body.
  auto lf = tab.find('\n');
  return lf == std::string_view::npos ? std::string_view() : tab.substr(lf + 1);
}

Json parseIndexTab(std::string_view tab) {
  TabGrid grid = readTabGrid(tab, "spis", std::nullopt);
  const std::size_t roleColumn = requireColumn(grid, "spis", "Rola");
  const std::size_t gidColumn = requireColumn(grid, "spis", "gid");
  Json roles = Json::object();
  // Data rows only. Roles outside kSheetRoles are skipped without an error, and the role is
  // lower-cased first, so "Ceny" counts as "ceny".
  for (std::size_t i = 2; i < grid.rows.size(); ++i) {
    const std::string role = lowerText(cellAt(grid.rows[i], roleColumn));
    if (std::find(std::begin(kSheetRoles), std::end(kSheetRoles), role) == std::end(kSheetRoles)) continue;
    const std::string gid = cellAt(grid.rows[i], gidColumn);
    // The gid is checked before the duplicate test, so a repeated role with a bad gid reports
    // BadGid.
    if (!isAllDigits(gid)) throwSheetTemplateError({{"kind", "BadGid"}, {"role", role}, {"gid", gid}});
    if (roles.contains(role)) throwSheetTemplateError({{"kind", "DuplicateRole"}, {"role", role}});
    roles[role] = gid;
  }
  return roles;
}

Json parseCatalogTab(std::string_view tab, const Json& headers, const std::optional<std::string>& gid) {
  TabGrid grid = readTabGrid(tab, "katalog", gid);
  Json warnings = Json::array();
  std::map<std::string_view, std::optional<std::size_t>> columns;
  std::map<std::string_view, std::string> names;
  // Each catalogue field's header comes from the caller's override when it is a string that is not
  // blank after trimming. Otherwise the template default is used; for example, headers {"name":
  // "Instrument"} looks for an "Instrument" column.
  for (const auto& [field, fallback] : kCatalogTabHeaders) {
    std::string name(fallback);
    if (headers.is_object() && headers.contains(field) && headers[field].is_string() &&
        !text::trim(headers[field].get<std::string>()).empty())
      name = headers[field].get<std::string>();
    names[field] = name;
    columns[field] = grid.column(name);
    if (!columns[field]) {
      // Only ticker and name are mandatory. Any other missing column adds one warning and leaves
      // that field unset in every entry.
      if (field == "ticker" || field == "name")
        throwSheetTemplateError({{"kind", "MissingColumn"}, {"role", "katalog"}, {"column", name}});
      warnings.push_back("Brak kolumny „" + name + "” — pole pozostanie puste");
    }
  }
  // This array and kDimensionKeys below are read by the same index. "theme" is stored under
  // "sector" and "exposureCurrency" under "currency", so the two orders must stay aligned.
  constexpr std::pair<std::string_view, dimensions::Dimension> kDimensionColumns[] = {
      {"assetClass", dimensions::Dimension::AssetClass},
      {"region", dimensions::Dimension::Region},
      {"marketType", dimensions::Dimension::MarketType},
      {"theme", dimensions::Dimension::Sector},
      {"exposureCurrency", dimensions::Dimension::Currency}};
  constexpr std::string_view kDimensionKeys[] = {"assetClass", "region", "marketType", "sector", "currency"};

  Json entries = Json::array();
  std::map<std::string, std::size_t> positions;
  for (std::size_t i = 2; i < grid.rows.size(); ++i) {
    const CsvRow& row = grid.rows[i];
    // A 1-based sheet row number: the marker is row 1 and the header row 2, so index 2 is reported
    // as "Wiersz 3".
    const std::string line = std::to_string(i + 1);
    const std::string ticker = text::toUpperCase(cellAt(row, columns["ticker"]));
    // Rows without a ticker are skipped silently, and the ticker is upper-cased, so "abc" and
    // "ABC" count as the same instrument.
    if (ticker.empty()) continue;
    const std::string prefix = "Wiersz " + line + " (" + ticker + "): ";
    Json entry = {{"ticker", ticker}};
    const std::string name = cellAt(row, columns["name"]);
    // A blank name falls back to the ticker, so every entry has a name.
    entry["name"] = name.empty() ? ticker : name;
    if (auto google = cellAt(row, columns["googleTicker"]); !google.empty()) entry["googleTicker"] = google;
    if (auto isin = cellAt(row, columns["isin"]); !isin.empty()) entry["isin"] = text::toUpperCase(isin);
    if (auto type = cellAt(row, columns["type"]); !type.empty()) {
      if (auto code = catalogTypeOf(type))
        entry["type"] = *code;
      else
        warnings.push_back(prefix + "nieznany typ „" + type + "”");
    }
    if (auto currency = cellAt(row, columns["listingCurrency"]); !currency.empty()) {
      if (isThreeLetters(currency))
        entry["listingCurrency"] = upperAscii(currency);
      else
        warnings.push_back(prefix + "nieprawidłowa waluta notowania „" + currency + "”");
    }
    Json dims = Json::object();
    for (std::size_t d = 0; d < std::size(kDimensionColumns); ++d) {
      const auto& [field, dimension] = kDimensionColumns[d];
      const std::string cell = cellAt(row, columns[field]);
      if (cell.empty()) continue;
      if (auto code = dimensions::parseDimensionValue(dimension, cell))
        dims[std::string(kDimensionKeys[d])] = *code;
      else
        warnings.push_back(prefix + "nieznana wartość „" + cell + "” w kolumnie „" + names[field] + "”");
    }
    entry["dimensions"] = dims;
    // A repeated ticker keeps its first position in the output but takes the later row's contents,
    // and the change is reported as a warning.
    auto [at, inserted] = positions.try_emplace(ticker, entries.size());
    if (inserted) {
      entries.push_back(std::move(entry));
    } else {
      warnings.push_back("Wiersz " + line + ": ticker " + ticker + " powtórzony — użyto tego wiersza");
      entries[at->second] = std::move(entry);
    }
  }
  return {{"entries", entries}, {"warnings", warnings}};
}

Json parseHistoryTab(std::string_view tab, std::string_view role, const std::optional<std::string>& gid,
                     const std::optional<std::string>& decimalSeparator) {
  TabGrid grid = readTabGrid(tab, role, gid);
  const std::size_t tickerColumn = requireColumn(grid, role, "Ticker");
  const std::size_t dateColumn = requireColumn(grid, role, "Data");
  const std::size_t priceColumn = requireColumn(grid, role, "Cena");
  const auto lowColumn = grid.column("Min"), highColumn = grid.column("Max"), currencyColumn = grid.column("Waluta");

  // When the caller gives no separator, one is guessed from every non-empty Cena, Min and Max cell
  // across all rows. Every row is then read with the same separator.
  std::optional<std::string> separator = decimalSeparator;
  if (!separator) {
    std::vector<std::string> cells;
    for (std::size_t i = 2; i < grid.rows.size(); ++i)
      for (auto column : {std::optional<std::size_t>(priceColumn), lowColumn, highColumn})
        if (auto cell = cellAt(grid.rows[i], column); !cell.empty()) cells.push_back(std::move(cell));
    separator = detectDecimalSeparator(cells);
  }
  struct RowError {
    std::string message;
  };
  auto readNumber = [&](const std::string& cell, std::string_view header) {
    // When no separator could be settled, any cell with '.' or ',' is refused as ambiguous. Cells
    // with neither, such as "12", are read with ".".
    if (!separator && cell.find_first_of(".,") != std::string::npos)
      throw RowError{"niejednoznaczny separator dziesiętny w kolumnie „" + std::string(header) + "” („" + cell + "”)"};
    auto value = parseDecimalText(cell, separator.value_or("."));
    // Closes are stored as doubles: a number beyond their range, or one that comes to zero there,
    // would fail the whole history write or store a close of 0, so only its row is refused.
    const double stored = value ? value->toDouble() : 0;
    // Zero and negative values are refused, as are values whose double form is not finite or
    // rounds to 0. Each of these costs only its row, through RowError.
    if (!value || value->sign() <= 0 || !std::isfinite(stored) || stored <= 0)
      throw RowError{"nieprawidłowa liczba w kolumnie „" + std::string(header) + "” („" + cell + "”)"};
    return *value;
  };
  // A quote in hundredths (GBp, GBX, ZAc, ILA, written in exactly that case) is stored in its major
  // currency, as every other price is: upper-cased as it stands, GBp would read as pounds a hundred
  // times the price, and GBX is a code no valuation can hold.
  auto stored = [&](const Decimal& value, const std::optional<std::string>& minorCurrency, std::string_view header,
                    const std::string& cell) {
    // Without a minor-unit currency, the decimal text is kept exactly as parsed.
    if (!minorCurrency) return value.toString();
    // The conversion to the major unit can shrink a tiny price to zero in double terms, for
    // example 1e-320 pence, so the result is checked again.
    Decimal major = toMajorUnit(value, *minorCurrency).amount;
    if (!(major.toDouble() > 0))
      throw RowError{"nieprawidłowa liczba w kolumnie „" + std::string(header) + "” („" + cell + "”)"};
    return major.toString();
  };

  Json rows = Json::array(), rejected = Json::array();
  // Keyed by (ticker, date): a later row for the same day replaces the earlier one, while the
  // output keeps the earlier one's position.
  std::map<std::pair<std::string, std::string>, std::size_t> positions;
  for (std::size_t i = 2; i < grid.rows.size(); ++i) {
    const CsvRow& cells = grid.rows[i];
    const std::string ticker = text::toUpperCase(cellAt(cells, tickerColumn));
    if (ticker.empty()) continue;
    // Only RowError is caught here. Template errors from readTabGrid and requireColumn have
    // already been raised before this loop, and they refuse the whole tab.
    try {
      const std::string dateCell = cellAt(cells, dateColumn);
      auto date = parseDateValue(dateCell);
      if (!date) throw RowError{"nieprawidłowa data „" + dateCell + "”"};
      const std::string priceCell = cellAt(cells, priceColumn);
      // An empty Cena cell is refused. Empty Min and Max cells are simply left out of the row.
      if (priceCell.empty()) throw RowError{"brak ceny"};
      const Decimal close = readNumber(priceCell, "Cena");
      const std::string lowCell = cellAt(cells, lowColumn), highCell = cellAt(cells, highColumn);
      const std::optional<Decimal> low = lowCell.empty() ? std::nullopt : std::optional(readNumber(lowCell, "Min"));
      const std::optional<Decimal> high = highCell.empty() ? std::nullopt : std::optional(readNumber(highCell, "Max"));
      const std::string currency = cellAt(cells, currencyColumn);
      if (!currency.empty() && !isThreeLetters(currency)) throw RowError{"nieprawidłowa waluta „" + currency + "”"};
      // GBX and ILA name hundredths in any letter case (no other currency has those codes); GBp and
      // ZAc only as written, since GBP and ZAR are the major currencies themselves.
      const std::string code = typedCurrencyCode(currency);
      // When the typed code names a minor unit, it is kept so that the prices can be converted,
      // and the row's currency becomes its major currency. Otherwise the code is used as typed.
      const std::optional<std::string> minor = majorCurrencyOf(code) ? std::optional<std::string>(code) : std::nullopt;
      Json row = {{"ticker", ticker}, {"date", *date}, {"close", stored(close, minor, "Cena", priceCell)}};
      if (low) row["low"] = stored(*low, minor, "Min", lowCell);
      if (high) row["high"] = stored(*high, minor, "Max", highCell);
      // The currency field appears only when the cell was non-empty. A blank Waluta column leaves
      // the currency to whoever stores the rows.
      if (!currency.empty()) row["currency"] = minor ? *majorCurrencyOf(*minor) : code;
      auto [at, inserted] = positions.try_emplace({ticker, *date}, rows.size());
      if (inserted)
        rows.push_back(std::move(row));
      else
        rows[at->second] = std::move(row);
    } catch (const RowError& e) {
      // The same 1-based row number as in the catalogue warnings, with the ticker prefixed to the
      // reason.
      rejected.push_back({{"line", i + 1}, {"reason", ticker + ": " + e.message}});
    }
  }
  return {{"rows", rows}, {"rejected", rejected}};
}

std::string catalogTabUrl(const PriceSource& source, std::string_view sheetsHost) {
  // Fails with not_sheet_source when the source has no sheet part, and with MissingRole when the
  // sheet's index has no catalogue tab.
  if (!source.mapping.sheet) throwNotSheetSource();
  auto gid = source.mapping.sheet->gidOf("katalog");
  if (!gid) throwSheetTemplateError({{"kind", "MissingRole"}, {"role", "katalog"}});
  return publishedSheetCsvUrl(source.mapping.sheet->key, gid, sheetsHost);
}

Json importCatalogTab(sqlite::Connection& db, const PriceSource& source, std::string_view tab, std::int64_t now) {
  if (!source.mapping.sheet) throwNotSheetSource();
  auto gid = source.mapping.sheet->gidOf("katalog");
  if (!gid) throwSheetTemplateError({{"kind", "MissingRole"}, {"role", "katalog"}});
  // Parsing comes before the DELETE, so a refused tab throws before anything is written. The
  // source's own header overrides are applied here.
  Json parsed = parseCatalogTab(tab, source.mapping.sheet->catalogColumns, gid);

  // Every earlier catalogue row of this source is removed, so the import replaces the catalogue
  // rather than merging into it.
  sqlite::Statement remove(db, "DELETE FROM instrument_catalog WHERE source_id = ?");
  remove.bind(1, source.id);
  remove.run();
  sqlite::Statement insert(db,
                           "INSERT INTO instrument_catalog (source_id, ticker, google_ticker, isin, name, type, "
                           "listing_currency, dimensions, refreshed_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
  for (const auto& entry : parsed["entries"]) {
    insert.reset();
    // Optional fields absent from the entry bind as JSON null. The dimensions object is stored as
    // its JSON text, which searchInstrumentCatalog parses back.
    insert.bindAll({source.id, entry["ticker"], entry.value("googleTicker", Json()), entry.value("isin", Json()),
                    entry["name"], entry.value("type", Json()), entry.value("listingCurrency", Json()),
                    entry["dimensions"].dump(), now});
    insert.run();
  }
  return {{"count", parsed["entries"].size()}, {"warnings", parsed["warnings"]}};
}

Json searchInstrumentCatalog(const sqlite::Connection& db, std::string_view query) {
  const std::string trimmed = text::trim(query);
  Json hits = Json::array();
  // A blank query returns no hits instead of matching everything.
  if (trimmed.empty()) return hits;
  std::string pattern = "%";
  for (char c : trimmed) {
    // LIKE wildcards and the escape character are escaped so that the text matches literally; for
    // example, "a_b" becomes "%a\_b%".
    if (c == '\\' || c == '%' || c == '_') pattern += '\\';
    pattern += c;
  }
  pattern += '%';
  sqlite::Statement stmt(db,
                         "SELECT ticker, name, google_ticker, isin, type, listing_currency, dimensions "
                         "FROM instrument_catalog WHERE ticker LIKE ?1 ESCAPE '\\' OR name LIKE ?1 ESCAPE '\\' "
                         "OR isin LIKE ?1 ESCAPE '\\' ORDER BY ticker LIMIT 40");
  stmt.bind(1, pattern);
  std::vector<std::string> seen;
  // Up to 40 rows are read, and at most kCatalogSearchLimit (20) distinct tickers are kept. When
  // the same ticker comes from several sources, only the first row read is used.
  while (stmt.step() && hits.size() < kCatalogSearchLimit) {
    Json ticker = stmt.column(0);
    // Rows whose ticker is not text are skipped.
    if (!ticker.is_string() || std::find(seen.begin(), seen.end(), ticker.get<std::string>()) != seen.end()) continue;
    seen.push_back(ticker.get<std::string>());
    Json dims = stmt.column(6);
    // Stored dimensions that are missing, unparsable or not an object become an empty object, so
    // every hit carries a "dimensions" object.
    Json parsedDims = dims.is_string() ? parseJsonBounded(dims.get_ref<const std::string&>()) : Json();
    Json hit = {{"ticker", ticker},
                {"name", stmt.column(1)},
                {"dimensions", parsedDims.is_object() ? parsedDims : Json::object()}};
    const std::pair<int, const char*> optional[] = {
        {2, "googleTicker"}, {3, "isin"}, {4, "type"}, {5, "listingCurrency"}};
    // Optional fields appear in a hit only when the stored column is not NULL.
    for (const auto& [column, field] : optional)
      if (Json v = stmt.column(column); !v.is_null()) hit[field] = v;
    hits.push_back(std::move(hit));
  }
  return hits;
}

}  // namespace vexilor::market
