// The delimited-text reader for CSV answers of price sources and published sheet tabs.
#include "own_source/csv.h"

namespace vexilor::market {
namespace {

// The UTF-8 byte order mark, which is stripped before detecting the delimiter or parsing.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool anyNonEmpty(const CsvRow& row) {
  for (const auto& cell : row)
    if (!cell.empty()) return true;
  return false;
}

}  // namespace

// Counts separators outside quotes on the first line only. Semicolon wins only if it beats commas
// and at least equals tabs, tab wins only if it beats commas, and comma wins any other tie;
// "a;b,c" gives ",".
std::string detectCsvDelimiter(std::string_view text) {
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  int commas = 0, semicolons = 0, tabs = 0;
  bool quoted = false;
  for (char c : text) {
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted) {
      if (c == '\r' || c == '\n') break;
      if (c == ',') ++commas;
      if (c == ';') ++semicolons;
      if (c == '\t') ++tabs;
    }
  }
  if (semicolons > commas && semicolons >= tabs) return ";";
  if (tabs > commas) return "\t";
  return ",";
}

std::vector<CsvRow> parseCsv(std::string_view text, std::string_view delimiter, std::size_t maxRows) {
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  std::string detected;
  if (delimiter == "auto") {
    detected = detectCsvDelimiter(text);
    delimiter = detected;
  }
  // Every delimiter this program offers is one character; anything longer is read by its first.
  const char sep = delimiter.empty() ? ',' : delimiter.front();

  std::vector<CsvRow> rows;
  CsvRow row;
  std::string field;
  bool quoted = false;
  auto endField = [&] {
    row.push_back(std::move(field));
    field.clear();
  };
  auto endLine = [&] {
    endField();
    // Blank lines, and lines whose cells are all empty such as ",,", are dropped and do not count
    // toward maxRows.
    if (anyNonEmpty(row)) rows.push_back(std::move(row));
    row.clear();
  };
  // Stops reading as soon as maxRows kept rows exist, so any later text is never scanned.
  for (std::size_t i = 0; i < text.size() && rows.size() < maxRows; ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"') {
        if (i + 1 < text.size() && text[i + 1] == '"') {
          field += '"';
          ++i;
        } else {
          quoted = false;
        }
      } else {
        field += c;
      }
    } else if (c == '"' && field.empty()) {
      quoted = true;
    } else if (c == sep) {
      endField();
    } else if (c == '\r' || c == '\n') {
      // CRLF counts as a single line break, so Windows line endings do not produce blank rows.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      endLine();
    } else {
      field += c;
    }
  }
  // Flushes a last line that has no trailing newline, provided the row limit has not been reached.
  if (rows.size() < maxRows && (!field.empty() || !row.empty())) endLine();
  return rows;
}

}  // namespace vexilor::market
