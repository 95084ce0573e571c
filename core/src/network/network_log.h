#pragma once
// The network-request log the user can inspect: what was asked of whom, never a secret.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "sqlite/connection.h"
#include "util/ids.h"
#include "util/json.h"

namespace vexilor::market {

inline constexpr std::int64_t kNetworkLogRetentionMs = 2'592'000'000;  // 30 days
inline constexpr std::int64_t kNetworkLogMaxRows = 5'000;
inline constexpr std::int64_t kNetworkLogBufferMax = 500;
inline constexpr std::string_view kMaskedKeyNote = "zawiera Twój klucz (ukryty)";

// Every occurrence of a non-empty secret replaced by ***; an empty secret changes nothing.
std::string maskSecret(std::string_view text, std::string_view secret);

// The outside addresses, which are build-time settings of the page.
struct OutsideHosts {
  std::string nbpHost;           // the NBP web API host, labelled "NBP"
  std::string makerHost;         // the maker's data server
  std::string sheetsHost;        // the spreadsheet service's document host
  std::string sheetsFileDomain;  // the spreadsheet service's file-server domain
};
// The host of an origin text ("https://api.example.pl" -> "api.example.pl"); empty when none.
std::string hostOf(std::string_view origin);

// The log entry of one request (url masked, method in upper case, "timeout" for an abort, the
// secret hidden in the error text too) from what the page saw of it:
//   {url, method?, purpose, secret?, at, responseTimeMs, statusCode?, error?, aborted?}
Json buildLogEntry(const Json& request);

// Inserts the entries as rows (one statement per 500) and prunes; answers the rows removed by pruning.
std::int64_t storeLogEntries(sqlite::Connection& db, RandomSource& random, const Json& entries, std::int64_t now);
// Drops rows older than 30 days (whole seconds) and all but the 5,000 newest (timestamp, then
// insertion order); answers the number removed.
std::int64_t pruneNetworkLogs(sqlite::Connection& db, std::int64_t now);
// The rows of the last 30 days, newest first, as records with the timestamp in milliseconds.
Json listNetworkLogs(const sqlite::Connection& db, std::int64_t now);
std::int64_t clearNetworkLogs(sqlite::Connection& db);

// {host, label, viaProxy} of a logged URL; a request through the maker's proxy is attributed to the
// address it forwards to.
Json describeRequestUrl(std::string_view url, std::string_view nbpHost);
std::string purposeLabel(std::string_view key);
bool isAllowedSourceHost(std::string_view host, const OutsideHosts& hosts);

// The log as CSV: byte-order mark, ";" between fields, every field quoted, CR LF after every line.
// Times are local: localOffsetMinutes(i) is the offset in force at row i's time.
std::string networkLogsToCsv(const Json& rows, const std::function<std::int64_t(std::size_t)>& localOffsetMinutes,
                             std::string_view nbpHost);

// Purpose labels, the masked-key note, the limits, the destinations and the allowed source hosts.
Json networkVocabulary(const OutsideHosts& hosts);

}  // namespace vexilor::market
