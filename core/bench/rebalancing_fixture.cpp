/*
 * Builds the input of one rebalancing computation: tickers T00..T59 across three accounts, with
 * targets, PLN and USD prices, holdings and 2,000 purchase lots on the taxable account. A USD rate
 * is added for each USD lot's date. Every value comes from loop indices by modular arithmetic with
 * no randomness, so each call yields the same JSON. The lot loop must run before the holdings
 * loop, which reads the taxable units it totals in regUnits. Amounts and rates are decimal
 * strings, and everything is returned under input.
 */
#include "rebalancing_fixture.h"

#include <cstdio>
#include <string>

namespace vexilor::bench {

namespace {

Json pln(const std::string& amount) { return Json{{"amount", amount}, {"currency", "PLN"}}; }

// Months run 1 to 12 and days 1 to 25 only, so every date exists; the last lot, index 1999, gives
// 2025-08-25.
std::string day(int index) {
  // Lots spread over 2019-2026, one every few days.
  int y = 2019 + index / 300, rest = index % 300, m = 1 + rest / 25, d = 1 + rest % 25;
  char buf[11];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
  return buf;
}

}  // namespace

Json rebalancingBenchArguments() {
  constexpr int kAssets = 60;
  constexpr int kLots = 2000;
  const std::string today = "2026-12-14";
  Json targets = Json::array(), availability = Json::array(), holdings = Json::array();
  Json prices = Json::object(), nativePrices = Json::object(), costLots = Json::object();
  // Holds one USD rate per date: today's, then one for each USD lot's date, with a later lot
  // overwriting an earlier one on the same day.
  Json usdRates = Json{{today, "4.0125"}};
  Json accounts =
      Json::array({Json{{"id", "acc-oki"}, {"name", "Obligacje OKI"}, {"type", "OKI"}, {"okiLimit", pln("100000")}},
                   Json{{"id", "acc-ike"},
                        {"name", "IKE maklerskie"},
                        {"type", "IKE"},
                        {"okiLimit", nullptr},
                        {"retirement", Json{{"state", "ok"}, {"remaining", pln("26019")}}}},
                   Json{{"id", "acc-reg"}, {"name", "Rachunek zwykły"}, {"type", "REGULAR"}, {"okiLimit", nullptr}}});
  std::vector<std::string> tickers;
  for (int i = 0; i < kAssets; ++i) {
    char t[8];
    std::snprintf(t, sizeof t, "T%02d", i);
    tickers.push_back(t);
    // 40 targets of 1.5 % and 20 of 2 %: exactly 100.
    targets.push_back(Json{{"ticker", t}, {"pct", i < 40 ? "1.5" : "2"}});
    // For i=1 this gives 20+37 and 11, so 57.11 PLN.
    prices[t] = pln(std::to_string(20 + (i * 37) % 400) + "." + std::to_string(10 + i % 90));
    // Every third ticker also has a USD price; i=3 gives 16.5.
    if (i % 3 == 0) nativePrices[t] = Json{{"amount", std::to_string(5 + (i * 37) % 100) + ".5"}, {"currency", "USD"}};
    for (const char* account : {"acc-ike", "acc-oki", "acc-reg"})
      availability.push_back(std::string(account) + "|" + t);
  }
  // Lots on the taxable account: 34 for the first 20 assets, 33 for the other 40.
  std::vector<int> regUnits(kAssets, 0);
  // Keeps counting across assets, so quantities and dates keep varying; it ends at 2000 lots.
  int lotIndex = 0;
  for (int i = 0; i < kAssets; ++i) {
    int lots = i < 20 ? 34 : 33;
    Json list = Json::array();
    for (int k = 0; k < lots; ++k, ++lotIndex) {
      // Quantities run 1 to 9: lot 0 has 1, lot 1 has 8.
      int quantity = 1 + (lotIndex * 7) % 9;
      regUnits[i] += quantity;
      bool usd = i % 3 == 0;
      std::string date = day(lotIndex % 2100);
      list.push_back(Json{{"quantity", std::to_string(quantity)},
                          {"date", date},
                          {"unitCost", Json{{"amount", std::to_string(10 + (lotIndex * 13) % 300) + ".25"},
                                            {"currency", usd ? "USD" : "PLN"}}},
                          {"fxRate", usd ? "3.95" : "1"}});
      // Lot 5, on a USD asset, gets 3.7005.
      if (usd) usdRates[date] = "3." + std::to_string(7000 + lotIndex % 900);
    }
    costLots["acc-reg|" + tickers[i]] = Json{{"lots", list}, {"lastPriceAdjustment", nullptr}};
  }
  for (const char* account : {"acc-ike", "acc-oki", "acc-reg"})
    for (int i = 0; i < kAssets; ++i) {
      // The first assets are heavily overweight, the last ones nearly absent.
      int units = std::string(account) == "acc-reg" ? regUnits[i] : 1 + ((kAssets - i) * 5) % 40;
      holdings.push_back(Json{{"accountId", account}, {"ticker", tickers[i]}, {"units", std::to_string(units)}});
    }
  Json input{{"targets", targets},
             {"accounts", accounts},
             {"availability", availability},
             {"holdings", holdings},
             {"prices", prices},
             {"nativePrices", nativePrices},
             {"overrides", Json{{"price", Json::object()}, {"avgPrice", Json::object()}}},
             {"costLots", costLots},
             {"bondLots", Json::object()},
             {"fxT1", Json{{"USD", usdRates}}},
             {"doplata", pln("20000")},
             {"tolerance", Json{{"preset", "ABSOLUTE_PP"}, {"threshold", "0.5"}, {"minTrade", pln("100")}}},
             {"today", today}};
  return Json{{"input", input}};
}

}  // namespace vexilor::bench
