// Tests of the daily bond data check: when it is due and what an answer changes.
#include <gtest/gtest.h>

#include "bonds/bonds_ops.h"
#include "dates/dates.h"
#include "test_support.h"

namespace vexilor::bonds {
namespace {

using testing::err;
using testing::ok;
using testing::setting;

// Milliseconds in one hour; every `now`, stamp and offset below is counted in milliseconds, so 24
// * kHour is one day.
constexpr std::int64_t kHour = 3'600'000;
// The single clock every check in these tests is run at, so stamps can be written as offsets from
// it.
const std::int64_t kNoon = *dates::parseIsoDate("2026-12-10") + 12 * kHour;  // 2026-12-10 12:00 UTC

// Serialises the built-in table and changes only its date, so the result holds exactly the data
// the active table has. It is newer than that table only when `asOf` lies after the built-in
// 2026-11-02.
Json fileDated(const std::string& asOf) {
  Json file = bondDataToJson(*builtInBondData());
  file["asOf"] = asOf;
  return file;
}

// A newer file that a truncated or broken answer would give: `cut` takes part of it away.
template <typename Cut>
std::string newerFileWithout(Cut&& cut) {
  // 2026-12-05 is after the built-in 2026-11-02 and before tomorrow (2026-12-11), so the date
  // alone is never the reason for a refusal; whatever `cut` does is.
  Json file = fileDated("2026-12-05");
  cut(file);
  return file.dump();
}

// Each test starts from a started engine with the built-in bond table active.
class BondSync : public testing::StartedEngine {
 protected:
  void SetUp() override {
    StartedEngine::SetUp();
    // Clearing the override before and after each test keeps a file accepted in one test from
    // staying active in the next. `bondDataHolder()` is reached without the engine, so the
    // engine's setup does not reset it.
    bondDataHolder().setOverride(nullptr);
  }
  void TearDown() override { bondDataHolder().setOverride(nullptr); }

  // With an offset of 60 minutes, kNoon is 13:00 local time on 2026-12-10, so "tomorrow" for the
  // date check is 2026-12-11. `ok` requires the call to succeed and returns its result.
  Json accept(int status, const std::string& body, std::int64_t now = kNoon) {
    return ok(*engine, "bonds.acceptDownload",
              {{"now", now}, {"localOffsetMinutes", 60}, {"status", status}, {"body", body}});
  }
  // Deleting before inserting leaves exactly one row for the key, whatever an earlier loop case
  // stored.
  void putSetting(const std::string& key, const std::string& value) {
    ok(*engine, "rows.delete", {{"table", "appSettings"}, {"where", {{"key", key}}}});
    ok(*engine, "rows.insert",
       {{"table", "appSettings"}, {"now", kNoon}, {"values", {{"key", key}, {"value", value}}}});
  }
};

// The check is due with no stamp, 24 hours or more after the stamp, or when the stamp is
// unreadable or lies in the future.
TEST_F(BondSync, CheckIsDueOnlyWhenTheLastCompletedCheckIsADayOld) {
  EXPECT_EQ(ok(*engine, "bonds.checkDue", {{"now", kNoon}}), true);
  struct Case {
    std::string stamp;
    bool due;
  };
  // Traced against kNoon: one hour old is not due, exactly 24 hours is due (the boundary counts),
  // and a stamp equal to now is not due. A stamp an hour ahead of now is due, so a clock set back
  // cannot block checks. Text that is not a number, or too large for a double ("1e400"), also
  // counts as due.
  for (const Case& c : {Case{std::to_string(kNoon - kHour), false}, Case{std::to_string(kNoon - 25 * kHour), true},
                        Case{std::to_string(kNoon - 24 * kHour), true}, Case{std::to_string(kNoon + kHour), true},
                        Case{std::to_string(kNoon), false}, Case{"garbage", true}, Case{"1e400", true}}) {
    // Each case replaces the previous stamp rather than adding a second row.
    putSetting("bond_data_checked_at", c.stamp);
    EXPECT_EQ(ok(*engine, "bonds.checkDue", {{"now", kNoon}}), c.due) << c.stamp;
  }
}

TEST_F(BondSync, ANewerFileIsStoredWithTheStampAndBecomesActive) {
  Json file = fileDated("2026-12-01");
  // A key the bond data does not know, used to show what is stored afterwards.
  file["unknown"] = "dropped";
  Json answer = accept(200, file.dump());
  EXPECT_EQ(answer, (Json{{"accepted", true}, {"asOf", "2026-12-01"}, {"activeAsOf", "2026-12-01"}}));
  // The stamp is the `now` passed to the call, written as its decimal text.
  EXPECT_EQ(setting(*engine, "bond_data_checked_at"), std::to_string(kNoon));
  // The stored text lacks the unknown key, so what is kept is rebuilt from the parsed data, not
  // the body as received.
  Json stored = Json::parse(setting(*engine, "bond_data_file"));
  EXPECT_EQ(stored["asOf"], "2026-12-01");
  EXPECT_FALSE(stored.contains("unknown"));
  EXPECT_EQ(ok(*engine, "bonds.activeAsOf"), "2026-12-01");

  // A later start: the stored file is read back and becomes the override again.
  bondDataHolder().setOverride(nullptr);
  // With the override cleared, the built-in table dated 2026-11-02 is active again.
  EXPECT_EQ(ok(*engine, "bonds.activeAsOf"), "2026-11-02");
  // `loadStored` reads the setting back, makes it the override and returns the date it made
  // active.
  EXPECT_EQ(ok(*engine, "bonds.loadStored"), "2026-12-01");
  EXPECT_EQ(ok(*engine, "bonds.readStored")["asOf"], "2026-12-01");
}

// Every answer to a finished request is stamped, so a refused or empty answer waits a day like an
// accepted one. None of them stores a file or changes the active data.
TEST_F(BondSync, CompletedChecksAreStampedWhateverTheyBring) {
  struct Case {
    int status;
    std::string body;
    // Only the start of the message is compared, since some warnings carry a size or a detail
    // after the colon.
    const char* warning;  // the start of the logged warning, or empty
  };
  // Cases run from harmless to refused. The same date is not newer; a date after tomorrow; a 404;
  // a body that is not JSON; a shape that fails validation; nesting 100000 deep; the impossible
  // date 2026-11-31; a negative rate; four files that drop series, a period or an inflation month;
  // and a valid file padded beyond 4 MiB.
  const std::vector<Case> cases = {
      {200, fileDated("2026-11-02").dump(), ""},  // the same asOf: not newer
      {200, fileDated("2026-12-12").dump(), "[BONDS] The published bond data is dated 2026-12-12, after tomorrow"},
      {404, "Not Found", ""},
      {200, "<html>", "[BONDS] The published bond data file is not JSON, ignored"},
      {200, R"({"asOf":"2026-12-05","inflation":{},"series":{"COI0127":{}}})",
       "[BONDS] The published bond data file is invalid, ignored:"},
      {200, std::string(100000, '[') + std::string(100000, ']'), "[BONDS] The published bond data file is invalid"},
      {200, newerFileWithout([](Json& f) { f["asOf"] = "2026-11-31"; }),
       "[BONDS] The published bond data file is invalid, ignored:"},
      {200, newerFileWithout([](Json& f) { f["series"]["EDO0127"]["periods"][0]["rate"] = "-2.70"; }),
       "[BONDS] The published bond data file is invalid, ignored:"},
      // Valid and newer, but lacking what the active data has: every bond it lacks would value at face.
      {200, newerFileWithout([](Json& f) { f["series"] = Json::object(); }),
       "[BONDS] The published bond data file lacks data the active one has, ignored:"},
      {200, newerFileWithout([](Json& f) {
         // Keeps only EDO0127, so every other series the active data has is missing.
         f["series"] = Json{{"EDO0127", f["series"]["EDO0127"]}};
       }),
       "[BONDS] The published bond data file lacks data the active one has, ignored:"},
      {200, newerFileWithout([](Json& f) { f["series"]["EDO0127"]["periods"].erase(9); }),
       "[BONDS] The published bond data file lacks data the active one has, ignored:"},
      {200, newerFileWithout([](Json& f) { f["inflation"].erase("2026-11"); }),
       "[BONDS] The published bond data file lacks data the active one has, ignored:"},
      // A valid newer file, but padded past the size no bond data file comes near.
      {200, fileDated("2026-12-05").dump() + std::string(4 * 1024 * 1024, ' '),
       "[BONDS] The published bond data file is larger than 4 MiB ("},
  };
  for (const Case& c : cases) {
    // Called through `engine->call` rather than `ok`, so the envelope's logs can be read beside
    // the result.
    Json envelope = engine->call("bonds.acceptDownload",
                                 {{"now", kNoon}, {"localOffsetMinutes", 60}, {"status", c.status}, {"body", c.body}});
    ASSERT_TRUE(envelope.contains("result")) << envelope.dump();
    EXPECT_EQ(envelope["result"]["accepted"], false) << c.status;
    EXPECT_EQ(envelope["result"]["activeAsOf"], "2026-11-02");
    std::string warned;
    // The last warning logged is the one compared.
    for (const Json& line : envelope["logs"])
      if (line["level"] == "warn") warned = line["message"];
    EXPECT_EQ(warned.substr(0, std::string(c.warning).size()), c.warning) << c.body.substr(0, 40);
    // For a case expecting no warning, the prefix check above would pass on any message, so this
    // requires that none was logged.
    if (std::string(c.warning).empty()) {
      EXPECT_EQ(warned, "");
    }
    // Stamped even though refused.
    EXPECT_EQ(setting(*engine, "bond_data_checked_at"), std::to_string(kNoon));
    // The setting helper's text for a key with no row: nothing was stored.
    EXPECT_EQ(setting(*engine, "bond_data_file"), "<no row>");
  }
  // Tomorrow itself (the local date of now plus one day) is accepted.
  EXPECT_EQ(accept(200, fileDated("2026-12-11").dump())["accepted"], true);
}

TEST_F(BondSync, ARefusedFileNamesWhatItLacksAndBondsKeepTheirValue) {
  // Values one EDO0127 bond bought 2017-01-15 on 2017-06-01, inside its first period. Status and
  // gross amount are joined into one text, so a change in either shows.
  auto edoValue = [&] {
    Json holding = ok(*engine, "bonds.valueHolding",
                      {{"ticker", "EDO0127"},
                       {"transactions", {{{"type", "BUY"}, {"date", "2017-01-15"}, {"quantity", 1}}}},
                       {"day", "2017-06-01"}});
    return holding["status"].get<std::string>() + " " + holding["grossValue"]["amount"].dump();
  };
  std::string before = edoValue();
  // Keeps only COI0127 and erases its element at index 3, the period numbered 4, as the expected
  // "Missing period 4" shows.
  Json envelope = engine->call("bonds.acceptDownload", {{"now", kNoon},
                                                        {"localOffsetMinutes", 60},
                                                        {"status", 200},
                                                        {"body", newerFileWithout([](Json& f) {
                                                           f["series"] = Json{{"COI0127", f["series"]["COI0127"]}};
                                                           f["series"]["COI0127"]["periods"].erase(3);
                                                         })}});
  ASSERT_TRUE(envelope.contains("result")) << envelope.dump();
  EXPECT_EQ(envelope["result"]["accepted"], false);
  // The refusal is the last line logged.
  const Json& line = envelope["logs"].back();
  EXPECT_EQ(line["message"], "[BONDS] The published bond data file lacks data the active one has, ignored:");
  const Json& problems = line["detail"];
  // One problem for each series other than COI0127, plus one for the erased period, adds up to the
  // number of built-in series.
  EXPECT_EQ(problems.size(), builtInBondData()->series.size());  // every other series, and one period
  EXPECT_NE(std::find(problems.begin(), problems.end(),
                      Json{{"path", "series.EDO0127"}, {"message", "Missing series EDO0127"}}),
            problems.end());
  EXPECT_NE(std::find(problems.begin(), problems.end(),
                      Json{{"path", "series.COI0127.periods"}, {"message", "Missing period 4"}}),
            problems.end());
  // The refused file left the active data alone, so the value is unchanged.
  EXPECT_EQ(edoValue(), before);

  // A newer file with everything the active one has, and more, is still taken.
  Json more = fileDated("2026-12-05");
  // An inflation month beyond what the active data has: more, not less.
  more["inflation"]["2026-12"] = "3.90";
  // Erasing index 9 and appending a period numbered 10 leaves every period number the active data
  // has in place.
  more["series"]["EDO0127"]["periods"].erase(9);
  more["series"]["EDO0127"]["periods"].push_back({{"n", 10}, {"rate", "4.00"}, {"source", "pko"}});
  EXPECT_EQ(accept(200, more.dump())["accepted"], true);
  // The value on 2017-06-01 depends only on period 1, which this file leaves as it was.
  EXPECT_EQ(edoValue(), before);
}

TEST_F(BondSync, AnOlderOrInvalidStoredOverrideLeavesTheBuiltInTableActive) {
  // Every stored file here is refused at load. One is older than the built-in table; one is not
  // JSON; one has a model value that fails validation; one lacks a series; one has the month
  // 2026-13.
  for (const std::string& stored : {fileDated("2026-10-01").dump(), std::string("{not json"),
                                    [] {
                                      Json bad = fileDated("2027-01-01");
                                      bad["series"]["COI0127"]["model"] = "CAPITALIZING";
                                      return bad.dump();
                                    }(),
                                    // Taken by an earlier version although truncated or misdated.
                                    [] {
                                      Json truncated = fileDated("2027-01-01");
                                      truncated["series"].erase("EDO0127");
                                      return truncated.dump();
                                    }(),
                                    [] {
                                      Json misdated = fileDated("2027-01-01");
                                      misdated["inflation"]["2026-13"] = "3.00";
                                      return misdated.dump();
                                    }()}) {
    putSetting("bond_data_file", stored);
    // Loading falls back to the built-in date each time.
    EXPECT_EQ(ok(*engine, "bonds.loadStored"), "2026-11-02");
  }
  // Data carrying only a date fails validation and is refused with the code "validation".
  Json refused = err(*engine, "bonds.setOverride", {{"data", {{"asOf", "2027-01-01"}}}});
  EXPECT_EQ(refused["code"], "validation");
  // A complete file is taken directly and its date returned. Passing null clears the override,
  // bringing back the built-in date.
  EXPECT_EQ(ok(*engine, "bonds.setOverride", {{"data", fileDated("2027-01-01")}}), "2027-01-01");
  EXPECT_EQ(ok(*engine, "bonds.setOverride", {{"data", nullptr}}), "2026-11-02");
}

}  // namespace
}  // namespace vexilor::bonds
