// The dividend report: payments, the totals around a year's turn and the projection.
#include <gtest/gtest.h>

#include "dates/dates.h"
#include "dividends/dividends.h"
#include "sqlite/connection.h"
#include "test_support.h"
#include "text/collation.h"

namespace vexilor::testing {
namespace {

class Dividends : public StartedEngine {
 protected:
  void SetUp() override {
    StartedEngine::SetUp();
    insert("accounts", {{"id", "pl"}, {"name", "Konto PL"}, {"institution", "B"}, {"type", "REGULAR"}});
    insert("accounts",
           {{"id", "ib"}, {"name", "Konto USD"}, {"institution", "B"}, {"type", "REGULAR"}, {"currency", "USD"}});
  }
  void asset(const std::string& id, const std::string& name, Json metadata = Json::object()) {
    insert("assets", {{"id", id}, {"ticker", id}, {"name", name}, {"type", "STOCK"}, {"metadata", metadata}});
  }
  void tx(const std::string& type, const std::string& assetId, const std::string& date, double quantity, double price,
          const std::string& currency = "PLN", double fee = 0, double fxRate = 1, const std::string& account = "pl") {
    insert("transactions", {{"id", "t" + std::to_string(++count_)},
                            {"assetId", assetId},
                            {"accountId", account},
                            {"type", type},
                            {"date", *dates::parseIsoDate(date)},
                            {"quantity", quantity},
                            {"price", price},
                            {"currency", currency},
                            {"fee", fee},
                            {"fxRate", fxRate}});
  }
  void rate(const std::string& currency, const std::string& date, double mid) {
    insert("fxHistory", {{"currency", currency}, {"date", date}, {"mid", mid}});
  }
  Json report(const std::string& today = "2026-01-10", const Json& subPortfolioId = nullptr) {
    return ok(*engine, "dividends.report",
              {{"today", today}, {"localOffsetMinutes", 60}, {"subPortfolioId", subPortfolioId}});
  }
  // A portfolio around the turn of 2025/2026 (today 2026-01-10).
  void portfolio() {
    asset("ACME", "Alfa");
    tx("BUY", "ACME", "2024-12-01", 100, 10);
    for (const char* day : {"2025-01-10", "2025-01-11", "2025-04-10", "2025-07-10", "2025-12-31", "2026-02-01"})
      tx("DIVIDEND", "ACME", day, 1, 100);
    asset("USDX", "Łódź Corp", {{"currency", "USD"}});
    tx("BUY", "USDX", "2025-06-01", 10, 50, "USD", 0, 4, "ib");
    tx("DIVIDEND", "USDX", "2026-01-05", 10, 2.5, "USD", 0.38, 3.9, "ib");
    rate("USD", "2026-01-02", 4.00);
    asset("VOD", "Lody", {{"currency", "GBp"}});
    tx("BUY", "VOD", "2025-01-02", 100, 150, "GBp", 0, 0.05);
    tx("DIVIDEND", "VOD", "2025-06-10", 1, 1000, "GBp", 0, 0.05);
    asset("OLD", "Żuraw");
    tx("BUY", "OLD", "2023-01-01", 10, 10);
    tx("DIVIDEND", "OLD", "2024-05-01", 1, 50);
    asset("GONE", "Gamma");
    tx("BUY", "GONE", "2025-02-01", 5, 10);
    tx("DIVIDEND", "GONE", "2025-03-01", 1, 20);
    tx("SELL", "GONE", "2025-05-01", 5, 12);
    asset("MAN", "Zeta", {{"dividendPerShare", " 3,20 "}});
    tx("BUY", "MAN", "2025-01-01", 10, 10);
    asset("NEG", "Ćma", {{"dividendPerShare", "-1"}});
    tx("BUY", "NEG", "2025-01-01", 10, 10);
    tx("DIVIDEND", "NEG", "2025-09-01", 1, 10);
  }

 private:
  int count_ = 0;
};

Json money(const char* amount, const char* currency = "PLN") { return {{"amount", amount}, {"currency", currency}}; }

TEST_F(Dividends, TotalsAroundTheTurnOfTheYear) {
  portfolio();
  Json r = report();
  std::vector<std::string> days;
  for (const auto& p : r["payments"]) days.push_back(p["date"]);
  // Newest first; the payment dated after today is left out.
  EXPECT_EQ(days, (std::vector<std::string>{"2026-01-05", "2025-12-31", "2025-09-01", "2025-07-10", "2025-06-10",
                                            "2025-04-10", "2025-03-01", "2025-01-11", "2025-01-10", "2024-05-01"}));
  // 10 shares at 2.50 USD less a 0.38 fee, at the NBP rate of the last day before: 24.62 USD, 98.48 PLN.
  EXPECT_EQ(r["payments"][0]["amount"], money("24.62", "USD"));
  EXPECT_EQ(r["payments"][0]["amountPln"], money("98.48"));
  EXPECT_EQ(r["payments"][0]["fxApproximate"], false);
  EXPECT_EQ(r["payments"][0]["accountName"], "Konto USD");
  // Pence shown in pounds; without a GBP rate valued at the stored rate and marked.
  EXPECT_EQ(r["payments"][4]["amount"], money("10", "GBP"));
  EXPECT_EQ(r["payments"][4]["amountPln"], money("50"));
  EXPECT_EQ(r["payments"][4]["fxApproximate"], true);

  // 365 days before today does not count, 364 does.
  EXPECT_EQ(r["totals"]["last12m"], money("578.48"));
  EXPECT_EQ(r["totals"]["year"], 2026);
  EXPECT_EQ(r["totals"]["currentYear"], money("98.48"));
  EXPECT_EQ(r["totals"]["byYear"], Json::parse(R"([{"year":2026,"total":{"amount":"98.48","currency":"PLN"}},
    {"year":2025,"total":{"amount":"580","currency":"PLN"}},{"year":2024,"total":{"amount":"50","currency":"PLN"}}])"));

  // A day later the first payment of 2025-01-11 falls out of the twelve months.
  Json later = report("2026-01-11");
  EXPECT_EQ(later["totals"]["last12m"], money("478.48"));
}

TEST_F(Dividends, ProjectionPerHeldAsset) {
  portfolio();
  Json p = report()["projection"];
  std::vector<std::string> names;
  for (const auto& item : p["items"]) names.push_back(item["assetName"]);
  // Polish order; the asset sold entirely has no item.
  EXPECT_EQ(names, (std::vector<std::string>{"Alfa", "Ćma", "Lody", "Łódź Corp", "Zeta", "Żuraw"}));
  auto item = [&](const char* name) {
    for (const auto& i : p["items"])
      if (i["assetName"] == name) return i;
    return Json();
  };
  EXPECT_EQ(item("Alfa")["dps"], money("4"));
  EXPECT_EQ(item("Alfa")["paymentsCount"], 4);
  EXPECT_EQ(item("Alfa")["source"], "history");
  EXPECT_EQ(item("Alfa")["projectedPln"], money("400"));
  EXPECT_EQ(item("Łódź Corp")["dps"], money("2.462", "USD"));
  EXPECT_EQ(item("Łódź Corp")["projectedPln"], money("98.48"));
  EXPECT_EQ(item("Lody")["dps"], money("0.1", "GBP"));
  EXPECT_TRUE(item("Lody")["projectedPln"].is_null());
  EXPECT_EQ(item("Lody")["missingFx"], true);
  EXPECT_EQ(item("Zeta")["dps"], money("3.2"));
  EXPECT_EQ(item("Zeta")["source"], "manual");
  EXPECT_EQ(item("Zeta")["projectedPln"], money("32"));
  EXPECT_EQ(item("Ćma")["dps"], money("1"));  // a negative manual value is ignored
  EXPECT_EQ(item("Ćma")["source"], "history");
  EXPECT_EQ(item("Żuraw")["dps"], money("0"));  // paid only more than a year ago
  EXPECT_EQ(item("Żuraw")["projectedPln"], money("0"));
  EXPECT_EQ(item("Żuraw")["quantity"], "10");
  EXPECT_EQ(p["totalPln"], money("540.48"));

  // With a GBP rate the pence payment is exact and the projection known.
  rate("GBP", "2025-06-09", 5.2);
  Json r = report();
  EXPECT_EQ(r["payments"][4]["amountPln"], money("52"));
  EXPECT_EQ(r["payments"][4]["fxApproximate"], false);
  EXPECT_EQ(r["projection"]["totalPln"], money("592.48"));

  // Today's cached rate counts from its own day on, after the stored history; earlier days keep theirs.
  insert("marketCache", {{"ticker", "GBPPLN=X"},
                         {"price", 5.5},
                         {"currency", "PLN"},
                         {"timestamp", *dates::parseIsoDate("2026-01-09") + 43'200'000}});
  r = report();
  EXPECT_EQ(r["payments"][4]["amountPln"], money("52"));
  EXPECT_EQ(r["projection"]["totalPln"], money("595.48"));

  // A cached rate of zero is no rate: the stored history's answers, not a projection worth nothing.
  ok(*engine, "rows.update", {{"table", "marketCache"}, {"where", {{"ticker", "GBPPLN=X"}}}, {"set", {{"price", 0}}}});
  EXPECT_EQ(report()["projection"]["totalPln"], money("592.48"));
}

// The transactions are read once per content of the database: a payment added, or added and rolled
// back, is seen by the next report.
TEST_F(Dividends, FollowsEveryChangeAndRollback) {
  asset("ACME", "Alfa");
  tx("BUY", "ACME", "2025-01-01", 10, 10);
  auto payments = [&] { return report()["payments"].size(); };
  EXPECT_EQ(payments(), 0u);
  ok(*engine, "core.begin");
  tx("DIVIDEND", "ACME", "2025-06-01", 10, 1);
  EXPECT_EQ(payments(), 1u);
  ok(*engine, "core.rollback");
  EXPECT_EQ(payments(), 0u);
  tx("DIVIDEND", "ACME", "2025-06-01", 10, 1);
  tx("DIVIDEND", "ACME", "2025-07-01", 10, 1);
  EXPECT_EQ(payments(), 2u);
}

// A stored row with an amount that is not a finite number (an older image, another program's file) is
// left out of the payments, the totals and the holdings, and counted, in both forms of the answer.
TEST_F(Dividends, ARowWithAnAmountThatIsNotFiniteIsLeftOutAndCounted) {
  asset("ACME", "Alfa");
  tx("BUY", "ACME", "2025-01-01", 10, 10);
  tx("BUY", "ACME", "2025-02-01", 5, 10);
  tx("DIVIDEND", "ACME", "2025-06-01", 10, 2);
  tx("DIVIDEND", "ACME", "2025-07-01", 10, 3);
  tx("DIVIDEND", "ACME", "2025-08-01", 10, 4, "USD", 0, 4);
  storeDirectly(*engine, "UPDATE transactions SET quantity = 9e999 WHERE id = 't2'");
  storeDirectly(*engine, "UPDATE transactions SET price = -9e999 WHERE id = 't4'");
  storeDirectly(*engine, "UPDATE transactions SET fx_rate = 9e999 WHERE id = 't5'");

  Json r = report();
  EXPECT_EQ(r["leftOut"], 3);
  ASSERT_EQ(r["payments"].size(), 1u);
  EXPECT_EQ(r["payments"][0]["txId"], "t3");
  EXPECT_EQ(Money::fromJson(r["totals"]["last12m"]).amount(), Decimal(20));
  EXPECT_EQ(r["projection"]["items"][0]["quantity"], "10");

  auto conn = openCopy(*engine);
  EXPECT_EQ(dividends::readDividendReportText(conn, std::nullopt, "2026-01-10", 60),
            r.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// A stored date that is no instant (past the valid range either way, a text, bytes) leaves its row
// out and counted, as an amount that is not finite does; the other rows are reported.
TEST_F(Dividends, ARowWhoseDateIsNoInstantIsLeftOutAndCounted) {
  asset("ACME", "Alfa");
  tx("BUY", "ACME", "2025-01-01", 10, 10);
  tx("DIVIDEND", "ACME", "2025-06-01", 10, 2);
  const std::vector<std::string> bad = {
      "99999999999999999", "-99999999999999999", "9e300", "'abc'", "'2025-07-01'", "x'00'"};
  int id = 2;  // the rows are t1, t2, ...
  for (const auto& date : bad) {
    tx("DIVIDEND", "ACME", "2025-07-01", 10, 3);
    storeDirectly(*engine, "UPDATE transactions SET date = " + date + " WHERE id = 't" + std::to_string(++id) + "'");
  }
  tx("BUY", "ACME", "2025-02-01", 5, 10);
  storeDirectly(*engine, "UPDATE transactions SET date = 'luty' WHERE id = 't" + std::to_string(++id) + "'");

  Json r = report();
  EXPECT_EQ(r["leftOut"], bad.size() + 1);
  ASSERT_EQ(r["payments"].size(), 1u);
  EXPECT_EQ(r["payments"][0]["txId"], "t2");
  EXPECT_EQ(r["projection"]["items"][0]["quantity"], "10");
  auto conn = openCopy(*engine);
  EXPECT_EQ(dividends::readDividendReportText(conn, std::nullopt, "2026-01-10", 60),
            r.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// A currency that holds no amount (only blanks, a minor unit in small letters) fails no report: a
// dividend in one is left out and counted like any damaged row, an asset stored with one gets no
// dividend per share, and the rest of the report stands.
TEST_F(Dividends, ACurrencyThatHoldsNoAmountLeavesOnlyItsOwnFiguresOut) {
  asset("ACME", "Alfa");
  tx("BUY", "ACME", "2025-01-01", 10, 10);
  tx("DIVIDEND", "ACME", "2025-06-01", 10, 2);
  tx("DIVIDEND", "ACME", "2025-07-01", 10, 3);
  tx("DIVIDEND", "ACME", "2025-08-01", 10, 4);
  tx("DIVIDEND", "ACME", "2025-09-01", 10, 5, "gbx");
  storeDirectly(*engine, "UPDATE transactions SET currency = ' ' WHERE id = 't3'");
  storeDirectly(*engine, "UPDATE transactions SET currency = char(9) WHERE id = 't4'");
  asset("MAN", "Beta", {{"currency", " "}, {"dividendPerShare", "3,20"}});
  tx("BUY", "MAN", "2025-01-01", 10, 10);
  asset("OLD", "Gamma", {{"currency", "gbx"}});
  tx("BUY", "OLD", "2023-01-01", 10, 10);
  tx("DIVIDEND", "OLD", "2024-05-01", 1, 50);

  Json r = report();
  EXPECT_EQ(r["leftOut"], 3);
  ASSERT_EQ(r["payments"].size(), 2u);
  EXPECT_EQ(r["payments"][0]["txId"], "t2");
  EXPECT_EQ(r["totals"]["last12m"], money("20"));
  const Json& items = r["projection"]["items"];
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0]["projectedPln"], money("20"));
  for (int i : {1, 2}) {
    EXPECT_TRUE(items[i]["dps"].is_null()) << items[i];
    EXPECT_TRUE(items[i]["missingFx"].get<bool>()) << items[i];
  }
  EXPECT_EQ(r["projection"]["totalPln"], money("20"));
  auto conn = openCopy(*engine);
  EXPECT_EQ(dividends::readDividendReportText(conn, std::nullopt, "2026-01-10", 60),
            r.dump(-1, ' ', false, Json::error_handler_t::replace));
}

TEST_F(Dividends, HelpersAndBadInput) {
  struct Case {
    Json value;
    Json expected;
  };
  for (const auto& c : std::vector<Case>{{"3,20", "3.2"},
                                         {" 0.5 ", "0.5"},
                                         {"-1", nullptr},
                                         {"abc", nullptr},
                                         {"", nullptr},
                                         {"1,2,3", nullptr},
                                         {3.2, nullptr},
                                         {"Infinity", nullptr}})
    EXPECT_EQ(ok(*engine, "dividends.manualDividendPerShare", {{"value", c.value}}), c.expected) << c.value;
  EXPECT_EQ(ok(*engine, "dividends.netAmount", {{"quantity", 10}, {"price", 2.5}, {"fee", 0.38}}), "24.62");
  EXPECT_EQ(err(*engine, "dividends.report", {{"today", "2026-13-01"}, {"localOffsetMinutes", 0}})["code"],
            "invalid_date");
  EXPECT_EQ(report()["payments"], Json::array());
  EXPECT_EQ(text::comparePolish("ala", "Ala"), -1);
  EXPECT_EQ(text::comparePolish("ćma", "cma"), 1);
  EXPECT_EQ(text::comparePolish("zz", "źa"), -1);
}

// The stored rate is read as a number straight from its column: whatever SQLite keeps there that is
// not a finite number above zero counts as no rate, and the payment falls back to the rate stored
// with it (a zero would make the payment worth nothing, and unmarked).
TEST_F(Dividends, StoredRateAsKeptInItsColumn) {
  asset("USDX", "Łódź Corp", {{"currency", "USD"}});
  tx("DIVIDEND", "USDX", "2026-01-05", 10, 2.5, "USD", 0.38, 3.9, "ib");
  rate("USD", "2025-12-31", 3.5);  // older than the day's rate: never reached for
  rate("USD", "2026-01-02", 4.00);
  std::vector<std::uint8_t> image;
  engine->exportImage(image);
  struct Case {
    const char* mid;  // SQL for the rate of 2026-01-02
    const char* pln;
    bool approximate;
  };
  for (const auto& c : std::vector<Case>{{"4", "98.48", false},
                                         {"4.0", "98.48", false},
                                         {"'4.00'", "98.48", false},  // numeric text becomes a number
                                         {"4.1234567890123", "101.519506145482826", false},
                                         {"'brak'", "96.018", true},
                                         {"X'34'", "96.018", true},
                                         {"9e999", "96.018", true},
                                         {"-9e999", "96.018", true},
                                         {"0", "96.018", true},
                                         {"-4", "96.018", true}}) {
    auto conn = sqlite::Connection::openImage(image.data(), image.size());
    conn.exec(std::string("UPDATE fx_history SET mid = ") + c.mid + " WHERE date = '2026-01-02'");
    auto report = dividends::readDividendReport(conn, std::nullopt, "2026-01-10", 60);
    ASSERT_EQ(report.payments.size(), 1u) << c.mid;
    EXPECT_EQ(report.payments[0].amountPln.toJson(), money(c.pln)) << c.mid;
    EXPECT_EQ(report.payments[0].fxApproximate, c.approximate) << c.mid;
  }
}

// A currency code stored in small letters or with blanks names the same currency: the day's NBP rate
// values it (a PLN one needs none), so neither payment is marked approximate.
TEST_F(Dividends, ACurrencyWrittenOtherwiseTakesTheSameRate) {
  asset("USDX", "Łódź Corp", {{"currency", "USD"}});
  tx("DIVIDEND", "USDX", "2026-01-05", 10, 2.5, " usd", 0.38, 3.9, "ib");
  asset("PLX", "Alfa");
  tx("DIVIDEND", "PLX", "2026-01-06", 1, 50, "pln");
  rate("USD", "2026-01-02", 4.00);

  Json r = report();
  ASSERT_EQ(r["payments"].size(), 2u);
  EXPECT_EQ(r["payments"][0]["amountPln"], money("50"));
  EXPECT_EQ(r["payments"][0]["fxApproximate"], false);
  EXPECT_EQ(r["payments"][1]["amount"], money("24.62", "USD"));
  EXPECT_EQ(r["payments"][1]["amountPln"], money("98.48"));
  EXPECT_EQ(r["payments"][1]["fxApproximate"], false);
}

// A chosen sub-portfolio: a shared asset counts by its own sub-portfolio, a per-transaction asset by
// each transaction's. The answer the page gets and the report's records written out are the same.
TEST_F(Dividends, SubPortfolioScopeAndBothAnswersAlike) {
  portfolio();
  insert("subPortfolios", {{"id", "sp"}, {"name", "Emerytura"}});
  insert("assets", {{"id", "SHR"}, {"ticker", "SHR"}, {"name", "Beta"}, {"type", "STOCK"}, {"subPortfolioId", "sp"}});
  insert("assets",
         {{"id", "GRN"}, {"ticker", "GRN"}, {"name", "Delta"}, {"type", "STOCK"}, {"managementMode", "GRANULAR"}});
  tx("BUY", "SHR", "2025-03-01", 10, 5);
  tx("DIVIDEND", "SHR", "2025-06-01", 1, 7);
  auto scoped = [&](const std::string& type, const std::string& date, double quantity, double price,
                    const Json& subPortfolioId) {
    insert("transactions", {{"id", "g-" + type + date + std::to_string(quantity)},
                            {"assetId", "GRN"},
                            {"accountId", "pl"},
                            {"type", type},
                            {"date", *dates::parseIsoDate(date)},
                            {"quantity", quantity},
                            {"price", price},
                            {"subPortfolioId", subPortfolioId}});
  };
  scoped("BUY", "2025-02-01", 4, 10, "sp");
  scoped("BUY", "2025-02-01", 6, 10, nullptr);
  scoped("DIVIDEND", "2025-08-01", 1, 8, "sp");
  scoped("DIVIDEND", "2025-08-01", 2, 10, nullptr);

  Json r = report("2026-01-10", "sp");
  std::vector<std::string> paid;
  for (const auto& p : r["payments"])
    paid.push_back(p["assetId"].get<std::string>() + " " + p["date"].get<std::string>());
  EXPECT_EQ(paid, (std::vector<std::string>{"GRN 2025-08-01", "SHR 2025-06-01"}));
  EXPECT_EQ(Money::fromJson(r["totals"]["last12m"]).amount(), Decimal(15));
  ASSERT_EQ(r["projection"]["items"].size(), 2u);
  const Json& beta = r["projection"]["items"][0];
  const Json& delta = r["projection"]["items"][1];
  EXPECT_EQ(beta["assetName"], "Beta");
  EXPECT_EQ(Money::fromJson(beta["projectedPln"]).amount(), Decimal(7));
  EXPECT_EQ(delta["assetName"], "Delta");
  EXPECT_EQ(delta["quantity"], "4");  // only the shares bought in the sub-portfolio
  EXPECT_EQ(delta["paymentsCount"], 1);
  EXPECT_EQ(Money::fromJson(delta["dps"]).amount(), Decimal(2));

  auto conn = openCopy(*engine);
  for (const Json& id : {Json(nullptr), Json("sp"), Json("none")}) {
    std::optional<std::string> subPortfolioId = id.is_string() ? std::optional(id.get<std::string>()) : std::nullopt;
    const Json records = dividends::readDividendReport(conn, subPortfolioId, "2026-01-10", 60).toJson();
    EXPECT_EQ(records, report("2026-01-10", id)) << id;
    // The page's text is those records dumped, byte for byte.
    EXPECT_EQ(dividends::readDividendReportText(conn, subPortfolioId, "2026-01-10", 60),
              records.dump(-1, ' ', false, Json::error_handler_t::replace))
        << id;
  }
}

}  // namespace
}  // namespace vexilor::testing
