#pragma once
// The JSON backup file: its sections and fields, and the check of a file before it is restored.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backup/backup_state.h"
#include "db/schema.h"
#include "util/error.h"
#include "util/json.h"

namespace vexilor::backup {

// The JSON backup, format version 1: {"version": 1, "timestamp": ms, "data": {section: rows}}.
inline constexpr std::int64_t kBackupVersion = 1;

// The price-history sources whose rows cannot be fetched again and so travel in a backup, in the
// order a restore writes them.
inline constexpr std::string_view kBackupHistorySources[] = {"import", "forward", "manual"};

// One table section: its rows carry exactly these fields (a fixed list taken from the schema,
// never from a file); other keys of a row are ignored.
struct Section {
  std::string_view name;  // key under "data"
  const db::Table* table;
  bool required;
  std::vector<const db::Column*> columns;  // in the order they are written
};
// The nine table sections in the order they are written and restored (price history and the usage
// state are carried separately).
const std::vector<Section>& tableSections();
const Section& tableSection(std::string_view name);

struct PriceHistoryRow {
  std::string ticker, date;
  double close = 0;
  std::string currency, source;
  std::optional<double> low, high;
};

// The message of the first rule a price-history row breaks, or nothing when it passes.
std::optional<std::string> priceHistoryRowProblem(const Json& row);
PriceHistoryRow priceHistoryRowOf(const Json& row);  // of a row that passes
Json priceHistoryRowJson(const PriceHistoryRow& row);

// The rules for the price sources of a backup: per source its kind, URL template (without the host
// rule), asset types and position; then distinct positions, at most two sources, each asset type in
// one source only. The first problem's message, or nothing.
std::optional<std::string> priceSourceListProblem(const Json& sources);

// The first problem of a usage-state value, or nothing.
std::optional<std::string> usageStateProblem(const Json& value);
UsageState usageStateOf(const Json& value);  // of a value that passes
Json usageStateJson(const UsageState& state);

// A value's place in the backup's text: [begin, end).
struct TextSpan {
  std::size_t begin = 0, end = 0;
};

// A backup that passed validation. The file is never held as a tree (that costs about five times the
// text): only where each member of "data" stands in the text, read again one row at a time. The text
// must outlive this.
struct ValidatedBackup {
  std::string_view text;
  Json timestamp;                                          // the file's when it is a number, else null
  std::map<std::string, TextSpan, std::less<>> data;       // the members of "data", a repeated key's last value
  std::map<std::string, std::size_t, std::less<>> counts;  // the rows of each array section present

  // The rows of a section, one at a time in the file's order; nothing when absent or null.
  void forEachRow(std::string_view name, const std::function<void(const Json&)>& visit) const;
  // A member of "data" read whole (small ones only: the usage state); nothing when absent or null.
  std::optional<Json> value(std::string_view name) const;
  std::optional<std::size_t> rowCount(std::string_view name) const;  // nothing when absent or null
};

// Validation in a fixed order; the first failure throws CoreError (code "validation")
// whose message is the user's text. Without `rows`, only the file's frame is checked (its form, version,
// sections, price sources and usage state), not the rows of the sections, nor are they counted: the
// restore checks each row as it writes it (checkSectionRow, priceHistoryRowProblem).
ValidatedBackup validateBackup(std::string_view text, bool rows = true);

// Where a table section's row breaks its columns' rules (".field: what" or ": what"), or nothing.
std::optional<std::string> sectionRowProblem(const Section& section, const Json& row);

// Throw the validation error of a table section's row `index` that breaks its columns' rules, and of
// a price-history row that breaks its rules.
void checkSectionRow(const Section& section, std::size_t index, const Json& row);
void checkPriceHistoryRow(const Json& row);

inline constexpr ErrorCode kInvalidBackup = ErrorCode::Validation;

}  // namespace vexilor::backup
