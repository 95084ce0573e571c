// The session input from the database and the form, and the plan computed from it.
#include "rebalancing/session.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "accounts/accounts.h"
#include "accounts/limits.h"
#include "dates/dates.h"
#include "db/typed_query.h"
#include "money/money.h"
#include "rebalancing/rebalancing.h"
#include "rebalancing/rebalancing_json.h"
#include "rebalancing/strategy.h"
#include "text/unicode.h"
#include "valuation/cash.h"
#include "valuation/engines.h"
#include "valuation/manual_prices.h"
#include "valuation/store.h"

namespace vexilor::rebalancing {

namespace {

using valuation::Asset;
using valuation::Transaction;

bool isInvestmentAccount(const std::string& type) {
  return type == "OKI" || type == "IKE" || type == "IKZE" || type == "REGULAR";
}

Json pln(const Decimal& amount) { return Json{{"amount", amount.toString()}, {"currency", "PLN"}}; }

Decimal fromDouble(double value) {
  Decimal out;
  if (Decimal::fromDouble(value, out) != Decimal::Parsed::Ok) return Decimal();
  return out;
}

valuation::MarketAnswer answerOf(const std::string& ticker, const Json& a) {
  valuation::MarketAnswer answer;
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
  if (a.contains("currency") && a["currency"].is_string()) answer.currency = a["currency"].get<std::string>();
  return answer;
}

// The local calendar date of an instant (ms) at the offset in force at that instant, as far as the
// page's offsets reach (else the offset of now): a purchase at 00:30 on a July night keeps its day
// when the session runs in winter.
// Written YYYY-MM-DD in full (year 202 as 0202), as the plan reads a lot's date; a local day that
// falls outside the years 0000-9999 (a row at the very edge of the calendar) takes the UTC day. A
// stored time no calendar holds (another program's file) has no day: empty, which is never today.
std::string localDay(std::int64_t ms, const SessionArgs& args) {
  if (!dates::isCalendarInstant(ms)) return {};
  const std::int64_t offset = dates::offsetAt(args.localOffsets, ms, args.localOffsetMinutes);
  std::int64_t shift = 0, local = 0;
  if (!__builtin_mul_overflow(offset, std::int64_t{60'000}, &shift) && !__builtin_add_overflow(ms, shift, &local) &&
      dates::isCalendarInstant(local))
    return dates::toIsoDate(local);
  return dates::toIsoDate(ms);
}

struct CacheRow {
  double price = 0;
  std::string currency;
  // None when the stored time is no number (an older image, another program's file).
  std::optional<std::int64_t> timestamp;
};

std::map<std::string, CacheRow, std::less<>> readMarketCache(const sqlite::Connection& db) {
  std::map<std::string, CacheRow, std::less<>> rows;
  db::Query q(db, "SELECT ticker, price, currency, timestamp FROM market_cache");
  while (q.step())
    // A price stored as a text, bytes or NULL is no price (amount() reads it as NaN), not the number
    // its first digits make.
    rows[q.text(0)] =
        CacheRow{q.amount(1), q.text(2), q.isNumber(3) ? std::optional<std::int64_t>(q.integer(3)) : std::nullopt};
  return rows;
}

std::uint64_t fnv1a(const std::string& text) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

// The value's JSON text as its dump writes it, every object's members in the order of their keys.
// Written straight into one text: a sorted copy of the input was built member by member, and each
// member's place was looked up among those before it: the rates of a thousand purchase days cost a
// million comparisons on every letter typed into the session's form.
void writeSorted(const Json& value, std::string& out) {
  if (value.is_object()) {
    std::vector<const std::pair<const std::string, Json>*> members;
    members.reserve(value.size());
    for (const auto& member : value.get_ref<const Json::object_t&>()) members.push_back(&member);
    std::sort(members.begin(), members.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
    out += '{';
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (i > 0) out += ',';
      out += Json(members[i]->first).dump(-1, ' ', false, Json::error_handler_t::replace);
      out += ':';
      writeSorted(members[i]->second, out);
    }
    out += '}';
  } else if (value.is_array()) {
    out += '[';
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (i > 0) out += ',';
      writeSorted(value[i], out);
    }
    out += ']';
  } else {
    out += value.dump(-1, ' ', false, Json::error_handler_t::replace);
  }
}

// Counted in the current weights: not a liability, cash, real estate or an asset priced by hand.
bool isWeightedAsset(const Asset& asset) {
  return asset.type != "LIABILITY" && asset.type != "CASH" && asset.type != "REAL_ESTATE" && !asset.isManual;
}

}  // namespace

TargetWeights currentTargetWeights(const std::vector<std::string>& targetTickers,
                                   const std::vector<HeldValue>& values) {
  std::map<std::string, std::optional<Decimal>, std::less<>> groups;
  for (const auto& v : values) {
    auto [slot, fresh] = groups.try_emplace(strategyTickerOf(v.ticker), v.value);
    if (fresh) continue;
    if (slot->second && v.value)
      slot->second = *slot->second + *v.value;
    else
      slot->second.reset();
  }
  Decimal total;
  for (const auto& [g, v] : groups)
    if (v) total = total + *v;
  auto share = [&total](const std::optional<Decimal>& v) -> std::optional<Decimal> {
    if (total.isZero() || !v) return std::nullopt;
    return *v / total * Decimal(100);
  };

  TargetWeights out;
  std::vector<std::pair<std::string, std::optional<Decimal>>> ordered(groups.begin(), groups.end());
  // Largest known value first (then ticker); unknown values after the known ones, by ticker.
  std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) {
    if (a.second.has_value() != b.second.has_value()) return a.second.has_value();
    if (a.second && *a.second != *b.second) return *a.second > *b.second;
    return a.first < b.first;
  });
  std::set<std::string, std::less<>> targets(targetTickers.begin(), targetTickers.end());
  for (const auto& t : targetTickers) {
    auto g = groups.find(t);
    out.targets[t] =
        g == groups.end() ? (total.isZero() ? std::nullopt : std::optional<Decimal>(Decimal())) : share(g->second);
  }
  Decimal outsideTotal;
  for (const auto& [ticker, value] : ordered) {
    out.held.push_back(ticker);
    if (targets.contains(ticker)) continue;
    auto weight = share(value);
    if (weight) outsideTotal = outsideTotal + *weight;
    out.outside.push_back(OutsideWeight{ticker, weight});
  }
  if (!total.isZero()) out.outsideTotal = outsideTotal;
  return out;
}

Json parseSessionForm(const SessionForm& form) {
  Json blockers = Json::array();
  FieldResult doplata = decimalField(form.doplata, kAmountField);
  if (!doplata.value) blockers.push_back(Json{{"code", "INVALID_DOPLATA"}});
  Preset preset = presetFromName(form.preset).value_or(Preset::AbsolutePp);
  FieldResult threshold = decimalField(form.threshold, kSmallAmountField);
  FieldResult minTrade = decimalField(form.minTrade, kAmountField);
  if (!threshold.value || !minTrade.value || !presetFromName(form.preset))
    blockers.push_back(Json{{"code", "INVALID_TOLERANCE"}});
  Json price = Json::object(), avgPrice = Json::object();
  for (const auto& [ticker, value] : form.priceOverrides) {
    if (text::trim(value).empty()) continue;
    FieldResult parsed = decimalField(value, kQuantityField);
    if (parsed.value)
      price[ticker] = pln(Decimal::fromText(*parsed.value));
    else
      blockers.push_back(Json{{"code", "INVALID_OVERRIDE"}, {"kind", "price"}, {"key", ticker}});
  }
  for (const auto& [key, value] : form.avgPriceOverrides) {
    if (text::trim(value).empty()) continue;
    FieldResult parsed = decimalField(value, kQuantityField);
    if (parsed.value)
      avgPrice[key] = pln(Decimal::fromText(*parsed.value));
    else
      blockers.push_back(Json{{"code", "INVALID_OVERRIDE"}, {"kind", "avgPrice"}, {"key", key}});
  }
  return Json{
      {"blockers", blockers},
      {"doplata", pln(doplata.value ? Decimal::fromText(*doplata.value) : Decimal())},
      {"tolerance", Json{{"preset", presetName(preset)},
                         {"threshold", threshold.value ? *threshold.value : presetThreshold(preset).toString()},
                         {"minTrade", pln(minTrade.value ? Decimal::fromText(*minTrade.value) : Decimal(500))}}},
      {"price", price},
      {"avgPrice", avgPrice}};
}

std::string inputFingerprint(const Json& input) {
  char buf[17];
  // A stored name whose bytes are no UTF-8 text (another program's file) is hashed with them replaced,
  // as the answer hands it out, rather than failing the session.
  std::string text;
  writeSorted(input, text);
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(fnv1a(text)));
  return buf;
}

std::optional<std::int64_t> firstLotInstant(const sqlite::Connection& db) {
  db::Query q(db,
              "SELECT MIN(date) FROM transactions WHERE type IN ('BUY', 'SELL', 'PRICE_ADJUSTMENT') "
              "AND typeof(date) IN ('integer', 'real')");
  if (!q.step() || q.isNull(0)) return std::nullopt;
  double ms = q.real(0);
  if (!(ms >= static_cast<double>(dates::kFirstDayMs) && ms <= static_cast<double>(dates::kLastDayMs)))
    return std::nullopt;
  return static_cast<std::int64_t>(ms);
}

Json buildRebalancingSession(Context& ctx, const SessionArgs& args) {
  sqlite::Connection& db = ctx.db();
  std::vector<valuation::Account> accounts = valuation::loadAccounts(db);
  std::vector<Asset> assets = valuation::loadAssets(db);
  std::vector<Transaction> transactions = valuation::loadTransactions(db);
  StrategyBundle strategy = readStrategyBundle(db);

  // The whole portfolio's net worth, as the page's valuation computes it.
  std::map<std::string, valuation::MarketAnswer, std::less<>> answers;
  if (args.answers.is_object())
    for (const auto& [ticker, answer] : args.answers.items()) answers.emplace(ticker, answerOf(ticker, answer));
  std::vector<std::string> tickers;
  for (const auto& a : assets) tickers.push_back(a.ticker);
  auto manual = valuation::latestManualPrices(db, tickers);
  valuation::NetWorthEngine engine("PLN", ctx.log, args.now);
  for (const auto& r : valuation::loadCachedPlnRates(db))
    engine.setExchangeRate(r.currency, "PLN", r.rate, r.timestamp);
  valuation::NetWorthInput nwInput{&accounts, &assets, &transactions, std::nullopt, args.today, &manual, &answers};
  LogSink& log = ctx.log;
  valuation::BondValuer bondValuer = [&db, &log](const std::vector<const Transaction*>& txs,
                                                 const std::vector<const Asset*>& bondAssets, const std::string& day) {
    return valuation::calculateBondValues(db, txs, bondAssets, day, log);
  };
  valuation::NetWorthBreakdown breakdown = engine.calculateNetWorth(nwInput, bondValuer);

  std::set<std::string> targetTickers;
  for (const auto& t : strategy.targets) targetTickers.insert(t.ticker);

  // Session prices: valued positions first, then cached prices of targets still unpriced.
  std::map<std::string, Decimal> prices;
  std::map<std::string, std::pair<Decimal, std::string>> nativePrices;
  std::map<std::string, std::int64_t> priceTimestamps;
  auto priceIn = [&](const std::string& ticker, const Decimal& amount, const std::string& currency) {
    if (currency == "PLN") {
      prices[ticker] = amount;
      return true;
    }
    auto rate = engine.getExchangeRate(currency, "PLN");
    if (!rate || *rate <= 0) return false;
    prices[ticker] = amount * fromDouble(*rate);
    nativePrices[ticker] = {amount, currency};
    return true;
  };
  for (const auto& p : breakdown.assetValuation.positions)
    if (p.asset && p.currentPrice) priceIn(p.asset->ticker, p.currentPrice->amount(), p.currentPrice->currency());
  auto cache = readMarketCache(db);
  Json unpriced = Json::array(), outdated = Json::array();
  for (const auto& ticker : targetTickers) {
    if (isBondType(ticker) || prices.contains(ticker)) continue;
    auto row = cache.find(ticker);
    if (row == cache.end() || !std::isfinite(row->second.price) || row->second.price <= 0) {
      unpriced.push_back(ticker);
      continue;
    }
    // A code written otherwise ("pln", "gbx": another program's file) is the code it names.
    MajorAmount major = toMajorUnit(fromDouble(row->second.price), valuation::heldCurrencyCode(row->second.currency));
    if (!priceIn(ticker, major.amount, major.currency)) {
      unpriced.push_back(ticker);
      continue;
    }
    if (!row->second.timestamp || localDay(*row->second.timestamp, args) != args.today) outdated.push_back(ticker);
  }
  for (const auto& [ticker, row] : cache)
    if (row.timestamp) priceTimestamps[ticker] = *row.timestamp;

  // Holdings per investment account; bond series at their net value per bond.
  std::map<std::string, const valuation::Account*> investment;
  for (const auto& a : accounts)
    if (isInvestmentAccount(a.type)) investment[a.id] = &a;
  std::map<std::string, const Asset*> assetById;
  for (const auto& a : assets) assetById[a.id] = &a;
  struct HoldingRow {
    std::string accountId, ticker;
    Decimal units;
  };
  std::vector<HoldingRow> holdings;
  Json bondLots = Json::object();
  for (const auto& item : breakdown.inventory) {
    auto asset = assetById.find(item.assetId);
    if (asset == assetById.end() || asset->second->type == valuation::kLiability) continue;
    Decimal bondQuantity, bondNet;
    for (const auto& row : item.breakdown) {
      if (row.quantity.sign() <= 0 || !investment.contains(row.accountId)) continue;
      holdings.push_back({row.accountId, item.ticker, row.quantity});
      if (row.bond) {
        bondQuantity = bondQuantity + row.bond->quantity;
        bondNet = bondNet + row.bond->net.amount();
        if (investment.at(row.accountId)->type == "REGULAR") {
          std::vector<bonds::LotValuation> lots = row.bond->holding.lots;
          std::stable_sort(lots.begin(), lots.end(),
                           [](const auto& a, const auto& b) { return a.lot.purchaseDate < b.lot.purchaseDate; });
          Json list = Json::array();
          for (const auto& lot : lots)
            list.push_back(Json{
                {"quantity", lot.lot.quantity.toString()}, {"netValue", pln(lot.netValue)}, {"fee", pln(lot.fee)}});
          bondLots[availabilityKey(row.accountId, item.ticker)] = list;
        }
      }
    }
    if (bondQuantity.sign() > 0) {
      prices[item.ticker] = bondNet / bondQuantity;
      priceTimestamps.erase(item.ticker);
    }
  }
  std::stable_sort(holdings.begin(), holdings.end(), [](const HoldingRow& a, const HoldingRow& b) {
    return a.accountId != b.accountId ? a.accountId < b.accountId : a.ticker < b.ticker;
  });

  // Cost lots of REGULAR accounts, and the rates of the day before that the estimate needs.
  Json costLots = Json::object();
  std::set<std::string> fxPairs;
  std::map<std::string, const Asset*> assetByTicker;
  for (const auto& a : assets) assetByTicker.emplace(a.ticker, &a);
  for (const auto& h : holdings) {
    if (investment.at(h.accountId)->type != "REGULAR") continue;
    auto asset = assetByTicker.find(h.ticker);
    if (asset == assetByTicker.end()) continue;
    std::vector<CostTransaction> txs;
    for (const auto& t : transactions) {
      if (t.accountId != h.accountId || t.assetId != asset->second->id) continue;
      if (valuation::isDamagedRow(t)) continue;  // left out, as the net worth leaves it out
      // A code stored otherwise ("usd", " USD ": another program's file) is the currency it names, as
      // the net worth reads it: the lot's rates are then asked for and found under that currency.
      txs.push_back(CostTransaction{t.type, localDay(t.date, args), t.date, fromDouble(t.quantity), fromDouble(t.price),
                                    fromDouble(t.fee), valuation::heldCurrencyCode(t.currency), fromDouble(t.fxRate)});
    }
    CostLots lots = buildCostLots(txs);
    bool inStrategy = targetTickers.contains(strategyTickerOf(h.ticker));
    Json list = Json::array();
    for (const auto& lot : lots.lots) {
      // A negative stored rate (another program's file) converts nothing, as a rate of 0 does: the
      // estimate then calls the lot's cost unknown instead of the whole plan being refused.
      const Decimal& fxRate = lot.fxRate.sign() < 0 ? Decimal() : lot.fxRate;
      list.push_back(
          Json{{"quantity", lot.quantity.toString()},
               {"date", lot.date},
               {"unitCost",
                lot.unitCost ? Json{{"amount", lot.unitCost->toString()}, {"currency", lot.currency}} : Json(nullptr)},
               {"fxRate", fxRate.toString()}});
      if (inStrategy && lot.unitCost && lot.currency != "PLN") {
        fxPairs.insert(lot.currency + "|" + lot.date);
        fxPairs.insert(lot.currency + "|" + args.today);
      }
    }
    if (inStrategy)
      if (auto native = nativePrices.find(h.ticker); native != nativePrices.end())
        fxPairs.insert(native->second.second + "|" + args.today);
    costLots[availabilityKey(h.accountId, h.ticker)] =
        Json{{"lots", list},
             {"lastPriceAdjustment", lots.lastPriceAdjustment ? Json(*lots.lastPriceAdjustment) : Json(nullptr)}};
  }

  // The engine's accounts with their limits.
  auto statuses =
      accounts::computeRetirementLimitStatuses(accounts, transactions, accounts::readRetirementLimits(db), args.today);
  Json engineAccounts = Json::array();
  for (const auto& a : accounts) {
    if (!isInvestmentAccount(a.type)) continue;
    auto oki = accounts::okiLimitOf(a);
    Json account{{"id", a.id}, {"name", a.name}, {"type", a.type}, {"okiLimit", oki ? oki->toJson() : Json(nullptr)}};
    if (a.type == "IKE" || a.type == "IKZE") {
      account["retirement"] = nullptr;
      for (const auto& s : statuses)
        if (s.accountId == a.id)
          account["retirement"] = Json{{"state", std::string(accounts::limitStateName(s.state))},
                                       {"remaining", s.remaining ? s.remaining->toJson() : Json(nullptr)}};
    }
    engineAccounts.push_back(account);
  }

  Json form = parseSessionForm(args.form);
  Json targets = Json::array();
  for (const auto& t : strategy.targets) targets.push_back(Json{{"ticker", t.ticker}, {"pct", t.targetPct}});
  Json holdingsJson = Json::array();
  for (const auto& h : holdings)
    holdingsJson.push_back(Json{{"accountId", h.accountId}, {"ticker", h.ticker}, {"units", h.units.toString()}});
  Json pricesJson = Json::object(), nativeJson = Json::object();
  for (const auto& [t, p] : prices) pricesJson[t] = pln(p);
  for (const auto& [t, p] : nativePrices) nativeJson[t] = Json{{"amount", p.first.toString()}, {"currency", p.second}};
  Json input{{"targets", targets},
             {"accounts", engineAccounts},
             {"availability", strategy.availability},
             {"holdings", holdingsJson},
             {"prices", pricesJson},
             {"nativePrices", nativeJson},
             {"overrides", Json{{"price", form["price"]}, {"avgPrice", form["avgPrice"]}}},
             {"costLots", costLots},
             {"bondLots", bondLots},
             {"fxT1", args.fxT1.is_object() ? args.fxT1 : Json::object()},
             {"doplata", form["doplata"]},
             {"tolerance", form["tolerance"]},
             {"today", args.today}};

  Json output = computeRebalancingJson(input);
  Json blockers = form["blockers"];
  if (output["status"] == "blocked")
    for (const auto& b : output["blockers"]) blockers.push_back(b);

  // Rows of overrides to show, and those that may be added.
  std::set<std::string> priceRows, avgRows, priceOptions, avgOptions;
  for (const auto& [t, v] : args.form.priceOverrides) priceRows.insert(t);
  for (const auto& [k, v] : args.form.avgPriceOverrides) avgRows.insert(k);
  for (const auto& b : blockers)
    if (b["code"] == "MISSING_PRICE") priceRows.insert(b["ticker"].get<std::string>());
  for (const auto& w : output["warnings"])
    if (w["code"] == "OKI_UNPRICED_HOLDING") priceRows.insert(w["ticker"].get<std::string>());
  if (output["status"] == "ok")
    for (const auto& t : output["trades"])
      if (t.contains("belka") && t["belka"]["unknownCost"] == true)
        avgRows.insert(availabilityKey(t["accountId"].get<std::string>(), t["ticker"].get<std::string>()));
  for (const auto& h : holdings) {
    priceOptions.insert(h.ticker);
    if (investment.at(h.accountId)->type == "REGULAR") avgOptions.insert(availabilityKey(h.accountId, h.ticker));
  }
  // The age of the prices under the plan: the oldest among traded tickers and held target (or OKI)
  // tickers, leaving out overridden prices and tickers without a stored time.
  Json pricesAsOf = nullptr;
  if (output["status"] == "ok") {
    std::set<std::string> considered;
    for (const auto& t : output["trades"]) considered.insert(t["ticker"].get<std::string>());
    for (const auto& h : holdings)
      if (targetTickers.contains(strategyTickerOf(h.ticker)) || investment.at(h.accountId)->type == "OKI")
        considered.insert(h.ticker);
    std::optional<std::int64_t> oldest;
    for (const auto& t : considered) {
      if (form["price"].contains(t)) continue;
      auto ts = priceTimestamps.find(t);
      if (ts != priceTimestamps.end() && (!oldest || ts->second < *oldest)) oldest = ts->second;
    }
    if (oldest) pricesAsOf = *oldest;
  }
  // Current weights from the same valuation as the net worth: each held position of a weighted asset
  // at its current total value in PLN (unknown without a value or without a rate to PLN).
  std::vector<HeldValue> held;
  for (const auto& p : breakdown.assetValuation.positions) {
    if (!p.asset || !isWeightedAsset(*p.asset) || p.quantity.sign() <= 0) continue;
    HeldValue v{p.asset->ticker, std::nullopt};
    if (p.currentTotalValue && !p.valueMissing) v.value = engine.convertToBaseCurrency(*p.currentTotalValue).amount();
    held.push_back(std::move(v));
  }
  std::vector<std::string> targetOrder;
  for (const auto& t : strategy.targets) targetOrder.push_back(t.ticker);
  TargetWeights current = currentTargetWeights(targetOrder, held);
  auto weightJson = [](const std::optional<Decimal>& w) { return w ? Json(w->toString()) : Json(nullptr); };
  Json targetWeights = Json::object(), outsideWeights = Json::array();
  for (const auto& [t, w] : current.targets) targetWeights[t] = weightJson(w);
  for (const auto& o : current.outside)
    outsideWeights.push_back(Json{{"ticker", o.ticker}, {"weight", weightJson(o.weight)}});
  Json weights{{"targets", targetWeights},
               {"outside", outsideWeights},
               {"outsideTotal", weightJson(current.outsideTotal)},
               {"held", current.held}};
  auto list = [](const std::set<std::string>& s) { return Json(std::vector<std::string>(s.begin(), s.end())); };
  Json timestamps = Json::object();
  for (const auto& [t, ts] : priceTimestamps) timestamps[t] = ts;

  // The input moves into the answer, not copied: its cost lots are thousands of small records.
  std::string fingerprint = inputFingerprint(input);
  Json answer = Json::object();
  answer["input"] = std::move(input);
  answer["fingerprint"] = std::move(fingerprint);
  answer["preview"] = Json{{"blockers", blockers}, {"warnings", output["warnings"]}};
  answer["output"] = std::move(output);
  answer["pricesAsOf"] = pricesAsOf;
  answer["accounts"] = std::move(engineAccounts);
  answer["fxPairs"] = list(fxPairs);
  answer["unpriced"] = std::move(unpriced);
  answer["outdated"] = std::move(outdated);
  answer["priceTimestamps"] = std::move(timestamps);
  answer["overrideRows"] = Json{{"price", list(priceRows)}, {"avgPrice", list(avgRows)}};
  answer["overrideOptions"] = Json{{"price", list(priceOptions)}, {"avgPrice", list(avgOptions)}};
  answer["weights"] = std::move(weights);
  return answer;
}

}  // namespace vexilor::rebalancing
