// The structure view's grouping: order, shares of the net worth at two decimals, the empty state.
#include <gtest/gtest.h>

#include "test_support.h"

namespace vexilor::testing {
namespace {

// A PLN money value with its amount given as text.
Json pln(const char* amount) { return {{"amount", amount}, {"currency", "PLN"}}; }

// Puts the amounts under the argument the dimension reads: assetTypes for typ, currencies for
// waluta, and for any other name a dimensions map with the amounts under region.
Json group(Engine& engine, const std::string& dimension, const Json& amounts, const char* total) {
  Json args = {{"dimension", dimension}, {"totalNetWorth", pln(total)}};
  if (dimension == "typ")
    args["assetTypes"] = amounts;
  else if (dimension == "waluta")
    args["currencies"] = amounts;
  else
    args["dimensions"] = {{"region", amounts}};
  return ok(engine, "structure.groupAllocation", args);
}

TEST(Structure, SharesOfTheNetWorthRoundedToTwoDecimals) {
  auto engine = makeEngine(false);
  struct Case {
    const char* label;
    Json amounts;
    const char* total;
    std::vector<std::pair<std::string, std::string>> expected;  // key, percentage, in order
  };
  // Items come by amount, largest first, with ties by key (CASH, ETF, STOCK). Shares are rounded
  // half up to two places with trailing zeros dropped: 200/300 gives 66.67, and 150.00 is written
  // 150. A zero net worth gives every share 0 instead of a division by zero.
  const Case cases[] = {
      {"thirds round down and add to 99.99",
       {{"STOCK", pln("100")}, {"ETF", pln("100")}, {"CASH", pln("100")}},
       "300",
       {{"CASH", "33.33"}, {"ETF", "33.33"}, {"STOCK", "33.33"}}},
      {"two thirds round up",
       {{"STOCK", pln("200")}, {"ETF", pln("100")}},
       "300",
       {{"STOCK", "66.67"}, {"ETF", "33.33"}}},
      {"exact split adds to 100",
       {{"STOCK", pln("1234.56")}, {"BOND", pln("8765.44")}},
       "10000",
       {{"BOND", "87.65"}, {"STOCK", "12.35"}}},
      {"zero net worth: every share 0",
       {{"STOCK", pln("10")}, {"CASH", pln("-10")}},
       "0",
       {{"STOCK", "0"}, {"CASH", "0"}}},
      {"debts: an item above 100, a negative one",
       {{"STOCK", pln("1500")}, {"CASH", pln("-500")}},
       "1000",
       {{"STOCK", "150"}, {"CASH", "-50"}}},
  };
  for (const auto& c : cases) {
    Json out = group(*engine, "typ", c.amounts, c.total);
    ASSERT_EQ(out["items"].size(), c.expected.size()) << c.label;
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
      EXPECT_EQ(out["items"][i]["key"], c.expected[i].first) << c.label;
      EXPECT_EQ(out["items"][i]["percentage"], c.expected[i].second) << c.label;
    }
    EXPECT_FALSE(out["isEmpty"]) << c.label;
  }
}

// Without debts the shares add up to 100 up to the rounding of each item (half a hundredth each).
TEST(Structure, SharesWithoutDebtsAddUpTo100) {
  auto engine = makeEngine(false);
  // Each item may be off by half a hundredth. Seven equal items each round 14.2857 up to 14.29, so
  // they add to 100.03, within the 0.035 allowed. The total goes through std::to_string, for
  // example "7.000000".
  const std::vector<std::vector<const char*>> portfolios = {
      {"1", "1", "1", "1", "1", "1", "1"}, {"0.01", "999.99"}, {"12.34", "56.78", "90.12", "3.45"}, {"7"}};
  for (const auto& amounts : portfolios) {
    Json map = Json::object();
    double total = 0;
    for (std::size_t i = 0; i < amounts.size(); ++i) {
      map["V" + std::to_string(i)] = pln(amounts[i]);
      total += std::stod(amounts[i]);
    }
    std::string totalText = std::to_string(total);
    Json out = group(*engine, "region", map, totalText.c_str());
    double sum = 0;
    for (const auto& item : out["items"]) sum += std::stod(item["percentage"].get<std::string>());
    EXPECT_NEAR(sum, 100.0, 0.005 * static_cast<double>(amounts.size()) + 1e-9) << totalText;
  }
}

// Nieprzypisane comes last whatever its amount, 900 here, while the rest go by amount: US 60
// before EU 50.
TEST(Structure, UnassignedLastAndTheEmptyClassification) {
  auto engine = makeEngine(false);
  Json out = group(*engine, "region", {{"Nieprzypisane", pln("900")}, {"EU", pln("50")}, {"US", pln("60")}}, "1010");
  ASSERT_EQ(out["items"].size(), 3u);
  EXPECT_EQ(out["items"][0]["key"], "US");
  EXPECT_EQ(out["items"][2]["key"], "Nieprzypisane");
  EXPECT_FALSE(out["isEmpty"]);

  // A breakdown holding only unassigned value counts as empty.
  EXPECT_TRUE(group(*engine, "region", {{"Nieprzypisane", pln("900")}}, "900")["isEmpty"]);
  // A classification dimension absent from the breakdown is empty; the asset types never are.
  EXPECT_TRUE(ok(
      *engine, "structure.groupAllocation",
      {{"dimension", "temat"}, {"dimensions", {{"region", Json::object()}}}, {"totalNetWorth", pln("5")}})["isEmpty"]);
  EXPECT_FALSE(group(*engine, "typ", Json::object(), "0")["isEmpty"]);
  // An unknown dimension name is refused as invalid_argument.
  EXPECT_EQ(err(*engine, "structure.groupAllocation", {{"dimension", "kolor"}, {"totalNetWorth", pln("1")}})["code"],
            "invalid_argument");
}

}  // namespace
}  // namespace vexilor::testing
