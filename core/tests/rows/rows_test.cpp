// Tests of record-level access: names outside the schema, value forms, filters and orders.
#include <gtest/gtest.h>

#include "sqlite/connection.h"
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

// A text cell stored as bytes (another program's file) is handed out as the text they spell, not as a
// byte array the page would show as "[object Object]" or fail to draw; its JSON is read as JSON.
TEST(Rows, TextStoredAsBytesReadsAsText) {
  auto engine = makeEngine();
  startUp(*engine, false);
  ok(*engine, "rows.insert",
     {{"table", "assets"},
      {"now", kNow},
      {"values", {{"id", "a"}, {"ticker", "AAA"}, {"name", "Alfa"}, {"type", "ETF"}, {"metadata", Json::object()}}}});
  storeDirectly(*engine, "UPDATE assets SET name = x'41ff42', metadata = CAST('{\"currency\":\"EUR\"}' AS BLOB)");
  Json asset = ok(*engine, "rows.select", {{"table", "assets"}})[0];
  EXPECT_EQ(asset["name"], std::string("A\xff") + "B");
  EXPECT_EQ(asset["metadata"], Json({{"currency", "EUR"}}));
}

std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Replaces one asset's stored metadata text, as a damaged or hostile image would hold it.
void storeMetadata(Engine& engine, const std::string& ticker, const std::string& text) {
  auto conn = openCopy(engine);
  sqlite::Statement update(conn, "UPDATE assets SET metadata = ? WHERE ticker = ?");
  update.bindAll({text, ticker});
  update.run();
  const std::vector<std::uint8_t> image = conn.serialize();
  engine.open(image.data(), image.size());
}

TEST(Rows, DeepJsonIsReadAsInvalidForItsRecordAndRefusedAsArguments) {
  auto engine = makeEngine();
  startUp(*engine, false);
  for (const char* ticker : {"DEEP", "FINE"})
    ok(*engine, "rows.insert",
       {{"table", "assets"},
        {"now", kNow},
        {"values", {{"ticker", ticker}, {"name", ticker}, {"type", "ETF"}, {"metadata", {{"currency", "EUR"}}}}}});
  for (std::size_t depth : {kMaxJsonDepth + 1, std::size_t{3000}, std::size_t{100000}}) {
    storeMetadata(*engine, "DEEP", nested(depth));
    Json assets = ok(*engine, "rows.select", {{"table", "assets"}, {"orderBy", {{{"field", "ticker"}}}}});
    EXPECT_EQ(assets[0]["metadata"], nested(depth)) << depth;  // handed out as the damaged text it is
    EXPECT_EQ(assets[1]["metadata"], Json({{"currency", "EUR"}}));
    // The readers of metadata treat it as missing rather than failing.
    EXPECT_EQ(ok(*engine, "market.searchLocal", {{"text", "DEEP"}})[0]["currency"], "USD");
    EXPECT_EQ(ok(*engine, "market.routeFor", {{"ticker", "DEEP"}})["kind"], "none");
    // The same inside an object: the readers that keep part of it (the settings form, the history import)
    // drop it as damaged too.
    storeMetadata(*engine, "DEEP", R"({"currency":)" + nested(depth) + "}");
    const std::string history =
        "#vexilor:historia_mies:v1\r\nTicker,Data,Cena,Min,Max,Waluta\r\nDEEP,2024-01-31,10,,,PLN\r\n";
    EXPECT_EQ(ok(*engine, "priceImport.parse", {{"text", history}})["instruments"][0]["ticker"], "DEEP") << depth;
    Json deepId = ok(*engine, "rows.select", {{"table", "assets"}, {"where", {{"ticker", "DEEP"}}}})[0]["id"];
    Json form = {{"ticker", "DEEP"},
                 {"type", "ETF"},
                 {"valuation", ""},
                 {"dividendPerShare", "1,5"},
                 {"managementMode", "GLOBAL"}};
    ok(*engine, "assetHub.saveSettings",
       {{"assetId", deepId}, {"form", form}, {"now", kNow}, {"localOffsetMinutes", 60}});
    EXPECT_EQ(ok(*engine, "rows.select", {{"table", "assets"}, {"where", {{"ticker", "DEEP"}}}})[0]["metadata"],
              Json({{"dividendPerShare", "1.5"}}))
        << depth;
    storeMetadata(*engine, "DEEP", nested(depth));

    if (depth <= kMaxArgumentJsonDepth) continue;
    Json refused = Json::parse(engine->callText("network.buildEntry", R"({"url":)" + nested(depth) + "}"));
    EXPECT_EQ(refused["error"]["code"], "invalid_argument") << depth << refused.dump().substr(0, 300);
    EXPECT_EQ(refused["error"]["message"], "Arguments are nested more than 256 levels deep");
  }
  // At the limit a stored value reads as itself, and arguments carrying it are accepted.
  storeMetadata(*engine, "DEEP", nested(kMaxJsonDepth));
  EXPECT_EQ(ok(*engine, "rows.select", {{"table", "assets"}, {"where", {{"ticker", "DEEP"}}}})[0]["metadata"],
            Json::parse(nested(kMaxJsonDepth)));
  Json entry = Json::parse(engine->callText(
      "network.buildEntry", R"({"url":"https://x.test/","purpose":"feedback","at":1,"responseTimeMs":1,"extra":)" +
                                nested(kMaxArgumentJsonDepth - 1) + "}"));
  EXPECT_TRUE(entry.contains("result")) << entry.dump().substr(0, 200);
  // Nothing is written that would read back as damaged for its depth.
  Json tooDeep = Json::parse(nested(kMaxJsonDepth + 1));
  EXPECT_EQ(err(*engine, "rows.update",
                {{"table", "assets"}, {"where", {{"ticker", "FINE"}}}, {"set", {{"metadata", tooDeep}}}})["message"],
            "Invalid value for assets.metadata");
}

}  // namespace
}  // namespace vexilor::testing
