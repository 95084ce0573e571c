// The price-history writer with source priorities, per-ticker statuses and their summary.
#include "prices/price_store.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "dates/dates.h"
#include "db/savepoint.h"
#include "money/money.h"
#include "network/network_log.h"
#include "prices/prices_json.h"
#include "util/error.h"
#include "util/numbers.h"
#include "util/url.h"

namespace vexilor::market {
namespace {

// Mirrors priceSourcePriority in SQL so the upsert can rank the label already stored on a row; the
// two ladders must stay in step, or a lower-ranked write could replace a higher-ranked close.
constexpr const char* kPriorityCase =
    "CASE price_history.source WHEN 'manual' THEN 5 WHEN 'import' THEN 4 WHEN 'sheet' THEN 3 "
    "WHEN 'sync' THEN 2 WHEN 'forward' THEN 1 ELSE 0 END";

[[noreturn]] void badRow(const std::string& message) { throw CoreError(error_code::kInvalidArgument, message); }

// A source deleted while its answer was on its way (by the user, or with the data a restore
// replaced): what the answer brought belongs to no source of this database any more.
bool sourceStored(const sqlite::Connection& db, const std::string& id) {
  // Only presence is tested; any row with this id counts.
  sqlite::Statement stmt(db, "SELECT 1 FROM price_sources WHERE id = ?");
  stmt.bindAll({id});
  return stmt.step();
}

// The rules every stored close keeps, whoever built it.
void checkHistoryClose(const HistoryClose& row) {
  // Ticker, date and currency must be non-empty texts; the error names the first one found empty.
  for (const auto& [text, field] : {std::pair{&row.ticker, "ticker"}, {&row.date, "date"}, {&row.currency, "currency"}})
    if (text->empty()) badRow(std::string("Price-history row needs a text ") + field);
  // NaN and infinities are refused for the close always, and for low and high only when they are
  // present.
  if (!std::isfinite(row.close)) badRow("Price-history row has an invalid close");
  if (row.low && !std::isfinite(*row.low)) badRow("Price-history row has an invalid low");
  if (row.high && !std::isfinite(*row.high)) badRow("Price-history row has an invalid high");
}

// Binds an absent optional as SQL NULL.
template <typename T>
Json orNull(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

// NULL and numeric columns read as absent.
std::optional<std::string> textColumn(const Json& value) {
  return value.is_string() ? std::optional<std::string>(value.get<std::string>()) : std::nullopt;
}

}  // namespace

// Higher wins in the upsert; any other label, such as an "own:" label or an empty text, ranks 0.
// For example "sheet" ranks 3.
int priceSourcePriority(std::string_view source) {
  if (source == "manual") return 5;
  if (source == "import") return 4;
  if (source == "sheet") return 3;
  if (source == "sync") return 2;
  if (source == "forward") return 1;
  return 0;
}

std::int64_t upsertPriceHistory(sqlite::Connection& db, const std::vector<HistoryClose>& rows,
                                std::string_view source) {
  // Computed once, since every row of the call is written under the same source label.
  const int priority = priceSourcePriority(source);
  std::int64_t written = 0;
  // Rows are written a batch at a time, each batch as one multi-row INSERT with seven parameters
  // per row; with a batch of N, 2N+1 rows take three statements of N, N and 1 rows.
  for (std::size_t start = 0; start < rows.size(); start += kPriceHistoryBatch) {
    const std::size_t end = std::min(rows.size(), start + static_cast<std::size_t>(kPriceHistoryBatch));
    std::string sql = "INSERT INTO price_history (ticker, date, close, currency, source, low, high) VALUES ";
    std::vector<Json> params;
    for (std::size_t i = start; i < end; ++i) {
      const HistoryClose& row = rows[i];
      // A row failing the checks throws before its own batch runs, but earlier batches have
      // already been written; the call is atomic only if the caller wraps it in a transaction or
      // savepoint.
      checkHistoryClose(row);
      sql += i == start ? "(?, ?, ?, ?, ?, ?, ?)" : ", (?, ?, ?, ?, ?, ?, ?)";
      params.push_back(row.ticker);
      params.push_back(row.date);
      params.push_back(row.close);
      params.push_back(row.currency);
      params.push_back(std::string(source));
      params.push_back(orNull(row.low));
      params.push_back(orNull(row.high));
    }
    // An existing (ticker, date) row is replaced only when the new priority is at least the stored
    // one: a "forward" write (1) never replaces a "manual" close (5), while "import" (4) replaces
    // "sheet" (3), and "sheet" replaces "sheet".
    sql +=
        " ON CONFLICT (ticker, date) DO UPDATE SET close = excluded.close, currency = excluded.currency, "
        "source = excluded.source, low = excluded.low, high = excluded.high WHERE ? >= ";
    sql += kPriorityCase;
    // The priority comes last because its placeholder follows every row's placeholders in the SQL
    // text.
    params.push_back(priority);
    sqlite::Statement stmt(db, sql);
    stmt.bindAll(params);
    stmt.run();
    // Counts the rows submitted, including those whose update was declined by priority, so it can
    // exceed the rows actually changed.
    written += static_cast<std::int64_t>(end - start);
  }
  return written;
}

std::int64_t upsertPriceHistory(sqlite::Connection& db, const Json& rows, std::string_view source) {
  // JSON rows are first converted by historyClosesFromJson, then pass the same per-row checks.
  return upsertPriceHistory(db, historyClosesFromJson(rows), source);
}

void savePriceStatuses(sqlite::Connection& db, std::string_view sourceId, const std::vector<TickerStatus>& statuses,
                       std::int64_t checkedAt) {
  // One statement is prepared and reused for every entry; an existing (source, ticker) pair is
  // overwritten, so each source keeps only its latest status per ticker.
  sqlite::Statement stmt(
      db,
      "INSERT INTO price_status (source_id, ticker, status, detail, checked_at) VALUES (?, ?, ?, ?, ?) "
      "ON CONFLICT (source_id, ticker) DO UPDATE SET status = excluded.status, "
      "detail = excluded.detail, checked_at = excluded.checked_at");
  for (const auto& entry : statuses) {
    // The reset lets the same statement be bound and run again for the next entry.
    stmt.reset();
    stmt.bindAll({std::string(sourceId), entry.ticker, entry.status, orNull(entry.detail), checkedAt});
    stmt.run();
  }
}

std::vector<PriceSource> loadPriceSources(const sqlite::Connection& db) {
  std::vector<PriceSource> sources;
  try {
    // Ids are collected first, so the listing statement has finished stepping before each record
    // is read through its own statement.
    sqlite::Statement stmt(db, "SELECT id FROM price_sources ORDER BY position ASC");
    std::vector<std::string> ids;
    while (stmt.step())
      if (Json id = stmt.column(0); id.is_string()) ids.push_back(id.get<std::string>());
    for (const auto& id : ids) {
      // A record no source can be made of (headers or mapping of the wrong shape, as an older image
      // or another program may have stored them) is unusable: it is left out, the others are read.
      try {
        if (auto source = loadPriceSource(db, id)) sources.push_back(std::move(*source));
      } catch (const std::exception&) {
      }
    }
  } catch (const std::exception&) {
    // If the table itself cannot be read, no sources are returned at all, not a partial list.
    return {};
  }
  return sources;
}

// Returns nullopt for an unknown id; settings of the wrong shape still throw through fromJson,
// which loadPriceSources catches per record.
std::optional<PriceSource> loadPriceSource(const sqlite::Connection& db, std::string_view id) {
  sqlite::Statement stmt(db,
                         "SELECT id, name, kind, url_template, api_key, headers, mapping, asset_types, ticker_map, "
                         "min_refresh_minutes, position, last_attempt_at, last_error, active_rows, last_success_at "
                         "FROM price_sources WHERE id = ?");
  stmt.bind(1, std::string(id));
  if (!stmt.step()) return std::nullopt;
  // A JSON column that is not text, or whose text fails to parse, reads as null, which fromJson
  // treats as absent; a parsed value of the wrong shape, such as headers as an array, still
  // throws.
  auto json = [&](int i) {
    Json v = stmt.column(i);
    if (!v.is_string()) return Json(nullptr);
    Json parsed = parseJsonBounded(v.get_ref<const std::string&>());
    return parsed.is_discarded() ? Json(nullptr) : parsed;
  };
  // What the program itself keeps about its fetches (times, counts, the last error, the order) is
  // read as none when it is damaged: the source's own settings are intact, so it stays usable.
  auto instant = [&](int i) {
    Json v = stmt.column(i);
    // An integer that dates::isInstant rejects reads as null, just like a value of another type.
    return v.is_number_integer() && dates::isInstant(v.get<std::int64_t>()) ? v : Json(nullptr);
  };
  auto integer = [&](int i) {
    Json v = stmt.column(i);
    return v.is_number_integer() ? v : Json(nullptr);
  };
  auto text = [&](int i) {
    Json v = stmt.column(i);
    return v.is_string() ? v : Json(nullptr);
  };
  // minRefreshMinutes is passed unfiltered: a non-integer value throws in fromJson, while a value
  // below the shortest interval is raised to it there.
  Json record = {{"id", stmt.column(0)},        {"name", stmt.column(1)},
                 {"kind", stmt.column(2)},      {"urlTemplate", stmt.column(3)},
                 {"apiKey", stmt.column(4)},    {"headers", json(5)},
                 {"mapping", json(6)},          {"assetTypes", json(7)},
                 {"tickerMap", json(8)},        {"minRefreshMinutes", stmt.column(9)},
                 {"position", integer(10)},     {"lastAttemptAt", instant(11)},
                 {"lastError", text(12)},       {"activeRows", integer(13)},
                 {"lastSuccessAt", instant(14)}};
  return PriceSource::fromJson(record);
}

// Both the raw key and its URL-encoded form are masked, because the key can appear either way in a
// message or URL, e.g. a key containing "/" shows up as "%2F" in a query.
std::string maskApiKey(std::string_view text, const PriceSource& source) {
  if (!source.hasApiKey()) return std::string(text);
  std::string masked = maskSecret(text, *source.apiKey);
  return maskSecret(masked, url::encodeUriComponent(*source.apiKey));
}

// The patch is returned even when the database write fails, since the failure is only logged;
// lastSuccessAt is set only for an attempt without an error.
SourcePatch recordAttempt(sqlite::Connection& db, const PriceSource& source, const AttemptOutcome& outcome,
                          std::int64_t now, LogSink& log) {
  SourcePatch patch;
  patch.lastAttemptAt = now;
  // The error text is masked before it is stored, so the key reaches neither last_error nor the
  // per-ticker statuses.
  if (outcome.error) patch.lastError = maskApiKey(*outcome.error, source);
  if (!patch.lastError) patch.lastSuccessAt = now;
  patch.activeRows = outcome.activeRows;
  try {
    // release is reached only when the update and every status row were written.
    db::Savepoint write(db, "record_attempt");
    std::string sql = "UPDATE price_sources SET last_attempt_at = ?, last_error = ?";
    std::vector<Json> params{now, orNull(patch.lastError)};
    // last_success_at and active_rows are only written when there is a new value; otherwise their
    // stored values stay.
    if (!patch.lastError) {
      sql += ", last_success_at = ?";
      params.push_back(now);
    }
    if (outcome.activeRows) {
      sql += ", active_rows = ?";
      params.push_back(*outcome.activeRows);
    }
    sql += " WHERE id = ?";
    params.push_back(source.id);
    sqlite::Statement update(db, sql);
    update.bindAll(params);
    update.run();
    // The UPDATE matches nothing for a source deleted meanwhile, but the status insert would still
    // add rows, hence the check.
    if (patch.lastError && sourceStored(db, source.id)) {
      std::vector<TickerStatus> statuses;
      // Each ticker of the attempt gets "source-error" with the masked message as its detail.
      for (const auto& ticker : outcome.tickers) statuses.push_back({ticker, "source-error", patch.lastError});
      savePriceStatuses(db, source.id, statuses, now);
    }
    write.release();
  } catch (const std::exception& e) {
    log.warn("[OWN-SOURCE] Could not record attempt of " + source.name + ":", e.what());
  }
  return patch;
}

void persistCurrent(sqlite::Connection& db, const PriceSource& source, const FetchedPrices& fetched, std::int64_t now,
                    std::string_view cutoff) {
  // Nothing to write: returns before touching the database.
  if (fetched.results.empty() && fetched.benchmarkResults.empty() && fetched.statuses.empty()) return;
  // Answers for a source deleted since the request was sent are dropped.
  if (!sourceStored(db, source.id)) return;
  // One row per ticker and date; the current prices come last and win.
  std::vector<HistoryClose> history;
  std::map<std::pair<std::string, std::string>, std::size_t> positions;
  // The map keeps each (ticker, date) at its first position, and a later add replaces that entry
  // in place, so one multi-row statement never meets the same key twice.
  auto add = [&](const DatedPrice& price) {
    HistoryClose row{price.ticker, price.date, price.price.toNumber(), price.price.currency(), {}, {}};
    auto [at, inserted] = positions.try_emplace({price.ticker, price.date}, history.size());
    if (inserted)
      history.push_back(std::move(row));
    else
      history[at->second] = std::move(row);
  };
  // Only history rows dated before the cutoff are taken, comparing dates as texts; current results
  // are added afterwards, so they win for the same ticker and date.
  for (const auto& row : fetched.rows)
    if (row.date < cutoff) add(row);
  for (const auto* list : {&fetched.results, &fetched.benchmarkResults})
    for (const auto& current : *list) add(current);

  sqlite::Statement cache(
      db,
      "INSERT OR REPLACE INTO market_cache (ticker, price, currency, timestamp, as_of_date, source) "
      "VALUES (?, ?, ?, ?, ?, ?)");
  // Only the per-ticker results go to market_cache, labelled "own:<id>"; benchmark results are
  // written to history only.
  for (const auto& current : fetched.results) {
    cache.reset();
    cache.bindAll(
        {current.ticker, current.price.toNumber(), current.price.currency(), now, current.date, source.label()});
    cache.run();
  }
  // Written as "forward", the lowest ranked label above 0, so these closes never replace manual,
  // import, sheet or sync closes for the same day.
  upsertPriceHistory(db, history, "forward");
  savePriceStatuses(db, source.id, fetched.statuses, now);
}

std::int64_t sourceBackoffMs(const PriceSource& source) {
  return source.isWholeSheet() ? kSheetSourceBackoffMs : kTickerSourceBackoffMs;
}

std::int64_t sourceCooldownRemaining(const PriceSource& source, std::int64_t now) {
  // An attempt stamped after `now` means the clock was set back since: waiting until the clock
  // reaches that stamp again could take hours, so the source is due.
  if (!source.lastAttemptAt || *source.lastAttemptAt > now) return 0;
  // For example, a last attempt at 1,000,000 with a 300,000 ms back-off and now at 1,200,000
  // leaves 100,000 ms; from 1,300,000 on it is 0.
  return std::max<std::int64_t>(0, *source.lastAttemptAt + sourceBackoffMs(source) - now);
}

std::vector<std::string> sourcesDueNow(const std::vector<PriceSource>& sources, std::int64_t now) {
  std::vector<std::string> ids;
  // The ids keep the order of the given sources.
  for (const auto& source : sources)
    if (sourceCooldownRemaining(source, now) == 0) ids.push_back(source.id);
  return ids;
}

// A retry time exists only for a source whose last attempt failed; it uses minRefreshMinutes
// rather than the back-off, e.g. an attempt at T with 60 minutes gives T + 3,600,000.
std::optional<std::int64_t> sourceRetryAt(const PriceSource& source) {
  if (!source.lastError || !source.lastAttemptAt) return std::nullopt;
  // Saturating: an interval no screen accepts (a damaged image) must not overflow into a past time.
  return numbers::saturatingAdd(*source.lastAttemptAt, numbers::saturatingMul(source.minRefreshMinutes, 60'000));
}

// A case-insensitive substring match, so "TypeError: Failed to fetch" counts as a network error.
bool isNetworkErrorMessage(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const char* needle : {"failed to fetch", "networkerror", "load failed", "network request failed"})
    if (lower.find(needle) != std::string::npos) return true;
  return false;
}

PriceStatusSummary buildPriceStatusSummary(const StatusInput& input, std::int64_t now) {
  // The lookups below are linear scans; with duplicate rows the first match wins.
  auto sourceById = [&](const std::string& id) -> const PriceSource* {
    for (const auto& s : input.sources)
      if (s.id == id) return &s;
    return nullptr;
  };
  auto statusOf = [&](const std::string& sourceId, const std::string& ticker) -> const StatusRow* {
    for (const auto& row : input.statuses)
      if (row.sourceId == sourceId && row.ticker == ticker) return &row;
    return nullptr;
  };
  auto markOf = [](const std::vector<PriceMark>& marks, const std::string& ticker) -> const PriceMark* {
    for (const auto& mark : marks)
      if (mark.ticker == ticker) return &mark;
    return nullptr;
  };

  PriceStatusSummary summary;
  // Per source id: the tickers without a problem, then the tickers with one.
  std::map<std::string, std::pair<std::vector<std::string>, std::vector<std::string>>> used;
  for (const auto& entry : input.needed) {
    const std::string& ticker = entry.ticker;
    const std::string sourceId = entry.sourceId.value_or("");
    const PriceSource* source = sourceId.empty() ? nullptr : sourceById(sourceId);
    // Benchmarks never use the current-price cache, only their newest stored close.
    const PriceMark* cached = entry.benchmark ? nullptr : markOf(input.cache, ticker);
    const PriceMark* newest = markOf(input.history, ticker);

    TickerState t;
    t.ticker = ticker;
    t.benchmark = entry.benchmark;
    if (!sourceId.empty()) t.sourceId = sourceId;
    if (source) {
      t.sourceName = source->name;
      t.sourceKind = source->kind;
    }
    if (cached) {
      t.priceDate = cached->date;
      t.priceSource = cached->source;
    } else if (newest) {
      t.priceDate = newest->date;
      if (newest->source && !newest->source->empty())
        t.priceSource = entry.benchmark && !sourceId.empty() ? "own:" + sourceId : "history:" + *newest->source;
    }
    // No source gives "no-source"; a source without a status row for the ticker gives
    // "not-checked"; otherwise the stored status is used.
    t.state = "no-source";
    if (!sourceId.empty()) {
      const StatusRow* status = statusOf(sourceId, ticker);
      t.state = status ? status->status : "not-checked";
      if (status) t.detail = status->detail;
    }
    if (t.state == "source-error" && source) t.nextAttemptAt = sourceRetryAt(*source);
    // A ticker also counts as a problem when its state is "ok" but it has neither a cached price
    // nor a stored close.
    t.problem = t.state != "ok" || (!cached && !newest);
    summary.problem = summary.problem || t.problem;
    if (!sourceId.empty()) {
      auto& lists = used[sourceId];
      (t.problem ? lists.second : lists.first).push_back(ticker);
    }
    summary.tickers.push_back(std::move(t));
  }

  std::optional<std::int64_t> since;
  for (const auto& source : input.sources) {
    auto lists = used.find(source.id);
    // Sources no needed ticker uses are left out, and a needed source id that is not among the
    // loaded sources gets no source entry.
    if (lists == used.end()) continue;
    SourceState s;
    s.id = source.id;
    s.name = source.name;
    s.lastSuccessAt = source.lastSuccessAt;
    s.ok = lists->second.first;
    s.missing = lists->second.second;
    s.state = "ok";
    // A stored error wins over never having succeeded, which wins over staleness.
    if (source.lastError)
      s.state = "failed";
    else if (!source.lastSuccessAt)
      s.state = "never";
    else if (numbers::saturatingSub(now, *source.lastSuccessAt) > kSourceStaleMs)
      s.state = "stale";
    s.error = source.lastError;
    s.nextAttemptAt = sourceRetryAt(source);
    s.problem = s.state != "ok";
    summary.problem = summary.problem || s.problem;
    // since is the earliest last success among the used sources, and it is reported only when
    // nothing at all is a problem.
    if (source.lastSuccessAt) since = since ? std::min(*since, *source.lastSuccessAt) : *source.lastSuccessAt;
    summary.sources.push_back(std::move(s));
  }
  if (!summary.problem) summary.since = since;
  return summary;
}

PriceStatusSummary readPriceStatusSummary(const sqlite::Connection& db, const std::vector<NeededTicker>& needed,
                                          std::int64_t now) {
  StatusInput input;
  input.sources = loadPriceSources(db);
  sqlite::Statement statusRows(db, "SELECT source_id, ticker, status, detail FROM price_status");
  while (statusRows.step())
    input.statuses.push_back(
        {textColumn(statusRows.column(0)).value_or(""), textColumn(statusRows.column(1)).value_or(""),
         textColumn(statusRows.column(2)).value_or("not-checked"), textColumn(statusRows.column(3))});
  // Both lookups are prepared once and reset for each ticker.
  sqlite::Statement cacheRow(db, "SELECT as_of_date, source FROM market_cache WHERE ticker = ?");
  sqlite::Statement historyRow(db,
                               "SELECT date, source FROM price_history WHERE ticker = ? ORDER BY date DESC LIMIT 1");
  for (const auto& entry : needed) {
    cacheRow.reset();
    cacheRow.bind(1, entry.ticker);
    if (cacheRow.step())
      input.cache.push_back({entry.ticker, textColumn(cacheRow.column(0)), textColumn(cacheRow.column(1))});
    historyRow.reset();
    historyRow.bind(1, entry.ticker);
    if (historyRow.step())
      input.history.push_back({entry.ticker, textColumn(historyRow.column(0)), textColumn(historyRow.column(1))});
  }
  input.needed = needed;
  return buildPriceStatusSummary(input, now);
}

}  // namespace vexilor::market
