// Calendar-date arithmetic on texts YYYY-MM-DD and instants in ms, independent of the machine's zone.
#include "dates/dates.h"

#include <algorithm>
#include <cstdio>

#include "util/error.h"

namespace vexilor::dates {
namespace {

using std::chrono::days;
using std::chrono::milliseconds;
using std::chrono::sys_days;
using std::chrono::year_month_day;

// Every out-of-range path in this file ends in this RangeError.
[[noreturn]] void invalidTime() { throw CoreError(ErrorCode::RangeError, "Invalid time value"); }

struct CalendarDay {
  long long year;
  unsigned month;
  unsigned day;
};

// The calendar day of an instant. The calendar types reach only years -32767..32767 while instants
// reach 275760, so whole 400-year cycles (always 146097 days) are taken off first and added back.
CalendarDay utcDay(std::int64_t ms) {
  constexpr std::int64_t kCycleDays = 146097;
  // This is floor division, so ms = −1 gives day −1 (1969-12-31) rather than day 0.
  std::int64_t dayNumber = ms / kMsPerDay - (ms % kMsPerDay < 0 ? 1 : 0);
  // Floor division again keeps the remainder in 0..146096. For day −1 this gives cycles = −1 and
  // day 146096, which is 2369-12-31; 2369 − 400 = 1969.
  std::int64_t cycles = dayNumber / kCycleDays - (dayNumber % kCycleDays < 0 ? 1 : 0);
  year_month_day ymd{sys_days(days(dayNumber - cycles * kCycleDays))};
  return {static_cast<int>(ymd.year()) + 400 * cycles, static_cast<unsigned>(ymd.month()),
          static_cast<unsigned>(ymd.day())};
}

int digitsOf(char c) { return c >= '0' && c <= '9' ? c - '0' : -1; }

}  // namespace

std::string toIsoDate(std::int64_t ms) {
  if (ms > kMaxInstantMs || ms < -kMaxInstantMs) invalidTime();
  CalendarDay day = utcDay(ms);
  char buffer[48];
  // Four-digit years are zero-padded, so "0005-01-01" keeps its width.
  if (day.year >= 0 && day.year <= 9999) {
    std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02u", day.year, day.month, day.day);
  } else {
    // Years outside 0..9999 take a sign and six digits; the date is still the first ten characters.
    std::snprintf(buffer, sizeof buffer, "%c%06lld-%02u-%02u", day.year < 0 ? '-' : '+',
                  day.year < 0 ? -day.year : day.year, day.month, day.day);
  }
  return std::string(buffer).substr(0, 10);
}

std::string todayLocal(std::int64_t nowMs, std::int64_t localOffsetMinutes) {
  // Like the script's dates: a moment outside the valid instants has no local date.
  if (nowMs > kMaxInstantMs || nowMs < -kMaxInstantMs) invalidTime();
  // Overflow in the offset or in the sum is refused instead of wrapping. For example,
  // 2024-01-01T23:30Z with an offset of +60 gives "2024-01-02".
  std::int64_t shift = 0, local = 0;
  if (__builtin_mul_overflow(localOffsetMinutes, std::int64_t{60'000}, &shift) ||
      __builtin_add_overflow(nowMs, shift, &local))
    invalidTime();
  CalendarDay day = utcDay(local);
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%lld-%02u-%02u", day.year, day.month, day.day);
  return buffer;
}

std::optional<year_month_day> parseCalendarDate(std::string_view date) {
  // Only the exact shape YYYY-MM-DD with digits is accepted, so signed or six-digit years are
  // refused.
  if (date.size() != 10 || date[4] != '-' || date[7] != '-') return std::nullopt;
  int fields[3] = {0, 0, 0};
  const std::size_t starts[3] = {0, 5, 8}, lengths[3] = {4, 2, 2};
  for (int f = 0; f < 3; ++f) {
    for (std::size_t k = 0; k < lengths[f]; ++k) {
      int d = digitsOf(date[starts[f] + k]);
      if (d < 0) return std::nullopt;
      fields[f] = fields[f] * 10 + d;
    }
  }
  year_month_day day{std::chrono::year(fields[0]), std::chrono::month(static_cast<unsigned>(fields[1])),
                     std::chrono::day(static_cast<unsigned>(fields[2]))};
  // ok() rejects days that do not exist, such as 2023-02-29 or month 13.
  if (!day.ok()) return std::nullopt;
  return day;
}

std::optional<std::int64_t> parseIsoDate(std::string_view date) {
  auto day = parseCalendarDate(date);
  if (!day) return std::nullopt;
  return std::chrono::duration_cast<milliseconds>(sys_days(*day).time_since_epoch()).count();
}

std::string addDays(std::string_view date, std::int64_t n) {
  auto start = parseIsoDate(date);
  // n is bounded so that n × kMsPerDay cannot overflow. toIsoDate then refuses a result outside
  // the valid instants.
  if (!start || n > kMaxInstantMs / kMsPerDay || n < -kMaxInstantMs / kMsPerDay) invalidTime();
  return toIsoDate(*start + n * kMsPerDay);
}

std::string historyCutoffDate(std::int64_t nowMs, std::int64_t localOffsetMinutes) {
  std::string utc = toIsoDate(nowMs);
  std::string local = todayLocal(nowMs, localOffsetMinutes);
  // Plain text comparison orders four-digit-year dates correctly; the earlier of the two days
  // wins.
  return local < utc ? local : utc;
}

bool isWeekend(std::string_view date) {
  auto day = parseCalendarDate(date);
  // A text that does not parse counts as a weekday.
  if (!day) return false;
  std::chrono::weekday weekday{sys_days(*day)};
  return weekday == std::chrono::Saturday || weekday == std::chrono::Sunday;
}

// changes must be ascending by from. The last change at or before ms applies, and an instant
// before the first change takes the first change's offset, not the fallback. With changes at 100
// (+60) and 200 (+120), both ms 150 and ms 50 give +60.
std::int64_t offsetAt(const std::vector<OffsetChange>& changes, std::int64_t ms, std::int64_t fallback) {
  if (changes.empty()) return fallback;
  auto after = std::upper_bound(changes.begin(), changes.end(), ms,
                                [](std::int64_t at, const OffsetChange& change) { return at < change.from; });
  return after == changes.begin() ? after->offsetMinutes : std::prev(after)->offsetMinutes;
}

}  // namespace vexilor::dates
