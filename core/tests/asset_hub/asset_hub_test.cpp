// The asset dialog's writes: trades and their numbers, transfers, splits, edits with funding, moves
// between accounts, renames and settings.
#include <gtest/gtest.h>

#include "test_support.h"
#include "util/decimal.h"

namespace vexilor::testing {
namespace {

constexpr std::int64_t kJan1 = 1'735'689'600'000;  // 2025-01-01T00:00:00Z
// Milliseconds in one day (24 × 60 × 60 × 1000). Stored dates are epoch milliseconds, so kJan1 + 2
// * kDay is the start of 2025-01-03 UTC.
constexpr std::int64_t kDay = 86'400'000;

// Every test starts from the same rows. There are three PLN accounts: k is REGULAR, k2 is IKE and
// c is CASH. There are two sub-portfolios, s1 and s2. There are three assets: a is a stock with no
// metadata currency, u is a USD-quoted ETF, and g is a stock in GRANULAR mode. Tests refer to
// these ids directly.
class AssetHub : public StartedEngine {
 protected:
  // The base setup runs before any row is inserted. The ids seeded below are what the cases and
  // SQL checks name.
  void SetUp() override {
    StartedEngine::SetUp();
    insert("accounts",
           {{"id", "k"}, {"name", "Konto"}, {"institution", "B"}, {"type", "REGULAR"}, {"currency", "PLN"}});
    // k2 is a second investment account. It lets tests show that holdings are counted per account
    // and that an asset can move between accounts.
    insert("accounts", {{"id", "k2"}, {"name", "Drugie"}, {"institution", "B"}, {"type", "IKE"}, {"currency", "PLN"}});
    // c is a cash account. It is refused as a sale account and as a move target, but a dividend
    // may land on it.
    insert("accounts", {{"id", "c"}, {"name", "Gotówka"}, {"institution", "B"}, {"type", "CASH"}, {"currency", "PLN"}});
    insert("subPortfolios", {{"id", "s1"}, {"name", "Emerytura"}});
    insert("subPortfolios", {{"id", "s2"}, {"name", "Dzieci"}});
    insert("assets", {{"id", "a"}, {"ticker", "AAA"}, {"name", "A"}, {"type", "STOCK"}});
    // The USD currency in metadata makes every trade of u ask for an exchange rate unless one is
    // passed as fxRate.
    insert("assets",
           {{"id", "u"}, {"ticker", "UUU"}, {"name", "U"}, {"type", "ETF"}, {"metadata", {{"currency", "USD"}}}});
    // GRANULAR mode makes a new trade of g require a sub-portfolio.
    insert("assets",
           {{"id", "g"}, {"ticker", "GGG"}, {"name", "G"}, {"type", "STOCK"}, {"managementMode", "GRANULAR"}});
  }
  // The defaults describe a valid, externally funded BUY of one a at 10 on k, dated 2025-01-01,
  // with a local offset of 60 minutes. Each key in extra replaces the default outright; a nested
  // funding object is replaced, not merged. A null value, as in subPortfolioId, sets the key to
  // null rather than removing it.
  Json trade(const Json& extra) {
    Json args = {{"assetId", "a"},
                 {"kind", "BUY"},
                 {"quantity", "1"},
                 {"price", "10"},
                 {"date", "2025-01-01"},
                 {"accountId", "k"},
                 {"now", kNow},
                 {"localOffsetMinutes", 60},
                 {"funding", {{"external", true}}}};
    args.update(extra);
    return args;
  }
  // The fragment is spliced into raw SQL, so count("1") counts every transaction row. The result
  // is text, which is why tests compare it with strings such as "0".
  std::string count(const std::string& where) {
    return scalar(*engine, "SELECT count(*) FROM transactions WHERE " + where);
  }
};

// A comma and a point both act as the decimal separator, and spaces act as thousands grouping and
// are trimmed. Anything left over after the number makes the result null: a unit, a second point,
// an exponent, a bare leading or trailing separator, or empty text. A minus sign is accepted only
// when allowNegative is set.
TEST_F(AssetHub, TypedNumbersReadTheCommaAndRefuseLeftovers) {
  struct Case {
    const char* text;
    bool allowNegative;
    Json expected;
  } cases[] = {
      {"2,5", false, "2.5"},       {"2.5", false, "2.5"},     {" 1 000,25 ", false, "1000.25"},
      {"2,5 szt", false, nullptr}, {"2.5.1", false, nullptr}, {"abc", false, nullptr},
      {"", false, nullptr},        {"-2", false, nullptr},    {"-2", true, "-2"},
      {"1e3", false, nullptr},     {",5", false, nullptr},    {"2,", false, nullptr},
  };
  // Streaming c.text names the input when a case fails.
  for (const auto& c : cases)
    EXPECT_EQ(ok(*engine, "assetHub.readNumber", {{"text", c.text}, {"allowNegative", c.allowNegative}}), c.expected)
        << c.text;
}

// Each refused case must leave the table empty. That includes the funding deposit an external
// purchase would add.
TEST_F(AssetHub, QuickTradesValidateBeforeWriting) {
  struct Case {
    Json extra;
    const char* message;
  } cases[] = {
      {{{"accountId", ""}}, "Wypełnij wszystkie wymagane pola"},
      {{{"price", ""}}, "Wypełnij wszystkie wymagane pola"},
      {{{"quantity", "2,5 szt"}}, "Nieprawidłowa ilość (musi być > 0)"},
      {{{"quantity", "0"}}, "Nieprawidłowa ilość (musi być > 0)"},
      {{{"quantity", "-1"}}, "Nieprawidłowa ilość (musi być > 0)"},
      {{{"price", "10 zł"}}, "Nieprawidłowa cena"},
      {{{"date", "2025-02-30"}}, "Nieprawidłowa data"},
      {{{"assetId", "g"}}, "Wybierz sub-portfel (wymagany w trybie granularnym)"},
  };
  for (const auto& c : cases) {
    // trade(c.extra) breaks only one field of otherwise valid arguments, so each message comes
    // from a single check. The g case fails only because no sub-portfolio is given for a granular
    // asset.
    Json e = err(*engine, "assetHub.addTransaction", trade(c.extra));
    EXPECT_EQ(e["message"], c.message) << c.extra.dump();
  }
  // "1" matches every row, so this shows that none of the refused calls wrote anything.
  EXPECT_EQ(count("1"), "0");

  // A comma is read as the decimal point, not cut off.
  Json done = ok(*engine, "assetHub.addTransaction", trade({{"quantity", "2,5"}, {"price", "100,5"}}));
  EXPECT_EQ(done["status"], "done");
  // Both fields are stored as decimals: 2.5 and 100.5. With no fee, their product 2.5 × 100.5 =
  // 251.25 is the cost the funding deposit below must equal.
  EXPECT_EQ(scalar(*engine, "SELECT quantity || ' ' || price FROM transactions WHERE type = 'BUY'"), "2.5 100.5");
  // Paid from outside: the funding deposit of the cost.
  EXPECT_EQ(scalar(*engine, "SELECT price FROM transactions WHERE type = 'DEPOSIT'"), "251.25");
}

// The empty price from the case passes only because the kind is ADJUSTMENT.
TEST_F(AssetHub, AdjustmentsAndForeignRates) {
  // A decrease is stored negative, at price and rate 0, whatever the currency.
  Json done = ok(
      *engine, "assetHub.addTransaction",
      trade({{"assetId", "u"}, {"kind", "ADJUSTMENT"}, {"direction", "decrease"}, {"quantity", "2"}, {"price", ""}}));
  // The answer lists the rows it wrote. The first row is the adjustment, with the sign taken from
  // direction rather than from the typed quantity.
  EXPECT_EQ(done["written"][0]["type"], "PRICE_ADJUSTMENT");
  EXPECT_EQ(done["written"][0]["quantity"], -2.0);
  EXPECT_EQ(done["written"][0]["price"], 0.0);
  EXPECT_EQ(done["written"][0]["fxRate"], 0.0);

  // A foreign sale needs a rate first: nothing is written until the page brings it.
  ok(*engine, "assetHub.addTransaction", trade({{"assetId", "u"}, {"quantity", "5"}, {"fxRate", 4.0}}));
  // With no fxRate, the call succeeds but answers with status "rate" and writes nothing.
  // historical is true because 2025-01-01 is a completed day before kNow.
  Json need = ok(*engine, "assetHub.addTransaction", trade({{"assetId", "u"}, {"kind", "SELL"}}));
  EXPECT_EQ(need["status"], "rate");
  EXPECT_EQ(need["historical"], true);
  EXPECT_EQ(need["failure"], "Brak kursu NBP USD dla 2025-01-01 — nie zapisano transakcji");
  EXPECT_EQ(count("type = 'SELL'"), "0");
  // The same arguments plus the rate the page would bring are now written with that rate and the
  // asset's currency.
  done = ok(*engine, "assetHub.addTransaction", trade({{"assetId", "u"}, {"kind", "SELL"}, {"fxRate", 4.1}}));
  EXPECT_EQ(done["written"][0]["fxRate"], 4.1);
  EXPECT_EQ(done["written"][0]["currency"], "USD");
  // Today's date (2025-12-06 in Warsaw at kNow) is not a completed day: the current rate.
  need = ok(*engine, "assetHub.addTransaction", trade({{"assetId", "u"}, {"date", "2025-12-06"}}));
  // Only the historical flag is checked here. A date equal to today is not a completed day.
  EXPECT_EQ(need["historical"], false);
}

// On k, the holding is 3 bought − 1 taken off = 2. The 2 bought on k2 are kept apart.
TEST_F(AssetHub, NoSaleBeyondTheQuantityHeldOnTheAccount) {
  // 3 bought and 1 taken off by a correction on "k"; 2 more on "k2" do not count for "k".
  ok(*engine, "assetHub.addTransaction", trade({{"quantity", "3"}}));
  // The adjustment uses the default quantity of 1 from trade(), with an empty price as adjustments
  // allow.
  ok(*engine, "assetHub.addTransaction", trade({{"kind", "ADJUSTMENT"}, {"direction", "decrease"}, {"price", ""}}));
  ok(*engine, "assetHub.addTransaction", trade({{"quantity", "2"}, {"accountId", "k2"}}));
  struct Case {
    const char* account;
    const char* quantity;
    bool allowed;
  } cases[] = {{"k", "2,5", false}, {"k", "2", true}, {"k", "0,1", false}, {"k2", "2", true}, {"c", "1", false}};
  for (const auto& c : cases) {
    Json sell = trade({{"kind", "SELL"}, {"accountId", c.account}, {"quantity", c.quantity}});
    if (c.allowed) {
      EXPECT_EQ(ok(*engine, "assetHub.addTransaction", sell)["status"], "done") << c.account << " " << c.quantity;
    } else {
      Json e = err(*engine, "assetHub.addTransaction", sell);
      EXPECT_EQ(e["fields"]["quantity"], "Ilość przekracza stan posiadania na tym koncie.") << c.account << c.quantity;
    }
  }
  // Exactly the two allowed sales were written.
  EXPECT_EQ(count("type = 'SELL'"), "2");
}

// Each stored spelling gets its own asset, with ids q0, q1 and q2 and tickers Qq0 to Qq2, so the
// rows checked do not mix.
TEST_F(AssetHub, AQuoteCurrencyStoredInSmallLettersIsWrittenAsTheCode) {
  // "pln", " usd" name PLN and USD, as every amount reads them; pence keep their own spelling.
  struct Case {
    const char* stored;
    const char* written;
  } cases[] = {{"pln", "PLN"}, {" usd", "USD"}, {"GBp", "GBp"}};
  int n = 0;
  for (const auto& c : cases) {
    std::string id = "q" + std::to_string(n++);
    insert(
        "assets",
        {{"id", id}, {"ticker", "Q" + id}, {"name", "Q"}, {"type", "STOCK"}, {"metadata", {{"currency", c.stored}}}});
    // For a non-PLN currency the first call asks for a rate and names the currency. Checking that
    // name shows the normalised code before any row exists.
    Json first = ok(*engine, "assetHub.addTransaction", trade({{"assetId", id}}));
    if (std::string(c.written) != "PLN") {
      EXPECT_EQ(first["currency"], c.written) << c.stored;
      // The retry with a rate of 0.05 is the call that writes the BUY.
      first = ok(*engine, "assetHub.addTransaction", trade({{"assetId", id}, {"fxRate", 0.05}}));
    }
    EXPECT_EQ(first["status"], "done") << c.stored;
    // The currency column holds the normalised code, not the stored metadata text.
    EXPECT_EQ(scalar(*engine, "SELECT currency FROM transactions WHERE type = 'BUY' AND asset_id = '" + id + "'"),
              c.written);
  }
  // Rows stored so (an imported history) are edited as their code: a purchase is written again, and
  // a PLN sale moved to another day needs no rate.
  insert("transactions", {{"id", "lb"},
                          {"assetId", "u"},
                          {"accountId", "k"},
                          {"type", "BUY"},
                          {"date", kJan1},
                          {"quantity", 2},
                          {"price", 10},
                          {"currency", "usd"},
                          {"fxRate", 4.0}});
  // A PLN sale stored with the lowercase "pln". Moving it to another day must not make the edit
  // ask for a rate.
  insert("transactions", {{"id", "ls"},
                          {"assetId", "a"},
                          {"accountId", "k"},
                          {"type", "SELL"},
                          {"date", kJan1},
                          {"quantity", 1},
                          {"price", 10},
                          {"currency", "pln"},
                          {"fxRate", 1.0}});
  // The edit changes only the price, to 11, and the date passed in. The fee is left empty and the
  // account stays k.
  auto edit = [&](const char* id, const char* date) {
    return Json{{"transactionId", id},
                {"values", {{"date", date}, {"price", "11"}, {"quantity", "1"}, {"fee", ""}, {"accountId", "k"}}},
                {"now", kNow},
                {"localOffsetMinutes", 60}};
  };
  // lb keeps its date, so the stored rate 4.0 is kept without asking for one, and its currency is
  // rewritten as "USD".
  EXPECT_EQ(ok(*engine, "assetHub.editTransaction", edit("lb", "2025-01-01"))["status"], "done");
  // ls moves two days later. Because "pln" is read as PLN, no rate is needed and the edit
  // completes at once.
  EXPECT_EQ(ok(*engine, "assetHub.editTransaction", edit("ls", "2025-01-03"))["status"], "done");
  // Rows are ordered by id, so lb comes before ls.
  EXPECT_EQ(scalar(*engine,
                   "SELECT group_concat(currency || ' ' || fx_rate, ', ') FROM (SELECT * FROM transactions "
                   "WHERE id IN ('lb', 'ls') ORDER BY id)"),
            "USD 4.0, PLN 1.0");
}

// A dividend is stored as one unit whose price is the amount. The comma in "12,5" becomes the
// decimal point.
TEST_F(AssetHub, DividendsReadTheirAmount) {
  Json args = {{"assetId", "a"},   {"date", "2025-03-01"}, {"amount", "12,5"},
               {"accountId", "k"}, {"now", kNow},          {"localOffsetMinutes", 60}};
  ok(*engine, "assetHub.addDividend", args);
  EXPECT_EQ(scalar(*engine, "SELECT quantity || ' ' || price FROM transactions WHERE type = 'DIVIDEND'"), "1.0 12.5");
  // Thousands grouped as a Polish user types or pastes them: a space, a no-break or a narrow no-break space.
  args["amount"] = "1\u00a0234,5";
  ok(*engine, "assetHub.addDividend", args);
  args["amount"] = "2\u202f000";
  ok(*engine, "assetHub.addDividend", args);
  // Each grouping character is dropped: 1 234,5 becomes 1234.5 and 2 000 becomes 2000.
  EXPECT_EQ(scalar(*engine, "SELECT group_concat(price, ' ') FROM transactions WHERE type = 'DIVIDEND'"),
            "12.5 1234.5 2000.0");
  struct Case {
    Json extra;
    const char* message;
  } cases[] = {{{{"amount", "12,555"}}, "Maksymalnie 2 miejsca po przecinku"},
               {{{"amount", "0"}}, "Kwota musi być większa od zera"},
               {{{"amount", "abc"}}, "Podaj kwotę, np. 12,50"},
               {{{"date", "2026-01-01"}}, "Data dywidendy nie może być z przyszłości"},
               {{{"accountId", ""}}, "Wybierz konto"}};
  for (const auto& c : cases) {
    // Copying args keeps each case to one broken field on top of the valid base.
    Json a = args;
    a.update(c.extra);
    EXPECT_EQ(err(*engine, "assetHub.addDividend", a)["message"], c.message);
  }
}

// A dividend of the USD asset u is tried on each account. Investment accounts k and k2, PLN cash c
// and USD cash cu are accepted. EUR cash ce and the liability l are refused under the accountId
// field.
TEST_F(AssetHub, DividendsLandOnInvestmentOrMatchingCashAccounts) {
  insert("accounts", {{"id", "cu"}, {"name", "USD"}, {"institution", "B"}, {"type", "CASH"}, {"currency", "USD"}});
  insert("accounts", {{"id", "ce"}, {"name", "EUR"}, {"institution", "B"}, {"type", "CASH"}, {"currency", "EUR"}});
  insert("accounts",
         {{"id", "l"}, {"name", "Kredyt"}, {"institution", "B"}, {"type", "LIABILITY"}, {"currency", "PLN"}});
  // The fxRate of 4.0 lets the foreign dividend be written straight away instead of the call
  // answering with a rate request.
  Json args = {{"assetId", "u"}, {"date", "2025-03-01"}, {"amount", "5"},
               {"fxRate", 4.0},  {"now", kNow},          {"localOffsetMinutes", 60}};
  struct Case {
    const char* account;
    bool allowed;
  } cases[] = {{"k", true}, {"k2", true}, {"c", true}, {"cu", true}, {"ce", false}, {"l", false}};
  for (const auto& c : cases) {
    Json a = args;
    a["accountId"] = c.account;
    if (c.allowed)
      EXPECT_EQ(ok(*engine, "assetHub.addDividend", a)["status"], "done") << c.account;
    else
      EXPECT_EQ(err(*engine, "assetHub.addDividend", a)["fields"]["accountId"], "Wybierz konto") << c.account;
  }
  // An edit is held to the same accounts.
  std::string id = scalar(*engine, "SELECT id FROM transactions WHERE account_id = 'k'");
  Json edit = {{"transactionId", id},
               {"values", {{"date", "2025-03-01"}, {"price", "6"}, {"accountId", "l"}}},
               {"now", kNow},
               {"localOffsetMinutes", 60}};
  EXPECT_EQ(err(*engine, "assetHub.editTransaction", edit)["fields"]["accountId"], "Wybierz konto");
  // Neither the refused adds nor the refused edit left a dividend on ce or l.
  EXPECT_EQ(count("type = 'DIVIDEND' AND account_id IN ('ce', 'l')"), "0");
  // A dividend whose currency was stored as "usd" may go to the USD cash account.
  ok(*engine, "rows.update", {{"table", "transactions"}, {"where", {{"id", id}}}, {"set", {{"currency", "usd"}}}});
  edit["values"]["accountId"] = "cu";
  EXPECT_EQ(ok(*engine, "assetHub.editTransaction", edit)["status"], "done");
}

// Three lots of 2, 2 and 3 are inserted as lot1 to lot3, one per day from 2025-01-01, each at
// price 10 with a fee of 3, and none names a sub-portfolio.
TEST_F(AssetHub, TransferMovesOldestLotsAndSplitsTheLast) {
  // Lots of 2, 2 and 3 in the general portfolio, oldest first; 5 move to "Emerytura".
  int day = 0;
  for (double q : {2.0, 2.0, 3.0}) {
    Json args = trade({{"assetId", "g"}, {"quantity", std::to_string(q)}, {"subPortfolioId", nullptr}});
    args["date"] = "2025-01-0" + std::to_string(++day);
    // General-portfolio rows of a granular asset come from older data; write them directly.
    insert("transactions", {{"id", "lot" + std::to_string(day)},
                            {"assetId", "g"},
                            {"accountId", "k"},
                            {"type", "BUY"},
                            {"date", kJan1 + (day - 1) * kDay},
                            {"quantity", q},
                            {"price", 10},
                            {"fee", 3}});
  }
  // Only lot3 has a funding deposit: 30 = 3 × 10, dated on lot3's day. This lets the test follow
  // how the deposit is split.
  insert("transactions", {{"assetId", ""},
                          {"accountId", "k"},
                          {"type", "DEPOSIT"},
                          {"date", kJan1 + 2 * kDay},
                          {"quantity", 1},
                          {"price", 30},
                          {"fundedTxId", "lot3"}});
  // Only the general portfolio holds g, with 2 + 2 + 3 = 7.
  Json sources = ok(*engine, "assetHub.transferSources", {{"assetId", "g"}});
  ASSERT_EQ(sources.size(), 1u);
  EXPECT_EQ(sources[0]["name"], "Ogólny portfel (Nieprzypisane)");
  EXPECT_EQ(sources[0]["quantity"], "7");

  // "__GENERAL__" is the source key for the general portfolio. Asking to move 8 of the 7 held is
  // refused with the validation code.
  Json transfer = {{"assetId", "g"}, {"sourceKey", "__GENERAL__"}, {"targetKey", "s1"}, {"quantity", "8"},
                   {"now", kNow},    {"localOffsetMinutes", 60}};
  EXPECT_EQ(err(*engine, "assetHub.transfer", transfer)["code"], "validation");
  transfer["quantity"] = "5";
  // Moving 5 takes lots 1 and 2 whole (4). Lot 3 is split into 1 that moves and 2 that stay. The
  // answer lists four rows.
  Json rows = ok(*engine, "assetHub.transfer", transfer);
  EXPECT_EQ(rows.size(), 4u);  // two whole lots and both parts of the third
  // Ascending order puts null sub_portfolio_id first, so on lot3's day the part that stays (2.0@-)
  // is listed before the part that moved (1.0@s1).
  EXPECT_EQ(scalar(*engine,
                   "SELECT group_concat(quantity || '@' || ifnull(sub_portfolio_id, '-'), ' ') FROM "
                   "(SELECT * FROM transactions WHERE type = 'BUY' ORDER BY date, sub_portfolio_id)"),
            "2.0@s1 2.0@s1 2.0@- 1.0@s1");
  // The note names the source without its parenthesised suffix and the target by name. The date is
  // kNow's local day, written as day.month.year.
  const std::string note = "[TRANSFER] Przesunięto z portfela Ogólny portfel do Emerytura - 6.12.2025";
  EXPECT_EQ(count("type = 'BUY' AND notes = '" + note + "'"), "4");
  // The split lot's fee and its funding deposit follow the parts.
  EXPECT_EQ(scalar(*engine,
                   "SELECT group_concat(fee, ' ') FROM (SELECT fee FROM transactions WHERE type = 'BUY' AND "
                   "date = " +
                       std::to_string(kJan1 + 2 * kDay) + " ORDER BY fee)"),
            "1.0 2.0");
  // Lot3's deposit of 30 is split the same way. The 20 stays in the general portfolio with the 2
  // units, and the 10 follows the unit that moved to s1.
  EXPECT_EQ(scalar(*engine,
                   "SELECT group_concat(d.price || '@' || ifnull(d.sub_portfolio_id, '-'), ' ') FROM "
                   "transactions d JOIN transactions b ON d.funded_tx_id = b.id ORDER BY d.price"),
            "20.0@- 10.0@s1");
  // After the move, both the general portfolio and s1 hold g.
  EXPECT_EQ(ok(*engine, "assetHub.transferSources", {{"assetId", "g"}}).size(), 2u);
}

TEST_F(AssetHub, SplitEditAndDeleteKeepFundingInStep) {
  ok(*engine, "assetHub.addTransaction", trade({{"quantity", "3"}, {"price", "10"}}));
  std::string buy = scalar(*engine, "SELECT id FROM transactions WHERE type = 'BUY'");
  // The fee is set to 1 directly, so the split has a fee to share.
  ok(*engine, "rows.update", {{"table", "transactions"}, {"where", {{"id", buy}}}, {"set", {{"fee", 1}}}});

  struct Case {
    const char* part1;
    const char* message;
  } refused[] = {{"3", "Każda część musi mieć ilość większą od zera"},
                 {"0", "Każda część musi mieć ilość większą od zera"},
                 {"x", "Nieprawidłowa ilość"}};
  for (const auto& c : refused)
    EXPECT_EQ(err(*engine, "assetHub.split", {{"transactionId", buy}, {"quantity", c.part1}, {"now", kNow}})["message"],
              c.message);
  // Splitting off 1 of 3 shares the fee of 1 as 1/3 and 2/3. Both shares are rounded to ten
  // decimals.
  Json parts = ok(*engine, "assetHub.split", {{"transactionId", buy}, {"quantity", "1"}, {"now", kNow}});
  EXPECT_DOUBLE_EQ(parts["part1"]["fee"].get<double>(), 0.3333333333);
  EXPECT_DOUBLE_EQ(parts["part2"]["fee"].get<double>(), 0.6666666667);
  // The one 30 deposit (3 × 10) becomes two funding deposits, one per part, and they still total
  // 30.
  EXPECT_EQ(count("type = 'DEPOSIT' AND funded_tx_id IS NOT NULL"), "2");
  EXPECT_EQ(scalar(*engine, "SELECT sum(price) FROM transactions WHERE type = 'DEPOSIT'"), "30.0");

  // part2 is the remaining 2 units. Its edit and delete must carry its own deposit along.
  std::string part2 = parts["part2"]["id"];
  Json edit = {
      {"transactionId", part2},
      {"values", {{"date", "2025-01-02"}, {"price", "12,5"}, {"quantity", "-2"}, {"fee", "0,5"}, {"accountId", "k"}}},
      {"funding", {{"external", true}}},
      {"now", kNow},
      {"localOffsetMinutes", 60}};
  // A negative quantity would turn the purchase's cash effect and funding around.
  EXPECT_EQ(err(*engine, "assetHub.editTransaction", edit)["message"],
            "Ilość ujemna jest dozwolona tylko przy korekcie stanu");
  // The quantity is set back to 2 so that the fee check is the one that fails.
  edit["values"]["fee"] = "x";
  edit["values"]["quantity"] = "2";
  EXPECT_EQ(err(*engine, "assetHub.editTransaction", edit)["message"], "Nieprawidłowa prowizja");
  edit["values"]["fee"] = "0,5";
  EXPECT_EQ(ok(*engine, "assetHub.editTransaction", edit)["status"], "done");
  // The funding deposit follows the edited purchase, fee included: 2 × 12.5 + 0.5 = 25.5.
  EXPECT_EQ(scalar(*engine, "SELECT price FROM transactions WHERE funded_tx_id = '" + part2 + "'"), "25.5");

  // Deleting the purchase also removes its funding deposit. A second delete of the same id reports
  // not_found.
  ok(*engine, "assetHub.deleteTransaction", {{"transactionId", part2}});
  EXPECT_EQ(count("id = '" + part2 + "' OR funded_tx_id = '" + part2 + "'"), "0");
  EXPECT_EQ(err(*engine, "assetHub.deleteTransaction", {{"transactionId", part2}})["code"], "not_found");
}

TEST_F(AssetHub, EditsOfOtherTypes) {
  // A foreign sale edited without a new date keeps its rate; with one it asks for a rate.
  insert("transactions", {{"id", "s"},
                          {"assetId", "u"},
                          {"accountId", "k"},
                          {"type", "SELL"},
                          {"date", kJan1},
                          {"quantity", 1},
                          {"price", 10},
                          {"currency", "USD"},
                          {"fxRate", 4.0}});
  // The same date as stored, with only the price changed.
  Json edit = {
      {"transactionId", "s"},
      {"values", {{"date", "2025-01-01"}, {"price", "11"}, {"quantity", "1"}, {"fee", ""}, {"accountId", "k"}}},
      {"now", kNow},
      {"localOffsetMinutes", 60}};
  ok(*engine, "assetHub.editTransaction", edit);
  // The stored rate 4.0 survives the edit, and the price becomes 11.
  EXPECT_EQ(scalar(*engine, "SELECT fx_rate || ' ' || price FROM transactions WHERE id = 's'"), "4.0 11.0");
  // With a new date and no rate given, the call does not fail. Its answer carries a failure text
  // that names the currency and the new date.
  edit["values"]["date"] = "2025-01-03";
  EXPECT_EQ(ok(*engine, "assetHub.editTransaction", edit)["failure"],
            "Brak kursu NBP USD dla 2025-01-03 — nie zapisano zmian");
  // A sale kept at another hour of its day is on the day the form shows: left alone, it keeps its rate
  // and needs no lookup (which would fail the whole edit while NBP is out of reach).
  insert("transactions", {{"id", "s10"},
                          {"assetId", "u"},
                          {"accountId", "k"},
                          {"type", "SELL"},
                          {"date", kJan1 + 10 * 3'600'000},
                          {"quantity", 1},
                          {"price", 10},
                          {"currency", "USD"},
                          {"fxRate", 4.0}});
  // s10 is stored 10 hours (10 × 3,600,000 ms) into 2025-01-01 UTC. At an offset of 60 minutes
  // that is still 2025-01-01 locally, so the form date counts as unchanged.
  edit["transactionId"] = "s10";
  edit["values"]["date"] = "2025-01-01";
  EXPECT_EQ(ok(*engine, "assetHub.editTransaction", edit)["status"], "done");
  EXPECT_EQ(scalar(*engine, "SELECT fx_rate || ' ' || price FROM transactions WHERE id = 's10'"), "4.0 11.0");
  // A price adjustment may be negative and at price 0.
  insert("transactions", {{"id", "adj"},
                          {"assetId", "a"},
                          {"accountId", "k"},
                          {"type", "PRICE_ADJUSTMENT"},
                          {"date", kJan1},
                          {"quantity", 1},
                          {"price", 0}});
  // No localOffsetMinutes is passed here. The adjustment takes a negative quantity at price 0
  // without complaint.
  Json adj = {{"transactionId", "adj"},
              {"values", {{"date", "2025-01-01"}, {"price", "0"}, {"quantity", "-3"}, {"accountId", "k"}}},
              {"now", kNow}};
  ok(*engine, "assetHub.editTransaction", adj);
  EXPECT_EQ(scalar(*engine, "SELECT quantity FROM transactions WHERE id = 'adj'"), "-3.0");
}

TEST_F(AssetHub, MoveBetweenAccountsTakesTheFundingAlong) {
  // The buy costs 2 × 50 = 100 and brings an external funding deposit of 100 on k.
  ok(*engine, "assetHub.addTransaction", trade({{"quantity", "2"}, {"price", "50"}}));
  // A deposit of 7 with no purchase to fund. It belongs to k and must not move with the asset.
  insert("transactions",
         {{"assetId", ""}, {"accountId", "k"}, {"type", "DEPOSIT"}, {"date", kJan1}, {"quantity", 1}, {"price", 7}});
  // Each step changes only toAccountId, so each message comes from one check: the same account, a
  // cash account, then an unknown id.
  Json move = {{"assetId", "a"}, {"fromAccountId", "k"}, {"toAccountId", "k"}, {"now", kNow}};
  EXPECT_EQ(err(*engine, "assetHub.moveToAccount", move)["message"], "Konto docelowe musi być inne niż źródłowe.");
  move["toAccountId"] = "c";
  EXPECT_EQ(err(*engine, "assetHub.moveToAccount", move)["message"],
            "Konta gotówkowe i zobowiązania nie mogą być źródłem ani celem przeniesienia.");
  move["toAccountId"] = "nope";
  EXPECT_EQ(err(*engine, "assetHub.moveToAccount", move)["message"], "Nie znaleziono konta.");
  // countOnAccount reports 1 for a on k, the same number moveToAccount returns when it moves the
  // asset below.
  EXPECT_EQ(ok(*engine, "assetHub.countOnAccount", {{"assetId", "a"}, {"accountId", "k"}}), 1);
  move["toAccountId"] = "k2";
  EXPECT_EQ(ok(*engine, "assetHub.moveToAccount", move), 1);
  // The purchase and its deposit moved; the account's own deposit stayed, so its cash is unchanged.
  EXPECT_EQ(count("account_id = 'k2'"), "2");
  // k keeps only its own 7. On k2 the moved deposit of 100 and the purchase cost of 100 cancel out
  // to 0.
  EXPECT_EQ(ok(*engine, "valuation.cashBalanceAt", {{"accountId", "k"}, {"date", kJan1}})["amount"], "7");
  EXPECT_EQ(ok(*engine, "valuation.cashBalanceAt", {{"accountId", "k2"}, {"date", kJan1}})["amount"], "0");
}

// AAA has rows for three days from three sources, and NEW already has a row for 2025-01-02.
TEST_F(AssetHub, RenameMovesHistoryUnlessTheTickerIsABenchmark) {
  for (const auto& [ticker, date, source] :
       std::vector<std::tuple<std::string, std::string, std::string>>{{"AAA", "2025-01-01", "manual"},
                                                                      {"AAA", "2025-01-02", "import"},
                                                                      {"AAA", "2025-01-03", "sync"},
                                                                      {"NEW", "2025-01-02", "sheet"}})
    insert("priceHistory", {{"ticker", ticker}, {"date", date}, {"close", 1}, {"currency", "PLN"}, {"source", source}});
  // A status row for AAA, which the rename deletes.
  insert("priceStatus", {{"sourceId", "x"}, {"ticker", "AAA"}, {"status", "ok"}, {"checkedAt", 1}});
  // UUU already belongs to asset u, so the rename is refused before anything is moved.
  EXPECT_EQ(err(*engine, "assetHub.rename",
                {{"assetId", "a"}, {"ticker", "UUU"}, {"type", "STOCK"}, {"now", kNow}})["message"],
            "Ticker UUU ma już inne aktywo");
  ok(*engine, "assetHub.rename", {{"assetId", "a"}, {"ticker", "NEW"}, {"type", "ETF"}, {"now", kNow}});
  // The manual row moves to NEW. The import row for 2025-01-02 is gone, because NEW already had
  // that date from the sheet. The sync row stays under AAA.
  EXPECT_EQ(scalar(*engine,
                   "SELECT group_concat(ticker || ' ' || date || ' ' || source, ', ') FROM "
                   "(SELECT * FROM price_history ORDER BY ticker, date)"),
            "AAA 2025-01-03 sync, NEW 2025-01-01 manual, NEW 2025-01-02 sheet");
  EXPECT_EQ(scalar(*engine, "SELECT count(*) FROM price_status"), "0");

  // A benchmark's history stays under its old ticker.
  ok(*engine, "settings.setBenchmarkTicker", {{"ticker", "NEW"}});
  ok(*engine, "assetHub.rename", {{"assetId", "a"}, {"ticker", "NEWER"}, {"type", "ETF"}, {"now", kNow}});
  EXPECT_EQ(scalar(*engine, "SELECT count(*) FROM price_history WHERE ticker = 'NEW'"), "2");
}

// The strategy names its targets by ticker: a corrected ticker keeps the instrument's target, its
// percentage and its accounts; a target the new ticker already had is left as it was.
TEST_F(AssetHub, RenameTakesTheStrategysTargetAndItsAccountsAlong) {
  // The targets are AAA at 40%, KEPT at 10% and GGG at 0 (never set). AAA is available on k and
  // k2, and KEPT and GGG on k.
  for (const char* ticker : {"AAA", "KEPT", "GGG"})
    ok(*engine, "rebalancing.addTarget", {{"ticker", ticker}, {"now", kNow}});
  ok(*engine, "rebalancing.setTargetPct", {{"ticker", "AAA"}, {"pct", "40"}, {"now", kNow}});
  ok(*engine, "rebalancing.setTargetPct", {{"ticker", "KEPT"}, {"pct", "10"}, {"now", kNow}});
  for (const char* account : {"k", "k2"})
    ok(*engine, "rebalancing.setAvailability", {{"accountId", account}, {"ticker", "AAA"}, {"on", true}});
  for (const char* ticker : {"KEPT", "GGG"})
    ok(*engine, "rebalancing.setAvailability", {{"accountId", "k"}, {"ticker", ticker}, {"on", true}});

  // a is renamed from AAA to NEW, which takes AAA's target and availability along. g is renamed
  // from GGG to KEPT, which already had a target, so KEPT keeps its 10% and GGG's target and
  // availability stay under GGG.
  ok(*engine, "assetHub.rename", {{"assetId", "a"}, {"ticker", "NEW"}, {"type", "STOCK"}, {"now", kNow}});
  ok(*engine, "assetHub.rename", {{"assetId", "g"}, {"ticker", "KEPT"}, {"type", "STOCK"}, {"now", kNow}});
  // display_order is unchanged by the renames, so NEW stays first, where AAA was.
  EXPECT_EQ(scalar(*engine,
                   "SELECT group_concat(ticker || ' ' || target_pct, ', ') FROM "
                   "(SELECT * FROM rebalancing_targets ORDER BY display_order)"),
            "NEW 40, KEPT 10, GGG 0");
  EXPECT_EQ(scalar(*engine,
                   "SELECT group_concat(account_id || ' ' || ticker, ', ') FROM "
                   "(SELECT * FROM rebalancing_availability ORDER BY account_id, ticker)"),
            "k GGG, k KEPT, k NEW, k2 NEW");
}

// A number of more than 308 digits, or a rate whose cost overflows, is stored as infinity and poisons
// every valuation after it: each write refuses it with its field's message.
TEST_F(AssetHub, NumbersTheStoredDoubleCannotHoldAreRefused) {
  // 309 nines exceed the largest double (about 1.8e308) and parse to infinity. 0,(330 zeros)1 is
  // 1e-331, below the smallest positive double, so it becomes 0 and is refused as an invalid
  // price.
  const std::string nines(309, '9');
  const std::string tiny = "0," + std::string(330, '0') + "1";
  struct Case {
    const char* op;
    Json args;
    const char* message;
  } cases[] = {
      {"assetHub.addTransaction", trade({{"quantity", nines}}), "Ilość jest za duża"},
      {"assetHub.addTransaction", trade({{"price", nines}}), "Cena jest za duża"},
      {"assetHub.addTransaction", trade({{"price", tiny}}), "Nieprawidłowa cena"},
      {"assetHub.addTransaction", trade({{"assetId", "u"}, {"fxRate", 1.7e308}, {"price", "10"}}),
       "Wartość zakupu jest za duża"},
      {"assetHub.addDividend",
       {{"assetId", "a"}, {"date", "2025-03-01"}, {"amount", nines}, {"accountId", "k"}, {"now", kNow}},
       "Kwota jest za duża"},
  };
  for (const auto& c : cases) EXPECT_EQ(err(*engine, c.op, c.args)["message"], c.message) << c.args.dump();
  // None of the refused adds wrote a row, funding deposits included.
  EXPECT_EQ(count("1"), "0");

  // A valid default BUY. Each edit below breaks a single field of it.
  ok(*engine, "assetHub.addTransaction", trade(Json::object()));
  std::string buy = scalar(*engine, "SELECT id FROM transactions WHERE type = 'BUY'");
  for (const auto& [field, value, message] :
       std::vector<std::tuple<std::string, std::string, std::string>>{{"quantity", nines, "Ilość jest za duża"},
                                                                      {"price", nines, "Cena jest za duża"},
                                                                      {"fee", nines, "Prowizja jest za duża"}}) {
    // Valid values as the base. Only the field under test is replaced with the 309-digit number.
    Json values = {{"date", "2025-01-01"}, {"price", "10"}, {"quantity", "1"}, {"fee", "0"}, {"accountId", "k"}};
    values[field] = value;
    EXPECT_EQ(err(*engine, "assetHub.editTransaction",
                  {{"transactionId", buy}, {"values", values}, {"now", kNow}, {"localOffsetMinutes", 60}})["message"],
              message);
  }
  // The refused edits left the row as written: 1 at 10, with no fee.
  EXPECT_EQ(scalar(*engine, "SELECT quantity || ' ' || price || ' ' || fee FROM transactions WHERE type = 'BUY'"),
            "1.0 10.0 0.0");
}

// The history lists the asset's trades and dividends; an automatic deposit changes only with its
// purchase and other cash rows in the cash ledger.
TEST_F(AssetHub, OnlyHistoryRowsAreEditedOrDeletedHere) {
  // The default trade writes a BUY and its funding deposit. The withdrawal below gives three rows
  // in all.
  ok(*engine, "assetHub.addTransaction", trade(Json::object()));
  std::string deposit = scalar(*engine, "SELECT id FROM transactions WHERE type = 'DEPOSIT'");
  insert("transactions", {{"id", "w"},
                          {"assetId", "a"},
                          {"accountId", "k"},
                          {"type", "WITHDRAWAL"},
                          {"date", kJan1},
                          {"quantity", 1},
                          {"price", 3}});
  Json values = {{"date", "2025-01-01"}, {"price", "1"}, {"quantity", "1"}, {"fee", "0"}, {"accountId", "k"}};
  // A funding deposit is refused by both delete and edit, with a message pointing to its purchase.
  // A withdrawal carrying an asset id is refused as well, with a message pointing to the cash
  // operations.
  for (const auto& [id, message] : std::vector<std::pair<std::string, std::string>>{
           {deposit, "Dopłatę zmienia się przez zakup."},
           {"w", "Tu zmienia się tylko transakcje aktywa; wpłaty i wypłaty w operacjach gotówkowych."}}) {
    EXPECT_EQ(err(*engine, "assetHub.deleteTransaction", {{"transactionId", id}})["message"], message);
    EXPECT_EQ(err(*engine, "assetHub.editTransaction",
                  {{"transactionId", id}, {"values", values}, {"now", kNow}, {"localOffsetMinutes", 60}})["message"],
              message);
  }
  // Every refused call left the three rows in place.
  EXPECT_EQ(count("1"), "3");
}

// An amount stored as text or bytes (an older program, a restore) reaches the dialog as no number,
// which the page shows as unreadable, not as the 0 SQLite would make of it; the row is still edited
// back to numbers, a rate or fee the form does not ask for included, or deleted.
TEST_F(AssetHub, AHistoryRowWithAnUnreadableAmountIsNoNumberAndStillEditedOrDeleted) {
  struct Case {
    const char* id;
    const char* type;
    const char* assetId;
    const char* field;   // as the answer names it
    const char* column;  // as the table does
    const char* stored;
    const char* written;  // quantity, price, fee and rate after the edit
  };
  // Each case makes one column of a normal row unreadable. written lists quantity, price, fee and
  // rate after the edit. The form leaves fee empty, which gives fee 0 on the trades. On the
  // adjustments, the unreadable column comes back as 0 and the readable one keeps its stored 1.
  // The USD row gets the rate 4.2 given on retry.
  const Case cases[] = {
      {"price", "BUY", "a", "price", "price", "'abc'", "2.0 12.0 0.0 1.0"},
      {"quantity", "SELL", "a", "quantity", "quantity", "X'01'", "2.0 12.0 0.0 1.0"},
      {"fee", "BUY", "a", "fee", "fee", "'1,5'", "2.0 12.0 0.0 1.0"},
      {"adjustment-fee", "PRICE_ADJUSTMENT", "a", "fee", "fee", "'x'", "2.0 12.0 0.0 1.0"},
      {"adjustment-rate", "PRICE_ADJUSTMENT", "a", "fxRate", "fx_rate", "'x'", "2.0 12.0 1.0 0.0"},
      {"rate", "BUY", "a", "fxRate", "fx_rate", "'x'", "2.0 12.0 0.0 1.0"},
      {"usd-rate", "BUY", "u", "fxRate", "fx_rate", "X'00'", "2.0 12.0 0.0 4.2"},
  };
  // Each row starts with normal numbers: 2 at 10, fee 1, rate 1. The currency is USD only for
  // asset u.
  Json rows = Json::array();
  for (const auto& c : cases)
    rows.push_back({{"id", c.id},
                    {"assetId", c.assetId},
                    {"accountId", "k"},
                    {"type", c.type},
                    {"date", kJan1},
                    {"quantity", 2},
                    {"price", 10},
                    {"fee", 1},
                    {"fxRate", 1},
                    {"currency", std::string(c.assetId) == "u" ? "USD" : "PLN"}});
  rows.push_back({{"id", "deleted"},
                  {"assetId", "a"},
                  {"accountId", "k"},
                  {"type", "BUY"},
                  {"date", kJan1},
                  {"quantity", 2},
                  {"price", 10}});
  insert("transactions", rows);
  // storeDirectly bypasses insert and puts the text or blob straight into one column. This is how
  // an older program or a restore could leave it.
  for (const auto& c : cases)
    storeDirectly(*engine,
                  std::string("UPDATE transactions SET ") + c.column + " = " + c.stored + " WHERE id = '" + c.id + "'");
  storeDirectly(*engine, "UPDATE transactions SET price = 'abc' WHERE id = 'deleted'");

  // Read as the page reads the answer's text.
  std::map<std::string, Json> read;
  // Both assets' histories are turned into text and parsed back, as the page receives them. The
  // unreadable field must therefore come through as JSON null.
  for (const char* asset : {"a", "u"})
    for (const auto& tx : Json::parse(ok(*engine, "assetHub.history", {{"assetId", asset}}).dump()))
      read[tx["id"]] = tx;
  for (const auto& c : cases) {
    EXPECT_TRUE(read[c.id][c.field].is_null()) << read[c.id].dump();
    // Every edit sends the same readable values: 2 at 12, empty fee, account k.
    Json values = {{"date", "2025-01-01"}, {"price", "12"}, {"quantity", "2"}, {"fee", ""}, {"accountId", "k"}};
    Json args = {{"transactionId", c.id},
                 {"values", values},
                 {"funding", {{"external", true}}},
                 {"now", kNow},
                 {"localOffsetMinutes", 60}};
    Json saved = ok(*engine, "assetHub.editTransaction", args);
    // A foreign row asks for its rate again, as for a new date.
    if (saved["status"] == "rate") {
      args["fxRate"] = 4.2;
      saved = ok(*engine, "assetHub.editTransaction", args);
    }
    EXPECT_EQ(saved["status"], "done") << c.id << ": " << saved.dump();
    EXPECT_EQ(scalar(*engine, std::string("SELECT quantity || ' ' || price || ' ' || fee || ' ' || fx_rate FROM "
                                          "transactions WHERE id = '") +
                                  c.id + "'"),
              c.written)
        << c.id;
  }
  // The row with a text price is still found and deleted.
  ok(*engine, "assetHub.deleteTransaction", {{"transactionId", "deleted"}});
  EXPECT_EQ(count("id = 'deleted'"), "0");
}

// Splitting a purchase paid from outside shares its deposit; each part still reads as paid from
// outside, so saving either unchanged keeps the money where it was.
TEST_F(AssetHub, SplitPartsOfAForeignPurchaseKeepTheirFundingMode) {
  // A USD buy: 3 at 412345.67, at a rate of 3.9876.
  ok(*engine, "assetHub.addTransaction",
     trade({{"assetId", "u"}, {"quantity", "3"}, {"price", "412345,67"}, {"fxRate", 3.9876}}));
  std::string buy = scalar(*engine, "SELECT id FROM transactions WHERE type = 'BUY'");
  // The fee is set directly, then savePurchase records the purchase as funded from outside, so
  // there is a deposit for the split to share.
  ok(*engine, "rows.update", {{"table", "transactions"}, {"where", {{"id", buy}}}, {"set", {{"fee", 1.37}}}});
  ok(*engine, "funding.savePurchase",
     {{"purchase", ok(*engine, "rows.select", {{"table", "transactions"}, {"where", {{"id", buy}}}})[0]},
      {"choice", {{"funding", "EXTERNAL"}}},
      {"now", kNow}});
  // Splitting off 1 of 3 leaves 1 and 2. Each part must still be detected as funded from outside.
  Json parts = ok(*engine, "assetHub.split", {{"transactionId", buy}, {"quantity", "1"}, {"now", kNow}});
  for (const char* part : {"part1", "part2"}) {
    EXPECT_EQ(ok(*engine, "funding.detectMode", {{"purchase", parts[part]}}), "EXTERNAL") << part;
    std::string id = parts[part]["id"];
    // id || price joins the deposit's id and amount, so the comparison after the edit catches both
    // a replaced deposit and a changed amount.
    std::string before = scalar(*engine, "SELECT id || price FROM transactions WHERE funded_tx_id = '" + id + "'");
    Json edit = {{"transactionId", id},
                 {"values",
                  {{"date", "2025-01-01"},
                   {"price", "412345,67"},
                   {"quantity", part == std::string("part1") ? "1" : "2"},
                   {"fee", parts[part]["fee"].dump()},
                   {"accountId", "k"}}},
                 {"funding", {{"external", true}}},
                 {"now", kNow},
                 {"localOffsetMinutes", 60}};
    ok(*engine, "assetHub.editTransaction", edit);
    EXPECT_EQ(scalar(*engine, "SELECT id || price FROM transactions WHERE funded_tx_id = '" + id + "'"), before);
  }
}

// A ticker is refused when it is empty, in lowercase, or far over 20 characters. A type is refused
// when unknown or a liability. A bond ticker is refused because bonds are not added this way.
TEST_F(AssetHub, RenameTakesOnlyWhatTheSettingsFormAllows) {
  struct Case {
    std::string ticker, type;
    const char* message;
  } cases[] = {
      {"", "STOCK", "Ticker: litery, cyfry, kropka, myślnik (do 20 znaków)"},
      {"abc", "STOCK", "Ticker: litery, cyfry, kropka, myślnik (do 20 znaków)"},
      {std::string(10000, 'A'), "STOCK", "Ticker: litery, cyfry, kropka, myślnik (do 20 znaków)"},
      {"NEW", "FOO", "Wybierz typ instrumentu"},
      {"NEW", "LIABILITY", "Wybierz typ instrumentu"},
      {"EDO0634", "BOND", "Obligacji skarbowych nie dodaje się przez zmianę tickera"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(err(*engine, "assetHub.rename",
                  {{"assetId", "a"}, {"ticker", c.ticker}, {"type", c.type}, {"now", kNow}})["message"],
              c.message)
        << c.ticker.substr(0, 20) << " " << c.type;
  // An asset flagged isManual in metadata. Renaming it is refused whatever ticker is asked.
  insert("assets", {{"id", "m"},
                    {"ticker", "MANUAL_X"},
                    {"name", "M"},
                    {"type", "REAL_ESTATE"},
                    {"metadata", {{"isManual", true}}}});
  EXPECT_EQ(err(*engine, "assetHub.rename",
                {{"assetId", "m"}, {"ticker", "FLAT"}, {"type", "REAL_ESTATE"}, {"now", kNow}})["message"],
            "Tickera i typu tego aktywa nie zmienia się");
  // None of the refused renames changed any asset's ticker or type.
  EXPECT_EQ(scalar(*engine, "SELECT group_concat(ticker || ' ' || type, ', ') FROM (SELECT * FROM assets ORDER BY id)"),
            "AAA STOCK, GGG STOCK, MANUAL_X REAL_ESTATE, UUU ETF");
}

TEST_F(AssetHub, SettingsSaveValidatesThenWritesWhole) {
  // A valuation with a comma is refused here, while the dividend per share accepts one. The blank
  // sector dimension and the lowercase ticker are accepted.
  Json form = {{"ticker", "aaa"},
               {"type", "STOCK"},
               {"valuation", "650000,5"},
               {"valuationDate", "2025-12-01"},
               {"dimensions", {{"region", "EU"}, {"sector", "  "}}},
               {"dividendPerShare", "2,40"},
               {"managementMode", "GLOBAL"},
               {"subPortfolioId", "s1"}};
  Json args = {{"assetId", "a"}, {"form", form}, {"now", kNow}, {"localOffsetMinutes", 60}};
  // Each refusal below changes one field from the previous call. The whole form is checked before
  // anything is written, so price_history stays empty.
  EXPECT_EQ(err(*engine, "assetHub.saveSettings", args)["message"],
            "Nieprawidłowy format kwoty (np. 650000 lub 650000.50)");
  args["form"]["valuation"] = "650000.5";
  args["form"]["dividendPerShare"] = "2,4x";
  EXPECT_EQ(err(*engine, "assetHub.saveSettings", args)["message"], "Podaj kwotę na akcję, np. 2,40 lub zostaw puste");
  args["form"]["dividendPerShare"] = "2,40";
  args["form"]["ticker"] = "EDO0135";
  EXPECT_EQ(err(*engine, "assetHub.saveSettings", args)["message"],
            "Obligacji skarbowych nie dodaje się przez zmianę tickera");
  args["form"]["ticker"] = "aaa";
  // 2025-12-24 comes after kNow's day.
  args["form"]["valuationDate"] = "2025-12-24";
  EXPECT_EQ(err(*engine, "assetHub.saveSettings", args)["message"], "Data ceny nie może być z przyszłości");
  EXPECT_EQ(scalar(*engine, "SELECT count(*) FROM price_history"), "0");

  args["form"]["valuationDate"] = "2025-12-01";
  ok(*engine, "assetHub.saveSettings", args);
  // The sub-portfolio is set to s1. The blank sector is dropped from dimensions, and "2,40" is
  // stored as the normalised text "2.4".
  EXPECT_EQ(scalar(*engine, "SELECT sub_portfolio_id || ' ' || metadata FROM assets WHERE id = 'a'"),
            R"(s1 {"dimensions":{"region":"EU"},"dividendPerShare":"2.4"})");
  // The lowercase form ticker is written as AAA, and the valuation becomes a manual price row.
  EXPECT_EQ(scalar(*engine, "SELECT close || ' ' || source FROM price_history WHERE ticker = 'AAA'"),
            "650000.5 manual");
}

// The form takes a dividend per share of any length of digits; the normalised text it stores is
// what the dividend projection reads, however long (here in exponent form, longer than typed).
TEST_F(AssetHub, TheLongestDividendPerShareSavedIsTheOneProjected) {
  // The buy of 2 gives the projection a holding to report.
  ok(*engine, "assetHub.addTransaction", trade({{"quantity", "2"}}));
  const std::string typed(Decimal::kMaxNumeralLength, '9');
  Json form = {{"ticker", "AAA"},
               {"type", "STOCK"},
               {"valuation", ""},
               {"dividendPerShare", typed},
               {"managementMode", "GLOBAL"}};
  ok(*engine, "assetHub.saveSettings", {{"assetId", "a"}, {"form", form}, {"now", kNow}, {"localOffsetMinutes", 60}});
  // A numeral of L nines is stored as 9.(L−1 nines)e+(L−1). The exponent 399 therefore shows L is
  // 400, and the stored text is 6 characters longer than the typed one.
  const std::string stored = "9." + std::string(Decimal::kMaxNumeralLength - 1, '9') + "e+399";
  EXPECT_EQ(scalar(*engine, "SELECT json_extract(metadata, '$.dividendPerShare') FROM assets WHERE id = 'a'"), stored);

  // The report must carry the stored text unchanged as the projected amount per share, in PLN.
  Json report = ok(*engine, "dividends.report",
                   {{"today", "2025-12-10"}, {"localOffsetMinutes", 60}, {"subPortfolioId", nullptr}});
  const Json& items = report["projection"]["items"];
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]["source"], "manual");
  EXPECT_EQ(items[0]["dps"], Json({{"amount", stored}, {"currency", "PLN"}}));
}

// A purchase's automatic deposit counts where the purchase does: moving the asset to another
// sub-portfolio, or changing its mode, takes the deposits along, and no other deposit moves.
TEST_F(AssetHub, SettingsThatMoveThePurchasesTakeTheirDepositsAlong) {
  Json form = {{"ticker", "AAA"}, {"type", "STOCK"}, {"managementMode", "GLOBAL"}, {"subPortfolioId", "s1"}};
  // form is captured by reference, so each change stays for later calls. The lambda returns the
  // sub-portfolio of the funding deposit, or "-" for none; "<no row>" is what scalar gives when
  // there is no deposit.
  auto save = [&](const Json& changes) {
    form.update(changes);
    ok(*engine, "assetHub.saveSettings", {{"assetId", "a"}, {"form", form}, {"now", kNow}, {"localOffsetMinutes", 60}});
    return scalar(*engine, "SELECT ifnull(sub_portfolio_id, '-') FROM transactions WHERE funded_tx_id IS NOT NULL");
  };
  EXPECT_EQ(save(Json::object()), "<no row>");  // no purchase yet
  // The first save put a in s1, so the purchase and its funding deposit land in s1.
  ok(*engine, "assetHub.addTransaction", trade({{"quantity", "2"}, {"price", "50"}}));
  // This deposit of 7 in s1 funds no purchase. It must stay where it is through every save.
  insert("transactions", {{"assetId", ""},
                          {"accountId", "k"},
                          {"type", "DEPOSIT"},
                          {"date", kJan1},
                          {"quantity", 1},
                          {"price", 7},
                          {"subPortfolioId", "s1"}});
  EXPECT_EQ(scalar(*engine, "SELECT sub_portfolio_id FROM transactions WHERE funded_tx_id IS NOT NULL"), "s1");
  EXPECT_EQ(save({{"subPortfolioId", "s2"}}), "s2");
  // In GRANULAR mode the purchase itself names no sub-portfolio, so its deposit names none either.
  EXPECT_EQ(save({{"managementMode", "GRANULAR"}}), "-");  // the purchase itself names none
  EXPECT_EQ(save({{"managementMode", "GLOBAL"}, {"subPortfolioId", "s1"}}), "s1");
  // The deposit of 7 is still in s1 after three moves of the purchase.
  EXPECT_EQ(scalar(*engine, "SELECT sub_portfolio_id FROM transactions WHERE price = 7"), "s1");
  Json s1 = ok(*engine, "valuation.netWorth",
               {{"subPortfolioId", "s1"}, {"today", "2025-12-06"}, {"now", kNow}, {"answers", Json::object()}});
  EXPECT_EQ(s1["totalCash"]["amount"], "7");  // the own deposit; the purchase's cost is paid by its deposit
}

TEST_F(AssetHub, SettingsTakeNoValuationForAnAutomaticallyPricedAsset) {
  // A treasury bond is valued from its own data, an asset of a price source by that source: a manual
  // price row would override the source's price, so the settings write none for them.
  insert("assets", {{"id", "b"}, {"ticker", "EDO0634"}, {"name", "EDO"}, {"type", "BOND"}});
  // The bond form brings a valuation. It is refused under the valuation field, and saving with the
  // valuation empty writes no price row.
  Json form = {{"ticker", "EDO0634"},
               {"type", "BOND"},
               {"valuation", "101"},
               {"valuationDate", "2025-12-01"},
               {"managementMode", "GLOBAL"}};
  Json args = {{"assetId", "b"}, {"form", form}, {"now", kNow}, {"localOffsetMinutes", 60}};
  EXPECT_EQ(err(*engine, "assetHub.saveSettings", args)["fields"]["valuation"],
            "Cena pobierana automatycznie przez MarketDataService.");
  args["form"]["valuation"] = "";
  ok(*engine, "assetHub.saveSettings", args);
  EXPECT_EQ(scalar(*engine, "SELECT count(*) FROM price_history"), "0");
}

TEST_F(AssetHub, SettingsValuationIsStoredAsTypedInTheMajorCurrency) {
  // A pence-quoted asset is valued in pounds: the field is labelled GBP and opens with the stored
  // close in GBP, so what it holds is pounds. Saving it again (a new date) must not shrink it.
  insert("assets",
         {{"id", "p"}, {"ticker", "PPP.L"}, {"name", "P"}, {"type", "STOCK"}, {"metadata", {{"currency", "GBp"}}}});
  // The pence-quoted asset is saved twice with the same 150: once on 2025-12-01, then with the
  // first save's values as the initial ones and a new date.
  Json form = {{"ticker", "PPP.L"},
               {"type", "STOCK"},
               {"valuation", "150"},
               {"valuationDate", "2025-12-01"},
               {"managementMode", "GLOBAL"}};
  ok(*engine, "assetHub.saveSettings", {{"assetId", "p"}, {"form", form}, {"now", kNow}, {"localOffsetMinutes", 60}});
  form["initialValuation"] = "150";
  form["initialValuationDate"] = "2025-12-01";
  form["valuationDate"] = "2025-12-02";
  ok(*engine, "assetHub.saveSettings", {{"assetId", "p"}, {"form", form}, {"now", kNow}, {"localOffsetMinutes", 60}});
  // Both rows hold 150 in GBP, so the second save did not divide the pounds again.
  EXPECT_EQ(scalar(*engine,
                   "SELECT group_concat(date || ' ' || close || ' ' || currency, ', ') FROM (SELECT * FROM "
                   "price_history WHERE ticker = 'PPP.L' ORDER BY date)"),
            "2025-12-01 150.0 GBP, 2025-12-02 150.0 GBP");

  // A valuation of zero is refused in Polish under the field, and nothing is written.
  form["valuation"] = "0";
  // A zero valuation is refused in both the message and the field. The two earlier rows remain,
  // and no third one is written.
  Json refused = err(*engine, "assetHub.saveSettings",
                     {{"assetId", "p"}, {"form", form}, {"now", kNow}, {"localOffsetMinutes", 60}});
  EXPECT_EQ(refused["message"], "Wartość musi być większa od zera");
  EXPECT_EQ(refused["fields"]["valuation"], "Wartość musi być większa od zera");
  EXPECT_EQ(scalar(*engine, "SELECT count(*) FROM price_history WHERE ticker = 'PPP.L'"), "2");
}

}  // namespace
}  // namespace vexilor::testing
