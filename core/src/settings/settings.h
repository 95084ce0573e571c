#pragma once
// Typed accessors of the user settings, with their options and defaults.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sqlite/connection.h"
#include "util/json.h"

namespace vexilor::settings {

// Typed accessors of the user settings kept as text in app_settings. Readers never fail on a damaged
// stored value: they answer the default and leave the stored text alone. Writers validate first and
// fail (code "validation") without writing.

inline constexpr int kAutoLockMinutesOptions[] = {1, 5, 15, 30, 60};
inline constexpr int kDefaultAutoLockMinutes = 15;
inline constexpr std::string_view kFxSourceValues[] = {"direct", "proxy"};
inline constexpr std::string_view kDefaultFxSource = "direct";
inline constexpr std::string_view kDefaultBenchmarkTicker = "IWDA.AS";

std::optional<std::string> readSetting(const sqlite::Connection& db, std::string_view key);
void writeSetting(sqlite::Connection& db, std::string_view key, std::string_view value);

int getAutoLockMinutes(const sqlite::Connection& db);
void setAutoLockMinutes(sqlite::Connection& db, const Json& minutes);

// No database, a failed read, a missing key or another text: "direct".
std::string getFxSource(const sqlite::Connection* db);
void setFxSource(sqlite::Connection& db, const Json& value);

// The benchmark rules: trimmed and upper-cased, then every failing rule's message in rule order.
struct TickerCheck {
  std::string ticker;
  std::vector<std::string> messages;
  bool valid() const { return messages.empty(); }
};
TickerCheck checkBenchmarkTicker(std::string_view ticker);
bool isBenchmarkPreset(std::string_view ticker);

std::string getBenchmarkTicker(const sqlite::Connection& db);
void setBenchmarkTicker(sqlite::Connection& db, const Json& ticker);
// A null ticker clears the sub-portfolio's own benchmark; the row's updated_at becomes `now`.
void setSubPortfolioBenchmark(sqlite::Connection& db, const std::string& subPortfolioId, const Json& ticker,
                              std::int64_t now);
// {"ticker", "inherited"}; a null id asks for the global benchmark.
Json getEffectiveBenchmark(const sqlite::Connection& db, const Json& subPortfolioId);
Json listBenchmarkTickers(const sqlite::Connection& db);

Json getPortfolioView(const sqlite::Connection& db);
void setPortfolioView(sqlite::Connection& db, const Json& view);
Json getDisplaySettings(const sqlite::Connection& db);
void setDisplaySettings(sqlite::Connection& db, const Json& settings);

// The constants the screens show: options, defaults, presets, sort keys.
Json vocabulary();

}  // namespace vexilor::settings
