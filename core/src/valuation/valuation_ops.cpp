// Valuation: net worth, scope, cash effects and manual prices.
//
//   valuation.pricesNeeded    (read)  {subPortfolioId?} -> [{ticker, type, liability}]: the tickers whose
//                                     latest market price the page asks the market-data service for, in order
//   valuation.netWorth        (read)  {subPortfolioId?, today, now, answers: {ticker: {price, currency, asOfDate?,
//                                     source?, stale?} | {error}}} -> the whole breakdown with its allocations,
//                                     debt ratio, validation and stale currencies
//   valuation.scope           (read)  {subPortfolioId?} -> ids of the in-scope assets, transactions, cash accounts
//                                     and of the transactions in cash scope
//   valuation.cashEffect      (read)  {transaction, account} -> money | null
//   valuation.cashBalanceAt   (read)  {accountId, date} -> money (the account's cash at the end of that UTC day)
//   valuation.saveManualPrice (write) {ticker, date, close: money, now, localOffsetMinutes} -> null
//   valuation.latestManualPrices (read) {tickers} -> {ticker: {close: money, date}}
#include "api/engine.h"
#include "api/record_json.h"
#include "bonds/bonds_ops.h"
#include "dates/dates.h"
#include "util/error.h"
#include "valuation/engines.h"
#include "valuation/error_codes.h"
#include "valuation/manual_prices.h"
#include "valuation/store.h"

namespace vexilor {
namespace {

using namespace valuation;

constexpr std::int64_t kStaleRateMs = 172'800'000;

std::optional<std::string> optionalId(const Json& args) {
  Json v = argOptional(args, "subPortfolioId");
  if (v.is_null()) return std::nullopt;
  if (!v.is_string())
    throw CoreError(error_code::kInvalidArgument, "Argument subPortfolioId must be a string",
                    Json{{"subPortfolioId", "must be a string"}});
  return v.get<std::string>();
}

Json text(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }
Json money(const std::optional<Money>& v) { return v ? v->toJson() : Json(nullptr); }

Json positionJson(const Position& p) {
  Json out{{"asset", toJson(*p.asset)},
           {"quantity", p.quantity.toString()},
           {"averagePrice", p.averagePrice.toJson()},
           {"currentPrice", money(p.currentPrice)},
           {"currentTotalValue", money(p.currentTotalValue)},
           {"unrealizedPnL", money(p.unrealizedPnL)},
           {"unrealizedPnLPercentage",
            p.unrealizedPnLPercentage ? Json(p.unrealizedPnLPercentage->toString()) : Json(nullptr)},
           {"valueMissing", p.valueMissing ? Json(std::string(*p.valueMissing)) : Json(nullptr)}};
  if (p.priceInfo) {
    out["priceAsOf"] = text(p.priceInfo->asOf);
    out["priceSource"] = p.priceInfo->source;
    out["priceStale"] = p.priceInfo->stale;
  }
  return out;
}

Json valuationJson(const PortfolioValuation& v) {
  Json positions = Json::array();
  for (const auto& p : v.positions) positions.push_back(positionJson(p));
  return Json{{"positions", positions},
              {"totalValue", v.totalValue.toJson()},
              {"totalCost", v.totalCost.toJson()},
              {"totalPnL", v.totalPnL.toJson()},
              {"totalPnLPercentage", v.totalPnLPercentage.toString()},
              {"incomplete", v.incomplete},
              {"currency", v.currency},
              {"timestamp", v.timestamp}};
}

Json allocationJson(const Allocation& a) {
  Json out = Json::object();
  for (const auto& [key, value] : a) out[key] = value.toJson();
  return out;
}

Json breakdownJson(const NetWorthBreakdown& b, NetWorthEngine& engine, const std::vector<CachedRate>& rates,
                   std::int64_t now) {
  Json accounts = Json::object();
  for (const auto& [id, v] : b.accountValuations) accounts[id] = valuationJson(v);
  Json liabilities = Json::array();
  for (const auto& l : b.liabilityBreakdown)
    liabilities.push_back({{"account", toJson(*l.account)},
                           {"currentBalance", l.currentBalance.toJson()},
                           {"currency", l.account->currency}});
  Json manual = Json::array();
  for (const auto& m : b.manualLiabilityPositions)
    manual.push_back({{"asset", toJson(*m.asset)}, {"currentValue", m.currentValue.toJson()}});
  Json cash = Json::array();
  for (const auto& c : b.cashBreakdown)
    cash.push_back({{"account", toJson(*c.account)},
                    {"balance", c.balance.toJson()},
                    {"currency", c.account->currency},
                    {"balanceInBase", money(c.balanceInBase)},
                    {"lastMovementDate", text(c.lastMovementDate)},
                    {"missingRate", text(c.missingRate)}});
  Json dimensions = Json::object();
  for (const auto& [key, a] : b.assetsByDimension) dimensions[key] = allocationJson(a);
  Json inventory = Json::object();
  for (const auto& e : b.inventory) {
    Json rows = Json::array();
    for (const auto& r : e.breakdown) {
      Json row{{"accountId", r.accountId},
               {"accountName", r.accountName},
               {"quantity", r.quantity.toString()},
               {"currentValue", r.currentValue.toJson()}};
      if (r.bond) {
        Json bond = bonds::holdingJson(r.bond->holding);
        bond["netPerBond"] = money(r.netPerBond);
        row["bond"] = bond;
      }
      rows.push_back(row);
    }
    inventory[e.assetId] = {{"assetId", e.assetId},
                            {"ticker", e.ticker},
                            {"totalQuantity", e.totalQuantity.toString()},
                            {"breakdown", rows}};
  }
  Json bondDetails = Json::object();
  for (const auto& [id, v] : b.bonds.details) {
    Json details = bonds::holdingJson(v.details);
    details["accrued"] = Money::fromDecimal(v.accrued, "PLN").toJson();
    details["dataAsOf"] = text(b.bonds.dataAsOf);
    Json unrecorded = Json::array();
    for (const auto& p : v.unrecorded)
      unrecorded.push_back(
          {{"date", bonds::dayText(p.date)}, {"amount", Money::fromDecimal(p.amount, "PLN").toJson()}});
    details["unrecordedPayouts"] = std::move(unrecorded);
    Json byAccount = Json::object();
    for (const auto& [account, holding] : v.byAccount) byAccount[account] = bonds::holdingJson(holding);
    details["byAccount"] = std::move(byAccount);
    bondDetails[id] = std::move(details);
  }

  // Currencies whose rate is missing or older than two days: the page refreshes them.
  std::map<std::string, std::int64_t> rateTimes;
  for (const auto& r : rates) rateTimes[r.currency] = r.timestamp;
  std::set<std::string> stale;
  auto consider = [&](const std::string& currency) {
    if (currency.empty() || currency == "PLN") return;
    auto it = rateTimes.find(currency);
    if (it == rateTimes.end() || now - it->second > kStaleRateMs) stale.insert(currency);
  };
  for (const auto& p : b.assetValuation.positions)
    consider(p.currentPrice ? p.currentPrice->currency() : p.averagePrice.currency());
  for (const auto& c : b.cashBreakdown) consider(c.account->currency);

  ValidationResult validation = NetWorthEngine::validateNetWorthCalculation(b);
  return Json{{"totalAssets", b.totalAssets.toJson()},
              {"totalLiabilities", b.totalLiabilities.toJson()},
              {"totalNetWorth", b.totalNetWorth.toJson()},
              {"totalCash", b.totalCash.toJson()},
              {"assetValuation", valuationJson(b.assetValuation)},
              {"accountValuations", accounts},
              {"failedAccountValuations",
               Json(std::vector<std::string>(b.failedAccountValuations.begin(), b.failedAccountValuations.end()))},
              {"liabilityBreakdown", liabilities},
              {"manualLiabilityPositions", manual},
              {"cashBreakdown", cash},
              {"assetsByDimension", dimensions},
              {"inventory", inventory},
              {"bondDetails", bondDetails},
              {"timestamp", b.timestamp},
              {"subPortfolioId", text(b.subPortfolioId)},
              {"assetAllocation", allocationJson(engine.calculateAssetAllocation(b))},
              {"currencyAllocation", allocationJson(engine.calculateCurrencyAllocation(b))},
              {"debtToAssetRatio", engine.calculateDebtToAssetRatio(b).toString()},
              {"netWorthGrowth", {{"growthAmount", Money::zero("PLN").toJson()}, {"growthPercentage", 0}}},
              {"validation", {{"isValid", validation.isValid}, {"errors", validation.errors}}},
              {"staleCurrencies", Json(std::vector<std::string>(stale.begin(), stale.end()))}};
}

MarketAnswer answerFromJson(const std::string& ticker, const Json& a) {
  MarketAnswer answer;
  if (!a.is_object()) {
    answer.error = "Invalid answer for " + ticker;
    return answer;
  }
  if (a.contains("error") && !a["error"].is_null()) {
    answer.error = a["error"].is_string() ? a["error"].get<std::string>() : a["error"].dump();
    return answer;
  }
  if (a.contains("price") && !a["price"].is_null()) {
    try {
      answer.price = decimalFromJson(a["price"]);
    } catch (const std::exception&) {
      answer.price.reset();
    }
  }
  auto str = [&](const char* f) -> std::optional<std::string> {
    if (a.contains(f) && a[f].is_string()) return a[f].get<std::string>();
    return std::nullopt;
  };
  answer.currency = str("currency");
  answer.asOfDate = str("asOfDate");
  answer.source = str("source");
  if (a.contains("stale") && a["stale"].is_boolean()) answer.stale = a["stale"].get<bool>();
  return answer;
}

struct Loaded {
  std::vector<Account> accounts;
  std::vector<Asset> assets;
  std::vector<Transaction> transactions;
};

Loaded load(const sqlite::Connection& db) { return {loadAccounts(db), loadAssets(db), loadTransactions(db)}; }
// What the price list and the breakdown read: the transactions without their ids, notes and times.
Loaded loadForValuation(const sqlite::Connection& db) {
  return {loadAccounts(db), loadAssets(db), loadValuationTransactions(db)};
}

PlnRateLookup rateLookup(const sqlite::Connection& db) {
  auto rates = std::make_shared<PlnRates>(db);
  auto cache = std::make_shared<std::map<std::pair<std::string, std::int64_t>, std::optional<Decimal>>>();
  return [rates, cache](std::string_view currency, std::int64_t dateMs) {
    auto key = std::make_pair(std::string(currency), utcDay(dateMs));
    auto it = cache->find(key);
    if (it == cache->end()) it = cache->emplace(key, rates->rate(currency, dateMs)).first;
    return it->second;
  };
}

}  // namespace

void registerValuationOperations(Registry& registry) {
  registry.add("valuation.pricesNeeded", Access::Read, [](Context& ctx, const Json& args) {
    Loaded data = loadForValuation(ctx.db());
    Scope scope(data.accounts, data.assets, data.transactions, optionalId(args));
    Json out = Json::array();
    for (const auto& request : neededMarketPrices(scope, data.transactions))
      out.push_back(
          {{"ticker", request.asset->ticker}, {"type", request.asset->type}, {"liability", request.liability}});
    return out;
  });

  registry.add("valuation.netWorth", Access::Read, [](Context& ctx, const Json& args) {
    std::string today = argString(args, "today");
    if (!dates::parseIsoDate(today)) throw CoreError(error_code::kInvalidArgument, "Invalid date " + today);
    std::int64_t now = argInt(args, "now");
    Loaded data = loadForValuation(ctx.db());
    std::map<std::string, MarketAnswer, std::less<>> answers;
    Json given = argOptional(args, "answers");
    if (!given.is_null() && !given.is_object())
      throw CoreError(error_code::kInvalidArgument, "Argument answers must be an object",
                      Json{{"answers", "must be an object"}});
    if (given.is_object())
      for (const auto& [ticker, answer] : given.items()) answers.emplace(ticker, answerFromJson(ticker, answer));
    std::vector<std::string> tickers;
    for (const auto& a : data.assets) tickers.push_back(a.ticker);
    auto manual = latestManualPrices(ctx.db(), tickers);

    NetWorthEngine engine("PLN", ctx.log, now);
    auto cached = loadCachedPlnRates(ctx.db());
    for (const auto& r : cached) engine.setExchangeRate(r.currency, "PLN", r.rate, r.timestamp);

    NetWorthInput input{&data.accounts, &data.assets, &data.transactions, optionalId(args), today, &manual, &answers};
    sqlite::Connection& db = ctx.db();
    LogSink& log = ctx.log;
    BondValuer bonds = [&db, &log](const std::vector<const Transaction*>& txs, const std::vector<const Asset*>& assets,
                                   const std::string& day) { return calculateBondValues(db, txs, assets, day, log); };
    NetWorthBreakdown breakdown = engine.calculateNetWorth(input, rateLookup(ctx.db()), bonds);
    return breakdownJson(breakdown, engine, cached, now);
  });

  registry.add("valuation.scope", Access::Read, [](Context& ctx, const Json& args) {
    Loaded data = load(ctx.db());
    Scope scope(data.accounts, data.assets, data.transactions, optionalId(args));
    Json assets = Json::array(), txs = Json::array(), cash = Json::array(), cashTxs = Json::array();
    for (const Asset* a : scope.inScopeAssets()) assets.push_back(a->id);
    for (const Transaction* t : scope.inScopeTransactions()) txs.push_back(t->id);
    for (const Account* a : scope.inScopeCashAccounts()) cash.push_back(a->id);
    for (const auto& t : data.transactions)
      if (scope.isCashTxInScope(t)) cashTxs.push_back(t.id);
    return Json{{"inScopeAssets", assets},
                {"inScopeTransactions", txs},
                {"inScopeCashAccounts", cash},
                {"cashTransactions", cashTxs}};
  });

  registry.add("valuation.cashEffect", Access::Read, [](Context& ctx, const Json& args) {
    auto effect = cashEffectOfTransaction(transactionFromJson(argValue(args, "transaction")),
                                          accountFromJson(argValue(args, "account")), rateLookup(ctx.db()));
    return effect ? effect->toJson() : Json(nullptr);
  });

  registry.add("valuation.cashBalanceAt", Access::Read, [](Context& ctx, const Json& args) {
    std::string accountId = argString(args, "accountId");
    auto account = findAccount(ctx.db(), accountId);
    if (!account) throw CoreError(codes::kNotFound, "Nie znaleziono konta.");
    return accountCashBalanceAt(*account, argInt(args, "date"), loadAccountTransactions(ctx.db(), accountId),
                                loadAssets(ctx.db()), rateLookup(ctx.db()))
        .toJson();
  });

  registry.add("valuation.saveManualPrice", Access::Write, [](Context& ctx, const Json& args) {
    std::string today = dates::todayLocal(argInt(args, "now"), argInt(args, "localOffsetMinutes"));
    saveManualPrice(ctx.db(), argString(args, "ticker"), argString(args, "date"),
                    Money::fromJson(argValue(args, "close")), today);
    return Json(nullptr);
  });

  registry.add("valuation.latestManualPrices", Access::Read, [](Context& ctx, const Json& args) {
    const Json& list = argValue(args, "tickers");
    if (!list.is_array())
      throw CoreError(error_code::kInvalidArgument, "Argument tickers must be a list",
                      Json{{"tickers", "must be a list"}});
    std::vector<std::string> tickers;
    for (const auto& t : list)
      if (t.is_string()) tickers.push_back(t.get<std::string>());
    Json out = Json::object();
    for (const auto& [ticker, close] : latestManualPrices(ctx.db(), tickers))
      out[ticker] = {{"close", close.close.toJson()}, {"date", close.date}};
    return out;
  });
}

}  // namespace vexilor
