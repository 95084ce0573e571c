// Unicode text rules of the page's script (UTF-8, decomposition, case mapping, white space).
#include "text/unicode.h"

#include <algorithm>
#include <cstdint>
#include <span>

namespace vexilor::text {
namespace {

// One case mapping or decomposition: the `length` code points starting at `offset` in kPool; the
// tables are binary-searched, so their entries must stay sorted by `cp`.
struct Mapping {
  char32_t cp;
  std::uint32_t offset;
  std::uint8_t length;
};
// Canonical combining class of one code point; a code point absent from kCombiningClass has class
// 0, a starter.
struct CombiningClass {
  char32_t cp;
  std::uint8_t value;
};
// An inclusive code point span; the range tables must be sorted by `first` and must not overlap
// for inRanges to work.
struct Range {
  char32_t first;
  char32_t last;
};

#include "text/unicode_tables.inc"

constexpr char32_t kReplacement = 0xFFFD;
// The Hangul syllable decomposition arithmetic: 21 vowels times 28 trailing forms give 588
// syllables per leading consonant.
constexpr char32_t kHangulBase = 0xAC00, kLeadBase = 0x1100, kVowelBase = 0x1161, kTrailBase = 0x11A7;
constexpr char32_t kVowelCount = 21, kTrailCount = 28, kHangulCount = 11172;
constexpr char32_t kCapitalSigma = 0x3A3, kFinalSigma = 0x3C2;

// An empty span means no entry, so callers keep the code point as it is.
std::span<const char32_t> lookup(std::span<const Mapping> table, char32_t cp) {
  auto it = std::lower_bound(table.begin(), table.end(), cp, [](const Mapping& m, char32_t c) { return m.cp < c; });
  if (it == table.end() || it->cp != cp) return {};
  return std::span<const char32_t>(kPool + it->offset, it->length);
}

int combiningClass(char32_t cp) {
  auto it = std::lower_bound(std::begin(kCombiningClass), std::end(kCombiningClass), cp,
                             [](const CombiningClass& e, char32_t c) { return e.cp < c; });
  return it != std::end(kCombiningClass) && it->cp == cp ? it->value : 0;
}

bool inRanges(std::span<const Range> ranges, char32_t cp) {
  // The last range whose `first` is not above cp is the only one that can hold it.
  auto it = std::upper_bound(ranges.begin(), ranges.end(), cp, [](char32_t c, const Range& r) { return c < r.first; });
  return it != ranges.begin() && cp <= std::prev(it)->last;
}

bool isCased(char32_t cp) { return inRanges(kCased, cp); }
bool isCaseIgnorable(char32_t cp) { return inRanges(kCaseIgnorable, cp); }

// Final sigma: a capital sigma preceded by a cased letter (case-ignorable characters between) and
// not followed by one.
bool endsWord(std::u32string_view text, std::size_t at) {
  // Scans back over case-ignorable characters to the first one that decides. For example, in
  // "ΟΔΟΣ" the Σ follows a cased Ο and nothing follows it, so it lowers to ς.
  std::size_t i = at;
  bool casedBefore = false;
  while (i > 0) {
    char32_t c = text[--i];
    if (isCaseIgnorable(c)) continue;
    casedBefore = isCased(c);
    break;
  }
  if (!casedBefore) return false;
  // A cased letter after Σ (skipping case-ignorable ones) keeps it medial; reaching the end of the
  // text counts as a word end.
  for (std::size_t j = at + 1; j < text.size(); ++j) {
    if (isCaseIgnorable(text[j])) continue;
    return !isCased(text[j]);
  }
  return true;
}

void appendMapped(std::u32string& out, std::span<const Mapping> table, char32_t c) {
  auto mapped = lookup(table, c);
  if (mapped.empty()) {
    out.push_back(c);
  } else {
    out.append(mapped.begin(), mapped.end());
  }
}

// The final-sigma rule runs only when lowering; upper case maps every character through the table
// alone.
std::u32string mapCase(std::u32string_view text, std::span<const Mapping> table, bool lower) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (lower && c == kCapitalSigma && endsWord(text, i)) {
      out.push_back(kFinalSigma);
      continue;
    }
    appendMapped(out, table, c);
  }
  return out;
}

}  // namespace

std::u32string decodeUtf8(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    auto b = static_cast<unsigned char>(text[i]);
    // The number of continuation bytes the lead byte announces, or -1 for a stray continuation
    // byte or a lead of 0xF8 or above.
    int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
    // A sequence cut off by the end of the text yields one U+FFFD and moves on by a single byte,
    // so the bytes after it are still read.
    if (extra < 0 || i + static_cast<std::size_t>(extra) >= text.size()) {
      out.push_back(kReplacement);
      ++i;
      continue;
    }
    // Keeps the payload bits of the lead byte. For C3 A9: 0xC3 & 0x1F = 0x03, then (0x03 << 6) |
    // 0x29 = 0xE9.
    char32_t cp = extra == 0 ? b : b & (0x3F >> extra);
    bool ok = true;
    for (int k = 1; k <= extra; ++k) {
      auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (next & 0x3F);
    }
    static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    // Refuses overlong forms (below the smallest value for their length), values beyond U+10FFFF
    // and surrogates, each as one U+FFFD at one byte.
    if (!ok || cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.push_back(kReplacement);
      ++i;
      continue;
    }
    out.push_back(cp);
    i += extra + 1;
  }
  return out;
}

std::string encodeUtf8(std::u32string_view text) {
  std::string out;
  // The reserve is only a lower bound, since one code point may take up to four bytes.
  out.reserve(text.size());
  for (char32_t c : text) {
    // A value that UTF-8 cannot hold is written as U+FFFD instead.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacement;
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

std::u32string decomposeCanonical(std::u32string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (char32_t c : text) {
    // For example, U+AC01 gives s = 1: lead 0x1100, vowel 0x1161 + 0 and trail 0x11A7 + 1 =
    // 0x11A8. A syllable with s % 28 == 0 has no trail.
    if (c >= kHangulBase && c < kHangulBase + kHangulCount) {
      char32_t s = c - kHangulBase;
      out.push_back(kLeadBase + s / (kVowelCount * kTrailCount));
      out.push_back(kVowelBase + (s % (kVowelCount * kTrailCount)) / kTrailCount);
      if (s % kTrailCount != 0) out.push_back(kTrailBase + s % kTrailCount);
      continue;
    }
    // Each character is looked up once; the mapped code points are not looked up again.
    appendMapped(out, kDecomposition, c);
  }
  // Canonical order: each run of combining marks sorted by class, equal classes keeping their order.
  std::size_t i = 0;
  while (i < out.size()) {
    if (combiningClass(out[i]) == 0) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < out.size() && combiningClass(out[end]) != 0) ++end;
    // A stable sort keeps marks of equal class in their written order, as canonical order
    // requires.
    std::stable_sort(out.begin() + static_cast<std::ptrdiff_t>(i), out.begin() + static_cast<std::ptrdiff_t>(end),
                     [](char32_t a, char32_t b) { return combiningClass(a) < combiningClass(b); });
    i = end;
  }
  return out;
}

std::u32string toLowerCase(std::u32string_view text) { return mapCase(text, kLower, true); }
std::u32string toUpperCase(std::u32string_view text) { return mapCase(text, kUpper, false); }
std::string toUpperCase(std::string_view utf8) { return encodeUtf8(toUpperCase(decodeUtf8(utf8))); }

bool isScriptSpace(char32_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0xFEFF:
    case 0x2028:
    case 0x2029:
      return true;
    default:
      // Any other space separator is found by a linear search of kSpaceSeparators.
      return std::find(std::begin(kSpaceSeparators), std::end(kSpaceSeparators), c) != std::end(kSpaceSeparators);
  }
}

std::string trim(std::string_view utf8) {
  std::u32string cps = decodeUtf8(utf8);
  std::size_t first = 0, last = cps.size();
  while (first < last && isScriptSpace(cps[first])) ++first;
  while (last > first && isScriptSpace(cps[last - 1])) --last;
  // When nothing is trimmed, the original bytes come back unchanged, malformed ones included.
  // Otherwise the result is re-encoded, and a malformed byte comes back as U+FFFD.
  if (first == 0 && last == cps.size()) return std::string(utf8);
  return encodeUtf8(std::u32string_view(cps).substr(first, last - first));
}

// Always re-encodes, so a malformed byte becomes U+FFFD even when no space is removed.
std::string removeSpace(std::string_view utf8) {
  std::u32string kept;
  for (char32_t c : decodeUtf8(utf8))
    if (!isScriptSpace(c)) kept.push_back(c);
  return encodeUtf8(kept);
}

}  // namespace vexilor::text
