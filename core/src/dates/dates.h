#pragma once
// Calendar dates and instants as the page and the database hold them.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/numbers.h"

namespace vexilor::dates {

// Calendar dates are texts YYYY-MM-DD; instants are milliseconds since the epoch. Local dates take
// the local offset (minutes east of UTC at that instant, e.g. 60 in Warsaw in winter, -300 in New
// York) from the page, so the core never depends on the machine's zone.
inline constexpr std::int64_t kMsPerDay = 86'400'000;
// The script's valid instants: at most 8.64e15 ms either side of the epoch.
inline constexpr std::int64_t kMaxInstantMs = 8'640'000'000'000'000;
inline constexpr bool isInstant(std::int64_t ms) { return ms >= -kMaxInstantMs && ms <= kMaxInstantMs; }
// The instants of the days a YYYY-MM-DD can name (0000-01-01T00:00Z to 9999-12-31T23:59:59.999Z): a
// stored transaction date outside them (another program's file) is no day of the calendar, and its
// row is damaged, though the script could hold the instant.
inline constexpr std::int64_t kFirstDayMs = -62'167'219'200'000;
inline constexpr std::int64_t kLastDayMs = 253'402'300'799'999;
inline constexpr bool isCalendarInstant(std::int64_t ms) { return ms >= kFirstDayMs && ms <= kLastDayMs; }
// True when the stamp `at` lies less than `spanMs` before `now`. A stamp after `now` was written
// before the clock was set back: it proves nothing recent, so it counts as long ago (waiting for
// the clock to reach it again could take days).
inline bool isWithinLast(std::int64_t now, std::int64_t at, std::int64_t spanMs) {
  return at <= now && numbers::saturatingSub(now, at) < spanMs;
}

// The UTC calendar date of an instant (the first ten characters of its ISO 8601 UTC form); an
// instant out of range fails with the range error "Invalid time value".
std::string toIsoDate(std::int64_t ms);
// The local calendar date: the year without leading zeros, two-digit month and day. A moment out of
// range, or an offset that carries it past the ends of the type, fails with "Invalid time value".
std::string todayLocal(std::int64_t nowMs, std::int64_t localOffsetMinutes);
// Midnight UTC of a real calendar date (strictly YYYY-MM-DD; 2024-02-30 is not a date).
std::optional<std::int64_t> parseIsoDate(std::string_view date);
std::optional<std::chrono::year_month_day> parseCalendarDate(std::string_view date);
// Pure UTC day arithmetic; a text that is not a date fails with "Invalid time value".
std::string addDays(std::string_view date, std::int64_t days);
// The earlier of the UTC and the local date of the moment: the last day whose close counts as final.
std::string historyCutoffDate(std::int64_t nowMs, std::int64_t localOffsetMinutes);
// Saturday or Sunday (the weekday of the date in UTC); false for a text that is not a date.
bool isWeekend(std::string_view date);

// From `from` on (ms), the local offset is `offsetMinutes` until the next change.
struct OffsetChange {
  std::int64_t from = 0;
  std::int64_t offsetMinutes = 0;
};
// The local offset in force at `ms` by the page's offsets over a span (in time order): before the
// first change the first offset holds; without any, `fallback` (the offset of now). A stored time is
// dated by the offset of its own moment, so one written in summer keeps its day when read in winter.
std::int64_t offsetAt(const std::vector<OffsetChange>& changes, std::int64_t ms, std::int64_t fallback);

}  // namespace vexilor::dates
