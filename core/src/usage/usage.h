#pragma once
// Anonymous usage signals to the maker: their form, the queue waiting to be sent and the schedule.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "backup/backup_state.h"
#include "sqlite/connection.h"
#include "util/ids.h"
#include "util/json.h"

namespace vexilor::usage {

inline constexpr std::size_t kTextMax = 2000;
inline constexpr std::size_t kQueueLimit = 20;
inline constexpr std::int64_t kDayMs = 86'400'000;

// One anonymous signal to the maker: the start of use, a periodic answer, or free feedback.
struct Signal {
  std::string event;  // start, ping or feedback
  std::optional<std::int64_t> ordinal;
  std::optional<std::int64_t> rating;
  std::optional<std::string> text;
};

// A signal from JSON, or the reason it is refused ("Maksymalnie 2000 znaków" for a long text).
struct ParsedSignal {
  std::optional<Signal> signal;
  std::string message;
};
ParsedSignal parseSignal(const Json& json);
Json signalJson(const Signal& signal);

// The signals waiting to be sent, oldest first; a damaged row reads as an empty queue.
std::vector<Signal> readQueue(const sqlite::Connection& db);
// Keeps the newest `kQueueLimit`; an empty queue deletes the row.
void writeQueue(sqlite::Connection& db, std::vector<Signal> signals);

struct Decision {
  bool needsTerms;
  bool promptDue;
};
Decision decide(std::optional<std::int64_t> termsAcceptedAt, std::optional<std::int64_t> nextPromptAt,
                std::int64_t now);

// 90 to 120 whole days after `time`, uniformly.
std::int64_t scheduleNextPrompt(std::int64_t time, RandomSource& random);

// Every byte but unreserved ASCII as %XX (UTF-8 text stays UTF-8 once decoded).
std::string percentEncode(const std::string& text);

// The form post of a signal: the address with the query, and the URL-encoded body (only the text).
struct UsageRequest {
  std::string url;
  std::string body;
};
struct FormFields {
  std::string event, ordinal, rating, text, version;
};
UsageRequest buildRequest(const Signal& signal, const std::string& endpoint, const FormFields& fields,
                          const std::string& version);

}  // namespace vexilor::usage
