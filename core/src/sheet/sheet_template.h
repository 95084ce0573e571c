#pragma once
// The published spreadsheet template and the instrument catalogue read from it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "prices/price_source.h"
#include "sqlite/connection.h"
#include "util/error.h"
#include "util/json.h"

namespace vexilor::market {

// The published spreadsheet template: tabs with fixed roles, each marked in A1 as
// "#vexilor:<role>:v1", found through the index tab and read as the CSV export of the published
// document.
inline constexpr std::string_view kSheetRoles[] = {"spis", "ceny", "katalog", "historia_mies", "historia_rok"};
inline constexpr int kSheetTemplateVersion = 1;
inline constexpr std::int64_t kSheetFetchTimeoutMs = 10'000;
inline constexpr std::size_t kCatalogSearchLimit = 20;

struct HeaderName {
  std::string_view field;
  std::string_view header;
};
inline constexpr HeaderName kIndexTabHeaders[] = {{"role", "Rola"}, {"gid", "gid"}};
inline constexpr HeaderName kPricesTabHeaders[] = {
    {"ticker", "Ticker"}, {"price", "Cena"}, {"currency", "Waluta"}, {"date", "Data"}};
inline constexpr HeaderName kCatalogTabHeaders[] = {{"ticker", "Ticker"},
                                                    {"googleTicker", "Ticker Google"},
                                                    {"isin", "ISIN"},
                                                    {"name", "Nazwa"},
                                                    {"type", "Typ"},
                                                    {"listingCurrency", "Waluta notowania"},
                                                    {"assetClass", "Klasa aktywów"},
                                                    {"region", "Region"},
                                                    {"marketType", "Typ rynku"},
                                                    {"theme", "Temat"},
                                                    {"exposureCurrency", "Waluta ekspozycji"}};
inline constexpr HeaderName kHistoryTabHeaders[] = {{"ticker", "Ticker"}, {"date", "Data"}, {"price", "Cena"},
                                                    {"low", "Min"},       {"high", "Max"},  {"currency", "Waluta"}};

// Errors: CoreError with code "sheet_template", the Polish message, and the detail {kind, ...} as
// fields. Kinds: NotPublishedLink, NoMarker, WrongMarker, NewerVersion, DuplicateRole, BadGid,
// MissingColumn, MissingRole, and for a saved file WrongSeparator. A detail with "file" true speaks of
// a file the user saved rather than of a tab of the published sheet.
inline constexpr ErrorCode kSheetTemplateErrorCode = ErrorCode::SheetTemplate;
// A source without a sheet part asked for a sheet's tab: a plain error (code "not_sheet_source").
inline constexpr ErrorCode kNotSheetSourceErrorCode = ErrorCode::NotSheetSource;
std::string sheetTemplateErrorMessage(const Json& detail);
[[noreturn]] void throwSheetTemplateError(Json detail);

// The document key of a published link, or NotPublishedLink (editorLink true for an editor link).
std::string parsePublishedSheetLink(std::string_view link, std::string_view sheetsHost);
// The CSV address of the document's first tab (no gid) or of one tab.
std::string publishedSheetCsvUrl(std::string_view key, const std::optional<std::string>& gid,
                                 std::string_view sheetsHost);

struct SheetMarker {
  std::string role;     // lower case
  std::string version;  // the number as the script writes it
  bool versionIsOne = false;
  bool versionAboveOne = false;
  // The version as a number: exact up to 15 digits, else the nearest double (the largest one for a
  // version beyond the double range, which JSON cannot carry as infinity).
  Json versionNumber() const;
};
// The marker in the first cell; a file saved with another separator is read with that one.
std::optional<SheetMarker> readSheetMarker(std::string_view text, std::string_view delimiter = ",");
void assertSheetMarker(std::string_view text, std::string_view role, const std::optional<std::string>& gid);
// The text after the marker line (after its LF or CR LF); empty when there is none.
std::string_view sheetTabBody(std::string_view text, std::string_view role, const std::optional<std::string>& gid);

// {role: gid} of the template roles the index lists.
Json parseIndexTab(std::string_view text);
// {entries: [{ticker, name, googleTicker?, isin?, type?, listingCurrency?, dimensions}], warnings}.
// headers: catalogue field -> header text, overriding the defaults.
Json parseCatalogTab(std::string_view text, const Json& headers, const std::optional<std::string>& gid);
// {rows: [{ticker, date, close, low?, high?, currency?}], rejected: [{line, reason}]}; numbers as
// decimal texts.
Json parseHistoryTab(std::string_view text, std::string_view role, const std::optional<std::string>& gid,
                     const std::optional<std::string>& decimalSeparator);

// The catalogue tab's CSV address of a sheet source (fails for a source without a sheet part or
// without a catalogue tab).
std::string catalogTabUrl(const PriceSource& source, std::string_view sheetsHost);
// Replaces the source's catalogue with the tab's entries inside the caller's transaction; nothing is
// written when the tab is refused. Answers {count, warnings}.
Json importCatalogTab(sqlite::Connection& db, const PriceSource& source, std::string_view text, std::int64_t now);
// Catalogue hits whose ticker, name or ISIN contains the text literally: ordered by ticker, 40 rows
// read, one hit per ticker, at most 20.
Json searchInstrumentCatalog(const sqlite::Connection& db, std::string_view text);

}  // namespace vexilor::market
