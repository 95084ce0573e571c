// Reading numbers and dates as price sources write them.
#include "prices/price_values.h"

#include <chrono>

#include "dates/dates.h"
#include "text/text_rules.h"

namespace vexilor::market {
namespace {

// Counts the ASCII digits in an unbroken run starting at position i; zero when i is at or past the
// end or the character there is not a digit.
std::size_t digitsAt(std::string_view text, std::size_t i) {
  std::size_t n = 0;
  while (i + n < text.size() && isAsciiDigit(text[i + n])) ++n;
  return n;
}

// Builds the value from the digits left to right, so "07" gives 7. The callers pass only runs of
// at most four digits they have already checked.
int number(std::string_view digits) {
  int value = 0;
  for (char c : digits) value = value * 10 + (c - '0');
  return value;
}

// Checks the day against the calendar before formatting, so 2023-02-29 or month 13 gives nullopt
// while 2024-02-29 passes. The result is zero-padded, so (2024, 3, 5) gives "2024-03-05".
std::optional<std::string> calendarDate(int year, int month, int day) {
  std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                                   std::chrono::day(static_cast<unsigned>(day))};
  if (!date.ok()) return std::nullopt;
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", year, month, day);
  return std::string(buffer);
}

// HH:MM, then optionally :SS with an optional fraction, then optionally Z, +HH:MM, +HHMM (or -).
bool isIsoTime(std::string_view t) {
  // Requires two digits at the given position; a third digit after them is not refused here, and
  // the separator checks that follow catch it.
  auto twoDigits = [&](std::size_t at) { return at + 2 <= t.size() && digitsAt(t, at) >= 2; };
  if (!twoDigits(0) || t.size() < 5 || t[2] != ':' || !twoDigits(3)) return false;
  std::size_t i = 5;
  if (i < t.size() && t[i] == ':') {
    if (!twoDigits(i + 1)) return false;
    i += 3;
    if (i < t.size() && t[i] == '.') {
      std::size_t n = digitsAt(t, i + 1);
      if (n == 0) return false;
      i += 1 + n;
    }
  }
  // For example, "14:30:05.123+01:00" passes the seconds and the fraction and reaches the '+' with
  // "01:00" left, which is read as an offset.
  if (i == t.size()) return true;
  if (t[i] == 'Z') return i + 1 == t.size();
  if (t[i] != '+' && t[i] != '-') return false;
  std::string_view offset = t.substr(i + 1);
  // An offset is exactly HH:MM or HHMM, with no sign after the '+' or '-', and nothing may follow
  // it.
  if (offset.size() == 5) return digitsAt(offset, 0) == 2 && offset[2] == ':' && digitsAt(offset, 3) == 2;
  return offset.size() == 4 && digitsAt(offset, 0) == 4;
}

// H:MM or H:MM:SS with a one- or two-digit hour.
bool isDayTime(std::string_view t) {
  // The hour has one or two digits and the minutes exactly two, so "9:05" and "09:05:30" pass,
  // while "9:5" and "123:00" do not.
  std::size_t h = digitsAt(t, 0);
  if (h < 1 || h > 2 || h >= t.size() || t[h] != ':' || digitsAt(t, h + 1) != 2) return false;
  std::size_t i = h + 3;
  if (i == t.size()) return true;
  return t[i] == ':' && digitsAt(t, i + 1) == 2 && i + 3 == t.size();
}

}  // namespace

std::optional<Decimal> parseDecimalText(std::string_view text, std::string_view separator) {
  std::string compact;
  // White space is dropped anywhere in the text, not only at its ends, so "1 234,5" is read as
  // "1234,5".
  for (char32_t c : text::decodeUtf8(text))
    if (!text::isScriptSpace(c)) compact += text::encodeUtf8(std::u32string(1, c));
  const char decimal = separator == "," ? ',' : '.';
  const char group = decimal == ',' ? '.' : ',';

  std::size_t i = 0;
  std::string numeral;
  if (i < compact.size() && compact[i] == '-') numeral += compact[i++];
  std::size_t lead = digitsAt(compact, i);
  if (lead == 0) return std::nullopt;
  // The group character must follow the leading digits directly. For example, with separator ",",
  // "1.234,56" becomes "1" then "234" and then the fraction "56", giving 1234.56. "1234.567" is
  // refused because it has four leading digits.
  if (i + lead < compact.size() && compact[i + lead] == group) {
    // Grouped: one to three digits, then one or more groups of exactly three.
    if (lead > 3) return std::nullopt;
    numeral.append(compact, i, lead);
    i += lead;
    bool grouped = false;
    while (i < compact.size() && compact[i] == group) {
      if (digitsAt(compact, i + 1) != 3) return std::nullopt;
      numeral.append(compact, i + 1, 3);
      i += 4;
      grouped = true;
    }
    if (!grouped) return std::nullopt;
  } else {
    numeral.append(compact, i, lead);
    i += lead;
  }
  // The fraction is copied with a '.' so that Decimal::parse always sees a point, whichever
  // separator the text used.
  if (i < compact.size() && compact[i] == decimal) {
    std::size_t fraction = digitsAt(compact, i + 1);
    if (fraction == 0) return std::nullopt;
    numeral += '.';
    numeral.append(compact, i + 1, fraction);
    i += 1 + fraction;
  }
  // Anything left over refuses the whole text, for example a currency sign or a second decimal
  // separator.
  if (i != compact.size()) return std::nullopt;
  Decimal value;
  try {
    if (Decimal::parse(numeral, value) != Decimal::Parsed::Ok) return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return value;
}

std::optional<std::string> detectDecimalSeparator(const std::vector<std::string>& texts) {
  bool comma = false, point = false;
  for (const auto& raw : texts) {
    // Counted in characters, not bytes: "1,5 zł" has three characters after its comma, like "1,500".
    std::u32string t;
    for (char32_t c : text::decodeUtf8(raw))
      if (!text::isScriptSpace(c)) t += c;
    auto lastComma = t.rfind(U','), lastPoint = t.rfind(U'.');
    const bool hasComma = lastComma != std::u32string::npos, hasPoint = lastPoint != std::u32string::npos;
    // With both characters present, whichever comes last is the decimal separator: "1,234.5" votes
    // point and "1.234,5" votes comma.
    if (hasComma && hasPoint) {
      (lastComma > lastPoint ? comma : point) = true;
    } else if (hasComma || hasPoint) {
      const char32_t c = hasComma ? U',' : U'.';
      const std::size_t at = hasComma ? lastComma : lastPoint;
      if (t.find(c) == at) {
        // A single separator followed by exactly three characters does not vote: "1,500" is
        // ambiguous, while "1,5" votes comma.
        if (t.size() - at - 1 != 3) (hasComma ? comma : point) = true;
      } else {
        (hasComma ? point : comma) = true;  // repeated: a group separator, so the other is decimal
      }
    }
  }
  // Covers both the case where no text voted and the case where the texts voted both ways.
  if (comma == point) return std::nullopt;
  return comma ? "," : ".";
}

std::optional<std::string> parseDateValue(std::string_view value) {
  const std::string t = text::trim(value);
  // 9 to 11 digits are seconds and are scaled to milliseconds; 12 or 13 digits are already
  // milliseconds.
  if (t.size() >= 9 && t.size() <= 13 && isAllDigits(t)) {
    std::int64_t n = std::stoll(t);
    return dates::toIsoDate(t.size() >= 12 ? n : n * 1000);
  }
  // YYYY-MM-DD with an optional time after "T" or a blank.
  if (t.size() >= 10 && digitsAt(t, 0) == 4 && t[4] == '-' && digitsAt(t, 5) == 2 && t[7] == '-' &&
      digitsAt(t, 8) == 2) {
    // The time and any offset are only checked for form; the date is taken as written and is not
    // shifted by the offset.
    if (t.size() == 10 || ((t[10] == 'T' || t[10] == ' ') && isIsoTime(std::string_view(t).substr(11))))
      return calendarDate(number(t.substr(0, 4)), number(t.substr(5, 2)), number(t.substr(8, 2)));
    return std::nullopt;
  }
  // D.M.YYYY with an optional time after white space.
  std::size_t d = digitsAt(t, 0);
  // d, m and y are the lengths of the day and month and the start of the year. For "5.3.2024
  // 14:30", d=1, m=1 and y=4; the year ends at 8, and the rest, " 14:30", needs at least one blank
  // and then an isDayTime time.
  if (d < 1 || d > 2 || d >= t.size() || t[d] != '.') return std::nullopt;
  std::size_t m = digitsAt(t, d + 1);
  std::size_t y = d + 1 + m + 1;
  if (m < 1 || m > 2 || y > t.size() || t[y - 1] != '.' || digitsAt(t, y) != 4) return std::nullopt;
  std::size_t end = y + 4;
  if (end != t.size()) {
    std::u32string rest = text::decodeUtf8(std::string_view(t).substr(end));
    std::size_t blanks = 0;
    while (blanks < rest.size() && text::isScriptSpace(rest[blanks])) ++blanks;
    if (blanks == 0 || !isDayTime(text::encodeUtf8(rest.substr(blanks)))) return std::nullopt;
  }
  return calendarDate(number(t.substr(y, 4)), number(t.substr(d + 1, m)), number(t.substr(0, d)));
}

bool isSheetLoadingValue(std::string_view value) {
  const std::string t = lowerTrimmed(value);
  std::string_view rest;
  for (std::string_view word : {std::string_view("ładuję"), std::string_view("loading")})
    if (std::string_view(t).starts_with(word)) rest = std::string_view(t).substr(word.size());
  // A null data pointer means neither word matched. A match at the very end still gives a non-null
  // empty view.
  if (rest.data() == nullptr) return false;
  std::u32string tail = text::decodeUtf8(rest);
  std::size_t i = 0;
  while (i < tail.size() && text::isScriptSpace(tail[i])) ++i;
  std::u32string dots = tail.substr(i);
  if (dots.empty()) return i == 0;  // the bare word; trailing blanks were trimmed already
  if (dots == U"\u2026") return true;
  // After optional blanks, one to three ASCII dots or a single ellipsis character are accepted, so
  // "Loading..." and "Ładuję …" both count.
  return dots.size() <= 3 && dots.find_first_not_of(U'.') == std::u32string::npos;
}

}  // namespace vexilor::market
