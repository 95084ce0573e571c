// The core's failure type and the closed list of error codes the page can branch on. The list is
// exported with the vocabulary, so the page's `CoreErrorCode` union is generated from this one place.
#pragma once

#include <array>
#include <stdexcept>
#include <string>
#include <string_view>

#include "util/json.h"

namespace vexilor {

// Every code a failure may carry across the boundary: (enumerator, wire name). Add a code here and
// nowhere else; the page learns it from the generated list.
#define VEXILOR_ERROR_CODES(X)             \
  X(InvalidArgument, "invalid_argument")   \
  X(NotInitialized, "not_initialized")     \
  X(UnknownOperation, "unknown_operation") \
  X(Sqlite, "sqlite")                      \
  X(Internal, "internal")                  \
  X(Validation, "validation")              \
  X(RangeError, "range_error")             \
  X(InvalidNumber, "invalid_number")       \
  X(InvalidDate, "invalid_date")           \
  X(Money, "money")                        \
  X(Nbp, "nbp")                            \
  X(Offline, "offline")                    \
  X(Quote, "quote")                        \
  X(PriceUnavailable, "price_unavailable") \
  X(AssetExists, "asset_exists")           \
  X(JsonPath, "json_path")                 \
  X(OwnSource, "own_source")               \
  X(HttpStatus, "http_status")             \
  X(SourceTemplate, "source_template")     \
  X(SheetTemplate, "sheet_template")       \
  X(NotSheetSource, "not_sheet_source")    \
  X(NotFound, "not_found")                 \
  X(NoRate, "no_rate")                     \
  X(Refused, "refused")

enum class ErrorCode {
#define VEXILOR_ERROR_ENUM(name, text) name,
  VEXILOR_ERROR_CODES(VEXILOR_ERROR_ENUM)
#undef VEXILOR_ERROR_ENUM
};

inline constexpr std::array kErrorCodes = {
#define VEXILOR_ERROR_ITEM(name, text) ErrorCode::name,
    VEXILOR_ERROR_CODES(VEXILOR_ERROR_ITEM)
#undef VEXILOR_ERROR_ITEM
};

constexpr std::string_view errorCodeName(ErrorCode code) {
  switch (code) {
#define VEXILOR_ERROR_NAME(name, text) \
  case ErrorCode::name:                \
    return text;
    VEXILOR_ERROR_CODES(VEXILOR_ERROR_NAME)
#undef VEXILOR_ERROR_NAME
  }
  return "internal";
}

// Every failure that crosses the boundary carries a kind the page can branch on, a message and, for
// form-like input, messages per field.
class CoreError : public std::runtime_error {
 public:
  CoreError(ErrorCode code, const std::string& message, Json fields = Json::object())
      : std::runtime_error(message), code_(code), fields_(std::move(fields)) {}

  ErrorCode code() const { return code_; }
  std::string_view codeName() const { return errorCodeName(code_); }
  const Json& fields() const { return fields_; }

 private:
  ErrorCode code_;
  Json fields_;
};

// The names older call sites use; each is one of the codes above.
namespace error_code {
inline constexpr ErrorCode kInvalidArgument = ErrorCode::InvalidArgument;
inline constexpr ErrorCode kNotInitialized = ErrorCode::NotInitialized;
inline constexpr ErrorCode kUnknownOperation = ErrorCode::UnknownOperation;
inline constexpr ErrorCode kSqlite = ErrorCode::Sqlite;
inline constexpr ErrorCode kInternal = ErrorCode::Internal;
}  // namespace error_code

}  // namespace vexilor
