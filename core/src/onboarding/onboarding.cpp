// The guide's probe reads counts and existence only; the decision is a pure function of it.
#include "onboarding/onboarding.h"

#include <set>

#include "dates/dates.h"
#include "price_status/price_status.h"
#include "prices/price_store.h"
#include "settings/settings.h"
#include "util/error.h"

namespace vexilor::onboarding {
namespace {

bool anyRow(const sqlite::Connection& db, const std::string& sql) {
  sqlite::Statement stmt(db, sql);
  return stmt.step();
}

std::int64_t count(const sqlite::Connection& db, const std::string& sql) {
  sqlite::Statement stmt(db, sql);
  if (!stmt.step()) return 0;
  Json n = stmt.column(0);
  return n.is_number_integer() ? n.get<std::int64_t>() : 0;
}

// Local midnight of the day `now` falls on, as an instant.
std::int64_t localMidnight(std::int64_t now, std::int64_t localOffsetMinutes) {
  const auto midnightUtc = dates::parseIsoDate(dates::todayLocal(now, localOffsetMinutes));
  if (!midnightUtc) throw CoreError(ErrorCode::RangeError, "Invalid time value");
  return *midnightUtc - localOffsetMinutes * 60'000;
}

}  // namespace

GuideProbe probeGuideState(const sqlite::Connection& db, std::int64_t now, std::int64_t localOffsetMinutes) {
  GuideProbe probe;
  if (settings::readSetting(db, kHiddenKey)) {
    probe.hidden = true;
    return probe;
  }
  const std::int64_t midnight = localMidnight(now, localOffsetMinutes);

  probe.hasData = anyRow(db, "SELECT 1 FROM transactions LIMIT 1");
  probe.hasPriceSource = anyRow(db, "SELECT 1 FROM price_sources LIMIT 1");
  probe.sourceSkipped = settings::readSetting(db, kSourceSkippedKey).has_value();
  probe.accountCount = count(db, "SELECT COUNT(*) FROM accounts");
  {
    sqlite::Statement dated(db, "SELECT 1 FROM transactions WHERE type = 'BUY' AND date < ? LIMIT 1");
    dated.bind(1, midnight);
    probe.hasDatedPurchases = dated.step();
  }
  {
    sqlite::Statement history(db, "SELECT 1 FROM price_history WHERE ticker = ? LIMIT 1");
    history.bind(1, settings::getBenchmarkTicker(db));
    probe.hasBenchmarkHistory = history.step();
  }

  std::set<std::string> priced;
  for (const char* sql : {"SELECT DISTINCT ticker FROM price_history", "SELECT ticker FROM market_cache"}) {
    sqlite::Statement stmt(db, sql);
    while (stmt.step()) {
      Json ticker = stmt.column(0);
      if (ticker.is_string()) priced.insert(ticker.get<std::string>());
    }
  }
  // Candidates: held priceable assets that would need a source at all (not manual, not treasury
  // bonds). One counts when no source covers it now, or when it has never had a price: a cached
  // price without a source is a leftover that will not be refreshed.
  std::set<std::string> sourceless;
  for (const auto& a : price_status::sourcelessHeld(db, market::loadPriceSources(db))) sourceless.insert(a.id);
  for (const auto& a : price_status::sourcelessHeld(db, {}))
    if (sourceless.count(a.id) || !priced.count(a.ticker)) ++probe.assetsWithoutPrice;
  return probe;
}

GuideDecision decideGuide(const GuideProbe& probe) {
  GuideDecision decision;
  if (probe.hidden) return decision;
  if (!probe.hasData) {
    decision.card = Card::Start;
    decision.sourceDone = probe.hasPriceSource;
    decision.sourceSkipped = probe.sourceSkipped;
    return decision;
  }
  if (probe.assetsWithoutPrice > 0) decision.items.push_back({"unpriced", probe.assetsWithoutPrice});
  if (probe.accountCount < 2) decision.items.push_back({"accounts", 0});
  if (!probe.hasDatedPurchases) decision.items.push_back({"purchaseDates", 0});
  if (!probe.hasBenchmarkHistory) decision.items.push_back({"benchmarkHistory", 0});
  if (!decision.items.empty()) decision.card = Card::Next;
  return decision;
}

void markGuide(sqlite::Connection& db, const char* key, std::int64_t now) {
  settings::writeSetting(db, key, std::to_string(now));
}

}  // namespace vexilor::onboarding
