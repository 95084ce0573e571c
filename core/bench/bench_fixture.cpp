// The large benchmark database, built through the engine's own operations so it has the shape a
// long-used database has.
#include "bench_fixture.h"

#include <cstdio>
#include <stdexcept>
#include <string>

#include "api/engine.h"
#include "sqlite/connection.h"

namespace vexilor::bench {
namespace {

// Turns a count of days since 1970-01-01 into YYYY-MM-DD. It moves the epoch so that years start
// on 1 March, splits off whole 400-year eras of 146097 days, then finds the year of the era, the
// day of the year and the month. For 16436: z=735904, era=5, doe=5419, yoe=14, doy=306, mp=10,
// which gives day 1, month 1 and year 2014+1, so 2015-01-01.
std::string civilDate(std::int64_t days) {
  std::int64_t z = days + 719468;
  std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  std::int64_t doe = z - era * 146097;
  std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  std::int64_t mp = (5 * doy + 2) / 153;
  std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
  std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
  // January and February close a March-based year, so they belong to the next calendar year.
  std::int64_t y = yoe + era * 400 + (m <= 2);
  char out[16];
  std::snprintf(out, sizeof out, "%04lld-%02lld-%02lld", static_cast<long long>(y), static_cast<long long>(m),
                static_cast<long long>(d));
  return out;
}

}  // namespace

// A braced list evaluates its elements left to right, so all four calls run first in the order
// listed. Only then is each answer checked, and the first one with an error throws its JSON. A
// failed insert therefore does not stop its delete from being attempted.
void changeSomething(Engine& engine) {
  const std::int64_t now = 1765000000000;
  const Json transaction = {
      {"id", "benchChange"}, {"assetId", ""}, {"accountId", "benchChange"}, {"type", "DEPOSIT"}, {"date", now},
      {"quantity", 1},       {"price", 1},    {"currency", "PLN"},          {"fxRate", 1},       {"fee", 0}};
  const Json close = {{"ticker", "BENCHCHANGE"}, {"date", "2000-01-03"}, {"close", 1}, {"currency", "PLN"}};
  for (const Json& answer :
       {engine.call("rows.insert", {{"table", "transactions"}, {"now", now}, {"values", transaction}}),
        engine.call("rows.delete", {{"table", "transactions"}, {"where", {{"id", "benchChange"}}}}),
        engine.call("rows.insert", {{"table", "priceHistory"}, {"now", now}, {"values", close}}),
        engine.call("rows.delete", {{"table", "priceHistory"}, {"where", {{"ticker", "BENCHCHANGE"}}}})})
    if (answer.contains("error")) throw std::runtime_error(answer.dump());
}

std::vector<std::uint8_t> makeLargeImage() {
  const std::int64_t now = 1765000000000;
  Engine engine(makeSeededRandom(7));
  // The engine supplies the schema, the seeded assets and the default account. Its exported image
  // is then reopened as a plain connection for the bulk rows.
  engine.open(nullptr, 0);
  engine.call("db.migrate", Json::object());
  engine.call("db.seedAssets", {{"now", now}});
  engine.call("db.ensureDefaultAccount", {{"now", now}});
  std::vector<std::uint8_t> image;
  engine.exportImage(image);

  auto conn = sqlite::Connection::openImage(image.data(), image.size());
  auto random = makeSeededRandom(11);
  const std::int64_t firstDay = 16436;  // 2015-01-01
  // One transaction wraps all 192,650 inserts, so they commit together rather than row by row.
  conn.exec("BEGIN");
  {
    // The block ends both statements' lifetimes before COMMIT and serialize run.
    sqlite::Statement price(conn, "INSERT INTO price_history (ticker, date, close, currency) VALUES (?, ?, ?, 'PLN')");
    for (int t = 0; t < 50; ++t) {
      std::string ticker = "TCK" + std::to_string(t) + ".WA";
      for (int d = 0; d < 3653; ++d) {
        price.bind(1, ticker);
        price.bind(2, civilDate(firstDay + d));
        // Closes rise by 0.01 a day from 100 plus the ticker index: ticker 3 on day 200 closes at
        // 105.
        price.bind(3, 100.0 + t + d * 0.01);
        price.run();
        price.reset();
      }
    }
    sqlite::Statement tx(conn,
                         "INSERT INTO transactions (id, asset_id, account_id, type, date, quantity, price, currency,"
                         " fx_rate, fee, notes, created_at, updated_at) VALUES (?, ?, 'acc', ?, ?, ?, ?, 'PLN', 1.0, 0,"
                         " NULL, ?, ?)");
    for (int i = 0; i < 10000; ++i) {
      // Ids come from a generator seeded with 11, separate from the engine's own.
      tx.bind(1, newId(*random));
      tx.bind(2, "asset" + std::to_string(i % 50));
      tx.bind(3, i % 10 == 0 ? "DEPOSIT" : "BUY");
      // Dates are UTC midnights in milliseconds, cycling through the same 3653 days as the prices,
      // so i=3653 falls on firstDay again. Quantities run 1 to 7 and prices 50 to 149.
      tx.bind(4, (firstDay + i % 3653) * 86400000LL);
      tx.bind(5, 1.0 + i % 7);
      tx.bind(6, 50.0 + i % 100);
      tx.bind(7, now);
      tx.bind(8, now);
      tx.run();
      tx.reset();
    }
  }
  conn.exec("COMMIT");
  return conn.serialize();
}

}  // namespace vexilor::bench
