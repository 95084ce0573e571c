// The rebalancing plan: blockers, top-up, drift corrections, netting, lots and the tax estimate.
#include <gtest/gtest.h>

#include <functional>

#include "rebalancing/rebalancing.h"
#include "rebalancing/rebalancing_json.h"
#include "test_support.h"

namespace vexilor::rebalancing {
namespace {

// Money as the plan input takes it: the amount as a decimal string, as every amount in these
// inputs and outputs, plus the currency.
Json pln(const std::string& amount) { return Json{{"amount", amount}, {"currency", "PLN"}}; }

// The name defaults to the id, and okiLimit is null. An OKI account built here therefore has no
// limit and draws OKI_NO_LIMIT, and an IKE built here has no retirement field, so it warns with
// state "missing".
Json account(const std::string& id, const std::string& type, const std::string& name = "") {
  return Json{{"id", id}, {"name", name.empty() ? id : name}, {"type", type}, {"okiLimit", nullptr}};
}

Json holding(const std::string& accountId, const std::string& ticker, const std::string& units) {
  return Json{{"accountId", accountId}, {"ticker", ticker}, {"units", units}};
}

Json target(const std::string& ticker, const std::string& pct) { return Json{{"ticker", ticker}, {"pct", pct}}; }

// A cost lot with its unit cost as money and the rate at which it was bought; by default it is a
// PLN lot at rate 1.
Json lot(const std::string& quantity, const std::string& date, const std::string& unitCost,
         const std::string& currency = "PLN", const std::string& fxRate = "1") {
  return Json{{"quantity", quantity},
              {"date", date},
              {"unitCost", Json{{"amount", unitCost}, {"currency", currency}}},
              {"fxRate", fxRate}};
}

// One REGULAR account "reg" and nothing else; each test adds what it is about.
Json baseInput() {
  // The empty targets alone block the plan with NO_TARGETS. The tolerance is an absolute band of 5
  // percentage points with a smallest trade of 500 PLN, and "today" fixes which bond series gets
  // bought.
  return Json{{"targets", Json::array()},
              {"accounts", Json::array({account("reg", "REGULAR", "Zwykłe")})},
              {"availability", Json::array()},
              {"holdings", Json::array()},
              {"prices", Json::object()},
              {"doplata", pln("0")},
              {"tolerance", Json{{"preset", "ABSOLUTE_PP"}, {"threshold", "5"}, {"minTrade", pln("500")}}},
              {"today", "2026-12-12"}};
}

// Every plan of these tests is also written as text (the page's form), which must be the tree's bytes.
Json plan(const Json& input) {
  // Both forms of the computation must agree byte for byte. The dump has no indentation, keeps
  // non-ASCII text such as Polish account names unescaped, and replaces invalid UTF-8 instead of
  // throwing.
  Json tree = computeRebalancingJson(input);
  EXPECT_EQ(computeRebalancingText(input), tree.dump(-1, ' ', false, Json::error_handler_t::replace));
  return tree;
}

std::string amount(const Json& money) { return money["amount"].get<std::string>(); }

// Codes in output order, so comparing lists checks the order too.
std::vector<std::string> codes(const Json& list) {
  std::vector<std::string> out;
  for (const auto& item : list) out.push_back(item["code"].get<std::string>());
  return out;
}

// "SIDE units ticker amount @account" of each trade, to compare whole plans at a glance.
std::vector<std::string> tradeLines(const Json& output) {
  // One line per trade in plan order, so a whole plan compares as a list of strings.
  std::vector<std::string> out;
  for (const auto& t : output["trades"])
    out.push_back(t["side"].get<std::string>() + " " + t["units"].get<std::string>() + " " +
                  t["ticker"].get<std::string>() + " " + amount(t["amount"]) + " @" +
                  t["accountId"].get<std::string>());
  return out;
}

using Lines = std::vector<std::string>;

TEST(RebalancingBlockers, FirstThreeChecksStandAlone) {
  // Each of the first three checks blocks the plan with its own blocker only. 60 + 39.99 = 99.99,
  // short of 100, which gives TARGETS_SUM with that total.
  Json sum = baseInput();
  sum["targets"] = Json::array({target("A", "60"), target("B", "39.99")});
  sum["availability"] = Json::array({"reg|A"});  // A has no price: not reported beside the sum
  Json out = plan(sum);
  EXPECT_EQ(out["status"], "blocked");
  ASSERT_EQ(out["blockers"].size(), 1u);
  EXPECT_EQ(out["blockers"][0], (Json{{"code", "TARGETS_SUM"}, {"total", "99.99"}}));

  Json negative = baseInput();
  // A negative top-up is invalid, and so is one in EUR.
  negative["doplata"] = pln("-1");
  EXPECT_EQ(plan(negative)["blockers"], Json::array({Json{{"code", "INVALID_DOPLATA"}}}));
  negative["doplata"] = Json{{"amount", "100"}, {"currency", "EUR"}};
  EXPECT_EQ(codes(plan(negative)["blockers"]), Lines{"INVALID_DOPLATA"});

  // baseInput has no targets at all.
  EXPECT_EQ(codes(plan(baseInput())["blockers"]), Lines{"NO_TARGETS"});
}

TEST(RebalancingBlockers, MissingPricesInTargetOrderHeldFirst) {
  Json in = baseInput();
  in["accounts"].push_back(account("ike", "IKE"));
  in["targets"] = Json::array({target("B", "50"), target("EDO", "25"), target("A", "25")});
  in["availability"] = Json::array({"reg|A", "reg|B", "reg|EDO"});
  // C is held in the IKE but is no target, so it only warns. B and the series EDO0634 are held and
  // lack prices.
  in["holdings"] = Json::array({holding("ike", "C", "1"), holding("reg", "B", "3"), holding("reg", "EDO0634", "5")});
  // Priced at 0, A is still reported as having no price.
  in["prices"] = Json{{"A", pln("0")}};
  Json out = plan(in);
  ASSERT_EQ(out["status"], "blocked");
  Lines tickers;
  for (const auto& b : out["blockers"]) tickers.push_back(b["ticker"].get<std::string>());
  // A held series needs its price; the bond type itself never does; a price of 0 is no price.
  EXPECT_EQ(tickers, (Lines{"B", "EDO0634", "A"}));
  // Warnings come with a blocked plan too: the holding outside the strategy, the IKE without limit.
  EXPECT_EQ(codes(out["warnings"]), (Lines{"OUTSIDE_STRATEGY", "RETIREMENT_LIMIT"}));
  // The IKE from account() has no retirement data, so its limit state is "missing".
  EXPECT_EQ(out["warnings"][1]["state"], "missing");
}

// 1234 / 500 = 2.468, rounded down to 2 units for 1000. The 234 left over is unallocated, and the
// deposit into "reg" is the 1000 spent.
TEST(RebalancingTopUp, RoundsDownToWholeUnitsAndSuppressesSmallBuys) {
  Json in = baseInput();
  in["targets"] = Json::array({target("A", "100")});
  in["availability"] = Json::array({"reg|A"});
  in["prices"] = Json{{"A", pln("500")}};
  in["doplata"] = pln("1234");
  Json out = plan(in);
  ASSERT_EQ(out["status"], "ok");
  EXPECT_EQ(tradeLines(out), Lines{"BUY 2 A 1000 @reg"});
  EXPECT_EQ(codes(out["trades"][0]["reasons"]), (Lines{"UNDERWEIGHT", "ROUNDED"}));
  EXPECT_EQ(amount(out["summary"]["unallocatedDoplata"]), "234");
  EXPECT_EQ(out["summary"]["accountCash"],
            Json::array({Json{{"accountId", "reg"}, {"deposit", pln("1000")}, {"leftover", pln("0")}}}));

  // With the smallest trade at 1500, the 1000 buy is dropped and counted as suppressed from the
  // top-up, so the whole 1234 stays unallocated.
  in["tolerance"]["minTrade"] = pln("1500");
  out = plan(in);
  EXPECT_TRUE(out["trades"].empty());
  EXPECT_EQ(out["summary"]["suppressed"], (Json{{"total", 1}, {"bySource", Json{{"DOPLATA", 1}, {"CORRECTION", 0}}}}));
  EXPECT_EQ(amount(out["summary"]["unallocatedDoplata"]), "1234");
}

TEST(RebalancingTopUp, TaxFreeAccountsFirstWithinTheirLimits) {
  Json in = baseInput();
  Json oki = account("oki", "OKI");
  oki["okiLimit"] = pln("3000");
  Json ike = account("ike", "IKE");
  ike["retirement"] = Json{{"state", "ok"}, {"remaining", pln("2000")}};
  in["accounts"] = Json::array({account("reg", "REGULAR"), ike, oki});
  in["targets"] = Json::array({target("A", "50"), target("B", "30"), target("C", "20")});
  in["availability"] = Json::array({"oki|A", "ike|A", "ike|B", "reg|A", "reg|B", "reg|C"});
  in["prices"] = Json{{"A", pln("100")}, {"B", pln("50")}, {"C", pln("700")}};
  in["doplata"] = pln("10000");
  // From 10000, OKI takes 30 A up to its 3000 limit and IKE takes 40 B up to its 2000 remaining.
  // "reg" then buys 20 A for 2000, 2 C for 1400 (2000 / 700 = 2.86, rounded down) and 20 B for
  // 1000.
  Json out = plan(in);
  ASSERT_EQ(out["status"], "ok");
  EXPECT_EQ(tradeLines(out), (Lines{"BUY 30 A 3000 @oki", "BUY 40 B 2000 @ike", "BUY 20 A 2000 @reg",
                                    "BUY 2 C 1400 @reg", "BUY 20 B 1000 @reg"}));
  EXPECT_EQ(codes(out["trades"][0]["reasons"]), (Lines{"UNDERWEIGHT", "TAX_FREE_ACCOUNT", "CAPPED_BY_OKI_LIMIT"}));
  EXPECT_EQ(codes(out["trades"][1]["reasons"]), (Lines{"UNDERWEIGHT", "TAX_FREE_ACCOUNT", "CAPPED_BY_LIMIT"}));
  EXPECT_EQ(codes(out["trades"][3]["reasons"]), (Lines{"UNDERWEIGHT", "ROUNDED"}));
  // 10000 - 9400 spent = 600. C holds 1400 of the 9400, or 14.894 %, which is 5.106 pp under its
  // 20 %.
  EXPECT_EQ(amount(out["summary"]["unallocatedDoplata"]), "600");
  // C stays 5.1 pp under: the corrections it could get on "reg" are below one unit of C.
  EXPECT_EQ(out["summary"]["outOfBand"],
            Json::array({Json{{"ticker", "C"}, {"deviation", "-5.106382978723404255"}, {"cause", "NO_CAPACITY"}}}));
  // Each account here has a limit or retirement data, so no warning is raised.
  EXPECT_TRUE(out["warnings"].empty());
}

TEST(RebalancingTopUp, AccountsWithoutCapacityAreSkippedWithWarnings) {
  Json in = baseInput();
  Json ike = account("ike", "IKE");
  // The remaining amount is 5000, but the state is "stale", so the IKE is skipped.
  ike["retirement"] = Json{{"state", "stale"}, {"remaining", pln("5000")}};
  Json oki = account("oki", "OKI");
  // oki has a limit but holds X, which has no price, so it is skipped too; oki2 has no limit at
  // all.
  oki["okiLimit"] = pln("10000");
  Json oki2 = account("oki2", "OKI", "Ąbc");
  in["accounts"] = Json::array({account("reg", "REGULAR"), ike, oki, oki2});
  in["targets"] = Json::array({target("A", "100")});
  in["availability"] = Json::array({"ike|A", "oki|A", "oki2|A", "reg|A"});
  in["holdings"] = Json::array({holding("oki", "X", "3")});
  in["prices"] = Json{{"A", pln("100")}};
  in["doplata"] = pln("1000");
  Json out = plan(in);
  ASSERT_EQ(out["status"], "ok");
  // With every other account skipped, all 10 units go to "reg".
  EXPECT_EQ(tradeLines(out), Lines{"BUY 10 A 1000 @reg"});
  // Ą follows A in Polish order, so "Ąbc" comes before "oki".
  EXPECT_EQ(out["warnings"],
            Json::array({Json{{"code", "OUTSIDE_STRATEGY"}, {"accountId", "oki"}, {"ticker", "X"}},
                         Json{{"code", "OKI_NO_LIMIT"}, {"accountId", "oki2"}},
                         Json{{"code", "OKI_UNPRICED_HOLDING"}, {"accountId", "oki"}, {"ticker", "X"}},
                         Json{{"code", "RETIREMENT_LIMIT"}, {"accountId", "ike"}, {"state", "stale"}}}));
}

// Accounts of one priority group follow their names in the order the page's pl-PL collation gives
// (the one the dividend report uses): a foreign accent weighs before case, whatever comes first.
TEST(RebalancingTopUp, AccountsOfOneGroupInPolishOrder) {
  // In each pair the first name must sort before the second.
  const std::pair<const char*, const char*> ordered[] = {{"Ae", "aé"},   {"abc", "Abc"}, {"Abc", "Ąbc"}, {"Ąbc", "oki"},
                                                         {"b a", "b-a"}, {"b-a", "b1"},  {"b1", "ba"}};
  for (const auto& [first, second] : ordered) {
    Json in = baseInput();
    // "two" is listed before "one", so only the names can put "one" first in the warnings.
    in["accounts"] =
        Json::array({account("reg", "REGULAR"), account("two", "OKI", second), account("one", "OKI", first)});
    in["targets"] = Json::array({target("A", "100")});
    in["availability"] = Json::array({"one|A", "two|A", "reg|A"});
    in["prices"] = Json{{"A", pln("100")}};
    in["doplata"] = pln("1000");
    Json out = plan(in);
    ASSERT_EQ(out["status"], "ok");
    // Both OKI accounts lack a limit, so their OKI_NO_LIMIT warnings show the order in which the
    // group was taken.
    EXPECT_EQ(out["warnings"], Json::array({Json{{"code", "OKI_NO_LIMIT"}, {"accountId", "one"}},
                                            Json{{"code", "OKI_NO_LIMIT"}, {"accountId", "two"}}}))
        << first << " / " << second;
  }
}

TEST(RebalancingTopUp, BondTypeBuysTheSeriesOfTheDayAtParValue) {
  Json in = baseInput();
  in["targets"] = Json::array({target("EDO", "100")});
  in["availability"] = Json::array({"reg|EDO"});
  // 1050 buys 10 units for 1000, each unit at 100. The series code comes from the bond type and
  // the input's "today".
  in["doplata"] = pln("1050");
  Json out = plan(in);
  ASSERT_EQ(out["status"], "ok");
  EXPECT_EQ(tradeLines(out), Lines{"BUY 10 EDO1236 1000 @reg"});
  // strategyTicker ties the bought series back to the target it serves.
  EXPECT_EQ(out["trades"][0]["strategyTicker"], "EDO");
}

TEST(RebalancingDrift, CorrectionsInBothDirectionsWithFifoTax) {
  struct Case {
    const char* name;
    const char* pctA;
    const char* unitsA;
    const char* unitsB;
    Lines trades;
    const char* trigger;
    const char* deviation;
    const char* tax;  // of the sale
    const char* gain;
  };
  // A is sold from lots 15 @ 60 and 20 @ 130 (a gain), B from 5 @ 90 and 15 @ 150 (a loss).
  const Case cases[] = {
      {"A overweight", "50", "70", "30", {"SELL 20 A 2000 @reg", "BUY 20 B 2000 @reg"}, "A", "20", "85.5", "450"},
      {"A underweight", "80", "70", "30", {"SELL 10 B 1000 @reg", "BUY 10 A 1000 @reg"}, "A", "10", "0", "-200"},
  };
  // A overweight: 7000 of 10000 is 70 %, 20 pp over 50. Selling 20 A takes 15 at 60 and 5 at 130,
  // cost 1550, gain 450, tax 19 % = 85.5. A underweight: 70 % against 80 %, 10 pp under. Selling
  // 10 B takes 5 at 90 and 5 at 150, cost 1200 for 1000, a loss of 200 and no tax.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json in = baseInput();
    // B gets the rest of 100, so the targets always sum to 100.
    in["targets"] = Json::array({target("A", c.pctA), target("B", std::to_string(100 - std::stoi(c.pctA)))});
    in["availability"] = Json::array({"reg|A", "reg|B"});
    in["holdings"] = Json::array({holding("reg", "A", c.unitsA), holding("reg", "B", c.unitsB)});
    in["prices"] = Json{{"A", pln("100")}, {"B", pln("100")}};
    // The lots hold more units than are sold; only the oldest are taken.
    in["costLots"] =
        Json{{"reg|A", Json{{"lots", Json::array({lot("15", "2024-01-10", "60"), lot("55", "2024-05-01", "130")})},
                            {"lastPriceAdjustment", nullptr}}},
             {"reg|B", Json{{"lots", Json::array({lot("5", "2024-01-10", "90"), lot("25", "2024-05-01", "150")})},
                            {"lastPriceAdjustment", nullptr}}}};
    Json out = plan(in);
    ASSERT_EQ(out["status"], "ok");
    EXPECT_EQ(tradeLines(out), c.trades);
    const Json& sell = out["trades"][0];
    EXPECT_EQ(
        sell["reasons"],
        Json::array({Json{{"code", "DRIFT"}, {"ticker", c.trigger}, {"deviation", c.deviation}, {"threshold", "5"}}}));
    EXPECT_EQ(sell["belka"],
              (Json{{"unknownCost", false}, {"tax", pln(c.tax)}, {"gain", pln(c.gain)}, {"approximateFx", false}}));
    // Only sales carry a tax estimate.
    EXPECT_FALSE(out["trades"][1].contains("belka"));
    EXPECT_EQ(amount(out["summary"]["totalBelka"]), c.tax);
    EXPECT_EQ(out["summary"]["taxableSells"], 1);
    EXPECT_TRUE(out["summary"]["outOfBand"].empty());
  }
}

// A's 0 target is sold down although its 12 pp is inside the 50 pp band. The IKE's remaining limit
// is 0, yet the 200 from its sale buys B there. "reg" has no cost lots, so its sale counts in
// taxableSells with an unknown cost and adds 0 to totalBelka.
TEST(RebalancingDrift, ZeroTargetIsSoldDownAndUnknownLotsGiveUnknownCost) {
  Json in = baseInput();
  Json ike = account("ike", "IKE");
  ike["retirement"] = Json{{"state", "ok"}, {"remaining", pln("0")}};
  in["accounts"].push_back(ike);
  in["targets"] = Json::array({target("A", "0"), target("B", "100")});
  in["availability"] = Json::array({"reg|B", "ike|B"});
  in["holdings"] = Json::array({holding("ike", "A", "2"), holding("reg", "A", "10"), holding("reg", "B", "88")});
  in["prices"] = Json{{"A", pln("100")}, {"B", pln("100")}};
  in["tolerance"]["threshold"] = "50";
  in["tolerance"]["minTrade"] = pln("100");
  Json out = plan(in);
  ASSERT_EQ(out["status"], "ok");
  EXPECT_EQ(tradeLines(out),
            (Lines{"SELL 2 A 200 @ike", "BUY 2 B 200 @ike", "SELL 10 A 1000 @reg", "BUY 10 B 1000 @reg"}))
      << out.dump();
  EXPECT_EQ(codes(out["trades"][0]["reasons"]), (Lines{"DRIFT", "TAX_FREE_ACCOUNT"}));
  EXPECT_FALSE(out["trades"][0].contains("belka"));  // no tax on a tax-free account
  EXPECT_EQ(out["trades"][2]["belka"], (Json{{"unknownCost", true}}));
  EXPECT_EQ(out["summary"]["taxableSells"], 1);
  EXPECT_EQ(amount(out["summary"]["totalBelka"]), "0");
  // Index 1 is "reg": nothing is deposited there, since its buy is paid by its sale.
  EXPECT_EQ(out["summary"]["accountCash"][1],
            (Json{{"accountId", "reg"}, {"deposit", pln("0")}, {"leftover", pln("0")}}));
}

// The relative band is 25 % of A's 20 % target, 5 pp. 24 units is 4 pp over and inside. 26 units
// is 6 pp over, 30 % relative and outside, but its correction of 6 A (60 PLN) is below 500 and is
// dropped.
TEST(RebalancingDrift, RelativeBandAndCorrectionsBelowTheMinimum) {
  for (auto [unitsA, outOfBand] : {std::pair{"24", false}, std::pair{"26", true}}) {
    SCOPED_TRACE(unitsA);
    Json in = baseInput();
    in["targets"] = Json::array({target("A", "20"), target("B", "80")});
    in["availability"] = Json::array({"reg|A", "reg|B"});
    in["holdings"] =
        Json::array({holding("reg", "A", unitsA), holding("reg", "B", std::to_string(100 - std::stoi(unitsA)))});
    in["prices"] = Json{{"A", pln("10")}, {"B", pln("10")}};
    in["tolerance"] = Json{{"preset", "RELATIVE"}, {"threshold", "25"}, {"minTrade", pln("500")}};
    Json out = plan(in);
    ASSERT_EQ(out["status"], "ok");
    EXPECT_TRUE(out["trades"].empty());
    if (outOfBand) {
      // The correction would buy 60 PLN of B: dropped, both tickers counted once.
      EXPECT_EQ(out["summary"]["outOfBand"],
                Json::array({Json{{"ticker", "A"}, {"deviation", "30"}, {"cause", "BELOW_MIN"}}}));
      EXPECT_EQ(out["summary"]["suppressed"]["bySource"]["CORRECTION"], 1);
    } else {
      EXPECT_TRUE(out["summary"]["outOfBand"].empty());
    }
  }
}

TEST(RebalancingDrift, BondSeriesSoldEarliestMaturityFirstAtTheirRedemptionValue) {
  Json in = baseInput();
  in["targets"] = Json::array({target("EDO", "20"), target("A", "80")});
  in["availability"] = Json::array({"reg|A", "reg|EDO"});
  in["holdings"] =
      Json::array({holding("reg", "A", "30"), holding("reg", "EDO0634", "40"), holding("reg", "EDO1233", "20")});
  in["prices"] = Json{{"A", pln("100")}, {"EDO0634", pln("105")}, {"EDO1233", pln("110")}};
  in["bondLots"] =
      Json{{"reg|EDO1233", Json::array({Json{{"quantity", "20"}, {"netValue", pln("2150")}, {"fee", pln("30")}}})},
           {"reg|EDO0634", Json::array({Json{{"quantity", "25"}, {"netValue", pln("2600")}, {"fee", pln("50")}},
                                        Json{{"quantity", "15"}, {"netValue", pln("1560")}, {"fee", pln("30")}}})}};
  in["costLots"] = Json{
      {"reg|EDO1233", Json{{"lots", Json::array({lot("20", "2023-12-01", "100")})}}},
      {"reg|EDO0634", Json{{"lots", Json::array({lot("25", "2024-06-01", "100"), lot("15", "2024-07-01", "100")})}}}};
  Json out = plan(in);
  ASSERT_EQ(out["status"], "ok");
  // The EDO target is 20 % of 9400 = 1880 against 6400 held, so 4520 is sold. All 20 EDO1233
  // (2200) go first as the earlier maturity, then 2320 / 105 = 22.1 is rounded down to 22 EDO0634
  // (2310). A needs 7520 - 3000 = 4520, which buys 45 units for 4500 and leaves 10.
  EXPECT_EQ(tradeLines(out), (Lines{"SELL 20 EDO1233 2200 @reg", "SELL 22 EDO0634 2310 @reg", "BUY 45 A 4500 @reg"}));
  EXPECT_EQ(codes(out["trades"][2]["reasons"]), (Lines{"DRIFT", "ROUNDED"}));
  // The gain is the redemption netValue less cost: 2150 - 20 x 100 = 150, and the lot's fee of 30
  // is reported beside it.
  EXPECT_EQ(out["trades"][0]["belka"]["gain"], pln("150"));
  EXPECT_EQ(out["trades"][0]["redemptionFee"], pln("30"));
  // For 22 of the 25-unit lot: 2600 x 22/25 = 2288 less 2200 = 88; fee 50 x 22/25 = 44. Tax is 19
  // % of 238 = 45.22.
  EXPECT_EQ(out["trades"][1]["belka"]["gain"], pln("88"));
  EXPECT_EQ(out["trades"][1]["redemptionFee"], pln("44"));
  EXPECT_EQ(amount(out["summary"]["totalBelka"]), "45.22");
  EXPECT_EQ(out["summary"]["accountCash"][0]["leftover"], pln("10"));
}

TEST(RebalancingNetting, SamePriceCancelsDifferentPricesStay) {
  // Trades on "reg" of A with one UNDERWEIGHT reason each; only side, units and amount differ.
  auto trade = [](const char* side, const char* units, const char* amount) {
    return Trade{
        "reg", "A", "A", side, Decimal::fromText(units), Decimal::fromText(amount), {{"UNDERWEIGHT", {}, {}, {}}},
        {},    {}};
  };
  auto lines = [](const std::vector<Trade>& trades) {
    Lines out;
    for (const auto& t : trades) out.push_back(t.side + " " + t.units.toString() + " " + t.amount.toString());
    return out;
  };
  // Both are at 100 a unit, so the sale cancels 4 units of the buy.
  EXPECT_EQ(lines(netTrades({trade("BUY", "10", "1000"), trade("SELL", "4", "400")})), Lines{"BUY 6 600"});
  EXPECT_EQ(lines(netTrades({trade("BUY", "4", "400"), trade("SELL", "4", "400")})), Lines{});
  // 404 / 4 = 101 against 100, so nothing nets, and the sale comes out first.
  EXPECT_EQ(lines(netTrades({trade("BUY", "10", "1000"), trade("SELL", "4", "404")})),
            (Lines{"SELL 4 404", "BUY 10 1000"}));
  // The rest of a cancelled pair goes to the end and can cancel again; equal unit prices are compared
  // by cross products, so 33.33 for one unit is not the price of 100 for three.
  EXPECT_EQ(lines(netTrades({trade("BUY", "10", "1000"), trade("SELL", "4", "400"), trade("SELL", "6", "600")})),
            Lines{});
  EXPECT_EQ(lines(netTrades({trade("BUY", "3", "100"), trade("SELL", "1", "33.33")})),
            (Lines{"SELL 1 33.33", "BUY 3 100"}));
  // 100 x 6 = 200 x 3, so the prices are equal: 3 units cancel and 3 sold remain.
  EXPECT_EQ(lines(netTrades({trade("BUY", "3", "100"), trade("SELL", "6", "200")})), Lines{"SELL 3 100"});
  // Two buys merge into one of 3 units for 300, keeping a single reason.
  std::vector<Trade> merged = mergeTrades({trade("BUY", "1", "100"), trade("BUY", "2", "200")});
  ASSERT_EQ(merged.size(), 1u);
  EXPECT_EQ(lines(merged), Lines{"BUY 3 300"});
  EXPECT_EQ(merged[0].reasons.size(), 1u);
}

TEST(RebalancingBonds, SeriesCodesAndOrder) {
  // From the input's today, COI matures four years later, OTS three months later and EDO ten years
  // later, each written as month and two-digit year. The type is read in any letter case, and an
  // unknown type throws.
  EXPECT_EQ(bondSeriesCode("COI", "2026-12-12"), "COI1230");
  EXPECT_EQ(bondSeriesCode("OTS", "2026-10-31"), "OTS0127");
  EXPECT_EQ(bondSeriesCode("edo", "2026-12-12"), "EDO1236");
  EXPECT_THROW(bondSeriesCode("XYZ", "2026-12-12"), std::invalid_argument);
  // Sorted by the year and then the month inside the code, not by the text.
  EXPECT_EQ(sortBondSeries({"EDO0634", "EDO1233", "EDO0134"}),
            (std::vector<std::string>{"EDO1233", "EDO0134", "EDO0634"}));
  EXPECT_EQ(strategyTickerOf("edo0634"), "EDO");
  // Only a four-digit series is stripped; "EDO063" is kept whole.
  EXPECT_EQ(strategyTickerOf("EDO063"), "EDO063");
  EXPECT_TRUE(isBondType("ror"));
  EXPECT_FALSE(isBondType("XYZ"));
}

// Builds a CostTransaction with a day, a time stamp, quantity, price, fee, currency and rate. By
// default it is a PLN purchase with no fee at rate 1.
CostTransaction tx(const char* type, const char* day, std::int64_t instant, const char* qty, const char* price,
                   const char* fee = "0", const char* currency = "PLN", const char* rate = "1") {
  return CostTransaction{type,
                         day,
                         instant,
                         Decimal::fromText(qty),
                         Decimal::fromText(price),
                         Decimal::fromText(fee),
                         currency,
                         Decimal::fromText(rate)};
}

TEST(RebalancingLots, FifoLotsFromTransactions) {
  // Although given newest first, the transactions are applied by day. The fee of 5 on 10 units
  // adds 0.5, so the unit cost is 100.5, and the later sale of 5 leaves 5 in that lot.
  CostLots lots = buildCostLots({tx("SELL", "2025-07-01", 3, "5", "130"), tx("BUY", "2025-06-01", 2, "10", "120"),
                                 tx("BUY", "2025-03-01", 1, "10", "100", "5")});
  ASSERT_EQ(lots.lots.size(), 2u);
  EXPECT_EQ(lots.lots[0].quantity.toString(), "5");
  EXPECT_EQ(lots.lots[0].unitCost->toString(), "100.5");
  EXPECT_EQ(lots.lots[0].date, "2025-03-01");
  EXPECT_EQ(lots.lots[1].unitCost->toString(), "120");
  std::vector<CostLot> copy = lots.lots;
  // Taking 8 from the copy draws 5 from the first lot and 3 from the second, with nothing short.
  FifoResult fifo = takeFifo(copy, Decimal(8));
  ASSERT_EQ(fifo.slices.size(), 2u);
  EXPECT_EQ(fifo.slices[0].quantity.toString() + "@" + fifo.slices[0].date, "5@2025-03-01");
  EXPECT_EQ(fifo.slices[1].quantity.toString() + "@" + fifo.slices[1].date, "3@2025-06-01");
  EXPECT_TRUE(fifo.shortfall.isZero());
  EXPECT_EQ(lots.lots[0].quantity.toString(), "5");  // the copy was taken from, not the lots

  // A same-day sale stored before the purchase still takes from it.
  CostLots sameDay = buildCostLots({tx("SELL", "2025-03-01", 1, "4", "100"), tx("BUY", "2025-03-01", 9, "10", "100")});
  ASSERT_EQ(sameDay.lots.size(), 1u);
  // 10 bought - 4 sold = 6 left.
  EXPECT_EQ(sameDay.lots[0].quantity.toString(), "6");

  // Pence: the cost in pounds, the rate per pound; adjustments open lots without cost.
  CostLots pence = buildCostLots(
      {tx("BUY", "2025-01-02", 1, "10", "250", "0", "GBp", "0.05"), tx("PRICE_ADJUSTMENT", "2025-02-03", 2, "3", "0")});
  ASSERT_EQ(pence.lots.size(), 2u);
  // 250 pence are 2.5 pounds, and the rate of 0.05 per penny is 5 per pound.
  EXPECT_EQ(pence.lots[0].unitCost->toString(), "2.5");
  EXPECT_EQ(pence.lots[0].currency, "GBP");
  EXPECT_EQ(pence.lots[0].fxRate.toString(), "5");
  // The adjustment opens a lot of 3 with no cost and is remembered as the last adjustment.
  EXPECT_FALSE(pence.lots[1].unitCost);
  EXPECT_EQ(pence.lastPriceAdjustment, "2025-02-03");
}

TEST(RebalancingTax, EstimateRules) {
  auto slice = [](const char* qty, const char* date, std::optional<const char*> cost, const char* currency = "PLN",
                  const char* fxRate = "1") {
    return CostLot{Decimal::fromText(qty), date, cost ? std::optional(Decimal::fromText(*cost)) : std::nullopt,
                   currency, Decimal::fromText(fxRate)};
  };
  auto estimate = [](std::vector<CostLot> slices, const char* shortfall, std::optional<std::string> adjustment,
                     const char* proceeds, const std::map<std::string, RateByDate, std::less<>>& fx = {},
                     std::optional<Decimal> avg = std::nullopt) {
    return estimateBelka(FifoResult{std::move(slices), Decimal::fromText(shortfall)}, adjustment,
                         Proceeds{Decimal::fromText(proceeds), false, std::nullopt}, fx, avg);
  };
  // Prints "tax gain", with " ~" for an approximate rate, or "unknown" when no cost could be set.
  auto show = [](const BelkaEstimate& e) {
    if (e.unknownCost) return std::string("unknown");
    return e.tax.toString() + " " + e.gain.toString() + (e.approximateFx ? " ~" : "");
  };
  std::vector<CostLot> two{slice("5", "2025-03-01", "100.5"), slice("3", "2025-06-01", "120")};
  // The cost is 5 x 100.5 + 3 x 120 = 862.5, so 1000 - 862.5 = 137.5, and tax at 19 % = 26.125.
  EXPECT_EQ(show(estimate(two, "0", std::nullopt, "1000")), "26.125 137.5");
  EXPECT_EQ(show(estimate(two, "0", std::nullopt, "800")), "0 -62.5");  // a loss is no tax
  // Units no lot covers: unknown, unless an average price stands in for every unit sold.
  EXPECT_EQ(show(estimate(two, "2", std::nullopt, "1000")), "unknown");
  // With 110 standing in for all 10 units sold, the cost is 1100, a loss of 100.
  EXPECT_EQ(show(estimate(two, "2", std::nullopt, "1000", {}, Decimal(110))), "0 -100");
  // A price adjustment on or after a sold lot's day hides its cost; one before every lot does not.
  EXPECT_EQ(show(estimate(two, "0", "2025-03-01", "1000")), "unknown");
  EXPECT_EQ(show(estimate(two, "0", "2025-02-28", "1000")), "26.125 137.5");
  EXPECT_EQ(show(estimate({slice("1", "2025-03-01", std::nullopt)}, "0", std::nullopt, "10")), "unknown");

  std::map<std::string, RateByDate, std::less<>> fx{{"USD", {{"2025-03-03", Decimal(4)}}},
                                                    {"EUR", {{"2025-04-01", Decimal::fromText("4.3")}}}};
  // The cost is 2 x 10 x 4 = 80 from the rate table, not from the stored 4.1, so 100 - 80 = 20,
  // taxed 3.8.
  EXPECT_EQ(show(estimate({slice("2", "2025-03-03", "10", "USD", "4.1")}, "0", std::nullopt, "100", fx)), "3.8 20");
  // The day before's rate missing: the stored rate stands in and the estimate is approximate...
  EXPECT_EQ(show(estimate({slice("2", "2025-03-04", "10", "USD", "4.1")}, "0", std::nullopt, "100", fx)), "3.42 18 ~");
  // ...but a stored rate of 0 converts nothing: the cost is unknown, not 0.
  EXPECT_EQ(show(estimate({slice("2", "2025-03-04", "10", "USD", "0")}, "0", std::nullopt, "100", fx)), "unknown");
  // Lots in two currencies, each at its own currency's rate: 2 x 10 x 4 + 1 x 20 x 4.3.
  EXPECT_EQ(show(estimate({slice("2", "2025-03-03", "10", "USD"), slice("1", "2025-04-01", "20", "EUR")}, "0",
                          std::nullopt, "200", fx)),
            "6.46 34");
}

// Hand-worked lots and estimates: fees in a foreign lot's cost, a sale across three lots ending inside
// the third, pence fees, and sales that run ahead of the purchases.
TEST(RebalancingTax, WorkedLotsAndEstimates) {
  auto show = [](const BelkaEstimate& e) {
    if (e.unknownCost) return std::string("unknown");
    return e.tax.toString() + " " + e.gain.toString() + (e.approximateFx ? " ~" : "");
  };
  std::map<std::string, RateByDate, std::less<>> fx{{"USD", {{"2025-03-03", Decimal::fromText("3.95")}}}};
  struct Case {
    const char* name;
    std::vector<CostTransaction> history;
    const char* sold;
    const char* proceeds;
    const char* lots;  // open lots before the sale: quantity@unit cost
    const char* estimate;
  };
  // First case: (3 x 10.5 + 1.2) / 3 = 10.9. The table rate 3.95, not the stored 4, gives 3 x 10.9
  // x 3.95 = 129.165; 150 - 129.165 = 20.835, taxed 3.95865.
  const Case cases[] = {
      {"fee in a dollar lot's cost",
       {tx("BUY", "2025-03-03", 1, "3", "10.5", "1.2", "USD", "4")},
       "3",
       "150",
       "3@10.9",
       "3.95865 20.835"},
      {"across three lots, the last in part",
       {tx("BUY", "2025-01-02", 1, "2", "10"), tx("BUY", "2025-01-03", 2, "3", "11"),
        tx("BUY", "2025-01-04", 3, "4", "12.5")},
       "6",
       "70.01",
       "2@10 3@11 4@12.5",
       "0.8569 4.51"},
      {"two earlier sales emptied the first lot",
       {tx("BUY", "2025-01-02", 1, "10", "10"), tx("SELL", "2025-01-05", 4, "3", "12"),
        tx("SELL", "2025-01-06", 5, "7", "12"), tx("BUY", "2025-01-07", 6, "5", "20")},
       "5",
       "90",
       "5@20",
       "0 -10"},
      // A fee that does not divide by the units: the unit cost keeps 20 significant digits, and so the
      // whole cost comes back one unit of the last digit short, as every decimal here rounds.
      {"a third of a fee per unit",
       {tx("BUY", "2025-01-02", 1, "3", "10", "1")},
       "3",
       "41",
       "3@10.333333333333333333",
       "1.9000000000000000002 10.000000000000000001"},
      {"a sale before any purchase takes nothing later",
       {tx("SELL", "2025-01-02", 1, "4", "10"), tx("BUY", "2025-01-03", 2, "2", "10")},
       "2",
       "30",
       "2@10",
       "1.9 10"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CostLots built = buildCostLots(c.history);
    std::string lots;
    for (const auto& l : built.lots)
      lots += (lots.empty() ? "" : " ") + l.quantity.toString() + "@" + (l.unitCost ? l.unitCost->toString() : "?");
    // Across three lots: 2 x 10 + 3 x 11 + 1 x 12.5 = 65.5, and 70.01 - 65.5 = 4.51. After two
    // sales of 3 and 7 empty the first lot, 5 at 20 costs 100 against 90.
    EXPECT_EQ(lots, c.lots);
    // Takes straight from built.lots, which are not read again after this.
    FifoResult fifo = takeFifo(built.lots, Decimal::fromText(c.sold));
    EXPECT_EQ(show(estimateBelka(fifo, built.lastPriceAdjustment, Proceeds{Decimal::fromText(c.proceeds), false, {}},
                                 fx, std::nullopt)),
              c.estimate);
  }
  // Pence with a fee in pence: (10 x 250 + 50) / 10 pence = 2.55 pounds.
  EXPECT_EQ(
      buildCostLots({tx("BUY", "2025-01-02", 1, "10", "250", "50", "GBp", "0.05")}).lots.at(0).unitCost->toString(),
      "2.55");
}

// A loss on one sale lowers nothing on another: each sale's tax is its own gain's 19 %, unrounded.
TEST(RebalancingTax, LossesDoNotOffsetOtherSales) {
  Json in = baseInput();
  in["targets"] = Json::array({target("X", "0"), target("Z", "0"), target("Y", "100")});
  in["availability"] = Json::array({"reg|Y"});
  in["holdings"] = Json::array({holding("reg", "X", "10"), holding("reg", "Z", "10")});
  in["prices"] = Json{{"X", pln("100.01")}, {"Z", pln("100")}, {"Y", pln("100")}};
  in["costLots"] =
      Json{{"reg|X", Json{{"lots", Json::array({lot("4", "2025-01-02", "80"), lot("6", "2025-02-03", "90.5")})}}},
           {"reg|Z", Json{{"lots", Json::array({lot("10", "2025-01-02", "150")})}}}};
  Json out = plan(in);
  ASSERT_EQ(out["status"], "ok");
  ASSERT_EQ(tradeLines(out), (Lines{"SELL 10 X 1000.1 @reg", "SELL 10 Z 1000 @reg", "BUY 20 Y 2000 @reg"}));
  // X: 1000.10 - (4 x 80 + 6 x 90.50) = 137.10, tax 26.049; Z: 1000 - 1500 = -500, tax 0.
  EXPECT_EQ(out["trades"][0]["belka"]["gain"], pln("137.1"));
  EXPECT_EQ(out["trades"][0]["belka"]["tax"], pln("26.049"));
  EXPECT_EQ(out["trades"][1]["belka"]["gain"], pln("-500"));
  EXPECT_EQ(out["trades"][1]["belka"]["tax"], pln("0"));
  EXPECT_EQ(out["summary"]["taxableSells"], 2);
  // This is X's tax alone; if losses offset, Z's loss of 500 would take 95 off it.
  EXPECT_EQ(amount(out["summary"]["totalBelka"]), "26.049");
  // The sales bring 1000.1 + 1000, and 20 Y cost 2000, leaving 0.1.
  EXPECT_EQ(out["summary"]["accountCash"][0]["leftover"], pln("0.1"));
}

TEST(RebalancingTax, ForeignSaleProceedsAtTheRateOfTheDayBefore) {
  Json in = baseInput();
  in["targets"] = Json::array({target("X", "0"), target("Y", "100")});
  in["availability"] = Json::array({"reg|Y"});
  in["holdings"] = Json::array({holding("reg", "X", "10")});
  in["prices"] = Json{{"X", pln("400")}, {"Y", pln("100")}};
  in["nativePrices"] = Json{{"X", Json{{"amount", "100"}, {"currency", "USD"}}}};
  in["costLots"] = Json{{"reg|X", Json{{"lots", Json::array({lot("10", "2025-01-02", "90", "USD", "3.8")})}}}};
  in["fxT1"] = Json{{"USD", Json{{"2026-12-12", "4.02"}, {"2025-01-02", "3.9"}}}};
  struct Case {
    const char* name;
    Json overrides;
    Json todayRate;
    Json belka;
  };
  // Plain case: proceeds are 10 x 100 x 4.02 = 4020, and the cost is 10 x 90 x 3.9 = 3510 from the
  // table, not the stored 3.8, so the gain is 510 and the tax 96.9. With the override or no rate
  // for today, the proceeds fall back to the 4000 PLN amount: gain 490, tax 93.1.
  const Case cases[] = {
      {"rates of the day before", Json::object(), "4.02",
       Json{{"unknownCost", false}, {"tax", pln("96.9")}, {"gain", pln("510")}, {"approximateFx", false}}},
      // An overridden price leaves only the session amount, which is approximate in PLN.
      {"price override", Json{{"price", Json{{"X", pln("400")}}}}, "4.02",
       Json{{"unknownCost", false}, {"tax", pln("93.1")}, {"gain", pln("490")}, {"approximateFx", true}}},
      {"no rate for today", Json::object(), nullptr,
       Json{{"unknownCost", false}, {"tax", pln("93.1")}, {"gain", pln("490")}, {"approximateFx", true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json input = in;
    input["overrides"] = c.overrides;
    // The third case writes null here, which leaves today without a rate.
    input["fxT1"]["USD"]["2026-12-12"] = c.todayRate;
    Json out = plan(input);
    ASSERT_EQ(out["status"], "ok");
    EXPECT_EQ(tradeLines(out), (Lines{"SELL 10 X 4000 @reg", "BUY 40 Y 4000 @reg"}));
    EXPECT_EQ(out["trades"][0]["belka"], c.belka);
  }
}

// Each case breaks one field of a valid input. The plan stays blocked with a single INVALID_INPUT
// blocker whose field is the path, with indices and "account|ticker" keys as written.
TEST(RebalancingInput, BadInputIsABlockedPlanNamingTheField) {
  struct Case {
    const char* name;
    std::function<void(Json&)> change;
    const char* field;
  };
  const Case cases[] = {
      {"not an object", [](Json& in) { in = Json::array(); }, "input"},
      {"no targets list", [](Json& in) { in.erase("targets"); }, "input.targets"},
      {"pct not a number", [](Json& in) { in["targets"] = Json::array({target("A", "sto")}); }, "targets[0].pct"},
      {"repeated target",
       [](Json& in) {
         // The second of the two equal entries is the one named.
         in["targets"] = Json::array({target("A", "50"), target("A", "50")});
       },
       "targets[1].ticker"},
      {"zero units", [](Json& in) { in["holdings"] = Json::array({holding("reg", "A", "0")}); }, "holdings[0].units"},
      {"price in EUR",
       [](Json& in) {
         in["prices"]["A"] = Json{{"amount", "1"}, {"currency", "EUR"}};
       },
       "prices.A"},
      {"unknown preset", [](Json& in) { in["tolerance"]["preset"] = "ANY"; }, "tolerance.preset"},
      {"bad date", [](Json& in) { in["today"] = "2026-13-01"; }, "today"},
      {"bond lot of 0",
       [](Json& in) {
         in["bondLots"] =
             Json{{"reg|EDO0634", Json::array({Json{{"quantity", 0}, {"netValue", pln("1")}, {"fee", pln("0")}}})}};
       },
       "bondLots.reg|EDO0634[0].quantity"},
      // A cost lot's fields are named with the lot's place in front.
      {"second cost lot of 0",
       [](Json& in) {
         in["costLots"] = Json{{"reg|A", Json{{"lots", Json::array({Json{{"quantity", 1}, {"date", "2025-01-02"}},
                                                                    Json{{"quantity", 0}, {"date", "2025-01-02"}}})}}}};
       },
       "costLots.reg|A.lots[1].quantity"},
      {"cost lot not an object",
       [](Json& in) {
         // A lot that is not an object is reported at its quantity field.
         in["costLots"] = Json{{"reg|A", Json{{"lots", Json::array({1})}}}};
       },
       "costLots.reg|A.lots[0].quantity"},
      {"cost lot with a bad date",
       [](Json& in) {
         in["costLots"] = Json{{"reg|A", Json{{"lots", Json::array({Json{{"quantity", 1}, {"date", "2025-02-30"}}})}}}};
       },
       "costLots.reg|A.lots[0].date"},
      {"cost lot with a cost in no currency",
       [](Json& in) {
         // A bare string is not a money object, so the unit cost is refused.
         in["costLots"] =
             Json{{"reg|A",
                   Json{{"lots", Json::array({Json{{"quantity", 1}, {"date", "2025-01-02"}, {"unitCost", "5"}}})}}}};
       },
       "costLots.reg|A.lots[0].unitCost"},
      {"cost lot with a negative rate",
       [](Json& in) {
         in["costLots"] = Json{
             {"reg|A", Json{{"lots", Json::array({Json{{"quantity", 1}, {"date", "2025-01-02"}, {"fxRate", -1}}})}}}};
       },
       "costLots.reg|A.lots[0].fxRate"},
  };
  // Each case starts from a fresh base input, so one broken field never carries into the next
  // case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json in = baseInput();
    c.change(in);
    Json out = plan(in);
    EXPECT_EQ(out["status"], "blocked");
    ASSERT_EQ(out["blockers"].size(), 1u);
    EXPECT_EQ(out["blockers"][0]["code"], "INVALID_INPUT");
    EXPECT_EQ(out["blockers"][0]["field"], c.field);
  }
}

TEST(RebalancingInput, ComputedThroughTheCoreDispatch) {
  auto engine = testing::makeEngine(false);
  Json in = baseInput();
  in["targets"] = Json::array({target("A", "100")});
  in["availability"] = Json::array({"reg|A"});
  in["prices"] = Json{{"A", pln("250")}};
  in["doplata"] = pln("1000");
  // The plan input goes under "input" in the engine's dispatch. 1000 / 250 = 4 units exactly, so
  // no rounding occurs.
  Json out = testing::ok(*engine, "rebalancing.compute", {{"input", in}});
  EXPECT_EQ(tradeLines(out), Lines{"BUY 4 A 1000 @reg"});
}

}  // namespace
}  // namespace vexilor::rebalancing
