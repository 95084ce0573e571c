// Tests of the network-request log: masking, retention and the CSV export.
#include <gtest/gtest.h>

#include <limits>

#include "network/network_log.h"
#include "test_support.h"

namespace vexilor::testing {
namespace {

// Tests the engine's network-log commands through the shared test helpers. They cover building an
// entry from a finished request (secret masking, method and error handling, clamping numbers to
// range), storing, pruning, listing and clearing rows, describing URLs, building the vocabulary,
// and the CSV export. The store tests start the engine, feed entries through network.store and
// read them back with network.list, rows.select or raw SQL. They also write to network_logs
// directly to reach cell values the commands never produce. Instants go in as milliseconds but are
// kept in whole seconds, so several checks compare against values cut to the second.
constexpr const char* kNbpOrigin = "https://api.nbp.example";
const Json kHosts = {{"nbpApiOrigin", kNbpOrigin},
                     {"makerOrigin", "https://data.vexilor.example"},
                     {"sheetsHost", "docs.sheets.example"},
                     {"sheetsFileDomain", "sheetfiles.example"}};

// Builds one network.store input with fixed request fields; only the instant and URL vary, so the
// tests tell rows apart by URL.
Json entry(std::int64_t at, const std::string& url = "https://x.example/a") {
  return {{"url", url},        {"method", "GET"},      {"purpose", "nbp-current-rate"},
          {"statusCode", 200}, {"responseTimeMs", 12}, {"error", nullptr},
          {"at", at},          {"hasSecret", false}};
}

TEST(NetworkLogEntry, MasksTheSecretInTheUrlAndInTheErrorText) {
  auto engine = makeEngine(false);
  // Shows several rules at once: "post" comes back as "POST", a 12.5 ms time rounds to 13, a
  // missing statusCode becomes null, and every occurrence of the secret is masked, not just the
  // first.
  Json withKey = ok(*engine, "network.buildEntry",
                    {{"url", "https://docs.sheets.example/q?key=s3cr3t&again=s3cr3t"},
                     {"method", "post"},
                     {"purpose", "own-source-test"},
                     {"secret", "s3cr3t"},
                     {"at", kNow},
                     {"responseTimeMs", 12.5},
                     {"error", "failed for s3cr3t"}});
  EXPECT_EQ(withKey, (Json{{"url", "https://docs.sheets.example/q?key=***&again=***"},
                           {"method", "POST"},
                           {"purpose", "own-source-test"},
                           {"statusCode", nullptr},
                           {"responseTimeMs", 13},
                           {"error", "failed for ***"},
                           {"at", kNow},
                           {"hasSecret", true}}));

  // A secret missing from the URL leaves it as it is, but is still hidden in the error.
  Json notInUrl = ok(*engine, "network.buildEntry",
                     {{"url", "https://x.example/"},
                      {"purpose", "p"},
                      {"secret", "KEY123"},
                      {"at", kNow},
                      {"responseTimeMs", 3},
                      {"error", "bad key KEY123"}});
  // hasSecret is false here even though a secret was given, so it follows whether the URL held the
  // secret.
  EXPECT_EQ(notInUrl["url"], "https://x.example/");
  EXPECT_EQ(notInUrl["hasSecret"], false);
  EXPECT_EQ(notInUrl["error"], "bad key ***");
  // With no method given, the entry records GET.
  EXPECT_EQ(notInUrl["method"], "GET");

  // An abort is logged as "timeout" whatever the caller's own message; an answered 404 carries no error.
  Json aborted = ok(*engine, "network.buildEntry",
                    {{"url", "u"},
                     {"purpose", "p"},
                     {"at", kNow},
                     {"responseTimeMs", 10000},
                     {"aborted", true},
                     {"error", "Request timeout"}});
  // An aborted request's error is replaced outright, and it gets no status even without one in the
  // input.
  EXPECT_EQ(aborted["error"], "timeout");
  EXPECT_EQ(aborted["statusCode"], nullptr);
  Json answered = ok(*engine, "network.buildEntry",
                     {{"url", "u"}, {"purpose", "p"}, {"at", kNow}, {"responseTimeMs", 1}, {"statusCode", 404}});
  EXPECT_EQ(answered["statusCode"], 404);
  EXPECT_EQ(answered["error"], nullptr);

  // "aaaa" masked by "aa" gives two separate "***" (six stars), so matches do not overlap; an
  // empty secret leaves the text as it is rather than matching everywhere.
  EXPECT_EQ(market::maskSecret("aaaa", "aa"), "******");
  EXPECT_EQ(market::maskSecret("abc", ""), "abc");
}

TEST(NetworkLogStore, KeepsTheNewestFiveThousandWithInsertionOrderBreakingTies) {
  auto engine = makeEngine();
  startUp(*engine, false);
  Json entries = Json::array();
  // The 5000 rows share one instant and are inserted in URL order 0 to 4999; this reaches the cap
  // exactly, so the store removes nothing.
  for (int i = 0; i < 5000; ++i) entries.push_back(entry(kNow - 1000, "https://x.example/" + std::to_string(i)));
  EXPECT_EQ(ok(*engine, "network.store", {{"entries", entries}, {"now", kNow}}), (Json{{"removed", 0}}));
  EXPECT_EQ(ok(*engine, "rows.count", {{"table", "networkLogs"}}), 5000);

  // One more row in the same second: the earliest insert of that second goes.
  EXPECT_EQ(ok(*engine, "network.store", {{"entries", {entry(kNow - 1000, "https://x.example/new")}}, {"now", kNow}}),
            (Json{{"removed", 1}}));
  // The listing is newest first, and within one second the latest insert comes first; the 5001st
  // row pushed out /0, the first insert, so the last row is /1.
  Json rows = ok(*engine, "network.list", {{"now", kNow}});
  ASSERT_EQ(rows.size(), 5000u);
  EXPECT_EQ(rows[0]["url"], "https://x.example/new");
  EXPECT_EQ(rows[1]["url"], "https://x.example/4999");
  EXPECT_EQ(rows[4999]["url"], "https://x.example/1");
  // The stored instant is cut to the whole second, so an input of 12 345 ms would read back as 12
  // 000.
  EXPECT_EQ(rows[0]["timestamp"], (kNow - 1000) / 1000 * 1000);
}

TEST(NetworkLogStore, ThirtyDaysCountInWholeSeconds) {
  auto engine = makeEngine();
  startUp(*engine, false);
  const std::int64_t now = kNow + 700;  // mid-second, so whole seconds matter
  // edge is the retention cutoff in milliseconds; the "same-second" entry lies 700 ms before it
  // and the "older" one 1700 ms before it.
  const std::int64_t edge = now - market::kNetworkLogRetentionMs;
  // The store is given a `now` five seconds earlier, so pruning during the store keeps all three
  // rows and the later prune has something to remove.
  ok(*engine, "network.store",
     {{"entries",
       {entry(edge - 700, "https://x.example/same-second"), entry(edge - 1700, "https://x.example/older"),
        entry(now, "https://x.example/fresh")}},
      {"now", kNow - 5000}});                                         // stored earlier: nothing pruned yet
  // Listing applies the cutoff itself, counting in whole seconds: "same-second" stays visible
  // although its millisecond instant is before the edge, and "older" is hidden while still in the
  // table.
  EXPECT_EQ(ok(*engine, "network.list", {{"now", now}}).size(), 2u);  // listing hides the old one
  EXPECT_EQ(ok(*engine, "network.prune", {{"now", now}}), (Json{{"removed", 1}}));
  Json rows = ok(*engine, "network.list", {{"now", now}});
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["url"], "https://x.example/fresh");
  EXPECT_EQ(rows[1]["url"], "https://x.example/same-second");
  // The flag reads back as the integer 0, not as a boolean.
  EXPECT_EQ(rows[1]["hasSecret"], 0);

  // Clearing reports how many rows it deleted, here the two that survived the prune.
  EXPECT_EQ(ok(*engine, "network.clear"), (Json{{"removed", 2}}));
  EXPECT_EQ(ok(*engine, "network.list", {{"now", now}}), Json::array());
}

TEST(NetworkLogNumbers, TimesAndDurationsOutsideTheIntegerRangeAreHeldAtItsEnds) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  auto engine = makeEngine();
  startUp(*engine, false);
  // Doubles far outside the 64-bit range are held at its ends rather than overflowing.
  Json built = ok(*engine, "network.buildEntry",
                  {{"url", "https://x.example/a"},
                   {"purpose", "nbp-current-rate"},
                   {"at", 1e300},
                   {"responseTimeMs", -1e300},
                   {"statusCode", 1e300}});
  EXPECT_EQ(built["at"], kMax);
  EXPECT_EQ(built["responseTimeMs"], kMin);
  EXPECT_EQ(built["statusCode"], kMax);

  Json far = entry(0, "https://x.example/far");
  far["at"] = 1e300;
  far["responseTimeMs"] = 1e300;
  ok(*engine, "network.store", {{"entries", {far}}, {"now", kNow}});
  // The column holds seconds, so a time held at kMax is stored as kMax / 1000.
  EXPECT_EQ(scalar(*engine, "SELECT timestamp FROM network_logs"), std::to_string(kMax / 1000));

  // Seconds whose milliseconds lie beyond the type read back held at its ends, by both readers.
  storeDirectly(*engine, "UPDATE network_logs SET timestamp = 9223372036854775807");
  EXPECT_EQ(ok(*engine, "network.list", {{"now", kNow}})[0]["timestamp"], kMax);
  EXPECT_EQ(ok(*engine, "rows.select", {{"table", "networkLogs"}})[0]["timestamp"], kMax);
  // The oldest possible `now` lists without wrapping round to the newest.
  EXPECT_EQ(ok(*engine, "network.list", {{"now", kMin}}).size(), 1u);
  // The same clamping applies at the bottom: these seconds, times 1000, fall below the range and
  // read back as kMin.
  storeDirectly(*engine, "UPDATE network_logs SET timestamp = -9223372036854775807");
  EXPECT_EQ(ok(*engine, "rows.select", {{"table", "networkLogs"}})[0]["timestamp"], kMin);

  // Writing an instant no whole number of seconds can hold is refused by name.
  Json refused = err(*engine, "rows.insert",
                     {{"table", "networkLogs"},
                      {"now", kNow},
                      {"values", {{"timestamp", 1e300}, {"url", "u"}, {"method", "GET"}, {"purpose", "p"}}}});
  // The refusal message names the table and column.
  EXPECT_EQ(refused["message"], "Invalid value for network_logs.timestamp");
}

TEST(NetworkLogStore, CellsOfAnotherTypeReadAsTheTypeTheLogShows) {
  auto engine = makeEngine();
  startUp(*engine, false);
  const std::int64_t second = kNow / 1000;
  // Writes raw SQL with the values pasted in as literals, bypassing the log's own writers so cells
  // can hold types those writers never store.
  auto insert = [&](const std::string& id, const std::string& timestamp, const std::string& rest) {
    storeDirectly(*engine,
                  "INSERT INTO network_logs (id, timestamp, url, method, purpose, status_code, response_time, "
                  "error, has_secret) VALUES ('" +
                      id + "', " + timestamp + ", " + rest + ")");
  };
  // Numbers in text columns read back as their decimal text, text in number columns reads as null,
  // and text in the flag column reads as 0.
  insert("numbers", std::to_string(second), "12345, 7, 42, 'abc', 'szybko', 99, 'tak'");
  // Byte blobs read as empty text in text columns, null in number columns and 0 in the flag.
  insert("bytes", std::to_string(second - 1), "X'00ff', X'01', X'02', X'03', X'04', X'05', X'06'");
  // A fractional second of x.5 reads back with 500 ms added; 1.6 rounds to 2 and 1.0 as the flag
  // reads 1.
  insert("floats", std::to_string(second - 2) + ".5", "'https://x.example/', 'GET', 'p', 200.0, 1.6, NULL, 1.0");
  Json rows = ok(*engine, "network.list", {{"now", kNow}});
  ASSERT_EQ(rows.size(), 3u);
  // Every text column answers text, every number a whole number or null, the flag 0 or 1.
  const Json expected[] = {
      {{"id", "numbers"},
       {"timestamp", second * 1000},
       {"url", "12345"},
       {"method", "7"},
       {"purpose", "42"},
       {"statusCode", nullptr},
       {"responseTime", nullptr},
       {"error", "99"},
       {"hasSecret", 0}},
      {{"id", "bytes"},
       {"timestamp", (second - 1) * 1000},
       {"url", ""},
       {"method", ""},
       {"purpose", ""},
       {"statusCode", nullptr},
       {"responseTime", nullptr},
       {"error", ""},
       {"hasSecret", 0}},
      {{"id", "floats"},
       {"timestamp", (second - 2) * 1000 + 500},
       {"url", "https://x.example/"},
       {"method", "GET"},
       {"purpose", "p"},
       {"statusCode", 200},
       {"responseTime", 2},
       {"error", nullptr},
       {"hasSecret", 1}},
  };
  // A failing row is printed whole so the mismatching field can be found.
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i], expected[i]) << rows[i].dump();
  // Such rows describe and export like any other.
  EXPECT_EQ(ok(*engine, "network.describeUrl", {{"url", rows[0]["url"]}, {"nbpApiOrigin", kNbpOrigin}})["label"],
            "12345");
  // The export takes one local offset per row, listed in row order.
  EXPECT_NO_THROW(
      ok(*engine, "network.toCsv", {{"rows", rows}, {"localOffsetsMinutes", {0, 0, 0}}, {"nbpApiOrigin", kNbpOrigin}}));
}

TEST(NetworkLogCsv, EmptyLogIsTheHeaderLine) {
  auto engine = makeEngine(false);
  // An empty log exports only a UTF-8 byte-order mark and the header line: quoted Polish column
  // names, separated by semicolons and ended by CRLF.
  EXPECT_EQ(
      ok(*engine, "network.toCsv", {{"rows", Json::array()}, {"localOffsetMinutes", 60}, {"nbpApiOrigin", kNbpOrigin}}),
      "\xEF\xBB\xBF\"Czas\";\"Odbiorca\";\"Przez proxy Vexilor\";\"Cel\";\"Metoda\";\"Status\";"
      "\"Czas odpowiedzi (ms)\";\"Błąd\";\"URL\"\r\n");
}

TEST(NetworkLogCsv, RowsInLocalTimeWithQuotesDoubled) {
  auto engine = makeEngine(false);
  Json rows = {{{"timestamp", 1709335800000},  // 2024-03-01T23:30:00Z
                {"url", "/api/proxy?url=https%3A%2F%2Fapi.nbp.example%2Fapi%2Fexchangerates%2Frates%2Fa%2FUSD%2F"},
                {"method", "GET"},
                {"purpose", "nbp-current-rate"},
                {"statusCode", nullptr},
                {"responseTime", 10000},
                {"error", "timeout"}},
               {{"timestamp", 1709335800000},
                {"url", "https://other.example/say?\"hi\""},
                {"method", "POST"},
                {"purpose", "custom-key"},
                {"statusCode", 500},
                {"responseTime", 7},
                {"error", nullptr}}};
  // Each row is formatted with its own offset. 23:30 UTC plus 60 minutes crosses into 00:30 the
  // next day; minus 300 gives 18:30. The proxy URL is labelled NBP and marked as proxied, a null
  // status exports as an empty field, and quotes inside the URL are doubled.
  std::string csv =
      ok(*engine, "network.toCsv", {{"rows", rows}, {"localOffsetsMinutes", {60, -300}}, {"nbpApiOrigin", kNbpOrigin}});
  std::string body = csv.substr(csv.find("\r\n") + 2);
  EXPECT_EQ(body,
            "\"2024-03-02 00:30:00\";\"NBP\";\"tak\";\"Bieżący kurs NBP\";\"GET\";\"\";\"10000\";\"timeout\";"
            "\"/api/proxy?url=https%3A%2F%2Fapi.nbp.example%2Fapi%2Fexchangerates%2Frates%2Fa%2FUSD%2F\"\r\n"
            "\"2024-03-01 18:30:00\";\"other.example\";\"nie\";\"custom-key\";\"POST\";\"500\";\"7\";\"\";"
            "\"https://other.example/say?\"\"hi\"\"\"\r\n");
}

TEST(NetworkLogCsv, TextThatASpreadsheetWouldRunGetsALeadingApostrophe) {
  auto engine = makeEngine(false);
  Json rows = {{{"timestamp", 1709335800000},
                {"url", "=HYPERLINK(\"https://x.example\")"},
                {"method", "@GET"},
                {"purpose", "+custom"},
                {"statusCode", -1},
                {"responseTime", 7},
                {"error", "-2+3"}}};
  std::string csv =
      ok(*engine, "network.toCsv", {{"rows", rows}, {"localOffsetsMinutes", {60}}, {"nbpApiOrigin", kNbpOrigin}});
  // Text starting with =, +, @ or - gets a leading apostrophe in every text column, URL included;
  // the numeric status -1 is not prefixed.
  EXPECT_EQ(
      csv.substr(csv.find("\r\n") + 2),
      "\"2024-03-02 "
      "00:30:00\";\"'=HYPERLINK(\"\"https://x.example\"\")\";\"nie\";\"'+custom\";\"'@GET\";\"-1\";\"7\";\"'-2+3\";"
      "\"'=HYPERLINK(\"\"https://x.example\"\")\"\r\n");
}

TEST(NetworkLogUrls, RecipientsAndTheProxy) {
  auto engine = makeEngine(false);
  struct Case {
    const char* url;
    const char* host;
    const char* label;
    bool viaProxy;
  };
  // A proxy URL is described by its decoded url parameter; if that is not absolute, the host is
  // empty and the label is the decoded text. An empty parameter is not counted as proxied. Hosts
  // are lower-cased and a port is dropped, a scheme-relative URL still yields its host, and a URL
  // that does not parse is labelled with itself.
  const Case cases[] = {
      {"https://api.nbp.example/api/exchangerates/rates/a/USD/2024-01-05/?format=json", "api.nbp.example", "NBP",
       false},
      {"/api/proxy?url=https%3A%2F%2Fapi.nbp.example%2Fx", "api.nbp.example", "NBP", true},
      {"https://data.vexilor.example/api/proxy?url=https%3A%2F%2FOther.Example%2F", "other.example", "other.example",
       true},
      {"/api/proxy?url=not%20absolute", "", "not absolute", true},
      {"/api/proxy?url=", "", "/api/proxy?url=", false},
      {"/data/bond-series.json", "", "/data/bond-series.json", false},
      {"HTTPS://Docs.Sheets.Example:443/x", "docs.sheets.example", "docs.sheets.example", false},
      {"//cdn.example/x", "cdn.example", "cdn.example", false},
      {"http://", "", "http://", false},
      {"https://a b.example/", "", "https://a b.example/", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ok(*engine, "network.describeUrl", {{"url", c.url}, {"nbpApiOrigin", kNbpOrigin}}),
              (Json{{"host", c.host}, {"label", c.label}, {"viaProxy", c.viaProxy}}))
        << c.url;

  // The host check ignores case, as the upper-case first label shows.
  auto allowed = [&](const char* host) {
    return ok(*engine, "network.isAllowedSourceHost", {{"host", host}, {"sheetsHost", "docs.sheets.example"}});
  };
  EXPECT_EQ(allowed("DOCS.sheets.example"), true);
  EXPECT_EQ(allowed("evil.example"), false);
  // Purpose keys map to Polish labels for display.
  EXPECT_EQ(ok(*engine, "network.purposeLabel", {{"key", "bond-data"}}), "Dane obligacji skarbowych i inflacji");
}

TEST(NetworkLogVocabulary, DestinationsNameTheConfiguredHosts) {
  auto engine = makeEngine(false);
  // The vocabulary is built from the configured hosts. The file domain appears as a wildcard entry
  // next to the sheets host and is named in that destination's description. The row cap matches
  // the 5000 kept by the store test.
  Json vocabulary = ok(*engine, "network.vocabulary", kHosts);
  Json destinations = vocabulary["networkDestinations"];
  ASSERT_EQ(destinations.size(), 4u);
  EXPECT_EQ(destinations[0]["id"], "app-host");
  EXPECT_EQ(destinations[0]["hosts"], (Json{"data.vexilor.example"}));
  EXPECT_EQ(destinations[1]["hosts"], (Json{"api.nbp.example"}));
  EXPECT_EQ(destinations[2]["hosts"], (Json{"docs.sheets.example", "*.sheetfiles.example"}));
  std::string sends = destinations[2]["sends"];
  EXPECT_NE(sends.find(" Google przekierowuje je na swój serwer plików (sheetfiles.example), z którego pobierany "
                       "jest arkusz."),
            std::string::npos);
  EXPECT_EQ(destinations[3]["id"], "author-form");
  EXPECT_EQ(vocabulary["allowedSourceHosts"], (Json{"docs.sheets.example"}));
  EXPECT_EQ(vocabulary["networkLogMaxRows"], 5000);
  EXPECT_EQ(vocabulary["purposeLabels"].size(), 13u);
}

}  // namespace
}  // namespace vexilor::testing
