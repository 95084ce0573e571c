// A JSON reader for price-source answers that keeps each number's own digits, and the path subset
// sources use to point at values.
#include "own_source/answer_json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <unordered_map>

#include "text/unicode.h"
#include "util/decimal.h"
#include "util/error.h"

namespace vexilor::market {
namespace {

// Deeper answers are refused rather than risking the stack when they are taken apart.
constexpr std::size_t kMaxDepth = 512;

// An own key that the script orders first: a canonical array index below 2^32 - 1.
std::optional<std::uint64_t> arrayIndexKey(const std::string& key) {
  if (key.empty() || key.size() > 10 || (key.size() > 1 && key[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : key) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (value >= 4294967295ULL) return std::nullopt;
  return value;
}

class Builder : public nlohmann::json_sax<nlohmann::json> {
 public:
  AnswerValue root;
  bool failed = false;

  bool null() override { return put(AnswerValue{}); }
  bool boolean(bool value) override {
    AnswerValue v;
    v.kind = AnswerValue::Kind::Boolean;
    v.boolean = value;
    return put(std::move(v));
  }
  bool number_integer(number_integer_t value) override {
    return number(std::to_string(value), static_cast<double>(value));
  }
  bool number_unsigned(number_unsigned_t value) override {
    return number(std::to_string(value), static_cast<double>(value));
  }
  bool number_float(number_float_t value, const string_t& lexeme) override { return number(lexeme, value); }
  bool string(string_t& value) override {
    AnswerValue v;
    v.kind = AnswerValue::Kind::String;
    v.text = std::move(value);
    return put(std::move(v));
  }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return open(AnswerValue::Kind::Object); }
  bool key(string_t& value) override {
    frames_.back().key = std::move(value);
    return true;
  }
  bool end_object() override {
    Frame& frame = frames_.back();
    auto& members = frame.value.members;
    // The script lists index-like keys first, in ascending order, then the others as inserted.
    std::stable_partition(members.begin(), members.end(), [](const auto& m) { return arrayIndexKey(m.first); });
    auto firstOther =
        std::find_if(members.begin(), members.end(), [](const auto& m) { return !arrayIndexKey(m.first); });
    std::stable_sort(members.begin(), firstOther,
                     [](const auto& a, const auto& b) { return *arrayIndexKey(a.first) < *arrayIndexKey(b.first); });
    return close();
  }
  bool start_array(std::size_t) override { return open(AnswerValue::Kind::Array); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    failed = true;
    return false;
  }

 private:
  struct Frame {
    AnswerValue value;
    std::string key;
    std::unordered_map<std::string, std::size_t> positions;
  };
  std::vector<Frame> frames_;

  bool number(std::string lexeme, double value) {
    AnswerValue v;
    v.kind = AnswerValue::Kind::Number;
    v.text = std::move(lexeme);
    v.number = value;
    return put(std::move(v));
  }
  bool open(AnswerValue::Kind kind) {
    if (frames_.size() >= kMaxDepth) {
      failed = true;
      return false;
    }
    frames_.emplace_back();
    frames_.back().value.kind = kind;
    return true;
  }
  bool close() {
    AnswerValue done = std::move(frames_.back().value);
    frames_.pop_back();
    return put(std::move(done));
  }
  bool put(AnswerValue value) {
    if (frames_.empty()) {
      root = std::move(value);
      return true;
    }
    Frame& frame = frames_.back();
    if (frame.value.kind == AnswerValue::Kind::Array) {
      frame.value.items.push_back(std::move(value));
      return true;
    }
    // A repeated key keeps its first place and takes the last value, as the script's parser does.
    auto [it, inserted] = frame.positions.try_emplace(frame.key, frame.value.members.size());
    if (inserted)
      frame.value.members.emplace_back(frame.key, std::move(value));
    else
      frame.value.members[it->second].second = std::move(value);
    return true;
  }
};

bool isNameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '$'; }
bool isNamePart(char c) { return isNameStart(c) || std::isdigit(static_cast<unsigned char>(c)) || c == '-'; }

}  // namespace

const AnswerValue* AnswerValue::member(std::string_view key) const {
  for (const auto& [name, value] : members)
    if (name == key) return &value;
  return nullptr;
}

std::optional<AnswerValue> parseAnswerJson(std::string_view text) {
  Builder builder;
  bool ok = false;
  try {
    ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder);
  } catch (const std::exception&) {
    ok = false;
  }
  if (!ok || builder.failed) return std::nullopt;
  return std::move(builder.root);
}

std::string scriptNumberText(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
  // The decimal's text form follows the script's number notation: plain, or exponent form from
  // 1e21 up and 1e-7 down.
  Decimal decimal;
  Decimal::fromDouble(value, decimal);
  return decimal.toString();
}

std::string scriptText(const AnswerValue& value) {
  switch (value.kind) {
    case AnswerValue::Kind::Null:
      return "null";
    case AnswerValue::Kind::Boolean:
      return value.boolean ? "true" : "false";
    case AnswerValue::Kind::Number:
      return scriptNumberText(value.number);
    case AnswerValue::Kind::String:
      return value.text;
    case AnswerValue::Kind::Object:
      return "[object Object]";
    case AnswerValue::Kind::Array: {
      std::string out;
      for (std::size_t i = 0; i < value.items.size(); ++i) {
        if (i > 0) out += ',';
        // Inside an array, null becomes an empty text.
        if (value.items[i].kind != AnswerValue::Kind::Null) out += scriptText(value.items[i]);
      }
      return out;
    }
  }
  return {};
}

std::optional<std::vector<PathStep>> parseJsonPath(std::string_view path) {
  const std::string trimmed = text::trim(path);
  path = trimmed;
  if (path.empty() || path.front() != '$') return std::nullopt;
  std::vector<PathStep> steps;
  std::size_t i = 1;
  while (i < path.size()) {
    if (path[i] == '.') {
      std::size_t start = ++i;
      if (i >= path.size() || !isNameStart(path[i])) return std::nullopt;
      while (i < path.size() && isNamePart(path[i])) ++i;
      steps.push_back({PathStep::Kind::Key, std::string(path.substr(start, i - start))});
    } else if (path[i] == '[') {
      ++i;
      if (i < path.size() && path[i] == '*') {
        if (++i >= path.size() || path[i] != ']') return std::nullopt;
        ++i;
        steps.push_back({PathStep::Kind::Wildcard, {}});
      } else if (i < path.size() && path[i] == '\'') {
        std::string key;
        ++i;
        bool closed = false;
        while (i < path.size()) {
          char c = path[i++];
          if (c == '\\' && i < path.size()) {
            key += path[i++];
          } else if (c == '\'') {
            closed = true;
            break;
          } else {
            key += c;
          }
        }
        if (!closed || i >= path.size() || path[i] != ']') return std::nullopt;
        ++i;
        steps.push_back({PathStep::Kind::Key, std::move(key)});
      } else {
        std::size_t start = i;
        while (i < path.size() && std::isdigit(static_cast<unsigned char>(path[i]))) ++i;
        if (i == start || i >= path.size() || path[i] != ']') return std::nullopt;
        std::size_t index = 0;
        auto digits = path.substr(start, i - start);
        auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
        // An index beyond any array matches nothing, like any index past the end.
        if (ec != std::errc() || ptr != digits.data() + digits.size()) index = static_cast<std::size_t>(-1);
        ++i;
        steps.push_back({PathStep::Kind::Index, {}, index});
      }
    } else {
      return std::nullopt;
    }
  }
  return steps;
}

std::vector<PathStep> requireJsonPath(std::string_view path) {
  auto steps = parseJsonPath(path);
  if (!steps) throw CoreError(ErrorCode::JsonPath, "Unsupported path: " + std::string(path));
  return std::move(*steps);
}

std::vector<const AnswerValue*> evaluateJsonPath(const AnswerValue& root, std::string_view path) {
  return evaluateJsonPath(root, requireJsonPath(path));
}

std::vector<const AnswerValue*> evaluateJsonPath(const AnswerValue& root, const std::vector<PathStep>& steps) {
  std::vector<const AnswerValue*> current{&root};
  for (const auto& step : steps) {
    std::vector<const AnswerValue*> next;
    for (const AnswerValue* value : current) {
      switch (step.kind) {
        case PathStep::Kind::Key:
          if (value->kind == AnswerValue::Kind::Object)
            if (const AnswerValue* found = value->member(step.key)) next.push_back(found);
          break;
        case PathStep::Kind::Index:
          if (value->kind == AnswerValue::Kind::Array && step.index < value->items.size())
            next.push_back(&value->items[step.index]);
          break;
        case PathStep::Kind::Wildcard:
          if (value->kind == AnswerValue::Kind::Array)
            for (const auto& item : value->items) next.push_back(&item);
          if (value->kind == AnswerValue::Kind::Object)
            for (const auto& [name, item] : value->members) next.push_back(&item);
          break;
      }
    }
    current = std::move(next);
  }
  return current;
}

}  // namespace vexilor::market
