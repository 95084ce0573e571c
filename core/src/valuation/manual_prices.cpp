// Manual prices: closes the user types, stored with the source no download replaces.
#include "valuation/manual_prices.h"
#include "valuation/error_codes.h"

#include <set>

#include "dates/dates.h"
#include "db/write_checks.h"
#include "prices/price_store.h"
#include "util/error.h"

namespace vexilor::valuation {
namespace {

bool hasDateForm(const std::string& date) {
  if (date.size() != 10 || date[4] != '-' || date[7] != '-') return false;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (date[i] < '0' || date[i] > '9') return false;
  return true;
}

}  // namespace

void saveManualPrice(sqlite::Connection& db, const std::string& ticker, const std::string& date, const Money& close,
                     const std::string& todayLocal) {
  // A date of the right form that names no day (2024-02-30) is refused the same way.
  if (!hasDateForm(date) || !dates::parseIsoDate(date)) throw CoreError(codes::kInvalidDate, "Invalid date " + date);
  if (date > todayLocal) throw CoreError(codes::kInvalidDate, "Manual price date " + date + " is in the future");
  if (ticker.empty()) throw CoreError(error_code::kInvalidArgument, "Manual price needs a ticker");
  if (!close.isPositive()) throw CoreError(error_code::kInvalidArgument, "Manual price must be greater than zero");
  double stored = write_checks::storedReal(close.amount(), write_checks::kPrice);
  Json row = {{"ticker", ticker}, {"date", date}, {"close", stored}, {"currency", close.currency()}};
  market::upsertPriceHistory(db, Json::array({row}), "manual");
}

std::map<std::string, ManualClose, std::less<>> latestManualPrices(const sqlite::Connection& db,
                                                                   const std::vector<std::string>& tickers) {
  std::map<std::string, ManualClose, std::less<>> out;
  if (tickers.empty()) return out;
  // The newest manual close of every ticker, kept while no price is written: the query reads the whole
  // price history, a tenth of a net worth or of a rebalancing session of a long-held portfolio.
  auto newest = db.remembered<std::map<std::string, ManualClose, std::less<>>>(
      "valuation.latestManualPrices", {"price_history"}, [&db] {
        std::map<std::string, ManualClose, std::less<>> all;
        // A stored date that is no calendar day (another program's file: "notadate" sorts after every
        // year) is never the newest.
        sqlite::Statement stmt(
            db,
            "SELECT p.ticker, p.date, p.close, p.currency FROM price_history p JOIN "
            "(SELECT ticker, MAX(date) AS date FROM price_history WHERE source = 'manual' AND date(date) IS date "
            "GROUP BY ticker) m "
            "ON p.ticker = m.ticker AND p.date = m.date WHERE p.source = 'manual'",
            sqlite::kKept);
        while (stmt.step()) {
          Json ticker = stmt.column(0), date = stmt.column(1), close = stmt.column(2), currency = stmt.column(3);
          if (!ticker.is_string() || !date.is_string() || !close.is_number() || !currency.is_string()) continue;
          auto amount = decimalFromJson(close);
          if (!amount) continue;
          try {
            // A code written otherwise ("gbx", " GBp": a restored backup) is the code it names.
            MajorAmount major = toMajorUnit(*amount, heldCurrencyCode(currency.get<std::string>()));
            all.insert_or_assign(
                ticker.get<std::string>(),
                ManualClose{Money::fromDecimal(major.amount, major.currency), date.get<std::string>()});
          } catch (const CoreError&) {
            // A stored close without a usable currency is no price.
          }
        }
        return all;
      });
  for (const auto& ticker : tickers)
    if (auto found = newest->find(ticker); found != newest->end()) out.insert_or_assign(found->first, found->second);
  return out;
}

}  // namespace vexilor::valuation
