// The fall-back order of a purchase's price and exchange rate.
#include "quickadd/quickadd.h"

#include <algorithm>
#include <cmath>

#include "dates/dates.h"
#include "market/bond_tickers.h"
#include "money/money.h"
#include "nbp/nbp.h"
#include "prices/price_routing.h"
#include "prices/price_store.h"
#include "prices/prices_json.h"
#include "text/unicode.h"
#include "util/decimal.h"
#include "valuation/cash.h"

namespace vexilor::quickadd {
namespace {

// The error answer of resolvePurchasePrice. focusPrice is true where typing a price by hand would
// get past the error, such as a missing close or latest price. It is false where it would not,
// such as a missing rate or an unknown currency.
Json fail(std::string message, bool focusPrice) { return {{"error", std::move(message)}, {"focusPrice", focusPrice}}; }

// Only an object whose failed member is the boolean true counts as a failed look-up. {failed: 1},
// a bare string or null fall through to the value checks that follow each call.
bool failed(const Json& answer) {
  return answer.is_object() && answer.contains("failed") && answer["failed"].is_boolean() &&
         answer["failed"].get<bool>();
}

// A positive decimal as its exact text; nullopt for anything else.
std::optional<std::string> positiveDecimal(const Json& value) {
  // Text goes through Decimal::parse and numbers through Decimal::fromDouble. Booleans, null,
  // objects and arrays give nullopt without parsing.
  Decimal d;
  if (value.is_string()) {
    if (Decimal::parse(value.get_ref<const std::string&>(), d) != Decimal::Parsed::Ok) return std::nullopt;
  } else if (value.is_number()) {
    if (Decimal::fromDouble(value.get<double>(), d) != Decimal::Parsed::Ok) return std::nullopt;
  } else {
    return std::nullopt;
  }
  // The value is written as a double: one that reads back as infinity or zero is no price.
  double stored = d.toDouble();
  // Zero and negative values are refused. So is a positive decimal too small for a double, because
  // it reads back as 0, and one too large, because it reads back as infinity.
  if (d.sign() <= 0 || !std::isfinite(stored) || stored == 0) return std::nullopt;
  return d.toString();
}

// The form's rule for a typed price: trimmed, the first comma read as the point, digits with up to
// 10 decimal places, above zero, and one the stored double holds. Answers the decimal's text or the
// message.
struct TypedPrice {
  std::optional<std::string> value;
  std::optional<std::string> error;
};
TypedPrice checkTypedPrice(std::string text) {
  text = text::trim(text);
  // Only the first comma becomes the point. "1,5" reads as 1.5, while "1,5,0" keeps its second
  // comma and fails the fraction check below.
  if (auto comma = text.find(','); comma != std::string::npos) text[comma] = '.';
  std::size_t digits = 0, point = text.find('.');
  for (char c : text.substr(0, point)) digits += c >= '0' && c <= '9' ? 1 : 0;
  // The part before the point must be non-empty and all digits, so ".5" and "-3" fail. With no
  // point the whole text counts, so "1e3" fails too (2 digits against 3 characters).
  bool pattern = digits > 0 && digits == text.substr(0, point).size();
  if (pattern && point != std::string::npos) {
    // "5." leaves an empty fraction and fails, as does a fraction of eleven or more digits.
    std::string fraction = text.substr(point + 1);
    pattern = !fraction.empty() && fraction.size() <= 10 &&
              std::all_of(fraction.begin(), fraction.end(), [](char c) { return c >= '0' && c <= '9'; });
  }
  if (!pattern) return {std::nullopt, "Podaj cenę jako liczbę dodatnią (np. 150.25)"};
  Decimal value = Decimal::fromText(text);
  // "0" and "0.000" pass the pattern and reach this check with sign 0, so they get this message
  // rather than the pattern one.
  if (value.sign() <= 0) return {std::nullopt, "Cena musi być większa od 0"};
  if (!std::isfinite(value.toDouble())) return {std::nullopt, "Cena jest za duża"};
  return {value.toString(), std::nullopt};
}

// A currency code as every amount reads it: "usd" or " pln " name USD and PLN (the purchase write
// takes only the code itself); a blank one is none.
std::optional<std::string> heldCode(const std::optional<std::string>& code) {
  // An absent code stays absent. A code that valuation::heldCurrencyCode maps to empty text also
  // becomes absent, so later checks treat the currency as unknown.
  if (!code) return code;
  std::string held = valuation::heldCurrencyCode(*code);
  if (held.empty()) return std::nullopt;
  return held;
}

// Only a hit whose source is exactly "catalog" counts. The today path then answers its failures
// with missingSheetPriceText instead of the generic message.
bool isCatalogHit(const Json& hit) { return hit.is_object() && hit.value("source", Json()) == "catalog"; }

// routable has the shape market::priceRouteOf takes. manual comes from the metadata's isManual
// flag.
struct StoredAsset {
  Json routable;  // {ticker, type, metadata}
  bool manual = false;
};

// Uses the first assets row with this ticker, or nullopt when there is none. Metadata that is not
// text, or that fails parseJsonBounded, becomes null instead of failing the call, and such an
// asset is never manual.
std::optional<StoredAsset> storedAsset(const sqlite::Connection& db, const std::string& ticker) {
  sqlite::Statement stmt(db, "SELECT ticker, type, metadata FROM assets WHERE ticker = ? LIMIT 1");
  stmt.bind(1, ticker);
  if (!stmt.step()) return std::nullopt;
  Json metadata = stmt.column(2);
  Json parsed = nullptr;
  if (metadata.is_string()) {
    try {
      parsed = parseJsonBounded(metadata.get_ref<const std::string&>());
    } catch (const std::exception&) {
      parsed = nullptr;
    }
  }
  StoredAsset asset{{{"ticker", stmt.column(0)}, {"type", stmt.column(1)}, {"metadata", parsed}}, false};
  if (parsed.is_object() && parsed.contains("isManual")) {
    const Json& flag = parsed["isManual"];
    // isManual may be stored as a boolean or a number, and any non-zero number counts. Text, null
    // or other kinds leave manual false.
    asset.manual = flag.is_boolean() ? flag.get<bool>() : (flag.is_number() && flag.get<double>() != 0);
  }
  return asset;
}

// This is the last step of both paths. Until the page has answered fx, the answer asks for the
// rate, and current chooses today's rate over the purchase day's. A failed or non-positive rate
// ends with an error whose focusPrice is false.
Json withRate(const PriceRequest& r, const std::string& price, const std::string& currency, const Json& closeDate,
              bool live, bool current) {
  if (!r.hasFx) return {{"needs", "fx"}, {"currency", currency}, {"current", current}};
  std::optional<std::string> rate = failed(r.fx) ? std::nullopt : positiveDecimal(r.fx);
  if (!rate) {
    if (current) return fail("Brak kursu NBP " + currency + " — nie zapisano transakcji", false);
    return fail("Brak kursu NBP " + currency + " dla " + r.date + " — spróbuj ponownie później", false);
  }
  return {{"value",
           {{"price", price}, {"currency", currency}, {"fxRate", *rate}, {"closeDate", closeDate}, {"live", live}}}};
}

// A typed price wins. Without one, a treasury bond ticker is priced at a fixed "100" in PLN
// without asking the page. Any other ticker needs a close looked up through its price route.
Json pastPurchase(const sqlite::Connection& db, const PriceRequest& r) {
  std::optional<std::string> price = r.typedPrice;
  std::optional<std::string> currency = r.knownCurrency;
  Json closeDate = nullptr;
  if (!price && market::isTreasuryBondTicker(r.ticker)) {
    price = "100";
    currency = "PLN";
  }
  if (!price) {
    const std::string noClose = "Nie znaleziono ceny zamknięcia dla " + r.date + " — wpisz cenę ręcznie";
    // The stored asset row is preferred. Without one, the chosen hit stands in with its type and
    // currency. With neither there is nothing to route, and the user is asked to type the price.
    auto stored = storedAsset(db, r.ticker);
    Json routable;
    if (stored) {
      routable = stored->routable;
    } else if (r.hit.is_object()) {
      routable = {{"ticker", r.ticker},
                  {"type", r.hit.value("type", Json())},
                  {"metadata", {{"currency", r.hit.value("currency", Json())}}}};
    } else {
      return fail(noClose, true);
    }
    const auto sources = market::loadPriceSources(db);
    market::PriceRoute route = market::priceRouteOf(routable, sources);
    const bool own = route.kind == "own" && route.source;
    // When the route is not an own source, a manual asset or a ticker with no stored price history
    // ends here. The page is not asked for a close that cannot be found.
    if (!own && ((stored && stored->manual) || !market::hasPriceHistory(db, r.ticker))) return fail(noClose, true);
    if (!r.hasClose) {
      Json routeJson = market::priceRouteJson(route);
      // ranged is true only for an own route whose source is ranged. It completes the route object
      // in the form prices.historicalClose takes.
      routeJson["ranged"] = own && route.source->isRanged();
      return {{"needs", "close"}, {"route", routeJson}};
    }
    if (failed(r.close) || !r.close.is_object()) return fail(noClose, true);
    price = positiveDecimal(r.close.value("close", Json()));
    // The close's currency replaces the known one only when it names a code. A close with no
    // currency or a blank one keeps knownCurrency. If both are missing, the currency check below
    // fails.
    auto closeCurrency = heldCode(nonEmptyTextOf(r.close.value("currency", Json())));
    if (!price) return fail(noClose, true);
    if (closeCurrency) currency = closeCurrency;
    closeDate = r.close.value("date", Json());
  }
  if (!currency) return fail("Nie udało się ustalić waluty " + r.ticker + " — nie zapisano transakcji", false);
  return withRate(r, *price, *currency, closeDate, false, false);
}

// Today's path. A typed price needs a known currency. Otherwise the latest price is asked for,
// with the hit's type as a hint when the hit has one. A failed, stale or incomplete latest answer
// ends with an error that focuses the price field.
Json todaysPurchase(const PriceRequest& r) {
  if (r.typedPrice) {
    if (!r.knownCurrency) return fail("Nie udało się ustalić waluty " + r.ticker + " — nie zapisano transakcji", false);
    return withRate(r, *r.typedPrice, *r.knownCurrency, nullptr, false, true);
  }
  if (!r.hasLatest) {
    Json hint = r.hit.is_object() && r.hit.contains("type") ? Json{{"type", r.hit["type"]}} : Json(nullptr);
    return {{"needs", "latest"}, {"hint", hint}};
  }
  const bool catalog = isCatalogHit(r.hit);
  if (failed(r.latest) || !r.latest.is_object())
    return fail(
        catalog ? missingSheetPriceText(r.ticker) : "Nie udało się pobrać ceny " + r.ticker + " — wpisz cenę ręcznie",
        true);
  if (r.latest.value("stale", false) == true)
    return fail(catalog ? missingSheetPriceText(r.ticker) : "Brak aktualnej ceny " + r.ticker + " — wpisz cenę ręcznie",
                true);
  auto price = positiveDecimal(r.latest.value("price", Json()));
  auto currency = heldCode(nonEmptyTextOf(r.latest.value("currency", Json())));
  // Both are needed: a latest answer with a valid price but no currency code fails the same way as
  // one without a price.
  if (!price || !currency) return fail("Nie udało się pobrać ceny " + r.ticker + " — wpisz cenę ręcznie", true);
  return withRate(r, *price, *currency, nullptr, true, true);
}

}  // namespace

std::string missingSheetPriceText(const std::string& ticker) {
  return "Brak ceny " + ticker +
         " — w swoim arkuszu ustaw „tak” w kolumnie Aktywny przy tym tickerze albo wpisz cenę ręcznie";
}

// The request is normalised before either path runs. The known currency goes through heldCode, a
// blank typed price becomes none, and a typed price is replaced by its checked decimal text. Both
// paths therefore see one form whatever the page sent.
Json resolvePurchasePrice(const sqlite::Connection& db, const PriceRequest& given) {
  PriceRequest request = given;
  request.knownCurrency = heldCode(request.knownCurrency);
  // An empty typed price counts as none, as in the form.
  if (request.typedPrice && text::trim(*request.typedPrice).empty()) request.typedPrice.reset();
  if (request.typedPrice) {
    TypedPrice typed = checkTypedPrice(*request.typedPrice);
    if (typed.error) return fail(*typed.error, true);
    request.typedPrice = typed.value;
  }
  // A purchase dated before the history cut-off day is priced by that day's close and rate; a
  // later one (today) by the latest price and the current rate.
  if (request.date < dates::historyCutoffDate(request.now, request.localOffsetMinutes))
    return pastPurchase(db, request);
  // Reached when the purchase date is not before the cut-off day. The dates are compared as text,
  // which follows calendar order only while both sides are zero-padded YYYY-MM-DD.
  return todaysPurchase(request);
}

}  // namespace vexilor::quickadd
