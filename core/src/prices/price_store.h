#pragma once
// Stored prices: the one writer of price history and the per-ticker price status.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "prices/price_source.h"
#include "sqlite/connection.h"
#include "util/json.h"
#include "util/log.h"

namespace vexilor::market {

// Price-history sources and their priorities: a stored close is replaced only by a source of at
// least its priority (a manual close is never replaced by a download).
inline constexpr std::int64_t kPriceHistoryBatch = 200;
int priceSourcePriority(std::string_view source);  // manual 5, import 4, sheet 3, sync 2, forward 1, else 0

// Rows {ticker, date, close, currency, low?, high?}; close, low and high are numbers or numeral
// texts. Runs inside the caller's write; answers the number of rows given.
std::int64_t upsertPriceHistory(sqlite::Connection& db, const Json& rows, std::string_view source);

// statuses: {ticker: {status, detail}}; one row per source and ticker, replaced on each check.
void savePriceStatuses(sqlite::Connection& db, std::string_view sourceId, const Json& statuses, std::int64_t checkedAt);

// Every price source ordered by position; an empty list when the read fails.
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
Json recordAttempt(sqlite::Connection& db, const PriceSource& source, const AttemptOutcome& outcome, std::int64_t now,
                   LogSink& log);

// Stores the prices of one successful fetch: market_cache rows of the results, history rows before
// the cut-off day plus each current price (source "forward"), and the statuses; nothing when
// results, benchmark results and statuses are all empty.
//   results / benchmarkResults: {ticker: {price: {amount, currency}, currency, asOfDate}}
//   rows: [{ticker, date, price: {amount, currency}}]
void persistCurrent(sqlite::Connection& db, const PriceSource& source, const Json& results, const Json& rows,
                    const Json& benchmarkResults, const Json& statuses, std::int64_t now, std::string_view cutoff);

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

// The price-status summary. input: {sources, statuses, cache, history, needed} (see the page's
// price-status hook); answers {overall, sources, tickers}.
Json buildPriceStatusSummary(const Json& input, std::int64_t now);
// The same, reading sources, statuses, cached prices and the newest history row of each needed
// ticker from the database.
Json readPriceStatusSummary(const sqlite::Connection& db, const Json& needed, std::int64_t now);

}  // namespace vexilor::market
