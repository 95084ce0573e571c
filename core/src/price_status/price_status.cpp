// Which instruments the price status covers, read in one pass over the stored records.
#include "price_status/price_status.h"

#include <algorithm>
#include <map>

#include "prices/price_routing.h"
#include "prices/price_store.h"
#include "prices/prices_json.h"
#include "settings/settings.h"
#include "util/decimal.h"
#include "util/numbers.h"

namespace vexilor::price_status {
namespace {

// The text columns become empty strings when the database holds no text; routable is what the
// price routing reads, built from the ticker, the type and the parsed metadata.
struct StoredAsset {
  std::string id, ticker, name, type;
  market::RoutableAsset routable;
};

std::vector<StoredAsset> loadStoredAssets(const sqlite::Connection& db) {
  std::vector<StoredAsset> out;
  // Ordering by rowid keeps the assets in insertion order, which the stable sort in sourcelessHeld
  // then keeps among equal tickers.
  sqlite::Statement stmt(db, "SELECT id, ticker, name, type, metadata FROM assets ORDER BY rowid");
  while (stmt.step()) {
    Json metadata = stmt.column(4);
    Json parsed = nullptr;
    if (metadata.is_string()) {
      try {
        parsed = parseJsonBounded(metadata.get_ref<const std::string&>());
      } catch (const std::exception&) {
        parsed = nullptr;  // damaged metadata routes as if there were none
      }
    }
    // NULL or numeric columns become an empty string.
    auto text = [&](int i) {
      Json v = stmt.column(i);
      return v.is_string() ? v.get<std::string>() : std::string();
    };
    StoredAsset a{text(0), text(1), text(2), text(3), {}};
    a.routable = market::routableAssetOf({{"ticker", a.ticker}, {"type", a.type}, {"metadata", parsed}});
    out.push_back(std::move(a));
  }
  return out;
}

bool isPriceable(const std::string& type) {
  static constexpr std::string_view kTypes[] = {"STOCK", "BOND", "ETF", "CRYPTO", "COMMODITY", "REAL_ESTATE"};
  return std::find(std::begin(kTypes), std::end(kTypes), type) != std::end(kTypes);
}

}  // namespace

// Sums BUY quantities minus SELL quantities per asset in Decimal; an asset is held only when its
// sum is above zero. Example: BUY 10 then SELL 4 leaves 6, held; BUY 5 then SELL 5 leaves 0, not
// held. Rows without a text id, without a numeric quantity or whose quantity Decimal cannot take
// are skipped.
std::set<std::string> heldAssetIds(const sqlite::Connection& db) {
  std::map<std::string, Decimal> sums;
  sqlite::Statement stmt(db, "SELECT asset_id, type, quantity FROM transactions WHERE type IN ('BUY', 'SELL')");
  while (stmt.step()) {
    Json id = stmt.column(0), type = stmt.column(1), quantity = stmt.column(2);
    if (!id.is_string() || !quantity.is_number()) continue;
    Decimal q;
    if (Decimal::fromDouble(quantity.get<double>(), q) != Decimal::Parsed::Ok) continue;
    Decimal& sum = sums[id.get<std::string>()];
    // The query keeps only BUY and SELL, so every row that is not SELL adds.
    sum = type == "SELL" ? sum - q : sum + q;
  }
  std::set<std::string> held;
  for (const auto& [id, sum] : sums)
    if (sum.sign() > 0) held.insert(id);
  return held;
}

// Lists held assets whose route is own or none, then the benchmark tickers, each ticker once. A
// benchmark goes to the first whole-sheet source that already has a status row for that ticker,
// else to the first whole-sheet source, else to no source.
std::vector<market::NeededTicker> neededTickers(const sqlite::Connection& db) {
  const auto sources = market::loadPriceSources(db);
  const auto held = heldAssetIds(db);
  std::vector<market::NeededTicker> needed;
  std::set<std::string> listed;
  for (const auto& asset : loadStoredAssets(db)) {
    if (!held.count(asset.id)) continue;
    market::PriceRoute route = market::priceRouteOf(asset.routable, sources);
    if (route.kind != "own" && route.kind != "none") continue;
    // The same set serves both passes, so a benchmark ticker that is also a held asset appears
    // once, with the held entry's false flag and its route's source.
    if (!listed.insert(asset.ticker).second) continue;
    needed.push_back({asset.ticker, false, route.source ? std::optional<std::string>(route.source->id) : std::nullopt});
  }
  const market::PriceSource* firstSheet = nullptr;
  for (const auto& s : sources)
    if (s.isWholeSheet()) {
      firstSheet = &s;
      break;
    }
  // Prepared once and reset for each source and ticker, so the lookup is not prepared again inside
  // the loop.
  sqlite::Statement statusRow(db, "SELECT 1 FROM price_status WHERE source_id = ? AND ticker = ? LIMIT 1");
  for (const auto& entry : settings::listBenchmarkTickers(db)) {
    if (!entry.is_string()) continue;
    const std::string ticker = entry.get<std::string>();
    if (!listed.insert(ticker).second) continue;
    const market::PriceSource* chosen = nullptr;
    for (const auto& s : sources) {
      if (!s.isWholeSheet()) continue;
      statusRow.reset();
      statusRow.bind(1, s.id);
      statusRow.bind(2, ticker);
      if (statusRow.step()) {
        chosen = &s;
        break;
      }
    }
    if (!chosen) chosen = firstSheet;
    needed.push_back({ticker, true, chosen ? std::optional<std::string>(chosen->id) : std::nullopt});
  }
  return needed;
}

// The source names cover every source in load order, not only those that the needed tickers name.
Snapshot snapshot(const sqlite::Connection& db, std::int64_t now) {
  Snapshot out;
  for (const auto& s : market::loadPriceSources(db)) out.sourceNames.emplace_back(s.id, s.name);
  out.summary = market::readPriceStatusSummary(db, neededTickers(db), now);
  return out;
}

// Keeps assets that are priceable, held and routed to no source; the stable sort by ticker keeps
// rowid order among equal tickers.
std::vector<HeldAsset> sourcelessHeld(const sqlite::Connection& db, const std::vector<market::PriceSource>& sources) {
  const auto held = heldAssetIds(db);
  std::vector<HeldAsset> found;
  for (auto& asset : loadStoredAssets(db))
    if (isPriceable(asset.type) && held.count(asset.id) && market::priceRouteOf(asset.routable, sources).kind == "none")
      found.push_back({std::move(asset.id), std::move(asset.ticker), std::move(asset.name)});
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.ticker < b.ticker; });
  return found;
}

std::vector<SourcelessAsset> sourcelessHeldAssets(const sqlite::Connection& db) {
  // date(date) IS date keeps only values already in plain year-month-day form: one with a time
  // part or one SQLite cannot read gives a different date() result or NULL and is left out. MAX
  // over no rows answers NULL, which becomes nullopt below.
  sqlite::Statement lastDate(db, "SELECT MAX(date) FROM price_history WHERE ticker = ? AND date(date) IS date");
  std::vector<SourcelessAsset> out;
  for (auto& a : sourcelessHeld(db, market::loadPriceSources(db))) {
    lastDate.reset();
    lastDate.bind(1, a.ticker);
    Json date = lastDate.step() ? lastDate.column(0) : Json(nullptr);
    out.push_back(
        {std::move(a), date.is_string() ? std::optional<std::string>(date.get<std::string>()) : std::nullopt});
  }
  return out;
}

// Answers two rows from the logs whose purpose starts with "nbp-": the newest one made through the
// proxy or directly, as proxy asks, and the newest success (no error and a 2xx status or 404).
// With now given, only rows logged at or before it count.
NbpLogRows nbpLogRows(const sqlite::Connection& db, bool proxy, std::optional<std::int64_t> now) {
  auto newest = [&](const std::string& condition) -> std::optional<NbpLogRow> {
    sqlite::Statement stmt(db,
                           "SELECT url, purpose, status_code, error, timestamp FROM network_logs "
                           "WHERE substr(purpose, 1, 4) = 'nbp-' AND " +
                               condition + (now ? " AND timestamp <= ?" : "") +
                               " ORDER BY timestamp DESC, rowid DESC LIMIT 1");
    // The log keeps whole seconds.
    if (now) stmt.bind(1, *now / 1000 - (*now % 1000 < 0 ? 1 : 0));
    if (!stmt.step()) return std::nullopt;
    NbpLogRow row;
    Json url = stmt.column(0), purpose = stmt.column(1), status = stmt.column(2), error = stmt.column(3);
    row.url = url.is_string() ? url.get<std::string>() : std::string();
    row.purpose = purpose.is_string() ? purpose.get<std::string>() : std::string();
    // A status that is not an integer leaves statusCode as it was default-initialised.
    if (status.is_number_integer()) row.statusCode = status.get<std::int64_t>();
    if (error.is_string()) row.error = error.get<std::string>();
    // The log keeps whole seconds; the page reads milliseconds.
    Json seconds = stmt.column(4);
    // Example: a logged 1700 seconds becomes 1700000 milliseconds.
    if (seconds.is_number_integer()) row.timestamp = numbers::saturatingMul(seconds.get<std::int64_t>(), 1000);
    return row;
  };
  // Both conditions are fixed text; the only bound value is now.
  return {newest(proxy ? "instr(url, '/api/proxy') > 0" : "instr(url, '/api/proxy') = 0"),
          newest("error IS NULL AND ((status_code BETWEEN 200 AND 299) OR status_code = 404)")};
}

}  // namespace vexilor::price_status
