// A backup built from the database, and a checked backup restored into it in the caller's write.
#include "backup/backup_store.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "backup/backup_state.h"
#include "db/migrate.h"
#include "prices/price_store.h"

namespace vexilor::backup {
namespace {

// The tables a restore empties, in an order that removes referring rows first. The instrument
// catalogues and price statuses refer to price sources, so they go with them.
constexpr const char* kClearStatements[] = {"DELETE FROM instrument_catalog",
                                            "DELETE FROM price_status",
                                            "DELETE FROM price_sources",
                                            "DELETE FROM retirement_limits",
                                            "DELETE FROM rebalancing_availability",
                                            "DELETE FROM rebalancing_targets",
                                            "DELETE FROM rebalancing_strategies",
                                            "DELETE FROM transactions",
                                            "DELETE FROM assets",
                                            "DELETE FROM accounts",
                                            "DELETE FROM sub_portfolios"};

// The order rows are inserted: sub-portfolios before what refers to them, and so on.
constexpr std::string_view kInsertOrder[] = {"subPortfolios",
                                             "accounts",
                                             "assets",
                                             "transactions",
                                             "rebalancingStrategies",
                                             "rebalancingTargets",
                                             "rebalancingAvailability",
                                             "retirementLimits",
                                             "priceSources"};

// Each column named as the file names it: SQLite answers a column by the name its table gives it, and
// another tool's file may write "Ticker".
constexpr const char* kBackupHistorySelect =
    "SELECT ticker AS ticker, date AS date, close AS close, currency AS currency, source AS source, low AS low, "
    "high AS high FROM price_history WHERE source IN ('import', 'forward', 'manual') ORDER BY ticker, date";

// The fields a database message names ("table.column, table.column"), as the file names them.
std::vector<std::string> fieldsNamed(const db::Table& table, std::string_view list) {
  std::vector<std::string> out;
  while (!list.empty()) {
    const std::size_t comma = list.find(", ");
    std::string_view item = list.substr(0, comma);
    item.remove_prefix(std::min(item.size(), item.find('.') + 1));
    const db::Column* column = table.byName(item);
    out.push_back(std::string(column ? column->field : item));
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 2);
  }
  return out;
}

// A row of the file the database refused, told in the user's words: the section, the row's place in
// the file and what is wrong. The database's own text is English and names columns, not fields;
// a refusal of another kind passes on as it is.
[[noreturn]] void rowRefused(const Section& section, std::size_t index, const CoreError& error) {
  constexpr std::string_view kNotNull = "NOT NULL constraint failed: ";
  constexpr std::string_view kUnique = "UNIQUE constraint failed: ";
  const std::string_view message = error.what();
  const bool missing = message.starts_with(kNotNull);
  if (error.code() != error_code::kSqlite || (!missing && !message.starts_with(kUnique))) throw error;
  const std::vector<std::string> fields =
      fieldsNamed(*section.table, message.substr(missing ? kNotNull.size() : kUnique.size()));
  if (fields.empty()) throw error;
  std::string problem;
  if (missing) {
    problem = "." + fields.front() + ": brak wymaganej wartości";
  } else if (fields.size() == 1) {
    problem = "." + fields.front() + ": ta sama wartość jest już w innym wierszu";
  } else {
    problem = ": te same wartości pól ";
    for (std::size_t i = 0; i < fields.size(); ++i) problem += (i ? ", " : "") + fields[i];
    problem += " są już w innym wierszu";
  }
  throw CoreError(kInvalidBackup, "Nieprawidłowe dane w kopii: " + std::string(section.name) + "[" +
                                      std::to_string(index) + "]" + problem);
}

// The JSON columns that may be null: a value of theirs that cannot be read (damaged text, or a value
// of another kind than an object) is written as null, so that it costs only itself and not its row.
constexpr std::string_view kOptionalJsonFields[] = {"metadata", "headers"};

void dropUnreadableOptionalJson(const Section& section, Json& record) {
  for (const db::Column* column : section.columns) {
    if (column->kind != db::ColumnKind::JsonText ||
        std::find(std::begin(kOptionalJsonFields), std::end(kOptionalJsonFields), column->field) ==
            std::end(kOptionalJsonFields))
      continue;
    auto it = record.find(std::string(column->field));
    if (it != record.end() && !it->is_null() && !it->is_object()) *it = nullptr;
  }
}

// The row with only the section's own fields, in the section's order.
Json sectionRecord(const Section& section, const Json& row) {
  Json record = Json::object();
  for (const db::Column* column : section.columns) {
    auto it = row.find(std::string(column->field));
    if (it != row.end()) record[std::string(column->field)] = *it;
  }
  return record;
}

// What the restore's database refuses, read from a database made anew (the user's own tables may be
// another program's, without these rules): per table, the fields that may not be NULL, and whether the
// column has a default to take when the field is left out; and the sets of fields that must be unique.
struct TableRules {
  std::map<std::string, bool, std::less<>> required;  // field -> the column has a default
  std::vector<std::vector<std::string>> unique;
};

const std::map<std::string, TableRules, std::less<>>& restoreRules() {
  static const std::map<std::string, TableRules, std::less<>> rules = [] {
    std::map<std::string, TableRules, std::less<>> out;
    sqlite::Connection fresh = sqlite::Connection::openEmpty();
    LogSink log;
    db::migrateDatabase(fresh, log);
    for (const auto& section : tableSections()) {
      const db::Table& table = *section.table;
      TableRules& rules = out[std::string(table.name)];
      auto fieldOf = [&](const std::string& name) {
        const db::Column* column = table.byName(name);
        return column ? std::string(column->field) : std::string();
      };
      sqlite::Statement info(fresh, "SELECT name, \"notnull\", dflt_value FROM pragma_table_info(?)");
      info.bind(1, std::string(table.name));
      while (info.step()) {
        const db::Column* column = table.byName(info.column(0).get<std::string>());
        if (!column || info.column(1) != 1 || column->fill != db::Fill::None) continue;
        rules.required.emplace(std::string(column->field), !info.column(2).is_null());
      }
      sqlite::Statement indexes(fresh, "SELECT name FROM pragma_index_list(?) WHERE \"unique\" = 1");
      indexes.bind(1, std::string(table.name));
      while (indexes.step()) {
        std::vector<std::string> fields;
        sqlite::Statement columns(fresh, "SELECT name FROM pragma_index_info(?) ORDER BY seqno");
        columns.bind(1, indexes.column(0).get<std::string>());
        while (columns.step()) fields.push_back(fieldOf(columns.column(0).get<std::string>()));
        rules.unique.push_back(std::move(fields));
      }
    }
    return out;
  }();
  return rules;
}

// A row of another program's table the restore would refuse for its NULLs or keys. A missing value
// the database has a default for (a fee of 0, a rate of 1, the currency PLN: what the screens read for
// it) is left out of the record, so the restore fills it; one without a default refuses the row, as
// does a key (an id, a ticker) an earlier row of the file already holds.
bool refusedByTheRestore(const TableRules& rules, Json& record, std::set<std::string>& keys) {
  for (const auto& [field, hasDefault] : rules.required) {
    auto it = record.find(field);
    if (it == record.end() || !it->is_null()) continue;
    if (!hasDefault) return true;
    record.erase(it);
  }
  std::vector<std::string> rowKeys;
  for (std::size_t i = 0; i < rules.unique.size(); ++i) {
    std::string key = std::to_string(i);
    for (const auto& field : rules.unique[i]) {
      auto it = record.find(field);
      // A NULL never repeats a key; an id the restore makes anew neither.
      if (it == record.end() || it->is_null()) {
        key.clear();
        break;
      }
      key += '\x1f' + it->dump(-1, ' ', false, Json::error_handler_t::replace);
    }
    if (key.empty()) continue;
    if (keys.contains(key)) return true;
    rowKeys.push_back(std::move(key));
  }
  keys.insert(rowKeys.begin(), rowKeys.end());
  return false;
}

}  // namespace

BuiltBackup buildBackup(const sqlite::Connection& db, const db::Rows& rows, bool includeSecrets, std::int64_t now) {
  BuiltBackup built;
  built.changeSeq = readChangeSeq(db);
  Json data = Json::object();
  for (const auto& section : tableSections()) {
    const bool sources = section.name == "priceSources";
    const TableRules& tableRules = restoreRules().at(std::string(section.table->name));
    std::set<std::string> keys;
    Json out = Json::array();
    for (const auto& row : rows.select(*section.table, nullptr, nullptr, -1)) {
      Json record = sectionRecord(section, row);
      dropUnreadableOptionalJson(section, record);
      // A stored row the restore would refuse (an amount no JSON number holds, a value of another
      // type, as an older image or another program may have stored it) is left out, as a damaged
      // price-history row is, so the file always restores; the screens flag such a row already.
      if (sectionRowProblem(section, record)) continue;
      if (refusedByTheRestore(tableRules, record, keys)) continue;
      // So is a price source the rules of the file's sources refuse, alone or beside the ones kept
      // before it (an address they do not take, a place or an asset type already held).
      if (sources) {
        out.push_back(record);
        const bool refused = priceSourceListProblem(out).has_value();
        out.erase(out.size() - 1);
        if (refused) continue;
        if (!includeSecrets) record["apiKey"] = nullptr;
      }
      out.push_back(std::move(record));
    }
    data[std::string(section.name)] = std::move(out);
  }

  Json history = Json::array();
  sqlite::Statement stmt(db, kBackupHistorySelect);
  while (stmt.step()) {
    Json row = stmt.rowAsObject();
    // A row the format would refuse is left out, so the file always restores.
    if (!priceHistoryRowProblem(row)) history.push_back(std::move(row));
  }
  data["priceHistory"] = std::move(history);
  data["usage"] = usageStateJson(readUsageState(db));

  Json file = Json{{"version", kBackupVersion}, {"timestamp", now}, {"data", std::move(data)}};
  built.text = file.dump(-1, ' ', false, Json::error_handler_t::replace);
  return built;
}

void restoreBackup(sqlite::Connection& db, db::Rows& rows, const ValidatedBackup& backup, std::int64_t now) {
  const UsageState deviceUsage = readUsageState(db);

  for (const char* sql : kClearStatements) db.exec(sql);

  for (std::string_view name : kInsertOrder) {
    const Section& section = tableSection(name);
    // One statement for the section's rows, read from the text one at a time. Only the fixed fields
    // are taken, so no key of the file ever names a column.
    db::Rows::Writer writer = rows.writer(*section.table);
    std::size_t index = 0;
    backup.forEachRow(name, [&](const Json& row) {
      const std::size_t at = index++;
      checkSectionRow(section, at, row);
      try {
        writer.insert(sectionRecord(section, row), now);
      } catch (const CoreError& error) {
        rowRefused(section, at, error);
      }
    });
  }

  db.exec("DELETE FROM price_history WHERE source IN ('import', 'forward', 'manual')");
  std::vector<market::HistoryClose> bySource[std::size(kBackupHistorySources)];
  backup.forEachRow("priceHistory", [&](const Json& row) {
    checkPriceHistoryRow(row);
    PriceHistoryRow typed = priceHistoryRowOf(row);
    for (std::size_t i = 0; i < std::size(kBackupHistorySources); ++i)
      if (typed.source == kBackupHistorySources[i])
        bySource[i].push_back({std::move(typed.ticker), std::move(typed.date), typed.close, std::move(typed.currency),
                               typed.low, typed.high});
  });
  for (std::size_t i = 0; i < std::size(kBackupHistorySources); ++i)
    if (!bySource[i].empty()) market::upsertPriceHistory(db, bySource[i], kBackupHistorySources[i]);

  db.exec("DELETE FROM app_settings WHERE key = 'yahoo_asset_types'");

  if (const auto usage = backup.value("usage")) {
    UsageState state = usageStateOf(*usage);
    // Restoring never brings the terms back on a device that accepted them.
    if (!state.termsAcceptedAt) state.termsAcceptedAt = deviceUsage.termsAcceptedAt;
    writeUsageState(db, state);
  }

  markBackupBaseline(db);
}

}  // namespace vexilor::backup
