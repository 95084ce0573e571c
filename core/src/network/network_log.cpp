// The network-request log: entries with secrets masked, retention and the CSV export.
#include "network/network_log.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "dates/dates.h"
#include "text/csv_cell.h"
#include "text/unicode.h"
#include "util/numbers.h"
#include "util/url.h"

namespace vexilor::market {
namespace {

// Relative URLs are read against this origin; the reserved top-level domain can never be a real host.
constexpr std::string_view kDummyBase = "https://relative.vexilor.invalid";

// Pairs a purpose key from the logging fetch with the Polish label shown in the log and the CSV.
struct Purpose {
  std::string_view key;
  std::string_view label;
};
// Read in two places: purposeLabel scans it, and networkVocabulary turns it into the purposeLabels
// object. A purpose added here therefore shows up in both.
constexpr Purpose kPurposes[] = {
    {"asset-search", "Wyszukiwanie instrumentu"},
    {"current-price", "Bieżąca cena"},
    {"daily-closes", "Historia notowań"},
    {"fx-rate", "Kurs walutowy"},
    {"nbp-current-rate", "Bieżący kurs NBP"},
    {"nbp-rate-history", "Historia kursów NBP"},
    {"own-source-price", "Bieżąca cena (własne źródło)"},
    {"own-source-history", "Historia notowań (własne źródło)"},
    {"own-source-test", "Test własnego źródła"},
    {"own-source-catalog", "Katalog instrumentów (arkusz)"},
    {"usage-signal", "Sygnał używania"},
    {"feedback", "Opinia do autora"},
    {"bond-data", "Dane obligacji skarbowych i inflacji"},
};

// With 9 columns per row, each statement binds at most 500 × 9 = 4,500 parameters.
constexpr std::size_t kRowsPerInsert = 500;

// Rounds the quotient toward negative infinity, where plain division truncates toward zero. For
// example, floorDiv(-1500, 1000) gives -1 - 1 = -2 and floorDiv(1500, 1000) gives 1, so instants
// before 1970 still land in the right second and day.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Strings come back unchanged and null gives the fallback. Any other value gives its JSON text, so
// 404 becomes "404" and true becomes "true".
std::string textOf(const Json& value, std::string_view fallback = "") {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return std::string(fallback);
  return value.dump();
}

// An unsigned value goes through double, so one above the int64 range is clamped instead of
// wrapping. A float rounds half up via floor(x + 0.5): 2.5 gives 3, -2.5 gives -2. A non-number,
// NaN or infinity gives 0.
std::int64_t roundedMs(const Json& value) {
  if (value.is_number_unsigned()) return numbers::clampToInt64(static_cast<double>(value.get<std::uint64_t>()));
  if (value.is_number_integer()) return value.get<std::int64_t>();
  // Held at the ends of the type: a duration or time of 1e300 ms is nonsense, not undefined.
  if (value.is_number_float() && std::isfinite(value.get<double>()))
    return numbers::clampToInt64(std::floor(value.get<double>() + 0.5));
  return 0;
}

// Returns a copy of the member, or null when the value is not an object or lacks the key. This
// lets every reader take entries of any shape without throwing.
Json field(const Json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(name);
  return it == object.end() ? Json(nullptr) : *it;
}

// The empty-host check stops a URL with no host from matching an empty NBP host and being labelled
// "NBP".
std::string recipientLabel(const std::string& host, std::string_view nbpHost) {
  return !host.empty() && host == nbpHost ? "NBP" : host;
}

// Every field quoted; a text that a spreadsheet would run as a formula (a URL or an error text
// comes from outside) gets the leading apostrophe, numbers stay as they are.
std::string csvField(const Json& value) {
  std::string text = value.is_null()     ? ""
                     : value.is_string() ? text::guardFormula(value.get<std::string>())
                                         : value.dump();
  // An inner quote is doubled, so a"b is written as "a""b".
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// Each item is wrapped in Json, so the header's texts and the rows' values both pass through
// csvField. Fields are separated by ';' and the line ends with CR LF.
template <typename Fields>
void appendCsvLine(std::string& out, const Fields& fields) {
  bool first = true;
  for (const auto& f : fields) {
    if (!first) out.push_back(';');
    out.append(csvField(Json(f)));
    first = false;
  }
  out.append("\r\n");
}

// The offset is added with saturating arithmetic, so extreme inputs clamp instead of overflowing.
// The floored second of day stays in 0..86399 even before 1970. For example, ms = -1000 with
// offset 0 gives -1 - (-1 × 86,400) = 86,399, which is 23:59:59 of the previous day.
std::string localDateTime(std::int64_t ms, std::int64_t offsetMinutes) {
  std::int64_t local = numbers::saturatingAdd(ms, numbers::saturatingMul(offsetMinutes, 60'000));
  std::int64_t secondOfDay = floorDiv(local, 1000) - floorDiv(local, dates::kMsPerDay) * 86'400;
  char time[40];
  std::snprintf(time, sizeof time, " %02lld:%02lld:%02lld", static_cast<long long>(secondOfDay / 3600),
                static_cast<long long>(secondOfDay / 60 % 60), static_cast<long long>(secondOfDay % 60));
  return dates::toIsoDate(local) + time;
}

}  // namespace

// Scans left to right, skipping past each match, so occurrences never overlap. "abcabc" with
// secret "bc" gives "a***a***"; "aaa" with secret "aa" gives "***a".
std::string maskSecret(std::string_view text, std::string_view secret) {
  if (secret.empty()) return std::string(text);
  std::string out;
  std::size_t start = 0;
  for (std::size_t at = text.find(secret); at != std::string_view::npos; at = text.find(secret, start)) {
    out.append(text.substr(start, at - start)).append("***");
    start = at + secret.size();
  }
  return out.append(text.substr(start));
}

// A text that does not parse as an absolute URL gives an empty host.
std::string hostOf(std::string_view origin) {
  auto parsed = url::parseAbsolute(origin);
  return parsed ? parsed->host : std::string();
}

// hasSecret is set only when the secret appears in the URL. The error text is masked either way,
// because an empty secret leaves it unchanged. responseTimeMs and at are always numbers, 0 when
// missing or not numeric. A non-empty text method is upper-cased; anything else becomes GET.
Json buildLogEntry(const Json& request) {
  std::string url = textOf(field(request, "url"));
  Json secretValue = field(request, "secret");
  std::string secret = secretValue.is_string() ? secretValue.get<std::string>() : "";
  bool hasSecret = !secret.empty() && url.find(secret) != std::string::npos;
  Json method = field(request, "method");
  Json status = field(request, "statusCode");
  Json error = field(request, "error");
  Json loggedError = nullptr;
  // Only boolean true counts as an abort, not 1 or "true". An abort replaces any error text with
  // "timeout".
  if (field(request, "aborted") == Json(true)) {
    loggedError = "timeout";
  } else if (!error.is_null()) {
    loggedError = maskSecret(textOf(error), secret);
  }
  return Json{
      {"url", hasSecret ? maskSecret(url, secret) : url},
      {"method", method.is_string() && !method.get<std::string>().empty() ? text::toUpperCase(method.get<std::string>())
                                                                          : std::string("GET")},
      {"purpose", textOf(field(request, "purpose"))},
      {"statusCode", status.is_number() ? Json(roundedMs(status)) : Json(nullptr)},
      {"responseTimeMs", roundedMs(field(request, "responseTimeMs"))},
      {"error", loggedError},
      {"at", roundedMs(field(request, "at"))},
      {"hasSecret", hasSecret}};
}

// A non-array entries value inserts nothing but still prunes. 1,234 entries run as statements of
// 500, 500 and 234 rows. The timestamp is stored in whole seconds, taken from now when at is not a
// number. The answer counts only pruned rows, not inserted ones.
std::int64_t storeLogEntries(sqlite::Connection& db, RandomSource& random, const Json& entries, std::int64_t now) {
  std::vector<Json> list;
  if (entries.is_array()) list.assign(entries.begin(), entries.end());
  for (std::size_t first = 0; first < list.size(); first += kRowsPerInsert) {
    std::size_t last = std::min(list.size(), first + kRowsPerInsert);
    std::string sql =
        "INSERT INTO network_logs (id, timestamp, url, method, purpose, status_code, response_time, error, "
        "has_secret) VALUES ";
    std::vector<Json> params;
    for (std::size_t i = first; i < last; ++i) {
      const Json& entry = list[i];
      // Only the first group of placeholders goes without a leading comma.
      sql += i == first ? "(?, ?, ?, ?, ?, ?, ?, ?, ?)" : ", (?, ?, ?, ?, ?, ?, ?, ?, ?)";
      Json at = field(entry, "at");
      Json status = field(entry, "statusCode");
      Json error = field(entry, "error");
      params.insert(
          params.end(),
          {newId(random), floorDiv(at.is_number() ? roundedMs(at) : now, 1000), textOf(field(entry, "url")),
           textOf(field(entry, "method"), "GET"), textOf(field(entry, "purpose")),
           status.is_number() ? Json(roundedMs(status)) : Json(nullptr), roundedMs(field(entry, "responseTimeMs")),
           error.is_null() ? Json(nullptr) : Json(textOf(error)), field(entry, "hasSecret") == Json(true) ? 1 : 0});
    }
    sqlite::Statement stmt(db, sql);
    stmt.bindAll(params);
    stmt.run();
  }
  // Pruning runs after the inserts, so the new rows count toward the row cap.
  return pruneNetworkLogs(db, now);
}

// The cut-off is now minus 30 days, floored to seconds. The saturating subtraction keeps a tiny
// now from underflowing. The second delete keeps the 5,000 newest rows by timestamp; rows within
// the same second are ordered by rowid, so later inserts survive. The answer is the sum of both
// deletes.
std::int64_t pruneNetworkLogs(sqlite::Connection& db, std::int64_t now) {
  sqlite::Statement old(db, "DELETE FROM network_logs WHERE timestamp < ?");
  old.bind(1, floorDiv(numbers::saturatingSub(now, kNetworkLogRetentionMs), 1000));
  std::int64_t removed = old.run();
  sqlite::Statement excess(db,
                           "DELETE FROM network_logs WHERE rowid NOT IN (SELECT rowid FROM network_logs "
                           "ORDER BY timestamp DESC, rowid DESC LIMIT ?)");
  excess.bind(1, kNetworkLogMaxRows);
  return removed + excess.run();
}

namespace {

// A stored cell of another type than the column's (an older image, another program's file) reads as
// the type the screen expects, so one such row never stops the log from showing: a number as its
// text, bytes as no text at all.
Json storedText(const Json& cell, bool nullable) {
  // A number is stored as its text. Bytes, or null in a non-nullable column, become "" so the row
  // still displays.
  if (cell.is_string()) return cell;
  if (cell.is_number()) return textOf(cell);
  return nullable && cell.is_null() ? Json(nullptr) : Json("");
}

// Text, bytes and null give null. A finite float is rounded half up.
Json storedWholeNumber(const Json& cell) {
  if (cell.is_number_integer()) return cell;
  if (cell.is_number_float() && std::isfinite(cell.get<double>())) return roundedMs(cell);
  return nullptr;
}

// Seconds as milliseconds, held at the ends of the type; a text stays as it is (no moment: shown as a dash).
Json storedInstant(const Json& cell) {
  // Whole seconds are multiplied with saturation. Float seconds are rounded to the nearest
  // millisecond, so 1.25 gives 1250.
  if (cell.is_number_integer()) return numbers::saturatingMul(cell.get<std::int64_t>(), 1000);
  if (cell.is_number_float() && std::isfinite(cell.get<double>()))
    return numbers::clampToInt64(std::floor(cell.get<double>() * 1000 + 0.5));
  return storedText(cell, false);
}

}  // namespace

// Uses the same cut-off and ordering as pruneNetworkLogs. Rows past 30 days stay hidden even
// before a prune removes them.
Json listNetworkLogs(const sqlite::Connection& db, std::int64_t now) {
  sqlite::Statement stmt(db,
                         "SELECT id, timestamp, url, method, purpose, status_code, response_time, error, has_secret "
                         "FROM network_logs WHERE timestamp >= ? ORDER BY timestamp DESC, rowid DESC");
  stmt.bind(1, floorDiv(numbers::saturatingSub(now, kNetworkLogRetentionMs), 1000));
  Json rows = Json::array();
  while (stmt.step()) {
    // Any non-zero number counts as 1; text, bytes or null count as 0.
    Json hasSecret = stmt.column(8);
    rows.push_back({{"id", storedText(stmt.column(0), false)},
                    {"timestamp", storedInstant(stmt.column(1))},
                    {"url", storedText(stmt.column(2), false)},
                    {"method", storedText(stmt.column(3), false)},
                    {"purpose", storedText(stmt.column(4), false)},
                    {"statusCode", storedWholeNumber(stmt.column(5))},
                    {"responseTime", storedWholeNumber(stmt.column(6))},
                    {"error", storedText(stmt.column(7), true)},
                    {"hasSecret", hasSecret.is_number() && hasSecret != Json(0) ? 1 : 0}});
  }
  return rows;
}

std::int64_t clearNetworkLogs(sqlite::Connection& db) {
  sqlite::Statement stmt(db, "DELETE FROM network_logs");
  // The answer is the number of rows deleted.
  return stmt.run();
}

Json describeRequestUrl(std::string_view text, std::string_view nbpHost) {
  // Relative URLs are resolved against the dummy base, so a path like "/api/proxy?url=..." is read
  // too.
  auto parsed = url::parseWithBase(text, kDummyBase);
  if (!parsed) return Json{{"host", ""}, {"label", text}, {"viaProxy", false}};
  // A proxy request with a non-empty url parameter is attributed to that target. If the target is
  // not an absolute URL, its raw text becomes the label and the host is empty.
  if (parsed->path.find("/api/proxy") != std::string::npos) {
    auto target = url::queryParam(parsed->query, "url");
    if (target && !target->empty()) {
      auto forwarded = url::parseAbsolute(*target);
      if (forwarded)
        return Json{{"host", forwarded->host}, {"label", recipientLabel(forwarded->host, nbpHost)}, {"viaProxy", true}};
      return Json{{"host", ""}, {"label", *target}, {"viaProxy", true}};
    }
  }
  // A host equal to the dummy base's host, with https and no port, means the input was relative.
  // That input keeps its own text as the label and has no host.
  if (parsed->scheme == "https" && parsed->host == hostOf(kDummyBase) && parsed->port.empty())
    return Json{{"host", ""}, {"label", text}, {"viaProxy", false}};
  return Json{{"host", parsed->host}, {"label", recipientLabel(parsed->host, nbpHost)}, {"viaProxy", false}};
}

// An unknown key is answered as the key itself.
std::string purposeLabel(std::string_view key) {
  for (const auto& p : kPurposes)
    if (p.key == key) return std::string(p.label);
  return std::string(key);
}

// Only ASCII letters are lowered, and the host must equal sheetsHost exactly, with no subdomains.
// An empty host never passes, even when sheetsHost is empty.
bool isAllowedSourceHost(std::string_view host, const OutsideHosts& hosts) {
  std::string lower;
  for (char c : host) lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return !lower.empty() && lower == hosts.sheetsHost;
}

// The offset function is called with the row index, and only for rows whose timestamp is a number.
// A non-array rows value yields just the mark and the header.
std::string networkLogsToCsv(const Json& rows, const std::function<std::int64_t(std::size_t)>& localOffsetMinutes,
                             std::string_view nbpHost) {
  static constexpr std::string_view kHeader[] = {
      "Czas", "Odbiorca", "Przez proxy Vexilor", "Cel", "Metoda", "Status", "Czas odpowiedzi (ms)", "Błąd", "URL"};
  // The UTF-8 byte-order mark, so spreadsheet programs read the Polish letters correctly.
  std::string out = "\xEF\xBB\xBF";
  appendCsvLine(out, kHeader);
  if (!rows.is_array()) return out;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Json& row = rows[i];
    std::string url = textOf(field(row, "url"));
    Json described = describeRequestUrl(url, nbpHost);
    Json timestamp = field(row, "timestamp");
    Json time =
        timestamp.is_number() ? Json(localDateTime(roundedMs(timestamp), localOffsetMinutes(i))) : Json(nullptr);
    Json responseTime = field(row, "responseTime");
    // Rows from listNetworkLogs carry responseTime, while entries from buildLogEntry carry
    // responseTimeMs. Either shape exports.
    if (responseTime.is_null()) responseTime = field(row, "responseTimeMs");
    // The order must match the nine header columns. described["viaProxy"] is always a boolean,
    // because every branch of describeRequestUrl sets it.
    const Json fields[] = {time,
                           described["label"],
                           described["viaProxy"].get<bool>() ? "tak" : "nie",
                           purposeLabel(textOf(field(row, "purpose"))),
                           field(row, "method"),
                           field(row, "statusCode"),
                           responseTime,
                           field(row, "error"),
                           url};
    appendCsvLine(out, fields);
  }
  return out;
}

Json networkVocabulary(const OutsideHosts& hosts) {
  Json labels = Json::object();
  for (const auto& p : kPurposes) labels[std::string(p.key)] = p.label;
  Json destinations = Json::array();
  destinations.push_back(
      {{"id", "app-host"},
       {"recipient", "Cloudflare (serwer aplikacji)"},
       {"hosts", Json::array({hosts.makerHost})},
       {"sends",
        "Zwykłe żądanie pobrania plików aplikacji. Gdy wybierzesz kursy przez serwer Vexilora — także adres "
        "zapytania do NBP (kod waluty i data), który serwer przekazuje dalej. Aplikacja instalowana pobiera stąd też "
        "publiczny plik z oprocentowaniem obligacji skarbowych i inflacją — bez Twoich danych."},
       {"when",
        "Przy otwarciu aplikacji; przy każdym pobraniu kursu NBP tylko wtedy, gdy wybierzesz kursy przez serwer "
        "Vexilora; w aplikacji instalowanej raz na dobę sprawdzenie, czy są nowsze dane obligacji."}});
  destinations.push_back(
      {{"id", "nbp"},
       {"recipient", "NBP (Narodowy Bank Polski)"},
       {"hosts", Json::array({hosts.nbpHost})},
       {"sends",
        "Kod waluty i datę lub zakres dat kursu. Domyślnie zapytanie idzie prosto z Twojej przeglądarki do NBP, więc "
        "NBP widzi Twój adres IP. Jeśli w Ustawieniach (Źródła cen → Kursy walut) wybierzesz serwer Vexilora, "
        "zapytanie idzie przez serwer aplikacji i NBP nie widzi Twojego IP."},
       {"when", "Gdy potrzebny jest kurs waluty (wycena, nowa transakcja, historia kursów)."}});
  // The file-server domain appears both as a wildcard host and inside the sends text, so both
  // follow the build setting.
  destinations.push_back(
      {{"id", "own-source"},
       {"recipient", "Twoja kopia arkusza Google (własne źródło cen)"},
       {"hosts", Json::array({hosts.sheetsHost, "*." + hosts.sheetsFileDomain})},
       {"sends",
        "Zapytanie o opublikowany arkusz pod adresem, który sam wpisałeś — bez Twoich danych finansowych. Google "
        "przekierowuje je na swój serwer plików (" +
            hosts.sheetsFileDomain + "), z którego pobierany jest arkusz."},
       {"when",
        "Przy odświeżaniu cen, pobieraniu historii notowań, teście źródła i wczytywaniu katalogu instrumentów."}});
  destinations.push_back(
      {{"id", "author-form"},
       {"recipient", "Formularz Google autora"},
       {"hosts", Json::array({hosts.sheetsHost})},
       {"sends",
        "Sygnał używania: informacja o rozpoczęciu korzystania i wersja aplikacji; co 3–4 miesiące numer pytania "
        "oraz ocena i komentarz, jeśli je dodasz. Opinia: tekst, który sam napiszesz."},
       {"when", "Po kliknięciu „Zgadzam się”, przy okresowym pytaniu i gdy wyślesz opinię w Ustawieniach."}});
  // The limits are the same constants that pruning and listing enforce. allowedSourceHosts holds
  // only sheetsHost, matching isAllowedSourceHost.
  return Json{{"purposeLabels", labels},
              {"maskedKeyNote", kMaskedKeyNote},
              {"networkLogMaxRows", kNetworkLogMaxRows},
              {"networkLogRetentionMs", kNetworkLogRetentionMs},
              {"networkLogBufferMax", kNetworkLogBufferMax},
              {"networkDestinations", destinations},
              {"allowedSourceHosts", Json::array({hosts.sheetsHost})}};
}

}  // namespace vexilor::market
