#pragma once
// History synchronisation: which price and rate series the portfolio needs over which days, what
// the stored coverage already holds, how a download extends it, and the index over stored history.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "prices/price_source.h"
#include "sqlite/connection.h"
#include "util/decimal.h"

namespace vexilor::history {

// Returns, the benchmark and the dividend report need a close of every instrument and an NBP rate of
// every foreign currency on every day since the first transaction. The page downloads; the core
// says which series are due over which spans, stores what came back and keeps the coverage rows.

inline constexpr std::int64_t kRetryMs = 900'000;                     // a failed series waits 15 minutes
inline constexpr int kWorkers = 2;                                    // series downloaded at the same time
inline constexpr std::int64_t kBatchSize = 200;                       // rows per insert
inline constexpr std::int64_t kSheetHistoryIntervalMs = 604'800'000;  // 7 days
inline constexpr std::array<std::string_view, 2> kSheetHistoryRoles = {"historia_mies", "historia_rok"};
inline constexpr int kLeadDays = 10;  // history starts this many days before the first transaction
inline constexpr std::string_view kNoData = "no-data";

// The stored coverage of one series (a row of history_sync).
struct CoverageRow {
  std::string seriesKey;
  std::optional<std::string> coveredFrom, coveredTo;
  std::optional<std::int64_t> lastAttemptAt;
  std::optional<std::string> lastError;

  bool hasCoverage() const { return coveredFrom && coveredTo; }
  bool covers(std::string_view date) const;
};

struct DateSpan {
  std::string from, to;
};

// A needed series: "PX:<ticker>" (an own-source price series) or "FX:<CCY>" (an NBP rate series).
struct HistorySeries {
  std::string seriesKey;
  std::string role;  // portfolio or benchmark
  std::string neededFrom, neededTo;
  std::optional<CoverageRow> row;
  // Price series: the portfolio ticker, the currency its prices are expected in and the route.
  std::string ticker;
  std::optional<std::string> currencyHint;
  std::string sourceId, sourceTicker;
  // Rate series.
  std::string currency;

  bool isPrice() const { return seriesKey.starts_with("PX:"); }
};

// The key without its "PX:" or "FX:".
std::string seriesLabel(std::string_view seriesKey);

// Without coverage the whole needed span; with it, up to two spans outside the covered one.
std::vector<DateSpan> missingRanges(const HistorySeries& series);
// Something is missing and the series is not waiting out a recent failure.
bool isDue(const HistorySeries& series, std::int64_t now);

std::optional<CoverageRow> loadCoverageRow(const sqlite::Connection& db, std::string_view seriesKey);

// Every series the portfolio needs as of `now`: price series first (asset order), then rate series.
std::vector<HistorySeries> neededSeries(const sqlite::Connection& db, std::int64_t now,
                                        std::int64_t localOffsetMinutes);
// The same, kept until one of the tables it is read from changes or the last day needed moves on: the
// synchroniser's plans and state and the returns' lamp ask for it after every change, one after another.
std::shared_ptr<const std::vector<HistorySeries>> rememberedNeededSeries(const sqlite::Connection& db, std::int64_t now,
                                                                         std::int64_t localOffsetMinutes);

// A row one download brought: a close with its currency (price series) or an NBP mid rate. Parts the
// answer did not hold, or held in no readable form, are missing.
struct DownloadedRow {
  std::optional<std::string> date;
  std::optional<double> value;
  std::optional<std::string> currency;
};

// Stores the rows one download brought for a series and widens its coverage to the needed span, in
// the caller's transaction. No rows and no coverage yet is the failure "no-data", recorded instead.
// Rows that are not usable (no valid date, no finite positive value, a price without a currency)
// are left out, never stored.
struct StoreOutcome {
  bool stored = false;
  std::optional<std::string> error;
  std::int64_t rows = 0;
};
StoreOutcome storeSeries(sqlite::Connection& db, std::string_view seriesKey, std::string_view neededFrom,
                         std::string_view neededTo, const std::vector<DownloadedRow>& rows, std::int64_t now);
// A failed attempt: a new row without coverage, or the stored row stamped (its coverage kept).
void recordFailure(sqlite::Connection& db, std::string_view seriesKey, std::string_view error, std::int64_t now);

// The sheet's history tabs (role, gid), in role order.
std::vector<std::pair<std::string, std::string>> sheetHistoryTabs(const market::PriceSource& source);
bool hasSheetHistory(const market::PriceSource& source);
bool isSheetHistoryDue(const market::PriceSource& source, std::optional<std::int64_t> historyReadAt, std::int64_t now);
std::optional<std::int64_t> historyReadAt(const sqlite::Connection& db, std::string_view sourceId);
// A row of the sheet's history tabs; parts it did not hold in a readable form are missing.
struct SheetHistoryRow {
  std::optional<std::string> ticker, date;
  std::optional<double> close, low, high;
  std::optional<std::string> currency;
};
// The rows stored and those skipped for want of any currency.
struct SheetHistoryOutcome {
  std::int64_t rows = 0, skipped = 0;
};
// Each usable row (ticker, valid date, positive close) gets its portfolio ticker and currency and is
// stored with the source "sheet"; history_read_at becomes `now`.
SheetHistoryOutcome storeSheetHistory(sqlite::Connection& db, const market::PriceSource& source,
                                      const std::vector<SheetHistoryRow>& rows, std::int64_t now);
void markSheetHistoryRead(sqlite::Connection& db, std::string_view sourceId, std::int64_t now);

// Dates as numbers (yyyymmdd) for look-ups; 0 for a text that is not YYYY-MM-DD.
std::int32_t dayKey(std::string_view date);
std::string dayText(std::int32_t key);

// Closes per ticker and NBP mid rates per currency, each sorted by date, with "on or before" look-ups.
class HistoryIndex {
 public:
  struct Entry {
    std::int32_t day;
    double value;
    std::string currency;  // closes only
  };
  struct Close {
    Decimal close;
    std::string currency;
    std::string date;
  };

  struct PriceRow {
    std::string ticker, date;
    double close;
    std::string currency;
  };
  struct RateRow {
    std::string currency, date;
    double mid;
  };
  struct CacheRow {
    std::string ticker;
    double price;
    std::string currency;
    std::int64_t timestamp;
    std::optional<std::string> asOfDate;
  };
  // A cache value counts only after the last stored day of its list (a stored row of the same day wins).
  static HistoryIndex build(std::vector<PriceRow> prices, std::vector<RateRow> rates,
                            const std::vector<CacheRow>& cache, std::int64_t localOffsetMinutes);
  // The same over price_history, fx_history and market_cache.
  static HistoryIndex load(const sqlite::Connection& db, std::int64_t localOffsetMinutes);
  // Only the rates (fx_history and the cached current rates), for figures that need no closes.
  static HistoryIndex loadRates(const sqlite::Connection& db, std::int64_t localOffsetMinutes);

  std::optional<Close> close(std::string_view ticker, std::string_view date) const;
  std::optional<Close> close(std::string_view ticker, std::int32_t day) const;
  // 1 for PLN; otherwise the rate on or before the date.
  std::optional<Decimal> fxMid(std::string_view currency, std::string_view date) const;
  std::optional<Decimal> fxMid(std::string_view currency, std::int32_t day) const;
  std::optional<std::string> firstCloseDate(std::string_view ticker) const;
  // The date-ordered closes of a ticker, or none.
  const std::vector<Entry>* closes(std::string_view ticker) const;
  const std::vector<Entry>* rates(std::string_view currency) const;

 private:
  static const Entry* onOrBefore(const std::vector<Entry>& list, std::int32_t day);
  std::unordered_map<std::string, std::vector<Entry>> closes_;
  std::unordered_map<std::string, std::vector<Entry>> rates_;
};

// The gap lamp: how complete the history behind the figures is.
struct GapItem {
  std::string label, reason;  // reason: syncing, fetch-error, missing, stale-gap
};
struct GapLamp {
  std::string level = "green";
  std::vector<GapItem> items;
};
struct PriceGap {
  std::string ticker;
  std::optional<std::int64_t> maxAgeDays;  // none: no price at all
};
GapLamp syncGapLamp(const std::vector<HistorySeries>& series, const std::vector<PriceGap>& priceGaps,
                    const std::vector<std::string>& missingFx);

// The benchmark comparison's state: ok, unknown-ticker, fetch-error, syncing, listed-later, no-history, no-fx.
struct BenchmarkResult {
  std::string status;  // ok, no-base-close or no-fx
  std::string ticker;
  std::string baseDate;
};
std::string benchmarkSyncStatus(const BenchmarkResult& result, const std::vector<HistorySeries>& series,
                                std::string_view currency, const std::optional<std::string>& firstCloseDate);

}  // namespace vexilor::history
