// History synchronisation: needed series and their spans, stored coverage, storing downloads and
// the sheet's history tabs, and the index over stored closes and rates.
#include "history/history.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "dates/dates.h"
#include "market/bond_tickers.h"
#include "money/money.h"
#include "prices/price_routing.h"
#include "prices/price_store.h"
#include "settings/settings.h"
#include "util/error.h"
#include "util/json.h"
#include "util/numbers.h"
#include "valuation/cash.h"

namespace vexilor::history {
namespace {

// Accepts exactly three ASCII capital letters, so "usd" or "USDT" are not codes. addRate uses this
// to drop rate series whose currency is malformed.
bool isCurrencyCode(std::string_view code) {
  return code.size() == 3 && std::all_of(code.begin(), code.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

// Upper-cases ASCII letters only and leaves other bytes unchanged; the sheet import uses it to
// match tickers without regard to case.
std::string upper(std::string_view text) {
  std::string out(text);
  for (auto& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// The first needed day of an instant: its UTC date minus the lead days.
std::string firstNeededDay(std::int64_t instant) { return dates::addDays(dates::toIsoDate(instant), -kLeadDays); }

bool isDate(std::string_view text) { return dates::parseIsoDate(text).has_value(); }

// Whether a transaction's moment can start a history: a moment whose day, or the first needed day
// before it, no date names (before the year 0 or after 9999, as a restored or imported file may hold)
// is as unreadable as no moment at all, and must not fail the plan of everything else.
bool startsHistory(std::int64_t instant) {
  if (!dates::isInstant(instant)) return false;
  const std::string day = dates::toIsoDate(instant);
  // Both days must parse, because the needed span starts at the lead-day-shifted day and later
  // date arithmetic runs on it.
  return isDate(day) && isDate(dates::addDays(day, -kLeadDays));
}

// A finite positive number, or nothing.
std::optional<double> positive(const std::optional<double>& number) {
  // NaN, infinity, zero and negative values all give nothing.
  if (!number || !std::isfinite(*number) || *number <= 0) return std::nullopt;
  return number;
}

// A text that is there and not empty.
std::optional<std::string> nonEmpty(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  return text;
}

}  // namespace

// Fixed-width ISO dates compare as strings in calendar order, so plain string comparison tests the
// span inclusively at both ends.
bool CoverageRow::covers(std::string_view date) const {
  return hasCoverage() && *coveredFrom <= date && date <= *coveredTo;
}

// Strips a three-character series prefix, so "PX:ABC" gives "ABC" and "FX:EUR" gives "EUR"; any
// other key is returned unchanged.
std::string seriesLabel(std::string_view seriesKey) {
  if (seriesKey.starts_with("PX:") || seriesKey.starts_with("FX:")) return std::string(seriesKey.substr(3));
  return std::string(seriesKey);
}

// With no row or no coverage, the whole needed span is missing. Otherwise at most two spans are
// returned: the part before coverage and the part after it. For example, needed
// 2024-01-01..2024-01-31 with coverage 2024-01-10..2024-01-20 gives 2024-01-01..2024-01-09 and
// 2024-01-21..2024-01-31. Coverage is a single span, so nothing inside it is ever reported.
std::vector<DateSpan> missingRanges(const HistorySeries& series) {
  if (!series.row || !series.row->hasCoverage()) return {{series.neededFrom, series.neededTo}};
  std::vector<DateSpan> spans;
  const CoverageRow& row = *series.row;
  if (series.neededFrom < *row.coveredFrom) spans.push_back({series.neededFrom, dates::addDays(*row.coveredFrom, -1)});
  if (*row.coveredTo < series.neededTo) spans.push_back({dates::addDays(*row.coveredTo, 1), series.neededTo});
  return spans;
}

bool isDue(const HistorySeries& series, std::int64_t now) {
  if (missingRanges(series).empty()) return false;
  const auto& row = series.row;
  // Only a recorded error with an attempt inside the last kRetryMs holds a series back. A series
  // with missing days and no error is due at every run.
  return !(row && row->lastError && row->lastAttemptAt && dates::isWithinLast(now, *row->lastAttemptAt, kRetryMs));
}

std::optional<CoverageRow> loadCoverageRow(const sqlite::Connection& db, std::string_view seriesKey) {
  sqlite::Statement stmt(
      db, "SELECT covered_from, covered_to, last_attempt_at, last_error FROM history_sync WHERE series_key = ?");
  stmt.bind(1, std::string(seriesKey));
  // No history_sync row gives nullopt, which callers treat as nothing covered and no attempt made.
  if (!stmt.step()) return std::nullopt;
  CoverageRow row;
  row.seriesKey = std::string(seriesKey);
  row.coveredFrom = textOf(stmt.column(0));
  row.coveredTo = textOf(stmt.column(1));
  // A span that is no pair of calendar days (a damaged image) proves nothing: the series is asked
  // whole and its next store replaces the row, instead of the span's arithmetic failing every run.
  if (!row.coveredFrom || !row.coveredTo || !isDate(*row.coveredFrom) || !isDate(*row.coveredTo) ||
      *row.coveredTo < *row.coveredFrom) {
    row.coveredFrom.reset();
    row.coveredTo.reset();
  }
  // The attempt time and error are kept even when the span was reset, so the retry wait in isDue
  // still applies to a damaged row.
  row.lastAttemptAt = intOf(stmt.column(2));
  row.lastError = textOf(stmt.column(3));
  return row;
}

std::shared_ptr<const std::vector<HistorySeries>> rememberedNeededSeries(const sqlite::Connection& db, std::int64_t now,
                                                                         std::int64_t localOffsetMinutes) {
  // `now` counts only through the last day needed; everything else is read from these tables.
  const std::string cutoff = dates::historyCutoffDate(now, localOffsetMinutes);
  // The key holds only the cutoff day and the offset, so calls whose `now` falls on the same
  // cutoff day share one key.
  return db.remembered<std::vector<HistorySeries>>(
      "history.series/" + cutoff + "/" + std::to_string(localOffsetMinutes),
      {"accounts", "assets", "transactions", "price_sources", "price_history", "market_cache", "app_settings",
       "sub_portfolios", "history_sync"},
      [&] { return neededSeries(db, now, localOffsetMinutes); });
}

// Builds the list of series that history must reach. It contains price series for traded assets
// routed to an own source, and rate series for each foreign currency that transactions, accounts,
// price hints or benchmarks involve. Price series come first in asset rowid order, then portfolio
// rates in currency order, then rates needed only by benchmarks. Each series carries its stored
// coverage row.
std::vector<HistorySeries> neededSeries(const sqlite::Connection& db, std::int64_t now,
                                        std::int64_t localOffsetMinutes) {
  // The last needed day is the day before the cutoff date.
  const std::string neededTo = dates::addDays(dates::historyCutoffDate(now, localOffsetMinutes), -1);

  // Accounts: their type and currency decide whether an account's currency is involved.
  std::unordered_map<std::string, std::pair<std::string, std::string>> accounts;
  {
    sqlite::Statement stmt(db, "SELECT id, type, currency FROM accounts");
    while (stmt.step())
      accounts[textOf(stmt.column(0)).value_or("")] = {textOf(stmt.column(1)).value_or(""),
                                                       textOf(stmt.column(2)).value_or("PLN")};
  }

  // The earliest transaction per asset, overall and per currency involved (major units).
  std::unordered_map<std::string, std::int64_t> earliestByAsset;
  std::optional<std::int64_t> earliestOverall;
  std::map<std::string, std::int64_t> currencySince;
  // Folds a currency code into its rate currency and keeps the earliest instant per currency; PLN
  // and codes with no rate currency are ignored.
  auto involve = [&](const std::string& code, std::int64_t at) {
    std::string major = valuation::rateCurrencyOf(code);
    if (major == "PLN" || major.empty()) return;
    auto [it, added] = currencySince.emplace(major, at);
    if (!added && at < it->second) it->second = at;
  };
  {
    sqlite::Statement stmt(db, "SELECT asset_id, account_id, date, currency FROM transactions");
    while (stmt.step()) {
      auto at = intOf(stmt.column(2));
      // Rows whose date cannot start a history are left out of every earliest value below.
      if (!at || !startsHistory(*at)) continue;  // unreadable date
      std::string assetId = textOf(stmt.column(0)).value_or("");
      auto [it, added] = earliestByAsset.emplace(assetId, *at);
      if (!added && *at < it->second) it->second = *at;
      if (!earliestOverall || *at < *earliestOverall) earliestOverall = *at;
      // A transaction involves its own currency (PLN when null) and also its account's currency,
      // except for liability accounts.
      involve(textOf(stmt.column(3)).value_or("PLN"), *at);
      auto account = accounts.find(textOf(stmt.column(1)).value_or(""));
      if (account != accounts.end() && account->second.first != "LIABILITY") involve(account->second.second, *at);
    }
  }

  // Price series of assets routed to an own source that can deliver history per ticker or by range.
  const std::vector<market::PriceSource> sources = market::loadPriceSources(db);
  std::vector<HistorySeries> prices;
  {
    sqlite::Statement stmt(db, "SELECT id, ticker, type, metadata FROM assets ORDER BY rowid");
    sqlite::Statement historyCurrency(db,
                                      "SELECT currency FROM price_history WHERE ticker = ? ORDER BY date DESC LIMIT 1");
    sqlite::Statement cacheCurrency(db, "SELECT currency FROM market_cache WHERE ticker = ?");
    while (stmt.step()) {
      auto earliest = earliestByAsset.find(textOf(stmt.column(0)).value_or(""));
      // Assets with no usable transaction need no price history.
      if (earliest == earliestByAsset.end()) continue;
      Json metadata = Json(nullptr);
      if (auto text = textOf(stmt.column(3))) {
        metadata = parseJsonBounded(*text);
        // Unparsable metadata is treated as none, so routing still sees the asset.
        if (metadata.is_discarded()) metadata = nullptr;
      }
      const std::string ticker = textOf(stmt.column(1)).value_or("");
      Json asset = {{"ticker", ticker}, {"type", stmt.column(2)}, {"metadata", metadata}};
      market::PriceRoute route = market::priceRouteOf(asset, sources);
      if (route.kind != "own" || !route.source) continue;
      const std::string first = firstNeededDay(earliest->second);
      // The asset's first needed day comes after the last needed day, so there is nothing to fetch
      // yet; ISO strings compare in date order.
      if (first > neededTo) continue;

      // The currency hint comes from the newest stored close, then the cached price, then the
      // metadata; an empty hint counts as none. A found hint involves that currency from the
      // asset's earliest transaction, even when the next check skips the price series itself.
      std::optional<std::string> hint;
      historyCurrency.reset();
      historyCurrency.bind(1, ticker);
      if (historyCurrency.step()) hint = textOf(historyCurrency.column(0));
      if (!hint) {
        cacheCurrency.reset();
        cacheCurrency.bind(1, ticker);
        if (cacheCurrency.step()) hint = textOf(cacheCurrency.column(0));
      }
      if (!hint && metadata.is_object()) hint = textOf(metadata.value("currency", Json()));
      if (hint && hint->empty()) hint.reset();
      if (hint) involve(*hint, earliest->second);

      // Whole-sheet sources that cannot serve ranges are read through the sheet's history tabs
      // instead, but their currency was already involved above.
      if (route.source->isWholeSheet() && !route.source->isRanged()) continue;  // left to the history tabs
      HistorySeries series;
      series.seriesKey = "PX:" + ticker;
      series.role = "portfolio";
      series.neededFrom = first;
      series.neededTo = neededTo;
      series.ticker = ticker;
      series.currencyHint = hint;
      series.sourceId = route.source->id;
      series.sourceTicker = route.sourceTicker;
      prices.push_back(std::move(series));
    }
  }

  // Benchmarks: their price series reach back to the first transaction; a foreign benchmark needs
  // its currency from its newest close on or before that day.
  std::map<std::string, std::string> benchmarkFrom;  // currency -> first needed day
  if (earliestOverall) {
    const std::string earliestDay = dates::toIsoDate(*earliestOverall);
    const std::string first = dates::addDays(earliestDay, -kLeadDays);
    if (first <= neededTo) {
      Json tickers = settings::listBenchmarkTickers(db);
      sqlite::Statement newest(db, "SELECT currency FROM price_history WHERE ticker = ? ORDER BY date DESC LIMIT 1");
      sqlite::Statement before(db,
                               "SELECT date FROM price_history WHERE ticker = ? AND date <= ? ORDER BY date DESC "
                               "LIMIT 1");
      for (const auto& value : tickers) {
        if (!value.is_string()) continue;
        const std::string ticker = value.get<std::string>();
        // A benchmark that is also a portfolio price series gets its start pulled back to the
        // first transaction's lead day.
        for (auto& series : prices)
          if (series.ticker == ticker && first < series.neededFrom) series.neededFrom = first;
        newest.reset();
        newest.bind(1, ticker);
        // A benchmark with no stored close, no currency or a PLN currency needs no rate.
        if (!newest.step()) continue;
        auto currency = textOf(newest.column(0));
        if (!currency) continue;
        const std::string major = valuation::rateCurrencyOf(*currency);
        if (major == "PLN") continue;
        before.reset();
        before.bind(1, ticker);
        before.bind(2, earliestDay);
        // The rate is needed from the newest close on or before the first transaction's day,
        // falling back to that day itself. For example, with a first day of 2024-03-10 and a last
        // close on 2024-03-08, the rate starts kLeadDays before 2024-03-08.
        std::string since = earliestDay;
        if (before.step())
          if (auto date = textOf(before.column(0)); date && isDate(*date)) since = *date;
        const std::string from = dates::addDays(since, -kLeadDays);
        // Keeps the earliest start per rate currency across all benchmarks.
        auto [it, added] = benchmarkFrom.emplace(major, from);
        if (!added && from < it->second) it->second = from;
      }
    }
  }

  std::vector<HistorySeries> out;
  for (auto& series : prices) {
    series.row = loadCoverageRow(db, series.seriesKey);
    out.push_back(std::move(series));
  }
  auto addRate = [&](const std::string& currency, const std::string& from, const char* role) {
    // Malformed currency codes and spans starting after the last needed day add no series.
    if (!isCurrencyCode(currency) || from > neededTo) return;
    HistorySeries series;
    series.seriesKey = "FX:" + currency;
    series.role = role;
    series.neededFrom = from;
    series.neededTo = neededTo;
    series.currency = currency;
    series.row = loadCoverageRow(db, series.seriesKey);
    out.push_back(std::move(series));
  };
  for (const auto& [currency, since] : currencySince) {
    std::string from = firstNeededDay(since);
    // A portfolio currency starts at the earlier of its own first needed day and any benchmark's
    // start for the same currency.
    if (auto bench = benchmarkFrom.find(currency); bench != benchmarkFrom.end() && bench->second < from)
      from = bench->second;
    addRate(currency, from, "portfolio");
  }
  // Currencies needed only by benchmarks get their own series with the benchmark role; shared ones
  // were added above with the portfolio role.
  for (const auto& [currency, from] : benchmarkFrom)
    if (!currencySince.contains(currency)) addRate(currency, from, "benchmark");
  return out;
}

StoreOutcome storeSeries(sqlite::Connection& db, std::string_view seriesKey, std::string_view neededFrom,
                         std::string_view neededTo, const std::vector<DownloadedRow>& rows, std::int64_t now) {
  // The span becomes the stored coverage, so it must be one of calendar days.
  if (!isDate(neededFrom) || !isDate(neededTo) || neededTo < neededFrom)
    throw CoreError(error_code::kInvalidArgument,
                    "Needed span " + std::string(neededFrom) + ".." + std::string(neededTo) + " is no span of days",
                    Json{{"neededFrom", "not a span of days"}});
  // Keeps rows with a calendar date and a finite positive value; price rows must also carry a
  // currency. Everything else is dropped without being counted.
  StoreOutcome outcome;
  const bool price = seriesKey.starts_with("PX:");
  const std::string label = seriesLabel(seriesKey);
  std::vector<market::HistoryClose> priceRows;
  std::vector<std::pair<std::string, double>> rateRows;
  for (const auto& row : rows) {
    if (!row.date || !isDate(*row.date)) continue;
    auto value = positive(row.value);
    if (!value) continue;
    if (price) {
      auto code = nonEmpty(row.currency);
      if (!code) continue;
      priceRows.push_back({label, *row.date, *value, *code, std::nullopt, std::nullopt});
    } else {
      rateRows.emplace_back(*row.date, *value);
    }
  }
  outcome.rows = price ? static_cast<std::int64_t>(priceRows.size()) : static_cast<std::int64_t>(rateRows.size());

  std::optional<CoverageRow> row = loadCoverageRow(db, seriesKey);
  // With nothing to store and no earlier coverage, the attempt is recorded as a failure and no
  // coverage is written. When coverage already exists, an empty download still widens coverage to
  // the needed span.
  if (outcome.rows == 0 && !(row && row->hasCoverage())) {
    recordFailure(db, seriesKey, kNoData, now);
    outcome.error = std::string(kNoData);
    return outcome;
  }

  if (price) {
    market::upsertPriceHistory(db, priceRows, "sync");
  } else {
    // Rates are inserted kBatchSize rows per statement. A rate already stored for a currency and
    // day is kept as it was.
    for (std::size_t start = 0; start < rateRows.size(); start += kBatchSize) {
      const std::size_t end = std::min(rateRows.size(), start + static_cast<std::size_t>(kBatchSize));
      std::string sql = "INSERT INTO fx_history (currency, date, mid) VALUES ";
      std::vector<Json> params;
      for (std::size_t i = start; i < end; ++i) {
        sql += i == start ? "(?, ?, ?)" : ", (?, ?, ?)";
        params.push_back(label);
        params.push_back(rateRows[i].first);
        params.push_back(rateRows[i].second);
      }
      sql += " ON CONFLICT (currency, date) DO NOTHING";
      sqlite::Statement stmt(db, sql);
      stmt.bindAll(params);
      stmt.run();
    }
  }

  // The new coverage runs from the earlier start to the later end of the needed span and the old
  // coverage. For example, old 2024-01-10..2024-01-20 and needed 2024-01-21..2024-01-31 give
  // 2024-01-10..2024-01-31.
  std::string from(neededFrom), to(neededTo);
  if (row && row->hasCoverage()) {
    from = std::min(from, *row->coveredFrom);
    to = std::max(to, *row->coveredTo);
  }
  // Replacing the row clears last_error, which ends any retry wait.
  sqlite::Statement stmt(db,
                         "INSERT OR REPLACE INTO history_sync (series_key, covered_from, covered_to, "
                         "last_attempt_at, last_error) VALUES (?, ?, ?, ?, NULL)");
  stmt.bindAll({std::string(seriesKey), from, to, now});
  stmt.run();
  outcome.stored = true;
  return outcome;
}

// A new row starts with no coverage. An existing row keeps its coverage and only changes its
// attempt time and error, so a failure never shrinks what was stored.
void recordFailure(sqlite::Connection& db, std::string_view seriesKey, std::string_view error, std::int64_t now) {
  sqlite::Statement stmt(db,
                         "INSERT INTO history_sync (series_key, covered_from, covered_to, last_attempt_at, "
                         "last_error) VALUES (?, NULL, NULL, ?, ?) ON CONFLICT (series_key) DO UPDATE SET "
                         "last_attempt_at = excluded.last_attempt_at, last_error = excluded.last_error");
  stmt.bindAll({std::string(seriesKey), now, std::string(error)});
  stmt.run();
}

// Lists the role and tab id for each history role the sheet mapping names a tab for; a source with
// no sheet mapping has none.
std::vector<std::pair<std::string, std::string>> sheetHistoryTabs(const market::PriceSource& source) {
  std::vector<std::pair<std::string, std::string>> tabs;
  if (!source.mapping.sheet) return tabs;
  for (auto role : kSheetHistoryRoles)
    if (auto gid = source.mapping.sheet->gidOf(role)) tabs.emplace_back(std::string(role), *gid);
  return tabs;
}

bool hasSheetHistory(const market::PriceSource& source) {
  return source.kind == "sheet" && !sheetHistoryTabs(source).empty();
}

// Due when the source has history tabs and was either never read or last read longer than
// kSheetHistoryIntervalMs before `now`.
bool isSheetHistoryDue(const market::PriceSource& source, std::optional<std::int64_t> readAt, std::int64_t now) {
  return hasSheetHistory(source) && (!readAt || !dates::isWithinLast(now, *readAt, kSheetHistoryIntervalMs));
}

std::optional<std::int64_t> historyReadAt(const sqlite::Connection& db, std::string_view sourceId) {
  sqlite::Statement stmt(db, "SELECT history_read_at FROM price_sources WHERE id = ?");
  stmt.bind(1, std::string(sourceId));
  // An unknown source id gives nullopt, the same as never read.
  if (!stmt.step()) return std::nullopt;
  return intOf(stmt.column(0));
}

void markSheetHistoryRead(sqlite::Connection& db, std::string_view sourceId, std::int64_t now) {
  sqlite::Statement stmt(db, "UPDATE price_sources SET history_read_at = ? WHERE id = ?");
  stmt.bindAll({now, std::string(sourceId)});
  stmt.run();
}

// Resolves each sheet row to a portfolio ticker and a currency, then stores the resolved closes
// and marks the source as read. A ticker goes through the source's ticker map read backwards, then
// takes the stored spelling of the matching asset. Currency comes from the row, then the asset,
// then the instrument catalog; rows left without one are counted as skipped.
SheetHistoryOutcome storeSheetHistory(sqlite::Connection& db, const market::PriceSource& source,
                                      const std::vector<SheetHistoryRow>& rows, std::int64_t now) {
  // Source ticker (upper case) -> portfolio ticker, from the source's ticker map read backwards.
  std::unordered_map<std::string, std::string> mapped;
  // When two portfolio tickers map to the same source ticker regardless of case, emplace keeps the
  // first.
  for (const auto& [portfolio, sourceTicker] : source.tickerMap) mapped.emplace(upper(sourceTicker), portfolio);
  // Assets by upper-case ticker, with the currency their metadata or their cached price gives.
  struct AssetInfo {
    std::string ticker;
    std::optional<std::string> currency;
  };
  std::unordered_map<std::string, AssetInfo> assets;
  {
    // The left join keeps assets that have no cached price.
    sqlite::Statement stmt(db,
                           "SELECT a.ticker, a.metadata, c.currency FROM assets a LEFT JOIN market_cache c ON "
                           "c.ticker = a.ticker ORDER BY a.rowid");
    while (stmt.step()) {
      AssetInfo info{textOf(stmt.column(0)).value_or(""), std::nullopt};
      if (auto text = textOf(stmt.column(1))) {
        Json metadata = parseJsonBounded(*text);
        if (metadata.is_object()) info.currency = textOf(metadata.value("currency", Json()));
      }
      if (info.currency && info.currency->empty()) info.currency.reset();
      // A cached currency that is empty (an older image, another program's file) is none either.
      if (!info.currency) info.currency = nonEmpty(textOf(stmt.column(2)));
      // Assets whose tickers differ only in case collapse to the first in rowid order.
      assets.emplace(upper(info.ticker), std::move(info));
    }
  }
  sqlite::Statement catalog(db, "SELECT listing_currency FROM instrument_catalog WHERE source_id = ? AND ticker = ?");

  std::vector<market::HistoryClose> resolved;
  std::int64_t skipped = 0;
  for (const auto& row : rows) {
    auto sheetTicker = nonEmpty(row.ticker);
    auto close = positive(row.close);
    // Rows without a ticker, a calendar date or a positive close are dropped without being counted
    // as skipped.
    if (!sheetTicker || !row.date || !isDate(*row.date) || !close) continue;
    std::string ticker = *sheetTicker;
    const AssetInfo* asset = nullptr;
    if (auto it = mapped.find(upper(*sheetTicker)); it != mapped.end()) ticker = it->second;
    if (auto it = assets.find(upper(ticker)); it != assets.end()) {
      asset = &it->second;
      ticker = asset->ticker;
    }
    auto currency = nonEmpty(row.currency);
    if (!currency && asset) currency = asset->currency;
    if (!currency) {
      catalog.reset();
      // The catalog is searched with the ticker as the sheet wrote it, not the mapped one.
      catalog.bindAll({source.id, *sheetTicker});
      if (catalog.step()) currency = nonEmpty(textOf(catalog.column(0)));
    }
    if (!currency) {
      ++skipped;
      continue;
    }
    // Low and high are kept only when finite and positive.
    resolved.push_back({ticker, *row.date, *close, *currency, positive(row.low), positive(row.high)});
  }
  market::upsertPriceHistory(db, resolved, "sheet");
  // The source is marked as read even when no row resolved, which restarts its interval.
  markSheetHistoryRead(db, source.id, now);
  return {static_cast<std::int64_t>(resolved.size()), skipped};
}

// Packs a YYYY-MM-DD text into the integer YYYYMMDD, so "2024-03-08" gives 20240308 and integer
// order matches date order. Any other shape, or a non-digit, gives 0, which callers treat as no
// day.
std::int32_t dayKey(std::string_view date) {
  if (date.size() != 10 || date[4] != '-' || date[7] != '-') return 0;
  std::int32_t key = 0;
  for (std::size_t i = 0; i < 10; ++i) {
    if (i == 4 || i == 7) continue;
    if (date[i] < '0' || date[i] > '9') return 0;
    key = key * 10 + (date[i] - '0');
  }
  return key;
}

// The inverse of dayKey: 20240308 gives "2024-03-08".
std::string dayText(std::int32_t key) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", key / 10000, key / 100 % 100, key % 100);
  return buffer;
}

// Groups stored closes by ticker and rates by currency, sorts each list by day, and then adds
// cached prices on top. Each list stays sorted, which onOrBefore relies on.
HistoryIndex HistoryIndex::build(std::vector<PriceRow> prices, std::vector<RateRow> rates,
                                 const std::vector<CacheRow>& cache, std::int64_t localOffsetMinutes) {
  HistoryIndex index;
  for (auto& row : prices) {
    std::int32_t day = dayKey(row.date);
    // Rows with a malformed date or a non-finite value are left out.
    if (day == 0 || !std::isfinite(row.close)) continue;
    index.closes_[row.ticker].push_back({day, row.close, std::move(row.currency)});
  }
  for (auto& row : rates) {
    std::int32_t day = dayKey(row.date);
    if (day == 0 || !std::isfinite(row.mid)) continue;
    index.rates_[row.currency].push_back({day, row.mid, {}});
  }
  auto byDay = [](const Entry& a, const Entry& b) { return a.day < b.day; };
  // A stable sort keeps the load order among rows of the same day, so onOrBefore returns the last
  // of them.
  for (auto& [ticker, list] : index.closes_) std::stable_sort(list.begin(), list.end(), byDay);
  for (auto& [currency, list] : index.rates_) std::stable_sort(list.begin(), list.end(), byDay);

  for (const auto& row : cache) {
    if (!std::isfinite(row.price)) continue;
    std::int32_t day = 0;
    // A cached price's day is its as_of_date when present, otherwise the local date of its
    // timestamp; a timestamp that cannot be converted drops the row.
    if (row.asOfDate) {
      day = dayKey(*row.asOfDate);
    } else {
      try {
        day = dayKey(dates::todayLocal(row.timestamp, localOffsetMinutes));
      } catch (const std::exception&) {
        day = 0;
      }
    }
    if (day == 0) continue;
    constexpr std::string_view kRateSuffix = "PLN=X";
    std::vector<Entry>* list = nullptr;
    Entry entry{day, row.price, row.currency};
    // A cached ticker ending in PLN=X with something before it is a rate for that prefix:
    // "EURPLN=X" feeds the rates under "EUR", without a currency.
    if (row.ticker.size() > kRateSuffix.size() && row.ticker.ends_with(kRateSuffix)) {
      list = &index.rates_[row.ticker.substr(0, row.ticker.size() - kRateSuffix.size())];
      entry.currency.clear();
    } else if (market::hasBuiltInBondData(row.ticker)) {
      continue;
    } else {
      list = &index.closes_[row.ticker];
    }
    // A cached value is appended only when it is newer than the last day in its list, so it never
    // overrides stored history for the same day or an earlier one.
    if (list->empty() || list->back().day < day) list->push_back(std::move(entry));
  }
  return index;
}

namespace {

std::vector<HistoryIndex::RateRow> loadRateRows(const sqlite::Connection& db) {
  std::vector<HistoryIndex::RateRow> rates;
  sqlite::Statement stmt(db, "SELECT currency, date, mid FROM fx_history");
  while (stmt.step()) {
    Json mid = stmt.column(2);
    // Rows whose mid is not numeric are left out before the build.
    if (!mid.is_number()) continue;
    rates.push_back({textOf(stmt.column(0)).value_or(""), textOf(stmt.column(1)).value_or(""), mid.get<double>()});
  }
  return rates;
}

std::vector<HistoryIndex::CacheRow> loadCacheRows(const sqlite::Connection& db, bool ratesOnly) {
  std::vector<HistoryIndex::CacheRow> cache;
  sqlite::Statement stmt(db, ratesOnly ? "SELECT ticker, price, currency, timestamp, as_of_date FROM market_cache "
                                         "WHERE ticker LIKE '%PLN=X'"
                                       : "SELECT ticker, price, currency, timestamp, as_of_date FROM market_cache");
  // Rows without a numeric price or an integer timestamp are left out.
  while (stmt.step()) {
    Json price = stmt.column(1);
    auto timestamp = intOf(stmt.column(3));
    if (!price.is_number() || !timestamp) continue;
    cache.push_back({textOf(stmt.column(0)).value_or(""), price.get<double>(), textOf(stmt.column(2)).value_or(""),
                     *timestamp, textOf(stmt.column(4))});
  }
  return cache;
}

}  // namespace

HistoryIndex HistoryIndex::loadRates(const sqlite::Connection& db, std::int64_t localOffsetMinutes) {
  // Holds only rates, from fx_history and cached rate tickers, with no closes.
  return build({}, loadRateRows(db), loadCacheRows(db, true), localOffsetMinutes);
}

HistoryIndex HistoryIndex::load(const sqlite::Connection& db, std::int64_t localOffsetMinutes) {
  std::vector<PriceRow> prices;
  {
    // Storage order; the build sorts each list.
    sqlite::Statement stmt(db, "SELECT ticker, date, close, currency FROM price_history");
    while (stmt.step()) {
      Json close = stmt.column(2);
      if (!close.is_number()) continue;
      prices.push_back({textOf(stmt.column(0)).value_or(""), textOf(stmt.column(1)).value_or(""), close.get<double>(),
                        textOf(stmt.column(3)).value_or("")});
    }
  }
  return build(std::move(prices), loadRateRows(db), loadCacheRows(db, false), localOffsetMinutes);
}

// Returns the last entry whose day is on or before the given day, or null when the list is empty
// or every entry is later. For example, with entries for 20240301 and 20240305, asking for
// 20240304 gives the 20240301 entry.
const HistoryIndex::Entry* HistoryIndex::onOrBefore(const std::vector<Entry>& list, std::int32_t day) {
  auto it = std::upper_bound(list.begin(), list.end(), day, [](std::int32_t d, const Entry& e) { return d < e.day; });
  if (it == list.begin()) return nullptr;
  return &*std::prev(it);
}

std::optional<HistoryIndex::Close> HistoryIndex::close(std::string_view ticker, std::int32_t day) const {
  auto it = closes_.find(std::string(ticker));
  if (it == closes_.end()) return std::nullopt;
  const Entry* entry = onOrBefore(it->second, day);
  if (!entry) return std::nullopt;
  Decimal value;
  // A value that Decimal cannot take gives no close.
  if (Decimal::fromDouble(entry->value, value) != Decimal::Parsed::Ok) return std::nullopt;
  // The reported date is the close's own day, which may be earlier than the day asked for.
  return Close{value, entry->currency, dayText(entry->day)};
}

std::optional<HistoryIndex::Close> HistoryIndex::close(std::string_view ticker, std::string_view date) const {
  std::int32_t day = dayKey(date);
  if (day == 0) return std::nullopt;
  return close(ticker, day);
}

std::optional<Decimal> HistoryIndex::fxMid(std::string_view currency, std::int32_t day) const {
  // PLN is always 1 without any lookup.
  if (currency == "PLN") return Decimal(1);
  auto it = rates_.find(std::string(currency));
  if (it == rates_.end()) return std::nullopt;
  const Entry* entry = onOrBefore(it->second, day);
  if (!entry) return std::nullopt;
  Decimal value;
  if (Decimal::fromDouble(entry->value, value) != Decimal::Parsed::Ok) return std::nullopt;
  return value;
}

std::optional<Decimal> HistoryIndex::fxMid(std::string_view currency, std::string_view date) const {
  if (currency == "PLN") return Decimal(1);
  std::int32_t day = dayKey(date);
  if (day == 0) return std::nullopt;
  return fxMid(currency, day);
}

std::optional<std::string> HistoryIndex::firstCloseDate(std::string_view ticker) const {
  auto it = closes_.find(std::string(ticker));
  if (it == closes_.end() || it->second.empty()) return std::nullopt;
  // The first entry is the earliest close because every list is sorted by day.
  return dayText(it->second.front().day);
}

// The pointer refers into the index and stays valid only while the index lives; an unknown ticker
// gives null.
const std::vector<HistoryIndex::Entry>* HistoryIndex::closes(std::string_view ticker) const {
  auto it = closes_.find(std::string(ticker));
  return it == closes_.end() ? nullptr : &it->second;
}

const std::vector<HistoryIndex::Entry>* HistoryIndex::rates(std::string_view currency) const {
  auto it = rates_.find(std::string(currency));
  return it == rates_.end() ? nullptr : &it->second;
}

GapLamp syncGapLamp(const std::vector<HistorySeries>& series, const std::vector<PriceGap>& priceGaps,
                    const std::vector<std::string>& missingFx) {
  // The level is red when any non-benchmark series has a recorded error, yellow when anything else
  // is incomplete, and green otherwise. Items are listed once per label and reason.
  GapLamp lamp;
  std::set<std::string> marked;
  std::set<std::pair<std::string, std::string>> seen;
  bool fetchError = false, anything = false;
  auto add = [&](const std::string& label, const char* reason) {
    anything = true;
    if (seen.emplace(label, reason).second) lamp.items.push_back({label, reason});
  };
  for (const auto& s : series) {
    if (s.role == "benchmark") continue;
    const std::string label = seriesLabel(s.seriesKey);
    // A recorded error marks the series as fetch-error; coverage that is missing or ends before
    // the last needed day marks it as syncing.
    if (s.row && s.row->lastError) {
      add(label, "fetch-error");
      fetchError = true;
      marked.insert(label);
    } else if (!s.row || !s.row->hasCoverage() || *s.row->coveredTo < s.neededTo) {
      add(label, "syncing");
      marked.insert(label);
    }
  }
  for (const auto& gap : priceGaps) {
    // Stale gaps are always listed. A missing price or rate whose series is already marked is not
    // listed again, but it still keeps the lamp at least yellow.
    if (gap.maxAgeDays) {
      add(gap.ticker, "stale-gap");
    } else if (!marked.contains(gap.ticker)) {
      add(gap.ticker, "missing");
    } else {
      anything = true;
    }
  }
  for (const auto& currency : missingFx) {
    if (!marked.contains(currency))
      add(currency, "missing");
    else
      anything = true;
  }
  lamp.level = fetchError ? "red" : anything ? "yellow" : "green";
  return lamp;
}

// Explains a benchmark that is not ok, checking in order: price fetch errors, rate fetch errors,
// coverage of the base date, then whether a base close exists.
std::string benchmarkSyncStatus(const BenchmarkResult& result, const std::vector<HistorySeries>& series,
                                std::string_view currency, const std::optional<std::string>& firstCloseDate) {
  if (result.status == "ok") return "ok";
  const std::string major = valuation::rateCurrencyOf(currency);
  const bool foreign = !major.empty() && major != "PLN";
  const HistorySeries* price = nullptr;
  const HistorySeries* rate = nullptr;
  for (const auto& s : series) {
    if (s.seriesKey == "PX:" + result.ticker) price = &s;
    // A rate series is looked up only for a foreign currency.
    if (foreign && s.seriesKey == "FX:" + major) rate = &s;
  }
  if (price && price->row && price->row->lastError)
    return *price->row->lastError == kNoData && !price->row->hasCoverage() ? "unknown-ticker" : "fetch-error";
  if (rate && rate->row && rate->row->lastError) return "fetch-error";
  if (price && !(price->row && price->row->covers(result.baseDate))) return "syncing";
  if (rate && !(rate->row && rate->row->covers(result.baseDate))) return "syncing";
  if (result.status == "no-base-close") {
    // A first close after the base date means the instrument was listed later; a close that exists
    // before it but could not be used counts as a fetch error.
    if (firstCloseDate) return *firstCloseDate > result.baseDate ? "listed-later" : "fetch-error";
    return "no-history";
  }
  // Price and rate are both covered and a base close exists, so what is left is a missing rate.
  return "no-fx";
}

}  // namespace vexilor::history
