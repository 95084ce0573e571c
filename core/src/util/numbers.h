#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace vexilor::numbers {

// Converting a double outside the range of std::int64_t to it is undefined, and multiplying or
// subtracting two of them may overflow; values from arguments and stored rows can be anything, so
// these conversions and sums either say they do not fit or stop at the type's ends.

inline constexpr std::int64_t kMaxInt64 = std::numeric_limits<std::int64_t>::max();
inline constexpr std::int64_t kMinInt64 = std::numeric_limits<std::int64_t>::min();
// 2^63: the first double above the type's range; -2^63 is its lowest value.
inline constexpr double kTwoTo63 = 9223372036854775808.0;

// True when the double (not NaN) lies inside the range of std::int64_t.
inline bool fitsInt64(double d) { return d >= -kTwoTo63 && d < kTwoTo63; }

// The double as an integer when it is a whole number inside the range; otherwise nothing.
inline std::optional<std::int64_t> wholeInt64(double d) {
  if (!fitsInt64(d) || d != std::trunc(d)) return std::nullopt;
  return static_cast<std::int64_t>(d);
}

// The double truncated toward zero, held at the ends of the range; NaN reads as 0.
inline std::int64_t clampToInt64(double d) {
  if (std::isnan(d)) return 0;
  if (d >= kTwoTo63) return kMaxInt64;
  if (d < -kTwoTo63) return kMinInt64;
  return static_cast<std::int64_t>(d);
}

inline std::int64_t saturatingMul(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (__builtin_mul_overflow(a, b, &out)) return (a < 0) != (b < 0) ? kMinInt64 : kMaxInt64;
  return out;
}

inline std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (__builtin_add_overflow(a, b, &out)) return b < 0 ? kMinInt64 : kMaxInt64;
  return out;
}

inline std::int64_t saturatingSub(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (__builtin_sub_overflow(a, b, &out)) return b > 0 ? kMinInt64 : kMaxInt64;
  return out;
}

}  // namespace vexilor::numbers
