#pragma once
// Own price sources: request templates and the reading of their answers, with typed refusals.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "money/money.h"
#include "prices/price_source.h"
#include "util/error.h"
#include "util/json.h"

namespace vexilor::market {

// Errors of own price sources cross the boundary as CoreErrors:
//   "own_source"      the Polish message, fields = the detail {kind, ...}; kinds PathNotFound,
//                     ColumnNotFound, BadDate, BadNumber, NoRowsForTicker, MissingApiKey,
//                     TooManyActiveRows, BadResponse, HostNotAllowed
//   "http_status"     "HTTP <status>", fields {status}
//   "source_template" a request template that cannot be filled ("Template needs ...", "Invalid URL")
inline constexpr ErrorCode kOwnSourceErrorCode = ErrorCode::OwnSource;
inline constexpr ErrorCode kHttpStatusErrorCode = ErrorCode::HttpStatus;
inline constexpr ErrorCode kSourceTemplateErrorCode = ErrorCode::SourceTemplate;
inline constexpr std::size_t kMaxActiveSheetRows = 500;

// sheetsHost names the one host sources may be read from (in the host-not-allowed message).
std::string ownSourceErrorMessage(const Json& detail, std::string_view sheetsHost = {});
[[noreturn]] void throwOwnSourceError(Json detail, std::string_view sheetsHost = {});
[[noreturn]] void throwHttpStatusError(std::int64_t status);
std::string hostNotAllowedMessage(std::string_view host, std::string_view sheetsHost);
bool isHostNotAllowedMessage(std::string_view text);

// Requests.
std::vector<std::string> templatePlaceholders(std::string_view text);
bool usesPlaceholder(const PriceSource& source, std::string_view name);

struct RequestParams {
  std::optional<std::string> sourceTicker, from, to;
};
struct SourceRequest {
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> secret;  // the encoded key, when the URL carries it
};
// {TICKER} and {KEY} are encoded in the URL, dates go in unchanged, headers get the raw key only.
SourceRequest buildSourceRequest(const PriceSource& source, const RequestParams& params);
// Refuses (HostNotAllowed) a URL with an explicit port or on any host but the sheets host.
void checkSourceHost(std::string_view url, std::string_view sheetsHost);

// One value of an answer before it is checked.
struct RawValue {
  enum class Kind { Absent, Null, Text, Number };
  Kind kind = Kind::Absent;
  std::string text;  // a text, or a number's lexeme
  double number = 0;
  std::string scriptText() const;  // as the page would write the value
};

struct RawPriceRow {
  std::int64_t row = 0;
  RawValue price, date;
  std::optional<std::string> ticker, currency;  // absent when the mapping has no such field
  std::string tickerKey;                        // the ticker trimmed and in upper case
};

struct PriceRow {
  std::string date;
  Money price;
  std::optional<std::string> ticker;
};

struct DroppedRow {
  std::string ticker;
  std::int64_t row;
  std::string value, reason;
};

// The rows of an answer by the source's kind (json, csv, sheet); refusals are own-source errors.
std::vector<RawPriceRow> rawPriceRows(std::string_view text, const PriceSource& source);

struct SheetActivity {
  std::size_t active = 0;
  std::vector<std::string> inactive;
};
// Rows of the prices tab with a price (more than 500 are refused) and tickers of those without.
SheetActivity sheetRowActivity(const std::vector<RawPriceRow>& rows);

struct NormalizeOptions {
  std::string today;
  std::vector<DroppedRow>* dropped = nullptr;
};
std::vector<PriceRow> normalizePriceRows(const std::vector<RawPriceRow>& rows, const PriceSource& source,
                                         const NormalizeOptions& options);

struct ParseOptions {
  std::string today;
  std::optional<std::string> sourceTicker;
  std::vector<DroppedRow>* dropped = nullptr;
  // Also collect the refused rows of an answer that names no ticker (one instrument's answer),
  // instead of failing on its first.
  bool dropRowsWithoutTicker = false;
};
// The ticker filter, normalising and the no-usable-row rule over rows already read.
std::vector<PriceRow> pricesFromRows(const std::vector<RawPriceRow>& rows, const PriceSource& source,
                                     const ParseOptions& options);
std::vector<PriceRow> parsePriceResponse(std::string_view text, const PriceSource& source, const ParseOptions& options);

struct RowStatus {
  std::string status;  // ok, inactive-row, not-in-sheet, sheet-loading, unreadable
  std::optional<std::string> detail;
  std::vector<PriceRow> rows;
  std::vector<DroppedRow> dropped;
};
RowStatus rowStatusFromRows(const std::vector<RawPriceRow>& rows, const PriceSource& source, std::string_view today,
                            std::string_view sourceTicker);

std::optional<std::string> detectResponseDecimalSeparator(const std::vector<RawPriceRow>& rows);

}  // namespace vexilor::market
