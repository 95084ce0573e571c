// Tests of the bond data file: validation, the built-in table and the active data.
#include <gtest/gtest.h>

#include "bonds/bonds_ops.h"
#include "market/bond_tickers.h"
#include "test_support.h"

namespace vexilor::bonds {
namespace {

// Builds a small file that passes every rule: one floating-rate COI series with a margin and one
// fixed-rate TOS series with a null margin. Each test takes a fresh copy and edits or breaks one
// field of it.
Json smallFile() {
  return Json::parse(R"({
    "asOf": "2026-11-02",
    "inflation": {"2026-09": "3.00", "2026-10": "3.40"},
    "series": {
      "COI0127": {"series": "COI0127", "type": "COI", "model": "ANNUAL_PAYOUT", "firstSaleDay": "2023-01-01",
                  "periodsTotal": 4, "margin": "1.00", "earlyRedemptionFee": "0.70",
                  "periods": [{"n": 1, "rate": "7.00", "source": "pekao"}, {"n": 2, "rate": "7.60", "source": "pko"}]},
      "TOS0127": {"series": "TOS0127", "type": "TOS", "model": "CAPITALIZING", "firstSaleDay": "2024-01-01",
                  "periodsTotal": 3, "margin": null, "earlyRedemptionFee": "0.70",
                  "periods": [{"n": 1, "rate": "6.50", "source": "pko"}]}
    }
  })");
}

// Joins each problem's path and message with a colon, so a refused date reads "asOf: Expected
// YYYY-MM-DD". A problem at the root has an empty path and reads ": Expected object, received
// string".
std::vector<std::string> messages(const Json& file) {
  std::vector<std::string> out;
  for (const Problem& p : bondDataFileSchema(file).problems) out.push_back(p.path + ": " + p.message);
  return out;
}

// Pins the counts of the shipped table, so any edit to that data must update these numbers in the
// same change.
TEST(BondDataFile, BuiltInTableIsValidAndComplete) {
  auto data = builtInBondData();
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->asOf, "2026-11-02");
  // 111 matches one entry per month from 2017-09 to 2026-11: 4 months of 2017, 96 of 2018 to 2025
  // and 11 of 2026.
  EXPECT_EQ(data->inflation.size(), 111u);
  EXPECT_EQ(data->inflation.front(), (std::pair<std::string, std::string>{"2017-09", "1.70"}));
  EXPECT_EQ(data->inflation.back(), (std::pair<std::string, std::string>{"2026-11", "4.10"}));
  EXPECT_EQ(data->series.size(), 405u);
  std::size_t rates = 0;
  // Sums the stored periods over all series, so dropping or adding a single rate anywhere changes
  // the total.
  for (const auto& [code, s] : data->series) rates += s.periods.size();
  EXPECT_EQ(rates, 1884u);
  const BondSeries* edo = data->find("EDO0127");
  ASSERT_NE(edo, nullptr);
  EXPECT_EQ(edo->periodsTotal, 10);
  EXPECT_EQ(edo->earlyRedemptionFeeText, "2.00");
  // Index 6 is the seventh stored period, and at() throws rather than reading past the end if
  // fewer are stored.
  EXPECT_EQ(edo->periods.at(6).rateText, "19.00");
  EXPECT_EQ(data->find("EDO1136"), nullptr);  // first sold in 2026-11: not published yet
}

// Unknown fields at the root, series and period levels are accepted on reading but left out on
// writing. Decimals keep their exact text, and a null margin stays null.
TEST(BondDataFile, ValidFileRoundTripsWithoutUnknownFields) {
  Json file = smallFile();
  // Adds unknown fields at the root, series and period levels.
  file["extra"] = 1;
  file["series"]["TOS0127"]["note"] = "dropped";
  file["series"]["TOS0127"]["periods"][0]["x"] = true;
  ReadResult read = bondDataFileSchema(file);
  ASSERT_NE(read.data, nullptr) << problemsToJson(read.problems).dump();
  Json back = bondDataToJson(*read.data);
  EXPECT_FALSE(back.contains("extra"));
  EXPECT_FALSE(back["series"]["TOS0127"].contains("note"));
  EXPECT_FALSE(back["series"]["TOS0127"]["periods"][0].contains("x"));
  EXPECT_EQ(back["inflation"]["2026-10"], "3.40");
  EXPECT_EQ(back["series"]["COI0127"]["periods"][1]["rate"], "7.60");
  EXPECT_TRUE(back["series"]["TOS0127"]["margin"].is_null());
  // Reading the written JSON back and writing it again gives identical JSON, so the writer's
  // output passes the reader's rules.
  EXPECT_EQ(bondDataToJson(*bondDataFileSchema(back).data), back);
}

// Each case sets one JSON pointer in the valid file. The whole file must be refused with a null
// result and exactly one message, so one bad field never produces follow-on problems. Paths use
// dots, with array indices written as numbers.
TEST(BondDataFile, EachRuleRefusesTheWholeFileWithItsMessage) {
  struct Case {
    const char* pointer;
    Json value;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"/asOf", "2026-11-2", "asOf: Expected YYYY-MM-DD"},
      {"/series/TOS0127/firstSaleDay", "2024/01/01", "series.TOS0127.firstSaleDay: Expected YYYY-MM-DD"},
      {"/inflation/2026-10", "3,40", "inflation.2026-10: Expected a decimal string"},
      {"/inflation/2026-10", "1e3", "inflation.2026-10: Expected a decimal string"},
      {"/series/COI0127/margin", ".5", "series.COI0127.margin: Expected a decimal string"},
      {"/series/COI0127/earlyRedemptionFee", 0.7,
       "series.COI0127.earlyRedemptionFee: Expected string, received number"},
      {"/series/COI0127/periods/0/rate", "7.", "series.COI0127.periods.0.rate: Expected a decimal string"},
      {"/series/TOS0127/type", "ROS", "series.TOS0127.type: Type ROS does not match series TOS0127"},
      {"/series/COI0127/model", "CAPITALIZING", "series.COI0127.model: Model CAPITALIZING does not match type COI"},
      {"/series/TOS0127/model", "ANNUAL_PAYOUT", "series.TOS0127.model: Model ANNUAL_PAYOUT does not match type TOS"},
      {"/series/TOS0127/margin", "0.50", "series.TOS0127.margin: Fixed-rate TOS has no margin"},
      {"/series/COI0127/periods/1/n", 1, "series.COI0127.periods.1.n: Period 1 duplicated or beyond 4"},
      {"/series/COI0127/periods/1/n", 5, "series.COI0127.periods.1.n: Period 5 duplicated or beyond 4"},
      {"/series/COI0127/periods/1/n", 0, "series.COI0127.periods.1.n: Expected a positive integer"},
      {"/series/COI0127/periods/1/n", 1.5, "series.COI0127.periods.1.n: Expected a positive integer"},
      {"/series/COI0127/periodsTotal", "4", "series.COI0127.periodsTotal: Expected number, received string"},
      {"/series/COI0127/periodsTotal", 1000000000,
       "series.COI0127.periodsTotal: Expected a positive integer of at most 100"},
      {"/series/COI0127/periods/1/source", "bank",
       "series.COI0127.periods.1.source: Invalid enum value. Expected 'pko' | 'pekao' | 'derived', received 'bank'"},
      {"/series/COI0127/series", "COI0227", "series.COI0127: Key COI0127 does not match series COI0227"},
      {"/series/COI0127/series", "coi0127", "series.COI0127.series: Expected three upper-case letters and four digits"},
      {"/inflation/2026-1", "3.00", "inflation.2026-1: Expected YYYY-MM"},
      // Shaped right, but no day or month of the calendar.
      {"/asOf", "2026-11-31", "asOf: Not a calendar date"},
      {"/series/TOS0127/firstSaleDay", "2017-02-30", "series.TOS0127.firstSaleDay: Not a calendar date"},
      {"/inflation/2026-13", "3.00", "inflation.2026-13: Not a calendar month"},
      {"/inflation/2026-00", "3.00", "inflation.2026-00: Not a calendar month"},
      // No bond pays a negative rate or charges a negative fee.
      {"/series/COI0127/periods/0/rate", "-7.00",
       "series.COI0127.periods.0.rate: Expected a decimal string of 0 or more"},
      {"/series/COI0127/earlyRedemptionFee", "-0.70",
       "series.COI0127.earlyRedemptionFee: Expected a decimal string of 0 or more"},
      {"/series", Json::array(), "series: Expected object, received array"},
  };
  // A fresh copy per case keeps edits from building up across cases.
  for (const Case& c : cases) {
    Json file = smallFile();
    // A pointer to a key that does not exist, such as "/inflation/2026-13", adds that key beside
    // the valid ones, so only the new key can be at fault.
    file[Json::json_pointer(c.pointer)] = c.value;
    ReadResult read = bondDataFileSchema(file);
    // The pointer is streamed into the failure output to name the case that failed.
    EXPECT_EQ(read.data, nullptr) << c.pointer;
    EXPECT_EQ(messages(file), std::vector<std::string>{c.expected}) << c.pointer;
  }
  // Prices may fall: a negative inflation figure, a rate of 0 and a leap day are data like any other.
  Json deflation = smallFile();
  // Each of these three values would be refused if a rule checked for non-negative inflation, a
  // positive rate or a non-leap February.
  deflation["inflation"]["2026-10"] = "-0.50";
  deflation["series"]["COI0127"]["periods"][1]["rate"] = "0";
  deflation["series"]["COI0127"]["firstSaleDay"] = "2024-02-29";
  EXPECT_EQ(messages(deflation), std::vector<std::string>{});
  // With the periods array removed, the only problem is "Required", reported at the missing
  // field's own path.
  Json missing = smallFile();
  missing["series"]["COI0127"].erase("periods");
  EXPECT_EQ(messages(missing), std::vector<std::string>{"series.COI0127.periods: Required"});
  // A root that is not an object is reported with an empty path.
  EXPECT_EQ(messages(Json("text")), std::vector<std::string>{": Expected object, received string"});
}

// The ticker shape is matched without regard to case: three letters, then exactly four digits and
// nothing more. Only the types EDO, COI, TOS, ROS and ROD pass, so DOR, ROR and OTS are refused
// even when well formed.
TEST(BondDataFile, BuiltInBondPatternCoversTheTypesTheTableHolds) {
  for (const char* ticker : {"EDO0127", "coi0127", "Tos0127", "ROS0132", "ROD1238"})
    EXPECT_TRUE(market::hasBuiltInBondData(ticker)) << ticker;
  // These cover wrong types, too few or too many digits, a leading extra letter, a letter among
  // the digits and the empty string.
  for (const char* ticker : {"DOR0127", "ROR0127", "OTS0127", "EDO012", "EDO01270", "XEDO0127", "EDO012A", ""})
    EXPECT_FALSE(market::hasBuiltInBondData(ticker)) << ticker;
  // Runs the same check through the engine's "bonds.hasBuiltInBondData" command, where a
  // lower-case ticker is also accepted and the answer arrives as a JSON boolean.
  auto engine = testing::makeEngine(false);
  EXPECT_EQ(testing::ok(*engine, "bonds.hasBuiltInBondData", {{"ticker", "edo0135"}}), true);
  EXPECT_EQ(testing::ok(*engine, "bonds.hasBuiltInBondData", {{"ticker", "DOR0135"}}), false);
}

}  // namespace
}  // namespace vexilor::bonds
