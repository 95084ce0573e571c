// Tests of record-level access: names outside the schema, value forms, filters and orders.
#include <gtest/gtest.h>

#include "test_support.h"

namespace vexilor::testing {
namespace {

TEST(Rows, NamesOutsideTheSchemaAreRefusedNotRun) {
  auto engine = makeEngine();
  startUp(*engine, false);
  EXPECT_EQ(err(*engine, "rows.select", {{"table", "accounts; DROP TABLE assets"}})["message"],
            "Unknown table accounts; DROP TABLE assets");
  Json e = err(*engine, "rows.select", {{"table", "accounts"}, {"where", {{"name = name OR 1", 1}}}});
  EXPECT_EQ(e["fields"]["name = name OR 1"], "unknown field");
  err(*engine, "rows.select", {{"table", "accounts"}, {"orderBy", {{{"field", "id; DELETE FROM accounts"}}}}});
  // Values are bound, never spliced.
  EXPECT_EQ(ok(*engine, "rows.count", {{"table", "accounts"}, {"where", {{"name", "x' OR '1'='1"}}}}), 0);
  EXPECT_EQ(ok(*engine, "rows.count", {{"table", "accounts"}}), 1);
}

TEST(Rows, RecordsUseFieldNamesJsonValuesAndMilliseconds) {
  auto engine = makeEngine();
  startUp(*engine, false);
  Json written = ok(*engine, "rows.insert",
                    {{"table", "priceSources"},
                     {"now", kNow},
                     {"values",
                      {{"name", "Arkusz"},
                       {"kind", "sheet"},
                       {"urlTemplate", "https://example/{TICKER}"},
                       {"mapping", {{"price", "$.close"}}},
                       {"assetTypes", {"STOCK", "ETF"}},
                       {"tickerMap", Json::object()},
                       {"position", 0}}}});
  EXPECT_EQ(written["id"].get<std::string>().size(), 24u);
  Json row = ok(*engine, "rows.select", {{"table", "priceSources"}})[0];
  EXPECT_EQ(row["assetTypes"], Json::array({"STOCK", "ETF"}));
  EXPECT_EQ(row["mapping"]["price"], "$.close");
  EXPECT_EQ(row["minRefreshMinutes"], 60);  // the column default
  EXPECT_EQ(row["createdAt"], kNow);
  EXPECT_TRUE(row["headers"].is_null());

  ok(*engine, "rows.insert",
     {{"table", "networkLogs"},
      {"now", kNow},
      {"values", {{"timestamp", 1700000000999}, {"url", "https://x"}, {"method", "GET"}, {"purpose", "bond-data"}}}});
  Json log = ok(*engine, "rows.select", {{"table", "networkLogs"}})[0];
  EXPECT_EQ(log["timestamp"], 1700000000000);  // stored as whole seconds
  EXPECT_EQ(log["hasSecret"], 0);
  EXPECT_EQ(scalar(*engine, "SELECT timestamp FROM network_logs"), "1700000000");
}

TEST(Rows, FiltersOrdersAndLimits) {
  auto engine = makeEngine();
  startUp(*engine);
  Json rows = ok(*engine, "rows.select",
                 {{"table", "assets"},
                  {"where", {{"type", "ETF"}, {"subPortfolioId", nullptr}}},
                  {"orderBy", {{{"field", "ticker"}, {"desc", true}}}},
                  {"limit", 2}});
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["ticker"], "VWCE.DE");
  EXPECT_EQ(rows[1]["ticker"], "VUSA.DE");
  EXPECT_EQ(ok(*engine, "rows.delete", {{"table", "assets"}, {"where", {{"type", "ETF"}}}}), 5);
  EXPECT_EQ(ok(*engine, "rows.count", {{"table", "assets"}}), 26);
}

}  // namespace
}  // namespace vexilor::testing
