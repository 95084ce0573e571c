// The typed user settings over app_settings: tolerant readers, validating writers.
#include "settings/settings.h"

#include <algorithm>

#include "db/schema.h"
#include "market/bond_tickers.h"
#include "text/unicode.h"
#include "util/decimal.h"
#include "util/error.h"
#include "util/json.h"

namespace vexilor::settings {
namespace {

constexpr ErrorCode kValidation = ErrorCode::Validation;

struct Preset {
  std::string_view ticker;
  std::string_view label;
  std::string_view description;
};
// isBenchmarkPreset matches these tickers exactly, without the trimming and upper-casing that
// checkBenchmarkTicker applies; vocabulary lists them in this order.
constexpr Preset kBenchmarkPresets[] = {
    {"IWDA.AS", "MSCI World (ETF IWDA)", "Rynki rozwinięte, ETF akumulujący, notowany w EUR"},
    {"SSAC.AS", "MSCI ACWI (ETF SSAC)", "Rynki rozwinięte i wschodzące, ETF akumulujący, notowany w EUR"},
    {"CSPX.AS", "S&P 500 (ETF CSPX)", "Duże spółki USA, ETF akumulujący, notowany w EUR"},
    {"SPOL.L", "MSCI Poland (ETF SPOL)", "Polskie spółki, ETF akumulujący, notowany w Londynie"},
    {"ETFBW20TR.WA", "WIG20TR (ETF Beta)", "Certyfikat Beta ETF WIG20TR, w PLN"}};

// portfolioViewFrom rejects any sort outside this list; the first entry is also the default view's
// sort.
constexpr std::string_view kHoldingsSortKeys[] = {"value-desc",  "value-asc",  "pnl-desc", "pnl-asc",
                                                  "pnlpct-desc", "pnlpct-asc", "name",     "type"};

struct Group {
  std::string_view name;
  std::vector<std::string_view> flags;
};
// Each group becomes an object of boolean flags; the defaults set every flag true, and
// displaySettingsFrom writes out exactly these groups and flags, so other keys in stored or
// written input are dropped.
const std::vector<Group> kDisplayGroups = {
    {"nav", {"rebalancing", "dividends"}},
    {"portfolioRow", {"dimensions", "quantityPrice", "priceOrigin", "profitLoss"}},
    {"dashboard", {"contributions"}}};

// The details object is keyed by the field, so invalid("minutes", m) throws a validation error
// carrying {"minutes": m}.
[[noreturn]] void invalid(const char* field, const std::string& message) {
  throw CoreError(kValidation, message, Json{{field, message}});
}

// The list is searched among the schema's value lists on each call; its absence is an internal
// error, not a validation failure.
const std::vector<std::string_view>& assetTypes() {
  for (const auto& list : db::valueLists())
    if (list.name == "ASSET_TYPE_VALUES") return list.values;
  throw CoreError(error_code::kInternal, "ASSET_TYPE_VALUES missing");
}

template <typename List>
bool contains(const List& list, std::string_view value) {
  return std::find(std::begin(list), std::end(list), value) != std::end(list);
}

Json defaultPortfolioView() {
  return Json{{"sort", "value-desc"}, {"types", Json::array()}, {"warningsOnly", false}, {"filtersOpen", false}};
}

Json defaultDisplaySettings() {
  Json out = Json::object();
  for (const auto& group : kDisplayGroups) {
    Json flags = Json::object();
    for (auto flag : group.flags) flags[std::string(flag)] = true;
    out[std::string(group.name)] = flags;
  }
  return out;
}

// The view's rules; asset types outside the list are dropped. An empty answer names the problem.
std::optional<Json> portfolioViewFrom(const Json& value, std::string& problem) {
  // The comma operator stores the message and then returns the empty answer.
  if (!value.is_object()) return problem = "Portfolio view must be an object", std::nullopt;
  auto sort = value.find("sort");
  if (sort == value.end() || !sort->is_string() || !contains(kHoldingsSortKeys, sort->get<std::string>()))
    return problem = "Invalid portfolio view sort", std::nullopt;
  auto types = value.find("types");
  if (types == value.end() || !types->is_array()) return problem = "Portfolio view types must be a list", std::nullopt;
  auto warnings = value.find("warningsOnly");
  if (warnings == value.end() || !warnings->is_boolean())
    return problem = "Portfolio view warningsOnly must be a flag", std::nullopt;
  auto filters = value.find("filtersOpen");
  if (filters != value.end() && !filters->is_boolean())
    return problem = "Portfolio view filtersOpen must be a flag", std::nullopt;
  Json kept = Json::array();
  for (const auto& t : *types)
    if (t.is_string() && contains(assetTypes(), t.get<std::string>())) kept.push_back(t);
  // The answer is rebuilt from the four checked keys, so both the stored and the written record
  // are normalised.
  return Json{{"sort", *sort},
              {"types", kept},
              {"warningsOnly", *warnings},
              {"filtersOpen", filters != value.end() && filters->get<bool>()}};
}

// A missing group or flag reads true, a group that is not an object or a flag that is not a
// boolean is an error, and extra keys are ignored; {"nav": {"dividends": false}} gives
// nav.rebalancing true, nav.dividends false and every other flag true.
std::optional<Json> displaySettingsFrom(const Json& value, std::string& problem) {
  if (!value.is_object()) return problem = "Display settings must be an object", std::nullopt;
  Json out = Json::object();
  for (const auto& group : kDisplayGroups) {
    std::string groupName(group.name);
    auto given = value.find(groupName);
    if (given != value.end() && !given->is_object())
      return problem = "Display settings group " + groupName + " must be an object", std::nullopt;
    Json flags = Json::object();
    for (auto flagName : group.flags) {
      std::string flag(flagName);
      bool on = true;
      if (given != value.end()) {
        auto f = given->find(flag);
        if (f != given->end()) {
          if (!f->is_boolean())
            return problem = "Display setting " + groupName + "." + flag + " must be a flag", std::nullopt;
          on = f->get<bool>();
        }
      }
      flags[flag] = on;
    }
    out[groupName] = flags;
  }
  return out;
}

using RecordRules = std::optional<Json> (*)(const Json&, std::string&);

// A setting stored as the JSON of a record: the stored record when it passes the rules, else the default.
Json readRecord(const sqlite::Connection& db, std::string_view key, RecordRules rules, Json (*fallback)()) {
  std::string problem;
  if (auto text = readSetting(db, key)) {
    Json parsed = parseJsonBounded(*text);
    if (!parsed.is_discarded())
      if (auto record = rules(parsed, problem)) return *record;
  }
  return fallback();
}

void writeRecord(sqlite::Connection& db, std::string_view key, const char* field, const Json& value,
                 RecordRules rules) {
  std::string problem;
  auto valid = rules(value, problem);
  if (!valid) invalid(field, problem);
  // The record stored is the normalised one from the rules, not the caller's value, so dropped
  // asset types never reach the table.
  writeSetting(db, key, valid->dump());
}

// The tolerant form used by the readers: the normalised ticker when every rule passes, else
// nothing.
std::optional<std::string> validTicker(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  TickerCheck check = checkBenchmarkTicker(value.get<std::string>());
  if (!check.valid()) return std::nullopt;
  return check.ticker;
}

std::string requireTicker(const Json& value) {
  if (!value.is_string()) invalid("ticker", "Ticker must be a text");
  TickerCheck check = checkBenchmarkTicker(value.get<std::string>());
  // Only the first message is reported: with "manual_x" the MANUAL_ prefix message is thrown, and
  // the shape message that follows it is not.
  if (!check.valid()) invalid("ticker", check.messages.front());
  return check.ticker;
}

}  // namespace

// No row and a NULL value both read as missing; a stored non-text value such as the integer 15
// reads as its JSON text "15".
std::optional<std::string> readSetting(const sqlite::Connection& db, std::string_view key) {
  sqlite::Statement stmt(db, "SELECT value FROM app_settings WHERE key = ?");
  stmt.bind(1, std::string(key));
  if (!stmt.step()) return std::nullopt;
  Json value = stmt.column(0);
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return std::nullopt;
  return value.dump();
}

// An upsert: a new key is inserted and an existing key has its value replaced.
void writeSetting(sqlite::Connection& db, std::string_view key, std::string_view value) {
  sqlite::Statement stmt(db,
                         "INSERT INTO app_settings (key, value) VALUES (?, ?) "
                         "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
  stmt.bind(1, std::string(key));
  stmt.bind(2, std::string(value));
  stmt.run();
}

// The trimmed text is parsed as a decimal and compared with each option, so " 30 " reads as 30,
// while "7", a non-number or a missing key reads as the default 15.
int getAutoLockMinutes(const sqlite::Connection& db) {
  auto text = readSetting(db, "auto_lock_minutes");
  if (!text) return kDefaultAutoLockMinutes;
  Decimal minutes;
  if (Decimal::parse(text::trim(*text), minutes) != Decimal::Parsed::Ok) return kDefaultAutoLockMinutes;
  for (int option : kAutoLockMinutesOptions)
    if (minutes == Decimal(option)) return option;
  return kDefaultAutoLockMinutes;
}

void setAutoLockMinutes(sqlite::Connection& db, const Json& minutes) {
  for (int option : kAutoLockMinutesOptions) {
    // Any JSON number equal as a double to an option is accepted, so 30.0 is stored as "30"; the
    // text "30" is rejected because it is not a number.
    if (minutes.is_number() && minutes.get<double>() == option) {
      writeSetting(db, "auto_lock_minutes", std::to_string(option));
      return;
    }
  }
  invalid("minutes", "Nieobsługiwany czas blokady");
}

// A null connection answers the default without reading, and a thrown read is caught so this
// reader never fails.
std::string getFxSource(const sqlite::Connection* db) {
  if (!db) return std::string(kDefaultFxSource);
  try {
    auto value = readSetting(*db, "fx_source");
    if (value && contains(kFxSourceValues, *value)) return *value;
  } catch (const std::exception&) {
    // A failed read (no table yet, for instance) reads as the default.
  }
  return std::string(kDefaultFxSource);
}

void setFxSource(sqlite::Connection& db, const Json& value) {
  if (!value.is_string() || !contains(kFxSourceValues, value.get<std::string>()))
    invalid("value", "Unsupported exchange-rate source");
  writeSetting(db, "fx_source", value.get<std::string>());
}

TickerCheck checkBenchmarkTicker(std::string_view ticker) {
  // Every rule runs and adds its message, in rule order: "  manual_x " becomes "MANUAL_X", fails
  // the MANUAL_ rule and then the shape rule because '_' is not allowed.
  TickerCheck check{text::toUpperCase(text::trim(ticker)), {}};
  if (check.ticker.starts_with("MANUAL_")) check.messages.emplace_back("Aktywo ręczne nie może być benchmarkiem");
  if (market::isTreasuryBondTicker(check.ticker))
    check.messages.emplace_back("Obligacje skarbowe nie mają notowań — wybierz indeks lub ETF");
  // The shape check runs on the upper-cased text, so lower-case input passes; size counts bytes,
  // so any non-ASCII character fails it.
  bool shaped =
      !check.ticker.empty() && check.ticker.size() <= 20 &&
      std::all_of(check.ticker.begin(), check.ticker.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '^' || c == '=' || c == '-';
      });
  if (!shaped) check.messages.emplace_back("Ticker może mieć 1–20 znaków: litery, cyfry oraz . ^ = -");
  return check;
}

bool isBenchmarkPreset(std::string_view ticker) {
  return std::any_of(std::begin(kBenchmarkPresets), std::end(kBenchmarkPresets),
                     [&](const Preset& p) { return p.ticker == ticker; });
}

std::string getBenchmarkTicker(const sqlite::Connection& db) {
  auto stored = readSetting(db, "benchmark_ticker");
  if (stored) {
    // A stored ticker is answered in its normalised form; one that now fails the rules falls back
    // to the default.
    if (auto ticker = validTicker(*stored)) return *ticker;
  }
  return std::string(kDefaultBenchmarkTicker);
}

void setBenchmarkTicker(sqlite::Connection& db, const Json& ticker) {
  writeSetting(db, "benchmark_ticker", requireTicker(ticker));
}

void setSubPortfolioBenchmark(sqlite::Connection& db, const std::string& subPortfolioId, const Json& ticker,
                              std::int64_t now) {
  // A non-null ticker is validated before the update, so a rejected ticker leaves the row
  // untouched.
  Json stored = ticker.is_null() ? Json(nullptr) : Json(requireTicker(ticker));
  sqlite::Statement stmt(db, "UPDATE sub_portfolios SET benchmark_ticker = ?, updated_at = ? WHERE id = ?");
  stmt.bind(1, stored);
  stmt.bind(2, now);
  stmt.bind(3, subPortfolioId);
  stmt.run();
  // A sub-portfolio deleted meanwhile (in another window) keeps no choice: saying it was saved would
  // be untrue.
  if (db.changes() == 0) throw CoreError(ErrorCode::NotFound, "Nie znaleziono sub-portfela.");
}

// A sub-portfolio's own valid ticker answers inherited false; otherwise the global ticker is
// answered with inherited true for any non-null id, including an unknown id, a non-text id or a
// stored ticker that fails the rules.
Json getEffectiveBenchmark(const sqlite::Connection& db, const Json& subPortfolioId) {
  if (subPortfolioId.is_string()) {
    sqlite::Statement stmt(db, "SELECT benchmark_ticker FROM sub_portfolios WHERE id = ?");
    stmt.bind(1, subPortfolioId);
    if (stmt.step()) {
      if (auto ticker = validTicker(stmt.column(0))) return Json{{"ticker", *ticker}, {"inherited", false}};
    }
  }
  return Json{{"ticker", getBenchmarkTicker(db)}, {"inherited", !subPortfolioId.is_null()}};
}

Json listBenchmarkTickers(const sqlite::Connection& db) {
  // The global ticker comes first, then each distinct valid sub-portfolio ticker in rowid order;
  // NULL and invalid ones are skipped and duplicates are removed by a linear search.
  std::vector<std::string> tickers{getBenchmarkTicker(db)};
  sqlite::Statement stmt(db, "SELECT benchmark_ticker FROM sub_portfolios ORDER BY rowid");
  while (stmt.step()) {
    auto ticker = validTicker(stmt.column(0));
    if (ticker && !contains(tickers, *ticker)) tickers.push_back(*ticker);
  }
  return tickers;
}

Json getPortfolioView(const sqlite::Connection& db) {
  return readRecord(db, "portfolio_view", portfolioViewFrom, defaultPortfolioView);
}

void setPortfolioView(sqlite::Connection& db, const Json& view) {
  writeRecord(db, "portfolio_view", "view", view, portfolioViewFrom);
}

Json getDisplaySettings(const sqlite::Connection& db) {
  return readRecord(db, "display_settings", displaySettingsFrom, defaultDisplaySettings);
}

void setDisplaySettings(sqlite::Connection& db, const Json& settings) {
  writeRecord(db, "display_settings", "settings", settings, displaySettingsFrom);
}

// The defaults are built by the same functions the readers fall back on, so the screens and the
// readers agree.
Json vocabulary() {
  Json presets = Json::array();
  for (const auto& p : kBenchmarkPresets)
    presets.push_back({{"ticker", p.ticker}, {"label", p.label}, {"description", p.description}});
  Json sortKeys = Json::array();
  for (auto key : kHoldingsSortKeys) sortKeys.push_back(key);
  Json fxSources = Json::array();
  for (auto v : kFxSourceValues) fxSources.push_back(v);
  return Json{{"autoLockMinutesOptions", kAutoLockMinutesOptions},
              {"defaultAutoLockMinutes", kDefaultAutoLockMinutes},
              {"fxSourceValues", fxSources},
              {"defaultFxSource", kDefaultFxSource},
              {"defaultBenchmarkTicker", kDefaultBenchmarkTicker},
              {"benchmarkPresets", presets},
              {"holdingsSortKeys", sortKeys},
              {"defaultPortfolioView", defaultPortfolioView()},
              {"defaultDisplaySettings", defaultDisplaySettings()}};
}

}  // namespace vexilor::settings
