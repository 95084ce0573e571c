// Builds the net-worth benchmark's portfolio image and the price answers the page would hand in.
#include "networth_fixture.h"

#include <cstdio>
#include <memory>
#include <string>

#include "api/engine.h"

namespace vexilor::bench {
namespace {

constexpr std::int64_t kNow = 1765000000000;    // 2025-12-06
constexpr std::int64_t kStart = 1135987200000;  // 2006-01-01
// Milliseconds in a day; every transaction date is a whole multiple of it.
constexpr std::int64_t kDay = 86'400'000;
constexpr int kMarketAssets = 40;
constexpr int kBondAssets = 20;

struct AccountSpec {
  const char* id;
  const char* type;
  const char* currency;
};
// Deposits and withdrawals cycle through these five accounts in this order, ten transactions per
// account.
constexpr AccountSpec kAccounts[] = {{"acc-pln", "REGULAR", "PLN"},
                                     {"acc-ike", "IKE", "PLN"},
                                     {"acc-ikze", "IKZE", "PLN"},
                                     {"acc-usd", "REGULAR", "USD"},
                                     {"acc-eur", "REGULAR", "EUR"}};

// Assets 1, 5, 9… are USD, assets 3, 7, 11… are EUR, and even ones are PLN.
const char* currencyOf(int asset) { return asset % 4 == 1 ? "USD" : asset % 4 == 3 ? "EUR" : "PLN"; }

std::string ticker(int asset) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "T%03d", asset);
  return buf;
}

// The series changes every lot, the middle digits every twelve lots and the last two every five
// lots: lot 7 gives TOS0817.
std::string bondTicker(int lot) {
  static constexpr const char* kSeries[] = {"EDO", "COI", "TOS", "ROS", "ROD"};
  char buf[16];
  std::snprintf(buf, sizeof buf, "%s%02d%02d", kSeries[lot % 5], 1 + lot % 12, 16 + lot / 5);
  return buf;
}

// The account that holds an asset: its currency's account, a second PLN account for some.
const char* accountOf(int asset, int n) {
  const char* currency = currencyOf(asset);
  if (currency[0] == 'U') return "acc-usd";
  if (currency[0] == 'E') return "acc-eur";
  // Only PLN assets reach this point. Asset 8 goes to acc-ike when n is a multiple of 3 (n=9) and
  // to acc-pln otherwise (n=10).
  if (asset % 8 == 0 && n % 3 == 0) return "acc-ike";
  return asset % 8 == 2 ? "acc-ikze" : "acc-pln";
}

// Aborts rather than throwing, so a failed step stops any program building the image.
void check(const Json& envelope) {
  if (envelope.contains("error")) {
    std::fprintf(stderr, "fixture: %s\n", envelope["error"].dump().c_str());
    std::abort();
  }
}

}  // namespace

std::vector<std::uint8_t> makeNetWorthImage(int transactions) {
  auto engine = std::make_unique<Engine>(makeSeededRandom(11));
  // Starts from no image and builds everything through engine calls, checking each envelope.
  check(engine->open(nullptr, 0));
  check(engine->call("db.migrate", Json::object()));
  Json accounts = Json::array();
  for (const auto& a : kAccounts)
    accounts.push_back(
        {{"id", a.id}, {"name", a.id}, {"institution", "Bank"}, {"type", a.type}, {"currency", a.currency}});
  check(engine->call("rows.insert", {{"table", "accounts"}, {"values", accounts}, {"now", kNow}}));
  Json assets = Json::array();
  // Every fifth asset is an ETF; odd ones carry region USA, even ones Polska.
  for (int i = 0; i < kMarketAssets; ++i)
    assets.push_back({{"id", "a" + std::to_string(i)},
                      {"ticker", ticker(i)},
                      {"name", ticker(i)},
                      {"type", i % 5 == 0 ? "ETF" : "STOCK"},
                      {"metadata", {{"dimensions", {{"region", i % 2 ? "USA" : "Polska"}, {"assetClass", "Akcje"}}}}}});
  for (int i = 0; i < kBondAssets; ++i)
    assets.push_back(
        {{"id", "b" + std::to_string(i)}, {"ticker", bondTicker(i)}, {"name", bondTicker(i)}, {"type", "BOND"}});
  check(engine->call("rows.insert", {{"table", "assets"}, {"values", assets}, {"now", kNow}}));
  Json cache = Json::array({{{"ticker", "USDPLN=X"}, {"price", 3.6412}, {"currency", "PLN"}, {"timestamp", kNow}},
                            {{"ticker", "EURPLN=X"}, {"price", 4.2231}, {"currency", "PLN"}, {"timestamp", kNow}}});
  check(engine->call("rows.insert", {{"table", "marketCache"}, {"values", cache}, {"now", kNow}}));

  Json rows = Json::array();
  // Twenty years of 365 days each, with leap days ignored.
  const std::int64_t span = 20LL * 365 * kDay;
  for (int n = 0; n < transactions; ++n) {
    // Multiplying before dividing spreads the dates evenly without losing precision. At 100000
    // transactions the product stays near 6.3e17, inside int64. The middle transaction lands ten
    // such years after kStart.
    std::int64_t date = kStart + span * n / transactions;
    // Truncates to UTC midnight; kStart is itself a whole day.
    date -= date % kDay;
    // In each ten rows, kind 0 is a deposit, 5 a withdrawal, 4 a sell and 7 a dividend. Kind 9 is
    // a bond buy in one decade of three and a market buy otherwise, and the rest are market buys.
    // So 10,000 rows hold 1,000 dividends.
    int kind = n % 10;
    Json row = {{"date", date}, {"fee", 0}, {"fxRate", 1}};
    if (kind == 0 || kind == 5) {  // cash in and out of each account in turn
      // Rows 0..9 use acc-pln, 10..19 use acc-ike, and so on, returning to acc-pln at 50.
      const AccountSpec& account = kAccounts[(n / 10) % 5];
      row.update({{"assetId", ""},
                  {"accountId", account.id},
                  {"type", kind == 0 ? "DEPOSIT" : "WITHDRAWAL"},
                  {"quantity", 1},
                  {"price", kind == 0 ? 2500.0 + n % 700 : 310.25},
                  {"currency", account.currency}});
    } else if (kind == 9 && (n / 10) % 3 == 0) {  // a bond lot bought now and then
      // A new bond is chosen every 30 rows: n=39 buys b1, held on acc-ike because 1 is odd.
      int lot = (n / 30) % kBondAssets;
      row.update({{"assetId", "b" + std::to_string(lot)},
                  {"accountId", lot % 2 ? "acc-ike" : "acc-pln"},
                  {"type", "BUY"},
                  {"quantity", 10 + n % 7},
                  {"price", 100},
                  {"currency", "PLN"}});
    } else {
      // For n=13 the sum is 91+1, giving asset 12 in PLN. For n=14 it is 99%40, giving asset 19 in
      // EUR, sold 2 at a time since 14%10 is 4.
      int asset = (n * 7 + n / 10) % kMarketAssets;
      const char* currency = currencyOf(asset);
      // Prices run from 20 to 119.6 in steps of 0.1.
      double price = 20 + (n % 997) / 10.0;
      std::string type = kind == 4 ? "SELL" : kind == 7 ? "DIVIDEND" : "BUY";
      row.update({{"assetId", "a" + std::to_string(asset)},
                  {"accountId", accountOf(asset, n)},
                  {"type", type},
                  {"quantity", type == "SELL"       ? 2
                               : type == "DIVIDEND" ? 1
                                                    : 5 + n % 4},
                  {"price", type == "DIVIDEND" ? 12.4 : price},
                  {"currency", currency},
                  {"fxRate", currency[0] == 'U'   ? 3.9
                             : currency[0] == 'E' ? 4.3
                                                  : 1.0},
                  {"fee", type == "BUY" ? 4.9 : 0}});
    }
    row["id"] = "t" + std::to_string(n);
    rows.push_back(std::move(row));
  }
  check(engine->call("rows.insert", {{"table", "transactions"}, {"values", rows}, {"now", kNow}}));
  std::vector<std::uint8_t> image;
  check(engine->exportImage(image));
  return image;
}

// Answers cover only the market tickers T000..T039 and no bonds. Each price is 25 plus 1.5 per
// index (T010 at 40), in its asset's currency and dated the day before today.
Json netWorthArguments() {
  Json answers = Json::object();
  for (int i = 0; i < kMarketAssets; ++i)
    answers[ticker(i)] = {{"price", 25 + i * 1.5},
                          {"currency", currencyOf(i)},
                          {"asOfDate", "2025-12-05"},
                          {"source", "own:sheet"},
                          {"stale", false}};
  return {{"today", "2025-12-06"}, {"now", kNow}, {"answers", answers}};
}

}  // namespace vexilor::bench
