#pragma once
// The one JSON type of the core: records keep the order of their keys.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace vexilor {

// Records keep the order of their keys (column order, the order a writer chose for metadata keys).
using Json = nlohmann::ordered_json;

// Nesting limits of JSON the core reads. The library reads any depth without recursion, but
// copying, comparing and writing a value out recurse once per level, and in WebAssembly every
// level also costs the page's own call stack: a few thousand levels end the module. A value read
// from the database or from outside (metadata, mappings, settings, answers) may nest this deep;
// operation arguments a little deeper, since they carry such values inside records.
inline constexpr std::size_t kMaxJsonDepth = 128;
inline constexpr std::size_t kMaxArgumentJsonDepth = 256;

// True when the text's arrays and objects nest deeper than `limit` (strings are skipped; the text
// need not be valid JSON). One pass, no recursion.
inline bool jsonNestsDeeper(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

// The JSON value of a text, or a discarded value (is_discarded()) when the text is not JSON or
// nests deeper than `limit`: the caller then treats it as it treats any damaged text.
inline Json parseJsonBounded(std::string_view text, std::size_t limit = kMaxJsonDepth) {
  if (jsonNestsDeeper(text, limit)) return Json(Json::value_t::discarded);
  return Json::parse(text.begin(), text.end(), nullptr, false);
}

// A JSON string's text; nothing for any other value (null, a number, an object...).
inline std::optional<std::string> textOf(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  return std::nullopt;
}

// As textOf, with an empty text counted as no text.
inline std::optional<std::string> nonEmptyTextOf(const Json& value) {
  if (value.is_string() && !value.get_ref<const std::string&>().empty()) return value.get<std::string>();
  return std::nullopt;
}

// A JSON integer, or a finite floating number cut to its whole part; nothing for any other value.
inline std::optional<std::int64_t> intOf(const Json& value) {
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (value.is_number_float() && std::isfinite(value.get<double>()))
    return static_cast<std::int64_t>(value.get<double>());
  return std::nullopt;
}

}  // namespace vexilor
