#pragma once
// What a command hands back to the page, and what the page hands to a command.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace vexilor {

using Bytes = std::vector<std::uint8_t>;

// The request body as the bridge received it: raw bytes when the page passed a byte array, otherwise the
// JSON text of whatever it passed ("null" when it passed nothing).
struct Body {
  std::variant<Bytes, std::string> content = std::string("null");

  static Body raw(Bytes bytes) { return Body{std::move(bytes)}; }
  static Body json(std::string text) { return Body{std::move(text)}; }
  bool is_raw() const { return std::holds_alternative<Bytes>(content); }
};

// A command's answer: JSON null, raw bytes, a JSON value, or an error message (which the page's call rejects
// with, as a plain string).
struct Answer {
  enum class Kind { Null, Bytes, Json, Error };
  Kind kind = Kind::Null;
  vexilor::Bytes bytes;
  nlohmann::json json;
  std::string error;

  static Answer null() { return {}; }
  static Answer raw(vexilor::Bytes b) { return {Kind::Bytes, std::move(b), {}, {}}; }
  static Answer value(nlohmann::json j) { return {Kind::Json, {}, std::move(j), {}}; }
  static Answer failure(std::string message) { return {Kind::Error, {}, {}, std::move(message)}; }
  bool failed() const { return kind == Kind::Error; }
};

// Sends one answer back to the page. May be called from any thread, exactly once.
using Responder = std::function<void(Answer)>;

}  // namespace vexilor
