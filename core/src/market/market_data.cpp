// The market data service's decisions: instrument search and where each latest price comes from.
#include "market/market_data.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "dates/dates.h"
#include "db/schema.h"
#include "market/bond_tickers.h"
#include "money/money.h"
#include "prices/price_routing.h"
#include "prices/price_store.h"
#include "sheet/sheet_template.h"
#include "text/text_rules.h"
#include "util/error.h"
#include "util/numbers.h"

namespace vexilor::market {
namespace {

constexpr ErrorCode kPriceUnavailable = ErrorCode::PriceUnavailable;

std::string likePattern(std::string_view text) {
  std::string escaped;
  for (char c : text) {
    if (c == '\\' || c == '%' || c == '_') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

std::string textOr(const Json& object, const char* field, const char* fallback) {
  if (object.is_object() && object.contains(field) && object[field].is_string() &&
      !object[field].get_ref<const std::string&>().empty())
    return object[field].get<std::string>();
  return fallback;
}

std::string upperKey(const Json& ticker) {
  return ticker.is_string() ? text::toUpperCase(ticker.get<std::string>()) : "";
}

struct CachedRow {
  double price;
  std::string currency;
  std::int64_t timestamp;
  Json asOfDate, source;
};

// A stored time as whole milliseconds; a REAL far outside any instant is held at the type's ends.
std::int64_t timestampOf(const Json& value) {
  if (value.is_number_float()) return numbers::clampToInt64(value.get<double>());
  return value.is_number_integer() ? value.get<std::int64_t>() : 0;
}

// Milliseconds since `at`, without overflow for times from damaged rows.
std::int64_t since(std::int64_t now, std::int64_t at) { return numbers::saturatingSub(now, at); }

// The moment argument: a whole number of milliseconds the type can hold.
std::int64_t nowArgument(const Json& args) {
  const Json& now = args.at("now");
  if (now.is_number_float()) {
    if (auto whole = numbers::wholeInt64(now.get<double>())) return *whole;
  } else if (now.is_number_integer() && (!now.is_number_unsigned() ||
                                         now.get<std::uint64_t>() <= static_cast<std::uint64_t>(numbers::kMaxInt64))) {
    return now.get<std::int64_t>();
  }
  throw CoreError(error_code::kInvalidArgument, "Argument now must be an integer", Json{{"now", "must be an integer"}});
}

std::optional<CachedRow> cachedRow(const sqlite::Connection& db, std::string_view ticker) {
  sqlite::Statement stmt(db,
                         "SELECT price, currency, timestamp, as_of_date, source FROM market_cache WHERE ticker = ?");
  stmt.bind(1, std::string(ticker));
  if (!stmt.step()) return std::nullopt;
  Json price = stmt.column(0), currency = stmt.column(1), timestamp = stmt.column(2);
  // A price that is no number (a damaged image) is no cached price, not a price of 0.
  if (!price.is_number() || !std::isfinite(price.get<double>())) return std::nullopt;
  return CachedRow{price.get<double>(), currency.is_string() ? currency.get<std::string>() : "", timestampOf(timestamp),
                   stmt.column(3), stmt.column(4)};
}

// Builds the answers of getLatestPrice and its fall-backs for one ticker.
class PriceAnswers {
 public:
  PriceAnswers(const sqlite::Connection& db, std::string ticker, std::int64_t now, LogSink& log)
      : db_(db), ticker_(std::move(ticker)), now_(now), log_(log) {}

  Json fromRow(const CachedRow& row, bool stale) const {
    Json price = {{"price", row.price},
                  {"currency", row.currency},
                  {"timestamp", row.timestamp},
                  {"asOfDate", row.asOfDate.is_string() ? row.asOfDate : Json(nullptr)},
                  {"source", row.source.is_string() ? row.source : Json("yahoo")},
                  {"stale", stale}};
    return answer(std::move(price), row.currency);
  }

  std::optional<Json> storedClose() const {
    sqlite::Statement stmt(db_,
                           "SELECT close, currency, date, source FROM price_history WHERE ticker = ? AND "
                           "source != 'manual' ORDER BY date DESC");
    stmt.bind(1, ticker_);
    // Rows whose close is no number are passed over like missing ones.
    bool found = false;
    while ((found = stmt.step()))
      if (stmt.column(0).is_number() && std::isfinite(stmt.column(0).get<double>())) break;
    if (!found) return std::nullopt;
    const std::string currency = stmt.column(1).is_string() ? stmt.column(1).get<std::string>() : "";
    Json price = {{"price", stmt.column(0)},
                  {"currency", currency},
                  {"timestamp", 0},
                  {"asOfDate", stmt.column(2)},
                  {"source", "history:" + (stmt.column(3).is_string() ? stmt.column(3).get<std::string>() : "")},
                  {"stale", true}};
    return answer(std::move(price), currency);
  }

  // The last known price (the given row, else the stored close), or the error raised.
  Json fallback(const std::string& error, const std::optional<CachedRow>& row, Json fields = Json::object()) const {
    if (row) {
      log_.warn("[MARKET] Using last known price for " + ticker_ + ":", error);
      return fromRow(*row, true);
    }
    if (auto close = storedClose()) {
      log_.warn("[MARKET] Using last stored close for " + ticker_ + ":", error);
      return *close;
    }
    log_.error("[MARKET] Failed to get price for " + ticker_ + ":", error);
    throw CoreError(kPriceUnavailable, error, std::move(fields));
  }

  Json answer(Json price, const std::string& currency) const {
    Json out = {{"kind", "price"}, {"price", std::move(price)}};
    if (auto fx = fxRefreshNeeded(db_, currency, now_)) out["fxRefresh"] = *fx;
    return out;
  }

 private:
  const sqlite::Connection& db_;
  std::string ticker_;
  std::int64_t now_;
  LogSink& log_;
};

struct Routed {
  Json route;
  std::vector<PriceSource> sources;
  const PriceSource* source() const {
    if (!route.contains("sourceId")) return nullptr;
    for (const auto& s : sources)
      if (s.id == route["sourceId"]) return &s;
    return nullptr;
  }
};

Routed routeWithSources(const sqlite::Connection& db, std::string_view ticker, const Json& hint) {
  Routed routed{nullptr, loadPriceSources(db)};
  Json asset;
  if (hint.is_object() && hint.contains("type") && hint["type"].is_string()) {
    Json isManual = hint.contains("isManual") ? hint["isManual"] : Json(false);
    asset = {{"ticker", ticker}, {"type", hint["type"]}, {"metadata", {{"isManual", isManual}}}};
  } else {
    sqlite::Statement stmt(db, "SELECT ticker, type, metadata FROM assets WHERE ticker = ?");
    stmt.bind(1, std::string(ticker));
    if (stmt.step()) {
      Json metadata = stmt.column(2);
      asset = {{"ticker", stmt.column(0)},
               {"type", stmt.column(1)},
               {"metadata", metadata.is_string() ? parseJsonBounded(metadata.get_ref<const std::string&>()) : Json()}};
    }
  }
  if (asset.is_null())
    routed.route = {{"kind", isTreasuryBondTicker(ticker) ? "bond" : "none"}};
  else
    routed.route = priceRouteOf(asset, routed.sources).toJson();
  return routed;
}

std::string missKey(const PriceSource& source, std::string_view ticker) {
  return source.label() + "|" + std::string(ticker);
}

}  // namespace

Json searchLocal(const sqlite::Connection& db, std::string_view text, LogSink& log) {
  log.log("[MARKET] Searching locally for: \"" + std::string(text) + "\"");
  Json hits = Json::array();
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
      hits.push_back({{"ticker", stmt.column(0)},
                      {"name", stmt.column(1)},
                      {"type", stmt.column(2)},
                      {"currency", textOr(parsed, "currency", "USD")},
                      {"exchange", textOr(parsed, "exchange", "UNKNOWN")},
                      {"source", "local"}});
    }
  } catch (const std::exception& e) {
    log.error("[MARKET] Local search error:", e.what());
    return Json::array();
  }
  log.log("[MARKET] Found " + std::to_string(hits.size()) + " local results for \"" + std::string(text) + "\"");
  return hits;
}

Json searchCatalog(const sqlite::Connection& db, std::string_view text, LogSink& log) {
  Json hits = Json::array();
  try {
    for (const auto& found : searchInstrumentCatalog(db, text)) {
      Json hit = {{"ticker", found["ticker"]},
                  {"name", found["name"]},
                  {"type", textOr(found, "type", "STOCK")},
                  {"currency", textOr(found, "listingCurrency", "")},
                  {"exchange", ""},
                  {"source", "catalog"}};
      if (found["dimensions"].is_object() && !found["dimensions"].empty()) hit["dimensions"] = found["dimensions"];
      hits.push_back(std::move(hit));
    }
  } catch (const std::exception& e) {
    log.error("[MARKET] Catalog search error:", e.what());
    return Json::array();
  }
  return hits;
}

std::optional<Json> generateVirtualBond(std::string_view text) {
  if (!isTreasuryBondTicker(text)) return std::nullopt;
  const std::string ticker = upperAscii(text);
  const std::string series = ticker.substr(0, 3);
  auto name = treasuryBondName(series);
  return Json{{"ticker", ticker},  {"name", name ? std::string(*name) : "Obligacje " + series},
              {"type", "BOND"},    {"currency", "PLN"},
              {"exchange", "GPW"}, {"source", "external"}};
}

Json searchInstruments(const sqlite::Connection& db, std::string_view text, LogSink& log) {
  Json hits = searchLocal(db, text, log);
  std::set<std::string> listed;
  for (const auto& hit : hits) listed.insert(upperKey(hit["ticker"]));
  for (auto& hit : searchCatalog(db, text, log))
    if (listed.insert(upperKey(hit["ticker"])).second) hits.push_back(std::move(hit));
  if (auto bond = generateVirtualBond(text); bond && !listed.contains(upperKey((*bond)["ticker"])))
    hits.push_back(std::move(*bond));
  if (hits.size() > kSearchLimit) hits.erase(hits.begin() + kSearchLimit, hits.end());
  return hits;
}

Json saveExternalAsset(db::Rows& rows, const Json& hit, std::int64_t now, LogSink& log) {
  if (!hit.is_object() || !hit.contains("ticker") || !hit["ticker"].is_string())
    throw CoreError(error_code::kInvalidArgument, "A search hit needs a ticker", Json{{"ticker", "missing"}});
  const std::string ticker = hit["ticker"];
  log.log("[MARKET] Saving external asset: " + ticker);
  try {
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

Json routeFor(const sqlite::Connection& db, std::string_view ticker, const Json& hint) {
  return routeWithSources(db, ticker, hint).route;
}

std::optional<std::string> fxRefreshNeeded(const sqlite::Connection& db, std::string_view currency, std::int64_t now) {
  // A minor-unit quote (GBp) is refreshed through its major currency: NBP knows no GBp.
  std::string major = majorCurrencyOf(currency).value_or(std::string(currency));
  if (major.empty() || major == "PLN") return std::nullopt;
  if (auto row = cachedRow(db, major + "PLN=X"); row && since(now, row->timestamp) < kFxRefreshAfterMs)
    return std::nullopt;
  return major;
}

Json latestPricePlan(const sqlite::Connection& db, const Json& args, LogSink& log) {
  const std::string ticker = args.at("ticker").get<std::string>();
  const std::int64_t now = nowArgument(args);
  const Json hint = args.value("hint", Json());
  Routed routed = routeWithSources(db, ticker, hint);
  const std::string kind = routed.route["kind"];
  const auto cached = cachedRow(db, ticker);
  PriceAnswers answers(db, ticker, now, log);
  const std::string noSource = "No automatic price source for " + ticker;

  if (args.value("demo", false)) {
    if (cached) return answers.fromRow(*cached, false);
    throw CoreError(kPriceUnavailable, noSource);
  }
  if (kind == "bond") {
    if (cached && since(now, cached->timestamp) < kVirtualBondCacheMs) {
      CachedRow row = *cached;
      if (!row.source.is_string()) row.source = "bond";
      return answers.fromRow(row, false);
    }
    return {{"kind", "virtualBond"}};
  }
  if (kind != "own") {
    if (cached) return answers.fallback(noSource, cached);
    if (kind == "none") return answers.fallback(noSource, std::nullopt);
    throw CoreError(kPriceUnavailable, noSource);
  }

  const PriceSource& source = *routed.source();
  const std::string sourceTicker = routed.route["sourceTicker"];
  const std::int64_t interval = numbers::saturatingMul(source.minRefreshMinutes, 60'000);
  std::optional<CachedRow> own;
  if (cached && cached->source == source.label()) own = cached;
  if (own && since(now, own->timestamp) < interval) return answers.fromRow(*own, false);

  const bool recentAttempt = source.lastAttemptAt && since(now, *source.lastAttemptAt) < interval;
  const Json misses = args.value("misses", Json::object());
  const std::string key = missKey(source, ticker);
  const bool recentMiss = misses.is_object() && misses.contains(key) && misses[key].is_number() &&
                          since(now, timestampOf(misses[key])) < interval;
  const bool sheetCached = source.isWholeSheet() && own.has_value();
  const Json forced = args.value("forceSources", Json::array());
  const bool isForced = forced.is_array() && std::find(forced.begin(), forced.end(), Json(source.id)) != forced.end();
  const bool mayNotAsk = !isForced || (source.isWholeSheet() && sourceCooldownRemaining(source, now) > 0);
  const bool shouldRest = recentMiss || (recentAttempt && (sheetCached || source.lastError.has_value()));
  if (mayNotAsk && shouldRest)
    return answers.fallback(source.lastError.value_or("No " + sourceTicker + " in " + source.name), own);
  return {{"kind", "fetch"}, {"sourceId", source.id}, {"sourceTicker", sourceTicker}, {"missKey", key}};
}

Json latestPriceAfterFetch(const sqlite::Connection& db, const Json& args, LogSink& log) {
  const std::string ticker = args.at("ticker").get<std::string>();
  const std::int64_t now = nowArgument(args);
  Routed routed = routeWithSources(db, ticker, args.value("hint", Json()));
  const PriceSource* source = routed.source();
  if (!source) throw CoreError(error_code::kInvalidArgument, ticker + " is not priced by an own source");
  const std::string sourceTicker = routed.route["sourceTicker"];
  PriceAnswers answers(db, ticker, now, log);
  std::optional<CachedRow> own = cachedRow(db, ticker);
  if (own && own->source != source->label()) own.reset();

  const Json result = args.value("result", Json());
  if (args.contains("error") && args["error"].is_string()) return answers.fallback(args["error"], own);
  if (!result.is_object() || !result.contains("price")) {
    Json out = answers.fallback("No " + sourceTicker + " in " + source->name, own, {{"recordMiss", true}});
    out["recordMiss"] = true;
    return out;
  }
  Money price = Money::fromJson(result["price"]);
  Json answer = {{"price", price.toNumber()}, {"currency", price.currency()},
                 {"timestamp", now},          {"asOfDate", result.value("asOfDate", Json())},
                 {"source", source->label()}, {"stale", false}};
  return answers.answer(std::move(answer), price.currency());
}

Json virtualBondPrice(sqlite::Connection& db, std::string_view ticker, std::int64_t now,
                      std::int64_t localOffsetMinutes, LogSink& log) {
  PriceAnswers answers(db, std::string(ticker), now, log);
  if (auto cached = cachedRow(db, ticker); cached && since(now, cached->timestamp) < kVirtualBondCacheMs) {
    if (!cached->source.is_string()) cached->source = "bond";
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
