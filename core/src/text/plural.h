#pragma once
// The Polish form of a noun after a whole number, for the core's own messages.

#include <cstdint>
#include <string_view>

namespace vexilor::text {

// 1 wiersz; 2–4 wiersze (also 22–24, 102–104, but not 12–14); every other count wierszy. The page
// picks the same forms through the platform's plural rules for pl-PL.
inline std::string_view pluralForm(std::int64_t count, std::string_view one, std::string_view few,
                                   std::string_view many) {
  if (count == 1) return one;
  const std::int64_t last = count % 10, lastTwo = count % 100;
  return last >= 2 && last <= 4 && (lastTwo < 12 || lastTwo > 14) ? few : many;
}

}  // namespace vexilor::text
