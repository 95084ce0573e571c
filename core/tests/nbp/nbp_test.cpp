// Tests of the NBP flows, the rate cache and historical closes, with recorded answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>

#include "test_support.h"

namespace vexilor::testing {
namespace {

constexpr const char* kNbp = "https://api.nbp.example";
constexpr std::int64_t kHour = 3600000;
constexpr std::int64_t kDay = 24 * kHour;
constexpr std::int64_t kMonday = 1704672000000 + 8 * kHour;  // 2024-01-08T08:00:00Z, a Monday

Json routeArgs(std::int64_t now, Json extra) {
  Json args = {{"now", now},
               {"localOffsetMinutes", 60},
               {"nbpApiOrigin", kNbp},
               {"makerOrigin", "https://data.vexilor.example"},
               {"pageOrigin", "app://vexilor"}};
  for (auto& [key, value] : extra.items()) args[key] = value;
  return args;
}

std::string dayPath(const std::string& code, const std::string& date) {
  return std::string(kNbp) + "/api/exchangerates/rates/a/" + code + "/" + date + "/?format=json";
}

// NBP's answer about one currency (it names its code).
Json rates(std::initializer_list<std::pair<const char*, double>> list, const char* code = "USD") {
  Json out = Json::array();
  for (const auto& [date, mid] : list) out.push_back({{"no", "001/A/NBP/2024"}, {"effectiveDate", date}, {"mid", mid}});
  return Json{{"table", "A"}, {"currency", "x"}, {"code", code}, {"rates", out}};
}

Json found(const Json& body) { return {{"status", 200}, {"statusText", "OK"}, {"body", body.dump()}}; }
Json missing() {
  return {{"status", 404}, {"statusText", "Not Found"}, {"body", "404 NotFound - Not Found - Brak danych"}};
}

// For flows that must answer from storage: any request is a failure.
Json refuse(const std::string& url) {
  ADD_FAILURE() << "unexpected request " << url;
  return missing();
}

// Drives a flow the way the page does: fetch each request it asks for and call again with the answers.
struct Drive {
  Json envelope;
  std::vector<std::string> urls;
  Json logs = Json::array();
};
Drive drive(Engine& engine, const std::string& op, Json args, const std::function<Json(const std::string&)>& server) {
  Drive out;
  args["answers"] = Json::array();
  for (int guard = 0; guard < 50; ++guard) {
    out.envelope = engine.call(op, args);
    for (const auto& line : out.envelope["logs"]) out.logs.push_back(line["message"]);
    if (!out.envelope.contains("result") || !out.envelope["result"].contains("request")) return out;
    std::string url = out.envelope["result"]["request"]["url"];
    out.urls.push_back(url);
    args["answers"].push_back(server(url));
  }
  ADD_FAILURE() << "flow did not end";
  return out;
}

class NbpFlows : public ::testing::Test {
 protected:
  void SetUp() override {
    engine = makeEngine();
    startUp(*engine, false);
  }
  void cache(const std::string& ticker, double price, std::int64_t at) {
    ok(*engine, "rows.insert",
       {{"table", "marketCache"},
        {"now", at},
        {"values", {{"ticker", ticker}, {"price", price}, {"currency", "PLN"}, {"timestamp", at}}}});
  }
  void history(const std::string& currency, const std::string& date, double mid) {
    ok(*engine, "rows.insert",
       {{"table", "fxHistory"}, {"now", kNow}, {"values", {{"currency", currency}, {"date", date}, {"mid", mid}}}});
  }
  std::unique_ptr<Engine> engine;
};

TEST_F(NbpFlows, MondayMorningLooksBackOverTheWeekendToFriday) {
  auto server = [](const std::string& url) {
    return url == dayPath("USD", "2024-01-05") ? found(rates({{"2024-01-05", 3.9432}})) : missing();
  };
  Drive run = drive(*engine, "nbp.fetchMidRate", routeArgs(kMonday, {{"code", "USD"}}), server);
  EXPECT_EQ(run.envelope["result"], (Json{{"value", 3.9432}, {"changed", true}}));
  EXPECT_EQ(run.urls, (std::vector<std::string>{dayPath("USD", "2024-01-08"), dayPath("USD", "2024-01-07"),
                                                dayPath("USD", "2024-01-06"), dayPath("USD", "2024-01-05")}));
  EXPECT_EQ(run.logs, (Json{"[NBP] No rate for USD on 2024-01-08, looking back...",
                            "[NBP] No rate for USD on 2024-01-07, looking back...",
                            "[NBP] No rate for USD on 2024-01-06, looking back...",
                            "[NBP] Fetched rate for USD on 2024-01-05: 3.9432"}));
  Json row = ok(*engine, "rows.select", {{"table", "marketCache"}, {"where", {{"ticker", "USDPLN=X"}}}})[0];
  EXPECT_EQ(row["price"], 3.9432);
  EXPECT_EQ(row["timestamp"], kMonday);

  // An hour later the cached rate answers without a request, in demo mode too.
  Drive again =
      drive(*engine, "nbp.fetchMidRate", routeArgs(kMonday + kHour, {{"code", "USD"}, {"offline", true}}), server);
  EXPECT_EQ(again.envelope["result"], (Json{{"value", 3.9432}, {"changed", false}}));
  EXPECT_TRUE(again.urls.empty());
  EXPECT_EQ(again.logs, (Json{"[NBP] Cached rate for USDPLN=X: 3.9432"}));
}

TEST_F(NbpFlows, OneDayFailures) {
  auto all = [](Json answer) { return [answer](const std::string&) { return answer; }; };
  Drive none = drive(*engine, "nbp.fetchMidRate", routeArgs(kMonday, {{"code", "XYZ"}}), all(missing()));
  EXPECT_EQ(none.urls.size(), 7u);
  EXPECT_EQ(none.envelope["error"]["message"], "Could not find rate for XYZ within 7 days");

  Drive broken = drive(*engine, "nbp.fetchMidRate", routeArgs(kMonday, {{"code", "USD"}}),
                       all({{"status", 500}, {"statusText", "Internal Server Error"}, {"body", ""}}));
  EXPECT_EQ(broken.urls.size(), 7u);
  EXPECT_EQ(broken.envelope["error"]["message"], "NBP API error: Internal Server Error");

  // An abort ends the look-back at once.
  Drive slow = drive(*engine, "nbp.fetchMidRate", routeArgs(kMonday, {{"code", "USD"}}),
                     all({{"error", "The operation was aborted."}, {"aborted", true}}));
  EXPECT_EQ(slow.urls.size(), 1u);
  EXPECT_EQ(slow.envelope["error"]["message"], "Request timeout");

  // A failed day is skipped like a missing one.
  int calls = 0;
  Drive flaky = drive(*engine, "nbp.fetchMidRate", routeArgs(kMonday, {{"code", "EUR"}}), [&](const std::string&) {
    return ++calls == 1 ? Json{{"error", "Failed to fetch"}} : found(rates({{"2024-01-07", 4.3}}, "EUR"));
  });
  EXPECT_EQ(flaky.envelope["result"]["value"], 4.3);

  Drive demo =
      drive(*engine, "nbp.fetchMidRate", routeArgs(kMonday, {{"code", "CHF"}, {"offline", true}}), all(missing()));
  EXPECT_EQ(demo.envelope["error"],
            (Json{{"code", "offline"}, {"message", "demo: offline"}, {"fields", Json::object()}}));
}

TEST_F(NbpFlows, AnswersHoldingNoUsableRateStoreNothing) {
  // Today's rate: a mid of zero or below, or an answer about another currency, is read like an
  // unreadable answer, and the look-back goes on.
  Drive today = drive(*engine, "nbp.fetchMidRate", routeArgs(kMonday, {{"code", "USD"}}), [](const std::string& url) {
    if (url == dayPath("USD", "2024-01-08")) return found(rates({{"2024-01-08", 0}}));
    if (url == dayPath("USD", "2024-01-07")) return found(rates({{"2024-01-07", -3.9}}));
    if (url == dayPath("USD", "2024-01-06")) return found(rates({{"2024-01-06", 4.31}}, "EUR"));
    return found(rates({{"2024-01-05", 3.9432}}, "usd"));
  });
  EXPECT_EQ(today.envelope["result"], (Json{{"value", 3.9432}, {"changed", true}}));
  EXPECT_EQ(today.urls.size(), 4u);
  EXPECT_EQ(scalar(*engine, "SELECT price FROM market_cache WHERE ticker = 'USDPLN=X'"), "3.9432");

  // A range: rows that are no calendar day of the asked window, or no rate above zero, are not
  // answered, so none of them is stored for good.
  const std::int64_t later = 1705000000000;  // 2024-01-11
  Json hostile = rates({{"2024-01-02", 0},
                        {"2024-01-03", -4.1},
                        {"2024-02-30", 4.2},
                        {"2024-01-04 ", 4.3},
                        {"20240105", 4.4},
                        {"2023-06-01", 9.0},
                        {"2024-01-10", 4.5},
                        {"2024-01-09", 3.98}});
  Drive range = drive(*engine, "nbp.fxQuoteAt", routeArgs(later, {{"currency", "USD"}, {"date", "2024-01-09"}}),
                      [&](const std::string&) { return found(hostile); });
  EXPECT_EQ(range.envelope["result"], (Json{{"value", {{"rate", "3.98"}, {"date", "2024-01-09"}}}, {"changed", true}}));
  EXPECT_EQ(scalar(*engine, "SELECT group_concat(date || '=' || mid) FROM fx_history WHERE currency = 'USD'"),
            "2024-01-09=3.98");

  // A range answered with another currency's rates fails, and none of them is kept as this one's.
  Drive mixed = drive(*engine, "nbp.fxQuoteAt", routeArgs(later, {{"currency", "CHF"}, {"date", "2024-01-09"}}),
                      [](const std::string&) {
                        return found(rates({{"2024-01-08", 4.31}, {"2024-01-09", 4.33}}, "EUR"));
                      });
  EXPECT_EQ(mixed.envelope["error"]["message"], "Unreadable NBP answer");
  EXPECT_EQ(scalar(*engine, "SELECT count(*) FROM fx_history WHERE currency <> 'USD'"), "0");
}

TEST_F(NbpFlows, CachedRatesLastFourHoursAndOnlyOnTodaysUtcDate) {
  const std::int64_t today = 1704672000000;  // 2024-01-08T00:00:00Z
  struct Case {
    std::int64_t writtenAt;
    std::int64_t now;
    Json expected;
  };
  const Case cases[] = {
      {today - kHour, today + kHour / 2, nullptr},      // 23:00 yesterday, 90 minutes old
      {today + kHour, today + 5 * kHour, 4.5},          // exactly 4 hours
      {today + kHour, today + 5 * kHour + 1, nullptr},  // 4 hours and 1 ms
      {today + 10 * kHour, today + 9 * kHour, 4.5},     // written "later" than now: still today's
  };
  for (const auto& c : cases) {
    ok(*engine, "rows.delete", {{"table", "marketCache"}, {"where", Json::object()}});
    cache("USDPLN=X", 4.5, c.writtenAt);
    EXPECT_EQ(ok(*engine, "nbp.getCachedRate", {{"ticker", "USDPLN=X"}, {"now", c.now}}), c.expected);
  }
}

TEST_F(NbpFlows, RangesGoInNinetyThreeDayWindowsAndStopBeforeTheCutOff) {
  // 200 days from 2024-01-01: windows of 93, 93 and 14 days.
  const std::string base = std::string(kNbp) + "/api/exchangerates/rates/a/USD/";
  auto server = [&](const std::string& url) {
    if (url == base + "2024-01-01/2024-04-02/?format=json")
      return found(rates({{"2024-01-02", 3.9}, {"2024-04-02", 4.0}}));
    if (url == base + "2024-04-03/2024-07-04/?format=json") return missing();
    return found(rates({{"2024-07-17", 4.1}, {"2024-07-18", 4.2}}));
  };
  const std::int64_t july18Evening = 1721260800000 + 20 * kHour;  // 2024-07-18T20:00Z, 22:00 in Warsaw
  Drive run = drive(*engine, "nbp.fetchMidRateRange",
                    routeArgs(july18Evening, {{"code", "USD"}, {"from", "2024-01-01"}, {"to", "2024-07-18"}}), server);
  EXPECT_EQ(run.urls, (std::vector<std::string>{base + "2024-01-01/2024-04-02/?format=json",
                                                base + "2024-04-03/2024-07-04/?format=json",
                                                base + "2024-07-05/2024-07-18/?format=json"}));
  // The cut-off day itself (18 July) is not final yet.
  EXPECT_EQ(run.envelope["result"]["value"], (Json{{{"date", "2024-01-02"}, {"mid", 3.9}},
                                                   {{"date", "2024-04-02"}, {"mid", 4.0}},
                                                   {{"date", "2024-07-17"}, {"mid", 4.1}}}));

  Drive failing = drive(
      *engine, "nbp.fetchMidRateRange",
      routeArgs(july18Evening, {{"code", "USD"}, {"from", "2024-01-01"}, {"to", "2024-07-18"}}),
      [&](const std::string& url) {
        return url == base + "2024-01-01/2024-04-02/?format=json" ? server(url) : Json{{"status", 503}, {"body", ""}};
      });
  EXPECT_EQ(failing.envelope["error"]["message"], "NBP API error: 503");

  Drive empty =
      drive(*engine, "nbp.fetchMidRateRange",
            routeArgs(july18Evening, {{"code", "USD"}, {"from", "2024-02-01"}, {"to", "2024-01-31"}}), server);
  EXPECT_TRUE(empty.urls.empty());
  EXPECT_EQ(empty.envelope["result"]["value"], Json::array());
}

// NBP's table A begins on 2 January 2002: days before it are not asked for (a purchase typed with the
// year 0202 would otherwise send one request for every 93 days since then).
TEST_F(NbpFlows, RangesStartAtTheFirstTableOfNbp) {
  const std::string base = std::string(kNbp) + "/api/exchangerates/rates/a/USD/";
  const std::int64_t now = 1721260800000;  // 2024-07-18
  auto server = [&](const std::string&) { return found(rates({{"2002-01-02", 4.0}})); };
  Drive run = drive(*engine, "nbp.fetchMidRateRange",
                    routeArgs(now, {{"code", "USD"}, {"from", "0202-06-01"}, {"to", "2002-02-15"}}), server);
  EXPECT_EQ(run.urls, (std::vector<std::string>{base + "2002-01-02/2002-02-15/?format=json"}));
  EXPECT_EQ(run.envelope["result"]["value"], (Json{{{"date", "2002-01-02"}, {"mid", 4.0}}}));

  Drive before = drive(*engine, "nbp.fetchMidRateRange",
                       routeArgs(now, {{"code", "USD"}, {"from", "1995-01-01"}, {"to", "2002-01-01"}}), server);
  EXPECT_TRUE(before.urls.empty());
  EXPECT_EQ(before.envelope["result"]["value"], Json::array());
}

TEST_F(NbpFlows, TheProxyRouteWrapsTheNbpAddress) {
  ok(*engine, "settings.setFxSource", {{"value", "proxy"}});
  auto first = [&](const std::string& pageOrigin) {
    Json args = routeArgs(kMonday, {{"code", "USD"}, {"pageOrigin", pageOrigin}});
    return ok(*engine, "nbp.fetchMidRate", args)["request"]["url"];
  };
  const std::string encoded =
      "/api/"
      "proxy?url=https%3A%2F%2Fapi.nbp.example%2Fapi%2Fexchangerates%2Frates%2Fa%2FUSD%2F2024-01-08%2F%3Fformat%3Djson";
  EXPECT_EQ(first("app://vexilor"), "https://data.vexilor.example" + encoded);
  EXPECT_EQ(first("https://vexilor.example"), "https://data.vexilor.example" + encoded);
  EXPECT_EQ(first("http://localhost:5173"), encoded);
  EXPECT_EQ(ok(*engine, "nbp.proxiedUrl",
               {{"url", "https://a.example/?q=1 2"}, {"makerOrigin", "https://m.example/"}, {"pageOrigin", ""}}),
            "https://m.example/api/proxy?url=https%3A%2F%2Fa.example%2F%3Fq%3D1%202");
  // A currency code cannot reach outside its path segment.
  ok(*engine, "settings.setFxSource", {{"value", "direct"}});
  EXPECT_EQ(ok(*engine, "nbp.fetchMidRate", routeArgs(kMonday, {{"code", "../x?"}}))["request"]["url"],
            dayPath("..%2Fx%3F", "2024-01-08"));
}

TEST_F(NbpFlows, FxQuotesUseStoredHistoryWhenItProvesComplete) {
  const std::int64_t later = 1705000000000;  // 2024-01-11, so every date below is completed
  history("USD", "2024-01-05", 3.9432);      // a Friday
  // Sunday: only weekend days lie between Friday and Sunday.
  Drive sunday =
      drive(*engine, "nbp.fxQuoteAt", routeArgs(later, {{"currency", "USD"}, {"date", "2024-01-07"}}), refuse);
  EXPECT_EQ(sunday.envelope["result"],
            (Json{{"value", {{"rate", "3.9432"}, {"date", "2024-01-05"}}}, {"changed", false}}));

  // Minor units: the major currency's rate divided by 100, with its date.
  Drive pence = drive(*engine, "nbp.fxQuoteAt", routeArgs(later, {{"currency", "GBp"}, {"date", "2024-01-07"}}),
                      [](const std::string&) {
                        return found(rates({{"2024-01-05", 5.0123}}, "GBP"));
                      });
  EXPECT_EQ(pence.envelope["result"]["value"], (Json{{"rate", "0.050123"}, {"date", "2024-01-05"}}));
  EXPECT_NE(pence.urls.at(0).find("/a/GBP/2023-12-28/2024-01-07/"), std::string::npos);

  // Wednesday with only Monday stored and no coverage: download 10 days, store them, keep stored rows.
  history("CHF", "2024-01-08", 4.6);
  history("CHF", "2024-01-05", 9.99);
  Drive wednesday =
      drive(*engine, "nbp.fxQuoteAt", routeArgs(later, {{"currency", "CHF"}, {"date", "2024-01-10"}}),
            [](const std::string&) {
              return found(rates({{"2024-01-05", 4.5}, {"2024-01-08", 4.6}, {"2024-01-09", 4.61}}, "CHF"));
            });
  EXPECT_EQ(wednesday.urls,
            (std::vector<std::string>{std::string(kNbp) +
                                      "/api/exchangerates/rates/a/CHF/2023-12-31/2024-01-10/?format=json"}));
  EXPECT_EQ(wednesday.envelope["result"],
            (Json{{"value", {{"rate", "4.61"}, {"date", "2024-01-09"}}}, {"changed", true}}));
  EXPECT_EQ(scalar(*engine, "SELECT count(*) FROM fx_history WHERE currency = 'CHF'"), "3");
  EXPECT_EQ(scalar(*engine, "SELECT mid FROM fx_history WHERE currency = 'CHF' AND date = '2024-01-05'"), "9.99");

  // With coverage recorded the same question needs no download.
  ok(*engine, "rows.insert",
     {{"table", "historySync"},
      {"now", kNow},
      {"values", {{"seriesKey", "FX:CHF"}, {"coveredFrom", "2024-01-01"}, {"coveredTo", "2024-01-10"}}}});
  Drive covered =
      drive(*engine, "nbp.fxMidAt", routeArgs(later, {{"currency", "CHF"}, {"date", "2024-01-10"}}), refuse);
  EXPECT_EQ(covered.envelope["result"]["value"], "4.61");
  Drive before =
      drive(*engine, "nbp.fxMidBefore", routeArgs(later, {{"currency", "CHF"}, {"date", "2024-01-10"}}), refuse);
  EXPECT_EQ(before.envelope["result"]["value"], (Json{{"rate", "4.61"}, {"date", "2024-01-09"}}));

  Drive nothing = drive(*engine, "nbp.fxQuoteAt", routeArgs(later, {{"currency", "SEK"}, {"date", "2024-01-10"}}),
                        [](const std::string&) { return missing(); });
  EXPECT_EQ(nothing.envelope["error"]["message"], "No NBP rate for SEK on or before 2024-01-10");
  EXPECT_EQ(ok(*engine, "nbp.fxQuoteAt", routeArgs(later, {{"currency", "PLN"}, {"date", "2024-01-10"}}))["value"],
            (Json{{"rate", "1"}, {"date", "2024-01-10"}}));
}

// A code stored otherwise (a transaction from another program's file) names its currency: NBP is
// asked for that code, the rates are kept and found under it, and a PLN one needs no rate at all.
TEST_F(NbpFlows, ACodeWrittenOtherwiseIsAskedForAsTheCurrencyItNames) {
  const std::int64_t later = 1705000000000;  // 2024-01-11
  const Json usd = found(rates({{"2024-01-08", 3.97}, {"2024-01-09", 3.98}}));
  for (const char* code : {"usd", " USD "}) {
    SCOPED_TRACE(std::string("'") + code + "'");
    storeDirectly(*engine, "DELETE FROM fx_history");
    Drive before = drive(*engine, "nbp.fxMidBefore", routeArgs(later, {{"currency", code}, {"date", "2024-01-10"}}),
                         [&](const std::string&) { return usd; });
    EXPECT_EQ(before.urls,
              (std::vector<std::string>{std::string(kNbp) +
                                        "/api/exchangerates/rates/a/USD/2023-12-30/2024-01-09/?format=json"}));
    EXPECT_EQ(before.envelope["result"]["value"], (Json{{"rate", "3.98"}, {"date", "2024-01-09"}}));
    EXPECT_EQ(scalar(*engine, "SELECT group_concat(DISTINCT currency) FROM fx_history"), "USD");
  }
  // Stored under its own code, the rate is then found without a download.
  ok(*engine, "rows.insert",
     {{"table", "historySync"},
      {"now", kNow},
      {"values", {{"seriesKey", "FX:USD"}, {"coveredFrom", "2024-01-01"}, {"coveredTo", "2024-01-10"}}}});
  EXPECT_EQ(drive(*engine, "nbp.fxMidAt", routeArgs(later, {{"currency", "usd"}, {"date", "2024-01-09"}}), refuse)
                .envelope["result"]["value"],
            "3.98");
  for (const char* code : {"pln", " PLN"}) {
    SCOPED_TRACE(std::string("'") + code + "'");
    EXPECT_EQ(drive(*engine, "nbp.fxMidBefore", routeArgs(later, {{"currency", code}, {"date", "2024-01-10"}}), refuse)
                  .envelope["result"]["value"],
              (Json{{"rate", "1"}, {"date", "2024-01-09"}}));
    EXPECT_EQ(
        drive(*engine, "nbp.currentFxRate", routeArgs(later, {{"currency", code}}), refuse).envelope["result"]["value"],
        "1");
  }
  cache("USDPLN=X", 3.99, later - kHour);
  EXPECT_EQ(
      drive(*engine, "nbp.currentFxRate", routeArgs(later, {{"currency", "usd"}}), refuse).envelope["result"]["value"],
      "3.99");
}

TEST_F(NbpFlows, HistoricalQuotesRefuseDaysThatAreNotCompleted) {
  // 00:30 on 9 January in Warsaw is still 8 January in UTC: the last completed day is 7 January.
  const std::int64_t now = 1704756600000;  // 2024-01-08T23:30:00Z
  for (const char* date : {"2024-01-08", "2024-01-09"}) {
    EXPECT_EQ(err(*engine, "nbp.fxQuoteAt", routeArgs(now, {{"currency", "USD"}, {"date", date}}))["message"],
              std::string("Historical quote requested for ") + date + ", which is not a completed day");
  }
  EXPECT_EQ(ok(*engine, "nbp.assertCompletedDay", {{"date", "2024-01-07"}, {"now", now}, {"localOffsetMinutes", 60}}),
            Json());
}

TEST_F(NbpFlows, CurrentRateFallsBackToRatesOfTheLastSevenDays) {
  auto down = [](const std::string&) { return Json{{"error", "Failed to fetch"}}; };
  const std::int64_t now = kMonday;  // local date 2024-01-08: rates from 2024-01-01 on count
  history("USD", "2024-01-01", 3.9);
  Drive fallback = drive(*engine, "nbp.currentFxRate", routeArgs(now, {{"currency", "USD"}}), down);
  EXPECT_EQ(fallback.envelope["result"]["value"], "3.9");

  // A cache row of the same day wins over the history row.
  cache("USDPLN=X", 3.95, 1704067200000 + kHour);  // 2024-01-01T01:00Z, too old for the 4-hour cache
  Drive cached = drive(*engine, "nbp.currentFxRate", routeArgs(now, {{"currency", "USD"}}), down);
  EXPECT_EQ(cached.envelope["result"]["value"], "3.95");
  EXPECT_EQ(cached.urls.size(), 7u);

  history("EUR", "2023-12-31", 4.3);
  Drive stale = drive(*engine, "nbp.currentFxRate", routeArgs(now, {{"currency", "EUR"}}), down);
  EXPECT_EQ(stale.envelope["error"]["message"], "Brak kursu NBP EUR");

  Drive pence = drive(*engine, "nbp.currentFxRate", routeArgs(now, {{"currency", "GBp"}}), [](const std::string&) {
    return found(rates({{"2024-01-08", 5.1}}, "GBP"));
  });
  EXPECT_EQ(pence.envelope["result"], (Json{{"value", "0.051"}, {"changed", true}}));
  EXPECT_EQ(ok(*engine, "nbp.currentFxRate", routeArgs(now, {{"currency", "PLN"}}))["value"], "1");
}

TEST_F(NbpFlows, ACachedRateCountsByTheLocalDayOfItsOwnTime) {
  // Warsaw: the clocks went back at 2023-10-29T01:00Z (from +120 to +60 minutes). The row was
  // written at 00:30 local time on Monday 23 October, which was still 22 October in UTC and at
  // today's offset.
  const std::int64_t written = 1698013800000;  // 2023-10-22T22:30:00Z
  const std::int64_t change = 1698541200000;   // 2023-10-29T01:00:00Z
  const std::int64_t now = 1698656400000;      // Monday 2023-10-30, 10:00 local: rates from 23 October count
  cache("CHFPLN=X", 4.61, written);
  auto down = [](const std::string&) { return Json{{"error", "Failed to fetch"}}; };
  Json offsets =
      Json::array({{{"from", now - 9 * kDay}, {"offsetMinutes", 120}}, {{"from", change}, {"offsetMinutes", 60}}});
  Drive ownDay =
      drive(*engine, "nbp.currentFxRate", routeArgs(now, {{"currency", "CHF"}, {"localOffsets", offsets}}), down);
  EXPECT_EQ(ownDay.envelope["result"]["value"], "4.61") << ownDay.envelope.dump();

  // A week and a day later the same row is too old, whatever the offsets.
  Drive later = drive(*engine, "nbp.currentFxRate",
                      routeArgs(now + kDay, {{"currency", "CHF"}, {"localOffsets", offsets}}), down);
  EXPECT_EQ(later.envelope["error"]["message"], "Brak kursu NBP CHF");

  // The order of the list does not matter; a list that is no list is refused by name.
  Json reversed = Json::array({offsets[1], offsets[0]});
  EXPECT_EQ(drive(*engine, "nbp.currentFxRate", routeArgs(now, {{"currency", "CHF"}, {"localOffsets", reversed}}), down)
                .envelope["result"]["value"],
            "4.61");
  EXPECT_EQ(err(*engine, "nbp.currentFxRate", routeArgs(now, {{"currency", "CHF"}, {"localOffsets", 60}}))["fields"],
            (Json{{"localOffsets", "not a list"}}));
}

TEST_F(NbpFlows, StoredRatesThatAreNoRatesAreSkippedLikeMissingOnes) {
  auto down = [](const std::string&) { return Json{{"error", "Failed to fetch"}}; };
  // A time no date can have, and a price that is text, in the cache; a text mid in the history.
  cache("SEKPLN=X", 0.37, kMonday);
  cache("NOKPLN=X", 0.36, kMonday);
  ok(*engine, "rows.update",
     {{"table", "marketCache"}, {"where", {{"ticker", "SEKPLN=X"}}}, {"set", {{"timestamp", INT64_MIN}}}});
  ok(*engine, "rows.update",
     {{"table", "marketCache"}, {"where", {{"ticker", "NOKPLN=X"}}}, {"set", {{"price", "abc"}}}});
  history("NOK", "2024-01-05", 0.35);
  history("DKK", "2024-01-05", 0.58);
  ok(*engine, "rows.update", {{"table", "fxHistory"}, {"where", {{"currency", "DKK"}}}, {"set", {{"mid", "abc"}}}});
  for (const char* currency : {"SEK", "DKK"})
    EXPECT_EQ(drive(*engine, "nbp.currentFxRate", routeArgs(kMonday, {{"currency", currency}}), down)
                  .envelope["error"]["message"],
              std::string("Brak kursu NBP ") + currency);
  EXPECT_EQ(
      drive(*engine, "nbp.currentFxRate", routeArgs(kMonday, {{"currency", "NOK"}}), down).envelope["result"]["value"],
      "0.35");
  // A history row dated with no calendar day sorts after every real day: it is no newer rate.
  history("NOK", "notadate", 9);
  EXPECT_EQ(
      drive(*engine, "nbp.currentFxRate", routeArgs(kMonday, {{"currency", "NOK"}}), down).envelope["result"]["value"],
      "0.35");
}

TEST_F(NbpFlows, StoredRatesNotAboveZeroAreSkippedLikeMissingOnes) {
  auto down = [](const std::string&) { return Json{{"error", "Failed to fetch"}}; };
  const std::int64_t later = 1705000000000;  // 2024-01-11
  // Rows an older version took from hostile answers, or a damaged image holds.
  storeDirectly(*engine,
                "INSERT INTO fx_history (currency, date, mid) VALUES ('CHF', '2024-01-05', 4.5), "
                "('CHF', '2024-01-06', 'abc'), ('SEK', '2024-01-05', -1), ('DKK', '2024-01-05', 0.58), "
                "('DKK', '2024-01-07', 0)");
  cache("USDPLN=X", 3.9, kMonday);
  storeDirectly(*engine, "UPDATE market_cache SET price = -3.9 WHERE ticker = 'USDPLN=X'");

  // A Sunday: the text row of Saturday is passed over, Friday's rate answers without a download.
  Drive sunday =
      drive(*engine, "nbp.fxQuoteAt", routeArgs(later, {{"currency", "CHF"}, {"date", "2024-01-07"}}), refuse);
  EXPECT_EQ(sunday.envelope["result"],
            (Json{{"value", {{"rate", "4.5"}, {"date", "2024-01-05"}}}, {"changed", false}}));
  // A stored rate below zero is downloaded again.
  Drive sek = drive(*engine, "nbp.fxQuoteAt", routeArgs(later, {{"currency", "SEK"}, {"date", "2024-01-07"}}),
                    [](const std::string&) {
                      return found(rates({{"2024-01-05", 0.39}}, "SEK"));
                    });
  EXPECT_EQ(sek.envelope["result"]["value"], (Json{{"rate", "0.39"}, {"date", "2024-01-05"}}));
  EXPECT_EQ(ok(*engine, "nbp.getCachedRate", {{"ticker", "USDPLN=X"}, {"now", kMonday + kHour}}), Json());
  EXPECT_EQ(
      drive(*engine, "nbp.currentFxRate", routeArgs(kMonday, {{"currency", "DKK"}}), down).envelope["result"]["value"],
      "0.58");
}

TEST(NbpWithoutDatabase, TodaysRateAndRangesAreFetchedWithTheCacheFailuresLogged) {
  auto engine = makeEngine(false);
  Drive today = drive(*engine, "nbp.fetchMidRate", routeArgs(kMonday, {{"code", "USD"}}), [](const std::string& url) {
    return url == dayPath("USD", "2024-01-08") ? missing() : found(rates({{"2024-01-07", 3.97}}));
  });
  EXPECT_EQ(today.envelope["result"], (Json{{"value", 3.97}, {"changed", false}})) << today.envelope.dump();
  EXPECT_EQ(today.urls, (std::vector<std::string>{dayPath("USD", "2024-01-08"), dayPath("USD", "2024-01-07")}));
  EXPECT_NE(std::find(today.logs.begin(), today.logs.end(), Json("[NBP] Error checking cache:")), today.logs.end());
  EXPECT_NE(std::find(today.logs.begin(), today.logs.end(), Json("[NBP] Error caching rate:")), today.logs.end());

  Drive range = drive(*engine, "nbp.fetchMidRateRange",
                      routeArgs(kMonday, {{"code", "USD"}, {"from", "2024-01-02"}, {"to", "2024-01-05"}}),
                      [](const std::string&) {
                        return found(rates({{"2024-01-02", 3.9}, {"2024-01-05", 3.95}}));
                      });
  EXPECT_EQ(range.envelope["result"]["value"],
            Json::parse(R"([{"date":"2024-01-02","mid":3.9},{"date":"2024-01-05","mid":3.95}])"));

  // Flows that read stored history still need the database.
  EXPECT_EQ(err(*engine, "nbp.fxQuoteAt", routeArgs(kMonday, {{"currency", "USD"}, {"date", "2024-01-05"}}))["code"],
            "not_initialized");
}

TEST_F(NbpFlows, HistoricalClosesFromStoredHistory) {
  const std::int64_t later = 1705000000000;
  auto close = [&](const std::string& date, double value) {
    ok(*engine, "rows.insert",
       {{"table", "priceHistory"},
        {"now", kNow},
        {"values", {{"ticker", "AAA"}, {"date", date}, {"close", value}, {"currency", "USD"}, {"source", "sheet"}}}});
  };
  close("2023-11-01", 10.5);
  auto ask = [&](Json route) {
    return ok(*engine, "prices.historicalClose",
              routeArgs(later, {{"ticker", "AAA"}, {"date", "2024-01-09"}, {"route", route}}));
  };
  // A whole-sheet source: the newest stored close, however old. Any other route: the last 10 days only.
  EXPECT_EQ(ask({{"kind", "own"}, {"ranged", false}}),
            (Json{{"value", {{"close", "10.5"}, {"currency", "USD"}, {"date", "2023-11-01"}}}}));
  EXPECT_EQ(ask({{"kind", "none"}}), (Json{{"value", nullptr}}));
  EXPECT_EQ(ask({{"kind", "own"}, {"ranged", true}}),
            (Json{{"needsHistory", {{"from", "2023-12-30"}, {"to", "2024-01-09"}}}}));
  Json fetched = {{{"date", "2024-01-08"}, {"close", 11}, {"currency", "USD"}},
                  {{"date", "2024-01-10"}, {"close", 12}, {"currency", "USD"}}};
  EXPECT_EQ(ok(*engine, "prices.historicalClose",
               routeArgs(later, {{"ticker", "AAA"}, {"date", "2024-01-09"}, {"fetched", fetched}}))["value"],
            (Json{{"close", "11"}, {"currency", "USD"}, {"date", "2024-01-08"}}));
  close("2024-01-05", 11.25);
  EXPECT_EQ(ask({{"kind", "none"}})["value"]["close"], "11.25");
  // A newer row whose close is no number is passed over like a missing one, here and in a download.
  ok(*engine, "rows.insert",
     {{"table", "priceHistory"},
      {"now", kNow},
      {"values", {{"ticker", "AAA"}, {"date", "2024-01-08"}, {"close", "abc"}, {"currency", "USD"}}}});
  ASSERT_EQ(scalar(*engine, "SELECT typeof(close) FROM price_history WHERE date = '2024-01-08'"), "text");
  EXPECT_EQ(ask({{"kind", "none"}})["value"]["close"], "11.25");
  EXPECT_EQ(ask({{"kind", "own"}, {"ranged", false}})["value"]["close"], "11.25");
  fetched[0]["close"] = "abc";
  EXPECT_EQ(ok(*engine, "prices.historicalClose",
               routeArgs(later, {{"ticker", "AAA"}, {"date", "2024-01-09"}, {"fetched", fetched}}))["value"],
            nullptr);
  EXPECT_EQ(ok(*engine, "prices.hasPriceHistory", {{"ticker", "AAA"}}), true);
  EXPECT_EQ(ok(*engine, "prices.hasPriceHistory", {{"ticker", "BBB"}}), false);
}

TEST_F(NbpFlows, CacheMaintenance) {
  cache("USDPLN=X", 4.0, kNow - 1000);
  cache("EURPLN=X", 4.3, kNow - 10);
  ok(*engine, "rows.insert",
     {{"table", "marketCache"},
      {"now", kNow},
      {"values", {{"ticker", "AAA"}, {"price", 1}, {"currency", "USD"}, {"timestamp", kNow}}}});
  Json status = ok(*engine, "nbp.cacheStatus", {{"now", kNow}});
  EXPECT_EQ(status["totalCached"], 2);
  EXPECT_EQ(status["fxRates"][0], (Json{{"ticker", "EURPLN=X"}, {"rate", 4.3}, {"timestamp", kNow - 10}, {"age", 10}}));
  Json cleared = engine->call("nbp.clearCache", Json::object());
  EXPECT_EQ(cleared["logs"][0]["message"], "[NBP] Cleared all FX rate cache");
  EXPECT_EQ(ok(*engine, "rows.count", {{"table", "marketCache"}}), 1);
  EXPECT_TRUE(ok(*engine, "nbp.onlyWeekendBetween", {{"from", "2024-01-05"}, {"to", "2024-01-07"}}));
  EXPECT_FALSE(ok(*engine, "nbp.onlyWeekendBetween", {{"from", "2024-01-05"}, {"to", "2024-01-08"}}));
  EXPECT_TRUE(ok(*engine, "nbp.onlyWeekendBetween", {{"from", "2024-01-08"}, {"to", "2024-01-08"}}));
}

}  // namespace
}  // namespace vexilor::testing
