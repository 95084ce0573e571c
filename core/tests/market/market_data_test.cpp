// Tests of instrument search and of the latest-price decisions.
#include <gtest/gtest.h>

#include "test_support.h"

namespace vexilor::testing {
namespace {

// Timestamps in these tests are milliseconds, so one minute is 60'000; for example kNow - 30'000
// is thirty seconds before now. The virtual-bond test shows kNow equals the stamp 1765000000000.
constexpr std::int64_t kMinute = 60'000;

// Each helper writes rows straight into a table or calls one engine command, so a test builds
// exactly the state a case needs. The started engine and the `insert` helper come from the shared
// StartedEngine fixture.
class MarketData : public StartedEngine {
 protected:
  // Adds an instrument row. Its metadata defaults to an empty object; currency, exchange and
  // isManual are passed there when a case needs them.
  void asset(const std::string& ticker, const std::string& name, const std::string& type,
             Json metadata = Json::object()) {
    insert("assets", {{"ticker", ticker}, {"name", name}, {"type", type}, {"metadata", metadata}});
  }
  // Adds a CSV price source. By default its price column is "c", it serves ETFs only, it rests 60
  // minutes between attempts and it sits at position 1. A `{TICKER}` in the URL marks a source
  // asked once per ticker, whose misses are keyed "own:<id>|<ticker>".
  void source(const std::string& id, const std::string& url, Json extra = Json::object()) {
    Json s = {{"id", id},
              {"name", "Źródło " + id},
              {"kind", "csv"},
              {"urlTemplate", url},
              {"mapping", {{"priceColumn", "c"}}},
              {"assetTypes", {"ETF"}},
              {"minRefreshMinutes", 60},
              {"position", 1}};
    // `update` replaces whole top-level keys, so an `assetTypes` in `extra` replaces the ETF list
    // instead of adding to it.
    s.update(extra);
    insert("priceSources", s);
  }
  // Writes one marketCache row with a fixed asOfDate. `src` may be null, or a text such as
  // "own:<source id>", "yahoo" or "bond". `price` is Json so a case can store text where a number
  // belongs.
  void cache(const std::string& ticker, Json price, const char* currency, std::int64_t at, Json src) {
    insert("marketCache", {{"ticker", ticker},
                           {"price", price},
                           {"currency", currency},
                           {"timestamp", at},
                           {"asOfDate", "2025-12-05"},
                           {"source", src}});
  }
  // Uses `engine->call` instead of `ok`, so the whole envelope comes back: "result", "error" and
  // "logs". Keys in `extra` (misses, forceSources, hint, demo) go into the same argument object as
  // ticker and now.
  Json plan(const std::string& ticker, Json extra = Json::object()) {
    Json args = {{"ticker", ticker}, {"now", kNow}};
    args.update(extra);
    return engine->call("market.latestPrice", args);
  }
  // Keeps only the tickers of the search hits, in the order the engine ranked them.
  std::vector<std::string> tickers(const char* text) {
    std::vector<std::string> out;
    for (const auto& hit : ok(*engine, "market.search", {{"text", text}})) out.push_back(hit["ticker"]);
    return out;
  }
};

// ACME matches "acm" by ticker and BCD by name ("Acme Bonds"). XACT matches only inside its name
// "ETF Acme". The catalogue row "acme" names an instrument already listed, so only ACMX is added
// after them.
TEST_F(MarketData, SearchRanksAssetsThenCatalogueThenTheVirtualBond) {
  asset("XACT", "ETF Acme", "ETF");
  asset("ACME", "Acme Corp", "STOCK", {{"currency", "EUR"}, {"exchange", "XETRA"}});
  asset("BCD", "Acme Bonds", "BOND");
  asset("R_1", "Fund 50%", "ETF");
  // The sheet text's first line tags it as a catalogue. It carries one lower-case ticker that
  // repeats a local asset, and one new ticker with a region but no type or currency.
  ok(*engine, "sheet.importCatalog",
     {{"source",
       {{"id", "s"}, {"kind", "sheet"}, {"mapping", {{"sheet", {{"key", "K"}, {"roles", {{"katalog", "2"}}}}}}}}},
      {"text",
       "#vexilor:katalog:v1\nTicker,Nazwa,Typ,Waluta notowania,Region\nacme,Acme Corp,,USD,\nACMX,Acme X,,,Europa\n"},
      {"now", kNow}});
  // Ticker prefix first, then name prefix, then the rest; catalogue hits not already listed after them.
  EXPECT_EQ(tickers("acm"), (std::vector<std::string>{"ACME", "BCD", "XACT", "ACMX"}));
  // The local ACME hit takes its currency and exchange from the asset's metadata.
  Json hits = ok(*engine, "market.search", {{"text", "acm"}});
  EXPECT_EQ(hits[0], Json::parse(R"j({"ticker":"ACME","name":"Acme Corp","type":"STOCK","currency":"EUR",
      "exchange":"XETRA","source":"local"})j"));
  // BCD has no metadata, yet its hit carries USD and the exchange "UNKNOWN"; this pins the values
  // the search fills in.
  EXPECT_EQ(hits[1]["currency"], "USD");
  EXPECT_EQ(hits[1]["exchange"], "UNKNOWN");
  // The catalogue's empty Typ comes back as STOCK. Empty currency and exchange stay empty. The
  // Polish region "Europa" is answered as the code EUROPE.
  EXPECT_EQ(hits[3], Json::parse(R"j({"ticker":"ACMX","name":"Acme X","type":"STOCK","currency":"","exchange":"",
      "source":"catalog","dimensions":{"region":"EUROPE"}})j"));
  // "%" and "_" are matched as plain characters. If "_" matched any character, "r_" would also hit
  // "Acme Corp", because of the "rp" in its name.
  EXPECT_EQ(tickers("0%"), std::vector<std::string>{"R_1"});
  EXPECT_EQ(tickers("r_"), std::vector<std::string>{"R_1"});

  // No asset row exists for EDO0135, yet the search offers it as an external bond with a fixed
  // name, PLN and GPW.
  Json bond = ok(*engine, "market.search", {{"text", "edo0135"}});
  EXPECT_EQ(bond,
            Json::parse(R"j([{"ticker":"EDO0135","name":"Obligacje EDO - Emerytalne Dziesięcioletnie Oszczędnościowe",
      "type":"BOND","currency":"PLN","exchange":"GPW","source":"external"}])j"));
  // Once a local asset with the same ticker exists, the external bond hit gives way to it, leaving
  // a single hit.
  asset("EDO0135", "Moje EDO", "BOND");
  EXPECT_EQ(ok(*engine, "market.search", {{"text", "edo0135"}})[0]["source"], "local");
  EXPECT_EQ(ok(*engine, "market.search", {{"text", "edo0135"}}).size(), 1u);

  // Twenty-five assets match "zeta", but the search answers at most twenty.
  for (int i = 0; i < 25; ++i) asset("ZZ" + std::to_string(i), "Zeta", "ETF");
  EXPECT_EQ(tickers("zeta").size(), 20u);
}

TEST_F(MarketData, SavingAHitStoresItOnce) {
  Json hit = {{"ticker", "ACMX"},
              {"name", "Acme X"},
              {"type", "ETF"},
              {"currency", "EUR"},
              {"exchange", ""},
              {"source", "catalog"},
              {"dimensions", {{"region", "EUROPE"}}}};
  // The stored metadata keeps the hit's exchange, currency and dimensions, adds a seed_source
  // marker, and stamps createdAt with the given now.
  Json stored = ok(*engine, "market.saveExternalAsset", {{"hit", hit}, {"now", kNow}});
  EXPECT_EQ(stored["metadata"], Json::parse(R"j({"exchange":"","currency":"EUR","seed_source":"external_discovery",
      "dimensions":{"region":"EUROPE"}})j"));
  EXPECT_EQ(stored["createdAt"], kNow);
  // The new row's id is a 24-character text.
  EXPECT_EQ(stored["id"].get<std::string>().size(), 24u);
  // A second save of the same ticker is refused. The failure is also logged, and that log message
  // ends at the colon.
  Json again = engine->call("market.saveExternalAsset", {{"hit", hit}, {"now", kNow}});
  EXPECT_EQ(again["error"]["message"], "Asset ACMX already exists in database");
  EXPECT_EQ(again["logs"].back()["message"], "[MARKET] Failed to save external asset ACMX:");
}

// Each case changes one field of an otherwise valid hit and expects the Polish message of the
// quick-add form. A type of null is refused like an unknown type, and a lower-case ticker or one
// with a leading space gets the same message.
TEST_F(MarketData, HitsTheQuickAddFormWouldRefuseAreNotSaved) {
  struct Case {
    Json change;
    const char* message;
  } cases[] = {
      {{{"type", "FOO"}}, "Wybierz typ instrumentu"},
      {{{"type", nullptr}}, "Wybierz typ instrumentu"},
      {{{"ticker", ""}}, "Podaj ticker"},
      {{{"ticker", "acme"}}, "Podaj ticker wielkimi literami, bez spacji na początku i końcu"},
      {{{"ticker", " ACME"}}, "Podaj ticker wielkimi literami, bez spacji na początku i końcu"},
      {{{"currency", "euro"}}, "Wybierz walutę notowania"},
  };
  for (const auto& c : cases) {
    Json hit = {{"ticker", "ACME"}, {"name", "Acme"}, {"type", "STOCK"}, {"currency", "EUR"}};
    hit.update(c.change);
    EXPECT_EQ(engine->call("market.saveExternalAsset", {{"hit", hit}, {"now", kNow}})["error"]["message"], c.message)
        << c.change.dump();
  }
  // This query finds the ticker in any letter case and with any outer spaces, so it proves that
  // none of the refused hits left a row.
  EXPECT_EQ(scalar(*engine, "SELECT count(*) FROM assets WHERE lower(trim(ticker)) = 'acme'"), "0");
}

// The sheet source tried thirty seconds ago and rests 60 minutes. The api source, asked per ticker
// for STOCK, tried ten minutes ago.
TEST_F(MarketData, AnOwnSourceIsAskedAgainOnlyAfterItsInterval) {
  source("sheet", "https://sheets.test/pub?output=csv",
         {{"lastAttemptAt", kNow - 30'000}, {"lastSuccessAt", kNow - 30'000}});
  source("api", "https://sheets.test/q?s={TICKER}",
         {{"assetTypes", {"STOCK"}},
          {"position", 2},
          {"lastAttemptAt", kNow - 10 * kMinute},
          {"lastSuccessAt", kNow - 10 * kMinute}});
  asset("VWCE", "Vanguard", "ETF");
  asset("CDR", "CD Projekt", "STOCK");
  // The miss key the api source records for CDR.
  const std::string miss = "own:api|CDR";
  struct Case {
    const char* name;
    const char* ticker;
    std::int64_t cachedAgo;  // -1: no own row
    Json extra;
    const char* kind;
    bool stale;
  } cases[] = {
      {"fresh own row", "VWCE", 59 * kMinute, Json::object(), "price", false},
      {"sheet tried recently, row cached", "VWCE", 61 * kMinute, Json::object(), "price", true},
      {"forced but sheet cooldown runs", "VWCE", 61 * kMinute, {{"forceSources", {"sheet"}}}, "price", true},
      {"per-ticker without a recent miss", "CDR", 61 * kMinute, Json::object(), "fetch", false},
      {"per-ticker after a recent miss",
       "CDR",
       61 * kMinute,
       {{"misses", {{miss, kNow - 5 * kMinute}}}},
       "price",
       true},
      {"per-ticker miss overridden by force",
       "CDR",
       61 * kMinute,
       {{"misses", {{miss, kNow - 5 * kMinute}}}, {"forceSources", {"api"}}},
       "fetch",
       false},
      {"per-ticker miss long ago", "CDR", -1, {{"misses", {{miss, kNow - 61 * kMinute}}}}, "fetch", false},
  };
  // VWCE rows: a 59-minute-old row is fresh, while a 61-minute-old one is answered stale because
  // the sheet tried only thirty seconds ago. For CDR, a 61-minute-old row leads to a fetch
  // although the api tried ten minutes ago. A per-ticker source is held back only by a recent miss
  // for that ticker, or by a fresh row. A forced source overrides such a miss.
  for (const auto& c : cases) {
    // The cache is emptied each round so that no row from an earlier case reaches the next plan.
    ok(*engine, "rows.delete", {{"table", "marketCache"}, {"where", Json::object()}});
    // VWCE is an ETF, served by the sheet source; CDR is a STOCK, served by the api.
    const std::string sourceId = std::string(c.ticker) == "VWCE" ? "sheet" : "api";
    if (c.cachedAgo >= 0) cache(c.ticker, 100, "EUR", kNow - c.cachedAgo, "own:" + sourceId);
    Json answer = plan(c.ticker, c.extra)["result"];
    EXPECT_EQ(answer.value("kind", ""), c.kind) << c.name;
    if (answer["kind"] == "price") EXPECT_EQ(answer["price"]["stale"], c.stale) << c.name;
    if (answer["kind"] == "fetch") {
      // A fetch answer names the source to ask and the miss key to record if that source has no
      // price.
      EXPECT_EQ(answer["sourceId"], sourceId);
      EXPECT_EQ(answer["missKey"], miss);
    }
  }
  // After the sheet's one-minute cooldown a forced refresh asks it again.
  ok(*engine, "rows.update",
     {{"table", "priceSources"}, {"where", {{"id", "sheet"}}}, {"set", {{"lastAttemptAt", kNow - 60'000}}}});
  cache("VWCE", 100, "EUR", kNow - 61 * kMinute, "own:sheet");
  EXPECT_EQ(plan("VWCE", {{"forceSources", {"sheet"}}})["result"]["kind"], "fetch");
  // Without force, the sheet still rests: its 60-minute interval began only one minute ago.
  EXPECT_EQ(plan("VWCE")["result"]["kind"], "price");
}

// Every price change is announced and the net worth is computed again on it: a stored interval of no
// minutes (a restored backup may carry any whole number) would ask the source after every answer.
TEST_F(MarketData, AnIntervalShorterThanTheShortestChoiceRestsAsTheShortest) {
  // Intervals of 0 and of -5 minutes are both tried. With the row and the attempt five minutes
  // old, each still answers the cached price. At sixteen minutes each fetches, so the shortest
  // interval lies above five minutes and at most sixteen.
  asset("VWCE", "Vanguard", "ETF");
  for (const std::int64_t minutes : {0, -5}) {
    // Both tables are cleared so that each stored interval is judged on its own source and row.
    ok(*engine, "rows.delete", {{"table", "priceSources"}, {"where", Json::object()}});
    ok(*engine, "rows.delete", {{"table", "marketCache"}, {"where", Json::object()}});
    source(
        "sheet", "https://sheets.test/pub?output=csv",
        {{"minRefreshMinutes", minutes}, {"lastAttemptAt", kNow - 5 * kMinute}, {"lastSuccessAt", kNow - 5 * kMinute}});
    cache("VWCE", 100, "EUR", kNow - 5 * kMinute, "own:sheet");
    EXPECT_EQ(plan("VWCE")["result"].value("kind", ""), "price") << minutes;
    // Once the shortest interval has passed, the source is asked again.
    ok(*engine, "rows.update",
       {{"table", "marketCache"}, {"where", {{"ticker", "VWCE"}}}, {"set", {{"timestamp", kNow - 16 * kMinute}}}});
    ok(*engine, "rows.update",
       {{"table", "priceSources"}, {"where", {{"id", "sheet"}}}, {"set", {{"lastAttemptAt", kNow - 16 * kMinute}}}});
    EXPECT_EQ(plan("VWCE")["result"].value("kind", ""), "fetch") << minutes;
  }
}

// Stamps written before the clock was set back lie after "now": they prove nothing recent, so they
// must not keep a source resting (or a price fresh) until the clock reaches them again.
TEST_F(MarketData, StampsAfterNowAfterTheClockWasSetBackCountAsLongAgo) {
  // One day in milliseconds: 24 × 60 × 60'000 = 86'400'000.
  constexpr std::int64_t kDay = 24 * 60 * kMinute;
  asset("CDR", "CD Projekt", "STOCK");
  struct Case {
    const char* name;
    Json source;  // fields of the per-ticker source
    std::int64_t cachedAt;
    Json extra;
  } cases[] = {
      {"own row stamped a day ahead", Json::object(), kNow + kDay, Json::object()},
      {"failed attempt stamped a day ahead",
       {{"lastAttemptAt", kNow + kDay}, {"lastError", "HTTP 503"}},
       kNow - 2 * kDay,
       Json::object()},
      {"miss stamped a day ahead", Json::object(), kNow - 2 * kDay, {{"misses", {{"own:api|CDR", kNow + kDay}}}}},
  };
  // Each case puts exactly one stamp a day after now: the cached row, the failed attempt, or the
  // recorded miss. Each case must fetch. For the second and third cases the row itself is two days
  // old.
  for (const auto& c : cases) {
    ok(*engine, "rows.delete", {{"table", "priceSources"}, {"where", Json::object()}});
    ok(*engine, "rows.delete", {{"table", "marketCache"}, {"where", Json::object()}});
    // The per-ticker source must serve STOCK for CDR to reach it. The case's fields are laid over
    // that setting.
    Json extra = {{"assetTypes", {"STOCK"}}};
    extra.update(c.source);
    source("api", "https://sheets.test/q?s={TICKER}", extra);
    cache("CDR", 100, "PLN", c.cachedAt, "own:api");
    EXPECT_EQ(plan("CDR", c.extra)["result"].value("kind", ""), "fetch") << c.name;
  }
  // A virtual bond price and an exchange rate stamped ahead are renewed too.
  cache("EDO0135", 100, "PLN", kNow + kDay, "bond");
  EXPECT_EQ(ok(*engine, "market.latestPrice", {{"ticker", "EDO0135"}, {"now", kNow}}), Json({{"kind", "virtualBond"}}));
  // An exchange rate is stored as the row "<code>PLN=X". Stamped a day ahead, USD still needs
  // refreshing.
  cache("USDPLN=X", 4.1, "PLN", kNow + kDay, nullptr);
  EXPECT_EQ(ok(*engine, "market.fxRefreshNeeded", {{"currency", "USD"}, {"now", kNow}}), "USD");
}

// The only source failed a minute ago with HTTP 503, so it rests, and its error is what the plans
// report.
TEST_F(MarketData, FallbacksAnswerTheLastKnownPriceOrTheErrorToShow) {
  source("api", "https://sheets.test/q?s={TICKER}",
         {{"assetTypes", {"STOCK"}}, {"lastAttemptAt", kNow - kMinute}, {"lastError", "HTTP 503"}});
  asset("CDR", "CD Projekt", "STOCK");
  asset("HOUSE", "Dom", "REAL_ESTATE", {{"isManual", true}});
  asset("GOLD", "Złoto", "COMMODITY");

  // A failed source within its interval: its error, with the stored close as the answer.
  Json e = plan("CDR")["error"];
  EXPECT_EQ(e["message"], "HTTP 503");
  EXPECT_EQ(e["code"], "price_unavailable");
  ok(*engine, "prices.upsertHistory",
     {{"rows",
       {{{"ticker", "CDR"}, {"date", "2025-12-04"}, {"close", 250}, {"currency", "PLN"}},
        {{"ticker", "CDR"}, {"date", "2025-12-05"}, {"close", 251}, {"currency", "PLN"}}}},
      {"source", "sync"}});
  ok(*engine, "prices.upsertHistory",
     {{"rows", {{{"ticker", "CDR"}, {"date", "2025-12-06"}, {"close", 1}, {"currency", "PLN"}}}},
      {"source", "manual"}});
  // The answer is 251, the newest close written with the source "sync". The later close of 1
  // written as "manual" is not taken. The answer has timestamp 0, source "history:sync" and is
  // stale.
  Json answer = plan("CDR");
  EXPECT_EQ(answer["result"]["price"], Json::parse(R"j({"price":251.0,"currency":"PLN","timestamp":0,
      "asOfDate":"2025-12-05","source":"history:sync","stale":true})j"));
  EXPECT_EQ(answer["logs"][0]["message"], "[MARKET] Using last stored close for CDR:");
  // Stored values that are no number are passed over: a newer close of text, a cached price of text;
  // so is a close whose date is no calendar day, though it sorts after every real one.
  insert("priceHistory", {{"ticker", "CDR"}, {"date", "2025-12-07"}, {"close", "abc"}, {"currency", "PLN"}});
  insert("priceHistory", {{"ticker", "CDR"}, {"date", "notadate"}, {"close", 9}, {"currency", "PLN"}});
  cache("CDR", "abc", "PLN", kNow - 2 * kMinute, "own:api");
  EXPECT_EQ(plan("CDR")["result"]["price"], answer["result"]["price"]);
  ok(*engine, "rows.delete", {{"table", "marketCache"}, {"where", {{"ticker", "CDR"}}}});
  // A cached row of another source is not the source's own row.
  cache("CDR", 240, "PLN", kNow - 2 * kMinute, "yahoo");
  EXPECT_EQ(plan("CDR")["result"]["price"]["source"], "history:sync");

  // Manual and unpriced instruments: their cached row, stale, else (unpriced only) the stored close.
  cache("HOUSE", 500000, "PLN", kNow - kMinute, nullptr);
  EXPECT_EQ(plan("HOUSE")["result"]["price"]["source"], "yahoo");
  EXPECT_EQ(plan("HOUSE")["result"]["price"]["stale"], true);
  // GOLD has no automatic source, no cached row and no stored close, so only the error remains.
  EXPECT_EQ(plan("GOLD")["error"]["message"], "No automatic price source for GOLD");
  // MANUAL_X has no asset row; the hint supplies the type and the manual flag used to judge it.
  EXPECT_EQ(plan("MANUAL_X", {{"hint", {{"type", "ETF"}, {"isManual", true}}}})["error"]["message"],
            "No automatic price source for MANUAL_X");
  // Demo: the cached row as it is, or nothing.
  EXPECT_EQ(plan("HOUSE", {{"demo", true}})["result"]["price"]["stale"], false);
  EXPECT_EQ(plan("GOLD", {{"demo", true}})["error"]["message"], "No automatic price source for GOLD");

  // After a fetch: a price is answered fresh; no price records the miss and falls back.
  Json fetched =
      ok(*engine, "market.latestPriceAfterFetch",
         {{"ticker", "CDR"},
          {"now", kNow},
          {"result",
           {{"price", {{"amount", "252.5"}, {"currency", "PLN"}}}, {"currency", "PLN"}, {"asOfDate", "2025-12-06"}}}});
  EXPECT_EQ(fetched, Json::parse(R"j({"kind":"price","price":{"price":252.5,"currency":"PLN","timestamp":1765000000000,
      "asOfDate":"2025-12-06","source":"own:api","stale":false}})j"));
  // With no fetch result the answer asks for the miss to be recorded, and falls back to the stored
  // close.
  Json missed = ok(*engine, "market.latestPriceAfterFetch", {{"ticker", "CDR"}, {"now", kNow}, {"result", nullptr}});
  EXPECT_EQ(missed["recordMiss"], true);
  EXPECT_EQ(missed["price"]["source"], "history:sync");
  ok(*engine, "rows.delete", {{"table", "priceHistory"}, {"where", Json::object()}});
  // Once no close is left, the answer is an error naming the source by its stored name. The error
  // still carries recordMiss.
  Json failed = err(*engine, "market.latestPriceAfterFetch", {{"ticker", "CDR"}, {"now", kNow}});
  EXPECT_EQ(failed["message"], "No CDR in Źródło api");
  EXPECT_EQ(failed["fields"], Json({{"recordMiss", true}}));
}

TEST_F(MarketData, AnInstrumentWithoutAnAutomaticSourceFallsBackWithoutLogging) {
  asset("HOUSE", "Dom", "REAL_ESTATE", {{"isManual", true}});
  asset("GOLD", "Złoto", "COMMODITY");
  asset("SILVER", "Srebro", "COMMODITY");
  cache("HOUSE", 500000, "PLN", kNow - kMinute, nullptr);
  ok(*engine, "prices.upsertHistory",
     {{"rows", {{{"ticker", "SILVER"}, {"date", "2025-12-04"}, {"close", 4}, {"currency", "PLN"}}}},
      {"source", "sync"}});
  // HOUSE has only its cached row, SILVER only a stored close, GOLD nothing at all, and MANUAL_X
  // is known only through the hint.
  const Json plans[] = {plan("HOUSE"), plan("SILVER"), plan("GOLD"),
                        plan("MANUAL_X", {{"hint", {{"type", "ETF"}, {"isManual", true}}}})};
  EXPECT_EQ(plans[0]["result"]["price"]["stale"], true);
  EXPECT_EQ(plans[1]["result"]["price"]["source"], "history:sync");
  EXPECT_EQ(plans[2]["error"]["message"], "No automatic price source for GOLD");
  // None of the four answers may carry a log line, not even the error for GOLD.
  for (const Json& answer : plans) EXPECT_EQ(answer.value("logs", Json::array()), Json::array()) << answer.dump();
}

TEST_F(MarketData, VirtualBondPricesAreReusedForFiveMinutes) {
  // No bond row is cached yet, so the plan asks for the virtual bond to be computed.
  Json first = ok(*engine, "market.latestPrice", {{"ticker", "EDO0135"}, {"now", kNow}});
  EXPECT_EQ(first, Json({{"kind", "virtualBond"}}));
  // localOffsetMinutes shifts the clock used for asOfDate, which comes out as "2025-12-06". The
  // price written is 100 PLN, stamped with now.
  Json written =
      engine->call("market.virtualBondPrice", {{"ticker", "EDO0135"}, {"now", kNow}, {"localOffsetMinutes", 60}});
  EXPECT_EQ(written["result"]["price"], Json::parse(R"j({"price":100.0,"currency":"PLN","timestamp":1765000000000,
      "asOfDate":"2025-12-06","source":"bond","stale":false})j"));
  EXPECT_EQ(written["logs"][0]["message"], "[MARKET] Using virtual bond price for EDO0135: 100 PLN");
  // Four minutes later the row written at kNow is reused.
  EXPECT_EQ(
      ok(*engine, "market.latestPrice", {{"ticker", "EDO0135"}, {"now", kNow + 4 * kMinute}})["price"]["timestamp"],
      kNow);
  // At exactly five minutes the row no longer counts and the bond is computed again, so the reuse
  // window is shorter than five full minutes.
  EXPECT_EQ(ok(*engine, "market.latestPrice", {{"ticker", "EDO0135"}, {"now", kNow + 5 * kMinute}}),
            Json({{"kind", "virtualBond"}}));
}

TEST_F(MarketData, ExchangeRatesAreRefreshedThroughTheMajorCurrency) {
  asset("VOD", "Vodafone", "STOCK", {{"isManual", true}});
  cache("VOD", 7250, "GBp", kNow - kMinute, "yahoo");
  // VOD is quoted in GBp (pence), but the rate to refresh is the major code GBP.
  EXPECT_EQ(plan("VOD")["result"]["fxRefresh"], "GBP");
  // A GBPPLN=X row 23 hours old is still fresh enough, so no refresh is asked.
  cache("GBPPLN=X", 4.9, "PLN", kNow - 23 * 60 * kMinute, nullptr);
  EXPECT_FALSE(plan("VOD")["result"].contains("fxRefresh"));
  struct Case {
    const char* currency;
    Json refresh;
  } cases[] = {{"PLN", nullptr},
               {"GBX", nullptr},
               {"ZAc", "ZAR"},
               {"USD", "USD"},
               // A stored close's code written otherwise (a restored backup) is the code it names.
               {"gbx", nullptr},
               {" GBp", nullptr},
               {"pln", nullptr},
               {" usd", "USD"}};
  // GBX and its variants answer null because GBP is fresh. ZAc maps to ZAR, which has no stored
  // rate. PLN never needs a rate. Codes are trimmed and their case ignored before they are judged.
  for (const auto& c : cases)
    EXPECT_EQ(ok(*engine, "market.fxRefreshNeeded", {{"currency", c.currency}, {"now", kNow}}), c.refresh)
        << c.currency;
}

}  // namespace
}  // namespace vexilor::testing
