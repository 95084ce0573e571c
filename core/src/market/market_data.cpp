// The market data service's decisions: instrument search and where each latest price comes from.
#include "market/market_data.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "dates/dates.h"
#include "db/schema.h"
#include "db/write_checks.h"
#include "market/bond_tickers.h"
#include "money/money.h"
#include "prices/price_routing.h"
#include "prices/price_store.h"
#include "prices/prices_json.h"
#include "sheet/sheet_template.h"
#include "text/text_rules.h"
#include "text/unicode.h"
#include "util/error.h"
#include "util/numbers.h"
#include "valuation/cash.h"

namespace vexilor::market {
namespace {

constexpr ErrorCode kPriceUnavailable = ErrorCode::PriceUnavailable;

// Puts a backslash before each backslash, percent and underscore so the text is matched literally
// under ESCAPE '\\'. For example, A_B% becomes A\_B\%, which searchLocal wraps as %A\_B\%% for a
// contains match and A\_B\%% for a prefix match.
std::string likePattern(std::string_view text) {
  std::string escaped;
  for (char c : text) {
    if (c == '\\' || c == '%' || c == '_') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

// Gives the field only when it is a non-empty string; an absent, null, non-text or empty field
// gives the fallback. So metadata with currency "" still shows as USD in a local hit.
std::string textOr(const Json& object, const char* field, const char* fallback) {
  if (object.is_object() && object.contains(field) && object[field].is_string() &&
      !object[field].get_ref<const std::string&>().empty())
    return object[field].get<std::string>();
  return fallback;
}

// One market_cache row as read. asOfDate and source stay nullopt when their columns are not text,
// and fromRow and the bond paths fill in a source where one is missing.
struct CachedRow {
  double price;
  std::string currency;
  std::int64_t timestamp;
  std::optional<std::string> asOfDate, source;
};

// A stored time as whole milliseconds; a REAL far outside any instant is held at the type's ends.
std::int64_t timestampOf(const Json& value) {
  // A float is clamped into the int64 range, an integer is kept, and anything else (null or text)
  // becomes 0, the epoch.
  if (value.is_number_float()) return numbers::clampToInt64(value.get<double>());
  return value.is_number_integer() ? value.get<std::int64_t>() : 0;
}

// Reads at most the first row for the ticker. A non-text currency becomes "", while a missing or
// non-finite price gives no row at all.
std::optional<CachedRow> cachedRow(const sqlite::Connection& db, std::string_view ticker) {
  sqlite::Statement stmt(db,
                         "SELECT price, currency, timestamp, as_of_date, source FROM market_cache WHERE ticker = ?");
  stmt.bind(1, std::string(ticker));
  if (!stmt.step()) return std::nullopt;
  Json price = stmt.column(0), currency = stmt.column(1), timestamp = stmt.column(2);
  // A price that is no number (a damaged image) is no cached price, not a price of 0.
  if (!price.is_number() || !std::isfinite(price.get<double>())) return std::nullopt;
  return CachedRow{price.get<double>(), currency.is_string() ? currency.get<std::string>() : "", timestampOf(timestamp),
                   textOf(stmt.column(3)), textOf(stmt.column(4))};
}

// Builds the answers of getLatestPrice and its fall-backs for one ticker.
class PriceAnswers {
 public:
  // Keeps references to the connection and the log sink, so it must not outlive them; now_ is used
  // only to decide whether an FX refresh is needed.
  PriceAnswers(const sqlite::Connection& db, std::string ticker, std::int64_t now, LogSink& log)
      : db_(db), ticker_(std::move(ticker)), now_(now), log_(log) {}

  // A cached row without a source is reported as coming from "yahoo". The stale flag marks a
  // fall-back answer, as opposed to one within its refresh window.
  PriceAnswer fromRow(const CachedRow& row, bool stale) const {
    return answer({row.price, row.currency, row.timestamp, row.asOfDate, row.source.value_or("yahoo"), stale});
  }

  // Takes the newest non-manual close whose date survives SQLite's date() unchanged. The answer
  // has timestamp 0 because a close has no fetch time, its source is prefixed "history:", and it
  // is always stale.
  std::optional<PriceAnswer> storedClose() const {
    sqlite::Statement stmt(db_,
                           "SELECT close, currency, date, source FROM price_history WHERE ticker = ? AND "
                           "source != 'manual' AND date(date) IS date ORDER BY date DESC");
    stmt.bind(1, ticker_);
    // Rows whose close is no number, or whose date is no calendar day, are passed over like missing ones.
    bool found = false;
    // found is reassigned on every step and the loop breaks at the first finite numeric close. If
    // the rows run out first, found is false and nothing is answered.
    while ((found = stmt.step()))
      if (stmt.column(0).is_number() && std::isfinite(stmt.column(0).get<double>())) break;
    if (!found) return std::nullopt;
    const std::string currency = stmt.column(1).is_string() ? stmt.column(1).get<std::string>() : "";
    return answer({stmt.column(0).get<double>(), currency, 0, textOf(stmt.column(2)),
                   "history:" + textOf(stmt.column(3)).value_or(""), true});
  }

  // The last known price (the given row, else the stored close), or the error raised. A ticker
  // without an automatic source falls back on every valuation by design, so that says nothing.
  PriceAnswer fallback(const std::string& error, const std::optional<CachedRow>& row,
                       Json fields = Json::object()) const {
    // The order is fixed: the given cached row, then the stored close, then a PriceUnavailable
    // error carrying fields. The "no automatic source" case changes only the logging, not which
    // answer is given.
    const bool expected = isNoAutomaticPriceSource(error);
    if (row) {
      if (!expected) log_.warn("[MARKET] Using last known price for " + ticker_ + ":", error);
      return fromRow(*row, true);
    }
    if (auto close = storedClose()) {
      if (!expected) log_.warn("[MARKET] Using last stored close for " + ticker_ + ":", error);
      return *close;
    }
    if (!expected) log_.error("[MARKET] Failed to get price for " + ticker_ + ":", error);
    throw CoreError(kPriceUnavailable, error, std::move(fields));
  }

  // The FX refresh is decided per answer from the answer's own currency. recordMiss starts false,
  // and only latestPriceAfterFetch sets it.
  PriceAnswer answer(LatestPrice price) const {
    PriceAnswer out{std::move(price), {}, false};
    out.fxRefresh = fxRefreshNeeded(db_, out.price.currency, now_);
    return out;
  }

 private:
  const sqlite::Connection& db_;
  std::string ticker_;
  std::int64_t now_;
  LogSink& log_;
};

// source() returns a pointer into sources, so it is valid only while this Routed lives. It is null
// when the route has no source id or the id is not among the loaded sources.
struct Routed {
  TickerRoute route;
  std::vector<PriceSource> sources;
  const PriceSource* source() const {
    if (!route.sourceId) return nullptr;
    for (const auto& s : sources)
      if (s.id == *route.sourceId) return &s;
    return nullptr;
  }
};

// A hint skips reading the assets table. Without one, the asset row is read and its metadata
// parsed when it is text. A ticker with no asset is routed by its shape alone: any treasury-bond
// pattern, including types without built-in data, gives "bond", and anything else gives "none".
// For a known asset, the source id and source ticker are copied only when priceRouteOf names a
// source.
Routed routeWithSources(const sqlite::Connection& db, std::string_view ticker, const std::optional<RouteHint>& hint) {
  Routed routed{{}, loadPriceSources(db)};
  std::optional<RoutableAsset> asset;
  if (hint) {
    asset = RoutableAsset{std::string(ticker), hint->type, hint->manual};
  } else {
    sqlite::Statement stmt(db, "SELECT ticker, type, metadata FROM assets WHERE ticker = ?");
    stmt.bind(1, std::string(ticker));
    if (stmt.step()) {
      Json metadata = stmt.column(2);
      asset = routableAssetOf(
          {{"ticker", stmt.column(0)},
           {"type", stmt.column(1)},
           {"metadata", metadata.is_string() ? parseJsonBounded(metadata.get_ref<const std::string&>()) : Json()}});
    }
  }
  if (!asset) {
    routed.route.kind = isTreasuryBondTicker(ticker) ? "bond" : "none";
  } else {
    PriceRoute route = priceRouteOf(*asset, routed.sources);
    routed.route.kind = route.kind;
    if (route.source) {
      routed.route.sourceId = route.source->id;
      routed.route.sourceTicker = route.sourceTicker;
    }
  }
  return routed;
}

// Key for remembered misses: the source label, "|", then the ticker. latestPricePlan both looks
// misses up under it and hands it back in the fetch plan, so the caller records the miss under the
// same key.
std::string missKey(const PriceSource& source, std::string_view ticker) {
  return source.label() + "|" + std::string(ticker);
}

}  // namespace

// Matches the ticker or name anywhere (SQLite LIKE ignores ASCII case). Ticker-prefix matches sort
// first, name-prefix matches second and the rest third, ties go by ticker, and at most 20 rows are
// returned. Any error is logged and gives an empty list rather than propagating.
std::vector<InstrumentHit> searchLocal(const sqlite::Connection& db, std::string_view text, LogSink& log) {
  log.log("[MARKET] Searching locally for: \"" + std::string(text) + "\"");
  std::vector<InstrumentHit> hits;
  try {
    const std::string escaped = likePattern(text);
    sqlite::Statement stmt(db,
                           "SELECT ticker, name, type, metadata FROM assets "
                           "WHERE ticker LIKE ?1 ESCAPE '\\' OR name LIKE ?1 ESCAPE '\\' "
                           "ORDER BY CASE WHEN ticker LIKE ?2 ESCAPE '\\' THEN 1 WHEN name LIKE ?2 ESCAPE '\\' THEN 2 "
                           "ELSE 3 END, ticker LIMIT 20");
    stmt.bind(1, "%" + escaped + "%");
    stmt.bind(2, escaped + "%");
    while (stmt.step()) {
      Json metadata = stmt.column(3);
      Json parsed = metadata.is_string() ? parseJsonBounded(metadata.get_ref<const std::string&>()) : Json();
      hits.push_back({textOf(stmt.column(0)).value_or(""), textOf(stmt.column(1)).value_or(""),
                      textOf(stmt.column(2)).value_or(""), textOr(parsed, "currency", "USD"),
                      textOr(parsed, "exchange", "UNKNOWN"), "local", nullptr});
    }
  } catch (const std::exception& e) {
    log.error("[MARKET] Local search error:", e.what());
    return {};
  }
  log.log("[MARKET] Found " + std::to_string(hits.size()) + " local results for \"" + std::string(text) + "\"");
  return hits;
}

// A hit without a type becomes STOCK, the exchange is always empty, and dimensions are kept only
// when they are a non-empty object. As with the local search, a failure is logged and gives no
// hits.
std::vector<InstrumentHit> searchCatalog(const sqlite::Connection& db, std::string_view text, LogSink& log) {
  std::vector<InstrumentHit> hits;
  try {
    for (const auto& found : searchInstrumentCatalog(db, text)) {
      InstrumentHit hit{textOf(found["ticker"]).value_or(""),
                        textOf(found["name"]).value_or(""),
                        textOr(found, "type", "STOCK"),
                        textOr(found, "listingCurrency", ""),
                        "",
                        "catalog",
                        nullptr};
      if (found["dimensions"].is_object() && !found["dimensions"].empty()) hit.dimensions = found["dimensions"];
      hits.push_back(std::move(hit));
    }
  } catch (const std::exception& e) {
    log.error("[MARKET] Catalog search error:", e.what());
    return {};
  }
  return hits;
}

// Only text of the bond-ticker shape gives a hit. For example, edo0135 becomes ticker EDO0135 with
// series EDO; an unnamed series is called "Obligacje " followed by the series.
std::optional<InstrumentHit> generateVirtualBond(std::string_view text) {
  if (!isTreasuryBondTicker(text)) return std::nullopt;
  const std::string ticker = upperAscii(text);
  const std::string series = ticker.substr(0, 3);
  auto name = treasuryBondName(series);
  return InstrumentHit{ticker, name ? std::string(*name) : "Obligacje " + series, "BOND", "PLN", "GPW", "external",
                       nullptr};
}

// Local hits come first. A catalog hit is added only when its upper-cased ticker is new, because
// insert().second is false for duplicates. The virtual bond is added only if neither search listed
// it. The combined list is then cut to kSearchLimit, so later sources are the first to be dropped.
std::vector<InstrumentHit> searchInstruments(const sqlite::Connection& db, std::string_view text, LogSink& log) {
  std::vector<InstrumentHit> hits = searchLocal(db, text, log);
  std::set<std::string> listed;
  for (const auto& hit : hits) listed.insert(text::toUpperCase(hit.ticker));
  for (auto& hit : searchCatalog(db, text, log))
    if (listed.insert(text::toUpperCase(hit.ticker)).second) hits.push_back(std::move(hit));
  if (auto bond = generateVirtualBond(text); bond && !listed.contains(text::toUpperCase(bond->ticker)))
    hits.push_back(std::move(*bond));
  if (hits.size() > kSearchLimit) hits.erase(hits.begin() + kSearchLimit, hits.end());
  return hits;
}

namespace {

// A hit is stored as the quick-add form would take it: an upper-case ticker without surrounding
// space, a known asset type, and a currency code when one is named.
void checkHit(const Json& hit, const std::string& ticker) {
  // The checks run in order: the ticker (non-empty, already trimmed and upper-case), then the type
  // against ASSET_TYPE_VALUES, then the currency, which may be absent, null or "", then a name
  // that, when given, must be text.
  if (text::trim(ticker).empty()) write_checks::refuse("ticker", "Podaj ticker");
  if (text::trim(ticker) != ticker || text::toUpperCase(ticker) != ticker)
    write_checks::refuse("ticker", "Podaj ticker wielkimi literami, bez spacji na początku i końcu");
  Json type = hit.value("type", Json());
  if (!type.is_string() || !write_checks::inValueList("ASSET_TYPE_VALUES", type.get<std::string>()))
    write_checks::refuse("type", "Wybierz typ instrumentu");
  Json currency = hit.value("currency", Json());
  if (!currency.is_null() && currency != "" &&
      (!currency.is_string() || !write_checks::isCurrencyCode(currency.get<std::string>())))
    write_checks::refuse("currency", "Wybierz walutę notowania");
  if (Json name = hit.value("name", Json()); !name.is_null() && !name.is_string())
    write_checks::refuse("name", "Podaj nazwę");
}

}  // namespace

// Refuses a duplicate ticker with AssetExists. The metadata copies only non-null exchange and
// currency, always sets seed_source, and keeps dimensions when they are an object; the name
// defaults to the ticker. The stored row is read back and returned, and any error is logged and
// rethrown unchanged.
Json saveExternalAsset(db::Rows& rows, const Json& hit, std::int64_t now, LogSink& log) {
  if (!hit.is_object() || !hit.contains("ticker") || !hit["ticker"].is_string())
    throw CoreError(error_code::kInvalidArgument, "A search hit needs a ticker", Json{{"ticker", "missing"}});
  const std::string ticker = hit["ticker"];
  log.log("[MARKET] Saving external asset: " + ticker);
  try {
    checkHit(hit, ticker);
    const db::Table& assets = db::requireTable("assets");
    if (rows.count(assets, {{"ticker", ticker}}) > 0)
      throw CoreError(ErrorCode::AssetExists, "Asset " + ticker + " already exists in database");
    Json metadata = Json::object();
    for (const char* field : {"exchange", "currency"})
      if (hit.contains(field) && !hit[field].is_null()) metadata[field] = hit[field];
    metadata["seed_source"] = "external_discovery";
    if (hit.contains("dimensions") && hit["dimensions"].is_object()) metadata["dimensions"] = hit["dimensions"];
    rows.insert(assets,
                {{"ticker", ticker},
                 {"name", hit.value("name", Json(ticker))},
                 {"type", hit.value("type", Json())},
                 {"metadata", metadata},
                 {"createdAt", now},
                 {"updatedAt", now}},
                now);
    Json stored = rows.select(assets, {{"ticker", ticker}}, nullptr, 1);
    if (stored.empty()) throw CoreError(error_code::kInternal, "Asset " + ticker + " was not found after saving");
    log.log("[MARKET] Successfully saved external asset: " + ticker);
    return stored[0];
  } catch (const std::exception& e) {
    log.error("[MARKET] Failed to save external asset " + ticker + ":", e.what());
    throw;
  }
}

TickerRoute routeFor(const sqlite::Connection& db, std::string_view ticker, const std::optional<RouteHint>& hint) {
  return routeWithSources(db, ticker, hint).route;
}

// Returns the currency whose rate to PLN needs refreshing, or nullopt. For example, GBp maps to
// GBP, and a GBPPLN=X cache row younger than kFxRefreshAfterMs means no refresh; an empty code or
// PLN never needs one.
std::optional<std::string> fxRefreshNeeded(const sqlite::Connection& db, std::string_view currency, std::int64_t now) {
  // A minor-unit quote (GBp) is refreshed through its major currency: NBP knows no GBp. A stored
  // close's code written otherwise ("gbx", " usd": a restored backup) is the code it names.
  std::string major = valuation::rateCurrencyOf(currency);
  if (major.empty() || major == "PLN") return std::nullopt;
  if (auto row = cachedRow(db, major + "PLN=X"); row && dates::isWithinLast(now, row->timestamp, kFxRefreshAfterMs))
    return std::nullopt;
  return major;
}

PricePlan latestPricePlan(const sqlite::Connection& db, const LatestPriceRequest& request, LogSink& log) {
  const std::string& ticker = request.ticker;
  const std::int64_t now = request.now;
  Routed routed = routeWithSources(db, ticker, request.hint);
  const std::string kind = routed.route.kind;
  const auto cached = cachedRow(db, ticker);
  PriceAnswers answers(db, ticker, now, log);
  const std::string noSource = std::string(kNoAutomaticPriceSource) + ticker;
  auto price = [](PriceAnswer answer) { return PricePlan{"price", std::move(answer), {}, {}, {}}; };

  // Demo mode answers only from the cache: it never fetches and never falls back to stored closes.
  if (request.demo) {
    if (cached) return price(answers.fromRow(*cached, false));
    throw CoreError(kPriceUnavailable, noSource);
  }
  // A bond cached within kVirtualBondCacheMs is answered directly; otherwise the plan tells the
  // caller to call virtualBondPrice, which uses the same window.
  if (kind == "bond") {
    if (cached && dates::isWithinLast(now, cached->timestamp, kVirtualBondCacheMs)) {
      CachedRow row = *cached;
      if (!row.source) row.source = "bond";
      return price(answers.fromRow(row, false));
    }
    return {"virtualBond", std::nullopt, {}, {}, {}};
  }
  // For routes other than own and bond, a cached row is always a stale fall-back. Without one,
  // "none" still tries the stored close, and any other kind fails at once.
  if (kind != "own") {
    if (cached) return price(answers.fallback(noSource, cached));
    if (kind == "none") return price(answers.fallback(noSource, std::nullopt));
    throw CoreError(kPriceUnavailable, noSource);
  }

  const PriceSource& source = *routed.source();
  const std::string sourceTicker = routed.route.sourceTicker;
  // The refresh interval in milliseconds, saturating rather than overflowing; for example, 15
  // minutes gives 900000.
  const std::int64_t interval = numbers::saturatingMul(source.minRefreshMinutes, 60'000);
  std::optional<CachedRow> own;
  // A cached row counts only when it came from this very source. A row from another source is
  // neither answered as fresh nor used as the fall-back here.
  if (cached && cached->source == source.label()) own = cached;
  if (own && dates::isWithinLast(now, own->timestamp, interval)) return price(answers.fromRow(*own, false));

  const bool recentAttempt = source.lastAttemptAt && dates::isWithinLast(now, *source.lastAttemptAt, interval);
  const std::string key = missKey(source, ticker);
  const auto miss = request.misses.find(key);
  const bool recentMiss = miss != request.misses.end() && dates::isWithinLast(now, miss->second, interval);
  const bool sheetCached = source.isWholeSheet() && own.has_value();
  const bool isForced =
      std::find(request.forceSources.begin(), request.forceSources.end(), source.id) != request.forceSources.end();
  // A fetch is skipped only when both conditions hold. It may not ask when the source is not
  // forced, or when it is a whole-sheet source still cooling down. It should rest after a recent
  // miss for this key, or after a recent attempt on the source while its whole sheet is cached or
  // it holds an error. For example, with an unforced 15-minute source attempted 5 minutes ago that
  // has lastError set, the answer falls back with that error text.
  const bool mayNotAsk = !isForced || (source.isWholeSheet() && sourceCooldownRemaining(source, now) > 0);
  const bool shouldRest = recentMiss || (recentAttempt && (sheetCached || source.lastError.has_value()));
  if (mayNotAsk && shouldRest)
    return price(answers.fallback(source.lastError.value_or("No " + sourceTicker + " in " + source.name), own));
  // The fetch plan carries the source id, the ticker to ask the source for, and the miss key to
  // record against if nothing comes back.
  return {"fetch", std::nullopt, source.id, sourceTicker, key};
}

PriceAnswer latestPriceAfterFetch(const sqlite::Connection& db, std::string_view tickerText,
                                  const std::optional<RouteHint>& hint, std::int64_t now, const FetchOutcome& fetched,
                                  LogSink& log) {
  const std::string ticker(tickerText);
  // The ticker is routed again rather than trusting the plan, so a ticker no longer priced by an
  // own source is refused. As in the plan, a cached row from a different source is dropped.
  Routed routed = routeWithSources(db, ticker, hint);
  const PriceSource* source = routed.source();
  if (!source) throw CoreError(error_code::kInvalidArgument, ticker + " is not priced by an own source");
  const std::string sourceTicker = routed.route.sourceTicker;
  PriceAnswers answers(db, ticker, now, log);
  std::optional<CachedRow> own = cachedRow(db, ticker);
  if (own && own->source != source->label()) own.reset();

  if (fetched.error) return answers.fallback(*fetched.error, own);
  if (!fetched.price) {
    // An empty fetch is a miss. recordMiss rides in the error fields when nothing can be answered,
    // and on the answer when a fall-back exists, so either way the caller can record it.
    PriceAnswer out = answers.fallback("No " + sourceTicker + " in " + source->name, own, {{"recordMiss", true}});
    out.recordMiss = true;
    return out;
  }
  const Money& price = *fetched.price;
  // A fresh price is stamped with now and the source label, and it is not stale.
  return answers.answer({price.toNumber(), price.currency(), now, fetched.asOfDate, source->label(), false});
}

// Outside the cache window, this writes 100 PLN for the local day with source "bond", replacing
// any cached row for the ticker, and answers that value as not stale.
PriceAnswer virtualBondPrice(sqlite::Connection& db, std::string_view ticker, std::int64_t now,
                             std::int64_t localOffsetMinutes, LogSink& log) {
  PriceAnswers answers(db, std::string(ticker), now, log);
  if (auto cached = cachedRow(db, ticker); cached && dates::isWithinLast(now, cached->timestamp, kVirtualBondCacheMs)) {
    if (!cached->source) cached->source = "bond";
    return answers.fromRow(*cached, false);
  }
  log.log("[MARKET] Using virtual bond price for " + std::string(ticker) + ": 100 PLN");
  const std::string today = dates::todayLocal(now, localOffsetMinutes);
  sqlite::Statement stmt(db,
                         "INSERT OR REPLACE INTO market_cache (ticker, price, currency, timestamp, as_of_date, source) "
                         "VALUES (?, 100, 'PLN', ?, ?, 'bond')");
  stmt.bindAll({std::string(ticker), now, today});
  stmt.run();
  return answers.fromRow(CachedRow{100, "PLN", now, today, "bond"}, false);
}

}  // namespace vexilor::market
