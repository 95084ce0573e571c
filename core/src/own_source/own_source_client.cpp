// The own-source client's decisions: what to ask a source for and what its answers change.
#include "own_source/own_source_client.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "dates/dates.h"
#include "own_source/own_source.h"
#include "prices/price_routing.h"
#include "prices/price_store.h"
#include "prices/price_values.h"
#include "settings/settings.h"
#include "text/text_rules.h"
#include "util/error.h"

namespace vexilor::market {
namespace {

// Any 2xx status counts as success.
bool isSuccessStatus(std::int64_t status) { return status >= 200 && status <= 299; }

// The newest row becomes the ticker's current price; every row joins the list under the portfolio ticker.
void takeRows(const std::string& ticker, const std::vector<PriceRow>& priced, std::vector<DatedPrice>& results,
              std::vector<DatedPrice>& rows) {
  // priced is sorted by date from normalizeSelected, so its last row has the latest date; nothing
  // is added when it is empty.
  if (priced.empty()) return;
  const PriceRow& newest = priced.back();
  results.push_back({ticker, newest.date, newest.price});
  for (const auto& row : priced) rows.push_back({ticker, row.date, row.price});
}

}  // namespace

// A ranged source asks for the ten days before today through today; other sources get no range.
std::optional<DateRange> rangeParams(const PriceSource& source, std::string_view today) {
  if (!source.isRanged()) return std::nullopt;
  return DateRange{dates::addDays(today, -10), std::string(today)};
}

PlannedRequest planRequest(const PriceSource& source, std::string_view purpose,
                           const std::optional<std::string>& sourceTicker, const std::optional<std::string>& from,
                           const std::optional<std::string>& to, std::string_view today, std::string_view sheetsHost) {
  RequestParams params;
  std::optional<std::string> cacheKey;
  // A whole-sheet source serves every ticker in one answer, so history requests leave the ticker
  // out. The cache key joins its parts with NUL bytes so that neighbouring values cannot run
  // together.
  if (purpose == "history") {
    if (!source.isWholeSheet()) params.sourceTicker = sourceTicker;
    if (source.isRanged()) {
      params.from = from;
      params.to = to;
    }
    cacheKey = source.id + '\0' + params.sourceTicker.value_or("") + '\0' + params.from.value_or("") + '\0' +
               params.to.value_or("");
  } else if (purpose == "price" || purpose == "test") {
    // A test always names the ticker, even on a whole-sheet source.
    if (purpose == "test" || !source.isWholeSheet()) params.sourceTicker = sourceTicker;
    if (auto range = rangeParams(source, today)) {
      params.from = range->from;
      params.to = range->to;
    }
  } else {
    throw CoreError(error_code::kInvalidArgument, "Unknown request purpose " + std::string(purpose));
  }
  SourceRequest request = buildSourceRequest(source, params);
  // The host check runs on the filled URL, so it judges the address that is actually requested.
  checkSourceHost(request.url, sheetsHost);
  std::string requestKey = source.id + '\0' + request.url;
  return {std::move(request), std::move(requestKey), std::move(cacheKey)};
}

// Lists the tickers to price from one source. A later entry for a ticker replaces the earlier one
// in place, keeping its first position.
CurrentPlan planCurrent(const sqlite::Connection& db, const PriceSource& source,
                        const std::vector<TickerToPrice>& tickers) {
  CurrentPlan plan;
  std::map<std::string, std::size_t> positions;
  auto put = [&](const TickerToPrice& entry) {
    auto [at, inserted] = positions.try_emplace(entry.ticker, plan.toPrice.size());
    if (inserted)
      plan.toPrice.push_back(entry);
    else
      plan.toPrice[at->second] = entry;
  };
  for (const auto& entry : tickers) put(entry);
  if (source.isWholeSheet()) {
    // A whole-sheet source also prices every asset claimed for it, overriding a given entry with
    // the same ticker.
    for (const auto& claimed : claimedAssets(db, source)) put({claimed.ticker, claimed.sourceTicker});
    // Benchmarks are listed only when they are not already priced.
    for (const auto& ticker : settings::listBenchmarkTickers(db))
      if (!positions.contains(ticker.get<std::string>())) plan.benchmarks.push_back(ticker.get<std::string>());
  } else {
    // A per-instrument source gets a cap on the tickers it may be asked for in one call.
    plan.limit = kMaxTickersPerCall;
  }
  return plan;
}

AnswerPrices priceAnswer(const PriceSource& source, const std::optional<std::string>& text,
                         const std::optional<std::int64_t>& httpStatus, const std::vector<TickerToPrice>& priced,
                         const std::vector<TickerToPrice>& benchmarked, std::string_view today, LogSink& log) {
  AnswerPrices answer;
  FetchedPrices& out = answer.prices;
  auto status = [&](const std::string& ticker, const std::string& state,
                    const std::optional<std::string>& detail = std::nullopt) {
    out.statuses.push_back({ticker, state, detail});
  };
  const std::string day(today);

  if (httpStatus && !isSuccessStatus(*httpStatus)) {
    // A 404 from a per-instrument source means the instrument is unknown there. Every priced
    // ticker is marked not-in-sheet and the benchmarks get no status. Any other failure throws.
    if (*httpStatus != 404 || source.isWholeSheet()) throwHttpStatusError(*httpStatus);
    for (const auto& [ticker, sourceTicker] : priced) status(ticker, "not-in-sheet");
  } else if (!text) {
    throw CoreError(error_code::kInvalidArgument, "Missing argument text");
  } else if (source.isWholeSheet()) {
    auto raw = rawPriceRows(*text, source);
    // Only the sheet kind reports its active row count; the 500-row limit was already enforced
    // inside rawPriceRows.
    if (source.kind == "sheet") answer.activeRows = static_cast<std::int64_t>(sheetRowActivity(raw).active);
    // The same source row can be reported for two portfolio tickers sharing a source ticker;
    // (ticker, row) pairs keep the log to one line per row.
    std::set<std::pair<std::string, std::int64_t>> seen;
    Json skipped = Json::array();
    auto price = [&](const std::string& ticker, const std::string& sourceTicker, std::vector<DatedPrice>& into) {
      RowStatus rowStatus = rowStatusFromRows(raw, source, day, sourceTicker);
      status(ticker, rowStatus.status, rowStatus.detail);
      takeRows(ticker, rowStatus.rows, into, out.rows);
      for (const auto& d : rowStatus.dropped)
        if (seen.insert({d.ticker, d.row}).second)
          skipped.push_back(d.ticker + " row " + std::to_string(d.row) + ": " + d.value);
    };
    for (const auto& [ticker, sourceTicker] : priced) price(ticker, sourceTicker, out.results);
    for (const auto& [ticker, sourceTicker] : benchmarked) price(ticker, sourceTicker, out.benchmarkResults);
    if (!skipped.empty()) log.warn("[OWN-SOURCE] " + source.name + ": skipped rows", skipped);
  } else {
    // A day of an instrument's answer that cannot be read (its close, date or currency) is left out
    // and the instrument priced by its readable days; when none can be read, that instrument alone
    // is marked unreadable with the first bad row, and the others of the call are still priced.
    Json skipped = Json::array();
    // The one answer is parsed again for each priced ticker. Benchmarks are not priced on this
    // path.
    for (const auto& [ticker, sourceTicker] : priced) {
      std::vector<DroppedRow> dropped;
      try {
        // With dropped rows collected, the ticker's bad days are left out rather than raised.
        auto found = parsePriceResponse(*text, source, {day, sourceTicker, &dropped, true});
        status(ticker, found.empty() ? "not-in-sheet" : "ok");
        takeRows(ticker, found, out.results, out.rows);
      } catch (const CoreError& e) {
        // Only the no-rows refusal is turned into a status; any other error fails the whole
        // answer.
        const bool noRows = e.code() == kOwnSourceErrorCode && e.fields().value("kind", "") == "NoRowsForTicker";
        if (!noRows) throw;
        if (dropped.empty()) {
          status(ticker, "not-in-sheet");
        } else {
          const std::string value = text::trim(dropped.front().value);
          status(ticker, isSheetLoadingValue(value) ? "sheet-loading" : "unreadable",
                 "wiersz " + std::to_string(dropped.front().row) + ": " + value);
        }
      }
      for (const auto& d : dropped) skipped.push_back(ticker + " row " + std::to_string(d.row) + ": " + d.value);
    }
    if (!skipped.empty()) log.warn("[OWN-SOURCE] " + source.name + ": skipped rows", skipped);
  }
  return answer;
}

// Reads a history answer and keeps the rows dated before cutoff and, for a ranged source, inside
// the range.
std::vector<PriceRow> historyAnswer(const PriceSource& source, std::string_view text, const std::string& sourceTicker,
                                    const std::optional<DateRange>& range, std::string_view today,
                                    std::string_view cutoff) {
  // A day that cannot be read is left out and the rest of the history kept, whether the answer is a
  // whole sheet or one instrument's; an answer with no readable day fails, naming its first bad row.
  std::vector<DroppedRow> dropped;
  ParseOptions options{std::string(today), sourceTicker, &dropped, true};
  std::vector<PriceRow> rows;
  for (auto& row : parsePriceResponse(text, source, options)) {
    // A plain string comparison, so rows on or after the cutoff date are left out.
    if (row.date >= cutoff) continue;
    // The range filter applies only to ranged sources that were given a range.
    if (source.isRanged() && range && (row.date < range->from || row.date > range->to)) continue;
    rows.push_back(std::move(row));
  }
  return rows;
}

TestOutcome testResult(const PriceSource& original, const std::optional<std::string>& text,
                       const DownloadFailure& failure, const std::string& sourceTicker, std::string_view today) {
  auto failed = [](Json detail) { return TestOutcome{std::nullopt, std::move(detail)}; };
  if (failure.status) {
    const double status = *failure.status;
    // A whole status small enough for a 64-bit integer is reported as an integer, so 404.0 becomes
    // 404; any other status stays a double.
    const bool whole = std::trunc(status) == status && std::fabs(status) < 9.2e18;
    return failed({{"kind", "http"}, {"status", whole ? Json(static_cast<std::int64_t>(status)) : Json(status)}});
  }
  // Without text the download failed on the network; the API key is masked in the message shown.
  if (!text)
    return failed({{"kind", "network"}, {"message", maskApiKey(failure.message.value_or("Unknown error"), original)}});
  // A copy, so a detected decimal separator can be set without touching the caller's source.
  PriceSource source = original;
  try {
    auto raw = rawPriceRows(*text, source);
    std::optional<std::string> detected;
    if (!source.mapping.decimalSeparator) {
      detected = detectResponseDecimalSeparator(raw);
      // A test fails when the answer does not reveal its decimal separator and the mapping gives
      // none.
      if (!detected) return failed({{"kind", "UnknownDecimalSeparator"}});
      source.mapping.decimalSeparator = detected;
    }
    std::vector<DroppedRow> dropped;
    // Only a whole sheet collects refused rows; for a per-instrument source the first unreadable
    // row fails the test.
    auto rows =
        pricesFromRows(raw, source, {std::string(today), sourceTicker, source.isWholeSheet() ? &dropped : nullptr});
    if (rows.empty()) return failed({{"kind", "NoRowsForTicker"}, {"ticker", sourceTicker}});
    // Rows are sorted by date, so front and back give the first and last dates and back gives the
    // latest price.
    TestSummary summary{
        static_cast<std::int64_t>(rows.size()), rows.front().date, rows.back().date, rows.back().price, detected, {}};
    if (source.isWholeSheet()) {
      // The unreadable rows of the whole answer, every ticker's, so the user sees them all.
      normalizePriceRows(raw, source, {std::string(today), &summary.dropped});
    }
    return {std::move(summary), nullptr};
  } catch (const CoreError& e) {
    // Own-source errors pass their detail through, HTTP errors become an http kind, and every
    // other error becomes a network kind with the API key masked.
    if (e.code() == kOwnSourceErrorCode) return failed(e.fields());
    if (e.code() == kHttpStatusErrorCode) return failed({{"kind", "http"}, {"status", e.fields().value("status", 0)}});
    return failed({{"kind", "network"}, {"message", maskApiKey(e.what(), original)}});
  }
}

}  // namespace vexilor::market
