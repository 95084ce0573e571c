// Anonymous usage signals: checking one, the pending queue, the prompt schedule and the form post.
#include "usage/usage.h"

#include <algorithm>
#include <array>

#include "settings/settings.h"
#include "util/json.h"

namespace vexilor::usage {
namespace {

// The settings key under which the whole pending queue is stored as one JSON array.
constexpr std::string_view kQueueKey = "usage_pending";

// Counts UTF-8 code points by skipping continuation bytes (10xxxxxx), so "zł" counts as two
// although it is three bytes.
std::size_t codePoints(const std::string& text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Absent or null gives nullopt and leaves bad alone; a non-integer, or an unsigned value above
// INT64_MAX, sets bad for the caller to check after both fields.
std::optional<std::int64_t> integerField(const Json& json, const char* name, bool& bad) {
  auto it = json.find(name);
  if (it == json.end() || it->is_null()) return std::nullopt;
  if (!it->is_number_integer() && !it->is_number_unsigned()) {
    bad = true;
    return std::nullopt;
  }
  if (it->is_number_unsigned() && it->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
    bad = true;
    return std::nullopt;
  }
  return it->get<std::int64_t>();
}

void appendParam(std::string& out, const std::string& name, const std::string& value) {
  if (!out.empty()) out += '&';
  out += percentEncode(name);
  out += '=';
  out += percentEncode(value);
}

}  // namespace

// A refusal leaves signal empty and sets only message: ordinal must be at least 1, rating 1 to 5,
// and a text over kTextMax code points gets a message naming the limit.
ParsedSignal parseSignal(const Json& json) {
  ParsedSignal out;
  if (!json.is_object()) {
    out.message = "Nieprawidłowy sygnał";
    return out;
  }
  Signal signal;
  auto event = json.find("event");
  if (event == json.end() || !event->is_string() || (*event != "start" && *event != "ping" && *event != "feedback")) {
    out.message = "Nieprawidłowy sygnał";
    return out;
  }
  signal.event = event->get<std::string>();
  bool bad = false;
  signal.ordinal = integerField(json, "ordinal", bad);
  signal.rating = integerField(json, "rating", bad);
  if (bad || (signal.ordinal && *signal.ordinal < 1) || (signal.rating && (*signal.rating < 1 || *signal.rating > 5))) {
    out.message = "Nieprawidłowy sygnał";
    return out;
  }
  if (auto text = json.find("text"); text != json.end() && !text->is_null()) {
    if (!text->is_string()) {
      out.message = "Nieprawidłowy sygnał";
      return out;
    }
    signal.text = text->get<std::string>();
    if (codePoints(*signal.text) > kTextMax) {
      out.message = "Maksymalnie " + std::to_string(kTextMax) + " znaków";
      return out;
    }
  }
  out.signal = std::move(signal);
  return out;
}

Json signalJson(const Signal& signal) {
  Json out = {{"event", signal.event}};
  if (signal.ordinal) out["ordinal"] = *signal.ordinal;
  if (signal.rating) out["rating"] = *signal.rating;
  if (signal.text) out["text"] = *signal.text;
  return out;
}

// One refused entry, or a value that is not a JSON array, empties the whole queue rather than
// keeping the valid entries.
std::vector<Signal> readQueue(const sqlite::Connection& db) {
  std::vector<Signal> queue;
  auto text = settings::readSetting(db, kQueueKey);
  if (!text) return queue;
  Json parsed = parseJsonBounded(*text);
  if (parsed.is_discarded() || !parsed.is_array()) return {};
  for (const Json& entry : parsed) {
    ParsedSignal signal = parseSignal(entry);
    if (!signal.signal) return {};
    queue.push_back(std::move(*signal.signal));
  }
  return queue;
}

void writeQueue(sqlite::Connection& db, std::vector<Signal> signals) {
  // Erases from the front, so with 23 signals the oldest 3 go and the newest 20 stay.
  if (signals.size() > kQueueLimit) signals.erase(signals.begin(), signals.end() - kQueueLimit);
  if (signals.empty()) {
    sqlite::Statement stmt(db, "DELETE FROM app_settings WHERE key = ?");
    stmt.bind(1, std::string(kQueueKey));
    stmt.run();
    return;
  }
  Json array = Json::array();
  for (const auto& signal : signals) array.push_back(signalJson(signal));
  // The replace handler substitutes invalid UTF-8 in a text instead of throwing during the dump.
  settings::writeSetting(db, kQueueKey, array.dump(-1, ' ', false, Json::error_handler_t::replace));
}

Decision decide(std::optional<std::int64_t> termsAcceptedAt, std::optional<std::int64_t> nextPromptAt,
                std::int64_t now) {
  // No prompt is due before terms are accepted, nor when none is scheduled.
  if (!termsAcceptedAt) return {true, false};
  return {false, nextPromptAt.has_value() && now >= *nextPromptAt};
}

std::int64_t scheduleNextPrompt(std::int64_t time, RandomSource& random) {
  // Rejection sampling keeps the 31 outcomes exactly equally likely.
  constexpr std::uint32_t kOutcomes = 31;
  // The largest multiple of 31 not above UINT32_MAX; retrying draws at or above it gives each
  // remainder equally many values.
  constexpr std::uint32_t kLimit = UINT32_MAX - (UINT32_MAX % kOutcomes);
  std::uint32_t draw = 0;
  do {
    std::array<std::uint8_t, 4> bytes{};
    random.fill(bytes);
    draw = static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
  } while (draw >= kLimit);
  // draw % 31 is 0 to 30, so remainder 5 gives time + 95 days in milliseconds.
  return time + static_cast<std::int64_t>(90 + draw % kOutcomes) * kDayMs;
}

std::string percentEncode(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // High nibble then low nibble, so a space becomes "%20".
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

UsageRequest buildRequest(const Signal& signal, const std::string& endpoint, const FormFields& fields,
                          const std::string& version) {
  std::string query;
  // Each name and value is percent-encoded and joined by &; the text goes only in the body, which
  // stays empty without one.
  appendParam(query, fields.event, signal.event);
  if (signal.ordinal) appendParam(query, fields.ordinal, std::to_string(*signal.ordinal));
  if (signal.rating) appendParam(query, fields.rating, std::to_string(*signal.rating));
  appendParam(query, fields.version, version);
  UsageRequest request{endpoint + "?" + query, ""};
  if (signal.text) appendParam(request.body, fields.text, *signal.text);
  return request;
}

}  // namespace vexilor::usage
