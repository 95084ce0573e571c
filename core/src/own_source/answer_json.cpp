// A JSON reader for price-source answers that keeps each number's own digits, and the path subset
// sources use to point at values.
#include "own_source/answer_json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <unordered_map>

#include "text/unicode.h"
#include "util/decimal.h"
#include "util/error.h"
#include "util/json.h"

namespace vexilor::market {

// The special members are defaulted here rather than in the header, once AnswerValue is a complete
// type.
AnswerValue::AnswerValue() = default;
AnswerValue::AnswerValue(const AnswerValue&) = default;
AnswerValue::AnswerValue(AnswerValue&&) noexcept = default;
AnswerValue& AnswerValue::operator=(const AnswerValue&) = default;
AnswerValue& AnswerValue::operator=(AnswerValue&&) noexcept = default;
AnswerValue::~AnswerValue() = default;

namespace {

// Deeper answers are refused rather than risking the stack when they are written out or taken apart.
constexpr std::size_t kMaxDepth = kMaxJsonDepth;

// An own key that the script orders first: a canonical array index below 2^32 - 1.
std::optional<std::uint64_t> arrayIndexKey(const std::string& key) {
  // Empty keys, keys of more than ten digits and keys with a leading zero are refused, so "01"
  // stays an ordinary key while "0" is an index. Ten digits always fit in uint64, so the loop
  // cannot overflow, but they can still exceed the limit, e.g. "9999999999", which the range check
  // refuses.
  if (key.empty() || key.size() > 10 || (key.size() > 1 && key[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : key) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  // The limit itself is excluded: "4294967294" is the largest index key, and "4294967295" is
  // ordered as an ordinary key.
  if (value >= 4294967295ULL) return std::nullopt;
  return value;
}

// Collects the values a Reader finds into the answer's tree.
class Builder {
 public:
  // Holds the finished answer once the outermost value has been put, because put stores into root
  // only when no container is open.
  AnswerValue root;

  bool null() { return put(AnswerValue{}); }
  bool boolean(bool value) {
    AnswerValue v;
    v.kind = AnswerValue::Kind::Boolean;
    v.boolean = value;
    return put(std::move(v));
  }
  // The double serves scriptText and comparisons, and the lexeme keeps the exact digits for
  // decimal use; both come from the same text.
  bool number(std::string lexeme) {
    AnswerValue v;
    v.kind = AnswerValue::Kind::Number;
    // The script's own reading: the nearest double, beyond the range an infinity, below it zero.
    v.number = std::strtod(lexeme.c_str(), nullptr);
    v.text = std::move(lexeme);
    return put(std::move(v));
  }
  bool string(std::string value) {
    AnswerValue v;
    v.kind = AnswerValue::Kind::String;
    v.text = std::move(value);
    return put(std::move(v));
  }
  // Refusing to open past kMaxDepth makes Reader::read fail, so parseAnswerJson returns nullopt
  // instead of building a deeper tree.
  bool open(AnswerValue::Kind kind) {
    if (frames_.size() >= kMaxDepth) return false;
    frames_.emplace_back();
    frames_.back().value.kind = kind;
    return true;
  }
  void key(std::string value) { frames_.back().key = std::move(value); }
  // Example: members "b","2","a","1" in insertion order. stable_partition gives "2","1","b","a",
  // and the sort of the leading run gives "1","2","b","a".
  bool closeObject() {
    Frame& frame = frames_.back();
    auto& members = frame.value.members;
    // The script lists index-like keys first, in ascending order, then the others as inserted.
    std::stable_partition(members.begin(), members.end(), [](const auto& m) { return arrayIndexKey(m.first); });
    // After the partition, every index-like key comes before firstOther, so only that leading run
    // is sorted numerically.
    auto firstOther =
        std::find_if(members.begin(), members.end(), [](const auto& m) { return !arrayIndexKey(m.first); });
    std::stable_sort(members.begin(), firstOther,
                     [](const auto& a, const auto& b) { return *arrayIndexKey(a.first) < *arrayIndexKey(b.first); });
    return close();
  }
  bool closeArray() { return close(); }

 private:
  // key is the name most recently read by Reader::readKey, waiting for its value. positions maps
  // each key to its slot in members and is used only for duplicate detection.
  struct Frame {
    AnswerValue value;
    std::string key;
    std::unordered_map<std::string, std::size_t> positions;
  };
  std::vector<Frame> frames_;

  bool close() {
    AnswerValue done = std::move(frames_.back().value);
    frames_.pop_back();
    return put(std::move(done));
  }
  // Sends a finished value to root when no container is open, appends it when the innermost
  // container is an array, and otherwise stores it under the pending key.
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

// Encodes one code point as one to four UTF-8 bytes. The Reader passes at most U+10FFFF, and lone
// surrogates are turned into U+FFFD before they get here.
void appendUtf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// JSON as the script's own parser reads it: every number is accepted and kept as written (one
// beyond the double range is the script's infinity, not a refusal), and an escaped surrogate
// without its pair becomes U+FFFD. Containers are tracked on a list rather than by recursion, so
// the time and stack a text takes do not grow with its nesting beyond the depth limit.
class Reader {
 public:
  Reader(std::string_view text, Builder& builder) : s_(text), b_(builder) {}

  // The outer loop reads one value, or opens a container and continues straight to its first
  // element. The inner loop then eats commas and closing brackets. Success needs exactly one
  // top-level value followed by nothing but whitespace.
  bool read() {
    std::vector<char> open;  // '{' or '[' of each container being read
    for (;;) {
      // A value.
      skipSpace();
      if (at_ >= s_.size()) return false;
      const char c = s_[at_];
      if (c == '{' || c == '[') {
        ++at_;
        const bool object = c == '{';
        if (!b_.open(object ? AnswerValue::Kind::Object : AnswerValue::Kind::Array)) return false;
        skipSpace();
        // An empty container closes at once and is never pushed onto open.
        if (at_ < s_.size() && s_[at_] == (object ? '}' : ']')) {
          ++at_;
          if (!(object ? b_.closeObject() : b_.closeArray())) return false;
        } else {
          // Each object member needs its key and colon read before its value, so readKey runs
          // before the loop goes on to the value.
          if (object && !readKey()) return false;
          open.push_back(c);
          continue;
        }
      } else if (!readScalar()) {
        return false;
      }
      // What follows a value: the end of the text, a comma, or the end of its container.
      for (;;) {
        skipSpace();
        // Once the top-level value is complete, any text left over fails the read; for example "1
        // 2" is refused.
        if (open.empty()) return at_ == s_.size();
        if (at_ >= s_.size()) return false;
        const bool object = open.back() == '{';
        if (s_[at_] == ',') {
          ++at_;
          // A trailing comma fails. In [1,] the next pass expects a value and finds "]", and in
          // {"a":1,} readKey finds "}" where a string must start.
          if (object && !readKey()) return false;
          break;
        }
        if (s_[at_] != (object ? '}' : ']')) return false;
        ++at_;
        open.pop_back();
        if (!(object ? b_.closeObject() : b_.closeArray())) return false;
      }
    }
  }

 private:
  std::string_view s_;
  Builder& b_;
  std::size_t at_ = 0;

  void skipSpace() {
    while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\t' || s_[at_] == '\n' || s_[at_] == '\r')) ++at_;
  }

  bool readKey() {
    skipSpace();
    std::string key;
    if (!readString(key)) return false;
    skipSpace();
    if (at_ >= s_.size() || s_[at_] != ':') return false;
    ++at_;
    b_.key(std::move(key));
    return true;
  }

  // The literals are matched by prefix only, so "trueish" reads true and then fails because "i" is
  // neither a comma nor a closing bracket.
  bool readScalar() {
    const char c = s_[at_];
    if (c == '"') {
      std::string value;
      return readString(value) && b_.string(std::move(value));
    }
    if (c == '-' || (c >= '0' && c <= '9')) return readNumber();
    for (std::string_view word : {std::string_view("true"), std::string_view("false"), std::string_view("null")}) {
      if (s_.substr(at_).starts_with(word)) {
        at_ += word.size();
        return word == "null" ? b_.null() : b_.boolean(word == "true");
      }
    }
    return false;
  }

  std::size_t digits() {
    std::size_t start = at_;
    while (at_ < s_.size() && s_[at_] >= '0' && s_[at_] <= '9') ++at_;
    return at_ - start;
  }

  // The grammar is an optional minus, then a lone 0 or one or more digits, then an optional
  // fraction and an optional exponent, each with at least one digit. "1." and "-" fail here, a
  // leading "+" is not accepted, and "01" reads 0 and then fails on the 1 that follows.
  bool readNumber() {
    const std::size_t start = at_;
    if (s_[at_] == '-') ++at_;
    if (at_ < s_.size() && s_[at_] == '0') {
      ++at_;
    } else if (digits() == 0) {
      return false;
    }
    if (at_ < s_.size() && s_[at_] == '.') {
      ++at_;
      if (digits() == 0) return false;
    }
    if (at_ < s_.size() && (s_[at_] == 'e' || s_[at_] == 'E')) {
      ++at_;
      if (at_ < s_.size() && (s_[at_] == '+' || s_[at_] == '-')) ++at_;
      if (digits() == 0) return false;
    }
    return b_.number(std::string(s_.substr(start, at_ - start)));
  }

  // Reads exactly four hex digits of either case and advances at_ only when all four are valid.
  std::optional<std::uint32_t> hex4() {
    if (at_ + 4 > s_.size()) return std::nullopt;
    std::uint32_t value = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const char h = s_[at_ + k];
      value <<= 4;
      if (h >= '0' && h <= '9')
        value |= static_cast<std::uint32_t>(h - '0');
      else if (h >= 'a' && h <= 'f')
        value |= static_cast<std::uint32_t>(h - 'a' + 10);
      else if (h >= 'A' && h <= 'F')
        value |= static_cast<std::uint32_t>(h - 'A' + 10);
      else
        return std::nullopt;
    }
    at_ += 4;
    return value;
  }

  // Unescaped runs are appended in one piece. A raw control byte below 0x20 refuses the string,
  // while bytes from 0x80 up are copied as they stand without any UTF-8 check.
  bool readString(std::string& out) {
    if (at_ >= s_.size() || s_[at_] != '"') return false;
    ++at_;
    for (;;) {
      std::size_t run = at_;
      while (run < s_.size() && s_[run] != '"' && s_[run] != '\\' && static_cast<unsigned char>(s_[run]) >= 0x20) ++run;
      out.append(s_.substr(at_, run - at_));
      at_ = run;
      if (at_ >= s_.size() || static_cast<unsigned char>(s_[at_]) < 0x20) return false;
      if (s_[at_++] == '"') return true;
      if (at_ >= s_.size()) return false;
      const char e = s_[at_++];
      switch (e) {
        case '"':
        case '\\':
        case '/':
          out += e;
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          auto unit = hex4();
          if (!unit) return false;
          std::uint32_t code = *unit;
          if (code >= 0xD800 && code <= 0xDBFF) {
            // A high surrogate pairs only with an escaped low one right after it.
            code = 0xFFFD;
            if (s_.substr(at_).starts_with("\\u")) {
              const std::size_t back = at_;
              at_ += 2;
              auto low = hex4();
              // An invalid second escape after a high surrogate fails the whole string rather than
              // degrading to U+FFFD.
              if (!low) return false;
              if (*low >= 0xDC00 && *low <= 0xDFFF)
                code = 0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00);
              else
                at_ = back;  // read again as an escape of its own
            }
          } else if (code >= 0xDC00 && code <= 0xDFFF) {
            // A low surrogate with no high one before it is replaced the same way.
            code = 0xFFFD;
          }
          appendUtf8(out, code);
          break;
        }
        default:
          return false;
      }
    }
  }
};

// These are the characters allowed in a ".name" path step: a name starts with a letter, "_" or
// "$", and may go on with digits and "-".
bool isNameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '$'; }
bool isNamePart(char c) { return isNameStart(c) || std::isdigit(static_cast<unsigned char>(c)) || c == '-'; }

}  // namespace

// A linear search. Builder keeps each key once per object, so at most one member can match.
const AnswerValue* AnswerValue::member(std::string_view key) const {
  for (const auto& [name, value] : members)
    if (name == key) return &value;
  return nullptr;
}

// Nullopt for any syntax error, and for nesting deeper than kMaxDepth.
std::optional<AnswerValue> parseAnswerJson(std::string_view text) {
  Builder builder;
  if (!Reader(text, builder).read()) return std::nullopt;
  return std::move(builder.root);
}

// NaN and the infinities get the script's spellings before any decimal conversion is tried.
std::string scriptNumberText(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
  // The decimal's text form follows the script's number notation: plain, or exponent form from
  // 1e21 up and 1e-7 down.
  Decimal decimal;
  Decimal::fromDouble(value, decimal);
  return decimal.toString();
}

// Strings come back unquoted, and objects always read "[object Object]" whatever they hold. Nested
// arrays flatten, so [1,[2,null],null] becomes "1,2,,".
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

// Surrounding whitespace is trimmed first. A bare "$" gives zero steps, and evaluating zero steps
// matches the root itself.
std::optional<std::vector<PathStep>> parseJsonPath(std::string_view path) {
  const std::string trimmed = text::trim(path);
  path = trimmed;
  if (path.empty() || path.front() != '$') return std::nullopt;
  std::vector<PathStep> steps;
  std::size_t i = 1;
  while (i < path.size()) {
    if (path[i] == '.') {
      std::size_t start = ++i;
      // A dotted name must begin with a name-start character, so "$.1a" is refused; "$['1a']" or
      // "$[1]" can be used instead.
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
          // A backslash takes the next character literally, so $['it\'s'] gives the key it's. A
          // quote that is never closed makes the whole path invalid.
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
        // Only plain digits are accepted, so "$[-1]" and "$[]" are refused.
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

// Used where a bad path must become an error; parseJsonPath itself only returns nullopt.
std::vector<PathStep> requireJsonPath(std::string_view path) {
  auto steps = parseJsonPath(path);
  if (!steps) throw CoreError(ErrorCode::JsonPath, "Unsupported path: " + std::string(path));
  return std::move(*steps);
}

std::vector<const AnswerValue*> evaluateJsonPath(const AnswerValue& root, std::string_view path) {
  return evaluateJsonPath(root, requireJsonPath(path));
}

// Works breadth-first: the matches of each step feed the next step, and values of the wrong kind
// simply drop out. Example: $.a[*] on {"a":[1,2]} gives pointers to 1 and 2. On an object, a
// wildcard follows the members' stored order.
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
