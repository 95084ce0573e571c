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

// The text with every escape of half a surrogate pair ("\ud83d" without its other half: an emoji cut in
// two, written by a script) turned into the escape of U+FFFD, which is as long; nothing when it has none.
// The grammar allows such an escape and a script reads it, but the library refuses the whole text for it.
inline std::optional<std::string> loneSurrogatesReplaced(std::string_view text) {
  // The code unit of a \uXXXX escape at `at`, or nothing.
  auto unitAt = [&](std::size_t at) -> std::optional<unsigned> {
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
    unsigned unit = 0;
    for (std::size_t k = at + 2; k < at + 6; ++k) {
      const char c = text[k];
      const int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
      if (digit < 0) return std::nullopt;
      unit = unit * 16 + static_cast<unsigned>(digit);
    }
    return unit;
  };
  std::optional<std::string> out;
  for (std::size_t i = text.find('\\'); i != std::string_view::npos;) {
    const auto unit = unitAt(i);
    std::size_t next = i + 2;  // another escape ("\\", "\n"): its backslash and letter
    if (unit) {
      next = i + 6;
      const bool high = *unit >= 0xD800 && *unit <= 0xDBFF, low = *unit >= 0xDC00 && *unit <= 0xDFFF;
      const auto after = high ? unitAt(i + 6) : std::nullopt;
      if (after && *after >= 0xDC00 && *after <= 0xDFFF) {
        next = i + 12;  // a whole pair
      } else if (high || low) {
        if (!out) out.emplace(text);
        out->replace(i, 6, "\\ufffd");
      }
    }
    i = text.find('\\', next);
  }
  return out;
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
