#pragma once
// Shared pieces of the fuzz targets: the input as text, and the oracle that a failure the code does
// not foresee (an escaping exception of another kind) is a fault, not an answer.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "util/error.h"
#include "util/json.h"

namespace vexilor::fuzz {

inline std::string_view asText(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

[[noreturn]] inline void fault(std::string_view what, std::string_view detail) {
  std::fprintf(stderr, "FUZZ FAULT: %.*s: %.*s\n", static_cast<int>(what.size()), what.data(),
               static_cast<int>(detail.size()), detail.data());
  std::abort();
}

// An engine envelope may carry any error the operation documents, but never the catch-all
// "internal" one: that is an exception nobody meant to throw.
inline void expectForeseen(const Json& envelope, std::string_view operation) {
  if (envelope.contains("error") &&
      envelope["error"].value("code", std::string()) == errorCodeName(ErrorCode::Internal))
    fault(operation, envelope["error"].dump());
}

}  // namespace vexilor::fuzz
