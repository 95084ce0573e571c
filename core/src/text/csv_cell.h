#pragma once
// Text cells of the files the program writes for spreadsheets.

#include <string>
#include <string_view>

namespace vexilor::text {

// A spreadsheet opening a CSV file runs a cell that starts with one of these as a formula (Excel also
// takes a tab or a carriage return before one).
inline bool startsLikeFormula(std::string_view cell) {
  return !cell.empty() && std::string_view("=+-@\t\r").find(cell.front()) != std::string_view::npos;
}

// True when a text cell is written with a leading apostrophe, the form spreadsheets show as text:
// a cell that would start a formula, or one that already starts with apostrophes before such a start
// (so reading the apostrophe back off never takes one of the text's own).
inline bool needsFormulaGuard(std::string_view cell) {
  const auto first = cell.find_first_not_of('\'');
  return first != std::string_view::npos && startsLikeFormula(cell.substr(first));
}

// A text cell as written: the leading apostrophe before what a spreadsheet would run.
inline std::string guardFormula(std::string_view cell) {
  return needsFormulaGuard(cell) ? "'" + std::string(cell) : std::string(cell);
}

// A text cell as read back: the apostrophe that guardFormula added comes off again, so a file
// written, read and written again is the same.
inline std::string_view unguardFormula(std::string_view cell) {
  if (cell.starts_with('\'') && needsFormulaGuard(cell.substr(1))) cell.remove_prefix(1);
  return cell;
}

}  // namespace vexilor::text
