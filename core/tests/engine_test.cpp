// Tests of the engine: images in and out, the error envelope, savepoints and the typed operation list.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <stdexcept>

#include "db/labels.h"
#include "db/schema.h"
#include "test_support.h"
#include "util/error.h"
#include "util/ids.h"

namespace vexilor::testing {
namespace {

TEST(EngineImage, ExportAndReopenKeepsEveryRow) {
  auto engine = makeEngine();
  startUp(*engine);
  ok(*engine, "rows.insert",
     {{"table", "appSettings"}, {"now", kNow}, {"values", {{"key", "fx_source"}, {"value", "nbp"}}}});
  std::vector<std::uint8_t> image;
  ASSERT_TRUE(engine->exportImage(image).contains("result"));
  ASSERT_GT(image.size(), 4096u);

  auto other = makeEngine(false);
  Json opened = other->open(image.data(), image.size());
  ASSERT_FALSE(opened.contains("error")) << opened.dump();
  EXPECT_EQ(ok(*other, "rows.count", {{"table", "assets"}}), 31);
  EXPECT_EQ(ok(*other, "rows.select", {{"table", "appSettings"}, {"where", {{"key", "fx_source"}}}})[0]["value"],
            "nbp");
}

TEST(EngineImage, BytesSqliteCannotReadFailWithSqlitesOwnMessage) {
  auto engine = makeEngine(false);
  std::vector<std::uint8_t> junk(8192);
  for (std::size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<std::uint8_t>(i * 7919 % 251);
  Json opened = engine->open(junk.data(), junk.size());
  ASSERT_TRUE(opened.contains("error"));
  EXPECT_EQ(opened["error"]["code"], "sqlite");
  EXPECT_EQ(opened["error"]["message"], "file is not a database");
  EXPECT_FALSE(engine->isOpen());
  // The engine keeps working afterwards.
  EXPECT_FALSE(engine->open(nullptr, 0).contains("error"));
}

TEST(EngineImage, ZeroBytesOpenAnEmptyDatabase) {
  auto engine = makeEngine(false);
  std::uint8_t none = 0;
  ASSERT_FALSE(engine->open(&none, 0).contains("error"));
  startUp(*engine);
  EXPECT_EQ(ok(*engine, "rows.count", {{"table", "accounts"}}), 1);
}

TEST(EngineCalls, FailuresAnswerKindsNotAborts) {
  auto closed = makeEngine(false);
  EXPECT_EQ(err(*closed, "rows.count", {{"table", "assets"}})["code"], "not_initialized");
  EXPECT_EQ(err(*closed, "db.migrate")["message"], "Database not initialized");

  auto engine = makeEngine();
  EXPECT_EQ(err(*engine, "no.such")["code"], "unknown_operation");
  EXPECT_EQ(err(*engine, "db.seedAssets")["fields"]["now"], "missing");
  EXPECT_EQ(err(*engine, "db.seedAssets", {{"now", "soon"}})["code"], "invalid_argument");
  Json bad = Json::parse(engine->callText("rows.count", "{not json"));
  EXPECT_EQ(bad["error"]["message"], "Arguments are not valid JSON");
}

TEST(EngineCalls, AWriteThatFailsHalfWayLeavesNothing) {
  auto engine = makeEngine();
  startUp(*engine, false);
  std::string before = setting(*engine, "data_change_seq");
  Json two = Json::array({{{"ticker", "AAA"}, {"name", "A"}, {"type", "STOCK"}},
                          {{"ticker", "AAA"}, {"name", "duplicate"}, {"type", "STOCK"}}});
  Json error = err(*engine, "rows.insert", {{"table", "assets"}, {"now", kNow}, {"values", two}});
  EXPECT_EQ(error["code"], "sqlite");
  EXPECT_EQ(ok(*engine, "rows.count", {{"table", "assets"}}), 0);
  EXPECT_EQ(setting(*engine, "data_change_seq"), before);
}

TEST(EngineCalls, AChangeSpanRollsBackEveryOperationInIt) {
  auto engine = makeEngine();
  startUp(*engine, false);
  ok(*engine, "core.begin");
  ok(*engine, "rows.insert",
     {{"table", "assets"}, {"now", kNow}, {"values", {{"ticker", "X"}, {"name", "X"}, {"type", "ETF"}}}});
  ok(*engine, "core.begin");  // a nested change
  ok(*engine, "rows.delete", {{"table", "accounts"}, {"where", Json::object()}});
  ok(*engine, "core.commit");
  ok(*engine, "core.rollback");
  EXPECT_EQ(ok(*engine, "rows.count", {{"table", "assets"}}), 0);
  EXPECT_EQ(ok(*engine, "rows.count", {{"table", "accounts"}}), 1);
  EXPECT_EQ(err(*engine, "core.commit")["message"], "No change is open");
}

TEST(Ids, TwentyFourLowerCaseCharactersStartingWithALetter) {
  auto random = makeSystemRandom();
  std::set<std::string> seen;
  for (int i = 0; i < 2000; ++i) {
    std::string id = newId(*random);
    EXPECT_TRUE(isValidId(id)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 2000u);
  EXPECT_FALSE(isValidId("1bcdefghijklmnopqrstuvwx"));
  EXPECT_FALSE(isValidId("abcdefghijklmnopqrstuvwX"));
}

TEST(EngineLabels, EveryAssetTypeHasItsLabelInSchemaOrder) {
  auto engine = makeEngine(false);  // needs no database
  Json labels = ok(*engine, "db.assetTypeLabels");
  const auto& types = db::valueLists().front();
  ASSERT_EQ(types.name, "ASSET_TYPE_VALUES");
  std::vector<std::string> codes;
  for (const auto& [code, label] : labels.items()) codes.push_back(code);
  EXPECT_EQ(codes, std::vector<std::string>(types.values.begin(), types.values.end()));
  EXPECT_EQ(labels["REAL_ESTATE"], "Nieruchomości");
  EXPECT_EQ(db::assetTypeLabel("LIABILITY"), "Zobowiązania");
  EXPECT_EQ(db::assetTypeLabel("stock"), std::nullopt);
}

TEST(EngineBoundary, ListsEveryOperationWithItsAccessAndEveryErrorCode) {
  auto engine = makeEngine(false);
  const Json described = ok(*engine, "core.vocabulary");
  const Json& operations = described["operations"];
  EXPECT_EQ(operations.size(), engine->registry().names().size());
  EXPECT_EQ(operations["rows.insert"], "write");
  EXPECT_EQ(operations["rows.select"], "read");
  EXPECT_EQ(operations["dates.addDays"], "plain");
  EXPECT_EQ(operations["core.vocabulary"], "plain");
  // Every operation carries the prefix of its area: one dot, a known access.
  for (const auto& [name, access] : operations.items()) {
    EXPECT_EQ(std::count(name.begin(), name.end(), '.'), 1) << name;
    EXPECT_TRUE(access == "read" || access == "write" || access == "plain") << name;
  }

  const Json& codes = described["errorCodes"];
  ASSERT_EQ(codes.size(), kErrorCodes.size());
  std::set<std::string> distinct(codes.begin(), codes.end());
  EXPECT_EQ(distinct.size(), codes.size());
  for (ErrorCode code : kErrorCodes) EXPECT_TRUE(distinct.contains(std::string(errorCodeName(code))));
  // A failure crosses with its code's wire name.
  EXPECT_EQ(err(*engine, "no.such")["code"], "unknown_operation");
}

TEST(EngineBoundary, AnOperationNameIsRegisteredOnce) {
  Registry registry;
  registry.add("x.y", Access::Plain, [](Context&, const Json&) { return Json(nullptr); });
  EXPECT_THROW(registry.add("x.y", Access::Read, [](Context&, const Json&) { return Json(nullptr); }),
               std::logic_error);
}

}  // namespace
}  // namespace vexilor::testing
