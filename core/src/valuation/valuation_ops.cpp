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
#include <algorithm>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "api/engine.h"
#include "api/json_writer.h"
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

// Two days in milliseconds (2 × 24 × 3,600,000 = 172,800,000); a cached rate to PLN older than
// this puts its currency among the stale ones. It is passed with one added where it is used.
constexpr std::int64_t kStaleRateMs = 172'800'000;

// Reads the optional subPortfolioId. When it reads as null, the result is none, meaning no
// sub-portfolio filter. Any other non-string, such as 5, fails with an invalid-argument error
// naming the field.
std::optional<std::string> optionalId(const Json& args) {
  Json v = argOptional(args, "subPortfolioId");
  if (v.is_null()) return std::nullopt;
  if (!v.is_string())
    throw CoreError(error_code::kInvalidArgument, "Argument subPortfolioId must be a string",
                    Json{{"subPortfolioId", "must be a string"}});
  return v.get<std::string>();
}

// Each record's JSON, written once per answer however many positions repeat it.
class RecordTexts {
 public:
  // Keyed by the asset object's address, so every position built on the same Asset object shares
  // one text.
  const std::string& of(const Asset& asset) {
    return textOf(&asset, [&] { return toJson(asset); });
  }
  const std::string& of(const Account& account) {
    return textOf(&account, [&] { return toJson(account); });
  }

 private:
  // Caches by address, not by content: two equal records at different addresses get two entries.
  // The records must stay in place for the cache's life. The returned reference stays valid as
  // more records are added, because unordered_map never moves its elements. The dump is compact,
  // keeps non-ASCII as is, and replaces invalid UTF-8 instead of throwing.
  template <typename Make>
  const std::string& textOf(const void* record, Make make) {
    auto it = texts_.find(record);
    if (it == texts_.end())
      it = texts_.emplace(record, make().dump(-1, ' ', false, Json::error_handler_t::replace)).first;
    return it->second;
  }
  // Each record's address mapped to its serialized JSON, filled on first request.
  std::unordered_map<const void*, std::string> texts_;
};

// The asset goes in as its cached JSON text, appended raw after the key. Optional money and
// percentage values become null when absent.
void writePosition(JsonWriter& w, RecordTexts& records, const Position& p) {
  w.beginObject();
  w.key("asset");
  w.out += records.of(*p.asset);
  w.key("quantity");
  w.string(p.quantity.toString());
  w.key("averagePrice");
  w.money(p.averagePrice);
  w.key("currentPrice");
  w.optMoney(p.currentPrice);
  w.key("currentTotalValue");
  w.optMoney(p.currentTotalValue);
  w.key("unrealizedPnL");
  w.optMoney(p.unrealizedPnL);
  w.key("unrealizedPnLPercentage");
  // The percentage is a Decimal written as a string, as quantities are, so no precision is lost to
  // a JSON number.
  if (p.unrealizedPnLPercentage)
    w.string(p.unrealizedPnLPercentage->toString());
  else
    w.null();
  w.key("valueMissing");
  if (p.valueMissing)
    w.string(*p.valueMissing);
  else
    w.null();
  // The three price keys appear only when the position has price info; without it they are absent
  // rather than null.
  if (p.priceInfo) {
    w.key("priceAsOf");
    w.optString(p.priceInfo->asOf);
    w.key("priceSource");
    w.string(p.priceInfo->source);
    w.key("priceStale");
    w.boolean(p.priceInfo->stale);
  }
  w.endObject();
}

// The same shape serves the whole asset valuation and each account's valuation.
void writeValuation(JsonWriter& w, RecordTexts& records, const PortfolioValuation& v) {
  w.beginObject();
  w.key("positions");
  w.beginArray();
  for (const auto& p : v.positions) {
    w.item();
    writePosition(w, records, p);
  }
  w.endArray();
  w.key("totalValue");
  w.money(v.totalValue);
  w.key("totalCost");
  w.money(v.totalCost);
  w.key("totalPnL");
  w.money(v.totalPnL);
  w.key("totalPnLPercentage");
  w.string(v.totalPnLPercentage.toString());
  w.key("incomplete");
  w.boolean(v.incomplete);
  w.key("currency");
  w.string(v.currency);
  w.key("timestamp");
  w.integer(v.timestamp);
  w.endObject();
}

// Each key of the allocation maps to its money object, in the allocation's own iteration order.
void writeAllocation(JsonWriter& w, const Allocation& a) {
  w.beginObject();
  for (const auto& [key, value] : a) {
    w.key(key);
    w.money(value);
  }
  w.endObject();
}

// Takes any iterable of strings, so a std::set passed here comes out sorted and without
// duplicates.
void writeStrings(JsonWriter& w, const auto& strings) {
  w.beginArray();
  for (const auto& s : strings) {
    w.item();
    w.string(s);
  }
  w.endArray();
}

// A bond holding as the bond valuation writes it (bonds::holdingJson), field by field, its object
// left open for the fields that follow.
void writeHoldingFields(JsonWriter& w, const bonds::HoldingValuation& h) {
  // Writes a PLN money object by hand, the amount as a decimal string, because these bond figures
  // are plain Decimals.
  auto pln = [&](const Decimal& amount) {
    w.out += "{\"amount\":";
    w.string(amount.toString());
    w.out += ",\"currency\":\"PLN\"}";
  };
  // An absent integer is written as null.
  auto optionalInt = [&](const std::optional<int>& v) {
    if (v)
      w.integer(*v);
    else
      w.null();
  };
  // This object is never closed here: each caller either appends more fields into it or closes it
  // with endObject.
  w.beginObject();
  w.key("status");
  w.string(bonds::statusName(h.status));
  w.key("period");
  optionalInt(h.period);
  w.key("rate");
  if (h.rate)
    w.string(h.rate->toString());
  else
    w.null();
  w.key("missingPeriod");
  optionalInt(h.missingPeriod);
  w.key("accruedPerBond");
  w.string(h.accruedPerBond.toString());
  w.key("quantity");
  w.string(h.quantity.toString());
  w.key("grossValue");
  pln(h.grossValue);
  w.key("fee");
  pln(h.fee);
  w.key("netValue");
  pln(h.netValue);
  w.key("lots");
  w.beginArray();
  for (const bonds::LotValuation& v : h.lots) {
    w.item();
    w.beginObject();
    w.key("quantity");
    w.string(v.lot.quantity.toString());
    w.key("purchaseDate");
    w.string(bonds::dayText(v.lot.purchaseDate));
    w.key("status");
    w.string(bonds::statusName(v.status));
    w.key("period");
    w.integer(v.period);
    // Unlike the holding-level rate and missingPeriod, which are written as null, a lot omits
    // these keys when they are absent.
    if (v.rate) {
      w.key("rate");
      w.string(v.rate->toString());
    }
    if (v.missingPeriod) {
      w.key("missingPeriod");
      w.integer(*v.missingPeriod);
    }
    w.key("valuePerBond");
    w.string(v.valuePerBond.toString());
    w.key("accruedPerBond");
    w.string(v.accruedPerBond.toString());
    w.key("feePerBond");
    w.string(v.feePerBond.toString());
    w.key("grossValue");
    pln(v.grossValue);
    w.key("fee");
    pln(v.fee);
    w.key("netValue");
    pln(v.netValue);
    w.endObject();
  }
  w.endArray();
  w.key("payouts");
  w.beginArray();
  for (const bonds::BondPayout& p : h.payouts) {
    w.item();
    w.beginObject();
    w.key("date");
    w.string(bonds::dayText(p.date));
    w.key("amountPerBond");
    w.string(p.amountPerBond.toString());
    w.key("quantity");
    w.string(p.quantity.toString());
    w.endObject();
  }
  w.endArray();
}

// Builds the whole netWorth answer as one text. One RecordTexts serves every section, so an
// account that appears in the liabilities, the cash rows and the valuations is serialized only
// once. The reserve of 128 KiB cuts reallocations on large portfolios.
std::string breakdownText(const NetWorthBreakdown& b, NetWorthEngine& engine, const std::vector<CachedRate>& rates,
                          const std::vector<Transaction>& leftOut, std::int64_t now) {
  JsonWriter w;
  w.out.reserve(131072);
  RecordTexts records;
  w.beginObject();
  w.key("totalAssets");
  w.money(b.totalAssets);
  w.key("totalLiabilities");
  w.money(b.totalLiabilities);
  w.key("totalNetWorth");
  w.money(b.totalNetWorth);
  w.key("totalCash");
  w.money(b.totalCash);
  w.key("assetValuation");
  writeValuation(w, records, b.assetValuation);
  w.key("accountValuations");
  w.beginObject();
  // One valuation per account id, in the map's iteration order.
  for (const auto& [id, v] : b.accountValuations) {
    w.key(id);
    writeValuation(w, records, v);
  }
  w.endObject();
  w.key("failedAccountValuations");
  writeStrings(w, b.failedAccountValuations);

  w.key("liabilityBreakdown");
  w.beginArray();
  for (const auto& l : b.liabilityBreakdown) {
    w.item();
    w.beginObject();
    w.key("account");
    w.out += records.of(*l.account);
    w.key("currentBalance");
    w.money(l.currentBalance);
    w.key("currency");
    w.string(l.account->currency);
    w.endObject();
  }
  w.endArray();
  w.key("manualLiabilityPositions");
  w.beginArray();
  for (const auto& m : b.manualLiabilityPositions) {
    w.item();
    w.beginObject();
    w.key("asset");
    w.out += records.of(*m.asset);
    w.key("currentValue");
    w.money(m.currentValue);
    w.endObject();
  }
  w.endArray();
  w.key("cashBreakdown");
  w.beginArray();
  for (const auto& c : b.cashBreakdown) {
    w.item();
    w.beginObject();
    w.key("account");
    w.out += records.of(*c.account);
    w.key("balance");
    w.money(c.balance);
    w.key("currency");
    // The code as the balance holds it: an account's stored code may be written otherwise (" usd").
    w.string(c.balance.currency());
    w.key("balanceInBase");
    w.optMoney(c.balanceInBase);
    w.key("lastMovementDate");
    w.optString(c.lastMovementDate);
    w.key("leftOut");
    // The left-out figure is written as a 64-bit integer.
    w.integer(static_cast<std::int64_t>(c.leftOut));
    w.endObject();
  }
  w.endArray();
  w.key("assetsByDimension");
  w.beginObject();
  for (const auto& [key, a] : b.assetsByDimension) {
    w.key(key);
    writeAllocation(w, a);
  }
  w.endObject();

  w.key("inventory");
  w.beginObject();
  // The inventory is an object keyed by asset id, and each entry repeats its assetId inside.
  for (const auto& e : b.inventory) {
    w.key(e.assetId);
    w.beginObject();
    w.key("assetId");
    w.string(e.assetId);
    w.key("ticker");
    w.string(e.ticker);
    w.key("totalQuantity");
    w.string(e.totalQuantity.toString());
    w.key("breakdown");
    w.beginArray();
    for (const auto& r : e.breakdown) {
      w.item();
      w.beginObject();
      w.key("accountId");
      w.string(r.accountId);
      w.key("accountName");
      w.string(r.accountName);
      w.key("quantity");
      w.string(r.quantity.toString());
      w.key("currentValue");
      w.money(r.currentValue);
      // The bond's holding object stays open after writeHoldingFields, so netPerBond lands inside
      // it, and the endObject that follows closes that bond object before the row's own endObject.
      if (r.bond) {
        w.key("bond");
        writeHoldingFields(w, r.bond->holding);
        w.key("netPerBond");
        w.optMoney(r.netPerBond);
        w.endObject();
      }
      w.endObject();
    }
    w.endArray();
    w.endObject();
  }
  w.endObject();

  w.key("bondDetails");
  w.beginObject();
  // Every bond's entry extends its still-open holding object with raw key text, then closes it.
  // dataAsOf is the same for every bond because it comes from b.bonds.
  for (const auto& [id, v] : b.bonds.details) {
    w.key(id);
    writeHoldingFields(w, v.details);
    w.out += ",\"accrued\":";
    w.money(Money::fromDecimal(v.accrued, "PLN"));
    w.out += ",\"dataAsOf\":";
    w.optString(b.bonds.dataAsOf);
    w.out += ",\"periodsTotal\":";
    if (v.periodsTotal)
      w.integer(*v.periodsTotal);
    else
      w.null();
    w.out += ",\"unrecordedPayouts\":";
    w.beginArray();
    for (const auto& p : v.unrecorded) {
      w.item();
      w.beginObject();
      w.key("date");
      w.string(bonds::dayText(p.date));
      w.key("amount");
      w.money(Money::fromDecimal(p.amount, "PLN"));
      w.endObject();
    }
    w.endArray();
    w.out += ",\"byAccount\":";
    w.beginObject();
    // Each per-account holding is closed right after it is written, since it takes no extra
    // fields.
    for (const auto& [account, holding] : v.byAccount) {
      w.key(account);
      writeHoldingFields(w, holding);
      w.endObject();
    }
    w.endObject();
    w.endObject();
  }
  w.endObject();

  // Currencies whose rate is missing, unusable or older than two days: the page refreshes them.
  std::map<std::string, std::int64_t> rateTimes;
  // With repeated rows for one currency, the last row read sets its timestamp.
  for (const auto& r : rates) rateTimes[r.currency] = r.timestamp;
  std::set<std::string> stale;
  // PLN is the base and never needs a rate; an empty code is skipped. A currency is stale when no
  // cached rate exists, when the cached one falls outside the window, or when the engine has no
  // usable rate to PLN.
  auto consider = [&](const std::string& currency) {
    if (currency.empty() || currency == "PLN") return;
    auto it = rateTimes.find(currency);
    // A rate stamped after now was stored while the clock ran ahead: it proves nothing recent.
    if (it == rateTimes.end() || !dates::isWithinLast(now, it->second, kStaleRateMs + 1) ||
        !engine.hasRateToBase(currency))
      stale.insert(currency);
  };
  // Each position can need up to three rates: the currency of its current price, the currency of
  // its average price, and any currency its cost conversion reported missing.
  for (const auto& p : b.assetValuation.positions) {
    if (p.currentPrice) consider(p.currentPrice->currency());
    // The cost is converted too: bought in another currency than it is priced in, it needs that rate.
    consider(p.averagePrice.currency());
    if (p.costRateMissing) consider(*p.costRateMissing);
  }
  // Cash balances are checked in the currency the balance holds, the same code the cash rows
  // report.
  for (const auto& c : b.cashBreakdown) consider(c.balance.currency());
  // Manual liabilities count only when their price carries a currency.
  for (const auto& m : b.manualLiabilityPositions)
    if (m.priceCurrency) consider(*m.priceCurrency);

  // Validation is static and reads only the breakdown.
  ValidationResult validation = NetWorthEngine::validateNetWorthCalculation(b);
  w.key("timestamp");
  w.integer(b.timestamp);
  w.key("subPortfolioId");
  w.optString(b.subPortfolioId);
  w.key("assetAllocation");
  writeAllocation(w, engine.calculateAssetAllocation(b));
  w.key("currencyAllocation");
  writeAllocation(w, engine.calculateCurrencyAllocation(b));
  w.key("debtToAssetRatio");
  w.string(engine.calculateDebtToAssetRatio(b).toString());
  // The growth figures here are constant: zero PLN and 0.
  w.key("netWorthGrowth");
  w.beginObject();
  w.key("growthAmount");
  w.money(Money::zero("PLN"));
  w.key("growthPercentage");
  w.integer(0);
  w.endObject();
  w.key("validation");
  w.beginObject();
  w.key("isValid");
  w.boolean(validation.isValid);
  w.key("errors");
  writeStrings(w, validation.errors);
  w.endObject();
  w.key("staleCurrencies");
  // Written from the set, so stale currencies come out sorted, each once.
  writeStrings(w, stale);
  w.key("leftOutTransactions");
  w.beginArray();
  // Only the identifying fields of each left-out row are written, with the date as its stored
  // integer.
  for (const Transaction& t : leftOut) {
    w.item();
    w.beginObject();
    w.key("id");
    w.string(t.id);
    w.key("assetId");
    w.string(t.assetId);
    w.key("accountId");
    w.string(t.accountId);
    w.key("type");
    w.string(t.type);
    w.key("date");
    w.integer(t.date);
    w.endObject();
  }
  w.endArray();
  w.endObject();
  // Moves the buffer out, so the large text is not copied.
  return std::move(w.out);
}

// Turns one answer into a MarketAnswer and never throws. A non-object becomes an error answer. A
// non-null error wins over any price, and an error that is not a string is kept as its JSON text.
// A price that fails to parse is dropped without an error, and the currency, date, source and
// stale fields are still read.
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

// Full records for the operations that need whole transactions rather than the compact rows.
struct Loaded {
  std::vector<Account> accounts;
  std::vector<Asset> assets;
  std::vector<Transaction> transactions;
};

// Reads the accounts, then the assets, then the transactions, each in the order its loader gives.
Loaded load(const sqlite::Connection& db) { return {loadAccounts(db), loadAssets(db), loadTransactions(db)}; }

// The compact rows of every transaction, kept with the open database between computations: prices
// refresh and screens are visited far more often than the transactions change, and after an edit
// only the rows written are read again.
std::shared_ptr<const ValuationRows> keptValuationRows(const sqlite::Connection& db) {
  // Kept under the key "valuation.rows" and tied to the transactions table. The first closure
  // makes a full read. The second gets the kept rows and the written row ids; per its declaration,
  // it returns none when the kept rows cannot be brought up to date.
  return db.remembered<ValuationRows>(
      "valuation.rows", {"transactions"}, [&db] { return loadValuationRows(db); },
      [&db](const ValuationRows& kept, const std::vector<std::int64_t>& written) {
        return updateValuationRows(db, kept, written);
      });
}

// The stored transactions the breakdown left out, with their ids: the damaged rows whose record
// matches one it left out. Read only when there is one, which is rare.
std::vector<Transaction> leftOutWithIds(const sqlite::Connection& db, const NetWorthBreakdown& b) {
  std::vector<Transaction> out;
  // Most breakdowns leave nothing out, so no further reads are made.
  if (b.leftOut.empty()) return out;
  std::vector<std::string> unholdable, unusableCurrencies;
  // Every transaction of an account whose currency Money cannot hold counts as damaged, so these
  // ids go to the damaged-row query.
  for (const Account& account : loadAccounts(db))
    if (!Money::canHold(account.currency)) unholdable.push_back(account.id);
  // Each distinct unusable currency among the left-out rows is collected once; a linear search
  // serves the short list.
  for (const Transaction& l : b.leftOut)
    if (isUnusableCurrency(l.currency) &&
        std::find(unusableCurrencies.begin(), unusableCurrencies.end(), l.currency) == unusableCurrencies.end())
      unusableCurrencies.push_back(l.currency);
  // Matched by their fields through one set: a whole damaged import must not cost the square of its rows.
  auto key = [](const Transaction& t) {
    // Fields are joined with a control-character separator, so assetId "ab" with accountId "c"
    // cannot match "a" with "bc". There is no id among the fields, so two damaged rows that agree
    // on all four fields both match.
    return t.assetId + '\x1f' + t.accountId + '\x1f' + t.type + '\x1f' + std::to_string(t.date);
  };
  std::unordered_set<std::string> leftOut;
  for (const Transaction& l : b.leftOut) leftOut.insert(key(l));
  // Only damaged rows whose four fields match a left-out record are returned, in the damaged
  // query's order.
  for (Transaction& t : loadDamagedTransactions(db, unholdable, unusableCurrencies))
    if (leftOut.count(key(t))) out.push_back(std::move(t));
  return out;
}

}  // namespace

void registerValuationOperations(Registry& registry) {
  // The sub-portfolio filter is applied through RowScope over the kept compact rows. Each request
  // lists its asset's ticker and type and whether it is a liability, in the order
  // neededMarketPrices gives.
  registry.add("valuation.pricesNeeded", Access::Read, [](Context& ctx, const Json& args) {
    // Asked before every breakdown: both take the same kept rows.
    auto rows = keptValuationRows(ctx.db());
    std::vector<Account> accounts = loadAccounts(ctx.db());
    std::vector<Asset> assets = loadAssets(ctx.db());
    RowScope scope(accounts, assets, *rows, optionalId(args));
    Json out = Json::array();
    for (const auto& request : neededMarketPrices(scope))
      out.push_back(
          {{"ticker", request.asset->ticker}, {"type", request.asset->type}, {"liability", request.liability}});
    return out;
  });

  registry.addText("valuation.netWorth", Access::Read, [](Context& ctx, const Json& args) {
    // today must be an ISO date; anything else is an invalid argument before any read.
    std::string today = argString(args, "today");
    if (!dates::parseIsoDate(today)) throw CoreError(error_code::kInvalidArgument, "Invalid date " + today);
    std::int64_t now = argInt(args, "now");
    std::vector<Account> accounts = loadAccounts(ctx.db());
    std::vector<Asset> assets = loadAssets(ctx.db());
    auto rowsRead = keptValuationRows(ctx.db());
    const ValuationRows& rows = *rowsRead;
    std::map<std::string, MarketAnswer, std::less<>> answers;
    // answers may be missing or null; anything else but an object is rejected.
    Json given = argOptional(args, "answers");
    if (!given.is_null() && !given.is_object())
      throw CoreError(error_code::kInvalidArgument, "Argument answers must be an object",
                      Json{{"answers", "must be an object"}});
    if (given.is_object())
      for (const auto& [ticker, answer] : given.items()) answers.emplace(ticker, answerFromJson(ticker, answer));
    std::vector<std::string> tickers;
    for (const auto& a : assets) tickers.push_back(a.ticker);
    // Manual prices are read for every asset's ticker, whatever the scope.
    auto manual = latestManualPrices(ctx.db(), tickers);

    NetWorthEngine engine("PLN", ctx.log, now);
    auto cached = loadCachedPlnRates(ctx.db());
    // The cached rates go into the engine before the calculation, each with its timestamp.
    for (const auto& r : cached) engine.setExchangeRate(r.currency, "PLN", r.rate, r.timestamp);

    NetWorthInput input{&accounts, &assets, nullptr, optionalId(args), today, &manual, &answers};
    sqlite::Connection& db = ctx.db();
    LogSink& log = ctx.log;
    // Captures the connection and the log by reference; both outlive the calculation that calls
    // it.
    BondValuer bonds = [&db, &log](const std::vector<const Transaction*>& txs, const std::vector<const Asset*>& assets,
                                   const std::string& day) { return calculateBondValues(db, txs, assets, day, log); };
    NetWorthBreakdown breakdown = engine.calculateNetWorth(input, rows, bonds);
    // Runs after the calculation, since only the breakdown knows which records it left out; each
    // one found is then logged as a warning.
    std::vector<Transaction> leftOut = leftOutWithIds(ctx.db(), breakdown);
    for (const Transaction& t : leftOut) warnLeftOut(ctx.log, t);
    return breakdownText(breakdown, engine, cached, leftOut, now);
  });

  // Uses full transactions, not the kept rows, because the answer lists transaction ids.
  registry.add("valuation.scope", Access::Read, [](Context& ctx, const Json& args) {
    Loaded data = load(ctx.db());
    Scope scope(data.accounts, data.assets, data.transactions, optionalId(args));
    Json assets = Json::array(), txs = Json::array(), cash = Json::array(), cashTxs = Json::array();
    for (const Asset* a : scope.inScopeAssets()) assets.push_back(a->id);
    for (const Transaction* t : scope.inScopeTransactions()) txs.push_back(t->id);
    for (const Account* a : scope.inScopeCashAccounts()) cash.push_back(a->id);
    // Cash scope is tested over every loaded transaction, not only those in asset scope.
    for (const auto& t : data.transactions)
      if (scope.isCashTxInScope(t)) cashTxs.push_back(t.id);
    return Json{{"inScopeAssets", assets},
                {"inScopeTransactions", txs},
                {"inScopeCashAccounts", cash},
                {"cashTransactions", cashTxs}};
  });

  // Reads no database: the effect comes only from the given transaction and account, and is null
  // when there is none.
  registry.add("valuation.cashEffect", Access::Read, [](Context&, const Json& args) {
    auto effect = cashEffectOfTransaction(transactionFromJson(argValue(args, "transaction")),
                                          accountFromJson(argValue(args, "account")));
    return effect ? effect->toJson() : Json(nullptr);
  });

  // An unknown account id fails with not-found. Only that account's transactions are loaded, with
  // every asset.
  registry.add("valuation.cashBalanceAt", Access::Read, [](Context& ctx, const Json& args) {
    std::string accountId = argString(args, "accountId");
    auto account = findAccount(ctx.db(), accountId);
    if (!account) throw CoreError(codes::kNotFound, "Nie znaleziono konta.");
    return accountCashBalanceAt(*account, argInt(args, "date"), loadAccountTransactions(ctx.db(), accountId),
                                loadAssets(ctx.db()), &ctx.log)
        .toJson();
  });

  registry.add("valuation.saveManualPrice", Access::Write, [](Context& ctx, const Json& args) {
    // Today's local date comes from now and the caller's offset in minutes, and is passed along
    // with the price's own date.
    std::string today = dates::todayLocal(argInt(args, "now"), argInt(args, "localOffsetMinutes"));
    saveManualPrice(ctx.db(), argString(args, "ticker"), argString(args, "date"),
                    Money::fromJson(argValue(args, "close")), today);
    return Json(nullptr);
  });

  registry.add("valuation.latestManualPrices", Access::Read, [](Context& ctx, const Json& args) {
    const Json& list = argValue(args, "tickers");
    // A non-list fails. Entries inside it that are not strings are skipped without error.
    if (!list.is_array())
      throw CoreError(error_code::kInvalidArgument, "Argument tickers must be a list",
                      Json{{"tickers", "must be a list"}});
    std::vector<std::string> tickers;
    for (const auto& t : list)
      if (t.is_string()) tickers.push_back(t.get<std::string>());
    Json out = Json::object();
    // Tickers without a manual price are absent from the result object.
    for (const auto& [ticker, close] : latestManualPrices(ctx.db(), tickers))
      out[ticker] = {{"close", close.close.toJson()}, {"date", close.date}};
    return out;
  });
}

}  // namespace vexilor
