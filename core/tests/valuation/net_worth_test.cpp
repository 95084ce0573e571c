// The net-worth breakdown end to end through the operations: PLN and foreign accounts, missing
// rates and prices, bonds, liabilities.
#include <gtest/gtest.h>

#include "test_support.h"
#include "util/decimal.h"

namespace vexilor::testing {
namespace {

constexpr std::int64_t kJan1 = 1'735'689'600'000;  // 2025-01-01T00:00:00Z
constexpr std::int64_t kDay = 86'400'000;

class NetWorth : public StartedEngine {
 protected:
  void account(const std::string& id, const std::string& type = "REGULAR", const std::string& currency = "PLN",
               const Json& subPortfolioId = nullptr) {
    insert("accounts", {{"id", id},
                        {"name", "Konto " + id},
                        {"institution", "Bank"},
                        {"type", type},
                        {"currency", currency},
                        {"subPortfolioId", subPortfolioId}});
  }
  void asset(const std::string& id, const std::string& ticker, const std::string& type = "STOCK",
             const Json& metadata = Json::object()) {
    insert("assets", {{"id", id}, {"ticker", ticker}, {"name", ticker}, {"type", type}, {"metadata", metadata}});
  }
  void tx(const std::string& id, const std::string& type, const std::string& assetId, const std::string& accountId,
          double quantity, double price, double fee = 0, const std::string& currency = "PLN", double fxRate = 1,
          std::int64_t date = kJan1) {
    insert("transactions", {{"id", id},
                            {"assetId", assetId},
                            {"accountId", accountId},
                            {"type", type},
                            {"date", date},
                            {"quantity", quantity},
                            {"price", price},
                            {"currency", currency},
                            {"fxRate", fxRate},
                            {"fee", fee}});
  }
  void manualClose(const std::string& ticker, const std::string& date, const std::string& amount,
                   const std::string& currency = "PLN") {
    ok(*engine, "valuation.saveManualPrice",
       {{"ticker", ticker},
        {"date", date},
        {"close", {{"amount", amount}, {"currency", currency}}},
        {"now", kNow},
        {"localOffsetMinutes", 60}});
  }
  Json netWorth(const Json& answers, const Json& subPortfolioId = nullptr) {
    return ok(*engine, "valuation.netWorth",
              {{"today", "2025-12-06"}, {"now", kNow}, {"answers", answers}, {"subPortfolioId", subPortfolioId}});
  }
};

TEST_F(NetWorth, PlnAccountWithCashSpentBeyondItsDeposits) {
  account("k");
  asset("a", "AAA");
  tx("dep", "DEPOSIT", "", "k", 1, 1000);
  tx("buy", "BUY", "a", "k", 10, 120, 5);
  Json needed = ok(*engine, "valuation.pricesNeeded");
  ASSERT_EQ(needed.size(), 1u);
  EXPECT_EQ(needed[0]["ticker"], "AAA");

  Json b = netWorth({{"AAA", {{"price", 120}, {"currency", "PLN"}, {"asOfDate", "2025-12-05"}, {"source", "sheet"}}}});
  EXPECT_EQ(b["totalAssets"]["amount"], "1200");
  EXPECT_EQ(b["totalCash"]["amount"], "-205");
  EXPECT_EQ(b["totalNetWorth"]["amount"], "995");  // the negative cash is subtracted
  EXPECT_EQ(b["validation"]["isValid"], true);
  EXPECT_EQ(b["assetValuation"]["positions"][0]["priceSource"], "sheet");
  EXPECT_EQ(b["assetValuation"]["positions"][0]["unrealizedPnL"]["amount"], "-5");
  EXPECT_EQ(b["accountValuations"]["k"]["totalValue"]["amount"], "1200");
  EXPECT_EQ(b["inventory"]["a"]["breakdown"][0]["currentValue"]["amount"], "1200");
  EXPECT_EQ(b["assetAllocation"]["CASH"]["amount"], "-205");
  EXPECT_EQ(b["assetsByDimension"]["region"]["Nieprzypisane"]["amount"], "1200");
  // The general account (CASH-less REGULAR without movements) is not listed; k is.
  ASSERT_EQ(b["cashBreakdown"].size(), 1u);
  EXPECT_EQ(b["cashBreakdown"][0]["lastMovementDate"], "2025-01-01");
}

// The transactions are read once per content of the database: every change after that, and a change
// rolled back, is seen by the next breakdown.
TEST_F(NetWorth, FollowsEveryChangeAndRollback) {
  account("k");
  asset("a", "AAA");
  tx("dep", "DEPOSIT", "", "k", 1, 1000);
  const Json answers = {{"AAA", {{"price", 120}, {"currency", "PLN"}}}};
  auto total = [&] { return netWorth(answers)["totalNetWorth"]["amount"]; };
  EXPECT_EQ(total(), "1000");
  EXPECT_EQ(total(), "1000");

  ok(*engine, "core.begin");
  tx("buy", "BUY", "a", "k", 10, 100);
  EXPECT_EQ(total(), "1200");  // 10 × 120 and 0 cash left
  ok(*engine, "core.rollback");
  EXPECT_EQ(total(), "1000");

  tx("buy", "BUY", "a", "k", 10, 100);
  EXPECT_EQ(total(), "1200");
  ok(*engine, "rows.update", {{"table", "transactions"}, {"where", {{"id", "buy"}}}, {"set", {{"quantity", 5}}}});
  EXPECT_EQ(total(), "1100");  // 5 × 120 and 500 cash
  ok(*engine, "rows.delete", {{"table", "transactions"}, {"where", {{"id", "buy"}}}});
  EXPECT_EQ(total(), "1000");
}

TEST_F(NetWorth, MissingEuroRateWarnsAndLeavesTheValueOut) {
  account("k");
  account("eur", "CASH", "EUR");
  asset("e", "EURSTOCK");
  tx("buy", "BUY", "e", "k", 2, 50, 0, "EUR", 4.3);
  tx("dep", "DEPOSIT", "", "eur", 1, 100, 0, "EUR");
  Json envelope = engine->call(
      "valuation.netWorth",
      {{"today", "2025-12-06"}, {"now", kNow}, {"answers", {{"EURSTOCK", {{"price", 60}, {"currency", "EUR"}}}}}});
  Json b = envelope["result"];
  EXPECT_EQ(b["assetValuation"]["positions"][0]["valueMissing"], "NO_RATE");
  EXPECT_EQ(b["assetValuation"]["incomplete"], true);
  EXPECT_EQ(b["totalAssets"]["amount"], "0");
  Json eurCash;
  for (const auto& c : b["cashBreakdown"])
    if (c["account"]["id"] == "eur") eurCash = c;
  EXPECT_EQ(eurCash["balance"]["amount"], "100");
  EXPECT_TRUE(eurCash["balanceInBase"].is_null());
  EXPECT_EQ(b["staleCurrencies"], Json::array({"EUR"}));
  bool warned = false;
  for (const auto& line : envelope["logs"])
    warned = warned || line["message"] ==
                           "[ValuationEngine] No exchange rate available from EUR to PLN. Asset will "
                           "show 0 PLN.";
  EXPECT_TRUE(warned) << envelope["logs"].dump();

  // With the rate cached, both count.
  insert("marketCache", {{"ticker", "EURPLN=X"}, {"price", 4.25}, {"currency", "PLN"}, {"timestamp", kNow}});
  b = netWorth({{"EURSTOCK", {{"price", 60}, {"currency", "EUR"}}}});
  EXPECT_EQ(b["totalAssets"]["amount"], "935");  // 120 EUR + 100 EUR at 4.25
  EXPECT_EQ(b["staleCurrencies"], Json::array());
}

// A stored rate is asked for again once it is more than two days old, and so is one stamped after now
// (stored while the clock ran ahead): waiting for the clock to reach it again could take days.
TEST_F(NetWorth, RatesOlderThanTwoDaysOrStampedAheadAreStale) {
  account("k");
  asset("e", "EURSTOCK");
  tx("buy", "BUY", "e", "k", 2, 50, 0, "EUR", 4.3);
  insert("marketCache", {{"ticker", "EURPLN=X"}, {"price", 4.25}, {"currency", "PLN"}, {"timestamp", kNow}});
  const std::int64_t kHour = 3'600'000;
  const std::pair<std::int64_t, bool> cases[] = {
      {kNow - 47 * kHour, false}, {kNow - 48 * kHour, false}, {kNow - 48 * kHour - 1, true}, {kNow + 24 * kHour, true}};
  for (const auto& [stamp, stale] : cases) {
    SCOPED_TRACE(stamp - kNow);
    storeDirectly(*engine, "UPDATE market_cache SET timestamp = " + std::to_string(stamp));
    EXPECT_EQ(netWorth({{"EURSTOCK", {{"price", 60}, {"currency", "EUR"}}}})["staleCurrencies"],
              stale ? Json::array({"EUR"}) : Json::array());
  }
}

// An account whose code is stored otherwise (" usd", "pln": an edited backup) names its cash in the code
// its balance holds, so the screens compare it with PLN and with the stale currencies as they are written.
TEST_F(NetWorth, CashPositionNamesTheCodeItsBalanceHolds) {
  account("u", "CASH", " usd ");
  account("p", "CASH", "pln");
  tx("du", "DEPOSIT", "", "u", 1, 10, 0, " usd ");
  tx("dp", "DEPOSIT", "", "p", 1, 10, 0, "pln");
  Json b = netWorth(Json::object());
  std::map<std::string, std::string> codes;
  for (const auto& c : b["cashBreakdown"]) codes[c["account"]["id"]] = c["currency"];
  EXPECT_EQ(codes, (std::map<std::string, std::string>{{"p", "PLN"}, {"u", "USD"}}));
  EXPECT_EQ(b["staleCurrencies"], Json::array({"USD"}));
}

// A position whose value has no rate still has its classification: it counts as zero under its own
// value, as in the allocation by type, so the structure view does not say the region was never set.
TEST_F(NetWorth, PositionWithoutRateKeepsItsClassificationAtZero) {
  account("k");
  asset("e", "EURETF", "ETF", {{"dimensions", {{"region", "Europe"}}}});
  asset("p", "PLNSTK");
  tx("be", "BUY", "e", "k", 2, 50, 0, "EUR", 4.3);
  tx("bp", "BUY", "p", "k", 1, 10);
  Json b =
      netWorth({{"EURETF", {{"price", 60}, {"currency", "EUR"}}}, {"PLNSTK", {{"price", 12}, {"currency", "PLN"}}}});
  ASSERT_EQ(b["assetValuation"]["positions"].size(), 2u);
  Json region = b["assetsByDimension"]["region"];
  EXPECT_EQ(region, Json({{"EUROPE", {{"amount", "0"}, {"currency", "PLN"}}},
                          {"Nieprzypisane", {{"amount", "12"}, {"currency", "PLN"}}}}));
  EXPECT_EQ(b["assetAllocation"]["ETF"]["amount"], "0");

  Json grouped =
      ok(*engine, "structure.groupAllocation",
         {{"dimension", "region"}, {"dimensions", b["assetsByDimension"]}, {"totalNetWorth", b["totalNetWorth"]}});
  EXPECT_EQ(grouped["isEmpty"], false);
}

// Every rate a figure needs is asked for when it is missing: the cost's of a position bought in euro
// but priced in PLN (without it the cost counts as nothing), and the one of a debt priced in francs
// (without it the debt counts as nothing).
TEST_F(NetWorth, EveryRateAFigureNeedsIsAskedForWhenMissing) {
  account("k");
  asset("a", "AAA");
  asset("loan", "KREDYT", "LIABILITY", {{"isManual", true}, {"currency", "CHF"}});
  tx("buy", "BUY", "a", "k", 10, 25, 0, "EUR", 4.3);
  manualClose("KREDYT", "2025-12-01", "2000", "CHF");
  const Json answers = {{"AAA", {{"price", 110}, {"currency", "PLN"}}}};
  EXPECT_EQ(netWorth(answers)["staleCurrencies"], Json::array({"CHF", "EUR"}));
  insert("marketCache", {{"ticker", "EURPLN=X"}, {"price", 4.25}, {"currency", "PLN"}, {"timestamp", kNow}});
  insert("marketCache", {{"ticker", "CHFPLN=X"}, {"price", 4.5}, {"currency", "PLN"}, {"timestamp", kNow}});
  Json b = netWorth(answers);
  EXPECT_EQ(b["staleCurrencies"], Json::array());
  EXPECT_EQ(b["assetValuation"]["positions"][0]["unrealizedPnL"]["amount"], "37.5");  // 1100 - 250 EUR at 4.25
  EXPECT_EQ(b["totalLiabilities"]["amount"], "9000");                                 // 2000 CHF at 4.5
}

// A cached rate that converts nothing (zero, not a number, below zero, a text with a decimal comma
// whose first digits SQLite would take: a damaged row) leaves the
// amounts in its currency out as no rate would, and that currency is asked for afresh at once rather
// than when the damaged row has grown two days old.
TEST_F(NetWorth, ADamagedCachedRateCountsAsNoneAndIsAskedForAgain) {
  account("k");
  asset("e", "EURSTOCK");
  tx("buy", "BUY", "e", "k", 2, 50, 0, "EUR", 4);
  tx("dep", "DEPOSIT", "", "k", 1, 1000);
  for (const char* price : {"0", "9e999", "-4.25", "'abc'", "'4,25'", "x'04'"}) {
    SCOPED_TRACE(price);
    storeDirectly(*engine, "DELETE FROM market_cache");
    storeDirectly(*engine, std::string("INSERT INTO market_cache (ticker, price, currency, timestamp) VALUES "
                                       "('EURPLN=X', ") +
                               price + ", 'PLN', " + std::to_string(kNow) + ")");
    Json b = netWorth({{"EURSTOCK", {{"price", 60}, {"currency", "EUR"}}}});
    EXPECT_EQ(b["assetValuation"]["positions"][0]["valueMissing"], "NO_RATE");
    EXPECT_EQ(b["totalNetWorth"]["amount"], "600");  // the cash only: 1000 - 2 x 50 EUR at 4
    EXPECT_EQ(b["staleCurrencies"], Json::array({"EUR"}));
  }
}

TEST_F(NetWorth, AFailingTickerLeavesTheOthersPricedAndManualClosesStandIn) {
  account("k");
  asset("a", "AAA");
  asset("b", "BBB");
  asset("m", "MANUAL1", "OTHER", {{"isManual", true}});
  asset("loan", "LOAN1", "LIABILITY", {{"isManual", true}});
  tx("1", "BUY", "a", "k", 1, 10);
  tx("2", "BUY", "b", "k", 1, 10);
  tx("3", "BUY", "m", "k", 1, 1000);
  manualClose("MANUAL1", "2025-06-01", "1500");
  manualClose("LOAN1", "2025-06-01", "300");
  Json needed = ok(*engine, "valuation.pricesNeeded");
  EXPECT_EQ(needed.size(), 2u);  // the manual entries are not asked for

  Json b = netWorth({{"AAA", {{"error", "Request timed out"}}}, {"BBB", {{"price", 12}, {"currency", "PLN"}}}});
  EXPECT_EQ(b["assetValuation"]["positions"][0]["valueMissing"], "NO_PRICE");
  EXPECT_EQ(b["assetValuation"]["positions"][1]["currentPrice"]["amount"], "12");
  EXPECT_EQ(b["assetValuation"]["positions"][2]["currentPrice"]["amount"], "1500");
  EXPECT_EQ(b["assetValuation"]["positions"][2]["priceSource"], "manual");
  EXPECT_EQ(b["manualLiabilityPositions"][0]["currentValue"]["amount"], "300");
  EXPECT_EQ(b["totalLiabilities"]["amount"], "300");
  EXPECT_EQ(b["debtToAssetRatio"], "19.84126984126984127");  // 300 of 1512 (cash -1020 counts apart)
}

// One stock bought on a USD account and on a PLN IKE account: the net worth values it, with or
// without a price and a USD rate, and so do the screens built on the same rows.
TEST_F(NetWorth, AnAssetBoughtInTwoCurrenciesFailsNoAnswer) {
  account("usd", "REGULAR", "USD");
  account("ike", "IKE");
  asset("s", "SPY");
  tx("1", "BUY", "s", "usd", 8, 20.3, 0, "USD", 1);
  tx("2", "BUY", "s", "ike", 14, 551.24, 0, "PLN", 1, kJan1 + kDay);
  tx("3", "DIVIDEND", "s", "ike", 14, 1.5, 0, "PLN", 1, kJan1 + 2 * kDay);
  const Json priced = {{"SPY", {{"price", 600}, {"currency", "USD"}}}};
  for (const Json& answers : {Json::object(), priced}) {
    Json b = netWorth(answers);
    const Json& position = b["assetValuation"]["positions"][0];
    EXPECT_EQ(position["valueMissing"], answers.empty() ? "NO_PRICE" : "NO_RATE") << answers.dump();
    EXPECT_EQ(b["accountValuations"]["ike"]["positions"][0]["averagePrice"]["amount"], "551.24");
    EXPECT_EQ(b["staleCurrencies"], Json::array({"USD"}));
  }
  insert("marketCache", {{"ticker", "USDPLN=X"}, {"price", 4}, {"currency", "PLN"}, {"timestamp", kNow}});
  Json b = netWorth(priced);
  const Json& position = b["assetValuation"]["positions"][0];
  EXPECT_TRUE(position["valueMissing"].is_null());
  EXPECT_EQ(position["currentTotalValue"], (Json{{"amount", "13200"}, {"currency", "USD"}}));  // 22 x 600
  EXPECT_EQ(position["averagePrice"], (Json{{"amount", "380.31636363636363636"}, {"currency", "PLN"}}));
  EXPECT_EQ(b["accountValuations"]["usd"]["totalValue"]["amount"], "19200");  // 8 x 600 USD at 4

  Json returns = engine->call("returns.performance", {{"period", "ALL"}, {"today", "2025-12-06"}});
  EXPECT_FALSE(returns.contains("error")) << returns.dump();
  Json dividends = engine->call("dividends.report", {{"today", "2025-12-06"}, {"localOffsetMinutes", 60}});
  EXPECT_FALSE(dividends.contains("error")) << dividends.dump();
  Json session = engine->call("rebalancing.session", {{"today", "2025-12-06"},
                                                      {"now", kNow},
                                                      {"localOffsetMinutes", 60},
                                                      {"answers", priced},
                                                      {"form", {{"doplata", ""}}}});
  EXPECT_FALSE(session.contains("error")) << session.dump();
}

// Purchases of one asset whose code is stored in two ways (PLN and "pln": rows from another
// program's file) cost in one currency: the average price is the whole cost over the whole quantity,
// and no rate is asked for a code that names the złoty or a currency already priced.
TEST_F(NetWorth, PurchasesWhoseCodeIsStoredOtherwiseCostInTheCurrencyItNames) {
  account("k");
  asset("s", "SPY");
  insert("marketCache", {{"ticker", "USDPLN=X"}, {"price", 4}, {"currency", "PLN"}, {"timestamp", kNow}});
  const struct {
    const char* first;
    const char* second;
    Json average;
  } cases[] = {{"PLN", "pln", {{"amount", "15"}, {"currency", "PLN"}}},
               {" PLN ", "PLN", {{"amount", "15"}, {"currency", "PLN"}}},
               {"USD", "usd", {{"amount", "15"}, {"currency", "USD"}}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("'") + c.first + "', '" + c.second + "'");
    tx("1", "BUY", "s", "k", 1, 10, 0, c.first);
    tx("2", "BUY", "s", "k", 1, 20, 0, c.second, 1, kJan1 + kDay);
    Json b = netWorth(Json::object());
    EXPECT_EQ(b["assetValuation"]["positions"][0]["averagePrice"], c.average);
    EXPECT_EQ(b["staleCurrencies"], Json::array());
    storeDirectly(*engine, "DELETE FROM transactions");
  }
}

TEST_F(NetWorth, SubPortfolioScopeKeepsOnlyItsAccountsAndAssets) {
  insert("subPortfolios", {{"id", "S"}, {"name", "Emerytura"}});
  account("ike", "IKE", "PLN", "S");
  account("k");
  asset("a", "AAA");
  asset("b", "BBB");
  ok(*engine, "rows.update", {{"table", "assets"}, {"where", {{"id", "a"}}}, {"set", {{"subPortfolioId", "S"}}}});
  tx("d1", "DEPOSIT", "", "ike", 1, 500);
  tx("b1", "BUY", "a", "ike", 1, 100);
  tx("b2", "BUY", "b", "k", 1, 100);
  Json b =
      netWorth({{"AAA", {{"price", 110}, {"currency", "PLN"}}}, {"BBB", {{"price", 90}, {"currency", "PLN"}}}}, "S");
  EXPECT_EQ(b["assetValuation"]["positions"].size(), 1u);
  EXPECT_EQ(b["totalNetWorth"]["amount"], "510");  // 110 + 400 of cash
  EXPECT_EQ(b["subPortfolioId"], "S");
  Json scope = ok(*engine, "valuation.scope", {{"subPortfolioId", "S"}});
  EXPECT_EQ(scope["inScopeCashAccounts"], Json::array({"ike"}));
}

TEST_F(NetWorth, ManualPricesRefuseBadDatesAndKeepTheNewest) {
  auto save = [&](const std::string& date, const char* amount = "10") {
    return engine->call("valuation.saveManualPrice", {{"ticker", "XYZ"},
                                                      {"date", date},
                                                      {"close", {{"amount", amount}, {"currency", "PLN"}}},
                                                      {"now", kNow},
                                                      {"localOffsetMinutes", 60}});
  };
  // kNow is 2025-12-06 05:46 UTC.
  const std::pair<const char*, const char*> refused[] = {
      {"2024-2-1", "Invalid date 2024-2-1"},
      {"2024-02-30", "Invalid date 2024-02-30"},
      {"garbage", "Invalid date garbage"},
      {"2025-12-07", "Manual price date 2025-12-07 is in the future"},
  };
  for (const auto& [date, message] : refused) EXPECT_EQ(save(date)["error"]["message"], message) << date;
  EXPECT_EQ(save("2025-12-01", "-1")["error"]["message"], "Manual price must be greater than zero");
  EXPECT_EQ(scalar(*engine, "SELECT count(*) FROM price_history"), "0");

  EXPECT_FALSE(save("2025-12-06").contains("error"));
  EXPECT_FALSE(save("2025-11-01", "8").contains("error"));
  Json latest = ok(*engine, "valuation.latestManualPrices", {{"tickers", {"XYZ", "NONE"}}});
  EXPECT_EQ(latest, (Json{{"XYZ", {{"close", {{"amount", "10"}, {"currency", "PLN"}}}, {"date", "2025-12-06"}}}}));
  EXPECT_EQ(ok(*engine, "valuation.latestManualPrices", {{"tickers", Json::array()}}), Json::object());
}

// The newest manual closes are kept between reads while no price is written: every kind of write
// to the price history is seen by the next read.
TEST_F(NetWorth, ManualPricesAreReadAgainAfterEveryWriteOfAPrice) {
  auto latest = [&] { return ok(*engine, "valuation.latestManualPrices", {{"tickers", {"AAA"}}}); };
  manualClose("AAA", "2025-12-01", "110");
  EXPECT_EQ(latest()["AAA"]["close"]["amount"], "110");
  manualClose("AAA", "2025-12-02", "120");
  EXPECT_EQ(latest()["AAA"]["close"]["amount"], "120");
  storeDirectly(*engine, "UPDATE price_history SET close = 130 WHERE date = '2025-12-02'");
  EXPECT_EQ(latest()["AAA"]["close"]["amount"], "130");
  storeDirectly(*engine, "DELETE FROM price_history WHERE date = '2025-12-02'");
  EXPECT_EQ(latest()["AAA"]["date"], "2025-12-01");
  storeDirectly(*engine, "DELETE FROM price_history");
  EXPECT_EQ(latest(), Json::object());
}

// A stored close whose date is no calendar day (another program's file: "notadate" and "99999-01-01"
// sort after every real day) is not the newest price: the holding is valued at its newest real close.
TEST_F(NetWorth, AClosePastEveryDayIsNotTheNewest) {
  account("k");
  asset("a", "AAA");
  tx("buy", "BUY", "a", "k", 2, 100);
  manualClose("AAA", "2025-12-01", "110");
  storeDirectly(*engine,
                "INSERT INTO price_history (ticker, date, close, currency, source) VALUES "
                "('AAA', 'notadate', 5, 'PLN', 'manual'), ('AAA', '99999-01-01', 7, 'PLN', 'manual')");
  Json b = netWorth(Json::object());
  EXPECT_EQ(b["assetValuation"]["positions"][0]["currentTotalValue"]["amount"], "220");
  EXPECT_EQ(b["assetValuation"]["positions"][0]["priceAsOf"], "2025-12-01");
  Json latest = ok(*engine, "valuation.latestManualPrices", {{"tickers", {"AAA"}}});
  EXPECT_EQ(latest["AAA"]["date"], "2025-12-01");
}

TEST_F(NetWorth, TreasuryBondsAreValuedLotByLotAndNeedNoMarketPrice) {
  account("k");
  account("ike", "IKE");
  asset("edo", "EDO0127", "BOND");
  constexpr std::int64_t kPurchase = 1'484'438'400'000;  // 2017-01-15
  tx("b1", "BUY", "edo", "k", 10, 100, 0, "PLN", 1, kPurchase);
  tx("b2", "BUY", "edo", "ike", 10, 100, 0, "PLN", 1, kPurchase);
  EXPECT_EQ(ok(*engine, "valuation.pricesNeeded"), Json::array());
  Json b = ok(*engine, "valuation.netWorth", {{"today", "2018-07-15"}, {"now", kNow}, {"answers", Json::object()}});
  const Json& position = b["assetValuation"]["positions"][0];
  EXPECT_TRUE(position["valueMissing"].is_null());
  EXPECT_EQ(position["currentTotalValue"]["amount"], "2054.8");  // 1027.4 net in each account
  EXPECT_EQ(position["currentPrice"]["amount"], "102.74");
  EXPECT_EQ(b["accountValuations"]["ike"]["totalValue"]["amount"], "1027.4");
  EXPECT_EQ(b["inventory"]["edo"]["breakdown"][0]["bond"]["netPerBond"]["amount"], "102.74");
  EXPECT_EQ(b["inventory"]["edo"]["breakdown"][0]["bond"]["status"], "OK");
  EXPECT_EQ(b["bondDetails"]["edo"]["byAccount"]["k"]["netValue"]["amount"], "1027.4");
}

// A transaction in another currency than its account's moves the account's cash by its own fxRate:
// no rate of the account's currency is needed, so none missing fails the ledger, the available cash,
// a purchase plan or the net worth.
TEST_F(NetWorth, CashInAnotherCurrencyMovesByTheTransactionsOwnRate) {
  account("eur", "REGULAR", "EUR");
  account("k");
  asset("u", "USSTOCK");
  tx("dep", "DEPOSIT", "", "eur", 1, 10, 0, "USD", 4);  // no EUR rate stored anywhere
  tx("buy", "BUY", "u", "eur", 1, 2, 0.5, "USD", 4);
  tx("pln", "DEPOSIT", "", "k", 1, 100);
  Json balance = ok(*engine, "valuation.cashBalanceAt", {{"accountId", "eur"}, {"date", kJan1}});
  EXPECT_EQ(balance, (Json{{"amount", "30"}, {"currency", "EUR"}}));  // 40 - 8 - 2
  Json ledger = ok(*engine, "cash.ledger", {{"accountId", nullptr}})["rows"];
  ASSERT_EQ(ledger.size(), 3u);
  Json available = ok(*engine, "funding.availableCash", {{"accountId", "eur"}, {"date", kJan1}});
  EXPECT_EQ(available["amount"], "30");
  Json purchase = {{"id", "p"},      {"assetId", "u"}, {"accountId", "eur"}, {"type", "BUY"},     {"date", kJan1},
                   {"quantity", 10}, {"price", 1},     {"fee", 0},           {"currency", "USD"}, {"fxRate", 4}};
  Json plan =
      ok(*engine, "funding.plan", {{"purchase", purchase}, {"choice", {{"funding", "ACCOUNT_CASH"}}}, {"now", kNow}});
  EXPECT_EQ(plan["status"], "shortfall");
  EXPECT_EQ(plan["shortfall"], (Json{{"amount", "10"}, {"currency", "EUR"}}));  // 40 EUR against 30
  Json b = netWorth({{"USSTOCK", {{"price", 3}, {"currency", "USD"}}}});
  Json eurCash;
  for (const auto& c : b["cashBreakdown"])
    if (c["account"]["id"] == "eur") eurCash = c;
  EXPECT_EQ(eurCash["balance"]["amount"], "30");
  EXPECT_TRUE(eurCash["balanceInBase"].is_null());  // no EUR rate to value it in PLN: flagged, not failed
  EXPECT_EQ(b["totalCash"]["amount"], "100");
}

// An account whose code is stored in lower case or with blanks around it (another program's file, a
// backup edited by hand) holds the currency of that code: its transactions in that currency move its
// cash one for one, not by their own rate, and the stored rate of the code is its rate.
TEST_F(NetWorth, AnAccountCodeWrittenOtherwiseIsTheSameCurrency) {
  account("usd", "CASH", " usd");
  tx("dep", "DEPOSIT", "", "usd", 1, 100, 1, "USD", 4);
  tx("fee", "WITHDRAWAL", "", "usd", 1, 1, 0, "GBp", 0.05);  // hundredths stay apart from their major code
  insert("marketCache", {{"ticker", "USDPLN=X"}, {"price", 4}, {"currency", "PLN"}, {"timestamp", kNow}});
  Json b = netWorth(Json::object());
  ASSERT_EQ(b["cashBreakdown"].size(), 1u);
  EXPECT_EQ(b["cashBreakdown"][0]["balance"], (Json{{"amount", "98.95"}, {"currency", "USD"}}));
  EXPECT_EQ(b["totalNetWorth"]["amount"], "395.8");
  EXPECT_EQ(b["staleCurrencies"], Json::array());
  EXPECT_EQ(b["currencyAllocation"], (Json{{"USD", {{"amount", "395.8"}, {"currency", "PLN"}}}}));
  Json balance = ok(*engine, "valuation.cashBalanceAt", {{"accountId", "usd"}, {"date", kJan1}});
  EXPECT_EQ(balance["amount"], "98.95");
  const Json usdRows = ok(*engine, "cash.ledger", {{"accountId", "usd"}})["rows"];
  for (const auto& row : usdRows)
    if (row["tx"]["id"] == "dep") EXPECT_EQ(row["fee"]["amount"], "1");
}

// A purchase quoted in pence is stored in GBp at the GBP rate divided by 100. On a GBP account it takes
// pounds (the amount divided by 100), not the amount at that rate; on a PLN account the rate gives
// zloty. Every figure of the account agrees, and the returns value the account as the net worth does.
TEST_F(NetWorth, PenceOnAPoundAccountArePoundsDividedByAHundred) {
  account("gbp", "REGULAR", "GBP");
  account("k");
  asset("v", "VOD.L", "STOCK", {{"currency", "GBp"}});
  tx("dep", "DEPOSIT", "", "gbp", 1, 300, 0, "GBP", 5);
  tx("buy", "BUY", "v", "gbp", 100, 250, 150, "GBp", 0.05, kJan1 + kDay);
  tx("depk", "DEPOSIT", "", "k", 1, 1250);
  tx("buyk", "BUY", "v", "k", 100, 250, 0, "GBp", 0.05, kJan1 + kDay);
  insert("marketCache", {{"ticker", "GBPPLN=X"}, {"price", 5}, {"currency", "PLN"}, {"timestamp", kNow}});

  Json b = netWorth({{"VOD.L", {{"price", 250}, {"currency", "GBp"}}}});
  for (const auto& c : b["cashBreakdown"])
    EXPECT_EQ(c["balance"], c["account"]["id"] == "gbp" ? (Json{{"amount", "48.5"}, {"currency", "GBP"}})
                                                        : (Json{{"amount", "0"}, {"currency", "PLN"}}));
  EXPECT_EQ(b["totalNetWorth"]["amount"], "2742.5");  // 200 × 2.50 GBP × 5 + 48.50 GBP × 5
  const Json at = {{"accountId", "gbp"}, {"date", kJan1 + kDay}};
  EXPECT_EQ(ok(*engine, "valuation.cashBalanceAt", at)["amount"], "48.5");
  EXPECT_EQ(ok(*engine, "funding.availableCash", at)["amount"], "48.5");
  const Json allRows = ok(*engine, "cash.ledger", {{"accountId", nullptr}})["rows"];
  for (const auto& row : allRows) {
    if (row["tx"]["id"] == "buy") {
      EXPECT_EQ(row["delta"]["amount"], "-251.5");
      EXPECT_EQ(row["fee"]["amount"], "1.5");
    }
    if (row["tx"]["id"] == "buyk") EXPECT_EQ(row["delta"]["amount"], "-1250");
  }
  Json purchase = {{"assetId", "v"}, {"accountId", "gbp"}, {"type", "BUY"},     {"date", kJan1 + 2 * kDay},
                   {"quantity", 10}, {"price", 100},       {"currency", "GBp"}, {"fxRate", 0.05}};
  Json plan =
      ok(*engine, "funding.plan", {{"purchase", purchase}, {"choice", {{"funding", "EXTERNAL"}}}, {"now", kNow}});
  EXPECT_EQ(plan["deposit"]["price"], 10);  // ten pounds for 10 × 100 pence
  EXPECT_EQ(plan["deposit"]["currency"], "GBP");

  Json returns = ok(*engine, "returns.performance", {{"period", "ALL"}, {"today", "2025-12-06"}});
  EXPECT_EQ(returns["result"]["endValue"], b["totalNetWorth"]);
}

// A price whose code is stored in small letters or with blanks around it (a stored close a restored
// backup or another program's file holds; today's writes refuse such codes), answered by the market or
// kept as a manual close, is read as the code it names, as the returns read it: "gbx" is pence as GBX
// is, " GBp" still pence, " usd" USD.
TEST_F(NetWorth, APriceCodeWrittenOtherwiseNamesItsCurrency) {
  auto answer = [&](const std::string& code, bool manual) {
    SetUp();
    account("k");
    asset("a", "AAA");
    tx("dep", "DEPOSIT", "", "k", 1, 1000);
    tx("buy", "BUY", "a", "k", 2, 100);
    insert("marketCache", {{"ticker", "GBPPLN=X"}, {"price", 5}, {"currency", "PLN"}, {"timestamp", kNow}});
    insert("marketCache", {{"ticker", "USDPLN=X"}, {"price", 4}, {"currency", "PLN"}, {"timestamp", kNow}});
    if (!manual) return netWorth({{"AAA", {{"price", 1250}, {"currency", code}}}});
    manualClose("AAA", "2025-12-01", "1250");
    storeDirectly(*engine, "UPDATE price_history SET currency = '" + code + "'");
    return netWorth(Json::object());
  };
  struct Case {
    const char *stored, *as;
  } cases[] = {{"gbx", "GBX"}, {" GBp", "GBp"}, {"gbp", "GBP"}, {" usd ", "USD"}, {"pln", "PLN"}};
  for (const Case& c : cases)
    for (bool manual : {false, true}) {
      SCOPED_TRACE(std::string("'") + c.stored + "' as " + c.as + (manual ? ", manual" : ", market"));
      const Json plain = answer(c.as, manual);
      ASSERT_TRUE(plain["assetValuation"]["positions"][0]["valueMissing"].is_null());
      const Json stored = answer(c.stored, manual);
      EXPECT_EQ(stored["assetValuation"]["positions"], plain["assetValuation"]["positions"]);
      EXPECT_EQ(stored["totalNetWorth"], plain["totalNetWorth"]);
    }
  // 1250 pence at 5 PLN a pound, two shares, beside 800 of cash.
  EXPECT_EQ(answer("gbx", false)["totalNetWorth"]["amount"], "925");
}

// A stored row whose amount is not a finite number (or no number at all), whose currency can hold no
// amount or whose date is no valid instant (past the script's range either way, or not a number: an older image,
// another program's file) is left out of every figure and listed, never failing the answer; the ledger still lists it,
// so that it can be found and deleted.
TEST_F(NetWorth, ADamagedRowIsLeftOutAndListed) {
  struct Case {
    std::string bad, badBuy;   // what is stored on the deposit `bad` and the purchase `badbuy`
    const char* balanceAtBad;  // the ledger's balance after `bad`: where its date puts it, unchanged by it
  } cases[] = {
      {"price = 9e999", "quantity = -9e999", "1000"},
      {"price = 'abc'", "quantity = 'q'", "1000"},
      {"fee = x'00'", "price = x'01'", "1000"},
      {"date = 99999999999999999", "date = 99999999999999999", "806"},
      {"date = -99999999999999999", "date = -99999999999999999", "0"},
      {"date = 8640000000000001", "date = 8640000000000001", "806"},
      {"date = 9e300", "date = 9e300", "806"},
      // Past the last day a date can name (9999-12-31): no day of the calendar, though an instant.
      {"date = 253402300800000", "date = -62167219200001", "806"},
      {"date = 'abc'", "date = '2025-01-02'", "0"},
      {"date = x'00'", "date = x'00'", "0"},
      // Hundredths written in another case than their code: no amount can be held in them.
      {"currency = 'gbx'", "currency = ' ila'", "1000"},
      // Another program's table without the NOT NULL rule (a NaN is stored as NULL): no zero.
      {"price = NULL", "quantity = NULL", "1000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bad);
    SetUp();
    account("k");
    asset("a", "AAA");
    tx("dep", "DEPOSIT", "", "k", 1, 1000);
    tx("bad", "DEPOSIT", "", "k", 1, 5, 0, "PLN", 1, kJan1 + kDay);
    tx("buy", "BUY", "a", "k", 2, 100, 0, "PLN", 1, kJan1 + 2 * kDay);
    tx("badbuy", "BUY", "a", "k", 1, 100, 0, "PLN", 1, kJan1 + 3 * kDay);
    tx("div", "DIVIDEND", "a", "k", 2, 3, 0, "PLN", 1, kJan1 + 4 * kDay);
    if (c.bad.find("NULL") != std::string::npos)
      storeDirectly(*engine,
                    "ALTER TABLE transactions RENAME TO kept; CREATE TABLE transactions AS SELECT * FROM kept; "
                    "DROP TABLE kept");
    storeDirectly(*engine, "UPDATE transactions SET " + c.bad + " WHERE id = 'bad'");
    storeDirectly(*engine, "UPDATE transactions SET " + c.badBuy + " WHERE id = 'badbuy'");

    Json b = netWorth({{"AAA", {{"price", 110}, {"currency", "PLN"}}}});
    EXPECT_EQ(b["assetValuation"]["positions"][0]["quantity"], "2");
    EXPECT_EQ(b["totalCash"]["amount"], "806");  // 1000 - 200 + 6
    EXPECT_EQ(b["totalNetWorth"]["amount"], "1026");
    EXPECT_EQ(b["cashBreakdown"][0]["leftOut"], 2);
    EXPECT_EQ(b["cashBreakdown"][0]["lastMovementDate"], "2025-01-05");
    Json ids = Json::array();
    for (const auto& t : b["leftOutTransactions"]) ids.push_back(t["id"]);
    EXPECT_EQ(ids, Json::array({"bad", "badbuy"}));
    EXPECT_EQ(b["leftOutTransactions"][0]["accountId"], "k");

    Json ledger = ok(*engine, "cash.ledger", {{"accountId", "k"}})["rows"];
    ASSERT_EQ(ledger.size(), 5u);
    Json bad;
    for (const auto& row : ledger)
      if (row["tx"]["id"] == "bad") bad = row;
    EXPECT_EQ(bad["leftOut"], true);
    EXPECT_TRUE(bad["delta"].is_null());
    EXPECT_EQ(bad["balanceAfter"]["amount"], c.balanceAtBad);
    EXPECT_EQ(bad["deletable"], true);
    EXPECT_EQ(bad["editable"], false);
    EXPECT_EQ(ledger[0]["balanceAfter"]["amount"], "806");

    Json available = ok(*engine, "funding.availableCash", {{"accountId", "k"}, {"date", kJan1 + 10 * kDay}});
    EXPECT_EQ(available["amount"], "806");
    Json returns = ok(*engine, "returns.performance", {{"period", "ALL"}, {"today", "2025-12-06"}});
    EXPECT_EQ(returns["result"]["leftOut"], 2);
    for (const char* op : {"dividends.report", "rebalancing.session"}) {
      Json envelope = engine->call(
          op, {{"today", "2025-12-06"}, {"now", kNow}, {"localOffsetMinutes", 60}, {"form", {{"doplata", ""}}}});
      EXPECT_FALSE(envelope.contains("error")) << op << ": " << envelope.dump();
    }

    ok(*engine, "cash.deleteOperation", {{"id", "bad"}});
    EXPECT_EQ(netWorth({{"AAA", {{"price", 110}, {"currency", "PLN"}}}})["leftOutTransactions"].size(), 1u);
  }
}

// A bond ticker written in lower case (as an import keeps it) is a bond for the net worth, its price
// routing, the returns and the rebalancing, as it is for the bond valuation.
TEST_F(NetWorth, ABondTickerInLowerCaseIsABondEverywhere) {
  account("k");
  asset("edo", "edo0134", "BOND");
  constexpr std::int64_t kPurchase = 1'706'745'600'000;  // 2024-02-01
  tx("b", "BUY", "edo", "k", 10, 100, 0, "PLN", 1, kPurchase);
  EXPECT_EQ(ok(*engine, "valuation.pricesNeeded"), Json::array());
  EXPECT_EQ(ok(*engine, "prices.routeOf", {{"asset", {{"ticker", "edo0134"}, {"type", "BOND"}}}})["kind"], "bond");
  Json expected =
      ok(*engine, "bonds.valueAsset",
         {{"ticker", "edo0134"},
          {"transactions", {{{"type", "BUY"}, {"date", "2024-02-01"}, {"quantity", "10"}, {"accountId", "k"}}}},
          {"interestDates", Json::array()},
          {"day", "2025-12-06"}});
  Json b = netWorth(Json::object());
  const Json& position = b["assetValuation"]["positions"][0];
  EXPECT_TRUE(position["valueMissing"].is_null());
  EXPECT_EQ(position["currentTotalValue"], expected["netValue"]);
  const Json& details = b["bondDetails"]["edo"];
  EXPECT_EQ(details["period"], 2);
  EXPECT_EQ(details["periodsTotal"], 10);
  EXPECT_EQ(details["periodsTotal"], expected["periodsTotal"]);
  EXPECT_EQ(b["inventory"]["edo"]["breakdown"][0]["bond"]["status"], "OK");

  Json returns = ok(*engine, "returns.performance", {{"period", "ALL"}, {"today", "2025-12-06"}});
  EXPECT_EQ(returns["result"]["excludedBonds"], Json::array()) << returns.dump();  // valued, not left out
  ok(*engine, "rebalancing.addTarget", {{"ticker", "EDO"}, {"now", kNow}});
  ok(*engine, "rebalancing.setTargetPct", {{"ticker", "EDO"}, {"pct", "100"}, {"now", kNow}});
  Json session = ok(*engine, "rebalancing.session",
                    {{"today", "2025-12-06"}, {"now", kNow}, {"localOffsetMinutes", 60}, {"form", {{"doplata", ""}}}});
  EXPECT_EQ(session["input"]["prices"]["edo0134"], b["inventory"]["edo"]["breakdown"][0]["bond"]["netPerBond"]);
  EXPECT_EQ(session["weights"]["targets"]["EDO"], "100") << session["weights"].dump();
}

TEST_F(NetWorth, SumsBeyondSixtyFourBitsKeepTheDigitsOfRoundedDecimals) {
  account("k");
  asset("a", "AAA");
  tx("cent", "DEPOSIT", "", "k", 1, 0.01, 0, "PLN", 1, kJan1);
  tx("huge", "DEPOSIT", "", "k", 9e15, 12345.6789, 0, "PLN", 1, kJan1 + kDay);  // a product beyond 64 bits
  tx("half", "WITHDRAWAL", "", "k", 1, 0.5, 0, "PLN", 1, kJan1 + 2 * kDay);
  tx("b1", "BUY", "a", "k", 8e15, 1, 0, "PLN", 1, kJan1 + 3 * kDay);
  tx("b2", "BUY", "a", "k", 8e15, 1, 0, "PLN", 1, kJan1 + 4 * kDay);
  tx("b3", "BUY", "a", "k", 0.001, 1, 0, "PLN", 1, kJan1 + 5 * kDay);  // 16000000000000000.001 units: 20 digits
  Json b = netWorth({{"AAA", {{"price", 1}, {"currency", "PLN"}}}});
  auto d = [](const char* text) { return Decimal::fromText(text); };
  // Newest first, as the cash is summed: each sum rounded to 20 digits.
  Decimal cash = -d("16000000000000000.001") - d("0.5") + d("9e15") * d("12345.6789") + d("0.01");
  EXPECT_EQ(b["totalCash"]["amount"], cash.toString());
  EXPECT_EQ(b["inventory"]["a"]["totalQuantity"], "16000000000000000.001");
  EXPECT_EQ(b["assetValuation"]["positions"][0]["quantity"], "16000000000000000.001");
  EXPECT_EQ(b["assetValuation"]["positions"][0]["averagePrice"]["amount"], "1");
}

// An account stored in a currency no amount can be held in (blank, or quoted in hundredths), as an
// older image may bring it, fails no answer: its rows are left out and listed, the rest is valued.
TEST_F(NetWorth, AnAccountInACurrencyNoAmountCanHoldIsLeftOutAndListed) {
  for (const char* currency : {"GBX", "ILA", "GBp", "", "  "}) {
    SCOPED_TRACE(std::string("'") + currency + "'");
    SetUp();
    account("k");
    account("bad", "REGULAR", currency);
    account("debt", "LIABILITY", currency);
    asset("a", "AAA");
    tx("dep", "DEPOSIT", "", "k", 1, 1000);
    tx("badDep", "DEPOSIT", "", "bad", 1, 500, 0, "GBP", 5);
    tx("badBuy", "BUY", "a", "bad", 1, 100, 0, "PLN", 1, kJan1 + kDay);
    Json b = netWorth({{"AAA", {{"price", 110}, {"currency", "PLN"}}}});
    EXPECT_EQ(b["totalNetWorth"]["amount"], "1000");
    ASSERT_EQ(b["cashBreakdown"].size(), 1u);
    EXPECT_EQ(b["cashBreakdown"][0]["account"]["id"], "k");
    EXPECT_EQ(b["liabilityBreakdown"], Json::array());
    Json ids = Json::array();
    for (const auto& t : b["leftOutTransactions"]) ids.push_back(t["id"]);
    EXPECT_EQ(ids, Json::array({"badDep", "badBuy"}));
  }
}

}  // namespace
}  // namespace vexilor::testing
