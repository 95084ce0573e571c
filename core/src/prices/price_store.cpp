// The price-history writer with source priorities, per-ticker statuses and their summary.
#include "prices/price_store.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "db/savepoint.h"
#include "money/money.h"
#include "network/network_log.h"
#include "util/error.h"
#include "util/url.h"

namespace vexilor::market {
namespace {

constexpr const char* kPriorityCase =
    "CASE price_history.source WHEN 'manual' THEN 5 WHEN 'import' THEN 4 WHEN 'sheet' THEN 3 "
    "WHEN 'sync' THEN 2 WHEN 'forward' THEN 1 ELSE 0 END";

[[noreturn]] void badRow(const std::string& message) { throw CoreError(error_code::kInvalidArgument, message); }

Json requiredText(const Json& row, const char* field) {
  if (!row.contains(field) || !row[field].is_string() || row[field].get_ref<const std::string&>().empty())
    badRow(std::string("Price-history row needs a text ") + field);
  return row[field];
}

Json finiteNumber(const Json& row, const char* field, bool required) {
  if (!row.contains(field) || row[field].is_null()) {
    if (required) badRow(std::string("Price-history row needs a number ") + field);
    return nullptr;
  }
  const Json& v = row[field];
  double d = 0;
  if (v.is_number()) {
    d = v.get<double>();
  } else if (v.is_string()) {
    const std::string& text = v.get_ref<const std::string&>();
    char* end = nullptr;
    d = std::strtod(text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size()) d = NAN;
  } else {
    d = NAN;
  }
  if (!std::isfinite(d)) badRow(std::string("Price-history row has an invalid ") + field);
  return d;
}

const Json* findBy(const Json& list, const char* field, const std::string& value) {
  for (const auto& item : list)
    if (item.is_object() && item.contains(field) && item[field] == value) return &item;
  return nullptr;
}

Json optionalField(const Json& record, const char* field) {
  return record.is_object() && record.contains(field) ? record[field] : Json(nullptr);
}

}  // namespace

int priceSourcePriority(std::string_view source) {
  if (source == "manual") return 5;
  if (source == "import") return 4;
  if (source == "sheet") return 3;
  if (source == "sync") return 2;
  if (source == "forward") return 1;
  return 0;
}

std::int64_t upsertPriceHistory(sqlite::Connection& db, const Json& rows, std::string_view source) {
  if (!rows.is_array()) badRow("Price-history rows must be a list");
  const int priority = priceSourcePriority(source);
  std::int64_t written = 0;
  for (std::size_t start = 0; start < rows.size(); start += kPriceHistoryBatch) {
    const std::size_t end = std::min(rows.size(), start + static_cast<std::size_t>(kPriceHistoryBatch));
    std::string sql = "INSERT INTO price_history (ticker, date, close, currency, source, low, high) VALUES ";
    std::vector<Json> params;
    for (std::size_t i = start; i < end; ++i) {
      const Json& row = rows[i];
      if (!row.is_object()) badRow("Price-history row must be an object");
      sql += i == start ? "(?, ?, ?, ?, ?, ?, ?)" : ", (?, ?, ?, ?, ?, ?, ?)";
      params.push_back(requiredText(row, "ticker"));
      params.push_back(requiredText(row, "date"));
      params.push_back(finiteNumber(row, "close", true));
      params.push_back(requiredText(row, "currency"));
      params.push_back(std::string(source));
      params.push_back(finiteNumber(row, "low", false));
      params.push_back(finiteNumber(row, "high", false));
    }
    sql +=
        " ON CONFLICT (ticker, date) DO UPDATE SET close = excluded.close, currency = excluded.currency, "
        "source = excluded.source, low = excluded.low, high = excluded.high WHERE ? >= ";
    sql += kPriorityCase;
    params.push_back(priority);
    sqlite::Statement stmt(db, sql);
    stmt.bindAll(params);
    stmt.run();
    written += static_cast<std::int64_t>(end - start);
  }
  return written;
}

void savePriceStatuses(sqlite::Connection& db, std::string_view sourceId, const Json& statuses,
                       std::int64_t checkedAt) {
  if (!statuses.is_object()) badRow("Statuses must be an object of ticker to status");
  sqlite::Statement stmt(
      db,
      "INSERT INTO price_status (source_id, ticker, status, detail, checked_at) VALUES (?, ?, ?, ?, ?) "
      "ON CONFLICT (source_id, ticker) DO UPDATE SET status = excluded.status, "
      "detail = excluded.detail, checked_at = excluded.checked_at");
  for (const auto& [ticker, entry] : statuses.items()) {
    if (!entry.is_object() || !entry.contains("status") || !entry["status"].is_string())
      badRow("Status of " + ticker + " needs a text status");
    Json detail = optionalField(entry, "detail");
    if (!detail.is_null() && !detail.is_string()) badRow("Status detail of " + ticker + " must be a text");
    stmt.reset();
    stmt.bindAll({std::string(sourceId), ticker, entry["status"], detail, checkedAt});
    stmt.run();
  }
}

std::vector<PriceSource> loadPriceSources(const sqlite::Connection& db) {
  std::vector<PriceSource> sources;
  try {
    sqlite::Statement stmt(db, "SELECT id FROM price_sources ORDER BY position ASC");
    std::vector<std::string> ids;
    while (stmt.step()) ids.push_back(stmt.column(0).get<std::string>());
    for (const auto& id : ids)
      if (auto source = loadPriceSource(db, id)) sources.push_back(std::move(*source));
  } catch (const std::exception&) {
    return {};
  }
  return sources;
}

std::optional<PriceSource> loadPriceSource(const sqlite::Connection& db, std::string_view id) {
  sqlite::Statement stmt(db,
                         "SELECT id, name, kind, url_template, api_key, headers, mapping, asset_types, ticker_map, "
                         "min_refresh_minutes, position, last_attempt_at, last_error, active_rows, last_success_at "
                         "FROM price_sources WHERE id = ?");
  stmt.bind(1, std::string(id));
  if (!stmt.step()) return std::nullopt;
  auto json = [&](int i) {
    Json v = stmt.column(i);
    if (!v.is_string()) return Json(nullptr);
    Json parsed = parseJsonBounded(v.get_ref<const std::string&>());
    return parsed.is_discarded() ? Json(nullptr) : parsed;
  };
  Json record = {{"id", stmt.column(0)},
                 {"name", stmt.column(1)},
                 {"kind", stmt.column(2)},
                 {"urlTemplate", stmt.column(3)},
                 {"apiKey", stmt.column(4)},
                 {"headers", json(5)},
                 {"mapping", json(6)},
                 {"assetTypes", json(7)},
                 {"tickerMap", json(8)},
                 {"minRefreshMinutes", stmt.column(9)},
                 {"position", stmt.column(10)},
                 {"lastAttemptAt", stmt.column(11)},
                 {"lastError", stmt.column(12)},
                 {"activeRows", stmt.column(13)},
                 {"lastSuccessAt", stmt.column(14)}};
  return PriceSource::fromJson(record);
}

std::string maskApiKey(std::string_view text, const PriceSource& source) {
  if (!source.hasApiKey()) return std::string(text);
  std::string masked = maskSecret(text, *source.apiKey);
  return maskSecret(masked, url::encodeUriComponent(*source.apiKey));
}

Json recordAttempt(sqlite::Connection& db, const PriceSource& source, const AttemptOutcome& outcome, std::int64_t now,
                   LogSink& log) {
  Json patch = {{"lastAttemptAt", now}};
  std::optional<std::string> error;
  if (outcome.error) error = maskApiKey(*outcome.error, source);
  patch["lastError"] = error ? Json(*error) : Json(nullptr);
  if (!error) patch["lastSuccessAt"] = now;
  if (outcome.activeRows) patch["activeRows"] = *outcome.activeRows;
  try {
    db::Savepoint write(db, "record_attempt");
    std::string sql = "UPDATE price_sources SET last_attempt_at = ?, last_error = ?";
    std::vector<Json> params{now, patch["lastError"]};
    if (!error) {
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
    if (error) {
      Json statuses = Json::object();
      for (const auto& ticker : outcome.tickers) statuses[ticker] = {{"status", "source-error"}, {"detail", *error}};
      savePriceStatuses(db, source.id, statuses, now);
    }
    write.release();
  } catch (const std::exception& e) {
    log.warn("[OWN-SOURCE] Could not record attempt of " + source.name + ":", e.what());
  }
  return patch;
}

void persistCurrent(sqlite::Connection& db, const PriceSource& source, const Json& results, const Json& rows,
                    const Json& benchmarkResults, const Json& statuses, std::int64_t now, std::string_view cutoff) {
  auto size = [](const Json& map) { return map.is_object() ? map.size() : 0; };
  if (size(results) == 0 && size(benchmarkResults) == 0 && size(statuses) == 0) return;
  auto amountOf = [](const Json& price) {
    Money money = Money::fromJson(price);
    return Json{{"close", money.toNumber()}, {"currency", money.currency()}};
  };
  // One row per ticker and date; the current prices come last and win.
  Json history = Json::array();
  std::map<std::pair<std::string, std::string>, std::size_t> positions;
  auto add = [&](const std::string& ticker, const std::string& date, const Json& price) {
    Json row = {{"ticker", ticker}, {"date", date}};
    row.update(amountOf(price));
    auto [at, inserted] = positions.try_emplace({ticker, date}, history.size());
    if (inserted)
      history.push_back(std::move(row));
    else
      history[at->second] = std::move(row);
  };
  if (rows.is_array())
    for (const auto& row : rows)
      if (row.value("date", "") < cutoff) add(row.at("ticker"), row.at("date"), row.at("price"));
  for (const Json* map : {&results, &benchmarkResults})
    if (map->is_object())
      for (const auto& [ticker, current] : map->items()) add(ticker, current.at("asOfDate"), current.at("price"));

  if (results.is_object()) {
    sqlite::Statement cache(
        db,
        "INSERT OR REPLACE INTO market_cache (ticker, price, currency, timestamp, as_of_date, source) "
        "VALUES (?, ?, ?, ?, ?, ?)");
    for (const auto& [ticker, current] : results.items()) {
      Json amount = amountOf(current.at("price"));
      cache.reset();
      cache.bindAll({ticker, amount["close"], amount["currency"], now, current.at("asOfDate"), source.label()});
      cache.run();
    }
  }
  upsertPriceHistory(db, history, "forward");
  if (statuses.is_object()) savePriceStatuses(db, source.id, statuses, now);
}

std::int64_t sourceBackoffMs(const PriceSource& source) {
  return source.isWholeSheet() ? kSheetSourceBackoffMs : kTickerSourceBackoffMs;
}

std::int64_t sourceCooldownRemaining(const PriceSource& source, std::int64_t now) {
  if (!source.lastAttemptAt) return 0;
  return std::max<std::int64_t>(0, *source.lastAttemptAt + sourceBackoffMs(source) - now);
}

std::vector<std::string> sourcesDueNow(const std::vector<PriceSource>& sources, std::int64_t now) {
  std::vector<std::string> ids;
  for (const auto& source : sources)
    if (sourceCooldownRemaining(source, now) == 0) ids.push_back(source.id);
  return ids;
}

std::optional<std::int64_t> sourceRetryAt(const PriceSource& source) {
  if (!source.lastError || !source.lastAttemptAt) return std::nullopt;
  return *source.lastAttemptAt + source.minRefreshMinutes * 60'000;
}

bool isNetworkErrorMessage(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const char* needle : {"failed to fetch", "networkerror", "load failed", "network request failed"})
    if (lower.find(needle) != std::string::npos) return true;
  return false;
}

Json buildPriceStatusSummary(const Json& input, std::int64_t now) {
  const Json sourcesIn = optionalField(input, "sources");
  const Json statuses = optionalField(input, "statuses");
  const Json cache = optionalField(input, "cache");
  const Json history = optionalField(input, "history");
  const Json needed = optionalField(input, "needed");
  std::vector<PriceSource> sources;
  if (sourcesIn.is_array())
    for (const auto& record : sourcesIn) sources.push_back(PriceSource::fromJson(record));
  auto sourceById = [&](const std::string& id) -> const PriceSource* {
    for (const auto& s : sources)
      if (s.id == id) return &s;
    return nullptr;
  };
  auto statusOf = [&](const std::string& sourceId, const std::string& ticker) -> const Json* {
    if (!statuses.is_array()) return nullptr;
    for (const auto& row : statuses)
      if (row.is_object() && row.value("sourceId", Json()) == sourceId && row.value("ticker", Json()) == ticker)
        return &row;
    return nullptr;
  };
  const Json empty = Json::array();

  Json tickers = Json::array();
  std::map<std::string, std::pair<Json, Json>> used;  // source id -> its tickers without and with a problem
  bool anyProblem = false;
  for (const auto& entry : needed.is_array() ? needed : empty) {
    if (!entry.is_object() || !entry.contains("ticker") || !entry["ticker"].is_string()) continue;
    const std::string ticker = entry["ticker"];
    const bool benchmark = entry.value("benchmark", false);
    const Json sourceIdJson = optionalField(entry, "sourceId");
    const std::string sourceId = sourceIdJson.is_string() ? sourceIdJson.get<std::string>() : "";
    const PriceSource* source = sourceId.empty() ? nullptr : sourceById(sourceId);
    const Json* cached = benchmark || !cache.is_array() ? nullptr : findBy(cache, "ticker", ticker);
    const Json* newest = history.is_array() ? findBy(history, "ticker", ticker) : nullptr;

    Json priceDate = nullptr, priceSource = nullptr;
    if (cached) {
      priceDate = optionalField(*cached, "asOfDate");
      priceSource = optionalField(*cached, "source");
    } else if (newest) {
      priceDate = optionalField(*newest, "date");
      Json historySource = optionalField(*newest, "source");
      if (historySource.is_string() && !historySource.get_ref<const std::string&>().empty())
        priceSource =
            benchmark && !sourceId.empty() ? "own:" + sourceId : "history:" + historySource.get<std::string>();
    }
    std::string state = "no-source";
    Json detail = nullptr;
    if (!sourceId.empty()) {
      const Json* status = statusOf(sourceId, ticker);
      state = status ? status->value("status", std::string("not-checked")) : "not-checked";
      if (status) detail = optionalField(*status, "detail");
    }
    Json nextAttemptAt = nullptr;
    if (state == "source-error" && source)
      if (auto retry = sourceRetryAt(*source)) nextAttemptAt = *retry;
    const bool problem = state != "ok" || (!cached && !newest);
    anyProblem = anyProblem || problem;
    if (!sourceId.empty()) {
      auto& lists = used.try_emplace(sourceId, Json::array(), Json::array()).first->second;
      (problem ? lists.second : lists.first).push_back(ticker);
    }
    tickers.push_back({{"ticker", ticker},
                       {"benchmark", benchmark},
                       {"sourceId", sourceId.empty() ? Json(nullptr) : Json(sourceId)},
                       {"sourceName", source ? Json(source->name) : Json(nullptr)},
                       {"sourceKind", source ? Json(source->kind) : Json(nullptr)},
                       {"priceDate", priceDate},
                       {"priceSource", priceSource},
                       {"state", state},
                       {"detail", detail},
                       {"nextAttemptAt", nextAttemptAt},
                       {"problem", problem}});
  }

  Json summaries = Json::array();
  std::optional<std::int64_t> since;
  for (const auto& source : sources) {
    auto lists = used.find(source.id);
    if (lists == used.end()) continue;
    std::string state = "ok";
    if (source.lastError)
      state = "failed";
    else if (!source.lastSuccessAt)
      state = "never";
    else if (now - *source.lastSuccessAt > kSourceStaleMs)
      state = "stale";
    const bool problem = state != "ok";
    anyProblem = anyProblem || problem;
    if (source.lastSuccessAt) since = since ? std::min(*since, *source.lastSuccessAt) : *source.lastSuccessAt;
    auto retry = sourceRetryAt(source);
    summaries.push_back({{"id", source.id},
                         {"name", source.name},
                         {"lastSuccessAt", source.lastSuccessAt ? Json(*source.lastSuccessAt) : Json(nullptr)},
                         {"ok", lists->second.first},
                         {"missing", lists->second.second},
                         {"state", state},
                         {"error", source.lastError ? Json(*source.lastError) : Json(nullptr)},
                         {"nextAttemptAt", retry ? Json(*retry) : Json(nullptr)},
                         {"problem", problem}});
  }
  Json overall =
      anyProblem ? Json{{"kind", "problem"}} : Json{{"kind", "ok"}, {"since", since ? Json(*since) : Json(nullptr)}};
  return {{"overall", overall}, {"sources", summaries}, {"tickers", tickers}};
}

Json readPriceStatusSummary(const sqlite::Connection& db, const Json& needed, std::int64_t now) {
  Json sources = Json::array();
  sqlite::Statement ids(db, "SELECT id FROM price_sources ORDER BY position ASC");
  while (ids.step()) {
    auto source = loadPriceSource(db, ids.column(0).get<std::string>());
    if (!source) continue;
    sources.push_back({{"id", source->id},
                       {"name", source->name},
                       {"kind", source->kind},
                       {"urlTemplate", source->urlTemplate},
                       {"minRefreshMinutes", source->minRefreshMinutes},
                       {"lastAttemptAt", source->lastAttemptAt ? Json(*source->lastAttemptAt) : Json(nullptr)},
                       {"lastError", source->lastError ? Json(*source->lastError) : Json(nullptr)},
                       {"lastSuccessAt", source->lastSuccessAt ? Json(*source->lastSuccessAt) : Json(nullptr)}});
  }
  Json statuses = Json::array();
  sqlite::Statement statusRows(db, "SELECT source_id, ticker, status, detail FROM price_status");
  while (statusRows.step())
    statuses.push_back({{"sourceId", statusRows.column(0)},
                        {"ticker", statusRows.column(1)},
                        {"status", statusRows.column(2)},
                        {"detail", statusRows.column(3)}});
  Json cache = Json::array(), history = Json::array();
  sqlite::Statement cacheRow(db, "SELECT as_of_date, source FROM market_cache WHERE ticker = ?");
  sqlite::Statement historyRow(db,
                               "SELECT date, source FROM price_history WHERE ticker = ? ORDER BY date DESC LIMIT 1");
  if (needed.is_array()) {
    for (const auto& entry : needed) {
      if (!entry.is_object() || !entry.contains("ticker") || !entry["ticker"].is_string()) continue;
      const Json& ticker = entry["ticker"];
      cacheRow.reset();
      cacheRow.bind(1, ticker);
      if (cacheRow.step())
        cache.push_back({{"ticker", ticker}, {"asOfDate", cacheRow.column(0)}, {"source", cacheRow.column(1)}});
      historyRow.reset();
      historyRow.bind(1, ticker);
      if (historyRow.step())
        history.push_back({{"ticker", ticker}, {"date", historyRow.column(0)}, {"source", historyRow.column(1)}});
    }
  }
  return buildPriceStatusSummary(
      {{"sources", sources}, {"statuses", statuses}, {"cache", cache}, {"history", history}, {"needed", needed}}, now);
}

}  // namespace vexilor::market
