#pragma once
// Unicode text rules, so the core folds and compares text exactly as the page would.

#include <string>
#include <string_view>

namespace vexilor::text {

// Text rules of the page's script, so the core reads and folds text exactly as the page would.
// Tables come from the Unicode Character Database at build time.

// UTF-8 to code points and back; a malformed byte reads as U+FFFD.
std::u32string decodeUtf8(std::string_view text);
std::string encodeUtf8(std::u32string_view text);

// Canonical decomposition (NFD): full recursive decomposition, Hangul syllables, canonical order.
std::u32string decomposeCanonical(std::u32string_view text);

// Full case mappings (one character may become several); lower case applies the final-sigma rule.
std::u32string toLowerCase(std::u32string_view text);
std::u32string toUpperCase(std::u32string_view text);
std::string toUpperCase(std::string_view utf8);

// The script's white space: the space separators, TAB, VT, FF, the byte-order mark and the line
// terminators LF, CR, LS and PS.
bool isScriptSpace(char32_t c);

// Removes the script's white space from both ends.
std::string trim(std::string_view utf8);

// Removes every piece of the script's white space: the spaces and no-break spaces that group the
// thousands of a typed or pasted amount.
std::string removeSpace(std::string_view utf8);

}  // namespace vexilor::text
