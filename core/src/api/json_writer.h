// JSON text written field by field, for operations registered with Registry::addText.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "money/money.h"
#include "util/json.h"

namespace vexilor {

// An answer written straight as JSON text, byte for byte what dumping the same values as a tree
// gives (compact, UTF-8 kept, a damaged byte replaced). The large answers the page asks for often
// use it: for them a tree of values cost more than the computation itself.
class JsonWriter {
 public:
  std::string out;

  void beginObject() {
    out += '{';
    first_.push_back(true);
  }
  void endObject() {
    out += '}';
    first_.pop_back();
  }
  void beginArray() {
    out += '[';
    first_.push_back(true);
  }
  void endArray() {
    out += ']';
    first_.pop_back();
  }
  // Before an array element.
  void item() {
    if (!first_.back()) out += ',';
    first_.back() = false;
  }
  void key(std::string_view k) {
    item();
    string(k);
    out += ':';
  }
  void string(std::string_view s) {
    for (char c : s) {
      auto u = static_cast<unsigned char>(c);
      if (u < 0x20 || u >= 0x80 || c == '"' || c == '\\') {
        // Escapes and bytes beyond ASCII: the library's own writer.
        out += Json(std::string(s)).dump(-1, ' ', false, Json::error_handler_t::replace);
        return;
      }
    }
    out += '"';
    out.append(s);
    out += '"';
  }
  void optString(const std::optional<std::string>& s) {
    if (s)
      string(*s);
    else
      null();
  }
  void null() { out += "null"; }
  void boolean(bool b) { out += b ? "true" : "false"; }
  void integer(std::int64_t v) { out += std::to_string(v); }
  void json(const Json& value) { out += value.dump(-1, ' ', false, Json::error_handler_t::replace); }
  void money(const Money& m) {
    out += "{\"amount\":";
    string(m.amount().toString());
    out += ",\"currency\":";
    string(m.currency());
    out += '}';
  }
  void optMoney(const std::optional<Money>& m) {
    if (m)
      money(*m);
    else
      null();
  }

 private:
  std::vector<bool> first_;
};

}  // namespace vexilor
