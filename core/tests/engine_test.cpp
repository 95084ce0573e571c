// Tests of the engine: images in and out, the error envelope, savepoints and the typed operation list.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <span>
#include <stdexcept>

#include "api/arguments.h"
#include "db/labels.h"
#include "db/schema.h"
#include "sqlite/image_buffer.h"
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

// A save takes the image without a copy: SQLite lends its buffer, for a database opened empty as for one
// opened from an image. The bytes must be exactly what a copying export gives, before and after a change.
TEST(EngineImage, ExportViewMatchesTheCopiedImage) {
  auto fresh = makeEngine();
  startUp(*fresh);
  std::span<const std::uint8_t> view;
  std::vector<std::uint8_t> held;
  std::vector<std::uint8_t> copied;
  ASSERT_TRUE(fresh->exportImage(copied).contains("result"));
  auto reopened = makeEngine(false);
  ASSERT_FALSE(reopened->open(copied.data(), copied.size()).contains("error"));

  for (auto* engine : {fresh.get(), reopened.get()}) {
    for (int round = 0; round < 2; ++round) {
      ASSERT_TRUE(engine->exportImageView(view, held).contains("result"));
      ASSERT_TRUE(engine->exportImage(copied).contains("result"));
      EXPECT_TRUE(held.empty()) << (engine == fresh.get() ? "the empty-opened" : "the opened") << " image is lent";
      EXPECT_TRUE(std::equal(view.begin(), view.end(), copied.begin(), copied.end()));
      ok(*engine, "rows.insert",
         {{"table", "subPortfolios"}, {"now", kNow}, {"values", {{"name", "Portfel " + std::to_string(round)}}}});
    }
  }
  auto closed = makeEngine(false);
  EXPECT_EQ(closed->exportImageView(view, held)["error"]["code"], "not_initialized");
  EXPECT_TRUE(view.empty());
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

// A started database with enough price history to span many pages, exported.
std::vector<std::uint8_t> imageWithHistory() {
  auto engine = makeEngine();
  startUp(*engine, false);
  Json rows = Json::array();
  for (int day = 1; day <= 28; ++day)
    for (const char* ticker : {"AAA", "BBB", "CCC", "DDD", "EEE", "FFF", "GGG", "HHH"})
      rows.push_back({{"ticker", ticker},
                      {"date", "2024-02-" + std::string(day < 10 ? "0" : "") + std::to_string(day)},
                      {"close", 100.0 + day},
                      {"currency", "PLN"},
                      {"source", "sync"}});
  ok(*engine, "rows.insert", {{"table", "priceHistory"}, {"now", kNow}, {"values", rows}});
  std::vector<std::uint8_t> image;
  engine->exportImage(image);
  return image;
}

TEST(EngineImage, AnImageWithDamagedPagesIsRefusedWholeWithSqlitesMessage) {
  const std::vector<std::uint8_t> sound = imageWithHistory();
  const std::size_t pageSize = (std::size_t{sound[16]} << 8) | sound[17];
  ASSERT_GT(sound.size() / pageSize, 4u);

  // Each case damages a page the schema read never touches, so only the check can find it.
  struct Damage {
    const char* name;
    std::size_t page;  // 1-based
    std::size_t offset;
    std::vector<std::uint8_t> bytes;
  };
  const std::size_t last = sound.size() / pageSize;
  for (const Damage& damage : {
           Damage{"page type", last, 0, {0x55}},
           Damage{"cell count", last, 3, {0xff, 0xff}},
           Damage{"cell pointers", last - 1, 8, std::vector<std::uint8_t>(64, 0xee)},
       }) {
    SCOPED_TRACE(damage.name);
    std::vector<std::uint8_t> image = sound;
    std::size_t at = (damage.page - 1) * pageSize + damage.offset;
    std::copy(damage.bytes.begin(), damage.bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
    const std::vector<std::uint8_t> given = image;

    auto engine = makeEngine(false);
    Json opened = engine->open(image.data(), image.size());
    ASSERT_TRUE(opened.contains("error")) << opened.dump();
    EXPECT_EQ(opened["error"]["code"], "sqlite");
    std::string message = opened["error"]["message"];
    EXPECT_FALSE(message.empty());
    EXPECT_NE(message, "ok");
    EXPECT_FALSE(engine->isOpen());
    EXPECT_EQ(image, given);  // the caller's bytes are never written
  }

  auto engine = makeEngine(false);
  EXPECT_FALSE(engine->open(sound.data(), sound.size()).contains("error"));
}

// A file cut short inside its last page: SQLite reads the missing end as zeros and the page check finds
// nothing, so the image opened with a record's tail turned into zero bytes.
TEST(EngineImage, AnImageCutShortInsideAPageIsRefusedWhole) {
  const std::vector<std::uint8_t> sound = imageWithHistory();
  for (std::size_t cut : {std::size_t{1}, std::size_t{100}}) {
    for (bool checkPages : {true, false}) {
      SCOPED_TRACE(std::to_string(cut) + (checkPages ? " checked" : " unchecked"));
      const std::vector<std::uint8_t> image(sound.begin(), sound.end() - static_cast<std::ptrdiff_t>(cut));
      auto engine = makeEngine(false);
      Json opened = engine->open(image.data(), image.size(), checkPages);
      ASSERT_TRUE(opened.contains("error")) << opened.dump();
      EXPECT_EQ(opened["error"]["code"], "sqlite");
      EXPECT_EQ(opened["error"]["message"], "database disk image is malformed");
      EXPECT_FALSE(engine->isOpen());
    }
  }
}

// The page writes a stored image straight into a buffer the engine then opens in place and owns, also
// when the opening fails (the sanitizer build reports a buffer freed twice or never).
TEST(EngineImage, AnImageOpenedInPlaceOpensAndFailsAsACopiedOne) {
  const std::vector<std::uint8_t> sound = imageWithHistory();
  std::vector<std::uint8_t> damaged = sound;
  damaged[sound.size() - 4096] = 0x55;  // the page type of a page the schema read never touches
  const std::vector<std::uint8_t> junk(8192, 0x5a);
  const std::vector<std::uint8_t> none;

  for (const std::vector<std::uint8_t>* bytes :
       std::initializer_list<const std::vector<std::uint8_t>*>{&sound, &damaged, &junk, &none}) {
    auto copied = makeEngine(false);
    Json expected = copied->open(bytes->data(), bytes->size());
    auto inPlace = makeEngine(false);
    std::uint8_t* buffer = sqlite::allocImageInPlace(bytes->size());
    ASSERT_NE(buffer, nullptr);
    std::copy(bytes->begin(), bytes->end(), buffer);
    Json opened = inPlace->open(buffer, bytes->size());
    ASSERT_EQ(opened.contains("error"), expected.contains("error")) << opened.dump();
    if (expected.contains("error")) {
      EXPECT_EQ(opened["error"], expected["error"]);
      EXPECT_FALSE(inPlace->isOpen());
      continue;
    }
    std::vector<std::uint8_t> a;
    std::vector<std::uint8_t> b;
    ASSERT_TRUE(copied->exportImage(a).contains("result"));
    ASSERT_TRUE(inPlace->exportImage(b).contains("result"));
    EXPECT_EQ(a, b);
  }
  // A buffer asked for and never opened is freed by the next one.
  std::uint8_t* unused = sqlite::allocImageInPlace(64);
  ASSERT_NE(unused, nullptr);
  std::uint8_t* next = sqlite::allocImageInPlace(sound.size());
  std::copy(sound.begin(), sound.end(), next);
  auto engine = makeEngine(false);
  EXPECT_FALSE(engine->open(next, sound.size()).contains("error"));
}

// What SQLite's own command-line tool leaves after `PRAGMA journal_mode=WAL` and a write: the data
// checkpointed into the main file, whose header still says WAL.
std::vector<std::uint8_t> walModeFile(const std::vector<std::uint8_t>& image) {
  const std::string path = ::testing::TempDir() + "vexilor-wal-fixture.db";
  std::remove(path.c_str());
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  }
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db,
                         "PRAGMA journal_mode=WAL; "
                         "INSERT INTO app_settings (key, value) VALUES ('written_in_wal', 'tak')",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::remove(path.c_str());
  return bytes;
}

TEST(EngineImage, AFileSwitchedToWalModeOpensAndIsSavedInRollbackMode) {
  auto maker = makeEngine();
  startUp(*maker, false);
  std::vector<std::uint8_t> image;
  maker->exportImage(image);
  const std::vector<std::uint8_t> wal = walModeFile(image);
  ASSERT_GT(wal.size(), 100u);
  ASSERT_EQ(wal[18], 2);  // the fixture is a WAL-mode file
  ASSERT_EQ(wal[19], 2);

  auto engine = makeEngine(false);
  Json opened = engine->open(wal.data(), wal.size());
  ASSERT_FALSE(opened.contains("error")) << opened.dump();
  startUp(*engine, false);
  EXPECT_EQ(setting(*engine, "written_in_wal"), "tak");
  EXPECT_EQ(ok(*engine, "rows.count", {{"table", "accounts"}}), 1);
  ok(*engine, "rows.insert",
     {{"table", "appSettings"}, {"now", kNow}, {"values", {{"key", "after_open"}, {"value", "1"}}}});

  std::vector<std::uint8_t> saved;
  ASSERT_FALSE(engine->exportImage(saved).contains("error"));
  EXPECT_EQ(saved[18], 1);
  EXPECT_EQ(saved[19], 1);
  auto reopened = makeEngine(false);
  ASSERT_FALSE(reopened->open(saved.data(), saved.size()).contains("error"));
  EXPECT_EQ(setting(*reopened, "written_in_wal"), "tak");
  EXPECT_EQ(setting(*reopened, "after_open"), "1");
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

// SQLite ends the whole transaction by itself on some failures (no memory or no room left, here a
// trigger's RAISE(ROLLBACK) from another program's file): the change span's savepoints are gone too.
TEST(EngineCalls, AChangeTheDatabaseRolledBackEndsAsFailedWithItsOwnError) {
  for (const char* end : {"core.rollback", "core.commit"}) {
    SCOPED_TRACE(end);
    auto engine = makeEngine();
    startUp(*engine, false);
    storeDirectly(*engine,
                  "CREATE TRIGGER refuse_bad BEFORE INSERT ON sub_portfolios WHEN NEW.name = 'Zły' "
                  "BEGIN SELECT RAISE(ROLLBACK, 'refused by the file'); END");
    auto add = [&](const char* name) {
      return engine->call("accounts.subPortfolioAdd", {{"input", {{"name", name}}}, {"now", kNow}});
    };
    ok(*engine, "core.begin");
    ASSERT_TRUE(add("Pierwszy").contains("result"));
    EXPECT_EQ(add("Zły")["error"]["message"], "refused by the file");
    // A write the page makes after the failure would land on its own, outside the failed change.
    EXPECT_EQ(add("Po błędzie")["error"]["code"], "sqlite");
    EXPECT_EQ(err(*engine, "core.begin")["code"], "sqlite");
    // The rollback the page makes on the failure succeeds (it must not replace the error it passes on);
    // a commit reports that nothing of the change was kept.
    Json ended = engine->call(end, Json::object());
    EXPECT_EQ(ended.contains("error"), std::string(end) == "core.commit") << ended.dump();
    EXPECT_EQ(ok(*engine, "rows.count", {{"table", "subPortfolios"}}), 0);
    EXPECT_EQ(err(*engine, "core.commit")["message"], "No change is open");
    // The next change runs as usual.
    EXPECT_EQ(ok(*engine, "core.begin"), 1);
    ASSERT_TRUE(add("Następny").contains("result"));
    EXPECT_EQ(ok(*engine, "core.commit"), 0);
    EXPECT_EQ(ok(*engine, "rows.count", {{"table", "subPortfolios"}}), 1);
  }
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
  EXPECT_EQ(operations["nbp.fetchMidRate"], "writeIfOpen");
  // Every operation carries the prefix of its area: one dot, a known access.
  for (const auto& [name, access] : operations.items()) {
    EXPECT_EQ(std::count(name.begin(), name.end(), '.'), 1) << name;
    EXPECT_TRUE(access == "read" || access == "write" || access == "plain" || access == "writeIfOpen") << name;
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

// The engine reads the arguments with its own reader: the same tree as the library's parser, member
// order, repeated keys (first place, last value), number types and the verdict on invalid text
// included, in small and large objects.
TEST(EngineArguments, ReadLikeTheLibrary) {
  std::string large = "{";
  for (int i = 0; i < 40; ++i) large += "\"k" + std::to_string(i % 30) + "\":" + std::to_string(i) + ",";
  large += "\"nested\":{\"a\":[1,{\"b\":null}],\"a\":2}}";
  std::string records = "[";
  for (int i = 0; i < 500; ++i)
    records += (i ? "," : "") + std::string(R"({"id":"tx)") + std::to_string(i) + R"(","quantity":)" +
               std::to_string(i % 97) + ".125,\"price\":123.4" + std::to_string(i) + R"(,"notes":null,"date":)" +
               std::to_string(1765000000000 - i * 86400000LL) + "}";
  records += "]";
  const std::vector<std::string> texts = {
      large,
      records,
      R"({"b":1,"a":2,"b":3})",
      R"({"input":{"x":[1,2.5,-3,18446744073709551615,-0.0,"\u0142\u00f3d\u017a"],"y":{},"z":[]}})",
      // Integers past 64 bits become doubles; a minus makes a signed integer, -0 included.
      "[18446744073709551616,-9223372036854775808,-9223372036854775809,-0,0,1E2,1e-2,0.1e1]",
      // Doubles rounded to the nearest, and at the ends of their range.
      "[0.1,123.45,9007199254740993,2.2250738585072011e-308,4.9e-324,1e-400,1.7976931348623157e308]",
      // Beyond the range: refused, whether the exponent is large or the digits are many.
      "[1e400]",
      "[1e309]",
      "[10000e306]",
      // A huge exponent of zero is zero.
      "[0e400]",
      R"([true,false,null,"a\"b"])",
      "\"text\"",
      "12",
      " \t\r\n[1] \n",
      // Escapes: pairs of surrogates, a zero character, and surrogates without their other half.
      R"(["\ud83d\ude00","a\u0000b","\/\b\f\n\r\t"])",
      R"(["\udc00"])",
      R"({"\udfff":1})",
      R"(["\ud800"])",
      R"(["\ud800\u0041"])",
      // UTF-8 as text: valid, overlong, a raw surrogate, beyond U+10FFFF, cut short.
      "[\"\xf0\x9f\x98\x80\xc5\x82\"]",
      "[\"\xc0\xaf\"]",
      "[\"\xed\xa0\x80\"]",
      "[\"\xf4\x90\x80\x80\"]",
      "[\"\xe2\x82\"]",
      // The library skips a byte-order mark at the start.
      "\xef\xbb\xbf{\"a\":1}",
      // Both readers take a zero byte for the end of the text.
      std::string("{\"a\":1}\0", 8),
      std::string("{\"a\":1}\0 trailing", 17),
      std::string("[1\0]", 4),
      std::string("\0", 1),
      std::string("[\"a\0b\"]", 7),
      "[\"tab\there\"]",
      "{\"a\":1} trailing",
      "{\"a\":}",
      "{\"a\":\"\xff\"}",
      "[01]",
      "[1.]",
      "[-]",
      "[.5]",
      "[+1]",
      "[NaN]",
      "[tru]",
      "[1,]",
      "{\"a\":1,}",
      "/* c */ 1",
      "\f[1]",
      "",
      "[1,2",
  };
  for (const auto& text : texts) {
    Json expected = Json::parse(text, nullptr, false);
    Json read = parseArguments(text);
    ASSERT_EQ(read.is_discarded(), expected.is_discarded()) << text;
    if (!expected.is_discarded()) EXPECT_EQ(read.dump(), expected.dump()) << text;
    if (read.is_array() && expected.is_array())
      for (std::size_t i = 0; i < read.size(); ++i) EXPECT_EQ(read[i].type(), expected[i].type()) << text;
  }
}

// Nesting stops the reading just past the limit, and the caller learns that it did.
TEST(EngineArguments, NestingStopsPastTheLimit) {
  for (std::size_t depth :
       {kMaxArgumentJsonDepth - 1, kMaxArgumentJsonDepth, kMaxArgumentJsonDepth + 1, std::size_t{5000}}) {
    for (const char* brackets : {"[]", "{}"}) {
      std::string text;
      for (std::size_t i = 0; i < depth; ++i) text += brackets[0] == '[' ? "[" : R"({"a":)";
      text += "1";
      for (std::size_t i = 0; i < depth; ++i) text += brackets[1];
      bool tooDeep = false;
      Json read = parseArguments(text, &tooDeep);
      EXPECT_EQ(tooDeep, depth > kMaxArgumentJsonDepth) << depth << brackets;
      EXPECT_EQ(read.is_discarded(), depth > kMaxArgumentJsonDepth) << depth << brackets;
      if (!read.is_discarded()) EXPECT_EQ(read.dump(), Json::parse(text).dump());
    }
  }
}

}  // namespace
}  // namespace vexilor::testing
