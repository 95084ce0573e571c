// Reading a call's arguments. A call may carry a whole list of records (megabytes of JSON), so the
// text is read by RapidJSON's reader, which scans a contiguous buffer several times faster than the
// JSON library's lexer, and the tree is built from its events bottom up, each array and object made
// once at its final size. Whatever that reader refuses is read again by the library's own parser,
// which then gives the verdict: the faster reading only ever answers a tree the library reads alike.
#include "api/arguments.h"

#include <fast_float/fast_float.h>
#include <rapidjson/error/error.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace vexilor {
namespace {

// Builds the arguments' tree as Json::parse does (the same lexer, the same values and member
// order, a repeated key keeping its first place and taking the last value), but finds the members
// of a large object through an index: the ordered object looks every new key up among all the keys
// before it, which made an object of a few hundred dates (a plan's daily rates) cost more than
// the rest of the call.
class ArgumentsBuilder : public nlohmann::json_sax<Json> {
 public:
  explicit ArgumentsBuilder(Json& root) : root_(root) {}

  bool null() override { return value(nullptr); }
  bool boolean(bool v) override { return value(v); }
  bool number_integer(number_integer_t v) override { return value(v); }
  bool number_unsigned(number_unsigned_t v) override { return value(v); }
  bool number_float(number_float_t v, const string_t&) override { return value(v); }
  bool string(string_t& v) override { return value(std::move(v)); }
  bool binary(binary_t& v) override { return value(Json(std::move(v))); }
  bool start_object(std::size_t) override {
    if (!deeper()) return false;
    open(Json(Json::value_t::object));
    // Most objects of an argument are small records (an amount, a lot): room for four members at
    // once rather than growing one at a time.
    stack_.back().value->get_ref<Json::object_t&>().reserve(4);
    return true;
  }
  bool key(string_t& k) override {
    Frame& frame = stack_.back();
    auto& members = frame.value->get_ref<Json::object_t&>();
    constexpr std::size_t kIndexFrom = 16;
    if (!frame.index && members.size() >= kIndexFrom) {
      frame.index = std::make_unique<std::unordered_map<std::string, std::size_t>>();
      for (std::size_t i = 0; i < members.size(); ++i)
        frame.index->emplace((members.begin() + static_cast<std::ptrdiff_t>(i))->first, i);
    }
    if (frame.index) {
      auto [it, added] = frame.index->try_emplace(k, members.size());
      if (added) members.emplace_back(std::move(k), nullptr);
      member_ = &(members.begin() + static_cast<std::ptrdiff_t>(it->second))->second;
    } else {
      member_ = &members[k];
    }
    return true;
  }
  bool end_object() override {
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override {
    if (!deeper()) return false;
    open(Json(Json::value_t::array));
    return true;
  }
  bool end_array() override {
    stack_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

  // Whether reading stopped at a value nested deeper than the limit (checked here, while reading,
  // rather than in a pass of its own over the text before it).
  bool tooDeep() const { return tooDeep_; }

 private:
  bool deeper() {
    if (stack_.size() < kMaxArgumentJsonDepth) return true;
    tooDeep_ = true;
    return false;
  }
  struct Frame {
    Json* value;
    std::unique_ptr<std::unordered_map<std::string, std::size_t>> index;  // for large objects only
  };
  // Where the next value goes: the root, the end of the open array, or the member just named.
  Json* place(Json&& v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Json& parent = *stack_.back().value;
    if (parent.is_array()) {
      auto& items = parent.get_ref<Json::array_t&>();
      items.emplace_back(std::move(v));
      return &items.back();
    }
    *member_ = std::move(v);
    return member_;
  }
  bool value(Json&& v) {
    place(std::move(v));
    return true;
  }
  void open(Json&& v) { stack_.push_back({place(std::move(v)), nullptr}); }

  Json& root_;
  std::vector<Frame> stack_;
  Json* member_ = nullptr;
  bool tooDeep_ = false;
};

// RapidJSON's events built into the same tree as ArgumentsBuilder's. Values wait on a stack until
// the array or object holding them ends, when the reader tells how many it held. Numbers come as
// their text and are read as the library reads them: an integer without a fraction or exponent as
// an unsigned (or, with a minus, a signed) 64-bit integer while it fits, anything else as the
// nearest double (both the library's strtod and fast_float round correctly).
class FastArgumentsBuilder {
 public:
  bool Null() { return push(nullptr); }
  bool Bool(bool v) { return push(v); }
  // With kParseNumbersAsStringsFlag every number arrives through RawNumber.
  bool Int(int) { return false; }
  bool Uint(unsigned) { return false; }
  bool Int64(std::int64_t) { return false; }
  bool Uint64(std::uint64_t) { return false; }
  bool Double(double) { return false; }
  bool RawNumber(const char* text, rapidjson::SizeType length, bool) {
    const char* end = text + length;
    if (std::find_if(text, end, [](char c) { return c == '.' || c == 'e' || c == 'E'; }) == end) {
      if (*text == '-') {
        std::int64_t v = 0;
        if (std::from_chars(text, end, v).ec == std::errc()) return push(v);
      } else {
        std::uint64_t v = 0;
        if (std::from_chars(text, end, v).ec == std::errc()) return push(v);
      }
    }
    double v = 0;
    if (fast_float::from_chars(text, end, v).ptr != end) return false;
    // The library refuses a number beyond the double's range ("number overflow").
    if (!std::isfinite(v)) return false;
    return push(v);
  }
  bool String(const char* text, rapidjson::SizeType length, bool) {
    if (!unpairedSurrogateFree(text, length)) return false;
    return push(Json(std::string(text, length)));
  }
  bool Key(const char* text, rapidjson::SizeType length, bool) {
    if (!unpairedSurrogateFree(text, length)) return false;
    keys_.emplace_back(text, length);
    return true;
  }
  bool StartObject() { return deeper(); }
  bool EndObject(rapidjson::SizeType count) {
    --depth_;
    Json object(Json::value_t::object);
    auto& members = object.get_ref<Json::object_t&>();
    members.reserve(count);
    const auto values = values_.end() - count;
    const auto keys = keys_.end() - count;
    // A repeated key keeps its first place and takes the last value, as in the library's tree; a
    // large object finds its keys through an index rather than among all the keys before.
    constexpr std::size_t kIndexFrom = 16;
    std::unordered_map<std::string_view, std::size_t> index;
    if (count >= kIndexFrom) index.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      std::string& key = keys[static_cast<std::ptrdiff_t>(i)];
      Json& value = values[static_cast<std::ptrdiff_t>(i)];
      auto same = members.end();
      if (count >= kIndexFrom) {
        // Keys in `members` stay where they are: the room for all of them is taken above.
        if (auto found = index.find(key); found != index.end())
          same = members.begin() + static_cast<std::ptrdiff_t>(found->second);
      } else {
        same = std::find_if(members.begin(), members.end(), [&](const auto& m) { return m.first == key; });
      }
      if (same != members.end()) {
        same->second = std::move(value);
        continue;
      }
      members.emplace_back(std::move(key), std::move(value));
      if (count >= kIndexFrom) index.emplace(members.back().first, members.size() - 1);
    }
    values_.erase(values, values_.end());
    keys_.erase(keys, keys_.end());
    return push(std::move(object));
  }
  bool StartArray() { return deeper(); }
  bool EndArray(rapidjson::SizeType count) {
    --depth_;
    Json array(Json::value_t::array);
    const auto items = values_.end() - count;
    array.get_ref<Json::array_t&>().assign(std::make_move_iterator(items), std::make_move_iterator(values_.end()));
    values_.erase(items, values_.end());
    return push(std::move(array));
  }

  Json take() { return std::move(values_.back()); }

 private:
  bool push(Json&& v) {
    values_.emplace_back(std::move(v));
    return true;
  }
  bool deeper() { return ++depth_ <= kMaxArgumentJsonDepth; }
  // RapidJSON writes an escaped low surrogate that no high one precedes ("\udc00") as the three
  // bytes of that code point, which the library refuses; the text's own bytes are checked as UTF-8,
  // so such bytes (0xED, then 0xA0 or above) can only come from that escape.
  static bool unpairedSurrogateFree(const char* text, std::size_t length) {
    const char* end = text + length;
    for (const char* at = text; (at = static_cast<const char*>(std::memchr(at, '\xED', end - at))); ++at)
      if (at + 1 < end && static_cast<unsigned char>(at[1]) >= 0xA0) return false;
    return true;
  }

  std::vector<Json> values_;
  std::vector<std::string> keys_;
  std::size_t depth_ = 0;
};

}  // namespace

Json parseArgumentsByLibrary(std::string_view text, bool* tooDeep) {
  Json root;
  ArgumentsBuilder builder(root);
  const bool read = Json::sax_parse(text.begin(), text.end(), &builder);
  if (tooDeep) *tooDeep = builder.tooDeep();
  if (!read) return Json(Json::value_t::discarded);
  return root;
}

Json parseArguments(std::string_view text, bool* tooDeep) {
  // Text checked as UTF-8, numbers as text; a loop of its own instead of recursion, so no depth of
  // nesting reaches the call stack before the limit stops it.
  constexpr unsigned kFlags =
      rapidjson::kParseValidateEncodingFlag | rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseIterativeFlag;
  FastArgumentsBuilder builder;
  rapidjson::Reader reader;
  rapidjson::MemoryStream stream(text.data(), text.size());
  if (reader.Parse<kFlags>(stream, builder).IsError()) return parseArgumentsByLibrary(text, tooDeep);
  if (tooDeep) *tooDeep = false;
  return builder.take();
}

}  // namespace vexilor
