// Quick add: the fall-back order of a purchase's price and rate, step by step.
#include <gtest/gtest.h>

#include "test_support.h"

namespace vexilor::testing {
namespace {

// kNow is 2025-12-06 05:46 UTC; with one hour ahead of UTC the history cut-off day is 2025-12-06.
class QuickAddPrice : public StartedEngine {
 protected:
  // Seeds three assets that steer the past-date cases. AAPL has a USD currency and stored history.
  // NOHIST has neither history nor metadata. FLAT is marked manual, so its stored close must not
  // become a purchase price.
  void SetUp() override {
    StartedEngine::SetUp();
    insert("assets", {{"ticker", "AAPL"}, {"name", "Apple"}, {"type", "STOCK"}, {"metadata", {{"currency", "USD"}}}});
    insert("assets", {{"ticker", "NOHIST"}, {"name", "N"}, {"type", "STOCK"}});
    insert("assets", {{"ticker", "FLAT"}, {"name", "F"}, {"type", "REAL_ESTATE"}, {"metadata", {{"isManual", true}}}});
    // Only AAPL and FLAT get history rows. AAPL's row is what makes the engine ask the caller for
    // a close. FLAT's row shows that a manual asset still ends in the no-close error with history
    // stored.
    ok(*engine, "prices.upsertHistory",
       {{"rows", Json::array({{{"ticker", "AAPL"}, {"date", "2025-11-03"}, {"close", 180.5}, {"currency", "USD"}},
                              {{"ticker", "FLAT"}, {"date", "2025-11-03"}, {"close", 1}, {"currency", "PLN"}}})},
        {"source", "import"}});
  }
  // Runs one step of the price resolution and returns what ok() yields for it. The fixed clock and
  // offset go in first, and the case's args are merged over them, so a case can replace "now" or
  // the offset.
  Json step(Json args) {
    // With kNow and an offset of 60 minutes, the cut-off day falls as the class comment states.
    // Purchase dates before it take the close path, and the cut-off day itself takes the
    // latest-price path.
    Json base = {{"now", kNow}, {"localOffsetMinutes", 60}};
    base.update(args);
    return ok(*engine, "quickadd.resolvePrice", base);
  }
};

// The answer a caller gives when its own look-up failed, as opposed to null for a look-up that
// found nothing. For a close, both end in the same error; for a rate, only the failure is tried
// here.
const Json kFailed = {{"failed", true}};

// Each call ends in one of three replies: "needs" names what the engine still wants ("close", "fx"
// or "latest"); "value" is the finished result; "error" comes with focusPrice, which tells whether
// the price field should take focus. The next call repeats the args plus the caller's answer.
TEST_F(QuickAddPrice, PastPurchasesFallBackInOrder) {
  struct Case {
    const char* label;
    Json args;
    Json expected;
  };
  // One message covers every way the close goes missing below: a null answer, a failed look-up, an
  // asset without history, a manual asset, and a ticker that is neither an asset nor a hit.
  const std::string noClose = "Nie znaleziono ceny zamknięcia dla 2025-11-05 — wpisz cenę ręcznie";
  // A typed price is used as given. A lowercase bond series such as edo0135 is priced at 100 PLN
  // with no close asked. Stored history leads to a close request. focusPrice is false only where
  // the price is not at fault, as with no currency or no rate.
  const Case cases[] = {
      {"typed price, known currency: asks the day's rate",
       {{"ticker", "AAPL"}, {"date", "2025-11-05"}, {"typedPrice", "150.25"}, {"knownCurrency", "USD"}},
       {{"needs", "fx"}, {"currency", "USD"}, {"current", false}}},
      {"typed price with the rate",
       {{"ticker", "AAPL"}, {"date", "2025-11-05"}, {"typedPrice", "150.25"}, {"knownCurrency", "USD"}, {"fx", "3.65"}},
       {{"value",
         {{"price", "150.25"}, {"currency", "USD"}, {"fxRate", "3.65"}, {"closeDate", nullptr}, {"live", false}}}}},
      {"treasury bond without a price: 100 PLN",
       {{"ticker", "edo0135"}, {"date", "2025-11-05"}, {"fx", "1"}},
       {{"value", {{"price", "100"}, {"currency", "PLN"}, {"fxRate", "1"}, {"closeDate", nullptr}, {"live", false}}}}},
      {"stored history: asks the close",
       {{"ticker", "AAPL"}, {"date", "2025-11-05"}, {"knownCurrency", "USD"}},
       {{"needs", "close"}, {"route", {{"kind", "none"}, {"ranged", false}}}}},
      {"the close of an earlier day, then the rate",
       {{"ticker", "AAPL"},
        {"date", "2025-11-05"},
        {"close", {{"close", "180.5"}, {"currency", "USD"}, {"date", "2025-11-03"}}},
        {"fx", "3.7"}},
       {{"value",
         {{"price", "180.5"}, {"currency", "USD"}, {"fxRate", "3.7"}, {"closeDate", "2025-11-03"}, {"live", false}}}}},
      {"no close found",
       {{"ticker", "AAPL"}, {"date", "2025-11-05"}, {"close", nullptr}},
       {{"error", noClose}, {"focusPrice", true}}},
      {"close look-up failed",
       {{"ticker", "AAPL"}, {"date", "2025-11-05"}, {"close", kFailed}},
       {{"error", noClose}, {"focusPrice", true}}},
      {"no history, no own source",
       {{"ticker", "NOHIST"}, {"date", "2025-11-05"}},
       {{"error", noClose}, {"focusPrice", true}}},
      {"a manual asset has no close",
       {{"ticker", "FLAT"}, {"date", "2025-11-05"}},
       {{"error", noClose}, {"focusPrice", true}}},
      {"neither asset nor hit",
       {{"ticker", "ZZZ"}, {"date", "2025-11-05"}},
       {{"error", noClose}, {"focusPrice", true}}},
      {"typed price without a currency",
       {{"ticker", "ZZZ"}, {"date", "2025-11-05"}, {"typedPrice", "10"}},
       {{"error", "Nie udało się ustalić waluty ZZZ — nie zapisano transakcji"}, {"focusPrice", false}}},
      {"rate look-up failed",
       {{"ticker", "AAPL"}, {"date", "2025-11-05"}, {"typedPrice", "10"}, {"knownCurrency", "USD"}, {"fx", kFailed}},
       {{"error", "Brak kursu NBP USD dla 2025-11-05 — spróbuj ponownie później"}, {"focusPrice", false}}},
  };
  // The label names the failing case, since all cases share one fixture and one loop.
  for (const auto& c : cases) EXPECT_EQ(step(c.args), c.expected) << c.label;
}

// The typed price passes the form's rule in the core too: a text that is no positive price, or one
// the stored double cannot hold, asks the user for the price instead of reaching the purchase.
TEST_F(QuickAddPrice, TypedPricesFollowTheFormsRule) {
  struct Case {
    std::string typed;
    Json expected;
  } cases[] = {
      {"abc", {{"error", "Podaj cenę jako liczbę dodatnią (np. 150.25)"}, {"focusPrice", true}}},
      {"-5", {{"error", "Podaj cenę jako liczbę dodatnią (np. 150.25)"}, {"focusPrice", true}}},
      {"NaN", {{"error", "Podaj cenę jako liczbę dodatnią (np. 150.25)"}, {"focusPrice", true}}},
      {"Infinity", {{"error", "Podaj cenę jako liczbę dodatnią (np. 150.25)"}, {"focusPrice", true}}},
      {"1e3", {{"error", "Podaj cenę jako liczbę dodatnią (np. 150.25)"}, {"focusPrice", true}}},
      {"1.12345678901", {{"error", "Podaj cenę jako liczbę dodatnią (np. 150.25)"}, {"focusPrice", true}}},
      {"0", {{"error", "Cena musi być większa od 0"}, {"focusPrice", true}}},
      {"0,0", {{"error", "Cena musi być większa od 0"}, {"focusPrice", true}}},
      {std::string(309, '9'), {{"error", "Cena jest za duża"}, {"focusPrice", true}}},
      {" 150,25 ", {{"needs", "fx"}, {"currency", "USD"}, {"current", false}}},
  };
  // Every text goes through the same AAPL purchase with a known USD currency, so only the price
  // rule decides. 309 nines is about 1e309, above the largest double (about 1.8e308), so it is too
  // large. "0,0" reads as zero and gets the zero message, not the not-a-number one. " 150,25 " is
  // trimmed, read with a comma and passed on to the rate step.
  for (const auto& c : cases)
    EXPECT_EQ(step({{"ticker", "AAPL"}, {"date", "2025-11-05"}, {"typedPrice", c.typed}, {"knownCurrency", "USD"}}),
              c.expected)
        << c.typed.substr(0, 20);
  // The accepted text is completed with a rate, to check that the stored price is the normalised
  // "150.25", not the typed spelling with spaces and a comma.
  Json value = step({{"ticker", "AAPL"},
                     {"date", "2025-11-05"},
                     {"typedPrice", " 150,25 "},
                     {"knownCurrency", "USD"},
                     {"fx", "4.1"}});
  EXPECT_EQ(value["value"]["price"], "150.25");
  // A fetched rate the double cannot hold is no rate.
  EXPECT_EQ(step({{"ticker", "AAPL"},
                  {"date", "2025-11-05"},
                  {"typedPrice", "1"},
                  {"knownCurrency", "USD"},
                  {"fx", "1e400"}})["error"],
            "Brak kursu NBP USD dla 2025-11-05 — spróbuj ponownie później");
}

// On the cut-off day the latest price is asked for instead of a close, and its rate is asked with
// current true. A stale latest price is an error whose wording depends on whether the ticker came
// from a catalogue hit.
TEST_F(QuickAddPrice, TheCutOffDayAndTodayTakeTheLatestPriceAndTheCurrentRate) {
  struct Case {
    const char* label;
    Json args;
    Json expected;
  };
  // A search hit whose source is "catalog". Its type goes into the "latest" request as a hint, and
  // with a stale price it selects the sheet message below.
  const Json catalogHit = {{"type", "ETF"}, {"currency", "PLN"}, {"source", "catalog"}};
  // Expected only for the stale catalogue case; the stale price of a ticker without a hit gets the
  // plain manual-entry message instead.
  const std::string missingSheet =
      "Brak ceny ETFW — w swoim arkuszu ustaw „tak” w kolumnie Aktywny przy tym tickerze albo wpisz cenę ręcznie";
  // Unlike the past-date rate error, the current-rate error carries no date, since the rate asked
  // for is the current one.
  const Case cases[] = {
      {"asks the latest price with the hit's type",
       {{"ticker", "ETFW"}, {"date", "2025-12-06"}, {"hit", catalogHit}},
       {{"needs", "latest"}, {"hint", {{"type", "ETF"}}}}},
      {"a live GBp price asks today's rate",
       {{"ticker", "VOD"},
        {"date", "2025-12-06"},
        {"latest", {{"price", 72.5}, {"currency", "GBp"}, {"stale", false}}}},
       {{"needs", "fx"}, {"currency", "GBp"}, {"current", true}}},
      {"live price with today's rate",
       {{"ticker", "VOD"},
        {"date", "2025-12-06"},
        {"latest", {{"price", 72.5}, {"currency", "GBp"}, {"stale", false}}},
        {"fx", "0.0487"}},
       {{"value",
         {{"price", "72.5"}, {"currency", "GBp"}, {"fxRate", "0.0487"}, {"closeDate", nullptr}, {"live", true}}}}},
      {"a stale price of a catalogue instrument",
       {{"ticker", "ETFW"},
        {"date", "2025-12-06"},
        {"hit", catalogHit},
        {"latest", {{"price", 1}, {"currency", "PLN"}, {"stale", true}}}},
       {{"error", missingSheet}, {"focusPrice", true}}},
      {"a stale price of another instrument",
       {{"ticker", "X"}, {"date", "2025-12-06"}, {"latest", {{"price", 1}, {"currency", "PLN"}, {"stale", true}}}},
       {{"error", "Brak aktualnej ceny X — wpisz cenę ręcznie"}, {"focusPrice", true}}},
      {"the price look-up failed",
       {{"ticker", "X"}, {"date", "2025-12-06"}, {"latest", kFailed}},
       {{"error", "Nie udało się pobrać ceny X — wpisz cenę ręcznie"}, {"focusPrice", true}}},
      {"no current rate",
       {{"ticker", "X"}, {"date", "2025-12-06"}, {"typedPrice", "5"}, {"knownCurrency", "CHF"}, {"fx", kFailed}},
       {{"error", "Brak kursu NBP CHF — nie zapisano transakcji"}, {"focusPrice", false}}},
  };
  for (const auto& c : cases) EXPECT_EQ(step(c.args), c.expected) << c.label;
}

TEST_F(QuickAddPrice, ACurrencySpeltInSmallLettersIsResolvedAsTheCode) {
  // A stored "usd" (or one answered so) is USD: its rate is asked and the purchase written as USD,
  // which the purchase write takes; pence keep their spelling.
  struct Case {
    // The cases reach a rate request by three paths: a typed price with a known currency, a
    // supplied close, and a supplied latest price.
    Json args;
    const char* currency;
  } cases[] = {
      {{{"date", "2025-11-05"}, {"typedPrice", "1"}, {"knownCurrency", "usd"}}, "USD"},
      {{{"date", "2025-11-05"}, {"typedPrice", "1"}, {"knownCurrency", " pln "}}, "PLN"},
      {{{"date", "2025-11-05"}, {"close", {{"close", "180.5"}, {"currency", "usd"}, {"date", "2025-11-03"}}}}, "USD"},
      {{{"date", "2025-12-06"}, {"latest", {{"price", 5}, {"currency", "eur"}, {"stale", false}}}}, "EUR"},
      {{{"date", "2025-12-06"}, {"typedPrice", "1"}, {"knownCurrency", "GBp"}}, "GBp"},
  };
  // Taken by value, because each case gets its ticker and later its rate written into its own
  // args.
  for (auto c : cases) {
    c.args["ticker"] = "AAPL";
    // Without a rate, the step asks for one in the resolved code: "usd" is asked as USD, and " pln
    // " is trimmed to PLN.
    EXPECT_EQ(step(c.args)["currency"], c.currency) << c.args.dump();
    // Adding the rate completes the step, and the finished value must carry the same code. GBp
    // stays GBp, since pence and pounds are different units.
    c.args["fx"] = "2";
    EXPECT_EQ(step(c.args)["value"]["currency"], c.currency) << c.args.dump();
  }
}

TEST_F(QuickAddPrice, WhereLocalTimeIsAheadTheLocalDayBeforeIsTheCutOffDay) {
  // 00:30 local (UTC+1) on the 7th is 23:30 UTC on the 6th: the cut-off day is the 6th, so a purchase
  // dated the local day before takes the live price, not a close.
  const std::int64_t halfPastMidnightLocal = 1'765'063'800'000;  // 2025-12-06T23:30:00Z
  // Calls the engine directly with its own clock. The purchase is dated the cut-off day, which
  // here is the local day before, so the reply asks for the latest price, not a close.
  Json args = {{"ticker", "AAPL"}, {"date", "2025-12-06"}, {"now", halfPastMidnightLocal}, {"localOffsetMinutes", 60}};
  EXPECT_EQ(ok(*engine, "quickadd.resolvePrice", args)["needs"], "latest");
}

// A fixture with no seeded rows; each test inserts the assets, transactions or logs it needs.
class PriceStatus : public StartedEngine {};

TEST_F(PriceStatus, HeldAssetsAreSummedExactly) {
  insert("assets", {{"id", "a"}, {"ticker", "AAA"}, {"name", "A"}, {"type", "STOCK"}});
  insert("assets", {{"id", "b"}, {"ticker", "BBB"}, {"name", "B"}, {"type", "STOCK"}});
  // One template for every row: price 1 in PLN, dated at kNow. add() copies it and sets the asset,
  // type and quantity.
  Json tx = {{"accountId", "x"}, {"date", kNow}, {"price", 1}, {"currency", "PLN"}};
  auto add = [&](const char* asset, const char* type, double quantity) {
    Json row = tx;
    row.update({{"assetId", asset}, {"type", type}, {"quantity", quantity}});
    insert("transactions", row);
  };
  // Summed as doubles, 0.1 + 0.2 - 0.3 leaves about 5.6e-17, so "a" would look held. Summed
  // exactly, the three rows give 0, and only "b" is held.
  add("a", "BUY", 0.1);
  add("a", "BUY", 0.2);
  add("a", "SELL", 0.3);
  add("b", "BUY", 1);
  add("b", "DIVIDEND", 5);
  EXPECT_EQ(ok(*engine, "priceStatus.heldAssetIds"), Json::array({"b"}));
  // "b" is held and has neither a price source nor stored history, so it is listed with a null
  // lastPriceDate.
  EXPECT_EQ(ok(*engine, "priceStatus.sourcelessHeldAssets"),
            Json::array({{{"assetId", "b"}, {"ticker", "BBB"}, {"name", "B"}, {"lastPriceDate", nullptr}}}));
  // The held ticker leads the list with no source, and at least one benchmark entry follows it.
  Json needed = ok(*engine, "priceStatus.neededTickers");
  ASSERT_GE(needed.size(), 2u);
  EXPECT_EQ(needed[0], (Json{{"ticker", "BBB"}, {"benchmark", false}, {"sourceId", nullptr}}));
  EXPECT_EQ(needed[1]["benchmark"], true);
}

TEST_F(PriceStatus, NbpLogRowsOfTheRoute) {
  // Inserts a network log row with purpose "nbp-rate". A null statusCode with an error text stands
  // for a request that got no answer.
  auto log = [&](const char* id, std::int64_t at, const char* url, Json status, Json error) {
    insert("networkLogs", {{"id", id},
                           {"timestamp", at},
                           {"url", url},
                           {"method", "GET"},
                           {"purpose", "nbp-rate"},
                           {"statusCode", status},
                           {"error", error}});
  };
  // Row 1 is the only success, on the direct host, and it is earlier than the two proxy rows.
  log("1", kNow - 2000, "https://api.nbp.pl/api/exchangerates/rates/a/usd/", 200, nullptr);
  log("2", kNow - 1000, "https://maker.example/api/proxy?url=x", 500, nullptr);
  log("3", kNow - 1000, "https://maker.example/api/proxy?url=y", nullptr, "timeout");
  // With the proxy on, the latest row is the timeout of row 3, which ties row 2 on time. The last
  // good row is still the direct success of row 1, so the proxy view's last good answer is not
  // limited to proxy URLs.
  Json proxy = ok(*engine, "priceStatus.nbpLogRows", {{"proxy", true}});
  EXPECT_EQ(proxy["latest"]["url"], "https://maker.example/api/proxy?url=y");  // same instant: the newest row
  EXPECT_EQ(proxy["lastGood"]["url"], "https://api.nbp.pl/api/exchangerates/rates/a/usd/");
  // Without the proxy, the two proxy rows drop out, and row 1 is both the latest and the only good
  // row.
  Json direct = ok(*engine, "priceStatus.nbpLogRows", {{"proxy", false}});
  EXPECT_EQ(direct["latest"]["statusCode"], 200);

  // A failure stamped a day ahead was logged before the clock was set back: it is no newer than the
  // answers since, so it must not stand as the route's state until the clock reaches it again.
  log("4", kNow + 86'400'000, "https://api.nbp.pl/api/exchangerates/rates/a/usd/", nullptr, "Failed to fetch");
  // Passing "now" lets the route compare each row's stamp with the clock; row 4 lies ahead of it,
  // so row 1 stays the latest.
  direct = ok(*engine, "priceStatus.nbpLogRows", {{"proxy", false}, {"now", kNow}});
  EXPECT_EQ(direct["latest"]["statusCode"], 200);
  EXPECT_EQ(direct["lastGood"]["url"], "https://api.nbp.pl/api/exchangerates/rates/a/usd/");
}

}  // namespace
}  // namespace vexilor::testing
