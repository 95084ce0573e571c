// Polish alphabetical order of texts, one for every list the user reads sorted by name.
#include "text/collation.h"

#include <algorithm>
#include <vector>

#include "text/unicode.h"

namespace vexilor::text {

namespace {

// Primary weight of one letter in Polish order, and whether it carries a foreign accent.
struct Weight {
  int group;  // 0 space, 1 punctuation and symbols, 2 digits, 3 letters, 4 other scripts
  int value;
  bool accent;
  bool upper;
};

// Marks that combine with the letter before them: text pasted from some systems writes "ó" as "o"
// and a combining acute, and the two forms are one letter to a reader.
bool isCombiningMark(char32_t c) {
  return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
         (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE20 && c <= 0xFE2F);
}

// Invisible format characters (zero-width spaces and joiners, direction marks, the soft hyphen, the
// byte-order mark): a name pasted with one sorts where it reads.
bool isIgnorable(char32_t c) {
  return c == 0x00AD || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x2064) ||
         (c >= 0x2066 && c <= 0x206F) || c == 0xFEFF;
}

// Punctuation and symbols beyond ASCII (quotation marks, arrows, currency signs, emoji) come before
// digits and letters, as ASCII punctuation does.
bool isSymbol(char32_t c) {
  return (c >= 0x00A1 && c <= 0x00BF) || c == 0x00D7 || c == 0x00F7 || (c >= 0x2010 && c <= 0x2BFF) ||
         (c >= 0x3000 && c <= 0x303F) || (c >= 0x1F000 && c <= 0x1FAFF);
}

// One character (after canonical decomposition) with the combining marks that follow it.
Weight weightOf(char32_t c, std::u32string_view marks) {
  const std::u32string lower = toLowerCase(std::u32string(1, c));
  const char32_t l = lower.empty() ? c : lower[0];
  const bool upper = l != c;
  const bool accent = !marks.empty();
  if (isScriptSpace(c)) return {0, static_cast<int>(c), accent, false};
  if (c >= U'0' && c <= U'9') return {2, static_cast<int>(c - U'0'), accent, false};
  if (l == U'ł') return {3, ('l' - 'a') * 3 + 1, accent, upper};
  if (l >= U'a' && l <= U'z') {
    // The Polish letters with a mark are letters of their own, each right after its base letter.
    struct Polish {
      char32_t base;
      char32_t mark;
      int variant;
    };
    static constexpr Polish kPolish[] = {{U'a', 0x0328, 1}, {U'c', 0x0301, 1}, {U'e', 0x0328, 1}, {U'n', 0x0301, 1},
                                         {U'o', 0x0301, 1}, {U's', 0x0301, 1}, {U'z', 0x0301, 1}, {U'z', 0x0307, 2}};
    const int base = static_cast<int>(l - U'a') * 3;
    if (!marks.empty())
      for (const auto& p : kPolish)
        if (p.base == l && p.mark == marks.front()) return {3, base + p.variant, marks.size() > 1, upper};
    return {3, base, accent, upper};
  }
  if (l < 0x80 || isSymbol(l)) {
    // ASCII punctuation in the order Polish collation gives it ("_" and "-" first, "$" last); other
    // symbols after it.
    static constexpr std::u32string_view kAsciiOrder = U"_-,;:!?.'\"()[]{}@*/\\&#%`^+<=>|~$";
    const auto at = kAsciiOrder.find(l);
    return {1, at != std::u32string_view::npos ? static_cast<int>(at) : 0x80 + static_cast<int>(l), accent, false};
  }
  return {4, static_cast<int>(l), accent, upper};
}

// Latin letters without a canonical decomposition, placed as the page's Polish collation places them:
// read as a base letter with a mark (ø as o, đ as d), as two letters (ß as ss, æ as ae), or as a
// letter of their own after another (ŋ after ń, þ after ż). Otherwise "Ørsted" would stand after
// every Latin name.
struct ForeignLetter {
  char32_t lower, upper;
  char first, second;  // second: 0 unless the letter reads as two
  int variant;         // the place after `first` for a letter of its own, else 0 (`first` itself)
};
constexpr ForeignLetter kForeignLetters[] = {
    {U'ø', U'Ø', 'o', 0, 0},   {U'đ', U'Đ', 'd', 0, 0},   {U'ð', U'Ð', 'd', 0, 0},   {U'ħ', U'Ħ', 'h', 0, 0},
    {U'ŀ', U'Ŀ', 'l', 0, 0},   {U'ſ', 0, 's', 0, 0},      {U'ß', U'ẞ', 's', 's', 0}, {U'æ', U'Æ', 'a', 'e', 0},
    {U'œ', U'Œ', 'o', 'e', 0}, {U'ĳ', U'Ĳ', 'i', 'j', 0}, {U'ı', 0, 'i', 0, 1},      {U'ĸ', 0, 'q', 0, 1},
    {U'ŋ', U'Ŋ', 'n', 0, 2},   {U'ŧ', U'Ŧ', 't', 0, 1},   {U'þ', U'Þ', 'z', 0, 3}};

const ForeignLetter* foreignLetter(char32_t c) {
  if (c < U'Æ') return nullptr;  // the first of them: the common letters cost no search
  for (const auto& f : kForeignLetters)
    if (c == f.lower || (f.upper && c == f.upper)) return &f;
  return nullptr;
}

std::vector<Weight> weigh(std::string_view text) {
  const std::u32string d = decomposeCanonical(decodeUtf8(text));
  std::vector<Weight> out;
  for (std::size_t i = 0; i < d.size();) {
    const char32_t c = d[i++];
    const std::size_t first = i;
    while (i < d.size() && isCombiningMark(d[i])) ++i;
    const std::u32string_view marks(d.data() + first, i - first);
    if (isIgnorable(c)) continue;
    // A mark with no character of its own to sit on accents the one before it.
    if (isCombiningMark(c)) {
      if (!out.empty()) out.back().accent = true;
      continue;
    }
    if (const ForeignLetter* f = foreignLetter(c)) {
      // A letter read as another with a mark counts as accented, as does a letter read as two.
      const bool upper = c != f->lower;
      out.push_back({3, (f->first - 'a') * 3 + f->variant, f->variant == 0 || !marks.empty(), upper});
      if (f->second) out.push_back({3, (f->second - 'a') * 3, false, upper});
      continue;
    }
    out.push_back(weightOf(c, marks));
  }
  return out;
}

}  // namespace

int comparePolish(std::string_view a, std::string_view b) {
  const std::vector<Weight> wx = weigh(a), wy = weigh(b);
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
