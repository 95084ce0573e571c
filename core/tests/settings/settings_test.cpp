// Tests of the typed settings and of the calendar-date rules.
#include <gtest/gtest.h>

#include <limits>

#include "test_support.h"

namespace vexilor::testing {
namespace {

// Deletes any row for the key before inserting, so each call leaves one row holding the given raw
// text, whatever was stored before.
void store(Engine& engine, const std::string& key, const std::string& value) {
  ok(engine, "rows.delete", {{"table", "appSettings"}, {"where", {{"key", key}}}});
  ok(engine, "rows.insert", {{"table", "appSettings"}, {"now", kNow}, {"values", {{"key", key}, {"value", value}}}});
}

// Inserts a sub-portfolio named "S" whose benchmark is the given Json (a ticker string or null)
// and returns the id the insert generated.
std::string subPortfolio(Engine& engine, const Json& ticker) {
  Json row = ok(engine, "rows.insert",
                {{"table", "subPortfolios"}, {"now", kNow}, {"values", {{"name", "S"}, {"benchmarkTicker", ticker}}}});
  return row["id"];
}

// Each case clears its key, optionally stores raw text, then checks two things: the getter's
// answer, and that the stored text is left exactly as it was. Damaged values therefore fall back
// to defaults when read but are never rewritten by reading.
TEST(SettingsReaders, DamagedValuesReadAsDefaultsAndStayStored) {
  auto engine = makeEngine();
  startUp(*engine, false);
  // One reader case: key, raw stored text, getter operation, and the answer expected from it.
  struct Case {
    const char* key;
    const char* stored;  // nullptr: no row
    const char* op;
    Json expected;
  };
  // Whole fallback view: a stored view missing warningsOnly, or with an unknown sort such as
  // "best", yields all of this rather than a partial merge, while a missing filtersOpen alone is
  // filled with false.
  Json defaultView = {
      {"sort", "value-desc"}, {"types", Json::array()}, {"warningsOnly", false}, {"filtersOpen", false}};
  // Every display flag on. A stored object overrides only the flags it names with booleans; one
  // non-boolean flag, non-JSON text or JSON null makes the whole answer allOn.
  Json allOn = {
      {"nav", {{"rebalancing", true}, {"dividends", true}}},
      {"portfolioRow", {{"dimensions", true}, {"quantityPrice", true}, {"priceOrigin", true}, {"profitLoss", true}}},
      {"dashboard", {{"contributions", true}}}};
  Json dividendsOff = allOn;
  dividendsOff["nav"]["dividends"] = false;
  // Notable cases: " 30 " is trimmed to 30; 7 is not an offered lock time and reads as 15;
  // fx_source is case-sensitive, so "PROXY" reads as "direct"; benchmark tickers are trimmed and
  // uppercased, while EDO0135 and MANUAL_GOLD read as IWDA.AS.
  const Case cases[] = {
      {"auto_lock_minutes", "5", "settings.getAutoLockMinutes", 5},
      {"auto_lock_minutes", " 30 ", "settings.getAutoLockMinutes", 30},
      {"auto_lock_minutes", "7", "settings.getAutoLockMinutes", 15},
      {"auto_lock_minutes", "abc", "settings.getAutoLockMinutes", 15},
      {"auto_lock_minutes", nullptr, "settings.getAutoLockMinutes", 15},
      {"fx_source", "proxy", "settings.getFxSource", "proxy"},
      {"fx_source", "PROXY", "settings.getFxSource", "direct"},
      {"fx_source", nullptr, "settings.getFxSource", "direct"},
      {"benchmark_ticker", " spol.l", "settings.getBenchmarkTicker", "SPOL.L"},
      {"benchmark_ticker", "EDO0135", "settings.getBenchmarkTicker", "IWDA.AS"},
      {"benchmark_ticker", "MANUAL_GOLD", "settings.getBenchmarkTicker", "IWDA.AS"},
      {"portfolio_view", R"({"sort":"value-asc","types":["ETF","SPACESHIP"],"warningsOnly":true,"extra":1})",
       "settings.getPortfolioView",
       Json{{"sort", "value-asc"}, {"types", {"ETF"}}, {"warningsOnly", true}, {"filtersOpen", false}}},
      {"portfolio_view", R"({"sort":"value-asc","types":[]})", "settings.getPortfolioView", defaultView},
      {"portfolio_view", R"({"sort":"best","types":[],"warningsOnly":false})", "settings.getPortfolioView",
       defaultView},
      {"portfolio_view", "{not json", "settings.getPortfolioView", defaultView},
      {"display_settings", R"({"nav":{"dividends":false}})", "settings.getDisplaySettings", dividendsOff},
      {"display_settings", R"({"nav":{"dividends":"no"}})", "settings.getDisplaySettings", allOn},
      {"display_settings", "not json", "settings.getDisplaySettings", allOn},
      {"display_settings", "null", "settings.getDisplaySettings", allOn},
  };
  // The row is deleted first because keys repeat across cases, so a nullptr case really runs with
  // no row.
  for (const auto& c : cases) {
    ok(*engine, "rows.delete", {{"table", "appSettings"}, {"where", {{"key", c.key}}}});
    if (c.stored) store(*engine, c.key, c.stored);
    EXPECT_EQ(ok(*engine, c.op), c.expected) << c.key << " = " << (c.stored ? c.stored : "<missing>");
    // setting() answers "<no row>" when the key is absent, so this also proves no reader inserted
    // a default.
    EXPECT_EQ(setting(*engine, c.key), c.stored ? c.stored : "<no row>");
  }
}

// Setters check the whole value before writing; a refusal reports code "validation" and leaves the
// previous stored value untouched.
TEST(SettingsWriters, ValidateFirstAndWriteNothingOnFailure) {
  auto engine = makeEngine();
  startUp(*engine, false);
  ok(*engine, "settings.setAutoLockMinutes", {{"minutes", 5}});
  Json refused = err(*engine, "settings.setAutoLockMinutes", {{"minutes", 7}});
  EXPECT_EQ(refused["code"], "validation");
  EXPECT_EQ(refused["message"], "Nieobsługiwany czas blokady");
  EXPECT_EQ(setting(*engine, "auto_lock_minutes"), "5");

  // The setter trims and uppercases, stores the normalized ticker and answers with it.
  EXPECT_EQ(ok(*engine, "settings.setBenchmarkTicker", {{"ticker", "  iwda.as "}}), "IWDA.AS");
  EXPECT_EQ(setting(*engine, "benchmark_ticker"), "IWDA.AS");
  // Refused tickers: a manual asset, a treasury-bond code, 21 letters (one over the 20 limit), and
  // spaces that trim to nothing.
  const std::pair<const char*, const char*> refusals[] = {
      {"manual_gold", "Aktywo ręczne nie może być benchmarkiem"},
      {"edo0135", "Obligacje skarbowe nie mają notowań — wybierz indeks lub ETF"},
      {"ABCDEFGHIJKLMNOPQRSTU", "Ticker może mieć 1–20 znaków: litery, cyfry oraz . ^ = -"},
      {"   ", "Ticker może mieć 1–20 znaków: litery, cyfry oraz . ^ = -"},
  };
  for (const auto& [ticker, message] : refusals)
    EXPECT_EQ(err(*engine, "settings.setBenchmarkTicker", {{"ticker", ticker}})["message"], message) << ticker;
  EXPECT_EQ(setting(*engine, "benchmark_ticker"), "IWDA.AS");

  // Every failing rule is reported, the first one first.
  Json check = ok(*engine, "settings.checkBenchmarkTicker", {{"ticker", "manual_abcdefghijklmnopq"}});
  // "manual_abcdefghijklmnopq" breaks two rules, the manual prefix and 24 characters over the
  // limit, and both messages come back in that order.
  EXPECT_EQ(check["messages"], (Json{"Aktywo ręczne nie może być benchmarkiem",
                                     "Ticker może mieć 1–20 znaków: litery, cyfry oraz . ^ = -"}));
  // A caret is an allowed character; the checked ticker is answered uppercased.
  EXPECT_EQ(ok(*engine, "settings.checkBenchmarkTicker", {{"ticker", "^gspc"}})["ticker"], "^GSPC");

  EXPECT_EQ(err(*engine, "settings.setFxSource", {{"value", "PROXY"}})["code"], "validation");
  // The unknown type "NOPE" is dropped and filtersOpen is filled with false.
  ok(*engine, "settings.setPortfolioView",
     {{"view", {{"warningsOnly", false}, {"types", {"BOND", "NOPE"}}, {"sort", "name"}}}});
  // Compared as exact text, so the stored key order (sort, types, warningsOnly, filtersOpen) is
  // fixed whatever order the input used.
  EXPECT_EQ(setting(*engine, "portfolio_view"),
            R"({"sort":"name","types":["BOND"],"warningsOnly":false,"filtersOpen":false})");
  // A flag given as 1 instead of a boolean is refused, mirroring the reader's rule.
  EXPECT_EQ(err(*engine, "settings.setDisplaySettings", {{"settings", {{"nav", {{"dividends", 1}}}}}})["code"],
            "validation");
  // A partial object is accepted; flags it omits keep their defaults when read back.
  ok(*engine, "settings.setDisplaySettings", {{"settings", {{"dashboard", {{"contributions", false}}}}}});
  EXPECT_EQ(ok(*engine, "settings.getDisplaySettings")["dashboard"]["contributions"], false);
}

// Sub-portfolios without a valid benchmark of their own inherit the global one, and the ticker
// list holds each usable ticker once.
TEST(SettingsBenchmarks, SubPortfoliosInheritAndListOnce) {
  auto engine = makeEngine();
  startUp(*engine, false);
  // own has its own ticker, same repeats the global default, broken holds a ticker the rules
  // refuse, none holds null.
  std::string own = subPortfolio(*engine, "SPOL.L");
  std::string same = subPortfolio(*engine, "IWDA.AS");
  std::string broken = subPortfolio(*engine, "EDO0135");
  std::string none = subPortfolio(*engine, nullptr);

  // IWDA.AS appears once although both the global setting and same use it; EDO0135 is left out.
  EXPECT_EQ(ok(*engine, "settings.listBenchmarkTickers"), (Json{"IWDA.AS", "SPOL.L"}));
  EXPECT_EQ(ok(*engine, "settings.getEffectiveBenchmark", {{"subPortfolioId", own}}),
            (Json{{"ticker", "SPOL.L"}, {"inherited", false}}));
  for (const auto& id : {broken, none})
    EXPECT_EQ(ok(*engine, "settings.getEffectiveBenchmark", {{"subPortfolioId", id}}),
              (Json{{"ticker", "IWDA.AS"}, {"inherited", true}}));
  // With no subPortfolioId the global ticker is answered and is not marked as inherited.
  EXPECT_EQ(ok(*engine, "settings.getEffectiveBenchmark"), (Json{{"ticker", "IWDA.AS"}, {"inherited", false}}));

  // A sub-portfolio's benchmark is user data (the backup counter moves); the global one is a setting.
  std::string before = setting(*engine, "data_change_seq");
  ok(*engine, "settings.setBenchmarkTicker", {{"ticker", "CSPX.AS"}});
  // The global benchmark is a setting, so data_change_seq does not move.
  EXPECT_EQ(setting(*engine, "data_change_seq"), before);
  // " sSAC.as" is stored as SSAC.AS, updatedAt takes the given now, and the change counter moves.
  ok(*engine, "settings.setSubPortfolioBenchmark",
     {{"subPortfolioId", none}, {"ticker", " sSAC.as"}, {"now", kNow + 5}});
  EXPECT_NE(setting(*engine, "data_change_seq"), before);
  Json row = ok(*engine, "rows.select", {{"table", "subPortfolios"}, {"where", {{"id", none}}}})[0];
  EXPECT_EQ(row["benchmarkTicker"], "SSAC.AS");
  EXPECT_EQ(row["updatedAt"], kNow + 5);
  // A null ticker clears the own benchmark, so the global one is inherited again.
  ok(*engine, "settings.setSubPortfolioBenchmark", {{"subPortfolioId", own}, {"ticker", nullptr}, {"now", kNow}});
  EXPECT_EQ(ok(*engine, "settings.getEffectiveBenchmark", {{"subPortfolioId", own}})["inherited"], true);
  // A sub-portfolio deleted meanwhile (another window): the choice is not answered as saved.
  ok(*engine, "accounts.subPortfolioDelete", {{"id", same}});
  // A deleted sub-portfolio's id is refused with a not-found message rather than answered as
  // saved.
  EXPECT_EQ(err(*engine, "settings.setSubPortfolioBenchmark",
                {{"subPortfolioId", same}, {"ticker", "SPOL.L"}, {"now", kNow}})["message"],
            "Nie znaleziono sub-portfela.");
}

// getFxSource answers its default with no database and before start-up, while other getters fail
// with not_initialized.
TEST(SettingsReaders, FxSourceAnswersDirectWithoutADatabase) {
  auto engine = makeEngine(false);
  EXPECT_EQ(ok(*engine, "settings.getFxSource"), "direct");
  EXPECT_EQ(err(*engine, "settings.getAutoLockMinutes")["code"], "not_initialized");
  auto unmigrated = makeEngine();
  EXPECT_EQ(ok(*unmigrated, "settings.getFxSource"), "direct");
}

// Instants for the cut-off: 00:30 local time on 2 March in Warsaw (UTC+1) is 23:30 UTC on 1 March; 20:00
// on 1 March in New York (UTC-5) is 01:00 UTC on 2 March. Both local and UTC dates are final only up to
// the earlier one.
TEST(Dates, LocalDatesAndTheCutOffDay) {
  // Date operations need no database.
  auto engine = makeEngine(false);
  struct Case {
    std::int64_t now;
    std::int64_t offset;
    const char* utc;
    const char* local;
    const char* cutoff;
  };
  const std::int64_t march1 = 1709251200000;  // 2024-03-01T00:00:00Z
  const std::int64_t hour = 3600000;
  // Traced: Warsaw is 23:30 UTC plus 60 minutes, giving 00:30 on 2 March; New York is 01:00 UTC
  // minus 300 minutes, giving 20:00 on 1 March; the summer instant is 22:30 UTC on 1 July plus 120
  // minutes. In each case the cut-off is the earlier of the UTC and local dates.
  const Case cases[] = {
      {march1 + 23 * hour + hour / 2, 60, "2024-03-01", "2024-03-02", "2024-03-01"},  // Warsaw, winter
      {march1 + 25 * hour, -300, "2024-03-02", "2024-03-01", "2024-03-01"},           // New York, winter
      {march1 + 12 * hour, 60, "2024-03-01", "2024-03-01", "2024-03-01"},             // the same day
      {1719873000000, 120, "2024-07-01", "2024-07-02", "2024-07-01"},                 // Warsaw, summer 00:30
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ok(*engine, "dates.toIsoDate", {{"ms", c.now}}), c.utc);
    EXPECT_EQ(ok(*engine, "dates.todayLocal", {{"now", c.now}, {"localOffsetMinutes", c.offset}}), c.local);
    EXPECT_EQ(ok(*engine, "dates.historyCutoffDate", {{"now", c.now}, {"localOffsetMinutes", c.offset}}), c.cutoff);
  }
  // A year under four digits is printed without zero padding, as "36" here.
  EXPECT_EQ(ok(*engine, "dates.todayLocal", {{"now", -61000000000000}, {"localOffsetMinutes", 0}}), "36-12-26");
  // Moments outside the valid instants, or carried past the integer range by the offset, have no date.
  for (auto [now, offset] : {std::pair<std::int64_t, std::int64_t>{std::numeric_limits<std::int64_t>::min(), 0},
                             {std::numeric_limits<std::int64_t>::max(), 0},
                             {8640000000000001, 0},
                             {0, std::numeric_limits<std::int64_t>::max() / 1000},
                             {8640000000000000, std::numeric_limits<std::int64_t>::max() / 60000}})
    EXPECT_EQ(err(*engine, "dates.todayLocal", {{"now", now}, {"localOffsetMinutes", offset}})["message"],
              "Invalid time value")
        << now << " " << offset;
  // The lowest valid instant, -8.64e15 ms, gives a signed six-digit year; one millisecond outside
  // the ±8.64e15 range was refused above.
  EXPECT_EQ(ok(*engine, "dates.todayLocal", {{"now", -8640000000000000}, {"localOffsetMinutes", 0}}), "-271821-04-20");
  // A time argument that is a number but no whole number of milliseconds the core can hold.
  for (Json now : {Json(1e300), Json(-1e300), Json(9223372036854775808.0), Json(18446744073709551615u), Json(0.5)})
    EXPECT_EQ(err(*engine, "dates.todayLocal", {{"now", now}, {"localOffsetMinutes", 0}})["message"],
              "Argument now must be an integer")
        << now;
  // At the upper bound the answer is pinned as this text; one millisecond later is refused.
  EXPECT_EQ(ok(*engine, "dates.toIsoDate", {{"ms", 8640000000000000}}), "+275760-09");
  EXPECT_EQ(err(*engine, "dates.toIsoDate", {{"ms", 8640000000000001}})["message"], "Invalid time value");
}

// Parsing is strict: any date not in exact YYYY-MM-DD form, or not a real day, parses to null
// instead of an error.
TEST(Dates, StrictCalendarAndDayArithmetic) {
  auto engine = makeEngine(false);
  // Leap day 2024 at midnight UTC, one day (86400000 ms) before march1 in the test above.
  EXPECT_EQ(ok(*engine, "dates.parseIsoDate", {{"date", "2024-02-29"}}), 1709164800000);
  // Dates before the epoch give negative milliseconds.
  EXPECT_EQ(ok(*engine, "dates.parseIsoDate", {{"date", "1969-12-31"}}), -86400000);
  for (const char* bad : {"2024-02-30", "2023-02-29", "2024-13-01", "2024-00-10", "2024-1-05", "2024-01-05T00:00",
                          "2024/01/05", "", "+02024-01-01"})
    EXPECT_EQ(ok(*engine, "dates.parseIsoDate", {{"date", bad}}), Json()) << bad;
  // Day arithmetic crosses the leap day, goes back 31 days from 31 March onto 29 February, and
  // rolls into the next year.
  EXPECT_EQ(ok(*engine, "dates.addDays", {{"date", "2024-02-28"}, {"days", 1}}), "2024-02-29");
  EXPECT_EQ(ok(*engine, "dates.addDays", {{"date", "2024-03-31"}, {"days", -31}}), "2024-02-29");
  EXPECT_EQ(ok(*engine, "dates.addDays", {{"date", "2024-12-31"}, {"days", 1}}), "2025-01-01");
  // Unlike parseIsoDate, addDays refuses an impossible date with an error.
  EXPECT_EQ(err(*engine, "dates.addDays", {{"date", "2024-02-30"}, {"days", 1}})["message"], "Invalid time value");
}

}  // namespace
}  // namespace vexilor::testing
