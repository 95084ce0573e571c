// The demo's invented portfolio written into a fresh database, its dates following the clock.
#include "demo/demo_seed.h"

#include <chrono>
#include <map>
#include <stdexcept>

#include "accounts/limits.h"
#include "dates/dates.h"
#include "demo/demo_data.h"
#include "prices/price_store.h"
#include "settings/settings.h"
#include "sheet/sheet_template.h"
#include "util/decimal.h"

namespace vexilor::demo {
namespace {

using std::chrono::sys_days;
using std::chrono::year_month_day;

// Example: March 2024 gives index 2024*12+2 = 24290, and fromIndex(24290) gives 24290/12 = 2024
// with remainder 2, month 3. Indices can therefore be shifted by whole months with plain addition.
struct YearMonth {
  int year;
  int month;  // 1..12
  int index() const { return year * 12 + (month - 1); }
  static YearMonth fromIndex(int index) { return {index / 12, index % 12 + 1}; }
};

// Throws invalid_argument for a date parseCalendarDate rejects, which aborts the whole seeding.
YearMonth monthOf(const std::string& date) {
  auto ymd = dates::parseCalendarDate(date);
  if (!ymd) throw std::invalid_argument("Invalid time value");
  return {static_cast<int>(ymd->year()), static_cast<int>(static_cast<unsigned>(ymd->month()))};
}

// Example: 31 March 2024 is a Sunday, so the result is 2024-03-29. The day count since the epoch
// is turned into milliseconds before formatting.
std::string lastWeekdayOf(YearMonth ym) {
  using namespace std::chrono;
  sys_days last = sys_days(year(ym.year) / month(static_cast<unsigned>(ym.month)) / std::chrono::last);
  weekday wd{last};
  if (wd == Saturday) last -= days(1);
  if (wd == Sunday) last -= days(2);
  return dates::toIsoDate(static_cast<std::int64_t>(last.time_since_epoch().count()) * dates::kMsPerDay);
}

// Returns the inserted record. Callers read its "id" to link later rows.
Json insert(db::Rows& rows, const char* table, const Json& record, std::int64_t now) {
  return rows.insert(db::requireTable(table), record, now);
}

// Maps each catalog field to its column header, stored in the price source's sheet mapping.
Json catalogColumns() {
  Json columns = Json::object();
  for (const auto& header : market::kCatalogTabHeaders) columns[std::string(header.field)] = std::string(header.header);
  return columns;
}

// Prices of the ceny tab: {ticker: {price, currency}}.
std::map<std::string, std::pair<std::string, std::string>> readPrices() {
  std::map<std::string, std::pair<std::string, std::string>> prices;
  // Only the ceny tab of the embedded demo CSV is read here.
  std::string_view body = market::sheetTabBody(kDemoPricesCsv, "ceny", std::nullopt);
  std::size_t start = 0;
  bool header = true;
  while (start < body.size()) {
    std::size_t end = body.find('\n', start);
    if (end == std::string_view::npos) end = body.size();
    std::string line(body.substr(start, end - start));
    start = end + 1;
    // Strips the carriage return of CRLF lines, so the last cell does not end in '\r'.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    // The first non-empty line is the header and is skipped.
    if (header) {
      header = false;
      continue;
    }
    std::vector<std::string> cells;
    std::size_t from = 0;
    // A plain split on every comma, with no quoting. A cell holding a comma would shift the cells
    // after it.
    for (std::size_t comma; (comma = line.find(',', from)) != std::string::npos; from = comma + 1)
      cells.push_back(line.substr(from, comma - from));
    cells.push_back(line.substr(from));
    // Rows with fewer than three cells are skipped. A ticker seen twice keeps its last row.
    if (cells.size() >= 3) prices[cells[0]] = {cells[1], cells[2]};
  }
  return prices;
}

}  // namespace

// Example: "2023-06-15" with shift 3 lands in September 2023, whose last day is a Saturday, giving
// "2023-09-29".
std::string shiftMonthEnd(const std::string& date, std::int64_t shift) {
  return lastWeekdayOf(YearMonth::fromIndex(monthOf(date).index() + static_cast<int>(shift)));
}

// Example: months = 12 runs n from 1 to 11. That adds six DEMOSWIAT entries (odd n), four
// DEMOOBLIG entries (n 1, 4, 7, 10) and three DEMOUSA entries (n 2, 6, 10): 19 entries with the
// six fixed ones. A month the history does not cover is skipped later, when no close is found for
// it.
std::vector<PlannedPurchase> demoPurchasePlan(int months) {
  std::vector<PlannedPurchase> plan = {{"makler", "DEMOUSA", 1, 3000},   {"makler", "DEMOEUROPA", 1, 1500},
                                       {"makler", "DEMOEM", 2, 1500},    {"makler", "DEMOPOLSKA", 6, 1200},
                                       {"makler", "DEMOZLOTO", 9, 1000}, {"general", "DEMOTECH", 12, 800}};
  for (int n = 1; n <= months - 1; ++n) {
    if (n % 2 == 1) plan.push_back({"ike", "DEMOSWIAT", n, 1000});
    if (n % 3 == 1) plan.push_back({"ike", "DEMOOBLIG", n, 600});
    if (n % 4 == 2) plan.push_back({"makler", "DEMOUSA", n, 800});
  }
  return plan;
}

Json seedDemoData(sqlite::Connection& db, db::Rows& rows, std::int64_t now, std::int64_t localOffsetMinutes,
                  const std::string& sheetsHost) {
  // 1. The three tabs, read by the template's own parsers.
  Json catalog = market::parseCatalogTab(kDemoCatalogCsv, Json::object(), std::nullopt);
  Json history = market::parseHistoryTab(kDemoHistoryCsv, "historia_mies", std::nullopt, std::string("."));
  const auto prices = readPrices();

  // 2. The month shift: the last history month becomes the month before the current local month.
  const std::string today = dates::todayLocal(now, localOffsetMinutes);
  // The first and last history months as month indices. `months` counts every month between them,
  // including months with no rows.
  int firstIndex = INT32_MAX, lastIndex = INT32_MIN;
  for (const Json& row : history["rows"]) {
    const int index = monthOf(row["date"].get<std::string>()).index();
    firstIndex = std::min(firstIndex, index);
    lastIndex = std::max(lastIndex, index);
  }
  const int months = lastIndex - firstIndex + 1;
  // Example: with today in May 2025 (index 24304), the target is April 2025 (24303). If the last
  // history month is December 2024 (24299), shift is 4, and every history date moves four months
  // forward.
  const int shift = (monthOf(today).index() - 1) - lastIndex;
  // Month n counted from the first history month (n = 0), after the shift, as its last weekday.
  auto monthDate = [&](int n) { return lastWeekdayOf(YearMonth::fromIndex(firstIndex + n + shift)); };

  // 4.1 The general account becomes the demo's.
  Json general = rows.select(db::requireTable("accounts"), {{"name", "Ogólne"}}, nullptr, 1);
  std::string generalId;
  if (!general.empty()) {
    generalId = general[0]["id"];
    rows.update(db::requireTable("accounts"), {{"id", generalId}}, {{"name", "DEMO Ogólne"}, {"updatedAt", now}});
  }

  // 4.2-4.3 Sub-portfolios and accounts.
  const std::string core = insert(rows, "subPortfolios", {{"name", "DEMO Emerytura"}, {"color", nullptr}}, now)["id"];
  const std::string satellite =
      insert(rows, "subPortfolios", {{"name", "DEMO Satelita"}, {"color", "#d97706"}}, now)["id"];
  auto account = [&](const char* name, const char* type) {
    return insert(rows, "accounts",
                  {{"name", name}, {"institution", "DEMO Dom Maklerski"}, {"type", type}, {"currency", "PLN"}},
                  now)["id"]
        .get<std::string>();
  };
  const std::string makler = account("DEMO Makler", "REGULAR");
  const std::string ike = account("DEMO IKE", "IKE");
  if (generalId.empty()) generalId = makler;
  const std::map<std::string, std::string> accountOf = {{"makler", makler}, {"ike", ike}, {"general", generalId}};

  // 4.4 The price source: the demo sheet's ceny tab.
  Json roles = {{"ceny", "1"}, {"katalog", "2"}, {"historia_mies", "3"}};
  Json mapping = {
      {"tickerColumn", "Ticker"},
      {"priceColumn", "Cena"},
      {"dateColumn", "Data"},
      {"currencyColumn", "Waluta"},
      {"delimiter", ","},
      {"hasHeader", true},
      {"sheet", {{"key", kDemoSheetKey}, {"roles", roles}, {"version", 1}, {"catalogColumns", catalogColumns()}}},
      {"factor", "1"},
      {"decimalSeparator", "."}};
  const std::string sourceId =
      insert(rows, "priceSources",
             {{"name", kDemoSourceName},
              {"kind", "sheet"},
              {"urlTemplate", market::publishedSheetCsvUrl(kDemoSheetKey, std::string("1"), sheetsHost)},
              {"mapping", mapping},
              {"assetTypes", Json::array({"ETF", "STOCK", "COMMODITY"})},
              {"tickerMap", Json::object()},
              {"position", 1},
              {"lastAttemptAt", now},
              // The current prices below are the sheet's answer: read now, so the price status
              // counts them as the prices the user sees rather than as never checked.
              {"lastSuccessAt", now},
              {"lastError", nullptr},
              {"activeRows", static_cast<std::int64_t>(prices.size())},
              {"historyReadAt", now}},
             now)["id"];

  // 4.5 The catalogue and one asset per entry.
  auto source = market::loadPriceSource(db, sourceId);
  if (!source) throw std::runtime_error("the demo price source was not stored");
  market::importCatalogTab(db, *source, kDemoCatalogCsv, now);
  std::map<std::string, std::string> assetOf, subPortfolioOf;
  for (const Json& entry : catalog["entries"]) {
    const std::string ticker = entry["ticker"];
    // Only these two tickers go to the satellite sub-portfolio; every other entry goes to the core
    // one.
    const bool isSatellite = ticker == "DEMOZLOTO" || ticker == "DEMOTECH";
    // A missing or null listing currency falls back to PLN, and a missing or null type falls back
    // to STOCK.
    const Json currency = entry.contains("listingCurrency") && !entry["listingCurrency"].is_null()
                              ? entry["listingCurrency"]
                              : Json("PLN");
    Json metadata = {
        {"currency", currency}, {"exchange", "DEMO"}, {"dimensions", entry.value("dimensions", Json::object())}};
    Json asset = insert(rows, "assets",
                        {{"ticker", ticker},
                         {"name", entry["name"]},
                         {"type", entry.contains("type") && !entry["type"].is_null() ? entry["type"] : Json("STOCK")},
                         {"subPortfolioId", isSatellite ? satellite : core},
                         {"metadata", metadata}},
                        now);
    assetOf[ticker] = asset["id"];
    subPortfolioOf[ticker] = isSatellite ? satellite : core;
  }

  // 4.6 The monthly history with shifted dates.
  Json shifted = Json::array();
  std::map<std::pair<std::string, std::string>, std::string> closeAt;
  for (Json row : history["rows"]) {
    // The close is keyed by ticker and shifted date. It is kept as text, whether the sheet gave a
    // string or a number, so that Decimal::fromText can read it for the purchases.
    row["date"] = shiftMonthEnd(row["date"].get<std::string>(), shift);
    closeAt[{row["ticker"], row["date"]}] =
        row["close"].is_string() ? row["close"].get<std::string>() : row["close"].dump();
    shifted.push_back(std::move(row));
  }
  // The shifted rows are stored with the "sheet" origin.
  market::upsertPriceHistory(db, shifted, "sheet");

  // 4.7 Current prices in the market cache, each one answered by the sheet; so is the benchmark,
  // whose closes the sheet's history tab gave.
  std::vector<market::TickerStatus> answered{{kDemoBenchmark, "ok", std::nullopt}};
  for (const auto& [ticker, price] : prices) answered.push_back({ticker, "ok", std::nullopt});
  market::savePriceStatuses(db, sourceId, answered, now);
  // The price text is converted through Decimal to the double the cache stores. The asOfDate is
  // today's local date.
  for (const auto& [ticker, price] : prices)
    insert(rows, "marketCache",
           {{"ticker", ticker},
            {"price", Decimal::fromText(price.first).toDouble()},
            {"currency", price.second},
            {"timestamp", now},
            {"asOfDate", today},
            {"source", "own:" + sourceId}},
           now);

  // 4.8 The purchases, each with its automatic deposit.
  int purchases = 0;
  for (const PlannedPurchase& entry : demoPurchasePlan(months)) {
    const std::string date = monthDate(entry.month);
    // A plan entry is skipped when its ticker has no close on that shifted date, or is not in the
    // catalogue.
    auto close = closeAt.find({entry.ticker, date});
    auto asset = assetOf.find(entry.ticker);
    if (close == closeAt.end() || asset == assetOf.end()) continue;
    const Decimal price = Decimal::fromText(close->second);
    const Decimal amount(entry.amount);
    // Example: amount 1000 at price 280 gives 3.57. If rounding yields 4, then 4*280 = 1120
    // exceeds 1000 and the quantity drops to 3, so the cost never exceeds the planned amount.
    Decimal quantity = (amount / price).toDecimalPlaces(0);
    if (quantity * price > amount) quantity = quantity - Decimal(1);
    // A price above the planned amount leaves a quantity of zero, and that entry is skipped.
    if (quantity.sign() <= 0) continue;
    const Decimal cost = price * quantity;
    // The trade falls at the fixed kDemoTradeTimeMs after midnight of that day. The date comes
    // from lastWeekdayOf, so it always parses.
    const std::int64_t at = *dates::parseIsoDate(date) + kDemoTradeTimeMs;
    Json buy = insert(rows, "transactions",
                      {{"assetId", asset->second},
                       {"accountId", accountOf.at(entry.account)},
                       {"type", "BUY"},
                       {"date", at},
                       {"quantity", quantity.toDouble()},
                       {"price", price.toDouble()},
                       {"currency", "PLN"},
                       {"fxRate", 1},
                       {"fee", 0},
                       {"notes", nullptr},
                       {"subPortfolioId", subPortfolioOf.at(entry.ticker)}},
                      now);
    // A deposit of quantity 1 at the purchase's cost funds exactly that purchase. fundedTxId links
    // it to the BUY, and it carries an empty asset.
    insert(rows, "transactions",
           {{"assetId", ""},
            {"accountId", accountOf.at(entry.account)},
            {"type", "DEPOSIT"},
            {"date", at},
            {"quantity", 1},
            {"price", cost.toDouble()},
            {"currency", "PLN"},
            {"fxRate", 1},
            {"fee", 0},
            {"notes", "Dopłata do zakupu"},
            {"subPortfolioId", subPortfolioOf.at(entry.ticker)},
            {"fundedTxId", buy["id"]}},
           now);
    // Each counted purchase has exactly one deposit, so the summary reports the same count for
    // both.
    ++purchases;
  }

  // 4.9 The strategy, its targets and where each may be bought.
  const std::string strategy =
      insert(rows, "rebalancingStrategies", {{"name", "DEMO strategia"}, {"isActive", 1}}, now)["id"];
  // The targets add up to 100. DEMOTECH is held but has no target.
  const std::pair<const char*, const char*> targets[] = {{"DEMOSWIAT", "35"}, {"DEMOUSA", "20"},   {"DEMOEUROPA", "10"},
                                                         {"DEMOEM", "10"},    {"DEMOPOLSKA", "5"}, {"DEMOOBLIG", "15"},
                                                         {"DEMOZLOTO", "5"}};
  int order = 0;
  for (const auto& [ticker, percent] : targets)
    insert(rows, "rebalancingTargets",
           {{"strategyId", strategy}, {"ticker", ticker}, {"targetPct", percent}, {"displayOrder", order++}}, now);
  // Every target ticker is marked available in the makler and IKE accounts, and never in the
  // general one.
  for (const std::string& accountId : {makler, ike})
    for (const auto& [ticker, percent] : targets)
      insert(rows, "rebalancingAvailability", {{"accountId", accountId}, {"ticker", ticker}}, now);

  // 4.10-4.11 The IKE limit of this year and the benchmark.
  accounts::saveRetirementLimit(db, "IKE", "10000", monthOf(today).year, now);
  settings::writeSetting(db, "benchmark_ticker", kDemoBenchmark);

  return Json{{"purchases", purchases}, {"deposits", purchases}, {"historyRows", shifted.size()}, {"shift", shift}};
}

}  // namespace vexilor::demo
