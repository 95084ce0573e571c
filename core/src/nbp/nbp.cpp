// NBP rates of table A: requests, answers, the rate cache and the rate history, as replayable flows.
#include "nbp/nbp.h"

#include <algorithm>
#include <cmath>

#include "dates/dates.h"
#include "db/savepoint.h"
#include "money/money.h"
#include "text/text_rules.h"
#include "util/error.h"
#include "util/json.h"
#include "util/numbers.h"
#include "util/url.h"
#include "valuation/cash.h"

namespace vexilor::market {
namespace {

using dates::kMsPerDay;

// Drives NBP table A look-ups as replayable flows: each flow gets every answer the page has
// gathered so far in `in.answers`, and walks its requests again from the start. It returns either
// the next request to make (Step::request) or a finished value. fetchMidRate steps back one day at
// a time for today's rate and upserts it into market_cache. fetchMidRateRange splits a span into
// 93-day windows, and fxQuoteAt uses a stored fx_history row when it proves current, otherwise
// downloading and inserting that span. currentFxRate falls back to the cache or history when
// today's flow raises, and historicalClose reads stored closes or names the span to fetch.
// answers[i] is always read as the answer to the i-th request, so the page must return them in the
// order they were asked.
[[noreturn]] void fail(const std::string& message) { throw CoreError(ErrorCode::Nbp, message); }
// The Offline code is a CoreError, so currentFxRate catches it and falls back to stored rates.
[[noreturn]] void offline() { throw CoreError(ErrorCode::Offline, "demo: offline"); }

// A double that Decimal::fromDouble rejects is rendered as the text "NaN" rather than raising, so
// log lines and results can always be built.
std::string numberText(double value) {
  Decimal out;
  return Decimal::fromDouble(value, out) == Decimal::Parsed::Ok ? out.toString() : "NaN";
}

// Callers pass values already checked by isUsableMid or isUsableClose; anything decimalFromJson
// cannot read becomes "NaN".
std::string decimalText(const Json& value) {
  auto decimal = decimalFromJson(value);
  return decimal ? decimal->toString() : "NaN";
}

std::string withoutTrailingSlash(std::string_view origin) {
  while (!origin.empty() && origin.back() == '/') origin.remove_suffix(1);
  return std::string(origin);
}

// A close that is no number (a damaged or hand-edited image) counts as a missing row, so one bad
// row never fails the look-up.
bool isUsableClose(const Json& close) {
  if (close.is_number()) return std::isfinite(close.get<double>());
  // Unlike a mid, a close may also be decimal text, which is accepted when Decimal::parse reports
  // Ok.
  Decimal value;
  return close.is_string() && Decimal::parse(close.get_ref<const std::string&>(), value) == Decimal::Parsed::Ok;
}

// A rate is PLN per unit: one that is not above zero would poison every conversion it enters, so an
// answer holding one is as unreadable as one holding no number.
bool isUsableMid(const Json& mid) {
  // Only JSON numbers count, so a mid given as text is rejected. NaN fails the > 0 test and
  // infinity fails the isfinite test.
  return mid.is_number() && mid.get<double>() > 0 && std::isfinite(mid.get<double>());
}

NbpRequest request(std::string url, std::string_view purpose) { return {std::move(url), std::string(purpose)}; }

template <typename T>
Step<T> done(T value, bool changed = false) {
  return Step<T>{std::nullopt, std::move(value), changed};
}
template <typename T>
Step<T> ask(NbpRequest next) {
  // An asking step carries a default T that means nothing, so callers check `request` before
  // reading the value.
  return Step<T>{std::move(next), T{}, false};
}

// An answer that names another currency than the one asked for (a proxy or a cache that mixed its
// answers up) holds no rate of this one: a range's rows would be stored for good under the wrong code.
bool namesOtherCurrency(const Json& answer, std::string_view code) {
  // An answer with no code field, or one that is not a string, passes. Codes compare after
  // upperAscii, so "usd" matches "USD".
  auto named = answer.find("code");
  return named != answer.end() && named->is_string() &&
         upperAscii(named->get_ref<const std::string&>()) != upperAscii(code);
}

// Reads only the first row of `rates`, the one row a one-day request yields. Any missing field,
// wrong type, other currency or unusable mid gives none, which fetchMidRate counts as an
// unreadable answer.
std::optional<double> firstMid(const std::string& body, std::string_view code) {
  Json parsed = parseJsonBounded(body);
  if (!parsed.is_object() || namesOtherCurrency(parsed, code)) return std::nullopt;
  auto rates = parsed.find("rates");
  if (rates == parsed.end() || !rates->is_array() || rates->empty() || !(*rates)[0].is_object()) return std::nullopt;
  auto mid = (*rates)[0].find("mid");
  if (mid == (*rates)[0].end() || !isUsableMid(*mid)) return std::nullopt;
  return mid->get<double>();
}

// The row with the greatest date not after `date` (the first of equal dates), or none.
template <typename Row, typename DateOf>
const Row* newestOnOrBefore(const std::vector<Row>& rows, std::string_view date, DateOf dateOf) {
  const Row* best = nullptr;
  for (const auto& row : rows) {
    const std::optional<std::string>& d = dateOf(row);
    // ISO dates compare as text, so string order is date order. Rows with no date, or dated after
    // `date`, never win.
    if (!d || std::string_view(*d) > date) continue;
    if (!best || *d > *dateOf(*best)) best = &row;
  }
  return best;
}

}  // namespace

// The code is percent-encoded and the date is passed as given. The same path shape, with two
// dates, is used by nbpRangeUrl.
std::string nbpDayUrl(const NbpRoute& route, std::string_view code, std::string_view date) {
  return withoutTrailingSlash(route.nbpApiOrigin) + "/api/exchangerates/rates/a/" + url::encodeUriComponent(code) +
         "/" + std::string(date) + "/?format=json";
}

std::string nbpRangeUrl(const NbpRoute& route, std::string_view code, std::string_view from, std::string_view to) {
  return withoutTrailingSlash(route.nbpApiOrigin) + "/api/exchangerates/rates/a/" + url::encodeUriComponent(code) +
         "/" + std::string(from) + "/" + std::string(to) + "/?format=json";
}

std::string proxiedUrl(const NbpRoute& route, std::string_view target) {
  std::string path = "/api/proxy?url=" + url::encodeUriComponent(target);
  auto page = url::parseAbsolute(route.pageOrigin);
  // Only an http or https page whose host is localhost gets the bare relative path. An unparsable
  // page origin or any other host gets the maker's origin in front.
  if (page && (page->scheme == "http" || page->scheme == "https") && page->host == "localhost") return path;
  return withoutTrailingSlash(route.makerOrigin) + path;
}

std::string requestUrl(const NbpRoute& route, std::string_view target) {
  // Any fxSource other than exactly "proxy" goes straight to the target.
  return route.fxSource == "proxy" ? proxiedUrl(route, target) : std::string(target);
}

std::int64_t NbpFlowInput::offsetAt(std::int64_t ms) const {
  // localOffsetMinutes is handed to dates::offsetAt as the offset to use when localOffsets gives
  // none.
  return dates::offsetAt(localOffsets, ms, localOffsetMinutes);
}

// Attempt i asks for the day i days before now, and answers[i] is the page's answer to it.
// Example: with answers [404], attempt 1 has no answer yet, so the flow asks for the previous day.
// With [404, 404, 200], the third day's rate is cached and returned.
Step<double> fetchMidRate(sqlite::Connection* db, LogSink& log, std::string_view code, const NbpFlowInput& in) {
  std::string currency(code);
  std::string ticker = currency + "PLN=X";
  // The cache is read only on the first pass. With answers present it is skipped, so each replay
  // keeps pairing answers with the same days.
  if (in.answers.empty()) {
    if (auto cached = getCachedRate(db, log, ticker, in.now)) {
      log.log("[NBP] Cached rate for " + ticker + ": " + numberText(*cached));
      return done<double>(*cached);
    }
  }
  // Offline is checked after the cache, so demo mode still serves a cached rate.
  if (in.offline) offline();
  for (int attempt = 0; attempt < kMaxLookBackDays; ++attempt) {
    std::string date = dates::toIsoDate(in.now - attempt * kMsPerDay);
    auto index = static_cast<std::size_t>(attempt);
    if (index == in.answers.size())
      return ask<double>(request(requestUrl(in.route, nbpDayUrl(in.route, currency, date)), "nbp-current-rate"));
    const FetchAnswer& answer = in.answers[index];
    // Only the newest answer logs its look-back line, so replaying earlier answers repeats no
    // messages.
    bool latest = index + 1 == in.answers.size();
    bool last = attempt == kMaxLookBackDays - 1;
    if (answer.failed) {
      // A timeout ends the flow at once. Other failures, error statuses and unreadable answers
      // move on to the previous day, and they are raised only on the seventh attempt.
      if (answer.aborted) fail("Request timeout");
      if (last) fail(answer.message);
      continue;
    }
    // A 404 never fails by itself. If every attempt returns 404, the loop ends and the not-found
    // error below is raised.
    if (answer.status == 404) {
      if (latest) log.log("[NBP] No rate for " + currency + " on " + date + ", looking back...");
      continue;
    }
    if (!answer.ok()) {
      if (last) fail("NBP API error: " + answer.statusText);
      continue;
    }
    auto rate = firstMid(answer.body, currency);
    if (!rate) {
      if (last) fail("Unreadable NBP answer");
      continue;
    }
    // changed is true only when the cache upsert succeeded. A failed write is logged by cacheRate,
    // and the fetched rate is still returned.
    bool changed = cacheRate(db, log, ticker, *rate, in.now);
    log.log("[NBP] Fetched rate for " + currency + " on " + date + ": " + numberText(*rate));
    return done<double>(*rate, changed);
  }
  // Reached only when the seventh attempt was a 404, since every other outcome of that attempt
  // returns or fails inside the loop.
  fail("Could not find rate for " + currency + " within " + std::to_string(kMaxLookBackDays) + " days");
}

// Window w starts 93·w days after the clamped start and holds up to 93 days, the last one ending
// at `to`. answers[w] answers window w. A span of 200 days takes three requests, of 93, 93 and 14
// days.
Step<std::vector<DatedMid>> fetchMidRateRange(std::string_view code, std::string_view from, std::string_view to,
                                              const NbpFlowInput& in) {
  // Unlike the day flow, no cache is consulted here, so offline fails at once.
  if (in.offline) offline();
  std::string cutoff = dates::historyCutoffDate(in.now, in.localOffsetMinutes);
  auto first = dates::parseIsoDate(from), last = dates::parseIsoDate(to);
  if (!first || !last) throw CoreError(ErrorCode::RangeError, "Invalid time value");
  // NBP publishes no table A before its first one: earlier days are known to have no rate, and asking
  // for them from a date typed years too early would take one request for every 93 days.
  first = std::max(*first, *dates::parseIsoDate(kFirstTableDay));
  std::vector<DatedMid> rates;
  std::size_t window = 0;
  // If the clamped start lies after `to`, the loop never runs and the flow finishes at once with
  // no rows.
  for (std::int64_t start = *first; start <= *last; start += kMaxRangeDays * kMsPerDay, ++window) {
    std::int64_t end = std::min(start + (kMaxRangeDays - 1) * kMsPerDay, *last);
    if (window == in.answers.size()) {
      std::string target = nbpRangeUrl(in.route, code, dates::toIsoDate(start), dates::toIsoDate(end));
      return ask<std::vector<DatedMid>>(request(requestUrl(in.route, target), "nbp-rate-history"));
    }
    const FetchAnswer& answer = in.answers[window];
    // Any failure or error status in a window fails the whole range. Only a 404, meaning no rates
    // in that window, is skipped.
    if (answer.failed) fail(answer.aborted ? "Request timeout" : answer.message);
    if (answer.status == 404) continue;
    if (!answer.ok()) fail("NBP API error: " + std::to_string(answer.status));
    Json parsed = parseJsonBounded(answer.body);
    if (!parsed.is_object() || namesOtherCurrency(parsed, code)) fail("Unreadable NBP answer");
    auto list = parsed.find("rates");
    // An object with no `rates` array adds no rows rather than failing.
    if (list == parsed.end() || !list->is_array()) continue;
    // Rows are stored for good ("on conflict do nothing"), so a row that is no calendar day of this
    // window or no usable rate is left out rather than kept against a later, correct answer.
    const std::string windowFrom = dates::toIsoDate(start), windowTo = dates::toIsoDate(end);
    for (const auto& rate : *list) {
      if (!rate.is_object()) continue;
      auto date = rate.find("effectiveDate");
      auto mid = rate.find("mid");
      if (date == rate.end() || !date->is_string() || mid == rate.end() || !isUsableMid(*mid)) continue;
      const std::string& day = date->get_ref<const std::string&>();
      // The day was just checked to parse, so the text comparison with the window bounds is a date
      // comparison.
      if (!dates::parseIsoDate(day) || day < windowFrom || day > windowTo) continue;
      // Days on or after the cut-off are dropped, so a day that is not yet complete never reaches
      // fx_history.
      if (day < cutoff) rates.push_back({day, mid->get<double>()});
    }
  }
  return done(std::move(rates));
}

// Order of look-up: the normalized code, then PLN, then a major-currency code, then the newest
// stored row within 10 days before `date`, and last a download of that span, which is also stored.
Step<FxQuote> fxQuoteAt(sqlite::Connection& db, LogSink& log, std::string_view currency, std::string_view date,
                        const NbpFlowInput& in) {
  // Fails before any database read for today or a later day.
  assertCompletedDay(date, in.now, in.localOffsetMinutes);
  // A code stored otherwise ("usd", " USD ", "pln": another program's file) is the currency it names:
  // NBP is asked for that code, and its rates are found and kept under it.
  if (std::string held = valuation::heldCurrencyCode(currency); held != currency)
    return fxQuoteAt(db, log, held, date, in);
  // PLN is quoted as 1, dated with the asked day itself.
  if (currency == "PLN") return done(FxQuote{"1", std::string(date)});
  if (auto major = majorCurrencyOf(currency)) {
    Step<FxQuote> step = fxQuoteAt(db, log, *major, date, in);
    // While the inner flow is still asking, its request passes through untouched. Only a finished
    // rate is divided, so a major rate of 4.5 gives 0.045.
    if (!step.request) step.value.rate = (Decimal::fromText(step.value.rate) / Decimal(100)).toString();
    return step;
  }
  // The look-back span runs from kQuoteLookbackDays (10) days before `date` through `date`.
  std::string from = dates::addDays(date, -kQuoteLookbackDays);
  sqlite::Statement stored(db,
                           "SELECT date, mid FROM fx_history WHERE currency = ? AND date >= ? AND date <= ? "
                           "ORDER BY date DESC");
  stored.bindAll({std::string(currency), from, std::string(date)});
  while (stored.step()) {
    // A stored row that is no rate (a damaged image, or an answer an older version took) counts as missing.
    Json storedDate = stored.column(0), mid = stored.column(1);
    if (!storedDate.is_string() || !isUsableMid(mid)) continue;
    const auto& day = storedDate.get_ref<const std::string&>();
    // Only the newest usable row is weighed. It is returned when it is dated `date` itself, when
    // history_sync marks the span from it to `date` as covered, or when only a weekend lies
    // between, such as a Friday row for a Sunday. Otherwise the loop breaks and the whole span is
    // downloaded.
    if (historyCovers(db, "FX:" + std::string(currency), day, date) || onlyWeekendBetween(day, date))
      return done(FxQuote{decimalText(mid), day});
    break;
  }
  Step<std::vector<DatedMid>> range = fetchMidRateRange(currency, from, date, in);
  // The range flow's request is passed out unchanged, wrapped in an FxQuote step.
  if (range.request) return ask<FxQuote>(std::move(*range.request));
  std::int64_t inserted = 0;
  if (!range.value.empty()) {
    sqlite::Statement insert(db,
                             "INSERT INTO fx_history (currency, date, mid) VALUES (?, ?, ?) "
                             "ON CONFLICT(currency, date) DO NOTHING");
    for (const auto& rate : range.value) {
      insert.bindAll({std::string(currency), rate.date, rate.mid});
      inserted += insert.run();
      // The statement is reset so the next row can be bound and run again.
      insert.reset();
    }
  }
  // The answer comes from the downloaded rows, not from the stored ones. If no downloaded row
  // falls on or before `date`, a Quote error is raised.
  const DatedMid* newest = newestOnOrBefore(range.value, date, [](const DatedMid& r) { return std::optional(r.date); });
  if (!newest)
    throw CoreError(ErrorCode::Quote,
                    "No NBP rate for " + std::string(currency) + " on or before " + std::string(date));
  return done(FxQuote{decimalText(Json(newest->mid)), newest->date}, inserted > 0);
}

// Normalizes the code like fxQuoteAt, then runs fetchMidRate for today. If that raises a
// CoreError, it takes the newer of the cached rate and the newest fx_history row, provided it is
// at most 7 days before today's local date.
Step<std::string> currentFxRate(sqlite::Connection& db, LogSink& log, std::string_view currency,
                                const NbpFlowInput& in) {
  if (std::string held = valuation::heldCurrencyCode(currency); held != currency)
    return currentFxRate(db, log, held, in);
  if (currency == "PLN") return done(std::string("1"));
  if (auto major = majorCurrencyOf(currency)) {
    Step<std::string> step = currentFxRate(db, log, *major, in);
    if (!step.request) step.value = (Decimal::fromText(step.value) / Decimal(100)).toString();
    return step;
  }
  try {
    Step<double> step = fetchMidRate(&db, log, currency, in);
    if (step.request) return ask<std::string>(std::move(*step.request));
    // A rate flow that finished passes on its changed flag; any request it makes goes out as this
    // flow's next step.
    return done(numberText(step.value), step.changed);
  } catch (const CoreError&) {
    // Any failure of today's rate falls back to what is stored.
  }
  std::string ticker = std::string(currency) + "PLN=X";
  std::optional<std::pair<std::string, Json>> cached, history;
  sqlite::Statement cache(db, "SELECT price, timestamp FROM market_cache WHERE ticker = ?");
  cache.bind(1, ticker);
  // A cache row counts only with a usable mid and an integer timestamp. Unlike getCachedRate, its
  // age here is measured in days, not in hours.
  if (cache.step() && isUsableMid(cache.column(0)) && cache.column(1).is_number_integer()) {
    // The row's own local day: across a clock change the offset in force then is not today's. A
    // time no date can have makes the row unusable, not the fall-back.
    std::int64_t written = cache.column(1).get<std::int64_t>();
    if (dates::isInstant(written)) cached.emplace(dates::todayLocal(written, in.offsetAt(written)), cache.column(0));
  }
  // A row dated with no calendar day ("notadate" sorts after every year: a damaged row) is no newer rate.
  sqlite::Statement stored(
      db, "SELECT date, mid FROM fx_history WHERE currency = ? AND date(date) IS date ORDER BY date DESC");
  stored.bind(1, std::string(currency));
  // The first row with text date and a usable mid ends the loop, so it is the newest such row.
  while (!history && stored.step())
    if (stored.column(0).is_string() && isUsableMid(stored.column(1)))
      history.emplace(stored.column(0).get<std::string>(), stored.column(1));
  // Ties go to the cache. Either source alone is taken when the other is missing.
  auto chosen = cached && (!history || cached->first >= history->first) ? cached : history;
  std::string oldest = dates::addDays(dates::todayLocal(in.now, in.localOffsetMinutes), -7);
  // A rate dated 7 days before today's local date still counts, while one dated 8 days before
  // fails with a message naming the currency.
  if (!chosen || chosen->first < oldest) fail("Brak kursu NBP " + std::string(currency));
  // Nothing is written on this path, so changed stays false.
  return done(decimalText(chosen->second));
}

// Both conditions must hold: the same UTC date and at most four hours old. A rate written at 23:00
// is a miss at 00:30 the next day, though it is only 90 minutes old.
std::optional<double> getCachedRate(const sqlite::Connection* db, LogSink& log, std::string_view ticker,
                                    std::int64_t now) {
  try {
    // A null db is turned into an exception so the single catch below logs it and answers none.
    if (!db) throw CoreError(error_code::kNotInitialized, "Database not initialized");
    sqlite::Statement stmt(*db, "SELECT price, timestamp FROM market_cache WHERE ticker = ?");
    stmt.bind(1, std::string(ticker));
    if (!stmt.step()) return std::nullopt;
    Json price = stmt.column(0), timestamp = stmt.column(1);
    if (!isUsableMid(price) || !timestamp.is_number_integer()) return std::nullopt;
    auto written = timestamp.get<std::int64_t>();
    if (dates::toIsoDate(written) != dates::toIsoDate(now) || now - written > kCacheDurationMs) return std::nullopt;
    return price.get<double>();
  } catch (const std::exception& e) {
    log.error("[NBP] Error checking cache:", e.what());
    return std::nullopt;
  }
}

bool cacheRate(sqlite::Connection* db, LogSink& log, std::string_view ticker, double rate, std::int64_t now) {
  try {
    if (!db) throw CoreError(error_code::kNotInitialized, "Database not initialized");
    // The upsert runs inside a savepoint that is released only after it completes, and true is
    // returned only then.
    db::Savepoint savepoint(*db, "cache_rate");
    sqlite::Statement stmt(*db,
                           "INSERT INTO market_cache (ticker, price, currency, timestamp) VALUES (?, ?, 'PLN', ?) "
                           "ON CONFLICT(ticker) DO UPDATE SET price = excluded.price, currency = excluded.currency, "
                           "timestamp = excluded.timestamp");
    stmt.bindAll({std::string(ticker), rate, now});
    stmt.run();
    savepoint.release();
    return true;
  } catch (const std::exception& e) {
    log.error("[NBP] Error caching rate:", e.what());
    return false;
  }
}

void clearRateCache(sqlite::Connection& db, LogSink& log) {
  try {
    // The pattern matches tickers ending in =X, the form fetchMidRate writes (code + "PLN=X"), and
    // leaves other cache rows alone.
    sqlite::Statement stmt(db, "DELETE FROM market_cache WHERE ticker LIKE '%=X'");
    stmt.run();
    log.log("[NBP] Cleared all FX rate cache");
  } catch (const std::exception& e) {
    log.error("[NBP] Error clearing cache:", e.what());
  }
}

std::vector<CachedFxRate> rateCacheStatus(const sqlite::Connection& db, LogSink& log, std::int64_t now) {
  try {
    sqlite::Statement stmt(
        db, "SELECT ticker, price, timestamp FROM market_cache WHERE ticker LIKE '%=X' ORDER BY timestamp DESC");
    std::vector<CachedFxRate> rates;
    while (stmt.step()) {
      CachedFxRate rate;
      Json ticker = stmt.column(0), price = stmt.column(1), timestamp = stmt.column(2);
      rate.ticker = ticker.is_string() ? ticker.get<std::string>() : std::string();
      // Defaults keep a damaged row listed: an empty ticker, rate 0, and no timestamp or age.
      rate.rate = price.is_number() ? price.get<double>() : 0;
      if (timestamp.is_number_integer()) {
        rate.timestamp = timestamp.get<std::int64_t>();
        // saturatingSub keeps the age from overflowing on extreme timestamps.
        rate.age = numbers::saturatingSub(now, *rate.timestamp);
      }
      rates.push_back(std::move(rate));
    }
    return rates;
  } catch (const std::exception& e) {
    log.error("[NBP] Error getting cache status:", e.what());
    return {};
  }
}

void assertCompletedDay(std::string_view date, std::int64_t now, std::int64_t localOffsetMinutes) {
  // Compared as text with the cut-off day, so `date` must be ISO YYYY-MM-DD for this to follow
  // date order.
  if (date >= dates::historyCutoffDate(now, localOffsetMinutes))
    throw CoreError(ErrorCode::Quote,
                    "Historical quote requested for " + std::string(date) + ", which is not a completed day");
}

bool historyCovers(const sqlite::Connection& db, std::string_view seriesKey, std::string_view from,
                   std::string_view to) {
  // Equal ends need no query, since a row of the asked day needs no other day.
  if (from == to) return true;
  sqlite::Statement stmt(db, "SELECT covered_from, covered_to FROM history_sync WHERE series_key = ?");
  stmt.bind(1, std::string(seriesKey));
  if (!stmt.step()) return false;
  Json coveredFrom = stmt.column(0), coveredTo = stmt.column(1);
  if (!coveredFrom.is_string() || !coveredTo.is_string()) return false;
  // The synced range must contain [from, to], compared as ISO text. A missing row or a non-text
  // bound means not covered.
  return coveredFrom.get<std::string>() <= from && to <= coveredTo.get<std::string>();
}

bool onlyWeekendBetween(std::string_view from, std::string_view to) {
  auto first = dates::parseIsoDate(from), last = dates::parseIsoDate(to);
  // An unparsable date gives false. Equal dates leave the loop empty and give true.
  if (!first || !last) return false;
  // Three days in a row always hold a weekday, so this stops early whatever the span.
  for (std::int64_t day = *first + kMsPerDay; day <= *last; day += kMsPerDay)
    if (!dates::isWeekend(dates::toIsoDate(day))) return false;
  return true;
}

// Three outcomes: a value, nothing, or needsHistory. Given `fetched`, only those rows count.
// Otherwise stored price_history rows up to `date` are read newest first, limited to the last 10
// days unless the route is own.
HistoricalClose historicalClose(const sqlite::Connection& db, std::string_view ticker, std::string_view date,
                                const CloseRoute& route, const std::optional<std::vector<FetchedClose>>& fetched,
                                std::int64_t now, std::int64_t localOffsetMinutes) {
  assertCompletedDay(date, now, localOffsetMinutes);
  if (fetched) {
    const FetchedClose* newest = newestOnOrBefore(
        *fetched, date, [](const FetchedClose& r) -> const std::optional<std::string>& { return r.date; });
    // A download with no dated row on or before `date` answers nothing, and the store is not
    // consulted.
    if (!newest) return {};
    return {CloseQuote{newest->close, newest->currency, *newest->date}, std::nullopt};
  }
  bool own = route.kind == "own";
  std::string from = own ? std::string() : dates::addDays(date, -kQuoteLookbackDays);
  sqlite::Statement stmt(db,
                         "SELECT date, close, currency FROM price_history WHERE ticker = ? AND date >= ? AND date <= ? "
                         "ORDER BY date DESC");
  stmt.bindAll({std::string(ticker), from, std::string(date)});
  bool found = false;
  // found ends false when the rows run out before a usable one. On a break the statement stays on
  // that row, so its columns are read below.
  while ((found = stmt.step()))
    if (stmt.column(0).is_string() && isUsableClose(stmt.column(1))) break;
  // Only an own ranged route has to prove its stored history complete. Other routes take the
  // newest usable stored close as it is.
  if (found && (!own || !route.ranged ||
                historyCovers(db, "PX:" + std::string(ticker), stmt.column(0).get<std::string>(), date))) {
    Json currency = stmt.column(2);
    return {CloseQuote{decimalText(stmt.column(1)),
                       currency.is_string() ? std::optional<std::string>(currency.get<std::string>()) : std::nullopt,
                       stmt.column(0).get<std::string>()},
            std::nullopt};
  }
  if (!own || !route.ranged) return {};
  // The span to fetch is always the 10 days up to `date`, whatever the age of the stored rows.
  return {std::nullopt, std::pair{dates::addDays(date, -kQuoteLookbackDays), std::string(date)}};
}

bool hasPriceHistory(const sqlite::Connection& db, std::string_view ticker) {
  sqlite::Statement stmt(db, "SELECT 1 FROM price_history WHERE ticker = ? LIMIT 1");
  stmt.bind(1, std::string(ticker));
  // Any row counts, whether its close is usable or not.
  return stmt.step();
}

}  // namespace vexilor::market
