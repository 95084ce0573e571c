// Accounts, sub-portfolios and the IKE/IKZE limits: form messages, the general account's protection
// and the limits' states at and around each year's limit.
#include <gtest/gtest.h>

#include "accounts/limits.h"
#include "dates/dates.h"
#include "test_support.h"
#include "text/collation.h"

namespace vexilor::testing {
namespace {

// Passed as localOffsetMinutes together with kNow on every add and update below; under this clock
// the limit saved in AddSavesTheAccountAndItsLimitsTogether is stamped with year 2025.
constexpr std::int64_t kOffset = 60;  // Warsaw in winter

// Fixture whose helpers send the same clock and offset on every call, so stored timestamps and a
// limit's year do not depend on the machine running the tests; the engine itself comes from
// StartedEngine.
class Accounts : public StartedEngine {
 protected:
  // Goes through engine->call rather than ok, so the whole envelope comes back and a refusal's
  // error.code, error.message and error.fields can be read by the test.
  Json add(const Json& input, const Json& limits = Json::array()) {
    return engine->call("accounts.add",
                        {{"input", input}, {"limits", limits}, {"now", kNow}, {"localOffsetMinutes", kOffset}});
  }
  // accounts.validate reports a broken form inside its result, as ok false with error and
  // fieldErrors, and a passing one with the normalised data and limits; update true lets an empty
  // object pass as a partial change.
  Json validate(const Json& input, const Json& limits = Json::array(), bool update = false) {
    return ok(*engine, "accounts.validate", {{"input", input}, {"limits", limits}, {"update", update}});
  }
  // The general account is found by its name alone; an empty string comes back when no account
  // carries that name.
  std::string generalId() {
    for (const auto& a : ok(*engine, "accounts.list"))
      if (a["name"] == "Ogólne") return a["id"];
    return "";
  }
  // A complete, valid IKE form; tests derive their inputs from it so that exactly one field
  // differs and the expected message can be tied to that field.
  static Json ike(const std::string& name = "IKE maklerskie") {
    return {{"name", name}, {"institution", "Dom maklerski"}, {"type", "IKE"}, {"currency", "PLN"}};
  }
};

TEST_F(Accounts, FormRulesGiveThePolishMessagesPerField) {
  struct Case {
    Json input;
    Json limits;
    const char* field;
    const char* message;
  };
  Json base = ike();
  // Copies the valid base and replaces one field, so each case fails on that field alone.
  auto with = [&](const char* field, Json value) {
    Json out = base;
    out[field] = std::move(value);
    return out;
  };
  // Amounts use a comma as the decimal point. IKE and IKZE limit errors are keyed by the limit's
  // kind, not by a form field, and their example amounts differ from the OKI one. The 401-digit
  // OKI value gets the same message as plain letters, while a 31-digit value further down is
  // accepted, so an overlong run of digits is not read as an amount.
  const Case cases[] = {
      {with("name", ""), Json::array(), "name", "Podaj nazwę konta"},
      {with("institution", ""), Json::array(), "institution", "Podaj nazwę instytucji"},
      {with("currency", "pln"), Json::array(), "currency", "Kod waluty: tylko wielkie litery"},
      {with("currency", "PLNN"), Json::array(), "currency", "Waluta to 3-literowy kod, np. PLN, USD"},
      // Codes of prices quoted in hundredths: an account in them would break every cash sum.
      {with("currency", "GBX"), Json::array(), "currency", "GBX to setne części GBP — podaj GBP"},
      {with("currency", "ILA"), Json::array(), "currency", "ILA to setne części ILS — podaj ILS"},
      {with("okiLimit", "12,345"), Json::array(), "okiLimit", "Maksymalnie 2 miejsca po przecinku"},
      {with("okiLimit", "abc"), Json::array(), "okiLimit", "Podaj kwotę w złotych, np. 120000 lub 120000,50"},
      {base, Json::array({{{"kind", "IKE"}, {"amount", "1000000,01"}}}), "IKE",
       "Limit nie może przekraczać 1 000 000 zł"},
      {base, Json::array({{{"kind", "IKE"}, {"amount", "0"}}}), "IKE", "Limit musi być większy od zera"},
      {base, Json::array({{{"kind", "IKZE"}, {"amount", "12,345"}}}), "IKZE", "Maksymalnie 2 miejsca po przecinku"},
      {base, Json::array({{{"kind", "IKE"}, {"amount", "abc"}}}), "IKE",
       "Podaj kwotę w złotych, np. 28260 lub 9388,80"},
      {with("okiLimit", std::string(401, '9')), Json::array(), "okiLimit",
       "Podaj kwotę w złotych, np. 120000 lub 120000,50"},
  };
  // Each message must appear both as the envelope's error and under its own field in fieldErrors.
  for (const auto& c : cases) {
    Json r = validate(c.input, c.limits);
    EXPECT_EQ(r["ok"], false) << c.message;
    EXPECT_EQ(r["error"], c.message);
    EXPECT_EQ(r["fieldErrors"][c.field], c.message);
  }
  // A form that passes: blanks inside and around " 9 388,80 " are dropped and the comma becomes a
  // point, and the leading zero of "028260" goes, as the expected limits below show.
  Json r =
      validate(with("okiLimit", "2000000"),
               Json::array({{{"kind", "IKE"}, {"amount", " 9 388,80 "}}, {{"kind", "IKZE"}, {"amount", "028260"}}}));
  EXPECT_EQ(r["data"]["okiLimit"], "2000000");  // no upper bound for OKI
  // However large, an OKI limit is kept in plain digits, so the account reads it back as its limit.
  const std::string huge = "1" + std::string(30, '0');
  // "000", then 31 digits, then ",50" comes back as the 31 digits and ".5": leading zeros and a
  // trailing fraction zero are dropped, with no exponent and no rounding.
  Json large = validate(with("okiLimit", "000" + huge + ",50"))["data"];
  EXPECT_EQ(large["okiLimit"], huge + ".5");
  // The normalised data gets an id and the OKI type so it can be handed to accounts.okiLimitOf as
  // an account; a non-null answer shows the long digit string is read back as a limit.
  large["id"] = "o";
  large["type"] = "OKI";
  EXPECT_FALSE(ok(*engine, "accounts.okiLimitOf", {{"account", large}}).is_null());
  // Limits come back in the order given, each amount in its normalised text.
  EXPECT_EQ(r["limits"], Json::parse(R"([{"kind":"IKE","amount":"9388.8"},{"kind":"IKZE","amount":"28260"}])"));
  // An empty OKI limit becomes null, not zero.
  EXPECT_TRUE(validate(with("okiLimit", ""))["data"]["okiLimit"].is_null());
  EXPECT_TRUE(validate(with("okiLimit", " \u00a0"))["data"]["okiLimit"].is_null());  // looks empty, is empty
  EXPECT_EQ(validate(Json::object(), Json::array(), true)["ok"], true);              // an update may change nothing
  // Without the update flag the same empty object fails, and the error reported is the name's
  // message.
  EXPECT_EQ(validate(Json::object())["error"], "Podaj nazwę konta");
}

TEST_F(Accounts, AddSavesTheAccountAndItsLimitsTogether) {
  // "26 019,00" is saved as "26019", stamped with the year of the call's clock.
  Json r = add(ike(), Json::array({{{"kind", "IKE"}, {"amount", "26 019,00"}}}));
  ASSERT_TRUE(r.contains("result")) << r.dump();
  EXPECT_EQ(ok(*engine, "accounts.limits"), Json::parse(R"([{"kind":"IKE","amount":"26019","year":2025}])"));

  // A bad limit refuses the whole account.
  Json bad = add(ike("Drugie"), Json::array({{{"kind", "IKZE"}, {"amount", "0"}}}));
  // The failing IKZE limit turns the whole call into a validation error.
  EXPECT_EQ(bad["error"]["code"], "validation");
  // No account row was written either, so an account and its limits are saved together or not at
  // all.
  EXPECT_EQ(scalar(*engine, "SELECT count(*) FROM accounts WHERE name = 'Drugie'"), "0");

  std::string id = r["result"]["id"];
  // Written straight into storage by the fixture's insert, so the update can point the account at
  // an existing sub-portfolio.
  insert("subPortfolios", {{"id", "S"}, {"name", "Emerytura"}});
  // changes names only two fields; everything not named keeps its stored value, as the unchanged
  // name checked below shows.
  ok(*engine, "accounts.update",
     {{"id", id},
      {"changes", {{"subPortfolioId", "S"}, {"okiLimit", nullptr}}},
      {"now", kNow + 1},
      {"localOffsetMinutes", kOffset}});
  EXPECT_EQ(scalar(*engine, "SELECT sub_portfolio_id FROM accounts WHERE id = '" + id + "'"), "S");
  EXPECT_EQ(scalar(*engine, "SELECT name FROM accounts WHERE id = '" + id + "'"), "IKE maklerskie");
}

TEST_F(Accounts, TheGeneralAccountAndAccountsWithTransactionsCannotBeDeleted) {
  std::string general = generalId();
  // engine->call, not ok, because the refusal itself is the result under test.
  Json refused = engine->call("accounts.delete", {{"id", general}});
  EXPECT_EQ(refused["error"]["code"], "refused");
  EXPECT_EQ(refused["error"]["message"], "Nie można usunąć konta „Ogólne” — jest wymagane do działania aplikacji.");
  // A started engine holds only the general account, so the count of 1 shows nothing was removed.
  EXPECT_EQ(scalar(*engine, "SELECT count(*) FROM accounts"), "1");

  std::string id = add(ike())["result"]["id"];
  // A rebalancing availability row tied to the account, to show below that a successful delete
  // takes it along.
  insert("rebalancingAvailability", {{"accountId", id}, {"ticker", "AAA"}});
  // One DEPOSIT on the account is enough to block its deletion.
  insert("transactions", {{"id", "t"},
                          {"assetId", ""},
                          {"accountId", id},
                          {"type", "DEPOSIT"},
                          {"date", 0},
                          {"quantity", 1},
                          {"price", 5}});
  // A deleted account would leave its transactions pointing at nothing: refused, nothing removed.
  Json blocked = engine->call("accounts.delete", {{"id", id}});
  EXPECT_EQ(blocked["error"]["code"], "refused");
  EXPECT_EQ(
      blocked["error"]["message"],
      "Nie można usunąć konta „IKE maklerskie” — ma 1 transakcję. Przenieś je na inne konto (okno aktywa, zakładka "
      "„Stan posiadania”) albo usuń je (historia aktywa; wpłaty i wypłaty w Operacjach gotówkowych), a potem "
      "usuń konto.");
  // Both counts are unchanged after the refusal: the availability row is not dropped ahead of the
  // check.
  EXPECT_EQ(scalar(*engine, "SELECT count(*) FROM accounts"), "2");
  EXPECT_EQ(scalar(*engine, "SELECT count(*) FROM rebalancing_availability"), "1");

  // Removing the deposit leaves the account without transactions, after which the same delete
  // succeeds and its availability row goes with it.
  ok(*engine, "cash.deleteOperation", {{"id", "t"}});
  ok(*engine, "accounts.delete", {{"id", id}});
  EXPECT_EQ(scalar(*engine, "SELECT count(*) FROM rebalancing_availability"), "0");
  EXPECT_EQ(scalar(*engine, "SELECT count(*) FROM accounts"), "1");
}

// The import writes into the one account named "Ogólne": it keeps that name, and no other takes it.
TEST_F(Accounts, TheGeneralAccountKeepsItsNameAndNoOtherTakesIt) {
  std::string general = generalId();
  auto rename = [&](const std::string& id, const std::string& name) {
    return engine->call("accounts.update",
                        {{"id", id}, {"changes", {{"name", name}}}, {"now", kNow}, {"localOffsetMinutes", kOffset}});
  };
  // A rename of the general account is refused with the code "refused", not "validation".
  Json renamed = rename(general, "Główne");
  EXPECT_EQ(renamed["error"]["code"], "refused");
  EXPECT_EQ(renamed["error"]["message"],
            "Nie można zmienić nazwy konta „Ogólne” — jest wymagane do działania aplikacji.");
  // Still the only account, under its old name.
  EXPECT_EQ(scalar(*engine, "SELECT name FROM accounts"), "Ogólne");
  // Its other fields still change, and saving its own name again is no rename.
  ok(*engine, "accounts.update",
     {{"id", general},
      {"changes", {{"name", "Ogólne"}, {"institution", "mBank"}}},
      {"now", kNow},
      {"localOffsetMinutes", kOffset}});
  // The institution changed in the same call that re-sent the general account's own name, so
  // sending an unchanged name does not count as a rename.
  EXPECT_EQ(scalar(*engine, "SELECT institution FROM accounts"), "mBank");

  // The refusal also puts its message under fields.name, so the form can mark the name field.
  EXPECT_EQ(renamed["error"]["fields"]["name"], renamed["error"]["message"]);
  // Adding another account of the general account's name is refused as a duplicate, with the
  // message under fields.name.
  Json second = add(ike("Ogólne"));
  EXPECT_EQ(second["error"]["message"], "Konto o nazwie „Ogólne” już istnieje");
  EXPECT_EQ(second["error"]["fields"]["name"], "Konto o nazwie „Ogólne” już istnieje");
  std::string other = add(ike())["result"]["id"];
  // Renaming an existing account to that name is refused the same way; one account of that name
  // remains.
  EXPECT_EQ(rename(other, "Ogólne")["error"]["message"], "Konto o nazwie „Ogólne” już istnieje");
  EXPECT_EQ(scalar(*engine, "SELECT count(*) FROM accounts WHERE name = 'Ogólne'"), "1");
  // A database without the general account (an older one) can name one again.
  storeDirectly(*engine, "UPDATE accounts SET name = 'Stare' WHERE id = '" + general + "'");
  // Once storage holds no account of that name, another account may take it.
  ok(*engine, "accounts.update",
     {{"id", other}, {"changes", {{"name", "Ogólne"}}}, {"now", kNow}, {"localOffsetMinutes", kOffset}});
  EXPECT_EQ(scalar(*engine, "SELECT id FROM accounts WHERE name = 'Ogólne'"), other);
}

// Polish plural forms in the refusal: 2, 4 and 22 take "transakcje"; 5, 12, 14, 21 and 112 take
// "transakcji"; 1 takes "transakcję", as the earlier deletion test shows.
TEST_F(Accounts, TheRefusalCountsTransactionsInPolish) {
  std::string id = add(ike())["result"]["id"];
  struct Case {
    int total;
    const char* words;
  } cases[] = {{2, "2 transakcje"},   {4, "4 transakcje"},   {5, "5 transakcji"},   {12, "12 transakcji"},
               {14, "14 transakcji"}, {21, "21 transakcji"}, {22, "22 transakcje"}, {112, "112 transakcji"}};
  // rows counts transactions inserted so far and is kept across cases; each case tops the account
  // up to its total, so the totals must rise from case to case.
  int rows = 0;
  for (const auto& c : cases) {
    for (; rows < c.total; ++rows)
      insert("transactions",
             {{"assetId", ""}, {"accountId", id}, {"type", "DEPOSIT"}, {"date", 0}, {"quantity", 1}, {"price", 5}});
    // Every attempt is refused while transactions remain, so the same account serves all cases.
    std::string message = engine->call("accounts.delete", {{"id", id}})["error"]["message"];
    // Matches the count and its word between the dash and the full stop, e.g. "— ma 21 transakcji.
    // ".
    EXPECT_NE(message.find(std::string("— ma ") + c.words + ". "), std::string::npos) << message;
  }
}

TEST_F(Accounts, SubPortfoliosValidateAndReleaseTheirRecordsWhenDeleted) {
  // "blue" is refused: a colour must be given as a hex code.
  Json bad = engine->call("accounts.subPortfolioAdd", {{"input", {{"name", "X"}, {"color", "blue"}}}, {"now", kNow}});
  EXPECT_EQ(bad["error"]["message"], "Kolor w formacie HEX, np. #3b82f6");
  EXPECT_EQ(engine->call("accounts.subPortfolioAdd", {{"input", {{"name", ""}}}, {"now", kNow}})["error"]["message"],
            "Podaj nazwę sub-portfela");
  // A capital hex code is accepted and kept as written; the empty description is stored as null,
  // as the list below shows.
  std::string id =
      ok(*engine, "accounts.subPortfolioAdd",
         {{"input", {{"name", "Emerytura"}, {"color", "#3B82F6"}, {"description", ""}}}, {"now", kNow}})["id"];
  // An empty colour in changes does not clear the stored one.
  ok(*engine, "accounts.subPortfolioUpdate",
     {{"id", id}, {"changes", {{"color", ""}, {"name", "Dom"}}}, {"now", kNow}});
  // Two sub-portfolios of one name would show as two identical tabs: names compare trimmed, any case.
  std::string other = ok(*engine, "accounts.subPortfolioAdd", {{"input", {{"name", "Wakacje"}}}, {"now", kNow}})["id"];
  // " dom " matches "Dom" after trimming and ignoring case; the message quotes the trimmed name as
  // typed, "dom".
  Json twin = engine->call("accounts.subPortfolioAdd", {{"input", {{"name", " dom "}}}, {"now", kNow}});
  EXPECT_EQ(twin["error"]["message"], "Sub-portfel o nazwie „dom” już istnieje");
  EXPECT_EQ(twin["error"]["fields"]["name"], "Sub-portfel o nazwie „dom” już istnieje");
  // A rename into another sub-portfolio's name is refused the same way, quoting "DOM".
  EXPECT_EQ(engine->call("accounts.subPortfolioUpdate",
                         {{"id", other}, {"changes", {{"name", "DOM"}}}, {"now", kNow}})["error"]["message"],
            "Sub-portfel o nazwie „DOM” już istnieje");
  ok(*engine, "accounts.subPortfolioUpdate", {{"id", id}, {"changes", {{"name", "Dom"}}}, {"now", kNow}});  // itself
  ok(*engine, "accounts.subPortfolioDelete", {{"id", other}});
  // A sub-portfolio id that matches no row is refused rather than stored.
  EXPECT_EQ(engine->call("accounts.setSubPortfolio",
                         {{"id", generalId()}, {"subPortfolioId", "gone"}, {"now", kNow}})["error"]["message"],
            "Nie znaleziono sub-portfela.");
  // After the deletion only "Dom" remains, at index 0.
  Json list = ok(*engine, "accounts.subPortfolioList");
  EXPECT_EQ(list[0]["name"], "Dom");
  EXPECT_EQ(list[0]["color"], "#3B82F6");  // an empty colour leaves the stored one
  EXPECT_TRUE(list[0]["description"].is_null());

  // An asset, a transaction and the general account all point at the sub-portfolio before it is
  // deleted.
  insert("assets", {{"id", "a"}, {"ticker", "AAA"}, {"name", "A"}, {"type", "STOCK"}, {"subPortfolioId", id}});
  insert("transactions", {{"id", "t"},
                          {"assetId", "a"},
                          {"accountId", generalId()},
                          {"type", "BUY"},
                          {"date", 0},
                          {"quantity", 1},
                          {"price", 5},
                          {"subPortfolioId", id}});
  ok(*engine, "accounts.setSubPortfolio", {{"id", generalId()}, {"subPortfolioId", id}, {"now", kNow}});
  ok(*engine, "accounts.subPortfolioDelete", {{"id", id}});
  // Deleting the sub-portfolio keeps the account, asset and transaction and clears their
  // sub_portfolio_id to NULL.
  EXPECT_EQ(scalar(*engine, "SELECT count(*) FROM accounts WHERE sub_portfolio_id IS NULL"), "1");
  EXPECT_EQ(scalar(*engine, "SELECT count(*) FROM assets WHERE sub_portfolio_id IS NULL"), "1");
  EXPECT_EQ(scalar(*engine, "SELECT count(*) FROM transactions WHERE sub_portfolio_id IS NULL"), "1");
}

// A name pasted from another system may write "ó" as "o" and a combining acute: on the tabs it
// looks the same as the one typed, so it is the same name.
TEST_F(Accounts, SubPortfolioNamesCompareInOneUnicodeForm) {
  // Stored with composed Polish letters.
  ok(*engine, "accounts.subPortfolioAdd", {{"input", {{"name", "Łódź"}}}, {"now", kNow}});
  // The first twin spells ó and ź as a base letter followed by U+0301 (Ł has no decomposition and
  // stays); the second is lowercase with a trailing blank, the third all capitals. Each must be
  // refused as a duplicate of "Łódź".
  for (const char* twin : {"\u0141o\u0301dz\u0301", "\u0142o\u0301dz\u0301 ", "ŁÓDŹ"}) {
    Json refused = engine->call("accounts.subPortfolioAdd", {{"input", {{"name", twin}}}, {"now", kNow}});
    EXPECT_EQ(refused["error"]["fields"]["name"].get<std::string>().rfind("Sub-portfel o nazwie", 0), 0u) << twin;
  }
  // Other letters are other names.
  ok(*engine, "accounts.subPortfolioAdd", {{"input", {{"name", "Lodz"}}}, {"now", kNow}});
  // "Łódź" and "Lodz" both exist: the letters without their marks make a different name.
  EXPECT_EQ(scalar(*engine, "SELECT count(*) FROM sub_portfolios"), "2");
}

// Every account list (settings, the forms' choices, the portfolio's filter) comes in this order: Polish
// letters after their base letter, small and capital letters alike, and one name twice in the order
// the two were added.
TEST_F(Accounts, TheListIsInPolishAlphabeticalOrder) {
  Json rows = Json::array();
  // Inserted unsorted, with two pairs differing only in case ("ćwiczebne"/"Ćwiczebne",
  // "Lokata"/"lokata").
  for (const char* name : {"Zysk", "Żagiel", "Łódź", "ćwiczebne", "Zakopane", "Źródło", "Mbank", "Cypr", "Lokata",
                           "Ćwiczebne", "lokata", "Oszczędności", "Ósemka", "Ameryka"})
    rows.push_back({{"name", name}, {"institution", "Bank"}, {"type", "REGULAR"}, {"currency", "PLN"}});
  // Two rows with one name and explicit ids, inserted twin-1 first, to fix the tie order.
  for (const char* id : {"twin-1", "twin-2"})
    rows.push_back({{"id", id}, {"name", "Ąkacja"}, {"institution", "Bank"}, {"type", "REGULAR"}, {"currency", "PLN"}});
  insert("accounts", rows);

  std::vector<std::string> names, twins;
  for (const auto& a : ok(*engine, "accounts.list")) {
    names.push_back(a["name"]);
    if (a["name"] == "Ąkacja") twins.push_back(a["id"]);
  }
  // Each Polish letter is its own letter after its base: "Ąkacja" follows "Ameryka", "Łódź"
  // follows "Lokata", "Ósemka" follows "Oszczędności", and Ź precedes Ż. Where names differ only
  // in case the small letter comes first, even though "Lokata" was inserted before "lokata".
  // "Ogólne" is the general account every started engine holds.
  const std::vector<std::string> expected{"Ameryka", "Ąkacja",   "Ąkacja", "Cypr",   "ćwiczebne", "Ćwiczebne",
                                          "lokata",  "Lokata",   "Łódź",   "Mbank",  "Ogólne",    "Oszczędności",
                                          "Ósemka",  "Zakopane", "Zysk",   "Źródło", "Żagiel"};
  EXPECT_EQ(names, expected);
  // The two equal names come back in the order they were added.
  EXPECT_EQ(twins, (std::vector<std::string>{"twin-1", "twin-2"}));
}

// A name pasted from another system (a letter and a combining mark, an invisible zero-width space) or
// opened with a symbol stands where the same name typed on a Polish keyboard stands, as the page's
// own Polish order puts it.
TEST(PolishOrder, PastedFormsSortWhereTheyRead) {
  struct Case {
    const char* before;
    const char* after;
  };
  // Each pair must order as its typed form would: "Spóła" before a decomposed "Spółb", and
  // decomposed before composed, show o with U+0301 equals ó; a with U+0328 sorts after every
  // a-word and before "ąc", as ą does; the zero-width space is passed over, putting it between
  // "Zet" and "Zetb". A leading symbol goes before digits and letters, and Greek after Ż.
  for (const auto& c : std::vector<Case>{{"Cafe\u0301 B", "Cafeteria"},
                                         {"Spóła", "Spo\u0301łb"},
                                         {"Spo\u0301ła", "Spółb"},
                                         {"ac", "a\u0328b"},
                                         {"a\u0328b", "ąc"},
                                         {"Zz", "Z\u0307a"},
                                         {"źz", "z\u0307e"},
                                         {"Zet", "\u200BZeta"},
                                         {"\u200BZeta", "Zetb"},
                                         {"🚀 Rakieta", "1 konto"},
                                         {"«Cytat»", "Akcje"},
                                         {"Żaba", "Ωmega"},
                                         {"e", "é"},
                                         {"_pod", "-minus"},
                                         {"-minus", "(nawias)"},
                                         // Letters without a decomposition: as a base letter with a mark,
                                         // as two letters, or as a letter of their own.
                                         {"Orlen", "Ørsted"},
                                         {"Ørsted", "Oshkosh"},
                                         {"Oslo", "Øslo"},
                                         {"Đakovo", "Dino"},
                                         {"Ħa", "Hb"},
                                         {"Aegon", "Ætna"},
                                         {"Ætna", "Azelis"},
                                         {"Straße AG", "Strast"},
                                         {"Strasse", "Straße"},
                                         {"Hoeg", "Hœgh"},
                                         {"Ijssel", "Ĳssel"},
                                         {"iz", "ıa"},
                                         {"ıa", "ja"},
                                         {"ńz", "ŋa"},
                                         {"ŋz", "oa"},
                                         {"ŧa", "ua"},
                                         {"qz", "ĸa"},
                                         {"Żaba", "Þór"},
                                         {"Þór", "Ωmega"}}) {
    // Checked in both directions with the exact values -1 and 1, so comparePolish must return a
    // sign of exactly one and swap it when the arguments swap.
    EXPECT_EQ(text::comparePolish(c.before, c.after), -1) << c.before << " | " << c.after;
    // Letters without a decomposition: Ø, Đ and Ħ sort as O, D and H, after the plain spelling; Æ,
    // ß, œ and Ĳ as ae, ss, oe and ij; ı, ŋ, ĸ and Þ as letters of their own, after i, ń, q and Ż
    // respectively.
    EXPECT_EQ(text::comparePolish(c.after, c.before), 1) << c.after << " | " << c.before;
  }
}

TEST(RetirementLimits, StatesAtAndAroundTheYearsLimit) {
  using namespace accounts;
  using valuation::Account;
  using valuation::Transaction;
  // Only id, type and the IKZE business flag are set; the flag turns an IKZE account into the
  // IKZE_BUSINESS kind checked below.
  auto account = [](std::string id, std::string type, bool business = false) {
    Account a;
    a.id = std::move(id);
    a.type = std::move(type);
    a.ikzeBusiness = business;
    return a;
  };
  // Each deposit is quantity 1 times amount, so price is the sum contributed; the date is the
  // start of the given UTC day.
  auto deposit = [](std::string account, double amount, const char* day, std::string currency = "PLN") {
    Transaction t;
    t.accountId = std::move(account);
    t.type = "DEPOSIT";
    t.quantity = 1;
    t.price = amount;
    t.fee = 3;  // never counted
    t.currency = std::move(currency);
    t.date = *dates::parseIsoDate(day);
    return t;
  };
  // The REGULAR account gets no status, so four come back, in the order of the accounts.
  std::vector<Account> accounts = {account("ike1", "IKE"), account("ike2", "IKE"), account("ikze", "IKZE"),
                                   account("biz", "IKZE", true), account("reg", "REGULAR")};
  // ike1's 2025 deposit falls outside the year of today, and its USD deposit is counted as
  // ignored, not converted.
  std::vector<Transaction> deposits = {
      deposit("ike1", 20000, "2026-02-01"),      deposit("ike1", 10000, "2026-11-30"),
      deposit("ike1", 5000, "2025-12-31"),                                              // last year's (UTC) day
      deposit("ike1", 100, "2026-03-01", "USD"), deposit("ike2", 28260, "2026-05-05"),  // exactly the limit
      deposit("ikze", 9388.8, "2026-05-05"),
  };
  // The IKE limit is for 2026 and shared by both IKE accounts; the IKZE limit is of 2025, and
  // there is none for the business kind.
  Decimal limit = Decimal::fromText("28260");
  std::vector<StoredLimit> limits = {{"IKE", limit, 2026}, {"IKZE", Decimal::fromText("9388.8"), 2025}};
  // Today is "2026-12-14", so the year measured is 2026.
  auto statuses = computeRetirementLimitStatuses(accounts, deposits, limits, "2026-12-14");
  ASSERT_EQ(statuses.size(), 4u);

  // ike1 contributed 20000 + 10000 = 30000 PLN, so overBy is 30000 − 28260 = 1740, remaining is
  // zero and the percent, about 106.2, is capped at 100.
  const auto& over = statuses[0];
  EXPECT_EQ(over.state, LimitState::Exceeded);
  EXPECT_EQ(over.contributed.amount(), Decimal(30000));
  EXPECT_EQ(over.overBy->amount(), Decimal(1740));
  EXPECT_TRUE(over.remaining->isZero());
  EXPECT_EQ(over.ignoredForeignDeposits, 1);
  EXPECT_EQ(retirementLimitPercent(over), 100.0);

  // 28260 against 28260 is Ok, not Exceeded: only a sum above the limit exceeds it.
  const auto& exact = statuses[1];  // the same shared IKE limit, measured with its own deposits
  EXPECT_EQ(exact.state, LimitState::Ok);
  EXPECT_TRUE(exact.remaining->isZero());
  EXPECT_FALSE(exact.overBy);
  EXPECT_EQ(retirementLimitPercent(exact), 100.0);

  EXPECT_EQ(statuses[2].state, LimitState::Stale);  // a limit of last year
  // A stale limit gives no percent at all.
  EXPECT_FALSE(retirementLimitPercent(statuses[2]));
  // The business IKZE account has no limit of its kind, so its state is Missing.
  EXPECT_EQ(statuses[3].kind, "IKZE_BUSINESS");
  EXPECT_EQ(statuses[3].state, LimitState::Missing);

  // One grosz below the limit stays ok, with 0.01 remaining and the percent rounded to one place.
  deposits = {deposit("ike2", 28259.99, "2026-05-05")};
  // Today "2026-01-01" is still in the limit's year; 28259.99 of 28260 leaves 0.01 PLN, and
  // 99.99996 % rounds to one place as 100.0 while the state stays Ok.
  auto below = computeRetirementLimitStatuses(accounts, deposits, limits, "2026-01-01")[1];
  EXPECT_EQ(below.state, LimitState::Ok);
  EXPECT_EQ(below.remaining->toString(), "0.01 PLN");
  EXPECT_EQ(retirementLimitPercent(below), 100.0);
  deposits = {deposit("ike2", 14130, "2026-05-05")};
  // 14130 is exactly half of 28260, giving 50.0.
  EXPECT_EQ(retirementLimitPercent(computeRetirementLimitStatuses(accounts, deposits, limits, "2026-01-01")[1]), 50.0);
}

// Digits of the year's sum: quantity times price of PLN deposits by their UTC day, withdrawals never
// subtracted, and the percent rounded half up to one place.
TEST(RetirementLimits, YearSumByUtcDayAndPercentHalfUp) {
  using namespace accounts;
  valuation::Account ike;
  ike.id = "ike";
  ike.type = "IKE";
  // ms is added to the start of the day, to place a deposit late on it.
  auto row = [](const char* type, double quantity, double price, const char* day, std::int64_t ms = 0,
                const char* currency = "PLN") {
    valuation::Transaction t;
    t.accountId = "ike";
    t.type = type;
    t.quantity = quantity;
    t.price = price;
    t.currency = currency;
    t.date = *dates::parseIsoDate(day) + ms;
    return t;
  };
  // 23 × 60 + 30 = 1410 minutes, times 60 000 = 84 600 000 ms past midnight UTC.
  const std::int64_t kLate = (23 * 60 + 30) * 60'000;  // 23:30 UTC
  struct Case {
    const char* name;
    std::vector<valuation::Transaction> rows;
    const char* today;
    const char* contributed;
    std::optional<double> percent;
  };
  // 3 × 0.1 + 1003.7 must come to exactly 1004 in the text, with no floating drift; 1004 / 8000 =
  // 12.55 % rounds half up to 12.6.
  const Case cases[] = {
      {"fractional units",
       {row("DEPOSIT", 3, 0.1, "2026-04-01"), row("DEPOSIT", 1, 1003.7, "2026-04-02")},
       "2026-06-01",
       "1004 PLN",
       12.6},  // 1004 / 8000 = 12.55 %
      {"withdrawal not subtracted",
       {row("DEPOSIT", 1, 2000, "2026-04-01"), row("WITHDRAWAL", 1, 1500, "2026-04-02")},
       "2026-06-01",
       "2000 PLN",
       25.0},
      // 00:30 on New Year's night in Poland is still the old year in UTC, and counts there.
      {"new year in Poland, old in UTC", {row("DEPOSIT", 1, 800, "2026-12-31", kLate)}, "2027-01-01", "0 PLN", 0.0},
      {"the old year keeps it", {row("DEPOSIT", 1, 800, "2026-12-31", kLate)}, "2026-12-31", "800 PLN", 10.0},
      // A code stored in small letters or with blanks is still PLN, as the account's cash counts it.
      {"PLN written otherwise",
       {row("DEPOSIT", 1, 400, "2026-04-01", 0, "pln"), row("DEPOSIT", 1, 400, "2026-04-02", 0, " PLN ")},
       "2026-06-01",
       "800 PLN",
       10.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The limit's year is read from the first four characters of today, so every case has a
    // current limit, which is why the percent is a number even when nothing counts (0.0 in the New
    // Year case).
    std::int64_t year = std::stoll(std::string(c.today).substr(0, 4));
    // One account and one limit, so the only status is at index 0.
    auto status = computeRetirementLimitStatuses({ike}, c.rows, {{"IKE", Decimal(8000), year}}, c.today).at(0);
    EXPECT_EQ(status.contributed.toString(), c.contributed);
    EXPECT_EQ(retirementLimitPercent(status), c.percent);
    // No case sets a deposit aside: "pln" and " PLN " count as PLN.
    EXPECT_EQ(status.ignoredForeignDeposits, 0);
  }
}

}  // namespace
}  // namespace vexilor::testing
