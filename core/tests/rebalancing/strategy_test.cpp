// The strategy store, the decimal field rules and the session built from the database.
#include <gtest/gtest.h>

#include "dates/dates.h"
#include "rebalancing/session.h"
#include "rebalancing/strategy.h"
#include "test_support.h"
#include "util/decimal.h"

namespace vexilor::rebalancing {
namespace {

using testing::err;
using testing::kNow;
using testing::ok;
using testing::storeDirectly;

TEST(RebalancingFields, DecimalFieldRules) {
  struct Case {
    const char* field;
    std::string text;
    const char* value;  // or the message
    bool valid;
  };
  const Case cases[] = {
      {"targetPercent", " 12,5 ", "12.5", true},
      {"targetPercent", "012.50", "12.5", true},
      {"targetPercent", "100", "100", true},
      {"targetPercent", "0", "0", true},
      {"targetPercent", "1 2", "Podaj liczbę od 0 do 100, np. 12,5", false},
      {"targetPercent", "", "Podaj liczbę od 0 do 100, np. 12,5", false},
      {"targetPercent", "-1", "Podaj liczbę od 0 do 100, np. 12,5", false},
      {"targetPercent", "1,2,3", "Podaj liczbę od 0 do 100, np. 12,5", false},
      {"targetPercent", "12.345", "Maksymalnie 2 miejsca po przecinku", false},
      {"targetPercent", "100.01", "Cel nie może przekraczać 100%", false},
      {"amount", "1 000", "1000", true},
      {"amount", "", "0", true},
      {"amount", "5000,50", "5000.5", true},
      {"amount", "1000,555", "Maksymalnie 2 miejsca po przecinku", false},
      {"amount", "abc", "Podaj liczbę, np. 5000 lub 5000,50", false},
      {"smallAmount", "", "Podaj liczbę, np. 5 lub 2,5", false},
      {"smallAmount", "2,5", "2.5", true},
      {"quantity", "123,456789", "123.456789", true},
      {"quantity", "1.1234567", "Maksymalnie 6 miejsc po przecinku", false},
      {"quantity", "0,00", "Wartość musi być większa od zera", false},
      {"quantity", "", "Podaj liczbę, np. 123,45", false},
      // Pasted runs of digits longer than any numeral the core reads: a field message, never an error.
      {"targetPercent", "1" + std::string(400, '0'), "Cel nie może przekraczać 100%", false},
      {"targetPercent", std::string(400, '0') + "12,5", "12.5", true},
      {"amount", std::string(401, '9'), "Podaj liczbę, np. 5000 lub 5000,50", false},
      {"quantity", std::string(400, '0') + "1,5", "1.5", true},
  };
  auto engine = testing::makeEngine(false);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " '" + c.text.substr(0, 40) + "'");
    Json r = ok(*engine, "rebalancing.checkField", {{"field", c.field}, {"text", c.text}});
    EXPECT_EQ(r, (c.valid ? Json{{"value", c.value}} : Json{{"message", c.value}}));
  }
}

class RebalancingStore : public testing::StartedEngine {
 protected:
  void SetUp() override {
    StartedEngine::SetUp();
    for (const char* id : {"one", "two"})
      insert("accounts", {{"id", id}, {"name", id}, {"institution", "Dom"}, {"type", "REGULAR"}, {"currency", "PLN"}});
  }
  Json strategy() { return ok(*engine, "rebalancing.strategy"); }
  std::vector<std::string> order() {
    std::vector<std::string> out;
    Json bundle = strategy();
    for (const auto& t : bundle["targets"])
      out.push_back(t["ticker"].get<std::string>() + "=" + t["targetPct"].get<std::string>());
    return out;
  }
};

TEST_F(RebalancingStore, TargetsAndAvailability) {
  EXPECT_TRUE(strategy()["strategy"].is_null());
  EXPECT_EQ(err(*engine, "rebalancing.setTargetPct", {{"ticker", "A"}, {"pct", "10"}, {"now", kNow}})["message"],
            "Brak strategii — dodaj najpierw instrument");
  for (const char* t : {"A", "B", "EDO", "A"}) ok(*engine, "rebalancing.addTarget", {{"ticker", t}, {"now", kNow}});
  EXPECT_EQ(strategy()["strategy"]["name"], "Moja strategia");
  EXPECT_EQ(order(), (std::vector<std::string>{"A=0", "B=0", "EDO=0"}));

  ok(*engine, "rebalancing.setTargetPct", {{"ticker", "A"}, {"pct", "60,5"}, {"now", kNow}});
  Json refused = err(*engine, "rebalancing.setTargetPct", {{"ticker", "B"}, {"pct", "101"}, {"now", kNow}});
  EXPECT_EQ(refused["message"], "Cel nie może przekraczać 100%");
  EXPECT_EQ(err(*engine, "rebalancing.addTarget", {{"ticker", "  "}, {"now", kNow}})["message"],
            "Ticker nie może być pusty");
  ok(*engine, "rebalancing.moveTarget", {{"ticker", "EDO"}, {"direction", "up"}, {"now", kNow}});
  ok(*engine, "rebalancing.moveTarget", {{"ticker", "A"}, {"direction", "up"}, {"now", kNow}});  // already first
  EXPECT_EQ(order(), (std::vector<std::string>{"A=60.5", "EDO=0", "B=0"}));

  for (const char* t : {"A", "EDO", "X"})
    ok(*engine, "rebalancing.setAvailability", {{"accountId", "one"}, {"ticker", t}, {"on", true}});
  ok(*engine, "rebalancing.setAvailability", {{"accountId", "two"}, {"ticker", "B"}, {"on", true}});
  ok(*engine, "rebalancing.setAvailability", {{"accountId", "two"}, {"ticker", "Y"}, {"on", true}});
  ok(*engine, "rebalancing.copyAvailability", {{"fromAccountId", "one"}, {"toAccountId", "two"}});
  // The strategy's tickers follow the source; rows outside the strategy stay on both.
  EXPECT_EQ(strategy()["availability"], Json({"one|A", "one|EDO", "one|X", "two|A", "two|EDO", "two|Y"}));
  ok(*engine, "rebalancing.removeTarget", {{"ticker", "A"}});
  EXPECT_EQ(order(), (std::vector<std::string>{"EDO=0", "B=0"}));
  EXPECT_EQ(strategy()["availability"].size(), 6u);  // availability rows stay
}

// A tick for an account deleted meanwhile (in another window) is refused rather than stored as a row
// that points at nothing, and a copy from or to such an account leaves every tick as it was.
TEST_F(RebalancingStore, TicksNeedTheirAccount) {
  ok(*engine, "rebalancing.addTarget", {{"ticker", "A"}, {"now", kNow}});
  ok(*engine, "rebalancing.setAvailability", {{"accountId", "two"}, {"ticker", "A"}, {"on", true}});
  const Json refused[] = {
      err(*engine, "rebalancing.setAvailability", {{"accountId", "gone"}, {"ticker", "A"}, {"on", true}}),
      err(*engine, "rebalancing.copyAvailability", {{"fromAccountId", "gone"}, {"toAccountId", "two"}}),
      err(*engine, "rebalancing.copyAvailability", {{"fromAccountId", "two"}, {"toAccountId", "gone"}}),
  };
  for (const auto& e : refused) EXPECT_EQ(e["message"], "Nie znaleziono konta.");
  ok(*engine, "rebalancing.setAvailability", {{"accountId", "gone"}, {"ticker", "A"}, {"on", false}});
  EXPECT_EQ(strategy()["availability"], Json({"two|A"}));
}

// A restored backup may hold any text as a target: one the rule refuses reads as 0, so the sum shows
// it, and the strategy still loads.
TEST_F(RebalancingStore, StoredTargetsTheRuleRefusesReadAsZero) {
  for (const char* t : {"A", "B", "C"}) ok(*engine, "rebalancing.addTarget", {{"ticker", t}, {"now", kNow}});
  const std::pair<const char*, std::string> stored[] = {{"A", "1" + std::string(400, '0')}, {"B", "abc"}, {"C", "40"}};
  for (const auto& [ticker, pct] : stored)
    ok(*engine, "rows.update",
       {{"table", "rebalancingTargets"}, {"where", {{"ticker", ticker}}}, {"set", {{"targetPct", pct}}}});
  EXPECT_EQ(order(), (std::vector<std::string>{"A=0", "B=0", "C=40"}));
  EXPECT_EQ(strategy()["sum"], (Json{{"total", "40"}, {"status", "under"}, {"diff", "60"}}));
}

// The catalog offers only weighted assets as new targets, but a target already on an asset that is not
// weighted (it became priced by hand, or came with a restored backup) keeps its name beside it.
TEST_F(RebalancingStore, ATargetOnAnAssetOutsideTheWeightsKeepsItsName) {
  insert("assets",
         {{"id", "M"}, {"ticker", "M"}, {"name", "Obraz"}, {"type", "STOCK"}, {"metadata", {{"isManual", true}}}});
  insert("assets", {{"id", "H"}, {"ticker", "H"}, {"name", "Dom"}, {"type", "REAL_ESTATE"}});
  ok(*engine, "rebalancing.addTarget", {{"ticker", "M"}, {"now", kNow}});
  Json bundle = strategy();
  std::map<std::string, std::string> names;
  for (const auto& c : bundle["catalog"]) names[c["ticker"]] = c["name"];
  EXPECT_EQ(names["M"], "Obraz");
  EXPECT_FALSE(names.contains("H"));
}

// A list whose stored order has ties (a restored backup) still moves: a swap of two equal places
// would change nothing while the page reports the move done.
TEST_F(RebalancingStore, TargetsWithTiedPlacesStillMove) {
  for (const char* t : {"A", "B", "C"}) ok(*engine, "rebalancing.addTarget", {{"ticker", t}, {"now", kNow}});
  storeDirectly(*engine, "UPDATE rebalancing_targets SET display_order = 0");
  ok(*engine, "rebalancing.moveTarget", {{"ticker", "A"}, {"direction", "down"}, {"now", kNow}});
  EXPECT_EQ(order(), (std::vector<std::string>{"B=0", "A=0", "C=0"}));
  ok(*engine, "rebalancing.moveTarget", {{"ticker", "C"}, {"direction", "up"}, {"now", kNow}});
  EXPECT_EQ(order(), (std::vector<std::string>{"B=0", "C=0", "A=0"}));
}

// A blank target between two shown ones (a hand-edited backup) is not shown: a move passes over it
// rather than swapping with it, which would leave the shown order as it was.
TEST_F(RebalancingStore, AMovePassesOverATargetNamingNothing) {
  for (const char* t : {"A", "B"}) ok(*engine, "rebalancing.addTarget", {{"ticker", t}, {"now", kNow}});
  storeDirectly(*engine,
                "UPDATE rebalancing_targets SET display_order = 2 WHERE ticker = 'B'; "
                "INSERT INTO rebalancing_targets SELECT id, '', '0', 1, 0, 0 FROM rebalancing_strategies");
  ok(*engine, "rebalancing.moveTarget", {{"ticker", "A"}, {"direction", "down"}, {"now", kNow}});
  EXPECT_EQ(order(), (std::vector<std::string>{"B=0", "A=0"}));
  ok(*engine, "rebalancing.moveTarget", {{"ticker", "A"}, {"direction", "up"}, {"now", kNow}});
  EXPECT_EQ(order(), (std::vector<std::string>{"A=0", "B=0"}));
}

// A restored list may hold a ticker with spaces around it, while the page hands tickers over trimmed:
// the target is still set, ticked, moved and removed, and a target that is gone is not answered as set.
TEST_F(RebalancingStore, ATargetStoredWithSpacesIsStillChanged) {
  for (const char* t : {"A", "B"}) ok(*engine, "rebalancing.addTarget", {{"ticker", t}, {"now", kNow}});
  storeDirectly(*engine, "UPDATE rebalancing_targets SET ticker = ' B ' WHERE ticker = 'B'");
  ok(*engine, "rebalancing.setTargetPct", {{"ticker", "B"}, {"pct", "25"}, {"now", kNow}});
  ok(*engine, "rebalancing.setAvailability", {{"accountId", "one"}, {"ticker", "B"}, {"on", true}});
  ok(*engine, "rebalancing.moveTarget", {{"ticker", "B"}, {"direction", "up"}, {"now", kNow}});
  EXPECT_EQ(order(), (std::vector<std::string>{" B =25", "A=0"}));
  EXPECT_EQ(strategy()["availability"], Json({"one| B "}));
  ok(*engine, "rebalancing.removeTarget", {{"ticker", "B"}});
  EXPECT_EQ(order(), (std::vector<std::string>{"A=0"}));
  Json gone = err(*engine, "rebalancing.setTargetPct", {{"ticker", "B"}, {"pct", "10"}, {"now", kNow}});
  EXPECT_EQ(gone["message"], "Nie znaleziono celu B");
}

// Two accounts, three assets: the session reads them, plans, and its fingerprint moves whenever a
// target, a price or a transaction changes.
class RebalancingSession : public testing::StartedEngine {
 protected:
  static constexpr std::int64_t kJan2 = 1735815600000;  // 2025-01-02 11:00 UTC
  void SetUp() override {
    StartedEngine::SetUp();
    insert("accounts",
           {{"id", "reg"}, {"name", "Maklerskie"}, {"institution", "Dom"}, {"type", "REGULAR"}, {"currency", "PLN"}});
    insert("accounts", {{"id", "ike"}, {"name", "IKE"}, {"institution", "Dom"}, {"type", "IKE"}, {"currency", "PLN"}});
    for (const char* t : {"A", "B", "C"}) insert("assets", {{"id", t}, {"ticker", t}, {"name", t}, {"type", "STOCK"}});
    buy("t1", "reg", "A", 20);
    buy("t2", "reg", "B", 10);
    buy("t3", "ike", "C", 10);
    price("A", 150);
    price("B", 100);
    price("C", 100);
    for (const char* t : {"A", "B", "C"}) ok(*engine, "rebalancing.addTarget", {{"ticker", t}, {"now", kNow}});
    target("A", "40");
    target("B", "40");
    target("C", "20");
    for (const char* key : {"reg|A", "reg|B", "ike|C"}) {
      std::string k = key;
      ok(*engine, "rebalancing.setAvailability",
         {{"accountId", k.substr(0, k.find('|'))}, {"ticker", k.substr(k.find('|') + 1)}, {"on", true}});
    }
  }
  void buy(const std::string& id, const std::string& account, const std::string& asset, double quantity) {
    insert("transactions", {{"id", id},
                            {"assetId", asset},
                            {"accountId", account},
                            {"type", "BUY"},
                            {"date", kJan2},
                            {"quantity", quantity},
                            {"price", 100},
                            {"fee", 0},
                            {"currency", "PLN"},
                            {"fxRate", 1}});
  }
  void price(const std::string& ticker, double value) {
    ok(*engine, "rows.delete", {{"table", "marketCache"}, {"where", {{"ticker", ticker}}}});
    insert("marketCache", {{"ticker", ticker}, {"price", value}, {"currency", "PLN"}, {"timestamp", kNow}});
  }
  void target(const std::string& ticker, const std::string& pct) {
    ok(*engine, "rebalancing.setTargetPct", {{"ticker", ticker}, {"pct", pct}, {"now", kNow}});
  }
  Json session() {
    return ok(*engine, "rebalancing.session",
              {{"today", "2025-12-06"}, {"now", kNow}, {"localOffsetMinutes", 60}, {"form", {{"doplata", ""}}}});
  }
};

TEST_F(RebalancingSession, PlansFromTheDatabaseAndNoticesChanges) {
  Json s = session();
  const Json& out = s["output"];
  ASSERT_EQ(out["status"], "ok") << out.dump();
  ASSERT_EQ(out["trades"].size(), 2u) << out.dump();
  EXPECT_EQ(out["trades"][0]["side"], "SELL");
  EXPECT_EQ(out["trades"][0]["units"], "6");
  EXPECT_EQ(out["trades"][0]["belka"]["tax"]["amount"], "57");  // 6 x (150 - 100) x 19 %
  EXPECT_EQ(out["trades"][1]["ticker"], "B");
  EXPECT_EQ(out["trades"][1]["units"], "9");
  EXPECT_EQ(s["preview"]["warnings"][0]["code"], "RETIREMENT_LIMIT");  // no limit stored for the IKE
  EXPECT_EQ(s["pricesAsOf"], kNow);
  std::string first = s["fingerprint"];
  EXPECT_EQ(session()["fingerprint"], first);  // nothing changed

  target("A", "45");
  target("B", "35");
  std::string afterTarget = session()["fingerprint"];
  EXPECT_NE(afterTarget, first);
  price("B", 101);
  std::string afterPrice = session()["fingerprint"];
  EXPECT_NE(afterPrice, afterTarget);
  buy("t4", "reg", "B", 1);
  EXPECT_NE(session()["fingerprint"], afterPrice);

  target("C", "25");  // 105 in all
  Json blocked = session();
  EXPECT_EQ(blocked["output"]["status"], "blocked");
  EXPECT_EQ(blocked["preview"]["blockers"][0], (Json{{"code", "TARGETS_SUM"}, {"total", "105"}}));
}

// A stored target whose ticker is blank (another program's file, a hand-edited backup) names nothing
// and no change can reach it: it is left out, so the plan and the editor go on with the others.
TEST_F(RebalancingSession, ATargetNamingNothingIsLeftOut) {
  storeDirectly(*engine,
                "INSERT INTO rebalancing_targets SELECT id, '', '0', 7, 0, 0 FROM rebalancing_strategies; "
                "INSERT INTO rebalancing_targets SELECT id, ' ', '10', 8, 0, 0 FROM rebalancing_strategies");
  Json s = session();
  EXPECT_EQ(s["output"]["status"], "ok") << s["output"].dump();
  EXPECT_EQ(s["output"]["trades"].size(), 2u);
  EXPECT_EQ(s["preview"]["warnings"].size(), 1u) << s["preview"].dump();  // the IKE's limit only
  Json bundle = ok(*engine, "rebalancing.strategy"), tickers = Json::array();
  for (const auto& t : bundle["targets"]) tickers.push_back(t["ticker"]);
  EXPECT_EQ(tickers, Json({"A", "B", "C"}));
}

// A name stored as bytes that are no UTF-8 text (another program's file) is handed out with those bytes
// replaced; it does not fail the whole session.
TEST_F(RebalancingSession, ANameStoredAsBytesFailsNoSession) {
  storeDirectly(*engine,
                "UPDATE accounts SET name = x'41ff42' WHERE id = 'reg'; "
                "UPDATE assets SET name = x'ff' WHERE id = 'A'");
  Json s = session();
  EXPECT_EQ(s["output"]["status"], "ok") << s["output"].dump();
  EXPECT_EQ(s["output"]["trades"].size(), 2u);
}

// A cached price of a target not held, stored as a text (another program's file: "1,5" with a decimal
// comma, whose first digit SQLite would take), is no price: the target is unpriced, not priced at 1 PLN.
TEST_F(RebalancingSession, ACachedPriceStoredAsTextIsNoPrice) {
  insert("assets", {{"id", "D"}, {"ticker", "D"}, {"name", "D"}, {"type", "STOCK"}});
  ok(*engine, "rebalancing.addTarget", {{"ticker", "D"}, {"now", kNow}});
  price("D", 1);
  storeDirectly(*engine, "UPDATE market_cache SET price = '1,5' WHERE ticker = 'D'");
  Json s = session();
  EXPECT_FALSE(s["input"]["prices"].contains("D")) << s["input"]["prices"].dump();
  EXPECT_EQ(s["unpriced"], Json::array({"D"})) << s.dump().substr(0, 600);
}

// A purchase dated past the last day a date can name (another program's file: 10000-01-01) is a
// damaged row, left out as the net worth leaves it out, and blocks no plan with an engine message.
TEST_F(RebalancingSession, APurchaseDatedPastTheCalendarBlocksNoPlan) {
  buy("far", "reg", "A", 5);
  storeDirectly(*engine, "UPDATE transactions SET date = 253402300800000 WHERE id = 'far'");
  Json s = session();
  EXPECT_EQ(s["output"]["status"], "ok") << s["output"].dump();
  EXPECT_EQ(s["output"]["trades"].size(), 2u);
}

// A purchase stored with a negative rate (another program's file) converts nothing: its lot's cost is
// unknown, as with a rate of 0, and the rest of the plan stands.
TEST_F(RebalancingSession, APurchaseWithANegativeRateLeavesItsCostUnknown) {
  insert("assets", {{"id", "U"}, {"ticker", "U"}, {"name", "U"}, {"type", "STOCK"}});
  insert("transactions", {{"id", "u1"},
                          {"assetId", "U"},
                          {"accountId", "reg"},
                          {"type", "BUY"},
                          {"date", kJan2},
                          {"quantity", 10},
                          {"price", 10},
                          {"fee", 0},
                          {"currency", "USD"},
                          {"fxRate", 4}});
  storeDirectly(*engine, "UPDATE transactions SET fx_rate = -4 WHERE id = 'u1'");
  Json s = session();
  ASSERT_EQ(s["output"]["status"], "ok") << s["output"].dump();
  EXPECT_EQ(s["input"]["costLots"]["reg|U"]["lots"][0]["fxRate"], "0");
  EXPECT_EQ(s["output"]["trades"].size(), 2u);
}

// A cached price whose stored time is no number (another program's file) has no time: it is left out
// of the "prices from" instant instead of dating the plan to 1970, and it is fetched again as outdated.
TEST_F(RebalancingSession, ACachedPriceWithoutAReadableTimeHasNoTimestamp) {
  const std::pair<const char*, Json> cases[] = {
      {"UPDATE market_cache SET timestamp = 'x' WHERE ticker = 'A'", kNow},
      {"UPDATE market_cache SET timestamp = X'00' WHERE ticker IN ('B', 'C')", nullptr},
  };
  for (const auto& [damage, asOf] : cases) {
    SCOPED_TRACE(damage);
    testing::storeDirectly(*engine, damage);
    Json s = session();
    EXPECT_EQ(s["pricesAsOf"], asOf);
    EXPECT_FALSE(s["priceTimestamps"].contains("A"));
  }
}

// A cached price stamped at a time no calendar holds (another program's file) has no day: it counts as
// not of today, and the session goes on instead of failing on the time.
TEST_F(RebalancingSession, ACachedPriceStampedPastTheCalendarIsOutdated) {
  testing::storeDirectly(*engine, "UPDATE market_cache SET timestamp = 9000000000000000 WHERE ticker = 'A'");
  Json s = session();
  ASSERT_TRUE(s.contains("outdated")) << s.dump().substr(0, 300);
  EXPECT_EQ(s["outdated"], Json::array({"A"}));
  EXPECT_EQ(s["output"]["status"], "ok") << s["output"].dump();
}

// A cached price whose code is stored in small letters or with blanks around it (another program's
// file) is read as the code it names, as the net worth reads it: "gbx" is pence, " usd" is USD. Priced
// at 150 PLN each way, A is planned as it is at 150 PLN.
TEST_F(RebalancingSession, ACachedPriceCodeWrittenOtherwiseNamesItsCurrency) {
  insert("marketCache", {{"ticker", "GBPPLN=X"}, {"price", 5}, {"currency", "PLN"}, {"timestamp", kNow}});
  insert("marketCache", {{"ticker", "USDPLN=X"}, {"price", 4}, {"currency", "PLN"}, {"timestamp", kNow}});
  const std::pair<const char*, double> cases[] = {{"pln", 150},   {" PLN ", 150}, {"gbx", 3000},
                                                  {" GBp", 3000}, {"gbp", 30},    {" usd", 37.5}};
  for (const auto& [code, value] : cases) {
    SCOPED_TRACE(std::string("'") + code + "'");
    storeDirectly(*engine, "UPDATE market_cache SET currency = '" + std::string(code) +
                               "', price = " + std::to_string(value) + " WHERE ticker = 'A'");
    Json s = session();
    EXPECT_EQ(s["unpriced"], Json::array());
    ASSERT_EQ(s["output"]["status"], "ok") << s["output"].dump();
    ASSERT_EQ(s["output"]["trades"].size(), 2u) << s["output"].dump();
    EXPECT_EQ(s["output"]["trades"][0]["units"], "6");
    EXPECT_EQ(s["output"]["trades"][0]["belka"]["tax"]["amount"], "57");  // 6 x (150 - 100) x 19 %
    EXPECT_EQ(s["output"]["trades"][1]["units"], "9");
  }
}

// A purchase whose code is stored in small letters or with blanks around it (another program's file)
// is a lot in the currency it names: the page is asked for the rates of that code, and the estimate
// gets them. U, a 0 % target, is bought at 10 USD + 1 USD fee for 10, and 9 are sold at 15 USD:
// 9 x 15 x 4.2 - 9 x 10.1 x 4.1 = 194.31 of gain, 36.9189 of tax, at the rates of the days before.
TEST_F(RebalancingSession, APurchaseCodeWrittenOtherwiseTakesTheRatesOfItsCurrency) {
  insert("assets", {{"id", "U"}, {"ticker", "U"}, {"name", "U"}, {"type", "STOCK"}});
  insert("marketCache", {{"ticker", "U"}, {"price", 15}, {"currency", "USD"}, {"timestamp", kNow}});
  insert("marketCache", {{"ticker", "USDPLN=X"}, {"price", 4}, {"currency", "PLN"}, {"timestamp", kNow}});
  ok(*engine, "rebalancing.addTarget", {{"ticker", "U"}, {"now", kNow}});
  insert("transactions", {{"id", "u1"},
                          {"assetId", "U"},
                          {"accountId", "reg"},
                          {"type", "BUY"},
                          {"date", kJan2},
                          {"quantity", 10},
                          {"price", 10},
                          {"fee", 1},
                          {"currency", "USD"},
                          {"fxRate", 4}});
  const std::map<std::string, std::string> rateOn = {{"2025-01-02", "4.1"}, {"2025-12-06", "4.2"}};
  for (const char* code : {"USD", "usd", " USD "}) {
    SCOPED_TRACE(std::string("'") + code + "'");
    storeDirectly(*engine, "UPDATE transactions SET currency = '" + std::string(code) + "' WHERE id = 'u1'");
    Json args = {{"today", "2025-12-06"}, {"now", kNow}, {"localOffsetMinutes", 60}, {"form", {{"doplata", ""}}}};
    const Json first = ok(*engine, "rebalancing.session", args);
    EXPECT_EQ(first["fxPairs"], Json({"USD|2025-01-02", "USD|2025-12-06"}));
    // The rates the page looks up: one for each pair asked.
    Json fxT1 = Json::object();
    for (const auto& pair : first["fxPairs"]) {
      std::string p = pair;
      std::string date = p.substr(p.find('|') + 1);
      fxT1[p.substr(0, p.find('|'))][date] = rateOn.count(date) ? Json(rateOn.at(date)) : Json(nullptr);
    }
    args["fxT1"] = fxT1;
    const Json s = ok(*engine, "rebalancing.session", args);
    ASSERT_EQ(s["output"]["status"], "ok") << s["output"].dump();
    Json sale;
    for (const auto& t : s["output"]["trades"])
      if (t["ticker"] == "U") sale = t;
    ASSERT_EQ(sale["units"], "9") << s["output"].dump();
    EXPECT_EQ(sale["belka"], (Json{{"unknownCost", false},
                                   {"tax", {{"amount", "36.9189"}, {"currency", "PLN"}}},
                                   {"gain", {{"amount", "194.31"}, {"currency", "PLN"}}},
                                   {"approximateFx", false}}));
  }
}

// The form's fields take any number of digits; the longest a decimal holds gives a plan (or the
// field's own blocker), not a failure of the whole session on the decimal's longer text form.
TEST_F(RebalancingSession, TheLongestNumbersTheFieldsTakeGiveAnAnswer) {
  const std::string longest(Decimal::kMaxNumeralLength, '9');
  struct Case {
    const char* field;
    Json form;
  } cases[] = {
      {"doplata", {{"doplata", longest}}},
      {"minTrade", {{"doplata", ""}, {"minTrade", longest}}},
      {"priceOverrides", {{"doplata", ""}, {"priceOverrides", {{"A", longest}}}}},
      {"avgPriceOverrides", {{"doplata", ""}, {"avgPriceOverrides", {{"A", longest}}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    const Json answer = ok(*engine, "rebalancing.session",
                           {{"today", "2025-12-06"}, {"now", kNow}, {"localOffsetMinutes", 60}, {"form", c.form}});
    EXPECT_TRUE(answer.contains("output")) << answer.dump().substr(0, 400);
  }
}

// Each lot is dated by the offset in force at its own instant: a purchase at 00:30 on a July night in
// Warsaw keeps its day when the session runs in winter.
TEST_F(RebalancingSession, LotsAreDatedByTheOffsetOfTheirOwnInstant) {
  const std::int64_t summerNight = *dates::parseIsoDate("2025-07-14") + 22 * 3'600'000 + 30 * 60'000;  // 00:30 +2
  insert("transactions", {{"id", "t4"},
                          {"assetId", "A"},
                          {"accountId", "reg"},
                          {"type", "BUY"},
                          {"date", summerNight},
                          {"quantity", 1},
                          {"price", 100},
                          {"fee", 0},
                          {"currency", "PLN"},
                          {"fxRate", 1}});
  EXPECT_EQ(ok(*engine, "rebalancing.lotsFrom"), kJan2);
  const Json warsaw = Json::array({{{"from", kJan2}, {"offsetMinutes", 60}},
                                   {{"from", *dates::parseIsoDate("2025-03-30") + 3'600'000}, {"offsetMinutes", 120}},
                                   {{"from", *dates::parseIsoDate("2025-10-26") + 3'600'000}, {"offsetMinutes", 60}}});
  auto lotDays = [&](const Json& offsets) {
    Json args = {{"today", "2025-12-06"}, {"now", kNow}, {"localOffsetMinutes", 60}, {"form", {{"doplata", ""}}}};
    if (!offsets.is_null()) args["localOffsets"] = offsets;
    std::vector<std::string> out;
    const Json answer = ok(*engine, "rebalancing.session", args);
    for (const auto& lot : answer["input"]["costLots"]["reg|A"]["lots"]) out.push_back(lot["date"]);
    return out;
  };
  EXPECT_EQ(lotDays(warsaw), (std::vector<std::string>{"2025-01-02", "2025-07-15"}));
  // Without the offsets every instant takes the offset of now.
  EXPECT_EQ(lotDays(nullptr), (std::vector<std::string>{"2025-01-02", "2025-07-14"}));
  EXPECT_EQ(err(*engine, "rebalancing.session",
                {{"today", "2025-12-06"}, {"now", kNow}, {"localOffsetMinutes", 60}, {"localOffsets", 60}})["fields"],
            (Json{{"localOffsets", "not a list"}}));
}

// A purchase dated in a year below 1000 (a year typed short, 0202 for 2020) still gives its lot a
// date the plan reads: the whole plan is not refused for one such row.
TEST_F(RebalancingSession, LotsOfEarlyYearsKeepAFullDate) {
  insert("transactions", {{"id", "t4"},
                          {"assetId", "A"},
                          {"accountId", "reg"},
                          {"type", "BUY"},
                          {"date", *dates::parseIsoDate("0202-06-01")},
                          {"quantity", 1},
                          {"price", 100},
                          {"fee", 0},
                          {"currency", "PLN"},
                          {"fxRate", 1}});
  for (int offset : {60, -480}) {
    SCOPED_TRACE(offset);
    const Json answer =
        ok(*engine, "rebalancing.session",
           {{"today", "2025-12-06"}, {"now", kNow}, {"localOffsetMinutes", offset}, {"form", {{"doplata", ""}}}});
    const Json& lots = answer["input"]["costLots"]["reg|A"]["lots"];
    ASSERT_FALSE(lots.empty()) << answer["input"].dump();
    EXPECT_EQ(lots[0]["date"], offset > 0 ? "0202-06-01" : "0202-05-31");
    Json plan = ok(*engine, "rebalancing.compute", {{"input", answer["input"]}});
    EXPECT_NE(plan["status"], "blocked") << plan.dump();
  }
}

TEST_F(RebalancingSession, FormBlockersAndFallbacks) {
  Json s = ok(*engine, "rebalancing.session",
              {{"today", "2025-12-06"},
               {"now", kNow},
               {"localOffsetMinutes", 60},
               {"form",
                {{"doplata", "1000,555"},
                 {"preset", "RELATIVE"},
                 {"threshold", "x"},
                 {"minTrade", ""},
                 {"priceOverrides", {{"A", "0"}, {"B", " "}}}}}});
  Json codes = Json::array();
  for (const auto& b : s["preview"]["blockers"]) codes.push_back(b["code"]);
  EXPECT_EQ(codes, Json({"INVALID_DOPLATA", "INVALID_TOLERANCE", "INVALID_OVERRIDE"}));
  EXPECT_EQ(s["input"]["tolerance"],
            (Json{{"preset", "RELATIVE"}, {"threshold", "25"}, {"minTrade", {{"amount", "0"}, {"currency", "PLN"}}}}));
  EXPECT_EQ(s["input"]["doplata"]["amount"], "0");
  EXPECT_EQ(s["overrideRows"]["price"], Json({"A", "B"}));
}

// The weights the editor shows are the net worth's values: the prices the valuation was given (not the
// cached ones the session falls back to), manual prices included, and only weighted assets counted.
TEST_F(RebalancingSession, CurrentWeightsComeFromTheNetWorth) {
  insert("assets", {{"id", "D"}, {"ticker", "D"}, {"name", "D"}, {"type", "ETF"}});
  insert("assets", {{"id", "H"}, {"ticker", "H"}, {"name", "Dom"}, {"type", "REAL_ESTATE"}});
  insert("assets",
         {{"id", "M"}, {"ticker", "M"}, {"name", "Obraz"}, {"type", "STOCK"}, {"metadata", {{"isManual", true}}}});
  buy("t4", "reg", "D", 5);
  buy("t5", "reg", "H", 1);
  buy("t6", "reg", "M", 1);
  auto pricedAt = [](double a) {
    return Json{{"A", {{"price", a}, {"currency", "PLN"}}},
                {"B", {{"price", 100}, {"currency", "PLN"}}},
                {"C", {{"price", 100}, {"currency", "PLN"}}},
                {"D", {{"price", 200}, {"currency", "PLN"}}},
                {"H", {{"price", 900000}, {"currency", "PLN"}}}};
  };
  auto weightsAt = [&](const Json& answers) {
    return ok(*engine, "rebalancing.session",
              {{"today", "2025-12-06"},
               {"now", kNow},
               {"localOffsetMinutes", 60},
               {"form", {{"doplata", ""}}},
               {"answers", answers}})["weights"];
  };
  // A 20 x 120 (the cache says 150), B, C and D 1000 each: 5400 in all.
  Json w = weightsAt(pricedAt(120));
  EXPECT_EQ(w["targets"]["A"].get<std::string>().substr(0, 7), "44.4444");
  EXPECT_EQ(w["targets"]["B"].get<std::string>().substr(0, 7), "18.5185");
  ASSERT_EQ(w["outside"].size(), 1u) << w.dump();
  EXPECT_EQ(w["outside"][0]["ticker"], "D");
  EXPECT_EQ(w["outside"][0]["weight"], w["outsideTotal"]);
  EXPECT_EQ(w["held"], Json({"A", "B", "C", "D"}));

  // A without a price: its weight is unknown, the others share what is known, and it is listed last.
  Json answers = pricedAt(0);
  answers["A"] = {{"error", "offline"}};
  w = weightsAt(answers);
  EXPECT_TRUE(w["targets"]["A"].is_null());
  EXPECT_EQ(w["targets"]["B"].get<std::string>().substr(0, 7), "33.3333");
  EXPECT_EQ(w["held"], Json({"B", "C", "D", "A"}));

  // Nothing valued: every weight is unknown, a target without holdings too.
  w = weightsAt(Json::object());
  EXPECT_TRUE(w["targets"]["B"].is_null());
  EXPECT_TRUE(w["outsideTotal"].is_null());
}

TEST(RebalancingWeights, BondSeriesGroupByTypeAndUnknownValuesSpreadToTheGroup) {
  auto d = [](const char* text) { return std::optional<Decimal>(Decimal::fromText(text)); };
  // Two EDO series add up to one weight; a target held nowhere weighs 0.
  TargetWeights w = currentTargetWeights(
      {"EDO", "X"},
      {{"EDO0434", d("300")}, {"EDO0535", d("200")}, {"Z", d("250")}, {"Y", d("250")}, {"Q", std::nullopt}});
  EXPECT_EQ(w.targets.at("EDO")->toString(), "50");
  EXPECT_EQ(w.targets.at("X")->toString(), "0");
  ASSERT_EQ(w.outside.size(), 3u);
  EXPECT_EQ(w.outside[0].ticker, "Y");  // equal values by ticker, unknown last
  EXPECT_EQ(w.outside[1].ticker, "Z");
  EXPECT_EQ(w.outside[2].ticker, "Q");
  EXPECT_FALSE(w.outside[2].weight);
  EXPECT_EQ(w.outsideTotal->toString(), "50");
  EXPECT_EQ(w.held, (std::vector<std::string>{"EDO", "Y", "Z", "Q"}));

  // One series without a value makes the whole bond type unknown.
  w = currentTargetWeights({"EDO"}, {{"EDO0434", d("300")}, {"EDO0535", std::nullopt}, {"Z", d("100")}});
  EXPECT_FALSE(w.targets.at("EDO"));
  EXPECT_EQ(w.outside[0].weight->toString(), "100");
}

}  // namespace
}  // namespace vexilor::rebalancing
