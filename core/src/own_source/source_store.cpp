// The user's changes of price sources and the read behind the price-source screens.
#include "own_source/source_store.h"

#include <algorithm>
#include <map>
#include <set>

#include "db/schema.h"
#include "own_source/own_source.h"
#include "own_source/source_rules.h"
#include "price_status/price_status.h"
#include "prices/price_routing.h"
#include "prices/price_store.h"
#include "text/text_rules.h"
#include "util/error.h"

namespace vexilor::market {
namespace {

const db::Table& sourcesTable() { return db::requireTable("priceSources"); }

// Sorting by position fixes the snapshot's order and the order in which takeTypes visits sources.
Json orderByPosition() { return Json::array({{{"field", "position"}}}); }

Json typesOf(const Json& source) {
  Json types = source.value("assetTypes", Json());
  // A missing or non-array assetTypes reads as an empty list, so such a source never loses types.
  return types.is_array() ? types : Json::array();
}

bool holds(const Json& types, const Json& type) { return std::find(types.begin(), types.end(), type) != types.end(); }

// Takes the claimed types from every source but `keep`; answers [{type, from}] and writes the
// sources that lost types.
std::vector<MovedType> takeTypes(db::Rows& rows, const Json& sources, const Json& claimed,
                                 const std::optional<std::string>& keep, std::int64_t now) {
  std::vector<MovedType> moved;
  for (const auto& source : sources) {
    const std::string id = source.value("id", std::string());
    // keep skips the source being saved. With no keep, as for a new source, every existing source
    // is stripped of the claimed types.
    if (keep && id == *keep) continue;
    Json remaining = Json::array();
    bool lost = false;
    for (const auto& type : typesOf(source)) {
      if (holds(claimed, type)) {
        const Json name = source.value("name", Json(""));
        // Each moved entry holds the type and the losing source's name. A non-string type is
        // recorded as its JSON text and a non-string name as empty.
        moved.push_back({type.is_string() ? type.get<std::string>() : type.dump(),
                         name.is_string() ? name.get<std::string>() : std::string()});
        lost = true;
      } else {
        remaining.push_back(type);
      }
    }
    // Only a source that lost a type is written, with its remaining types in their order and a
    // fresh updatedAt.
    if (lost) rows.update(sourcesTable(), {{"id", id}}, {{"assetTypes", remaining}, {"updatedAt", now}});
  }
  return moved;
}

[[noreturn]] void sourceGone() { throw CoreError(ErrorCode::NotFound, "Nie znaleziono źródła"); }

bool isManualAsset(const Json& asset) {
  const Json metadata = asset.value("metadata", Json());
  // An asset is manual when isManual is true, a non-zero number or a non-empty string. Missing
  // metadata, a missing flag or any other type means not manual.
  if (!metadata.is_object() || !metadata.contains("isManual")) return false;
  const Json& flag = metadata["isManual"];
  if (flag.is_boolean()) return flag.get<bool>();
  if (flag.is_number()) return flag.get<double>() != 0;
  if (flag.is_string()) return !flag.get<std::string>().empty();
  return false;
}

bool isPriceable(const Json& asset) {
  const Json type = asset.value("type", Json());
  if (!type.is_string()) return false;
  // Without a PRICEABLE_ASSET_TYPES list, every asset counts as unpriceable here rather than
  // causing an error.
  for (const auto& list : db::valueLists())
    if (list.name == "PRICEABLE_ASSET_TYPES")
      return std::find(list.values.begin(), list.values.end(), type.get<std::string>()) != list.values.end();
  return false;
}

// A stored text cell as text, anything else there (NULL, a number: another program's file) as none.
// The rows hand out text stored as bytes as its text already.
std::string textOf(const Json& row, const char* field) {
  auto it = row.find(field);
  return it != row.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The newest known price date per ticker: the later of its newest history row and its cached as-of
// date (compared as text). A date that is no calendar day (a damaged row: "notadate" sorts after every
// year) is passed over.
std::map<std::string, std::string> lastPriceDates(const sqlite::Connection& db) {
  std::map<std::string, std::string> dates;
  auto take = [&](const char* sql) {
    sqlite::Statement stmt(db, sql);
    while (stmt.step()) {
      Json ticker = stmt.column(0), date = stmt.column(1);
      if (!ticker.is_string() || !date.is_string()) continue;
      std::string& known = dates[ticker.get<std::string>()];
      // A new ticker's known date starts empty, so its first date always wins. Text comparison
      // orders canonical YYYY-MM-DD dates correctly.
      if (date.get<std::string>() > known) known = date.get<std::string>();
    }
  };
  // date(x) IS x keeps only values that SQLite's date() returns unchanged, that is, canonical day
  // text.
  take("SELECT ticker, MAX(date) FROM price_history WHERE date(date) IS date GROUP BY ticker");
  take("SELECT ticker, as_of_date FROM market_cache WHERE date(as_of_date) IS as_of_date");
  return dates;
}

}  // namespace

SavedSource savePriceSource(sqlite::Connection& db, db::Rows& rows, const Json& payload,
                            const std::optional<std::string>& id, std::int64_t now, std::string_view sheetsHost) {
  // A rule failure becomes a Validation error whose details map the problem's field path to its
  // message.
  SourceValidation checked = validatePriceSource(payload, sheetsHost);
  if (checked.problem)
    throw CoreError(ErrorCode::Validation, checked.problem->message,
                    Json{{checked.problem->field, checked.problem->message}});
  const Json& value = *checked.value;

  const Json sources = rows.select(sourcesTable(), Json::object(), orderByPosition(), -1);
  // An edited source must still exist, and a new one needs the source count below
  // kMaxPriceSources.
  if (id) {
    bool found = std::any_of(sources.begin(), sources.end(), [&](const Json& s) { return s["id"] == *id; });
    if (!found) sourceGone();
  } else if (sources.size() >= kMaxPriceSources) {
    throw CoreError(ErrorCode::Validation, "Najwyżej 2 własne źródła");
  }

  // Types are taken from the other sources before this row is written. The moved list is returned
  // with the saved id.
  std::vector<MovedType> moved = takeTypes(rows, sources, value["assetTypes"], id, now);

  Json fields = {{"name", value["name"]},
                 {"kind", value["kind"]},
                 {"urlTemplate", value["urlTemplate"]},
                 {"apiKey", value["apiKey"]},
                 {"headers", value["headers"]},
                 {"mapping", storedMapping(value)},
                 {"assetTypes", value["assetTypes"]},
                 {"tickerMap", value["tickerMap"]},
                 {"minRefreshMinutes", value["minRefreshMinutes"]},
                 {"updatedAt", now}};
  // activeRows is written only when the cleaned value holds the key, so an omitted key leaves the
  // stored value untouched.
  if (value.contains("activeRows")) fields["activeRows"] = value["activeRows"];

  std::string savedId;
  if (id) {
    rows.update(sourcesTable(), {{"id", *id}}, fields);
    savedId = *id;
  } else {
    std::int64_t position = 1;
    auto taken = [&](std::int64_t p) {
      return std::any_of(sources.begin(), sources.end(), [&](const Json& s) { return s["position"] == p; });
    };
    // With one source at position 2 the new one gets 1; with one at position 1 it gets 2.
    if (taken(1) && !taken(2)) position = 2;
    fields["position"] = position;
    fields["createdAt"] = now;
    savedId = rows.insert(sourcesTable(), fields, now)["id"].get<std::string>();
  }
  (void)db;
  return {savedId, std::move(moved)};
}

void deletePriceSource(sqlite::Connection& db, std::string_view id) {
  // Catalog and status rows keyed by the source are removed first, then the source row. An unknown
  // id deletes nothing and raises no error.
  for (const char* sql : {"DELETE FROM instrument_catalog WHERE source_id = ?",
                          "DELETE FROM price_status WHERE source_id = ?", "DELETE FROM price_sources WHERE id = ?"}) {
    sqlite::Statement stmt(db, sql);
    stmt.bind(1, std::string(id));
    stmt.run();
  }
}

std::vector<MovedType> setPriceSourceTypes(sqlite::Connection&, db::Rows& rows, std::string_view id,
                                           const std::vector<std::string>& types, std::int64_t now) {
  Json kept = Json::array();
  // Non-priceable and repeated types are dropped without error, keeping first order. The id is
  // checked only after this filtering.
  for (const auto& type : types) {
    Json probe = {{"type", type}};
    if (isPriceable(probe) && !holds(kept, Json(type))) kept.push_back(type);
  }
  const Json sources = rows.select(sourcesTable(), Json::object(), orderByPosition(), -1);
  const std::string own(id);
  if (std::none_of(sources.begin(), sources.end(), [&](const Json& s) { return s["id"] == own; })) sourceGone();
  // Other sources lose the kept types, then this source's list is replaced whole, so types left
  // out of the new list leave it.
  std::vector<MovedType> moved = takeTypes(rows, sources, kept, own, now);
  rows.update(sourcesTable(), {{"id", own}}, {{"assetTypes", kept}, {"updatedAt", now}});
  return moved;
}

Json priceSourcesSnapshot(const sqlite::Connection& db, db::Rows& rows) {
  Json sources = rows.select(sourcesTable(), Json::object(), orderByPosition(), -1);
  // needsApiKey is added to each returned source for the screen and is not stored.
  for (auto& source : sources) source["needsApiKey"] = needsApiKey(source);

  Json assets = Json::array();
  const Json allAssets =
      rows.select(db::requireTable("assets"), Json::object(), Json::array({{{"field", "ticker"}}}), -1);
  // The assets list holds priceable, non-manual assets in ticker order.
  for (const auto& asset : allAssets)
    if (isPriceable(asset) && !isManualAsset(asset)) assets.push_back(asset);

  Json catalogs = Json::object();
  sqlite::Statement catalog(db,
                            "SELECT source_id, COUNT(*), MAX(refreshed_at) FROM instrument_catalog GROUP BY source_id");
  while (catalog.step()) {
    Json sourceId = catalog.column(0);
    // Rows with a non-text source id are skipped. Each entry gives the catalog row count and the
    // latest refreshed_at.
    if (sourceId.is_string())
      catalogs[sourceId.get<std::string>()] = {{"count", catalog.column(1)}, {"refreshedAt", catalog.column(2)}};
  }

  const std::vector<PriceSource> records = loadPriceSources(db);
  const auto held = price_status::heldAssetIds(db);
  const auto dates = lastPriceDates(db);
  Json sourceless = Json::array();
  for (const auto& asset : allAssets) {
    const std::string assetId = textOf(asset, "id");
    // Sourceless assets are priceable, currently held and routed to "none" over the loaded
    // sources; this list does not filter manual assets. lastPriceDate is null when no valid date
    // is known for the ticker.
    if (!isPriceable(asset) || !held.contains(assetId)) continue;
    if (priceRouteOf(asset, records).kind != "none") continue;
    const std::string ticker = textOf(asset, "ticker");
    auto date = dates.find(ticker);
    sourceless.push_back({{"assetId", assetId},
                          {"ticker", ticker},
                          {"name", textOf(asset, "name")},
                          {"lastPriceDate", date == dates.end() ? Json(nullptr) : Json(date->second)}});
  }
  return {{"sources", sources}, {"assets", assets}, {"catalogs", catalogs}, {"sourceless", sourceless}};
}

PricesTabInspection inspectSheetPricesTab(std::string_view text, const std::string& gid,
                                          const PricesTabColumns& columns, const std::vector<std::string>& heldTickers,
                                          std::string_view today) {
  // A throwaway sheet source is built from the given columns so the regular row parsing can read
  // the prices tab, with the "ceny" role mapped to the given gid.
  PriceSource source;
  source.id = "inspection";
  source.kind = "sheet";
  source.mapping.tickerColumn = columns.ticker;
  source.mapping.priceColumn = columns.price;
  source.mapping.currencyColumn = columns.currency;
  source.mapping.dateColumn = columns.date;
  source.mapping.delimiter = ",";
  source.mapping.sheet = SheetPart{"", {{"ceny", gid}}, 1, Json::object()};

  PricesTabInspection out;
  const auto raw = rawPriceRows(text, source);
  out.decimalSeparator = detectResponseDecimalSeparator(raw);
  // When no separator is detected, rows are normalized with a comma, while out.decimalSeparator
  // stays empty.
  source.mapping.decimalSeparator = out.decimalSeparator.value_or(",");
  const auto rows = normalizePriceRows(raw, source, {std::string(today), &out.dropped});
  const SheetActivity activity = sheetRowActivity(raw);

  std::set<std::string> tickers, inactive;
  for (const auto& row : rows)
    if (row.ticker) tickers.insert(upperTrimmed(*row.ticker));
  for (const auto& ticker : activity.inactive) inactive.insert(upperTrimmed(ticker));
  std::set<std::string> seen;
  for (const auto& held : heldTickers)
    if (inactive.contains(upperTrimmed(held)) && seen.insert(held).second) out.inactiveHeld.push_back(held);
  // rows counts the normalized rows, tickers the distinct normalized tickers, and active the
  // activity count taken from the raw rows.
  out.rows = static_cast<std::int64_t>(rows.size());
  out.tickers = static_cast<std::int64_t>(tickers.size());
  out.active = static_cast<std::int64_t>(activity.active);
  return out;
}

}  // namespace vexilor::market
