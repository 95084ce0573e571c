#pragma once
// Reading delimited text (CSV answers, published sheet tabs).

#include <string>
#include <string_view>
#include <vector>

namespace vexilor::market {

using CsvRow = std::vector<std::string>;

// Reads delimited text: a leading byte-order mark is dropped, quoted fields may hold the delimiter,
// line breaks and doubled quotes, CR, LF and CR LF end a line, and lines whose fields are all empty
// vanish. A quote opens quoting only at the start of a field; text after a closing quote joins the
// field. The delimiter "auto" is detected from the first line. Reading stops after maxRows kept lines.
std::vector<CsvRow> parseCsv(std::string_view text, std::string_view delimiter,
                             std::size_t maxRows = static_cast<std::size_t>(-1));

// ";" when semicolons outnumber commas and are at least as many as tabs, else a tab when tabs
// outnumber commas, else ",". Only the first line counts, separators inside quotes do not.
std::string detectCsvDelimiter(std::string_view text);

}  // namespace vexilor::market
