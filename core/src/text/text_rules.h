#pragma once
// Text folding exactly as the page's script does it, for answers and sheet cells.

#include <string>
#include <string_view>

#include "text/unicode.h"

namespace vexilor::market {

// Text folding as the page's script does it (trim, toLowerCase, toUpperCase), for reading answers
// and sheet cells exactly the way the page would.
inline std::string lowerText(std::string_view utf8) {
  return text::encodeUtf8(text::toLowerCase(text::decodeUtf8(utf8)));
}
inline std::string upperTrimmed(std::string_view utf8) { return text::toUpperCase(text::trim(utf8)); }
inline std::string lowerTrimmed(std::string_view utf8) { return lowerText(text::trim(utf8)); }

inline bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
// Exactly three letters A to Z in any case (a currency code).
inline bool isThreeLetters(std::string_view text) {
  return text.size() == 3 && isAsciiLetter(text[0]) && isAsciiLetter(text[1]) && isAsciiLetter(text[2]);
}
inline bool isAllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (!isAsciiDigit(c)) return false;
  return true;
}
inline std::string upperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

}  // namespace vexilor::market
