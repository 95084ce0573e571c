// Tests of the price-source record rules and of the store behind the price-source settings.
#include <gtest/gtest.h>

#include "test_support.h"

namespace vexilor::testing {
namespace {

constexpr const char* kHost = "docs.google.com";
const std::string kHostMessage =
    "Vexilor może pobierać ceny tylko z arkusza Google (docs.google.com) — patrz Prywatność";

// A custom CSV source that passes every rule; each case patches it (null removes a field).
Json validPayload() {
  return {{"name", "Mój arkusz"},
          {"kind", "csv"},
          {"urlTemplate", "https://docs.google.com/spreadsheets/d/e/KEY/pub?output=csv"},
          {"apiKey", ""},
          {"headers", nullptr},
          {"mapping", {{"priceColumn", "Cena"}, {"tickerColumn", "Ticker"}, {"delimiter", "auto"}}},
          {"currency", "pln"},
          {"factor", "1"},
          {"decimalSeparator", ","},
          {"assetTypes", {"ETF"}},
          {"tickerMap", Json::object()},
          {"minRefreshMinutes", 60}};
}

Json sheetMapping(Json roles = {{"ceny", "101"}, {"katalog", "202"}}) {
  return {{"tickerColumn", "Ticker"}, {"priceColumn", "Cena"},
          {"dateColumn", "Data"},     {"currencyColumn", "Waluta"},
          {"delimiter", ","},         {"sheet", {{"key", "2PACX-abc_1"}, {"roles", roles}, {"version", 1}}}};
}

Json badKeyMapping() {
  Json mapping = sheetMapping();
  mapping["sheet"]["key"] = "a b";
  return mapping;
}

Json validate(Engine& engine, const Json& payload) {
  return ok(engine, "ownSource.validate", {{"payload", payload}, {"sheetsHost", kHost}});
}

TEST(PriceSourceRules, EachRuleAnswersItsMessageAndOnlyTheFirstProblem) {
  auto engine = makeEngine(false);
  const std::string name61(61, 'a');
  std::string name60;
  for (int i = 0; i < 60; ++i) name60 += "ą";
  auto url = [](const std::string& u) { return Json{{"urlTemplate", u}}; };
  struct Case {
    const char* what;
    Json patch;
    std::string message;  // empty: valid
  } cases[] = {
      {"valid", Json::object(), ""},
      {"blank name", {{"name", "   "}}, "Podaj nazwę"},
      {"61 characters", {{"name", name61}}, "Nazwa może mieć najwyżej 60 znaków"},
      {"60 Polish letters", {{"name", name60}}, ""},
      {"blank address", url("  "), "Podaj adres"},
      {"not an address", url("docs.google.com/x"), "Nieprawidłowy adres"},
      {"http", url("http://docs.google.com/x?t={TICKER}"), "Adres musi zaczynać się od https://"},
      {"ftp", url("ftp://docs.google.com/x"), "Adres musi zaczynać się od https://"},
      {"script address", url("javascript:alert(1)"), "Adres musi zaczynać się od https://"},
      {"user and password", url("https://user:pass@docs.google.com/x"), "Adres nie może zawierać loginu ani hasła"},
      {"allowed host as user name", url("https://docs.google.com@evil.example/x"),
       "Adres nie może zawierać loginu ani hasła"},
      {"user name alone", url("https://me@docs.google.com/x"), "Adres nie może zawierać loginu ani hasła"},
      {"explicit port", url("https://docs.google.com:8443/x"), kHostMessage},
      {"default port written out", url("https://docs.google.com:443/x"), kHostMessage},
      {"look-alike suffix", url("https://docs.google.com.evil.example/x"), kHostMessage},
      {"look-alike prefix", url("https://evildocs.google.com/x"), kHostMessage},
      {"allowed host in the path", url("https://evil.example/docs.google.com/x"), kHostMessage},
      {"trailing dot", url("https://docs.google.com./x"), kHostMessage},
      {"host in capitals", url("HTTPS://DOCS.GOOGLE.COM/x"), ""},
      {"backslash after the host", url("https://docs.google.com\\@evil.example/x"), ""},
      {"ticker twice", url("https://docs.google.com/q?s={TICKER}&t={TICKER}"),
       "Znacznik {TICKER} może wystąpić tylko raz"},
      {"unknown placeholder", url("https://docs.google.com/q?d={DATE}"), "Nieznany znacznik {DATE}"},
      {"from alone", url("https://docs.google.com/q?f={FROM}"), "{FROM} i {TO} muszą wystąpić razem"},
      {"header with ticker",
       {{"headers", {{"X-Api-Key", "{KEY}"}, {"X-Ticker", "{TICKER}"}}}, {"apiKey", "k"}},
       "W nagłówkach dozwolony jest tylko {KEY}, nie {TICKER}"},
      {"key without a key", url("https://docs.google.com/q?k={KEY}"), "Adres używa {KEY} — wpisz klucz API"},
      {"key in a header without a key", {{"headers", {{"X-Api-Key", "{KEY}"}}}}, "Adres używa {KEY} — wpisz klucz API"},
      {"json kind, csv mapping", {{"kind", "json"}}, "Mapowanie nie pasuje do rodzaju źródła"},
      {"sheet kind, csv mapping", {{"kind", "sheet"}}, "Mapowanie nie pasuje do rodzaju źródła"},
      {"csv kind, sheet mapping", {{"mapping", sheetMapping()}}, "Mapowanie nie pasuje do rodzaju źródła"},
      {"sheet without ceny",
       {{"kind", "sheet"}, {"mapping", sheetMapping({{"katalog", "202"}})}},
       "Spis arkusza nie wskazuje zakładki ceny"},
      {"sheet", {{"kind", "sheet"}, {"mapping", sheetMapping()}}, ""},
      {"no ticker anywhere",
       {{"mapping", {{"tickerColumn", nullptr}}}},
       "Bez {TICKER} w adresie podaj, gdzie w odpowiedzi jest ticker"},
      {"ticker in the address",
       {{"mapping", {{"tickerColumn", nullptr}}}, {"urlTemplate", "https://docs.google.com/q?s={TICKER}"}},
       ""},
      {"no currency", {{"currency", nullptr}}, "Podaj walutę cen lub pole z walutą"},
      {"currency column", {{"currency", nullptr}, {"mapping", {{"currencyColumn", "Waluta"}}}}, ""},
      {"four-letter currency", {{"currency", "EURO"}}, "Kod waluty, np. EUR"},
      {"zero factor", {{"factor", "0"}}, "Mnożnik musi być liczbą większą od zera"},
      {"two commas", {{"factor", "1,2,3"}}, "Mnożnik musi być liczbą większą od zera"},
      {"negative factor", {{"factor", "-1"}}, "Mnożnik musi być liczbą większą od zera"},
      {"no separator", {{"decimalSeparator", ""}}, "Wybierz separator dziesiętny cen"},
      {"blank source ticker", {{"tickerMap", {{"VWCE", "  "}}}}, "Podaj ticker w źródle"},
      {"refresh of 30 minutes", {{"minRefreshMinutes", 30}}, "Nieprawidłowa wartość"},
      {"blank price column", {{"mapping", {{"priceColumn", " "}}}}, "Podaj nazwę kolumny"},
      {"json without price path",
       {{"kind", "json"},
        {"mapping", {{"rowsPath", "$.data[*]"}, {"datePath", "$.date"}, {"pricePath", ""}, {"tickerPath", "$.s"}}}},
       "Podaj ścieżkę"},
      {"json with a broken path",
       {{"kind", "json"},
        {"mapping",
         {{"rowsPath", "$.data[*]"}, {"datePath", "$.date"}, {"pricePath", "$.close["}, {"tickerPath", "$.s"}}}},
       "Dozwolone: $, .klucz, ['klucz'], [n], [*]"},
      {"bad sheet key", {{"kind", "sheet"}, {"mapping", badKeyMapping()}}, "Nieprawidłowy klucz arkusza"},
      {"bad gid", {{"kind", "sheet"}, {"mapping", sheetMapping({{"ceny", "10a"}})}}, "Nieprawidłowy gid"},
      // Field rules come before the record rules, in the order of the fields.
      {"blank name and http", {{"name", ""}, {"urlTemplate", "http://docs.google.com/x"}}, "Podaj nazwę"},
      {"http and a bad currency",
       {{"urlTemplate", "http://docs.google.com/x"}, {"currency", "EURO"}},
       "Kod waluty, np. EUR"},
  };
  for (const auto& c : cases) {
    Json payload = validPayload();
    payload.merge_patch(c.patch);
    Json answer = validate(*engine, payload);
    if (c.message.empty())
      EXPECT_TRUE(answer.contains("value")) << c.what << ": " << answer.dump();
    else
      EXPECT_EQ(answer.value("/problem/message"_json_pointer, std::string("(valid)")), c.message) << c.what;
  }
}

TEST(PriceSourceRules, CleansTheValuesItAccepts) {
  auto engine = makeEngine(false);
  Json payload = validPayload();
  payload.merge_patch({{"name", "  Arkusz  "},
                       {"apiKey", "   "},
                       {"currency", " eur "},
                       {"factor", "0,01"},
                       {"mapping", {{"dateColumn", "  "}}}});
  Json value = validate(*engine, payload)["value"];
  EXPECT_EQ(value["name"], "Arkusz");
  EXPECT_TRUE(value["apiKey"].is_null());
  EXPECT_EQ(value["currency"], "EUR");
  EXPECT_EQ(value["factor"], "0.01");
  EXPECT_FALSE(value["mapping"].contains("dateColumn"));
  EXPECT_EQ(value["mapping"]["hasHeader"], true);
  payload["factor"] = "1.50";
  EXPECT_EQ(validate(*engine, payload)["value"]["factor"], "1.5");
  Json mapping = ok(*engine, "ownSource.storedMapping", {{"payload", validate(*engine, payload)["value"]}});
  EXPECT_EQ(mapping["currency"], "EUR");
  EXPECT_EQ(mapping["factor"], "1.5");
  EXPECT_EQ(mapping["decimalSeparator"], ",");
}

TEST(PriceSourceRules, SetAndBackupListRules) {
  auto engine = makeEngine(false);
  auto source = [](int position, Json types) {
    return Json{
        {"kind", "csv"}, {"urlTemplate", "https://docs.google.com/x"}, {"assetTypes", types}, {"position", position}};
  };
  auto list = [&](const Json& sources) { return ok(*engine, "ownSource.validateList", {{"sources", sources}}); };
  EXPECT_TRUE(list({source(1, {"ETF"}), source(2, {"STOCK"})}).is_null());
  EXPECT_EQ(list({source(1, {"ETF"}), source(1, {"STOCK"})}), "Dwa źródła w tym samym miejscu");
  EXPECT_EQ(list({source(1, {"ETF", "STOCK"}), source(2, {"STOCK"})}), "Typ STOCK jest przypisany do dwóch źródeł");
  Json http = source(2, {"BOND"});
  http["urlTemplate"] = "http://docs.google.com/x";
  EXPECT_EQ(list({source(1, {"ETF"}), http}), "Adres musi zaczynać się od https://");
  Json three = {source(1, {"ETF"}), source(2, {"STOCK"}), source(2, {"BOND"})};
  three[2]["position"] = 1;
  EXPECT_EQ(list(three), "Dwa źródła w tym samym miejscu");
}

class PriceSourceStore : public StartedEngine {
 protected:
  Json save(Json patch, const std::optional<std::string>& id = std::nullopt) {
    Json payload = validPayload();
    payload.merge_patch(patch);
    Json args = {{"payload", payload}, {"now", kNow}, {"sheetsHost", kHost}};
    if (id) args["id"] = *id;
    return ok(*engine, "ownSource.save", args);
  }
  Json sources() { return ok(*engine, "ownSource.snapshot")["sources"]; }
};

TEST_F(PriceSourceStore, ClaimingATypeMovesItAndPositionsAreReused) {
  Json first = save({{"name", "Pierwsze"}, {"assetTypes", {"ETF", "STOCK"}}});
  EXPECT_EQ(first["moved"], Json::array());
  Json second = save({{"name", "Drugie"}, {"assetTypes", {"ETF"}}});
  EXPECT_EQ(second["moved"], Json::parse(R"([{"type":"ETF","from":"Pierwsze"}])"));
  Json stored = sources();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0]["assetTypes"], Json({"STOCK"}));
  EXPECT_EQ(stored[1]["assetTypes"], Json({"ETF"}));
  EXPECT_EQ(stored[1]["position"], 2);
  EXPECT_EQ(stored[1]["mapping"]["currency"], "PLN");

  Json third = err(*engine, "ownSource.save", {{"payload", validPayload()}, {"now", kNow}, {"sheetsHost", kHost}});
  EXPECT_EQ(third["message"], "Najwyżej 2 własne źródła");

  // Types change on their own; the other source loses what this one takes.
  Json moved =
      ok(*engine, "ownSource.setTypes", {{"id", first["id"]}, {"types", {"STOCK", "ETF", "CASH"}}, {"now", kNow}});
  EXPECT_EQ(moved["moved"], Json::parse(R"([{"type":"ETF","from":"Drugie"}])"));
  stored = sources();
  EXPECT_EQ(stored[0]["assetTypes"], Json({"STOCK", "ETF"}));
  EXPECT_EQ(stored[1]["assetTypes"], Json::array());

  insert("instrumentCatalog", {{"sourceId", first["id"]},
                               {"ticker", "CDR"},
                               {"name", "CD Projekt"},
                               {"dimensions", Json::object()},
                               {"refreshedAt", kNow}});
  insert("priceStatus", {{"sourceId", first["id"]}, {"ticker", "CDR"}, {"status", "ok"}, {"checkedAt", kNow}});
  ok(*engine, "ownSource.delete", {{"id", first["id"]}});
  EXPECT_EQ(scalar(*engine, "SELECT (SELECT COUNT(*) FROM instrument_catalog) + (SELECT COUNT(*) FROM price_status)"),
            "0");
  Json again = save({{"name", "Nowe"}, {"assetTypes", {"BOND"}}});
  EXPECT_EQ(sources()[0]["id"], again["id"]);
  EXPECT_EQ(sources()[0]["position"], 1);
}

TEST_F(PriceSourceStore, RefusesAGoneSourceAndAnInvalidPayloadWithoutWriting) {
  Json saved = save({{"assetTypes", {"ETF"}}});
  ok(*engine, "ownSource.delete", {{"id", saved["id"]}});
  Json gone = err(*engine, "ownSource.save",
                  {{"payload", validPayload()}, {"id", saved["id"]}, {"now", kNow}, {"sheetsHost", kHost}});
  EXPECT_EQ(gone["code"], "not_found");
  EXPECT_EQ(gone["message"], "Nie znaleziono źródła");
  EXPECT_EQ(err(*engine, "ownSource.setTypes", {{"id", saved["id"]}, {"types", {"ETF"}}, {"now", kNow}})["message"],
            "Nie znaleziono źródła");

  Json first = save({{"name", "Pierwsze"}, {"assetTypes", {"ETF"}}});
  Json bad = validPayload();
  bad["urlTemplate"] = "https://evil.example/x";
  bad["assetTypes"] = {"ETF"};
  Json refused = err(*engine, "ownSource.save", {{"payload", bad}, {"now", kNow}, {"sheetsHost", kHost}});
  EXPECT_EQ(refused["code"], "validation");
  EXPECT_EQ(refused["fields"]["urlTemplate"], kHostMessage);
  EXPECT_EQ(sources().size(), 1u);
  EXPECT_EQ(sources()[0]["assetTypes"], Json({"ETF"}));
}

TEST_F(PriceSourceStore, SnapshotListsHeldInstrumentsWithoutASource) {
  save({{"assetTypes", {"ETF"}}, {"urlTemplate", "https://docs.google.com/q?s={KEY}"}, {"apiKey", "k"}});
  const char* account = "acc1";
  insert("accounts",
         {{"id", account}, {"name", "Konto"}, {"institution", "Bank"}, {"type", "REGULAR"}, {"currency", "PLN"}});
  struct Held {
    const char* id;
    const char* ticker;
    const char* type;
    double bought, sold;
  } assets[] = {{"a1", "VWCE", "ETF", 2, 0},
                {"a2", "CDR", "STOCK", 3, 1},
                {"a3", "PKO", "STOCK", 1, 1},
                {"a4", "ALE", "STOCK", 0.1, 0}};
  for (const auto& a : assets) {
    insert("assets", {{"id", a.id}, {"ticker", a.ticker}, {"name", a.ticker}, {"type", a.type}});
    insert("transactions", {{"assetId", a.id},
                            {"accountId", account},
                            {"type", "BUY"},
                            {"date", kNow},
                            {"quantity", a.bought},
                            {"price", 1},
                            {"currency", "PLN"}});
    if (a.sold > 0)
      insert("transactions", {{"assetId", a.id},
                              {"accountId", account},
                              {"type", "SELL"},
                              {"date", kNow},
                              {"quantity", a.sold},
                              {"price", 1},
                              {"currency", "PLN"}});
  }
  ok(*engine, "prices.upsertHistory",
     {{"rows", {{{"ticker", "CDR"}, {"date", "2025-11-03"}, {"close", 1}, {"currency", "PLN"}}}}, {"source", "sync"}});
  insert("marketCache",
         {{"ticker", "CDR"}, {"price", 1}, {"currency", "PLN"}, {"timestamp", kNow}, {"asOfDate", "2025-11-28"}});
  Json snapshot = ok(*engine, "ownSource.snapshot");
  EXPECT_EQ(snapshot["sourceless"], Json::parse(R"([
    {"assetId":"a4","ticker":"ALE","name":"ALE","lastPriceDate":null},
    {"assetId":"a2","ticker":"CDR","name":"CDR","lastPriceDate":"2025-11-28"}])"));
  EXPECT_EQ(snapshot["sources"][0]["needsApiKey"], false);
  EXPECT_EQ(snapshot["assets"].size(), 4u);
  ok(*engine, "rows.update",
     {{"table", "priceSources"}, {"where", {{"id", snapshot["sources"][0]["id"]}}}, {"set", {{"apiKey", nullptr}}}});
  EXPECT_EQ(ok(*engine, "ownSource.snapshot")["sources"][0]["needsApiKey"], true);
}

// Damaged asset rows (another program's file: a name stored as bytes, an id and a ticker that are NULL)
// and price dates that are no days fail no snapshot: the list of held assets without a source names
// them by their text and dates them by their newest real day.
TEST_F(PriceSourceStore, DamagedAssetRowsAndDatesFailNoSnapshot) {
  insert("accounts",
         {{"id", "k"}, {"name", "Konto"}, {"institution", "Bank"}, {"type", "REGULAR"}, {"currency", "PLN"}});
  for (const char* ticker : {"ALE", "CDR"}) {
    insert("assets", {{"id", ticker}, {"ticker", ticker}, {"name", ticker}, {"type", "STOCK"}});
    insert("transactions", {{"assetId", ticker},
                            {"accountId", "k"},
                            {"type", "BUY"},
                            {"date", kNow},
                            {"quantity", 1},
                            {"price", 1},
                            {"currency", "PLN"}});
  }
  ok(*engine, "prices.upsertHistory",
     {{"rows", {{{"ticker", "CDR"}, {"date", "2025-11-03"}, {"close", 1}, {"currency", "PLN"}}}}, {"source", "sync"}});
  storeDirectly(*engine,
                "UPDATE assets SET name = x'41ff42' WHERE id = 'ALE'; "
                "INSERT INTO price_history (ticker, date, close, currency) VALUES ('CDR', 'notadate', 1, 'PLN'), "
                "('ALE', '99999-01-01', 1, 'PLN'); "
                "INSERT INTO market_cache (ticker, price, currency, timestamp, as_of_date) VALUES "
                "('ALE', 1, 'PLN', 0, '2025-13-01'); "
                "ALTER TABLE assets RENAME TO kept; CREATE TABLE assets AS SELECT * FROM kept; DROP TABLE kept; "
                "INSERT INTO assets (id, ticker, name, type) VALUES (NULL, NULL, 'Bez nazwy', 'STOCK')");
  Json snapshot = ok(*engine, "ownSource.snapshot");
  const std::string kBytesName = std::string("A\xff") + "B";  // the stored bytes, as they are
  EXPECT_EQ(snapshot["sourceless"],
            Json::array({{{"assetId", "ALE"}, {"ticker", "ALE"}, {"name", kBytesName}, {"lastPriceDate", nullptr}},
                         {{"assetId", "CDR"}, {"ticker", "CDR"}, {"name", "CDR"}, {"lastPriceDate", "2025-11-03"}}}));
  Json held = ok(*engine, "priceStatus.sourcelessHeldAssets");
  ASSERT_EQ(held.size(), 2u);
  EXPECT_EQ(held[0]["lastPriceDate"], nullptr);
  EXPECT_EQ(held[1]["lastPriceDate"], "2025-11-03");
}

}  // namespace
}  // namespace vexilor::testing
