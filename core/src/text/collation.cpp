// Polish alphabetical order of texts, one for every list the user reads sorted by name.
#include "text/collation.h"

#include <algorithm>
#include <vector>

#include "text/unicode.h"

namespace vexilor::text {

namespace {

// Primary weight of one code point in Polish order, and whether it carries a foreign accent.
struct Weight {
  int group;  // 0 space, 1 punctuation and symbols, 2 digits, 3 letters, 4 other scripts
  int value;
  bool accent;
  bool upper;
};

Weight weightOf(char32_t c) {
  const std::u32string lower = toLowerCase(std::u32string(1, c));
  const char32_t l = lower.empty() ? c : lower[0];
  const bool upper = l != c;
  if (isScriptSpace(c)) return {0, static_cast<int>(c), false, false};
  if (c >= U'0' && c <= U'9') return {2, static_cast<int>(c - U'0'), false, false};
  struct Polish {
    char32_t letter;
    char base;
    int variant;
  };
  static constexpr Polish kPolish[] = {{U'ą', 'a', 1}, {U'ć', 'c', 1}, {U'ę', 'e', 1}, {U'ł', 'l', 1}, {U'ń', 'n', 1},
                                       {U'ó', 'o', 1}, {U'ś', 's', 1}, {U'ź', 'z', 1}, {U'ż', 'z', 2}};
  for (const auto& p : kPolish)
    if (p.letter == l) return {3, (p.base - 'a') * 3 + p.variant, false, upper};
  const std::u32string decomposed = decomposeCanonical(std::u32string(1, l));
  const char32_t base = decomposed.empty() ? l : decomposed[0];
  if (base >= U'a' && base <= U'z') return {3, static_cast<int>(base - U'a') * 3, decomposed.size() > 1, upper};
  if (base < 0x80) return {1, static_cast<int>(base), false, false};
  return {4, static_cast<int>(base), decomposed.size() > 1, upper};
}

}  // namespace

int comparePolish(std::string_view a, std::string_view b) {
  const std::u32string x = decodeUtf8(a), y = decodeUtf8(b);
  std::vector<Weight> wx, wy;
  for (char32_t c : x) wx.push_back(weightOf(c));
  for (char32_t c : y) wy.push_back(weightOf(c));
  // Letters first, then foreign accents, then case (lower before upper), then the code points.
  const std::size_t n = std::min(wx.size(), wy.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (wx[i].group != wy[i].group) return wx[i].group < wy[i].group ? -1 : 1;
    if (wx[i].value != wy[i].value) return wx[i].value < wy[i].value ? -1 : 1;
  }
  if (wx.size() != wy.size()) return wx.size() < wy.size() ? -1 : 1;
  for (std::size_t i = 0; i < n; ++i)
    if (wx[i].accent != wy[i].accent) return wx[i].accent ? 1 : -1;
  for (std::size_t i = 0; i < n; ++i)
    if (wx[i].upper != wy[i].upper) return wx[i].upper ? 1 : -1;
  return a.compare(b) < 0 ? -1 : a.compare(b) > 0 ? 1 : 0;
}

}  // namespace vexilor::text
