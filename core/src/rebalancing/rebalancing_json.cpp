// Reading the engine's input and writing its plan. Every fault of the input is named by its field.
#include "rebalancing/rebalancing_json.h"

#include "api/json_writer.h"
#include "dates/dates.h"
#include "money/money.h"

namespace vexilor::rebalancing {

namespace {

// Throws unless `obj` is an object holding `name`; the error names the caller's path plus the
// member, so member(targets[2], "pct", "targets[2]") reports "targets[2].pct" as missing.
const Json& member(const Json& obj, const char* name, const std::string& field) {
  if (!obj.is_object() || !obj.contains(name)) throw InputError(field + "." + name, "missing");
  return obj[name];
}

// Any JSON value other than a string is refused, so a ticker given as 123 is an error rather than
// being converted to text.
std::string text(const Json& v, const std::string& field) {
  if (!v.is_string()) throw InputError(field, "must be a text");
  return v.get<std::string>();
}

// Accepts either a JSON number, through decimalFromJson, which yields nothing for a non-finite
// value, or a string that Decimal::parse reads as Ok; so both 12.5 and "12.50" are read, while
// "abc", true or null are refused.
Decimal decimal(const Json& v, const std::string& field) {
  if (v.is_number()) {
    auto d = decimalFromJson(v);
    if (!d) throw InputError(field, "must be a finite number");
    return *d;
  }
  Decimal out;
  if (!v.is_string() || Decimal::parse(v.get_ref<const std::string&>(), out) != Decimal::Parsed::Ok)
    throw InputError(field, "must be a decimal number");
  return out;
}

// Zero is refused here but allowed by notNegative below; units and lot quantities use this form,
// while target percentages and thresholds use notNegative.
Decimal positive(const Json& v, const std::string& field) {
  Decimal d = decimal(v, field);
  if (d.sign() <= 0) throw InputError(field, "must be greater than 0");
  return d;
}

Decimal notNegative(const Json& v, const std::string& field) {
  Decimal d = decimal(v, field);
  if (d.sign() < 0) throw InputError(field, "must not be negative");
  return d;
}

// Any exception from Money::fromJson is rethrown as an InputError under this field, keeping the
// library's message but adding the path of the refused amount.
Money money(const Json& v, const std::string& field) {
  if (!v.is_object()) throw InputError(field, "must be an amount with its currency");
  try {
    return Money::fromJson(v);
  } catch (const std::exception& e) {
    throw InputError(field, e.what());
  }
}

// The amounts of purchase lots, read as `money` reads them; their few currencies are each checked
// once (checking a code folds its case, which cost more than the rest of a lot).
class LotAmounts {
 public:
  // Fast path: when the currency text was already accepted once, only the amount is read and the
  // currency is taken from the cache, skipping Money; a missing amount is read as a null Json and
  // so fails like a non-number, and any exception from decimalFromJson is rethrown under this
  // field.
  std::pair<Decimal, std::string> read(const Json& v, const std::string& field) {
    if (v.is_object()) {
      auto currency = v.find("currency");
      if (currency != v.end() && currency->is_string()) {
        if (auto known = checked_.find(currency->get_ref<const std::string&>()); known != checked_.end()) {
          auto amount = v.find("amount");
          std::optional<Decimal> value;
          try {
            value = decimalFromJson(amount == v.end() ? Json() : *amount);
          } catch (const std::exception& e) {
            throw InputError(field, e.what());
          }
          if (!value) throw InputError(field, "Amount must be a finite number");
          return {std::move(*value), known->second};
        }
      }
    }
    // First time a currency spelling is seen: the full Money check runs, and it is cached only
    // after that check succeeds, so a refused code is checked again on every lot that uses it.
    Money m = money(v, field);
    checked_.emplace(v.at("currency").get<std::string>(), m.currency());
    return {m.amount(), m.currency()};
  }

 private:
  // Keyed by the spelling in the input, so two spellings of one code are each checked once and map
  // to the same form that Money keeps.
  std::map<std::string, std::string, std::less<>> checked_;  // the code as given -> as Money keeps it
};

// Amounts in any other currency are refused, not converted; only the currency is checked here, not
// the sign.
Decimal pln(const Json& v, const std::string& field) {
  Money m = money(v, field);
  if (m.currency() != "PLN") throw InputError(field, "must be in PLN");
  return m.amount();
}

// The date is kept exactly as given once parseCalendarDate accepts it.
std::string date(const Json& v, const std::string& field) {
  std::string d = text(v, field);
  if (!dates::parseCalendarDate(d)) throw InputError(field, "must be a date YYYY-MM-DD");
  return d;
}

const Json& objectOf(const Json& v, const std::string& field) {
  if (!v.is_object()) throw InputError(field, "must be an object");
  return v;
}

const Json& listOf(const Json& v, const std::string& field) {
  if (!v.is_array()) throw InputError(field, "must be a list");
  return v;
}

// A member or null, without copying it (the lots of a large portfolio are most of the input).
const Json& optionalMember(const Json& obj, const char* name) {
  // A single static null is returned by reference for an absent member, so callers treat a missing
  // member and an explicit null the same way through is_null.
  static const Json none;
  auto it = obj.find(name);
  return it == obj.end() ? none : *it;
}

// Amounts are written as decimal strings, never JSON numbers, so no digits are lost to floating
// point.
Json moneyJson(const Decimal& amount) { return Json{{"amount", amount.toString()}, {"currency", "PLN"}}; }

// Only a DRIFT reason carries its ticker, deviation and threshold; any other code is written with
// its code alone.
Json reasonJson(const Reason& r) {
  Json j{{"code", r.code}};
  if (r.code == "DRIFT") {
    j["ticker"] = r.ticker;
    j["deviation"] = r.deviation.toString();
    j["threshold"] = r.threshold.toString();
  }
  return j;
}

// An empty account id or ticker is left out rather than written as ""; the state appears only on
// RETIREMENT_LIMIT warnings.
Json warningJson(const Warning& w) {
  Json j{{"code", w.code}};
  if (!w.accountId.empty()) j["accountId"] = w.accountId;
  if (!w.ticker.empty()) j["ticker"] = w.ticker;
  if (w.code == "RETIREMENT_LIMIT") j["state"] = w.state;
  return j;
}

// The total is written only when set; the ticker appears only on MISSING_PRICE, even if another
// blocker has one filled in.
Json blockerJson(const Blocker& b) {
  Json j{{"code", b.code}};
  if (b.total) j["total"] = b.total->toString();
  if (b.code == "MISSING_PRICE") j["ticker"] = b.ticker;
  if (!b.message.empty()) j["message"] = b.message;
  return j;
}

}  // namespace

// Reads the sections in a fixed order and stops at the first fault, so a caller sees one error at
// a time, named by its path.
Input inputFromJson(const Json& json) {
  if (!json.is_object()) throw InputError("input", "must be an object");
  Input in;

  // Tickers must be non-empty and unique; the percentages must not be negative, but their sum is
  // not checked here.
  const Json& targets = listOf(member(json, "targets", "input"), "targets");
  std::set<std::string, std::less<>> seenTargets;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    std::string f = "targets[" + std::to_string(i) + "]";
    Target t{text(member(targets[i], "ticker", f), f + ".ticker"),
             notNegative(member(targets[i], "pct", f), f + ".pct")};
    if (t.ticker.empty()) throw InputError(f + ".ticker", "must not be empty");
    if (!seenTargets.insert(t.ticker).second) throw InputError(f + ".ticker", "repeats " + t.ticker);
    in.targets.push_back(std::move(t));
  }

  const Json& accounts = listOf(member(json, "accounts", "input"), "accounts");
  std::set<std::string, std::less<>> seenAccounts;
  for (std::size_t i = 0; i < accounts.size(); ++i) {
    std::string f = "accounts[" + std::to_string(i) + "]";
    // The retirement status is optional; when present it must be an object with a text state and,
    // optionally, a PLN amount remaining.
    const Json& a = objectOf(accounts[i], f);
    Account account;
    account.id = text(member(a, "id", f), f + ".id");
    account.name = text(member(a, "name", f), f + ".name");
    account.type = text(member(a, "type", f), f + ".type");
    // The repeat check comes after id, name and type are read, so a repeated id whose type is not
    // text is reported as the type fault.
    if (!seenAccounts.insert(account.id).second) throw InputError(f + ".id", "repeats " + account.id);
    const Json& limit = optionalMember(a, "okiLimit");
    if (!limit.is_null()) account.okiLimit = pln(limit, f + ".okiLimit");
    const Json& retirement = optionalMember(a, "retirement");
    if (!retirement.is_null()) {
      objectOf(retirement, f + ".retirement");
      RetirementStatus status;
      status.state = text(member(retirement, "state", f + ".retirement"), f + ".retirement.state");
      const Json& remaining = optionalMember(retirement, "remaining");
      if (!remaining.is_null()) status.remaining = pln(remaining, f + ".retirement.remaining");
      account.retirement = std::move(status);
    }
    in.accounts.push_back(std::move(account));
  }

  // Any texts are accepted; repeated keys simply collapse in the set.
  for (const auto& key : listOf(member(json, "availability", "input"), "availability"))
    in.availability.insert(text(key, "availability"));

  const Json& holdings = listOf(member(json, "holdings", "input"), "holdings");
  std::set<std::string, std::less<>> seenHoldings;
  for (std::size_t i = 0; i < holdings.size(); ++i) {
    std::string f = "holdings[" + std::to_string(i) + "]";
    Holding h{text(member(holdings[i], "accountId", f), f + ".accountId"),
              text(member(holdings[i], "ticker", f), f + ".ticker"),
              positive(member(holdings[i], "units", f), f + ".units")};
    // Uniqueness is judged on availabilityKey of account and ticker, so one ticker may be held on
    // several accounts but only once per account.
    if (!seenHoldings.insert(availabilityKey(h.accountId, h.ticker)).second)
      throw InputError(f, "repeats the holding of " + h.ticker + " on " + h.accountId);
    in.holdings.push_back(std::move(h));
  }
  // Repeated holdings were refused above, so no two entries tie and the sorted order does not
  // depend on the order of the input.
  std::stable_sort(in.holdings.begin(), in.holdings.end(), [](const Holding& a, const Holding& b) {
    return a.accountId != b.accountId ? a.accountId < b.accountId : a.ticker < b.ticker;
  });

  for (const auto& [ticker, price] : objectOf(member(json, "prices", "input"), "prices").items())
    in.prices[ticker] = pln(price, "prices." + ticker);
  // Native prices may be in any currency and are kept with it; the PLN price of the same ticker
  // comes from `prices`.
  const Json& native = optionalMember(json, "nativePrices");
  if (!native.is_null())
    for (const auto& [ticker, price] : objectOf(native, "nativePrices").items()) {
      Money m = money(price, "nativePrices." + ticker);
      in.nativePrices[ticker] = ForeignPrice{m.amount(), m.currency()};
    }
  // Both override maps are optional and must be in PLN; an avgPrice key is stored as given,
  // without checking its form.
  const Json& overrides = optionalMember(json, "overrides");
  if (!overrides.is_null()) {
    objectOf(overrides, "overrides");
    const Json& price = optionalMember(overrides, "price");
    if (!price.is_null())
      for (const auto& [ticker, p] : objectOf(price, "overrides.price").items())
        in.priceOverrides[ticker] = pln(p, "overrides.price." + ticker);
    const Json& avg = optionalMember(overrides, "avgPrice");
    if (!avg.is_null())
      for (const auto& [key, p] : objectOf(avg, "overrides.avgPrice").items())
        in.avgPriceOverrides[key] = pln(p, "overrides.avgPrice." + key);
  }

  const Json& costLots = optionalMember(json, "costLots");
  // One cache serves the lots of every asset, so each currency spelling is checked by Money once
  // per input.
  LotAmounts lotAmounts;
  if (!costLots.is_null())
    for (const auto& [key, entry] : objectOf(costLots, "costLots").items()) {
      std::string f = "costLots." + key;
      CostLots lots;
      const Json& list = listOf(member(entry, "lots", f), f + ".lots");
      lots.lots.reserve(list.size());
      for (std::size_t i = 0; i < list.size(); ++i) {
        // The lots are most of a large input: a lot's own fields are named relative to it, and the
        // lot's place is put in front only when one of them is refused.
        try {
          // Fields are named relative to the lot: member(list[i], "quantity", "") yields
          // ".quantity", and the catch below turns that into, say, "costLots.K.lots[3].quantity".
          CostLot lot;
          lot.quantity = positive(member(list[i], "quantity", ""), ".quantity");
          lot.date = date(member(list[i], "date", ""), ".date");
          const Json& cost = optionalMember(list[i], "unitCost");
          // Without a unitCost the cost stays unknown and the currency keeps its default of PLN.
          if (!cost.is_null()) {
            auto [amount, currency] = lotAmounts.read(cost, ".unitCost");
            lot.unitCost = std::move(amount);
            lot.currency = std::move(currency);
          }
          const Json& rate = optionalMember(list[i], "fxRate");
          // An absent or null fxRate leaves a default-constructed Decimal; a present one must not
          // be negative.
          lot.fxRate = rate.is_null() ? Decimal() : notNegative(rate, ".fxRate");
          lots.lots.push_back(std::move(lot));
        } catch (const InputError& e) {
          throw InputError(f + ".lots[" + std::to_string(i) + "]" + e.field, e.what());
        }
      }
      const Json& adjustment = optionalMember(entry, "lastPriceAdjustment");
      if (!adjustment.is_null()) lots.lastPriceAdjustment = date(adjustment, f + ".lastPriceAdjustment");
      in.costLots[key] = std::move(lots);
    }

  const Json& bondLots = optionalMember(json, "bondLots");
  if (!bondLots.is_null())
    for (const auto& [key, list] : objectOf(bondLots, "bondLots").items()) {
      std::string f = "bondLots." + key;
      std::vector<BondLot> lots;
      // Each bond lot needs a positive quantity plus a net value and a fee, both in PLN; an error
      // is named with the lot's index, as "bondLots.K[1].fee".
      for (std::size_t i = 0; i < listOf(list, f).size(); ++i) {
        std::string lf = f + "[" + std::to_string(i) + "]";
        lots.push_back(BondLot{positive(member(list[i], "quantity", lf), lf + ".quantity"),
                               pln(member(list[i], "netValue", lf), lf + ".netValue"),
                               pln(member(list[i], "fee", lf), lf + ".fee")});
      }
      in.bondLots[key] = std::move(lots);
    }

  const Json& fx = optionalMember(json, "fxT1");
  if (!fx.is_null())
    for (const auto& [currency, dates] : objectOf(fx, "fxT1").items()) {
      RateByDate rates;
      for (const auto& [day, rate] : objectOf(dates, "fxT1." + currency).items()) {
        std::string f = "fxT1." + currency + "." + day;
        // An explicit null is kept as a date with no rate, unlike a date absent from the map; a
        // rate of "0" or "-4.1" is stored the same way.
        if (rate.is_null()) {
          rates[day] = std::nullopt;
          continue;
        }
        Decimal r = decimal(rate, f);
        // A rate that is not positive converts nothing: read as missing.
        rates[day] = r.sign() > 0 ? std::optional(r) : std::nullopt;
      }
      in.fxT1[currency] = std::move(rates);
    }

  // The top-up may be in any currency, which is kept next to the amount; its sign is not checked
  // here.
  Money doplata = money(member(json, "doplata", "input"), "doplata");
  in.doplata = doplata.amount();
  in.doplataCurrency = doplata.currency();

  const Json& tolerance = objectOf(member(json, "tolerance", "input"), "tolerance");
  // Unknown names fail with the list of the three accepted names.
  auto preset = presetFromName(text(member(tolerance, "preset", "tolerance"), "tolerance.preset"));
  if (!preset) throw InputError("tolerance.preset", "must be ABSOLUTE_PP, RELATIVE or PLN_ONLY");
  in.tolerance.preset = *preset;
  in.tolerance.threshold = notNegative(member(tolerance, "threshold", "tolerance"), "tolerance.threshold");
  // pln checks only the currency, so the sign of minTrade is checked separately, allowing zero.
  in.tolerance.minTrade = pln(member(tolerance, "minTrade", "tolerance"), "tolerance.minTrade");
  if (in.tolerance.minTrade.sign() < 0) throw InputError("tolerance.minTrade", "must not be negative");

  in.today = date(member(json, "today", "input"), "today");

  // Each group must be a list of texts; errors here are named "priority" without an index.
  const Json& priority = optionalMember(json, "priority");
  if (!priority.is_null()) {
    std::vector<std::vector<std::string>> groups;
    for (const auto& group : listOf(priority, "priority")) {
      std::vector<std::string> types;
      for (const auto& type : listOf(group, "priority")) types.push_back(text(type, "priority"));
      groups.push_back(std::move(types));
    }
    in.priority = std::move(groups);
  }
  return in;
}

// Warnings are written in both forms; a blocked plan shows only its blockers and warnings, even if
// trades or a summary were filled in.
Json outputToJson(const Output& out) {
  Json warnings = Json::array();
  for (const auto& w : out.warnings) warnings.push_back(warningJson(w));
  if (out.blocked) {
    Json blockers = Json::array();
    for (const auto& b : out.blockers) blockers.push_back(blockerJson(b));
    return Json{{"status", "blocked"}, {"blockers", blockers}, {"warnings", warnings}};
  }
  Json trades = Json::array();
  for (const auto& t : out.trades) {
    Json reasons = Json::array();
    for (const auto& r : t.reasons) reasons.push_back(reasonJson(r));
    Json j{{"accountId", t.accountId}, {"ticker", t.ticker},          {"strategyTicker", t.strategyTicker},
           {"side", t.side},           {"units", t.units.toString()}, {"amount", moneyJson(t.amount)},
           {"reasons", reasons}};
    if (t.belka) {
      // With an unknown cost only the flag is written; tax, gain and approximateFx appear only
      // when the cost is known.
      if (t.belka->unknownCost)
        j["belka"] = Json{{"unknownCost", true}};
      else
        j["belka"] = Json{{"unknownCost", false},
                          {"tax", moneyJson(t.belka->tax)},
                          {"gain", moneyJson(t.belka->gain)},
                          {"approximateFx", t.belka->approximateFx}};
    }
    if (t.redemptionFee) j["redemptionFee"] = moneyJson(*t.redemptionFee);
    trades.push_back(std::move(j));
  }
  const Summary& s = out.summary;
  Json cash = Json::array();
  for (const auto& c : s.accountCash)
    cash.push_back(
        Json{{"accountId", c.accountId}, {"deposit", moneyJson(c.deposit)}, {"leftover", moneyJson(c.leftover)}});
  Json outOfBand = Json::array();
  for (const auto& o : s.outOfBand)
    outOfBand.push_back(Json{{"ticker", o.ticker}, {"deviation", o.deviation.toString()}, {"cause", o.cause}});
  // `suppressed.total` is derived as the sum of the two counters, so it always equals the sum of
  // bySource.
  Json summary{{"totalBelka", moneyJson(s.totalBelka)},
               {"taxableSells", s.taxableSells},
               {"suppressed",
                Json{{"total", s.suppressedDoplata + s.suppressedCorrection},
                     {"bySource", Json{{"DOPLATA", s.suppressedDoplata}, {"CORRECTION", s.suppressedCorrection}}}}},
               {"accountCash", cash},
               {"unallocatedDoplata", moneyJson(s.unallocatedDoplata)},
               {"outOfBand", outOfBand}};
  return Json{{"status", "ok"}, {"trades", trades}, {"summary", summary}, {"warnings", warnings}};
}

namespace {

// The plan's text, field by field as outputToJson orders them (dumping that tree gives the same bytes).
class PlanText {
 public:
  // Writes the same structure as outputToJson straight into text without building a tree; the
  // blocked branch ends after the blockers and warnings.
  std::string write(const Output& out) {
    w_.beginObject();
    w_.key("status");
    w_.string(out.blocked ? "blocked" : "ok");
    if (out.blocked) {
      w_.key("blockers");
      w_.beginArray();
      for (const auto& b : out.blockers) blocker(b);
      w_.endArray();
      warnings(out.warnings);
      w_.endObject();
      // Moving the buffer out leaves the writer spent, so each PlanText writes one plan;
      // outputText makes a fresh one per call.
      return std::move(w_.out);
    }
    w_.key("trades");
    w_.beginArray();
    for (const auto& t : out.trades) trade(t);
    w_.endArray();
    summary(out.summary);
    warnings(out.warnings);
    w_.endObject();
    return std::move(w_.out);
  }

 private:
  // The braces and the currency are written as fixed text, and only the amount passes through
  // string(), giving the same shape as moneyJson.
  void pln(const Decimal& amount) {
    w_.out += "{\"amount\":";
    w_.string(amount.toString());
    w_.out += ",\"currency\":\"PLN\"}";
  }
  void trade(const Trade& t) {
    // Each array element is preceded by item(), as in every loop below.
    w_.item();
    w_.beginObject();
    w_.key("accountId");
    w_.string(t.accountId);
    w_.key("ticker");
    w_.string(t.ticker);
    w_.key("strategyTicker");
    w_.string(t.strategyTicker);
    w_.key("side");
    w_.string(t.side);
    w_.key("units");
    w_.string(t.units.toString());
    w_.key("amount");
    pln(t.amount);
    w_.key("reasons");
    w_.beginArray();
    for (const auto& r : t.reasons) {
      w_.item();
      w_.beginObject();
      w_.key("code");
      w_.string(r.code);
      if (r.code == "DRIFT") {
        w_.key("ticker");
        w_.string(r.ticker);
        w_.key("deviation");
        w_.string(r.deviation.toString());
        w_.key("threshold");
        w_.string(r.threshold.toString());
      }
      w_.endObject();
    }
    w_.endArray();
    if (t.belka) {
      w_.key("belka");
      w_.beginObject();
      // unknownCost is always written; the other three keys only when the cost is known, matching
      // outputToJson.
      w_.key("unknownCost");
      w_.boolean(t.belka->unknownCost);
      if (!t.belka->unknownCost) {
        w_.key("tax");
        pln(t.belka->tax);
        w_.key("gain");
        pln(t.belka->gain);
        w_.key("approximateFx");
        w_.boolean(t.belka->approximateFx);
      }
      w_.endObject();
    }
    if (t.redemptionFee) {
      w_.key("redemptionFee");
      pln(*t.redemptionFee);
    }
    w_.endObject();
  }
  void summary(const Summary& s) {
    w_.key("summary");
    w_.beginObject();
    w_.key("totalBelka");
    pln(s.totalBelka);
    w_.key("taxableSells");
    w_.integer(s.taxableSells);
    w_.key("suppressed");
    w_.beginObject();
    w_.key("total");
    // The total is computed here as well, not stored, so it cannot disagree with bySource.
    w_.integer(s.suppressedDoplata + s.suppressedCorrection);
    w_.key("bySource");
    w_.beginObject();
    w_.key("DOPLATA");
    w_.integer(s.suppressedDoplata);
    w_.key("CORRECTION");
    w_.integer(s.suppressedCorrection);
    w_.endObject();
    w_.endObject();
    w_.key("accountCash");
    w_.beginArray();
    for (const auto& c : s.accountCash) {
      w_.item();
      w_.beginObject();
      w_.key("accountId");
      w_.string(c.accountId);
      w_.key("deposit");
      pln(c.deposit);
      w_.key("leftover");
      pln(c.leftover);
      w_.endObject();
    }
    w_.endArray();
    w_.key("unallocatedDoplata");
    pln(s.unallocatedDoplata);
    w_.key("outOfBand");
    w_.beginArray();
    for (const auto& o : s.outOfBand) {
      w_.item();
      w_.beginObject();
      w_.key("ticker");
      w_.string(o.ticker);
      w_.key("deviation");
      w_.string(o.deviation.toString());
      w_.key("cause");
      w_.string(o.cause);
      w_.endObject();
    }
    w_.endArray();
    w_.endObject();
  }
  void warnings(const std::vector<Warning>& list) {
    w_.key("warnings");
    w_.beginArray();
    for (const auto& warning : list) {
      w_.item();
      w_.beginObject();
      w_.key("code");
      w_.string(warning.code);
      if (!warning.accountId.empty()) {
        w_.key("accountId");
        w_.string(warning.accountId);
      }
      if (!warning.ticker.empty()) {
        w_.key("ticker");
        w_.string(warning.ticker);
      }
      // State only on RETIREMENT_LIMIT, matching warningJson.
      if (warning.code == "RETIREMENT_LIMIT") {
        w_.key("state");
        w_.string(warning.state);
      }
      w_.endObject();
    }
    w_.endArray();
  }
  void blocker(const Blocker& b) {
    w_.item();
    w_.beginObject();
    w_.key("code");
    w_.string(b.code);
    if (b.total) {
      w_.key("total");
      // The total is written as a decimal string, like every other amount.
      w_.string(b.total->toString());
    }
    if (b.code == "MISSING_PRICE") {
      w_.key("ticker");
      w_.string(b.ticker);
    }
    if (!b.message.empty()) {
      w_.key("message");
      w_.string(b.message);
    }
    w_.endObject();
  }

  JsonWriter w_;
};

}  // namespace

// Same content as outputToJson(output).dump(), produced without the intermediate tree.
std::string outputText(const Output& output) { return PlanText().write(output); }

// The refusal form: one INVALID_INPUT blocker carrying the field and message, and an empty
// warnings list.
Json invalidInputJson(const std::string& field, const std::string& message) {
  return Json{{"status", "blocked"},
              {"blockers", Json::array({Json{{"code", "INVALID_INPUT"}, {"field", field}, {"message", message}}})},
              {"warnings", Json::array()}};
}

// Faults in reading the input name their field; any other exception while reading is named
// "input". A failure during planning is also named "input", and no partial plan is returned.
Json computeRebalancingJson(const Json& json) {
  Input input;
  try {
    input = inputFromJson(json);
  } catch (const InputError& e) {
    return invalidInputJson(e.field, e.what());
  } catch (const std::exception& e) {
    return invalidInputJson("input", e.what());
  }
  try {
    return outputToJson(computeRebalancingSession(input));
  } catch (const std::exception& e) {
    // Only an input the blockers cannot see gets here (a price missing for a ticker that is neither
    // priced nor a bond series, an amount out of range): refused whole, never planned in part.
    return invalidInputJson("input", e.what());
  }
}

// Text twin of computeRebalancingJson with the same error handling; a successful plan is streamed
// by PlanText instead of dumped.
std::string computeRebalancingText(const Json& json) {
  Input input;
  try {
    input = inputFromJson(json);
  } catch (const InputError& e) {
    // The refusal is dumped compact without escaping non-ASCII text, and the replace handler turns
    // invalid UTF-8 in a message into U+FFFD instead of throwing.
    return invalidInputJson(e.field, e.what()).dump(-1, ' ', false, Json::error_handler_t::replace);
  } catch (const std::exception& e) {
    return invalidInputJson("input", e.what()).dump(-1, ' ', false, Json::error_handler_t::replace);
  }
  try {
    return outputText(computeRebalancingSession(input));
  } catch (const std::exception& e) {
    return invalidInputJson("input", e.what()).dump(-1, ' ', false, Json::error_handler_t::replace);
  }
}

}  // namespace vexilor::rebalancing
