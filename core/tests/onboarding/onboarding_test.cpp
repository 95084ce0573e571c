// The onboarding guide: the probe over stored records and the decision over the probe.
#include <gtest/gtest.h>

#include "test_support.h"

namespace vexilor::testing {
namespace {

// The offset in minutes that the probe takes as localOffsetMinutes; Warsaw is UTC+1 in December,
// so 60.
constexpr std::int64_t kWarsaw = 60;
// kNow is 2025-12-06 06:46 in Warsaw; the local day began at 2025-12-05T23:00Z.
constexpr std::int64_t kLocalMidnight = 1'764'975'600'000;
// One hour in milliseconds (3 600 × 1000), matching the millisecond timestamps of kNow and
// kLocalMidnight.
constexpr std::int64_t kHour = 3'600'000;

// Runs on a started engine whose database already holds an account; the helpers write records
// straight into tables, and probe and decide drive the two onboarding calls at the fixed kNow.
class Guide : public StartedEngine {
 protected:
  void SetUp() override {
    StartedEngine::SetUp();
    // Every purchase in a test goes to this first account; the new-database test expects exactly
    // one to exist.
    account_ = scalar(*engine, "SELECT id FROM accounts LIMIT 1");
  }
  // The name repeats the ticker; with the default STOCK type and empty metadata the asset is
  // priceable unless a test passes another type or isManual.
  void asset(const std::string& id, const std::string& ticker, const std::string& type = "STOCK",
             const Json& metadata = Json::object()) {
    insert("assets", {{"id", id}, {"ticker", ticker}, {"name", ticker}, {"type", type}, {"metadata", metadata}});
  }
  // Each purchase is at price 10 in the fixture's account; only the date and quantity vary, since
  // the guide looks at when things were bought, not at what they cost.
  void buy(const std::string& id, const std::string& assetId, std::int64_t date, double quantity = 1) {
    insert("transactions", {{"id", id},
                            {"assetId", assetId},
                            {"accountId", account_},
                            {"type", "BUY"},
                            {"date", date},
                            {"quantity", quantity},
                            {"price", 10}});
  }
  // One CSV source covering STOCK assets only; storing it is what turns sourceDone true and gives
  // default-type assets a source.
  void stockSource() {
    insert("priceSources", {{"id", "api"},
                            {"name", "API"},
                            {"kind", "csv"},
                            {"urlTemplate", "https://prices.test/q?s={TICKER}"},
                            {"mapping", {{"priceColumn", "close"}, {"dateColumn", "date"}, {"currency", "PLN"}}},
                            {"assetTypes", {"STOCK"}},
                            {"position", 1}});
  }
  // Writes a single close through the engine's own upsert, enough for the probe to treat the
  // ticker as priced or as having history.
  void history(const std::string& ticker) {
    ok(*engine, "prices.upsertHistory",
       {{"rows", Json::array({{{"ticker", ticker}, {"date", "2025-11-03"}, {"close", 1}, {"currency", "PLN"}}})},
        {"source", "import"}});
  }
  // The offset decides where the local day begins, so it changes which purchases count as dated.
  Json probe(std::int64_t offset = kWarsaw) {
    return ok(*engine, "onboarding.probe", {{"now", kNow}, {"localOffsetMinutes", offset}});
  }
  // Each decision is taken over a fresh probe, so it reflects whatever the test has stored so far.
  Json decide() { return ok(*engine, "onboarding.decide", {{"probe", probe()}}); }
  std::string account_;
};

// Assets alone leave hasData false; only transactions end the start card.
TEST_F(Guide, NewDatabaseShowsTheStartCardEvenWithAssets) {
  asset("a", "AAA");
  Json p = probe();
  EXPECT_FALSE(p["hasData"]);
  EXPECT_EQ(p["accountCount"], 1);
  EXPECT_EQ(decide(), Json({{"card", "start"}, {"items", {{"sourceDone", false}, {"sourceSkipped", false}}}}));

  ok(*engine, "onboarding.skipSource", {{"now", kNow}});
  // The skip is stored as the time passed in, as a string setting, not as the real clock.
  EXPECT_EQ(setting(*engine, "guide_source_skipped_at"), std::to_string(kNow));
  EXPECT_EQ(decide()["items"], Json({{"sourceDone", false}, {"sourceSkipped", true}}));
  stockSource();
  // Adding a source after the skip does not clear the skip; the two flags are independent.
  EXPECT_EQ(decide()["items"], Json({{"sourceDone", true}, {"sourceSkipped", true}}));
}

TEST_F(Guide, StepsDisappearAsTheirConditionsAreMet) {
  asset("a", "AAA");
  buy("t1", "a", kLocalMidnight + kHour);  // today: not a dated purchase
  // With one purchase made today, every gap shows in fixed order: AAA is held without a price,
  // there is only one account, nothing was bought before today and there is no benchmark history.
  EXPECT_EQ(decide(), Json::parse(R"({"card": "next", "items": [{"id": "unpriced", "count": 1}, {"id": "accounts"},
                                    {"id": "purchaseDates"}, {"id": "benchmarkHistory"}]})"));

  buy("t2", "a", kLocalMidnight - kHour);  // yesterday evening
  stockSource();
  history("AAA");
  insert("accounts", {{"id", "ike"}, {"name", "IKE"}, {"institution", "Bank"}, {"type", "IKE"}});
  // AAA now has history, a second account exists and one purchase predates today, so only the
  // benchmark gap remains.
  EXPECT_EQ(decide(), Json::parse(R"({"card": "next", "items": [{"id": "benchmarkHistory"}]})"));

  // The benchmark ticker is read from the settings, so the test follows whatever ticker the engine
  // uses by default.
  history(ok(*engine, "settings.getBenchmarkTicker").get<std::string>());
  EXPECT_EQ(decide(), Json::parse(R"({"card": null, "items": []})"));

  // After hiding, the probe reports hidden and hasData false although transactions exist, and no
  // card is shown.
  ok(*engine, "onboarding.hide", {{"now", kNow}});
  Json hidden = probe();
  EXPECT_TRUE(hidden["hidden"]);
  EXPECT_FALSE(hidden["hasData"]);
  EXPECT_EQ(decide()["card"], nullptr);
}

TEST_F(Guide, DatedPurchaseFollowsTheLocalDay) {
  asset("a", "AAA");
  // 09:00Z on the 5th: in Warsaw the day before; in San Francisco (UTC-8) 01:00 today, the 5th.
  buy("t", "a", kLocalMidnight - 14 * kHour);
  // 09:00Z on the 5th is 10:00 in Warsaw, before the local midnight of the 6th, so the purchase
  // counts as dated.
  EXPECT_TRUE(probe(kWarsaw)["hasDatedPurchases"]);
  // At UTC-8, kNow (05:46Z on the 6th) is 21:46 on the 5th, the same local day as the purchase.
  EXPECT_FALSE(probe(-480)["hasDatedPurchases"]);
}

TEST_F(Guide, CountsHeldPriceableAssetsWithoutAPrice) {
  asset("s", "SRC");                                        // covered by the source and priced
  asset("n", "NEVER");                                      // covered, never priced
  asset("c", "CACHED", "CRYPTO");                           // no source, only a cached price: still unpriced
  asset("m", "FLAT", "REAL_ESTATE", {{"isManual", true}});  // manual: not a candidate
  asset("b", "EDO0135", "BOND");                            // treasury bond: priced by the program
  asset("x", "SOLD");                                       // sold out: not held
  asset("k", "CASHLIKE", "CASH");                           // not priceable
  // Each asset except SOLD gets one purchase yesterday; SOLD is bought and then sold at the same
  // time, leaving it with no holding.
  for (const char* id : {"s", "n", "c", "m", "b", "k"}) buy(std::string("t") + id, id, kLocalMidnight - kHour);
  buy("tx", "x", kLocalMidnight - kHour);
  insert("transactions", {{"id", "sx"},
                          {"assetId", "x"},
                          {"accountId", account_},
                          {"type", "SELL"},
                          {"date", kLocalMidnight - kHour},
                          {"quantity", 1},
                          {"price", 10}});
  // The source covers STOCK only, so it reaches SRC and NEVER, and only SRC is given history.
  stockSource();
  history("SRC");
  insert("marketCache", {{"ticker", "CACHED"}, {"price", 4.25}, {"currency", "PLN"}, {"timestamp", kNow}});
  EXPECT_EQ(probe()["assetsWithoutPrice"], 2);  // NEVER and CACHED
}

// The decision is taken from the probe passed in; fields left out act as false or zero, as the
// gaps case shows by omitting hasDatedPurchases and hasBenchmarkHistory yet getting both items.
TEST(GuideDecision, FromTheProbeAlone) {
  auto engine = makeEngine(false);
  struct Case {
    const char* label;
    Json probe;
    Json expected;
  };
  const Case cases[] = {
      {"hidden wins over everything",
       {{"hidden", true}, {"hasData", false}},
       {{"card", nullptr}, {"items", Json::array()}}},
      {"no transactions: start",
       {{"hasData", false}, {"hasPriceSource", true}, {"sourceSkipped", true}},
       {{"card", "start"}, {"items", {{"sourceDone", true}, {"sourceSkipped", true}}}}},
      {"all gaps in order",
       {{"hasData", true}, {"accountCount", 0}, {"assetsWithoutPrice", 3}},
       Json::parse(R"({"card": "next", "items": [{"id": "unpriced", "count": 3}, {"id": "accounts"},
                   {"id": "purchaseDates"}, {"id": "benchmarkHistory"}]})")},
      {"nothing missing",
       {{"hasData", true}, {"accountCount", 2}, {"hasDatedPurchases", true}, {"hasBenchmarkHistory", true}},
       {{"card", nullptr}, {"items", Json::array()}}},
  };
  // The label is streamed into the failure message, so a failing case names itself.
  for (const auto& c : cases) EXPECT_EQ(ok(*engine, "onboarding.decide", {{"probe", c.probe}}), c.expected) << c.label;
  // A field of the wrong type is refused with invalid_argument rather than read as true.
  EXPECT_EQ(err(*engine, "onboarding.decide", {{"probe", {{"hasData", "yes"}}}})["code"], "invalid_argument");
}

}  // namespace
}  // namespace vexilor::testing
