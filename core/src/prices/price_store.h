#pragma once
// Stored prices: the one writer of price history and the per-ticker price status.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "money/money.h"
#include "prices/price_source.h"
#include "sqlite/connection.h"
#include "util/json.h"
#include "util/log.h"

namespace vexilor::market {

// Price-history sources and their priorities: a stored close is replaced only by a source of at
// least its priority (a manual close is never replaced by a download).
inline constexpr std::int64_t kPriceHistoryBatch = 200;
int priceSourcePriority(std::string_view source);  // manual 5, import 4, sheet 3, sync 2, forward 1, else 0

// One stored close of a ticker on a day.
struct HistoryClose {
  std::string ticker, date;
  double close = 0;
  std::string currency;
  std::optional<double> low, high;
};

// Runs inside the caller's write; answers the number of rows given.
std::int64_t upsertPriceHistory(sqlite::Connection& db, const std::vector<HistoryClose>& rows, std::string_view source);
// The same for rows still held as JSON {ticker, date, close, currency, low?, high?} (close, low and
// high numbers or numeral texts), as the backup restore and the demo seed hold them.
std::int64_t upsertPriceHistory(sqlite::Connection& db, const Json& rows, std::string_view source);

// The outcome of one check of a ticker at a source.
struct TickerStatus {
  std::string ticker, status;
  std::optional<std::string> detail;
};
// One row per source and ticker, replaced on each check.
void savePriceStatuses(sqlite::Connection& db, std::string_view sourceId, const std::vector<TickerStatus>& statuses,
                       std::int64_t checkedAt);

// Every usable price source ordered by position (a record no source can be made of is left out);
// an empty list when the read fails.
std::vector<PriceSource> loadPriceSources(const sqlite::Connection& db);
std::optional<PriceSource> loadPriceSource(const sqlite::Connection& db, std::string_view id);

// Every occurrence of the source's API key, raw and then URI-encoded, replaced by ***.
std::string maskApiKey(std::string_view text, const PriceSource& source);

// The bookkeeping of one fetch attempt: last_attempt_at, last_error (masked), last_success_at on
// success and active_rows when known; on failure every given ticker gets a source-error status.
// A failing write is only logged as a warning. Answers the patch of the source record.
struct AttemptOutcome {
  std::optional<std::string> error;
  std::optional<std::int64_t> activeRows;
  std::vector<std::string> tickers;
};
// The fields of the source record an attempt changed: lastSuccessAt only after a success,
// activeRows only when known.
struct SourcePatch {
  std::int64_t lastAttemptAt = 0;
  std::optional<std::string> lastError;
  std::optional<std::int64_t> lastSuccessAt, activeRows;
};
SourcePatch recordAttempt(sqlite::Connection& db, const PriceSource& source, const AttemptOutcome& outcome,
                          std::int64_t now, LogSink& log);

// A price of a ticker on a day, as a fetch delivered it.
struct DatedPrice {
  std::string ticker, date;
  Money price;
};
// What one successful fetch delivered: the current price of each asked ticker (results) and
// benchmark, the rows of its answer, and the status of each ticker.
struct FetchedPrices {
  std::vector<DatedPrice> results, rows, benchmarkResults;
  std::vector<TickerStatus> statuses;
};
// Stores the prices of one successful fetch: market_cache rows of the results, history rows before
// the cut-off day plus each current price (source "forward"), and the statuses; nothing when
// results, benchmark results and statuses are all empty.
void persistCurrent(sqlite::Connection& db, const PriceSource& source, const FetchedPrices& fetched, std::int64_t now,
                    std::string_view cutoff);

// Back-off: how soon a source may be asked again.
inline constexpr std::int64_t kSheetSourceBackoffMs = 60'000;
inline constexpr std::int64_t kTickerSourceBackoffMs = 300'000;
inline constexpr std::int64_t kSourceStaleMs = 115'200'000;  // 32 hours
inline constexpr std::int64_t kOwnSourceTimeoutMs = 10'000;
inline constexpr std::int64_t kMaxTickersPerCall = 20;

std::int64_t sourceBackoffMs(const PriceSource& source);
std::int64_t sourceCooldownRemaining(const PriceSource& source, std::int64_t now);
std::vector<std::string> sourcesDueNow(const std::vector<PriceSource>& sources, std::int64_t now);
// After a failed attempt: the attempt plus the source's refresh interval; otherwise nullopt.
std::optional<std::int64_t> sourceRetryAt(const PriceSource& source);
// The texts with which web views report an unreachable network.
bool isNetworkErrorMessage(std::string_view text);

// A ticker the price status covers: a held asset or a benchmark, with the source that prices it.
struct NeededTicker {
  std::string ticker;
  bool benchmark = false;
  std::optional<std::string> sourceId;
};

// What the summary is built from: the stored status rows, the cached price and the newest history
// row of each needed ticker.
struct StatusRow {
  std::string sourceId, ticker, status;
  std::optional<std::string> detail;
};
struct PriceMark {  // a cached price (date = its as-of day) or the newest history row
  std::string ticker;
  std::optional<std::string> date, source;
};
struct StatusInput {
  std::vector<PriceSource> sources;
  std::vector<StatusRow> statuses;
  std::vector<PriceMark> cache, history;
  std::vector<NeededTicker> needed;
};

// The price-status summary: per needed ticker and per source in use its state, and overall whether
// anything is a problem (else since when every source has answered).
struct TickerState {
  std::string ticker;
  bool benchmark = false;
  std::optional<std::string> sourceId, sourceName, sourceKind, priceDate, priceSource;
  std::string state;  // no-source, not-checked or the stored status
  std::optional<std::string> detail;
  std::optional<std::int64_t> nextAttemptAt;
  bool problem = false;
};
struct SourceState {
  std::string id, name;
  std::optional<std::int64_t> lastSuccessAt;
  std::vector<std::string> ok, missing;  // its tickers without and with a problem
  std::string state;                     // ok, failed, never or stale
  std::optional<std::string> error;
  std::optional<std::int64_t> nextAttemptAt;
  bool problem = false;
};
struct PriceStatusSummary {
  bool problem = false;
  std::optional<std::int64_t> since;  // only without a problem
  std::vector<SourceState> sources;
  std::vector<TickerState> tickers;
};
PriceStatusSummary buildPriceStatusSummary(const StatusInput& input, std::int64_t now);
// The same, reading sources, statuses, cached prices and the newest history row of each needed
// ticker from the database.
PriceStatusSummary readPriceStatusSummary(const sqlite::Connection& db, const std::vector<NeededTicker>& needed,
                                          std::int64_t now);

}  // namespace vexilor::market
