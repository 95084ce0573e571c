#include <gtest/gtest.h>

#include "demo/demo_seed.h"
#include "test_support.h"

namespace vexilor::testing {
namespace {

// 12 December 2026, 10:00 UTC; an hour ahead locally.
constexpr std::int64_t kDecember12 = 1'797'069'600'000;

class DemoSeed : public ::testing::Test {
 protected:
  void SetUp() override {
    engine = makeEngine();
    startUp(*engine, false);
    summary =
        ok(*engine, "demo.seed", {{"now", kDecember12}, {"localOffsetMinutes", 60}, {"sheetsHost", "docs.example"}});
  }
  Json select(const char* table, const Json& where = Json::object()) {
    return ok(*engine, "rows.select", {{"table", table}, {"where", where}});
  }
  std::string assetId(const char* ticker) { return select("assets", {{"ticker", ticker}})[0]["id"]; }
  std::unique_ptr<Engine> engine;
  Json summary;
};

TEST(DemoDates, MonthEndsShiftToTheirLastWeekday) {
  EXPECT_EQ(demo::shiftMonthEnd("2026-10-30", 1), "2026-11-30");
  EXPECT_EQ(demo::shiftMonthEnd("2024-10-31", 1), "2024-11-29");  // 30 November 2024 is a Saturday
  EXPECT_EQ(demo::shiftMonthEnd("2025-10-31", 1), "2025-11-28");  // 30 November 2025 is a Sunday
  EXPECT_EQ(demo::shiftMonthEnd("2026-10-30", 2), "2026-12-31");
  EXPECT_EQ(demo::demoPurchasePlan(25).size(), 32u);
}

TEST_F(DemoSeed, DatesFollowTheCurrentMonth) {
  EXPECT_EQ(summary["shift"], 1);
  EXPECT_EQ(summary["historyRows"], 225);
  EXPECT_EQ(select("priceHistory", {{"ticker", "DEMOSWIAT"}, {"date", "2026-11-30"}}).size(), 1u);
  EXPECT_EQ(select("priceHistory", {{"ticker", "DEMOSWIAT"}, {"date", "2024-11-29"}}).size(), 1u);
  EXPECT_EQ(select("priceHistory", {{"ticker", "DEMOINDEKS"}}).size(), 25u);
  EXPECT_TRUE(select("assets", {{"ticker", "DEMOINDEKS"}}).empty());
  EXPECT_EQ(setting(*engine, "benchmark_ticker"), "DEMOINDEKS");
  EXPECT_EQ(select("retirementLimits", {{"kind", "IKE"}})[0]["year"], 2026);
}

TEST_F(DemoSeed, PurchasesAndTheirAutomaticDeposits) {
  EXPECT_EQ(summary["purchases"], 32);
  EXPECT_EQ(select("transactions", {{"type", "BUY"}}).size(), 32u);
  Json deposits = select("transactions", {{"type", "DEPOSIT"}});
  ASSERT_EQ(deposits.size(), 32u);
  for (const Json& deposit : deposits) {
    EXPECT_EQ(deposit["notes"], "Dopłata do zakupu");
    EXPECT_FALSE(deposit["fundedTxId"].is_null());
  }

  Json tech = select("transactions", {{"assetId", assetId("DEMOTECH")}});
  ASSERT_EQ(tech.size(), 1u);
  EXPECT_EQ(tech[0]["date"], 1'764'331'200'000);  // Friday 28 November 2025, 12:00 UTC
  EXPECT_EQ(tech[0]["quantity"], 10);
  EXPECT_DOUBLE_EQ(tech[0]["price"].get<double>(), 78.18);
  Json general = select("accounts", {{"name", "DEMO Ogólne"}});
  ASSERT_EQ(general.size(), 1u);
  EXPECT_EQ(general[0]["institution"], "Portfel");
  Json onGeneral = select("transactions", {{"accountId", general[0]["id"]}});
  ASSERT_EQ(onGeneral.size(), 2u);
  EXPECT_DOUBLE_EQ(onGeneral[1]["price"].get<double>() + onGeneral[0]["price"].get<double>(), 781.80 + 78.18);

  Json usa = select("transactions", {{"assetId", assetId("DEMOUSA")}});
  EXPECT_EQ(usa[0]["quantity"], 14);
  EXPECT_DOUBLE_EQ(usa[0]["price"].get<double>(), 205.99);
}

TEST_F(DemoSeed, PriceStatusCountsTheSeededPricesAsAnswered) {
  // The demo shows a price for every holding and the benchmark: its status says so, with no problem.
  Json status = ok(*engine, "priceStatus.snapshot", {{"now", kDecember12 + 60'000}})["summary"];
  EXPECT_EQ(status["overall"]["kind"], "ok");
  ASSERT_EQ(status["sources"].size(), 1u);
  EXPECT_EQ(status["sources"][0]["state"], "ok");
  EXPECT_EQ(status["sources"][0]["ok"].size(), 9u);
  EXPECT_TRUE(status["sources"][0]["missing"].empty());
  for (const Json& ticker : status["tickers"]) EXPECT_EQ(ticker["state"], "ok") << ticker["ticker"];
}

TEST_F(DemoSeed, NetWorthIsTheHoldingsAtTheirCurrentPrices) {
  // Every purchase is paid by its own deposit, so the cash nets to zero and the net worth is the
  // holdings valued at the sheet's prices: 32,272.79 PLN bought for 28,086.50 PLN.
  // The page hands the core the latest prices it read: here the market cache the seed filled.
  Json answers = Json::object();
  for (const Json& row : select("marketCache"))
    answers[row["ticker"].get<std::string>()] = {{"price", row["price"]}, {"currency", row["currency"]}};
  Json breakdown =
      ok(*engine, "valuation.netWorth", {{"now", kDecember12}, {"today", "2026-12-12"}, {"answers", answers}});
  EXPECT_EQ(breakdown["totalNetWorth"]["amount"], "32272.79");
  EXPECT_EQ(breakdown["assetValuation"]["totalCost"]["amount"], "28086.5");
  EXPECT_EQ(breakdown["totalCash"]["amount"], "0");
}

}  // namespace
}  // namespace vexilor::testing
