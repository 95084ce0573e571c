#pragma once

#include <stdexcept>
#include <string>

#include "util/json.h"

namespace vexilor {

// Every failure that crosses the boundary carries a kind the page can branch on, a message and, for
// form-like input, messages per field.
class CoreError : public std::runtime_error {
 public:
  CoreError(std::string code, const std::string& message, Json fields = Json::object())
      : std::runtime_error(message), code_(std::move(code)), fields_(std::move(fields)) {}

  const std::string& code() const { return code_; }
  const Json& fields() const { return fields_; }

 private:
  std::string code_;
  Json fields_;
};

namespace error_code {
inline constexpr const char* kInvalidArgument = "invalid_argument";
inline constexpr const char* kNotInitialized = "not_initialized";
inline constexpr const char* kUnknownOperation = "unknown_operation";
inline constexpr const char* kSqlite = "sqlite";
inline constexpr const char* kInternal = "internal";
}  // namespace error_code

}  // namespace vexilor
