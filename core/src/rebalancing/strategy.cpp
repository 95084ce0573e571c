// The strategy's storage and the decimal field rules.
#include "rebalancing/strategy.h"

#include <algorithm>

#include "db/typed_query.h"
#include "text/unicode.h"
#include "util/decimal.h"
#include "util/error.h"
#include "valuation/error_codes.h"
#include "valuation/store.h"

namespace vexilor::rebalancing {

namespace {

using db::Query;

// Digits, optionally a point and digits: the count of decimals, or nullopt when the text is not one.
std::optional<std::size_t> decimalsOf(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  if (i == 0) return std::nullopt;
  if (i == text.size()) return 0;
  if (text[i] != '.') return std::nullopt;
  std::size_t start = ++i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  if (i == start || i != text.size()) return std::nullopt;
  return i - start;
}

std::string firstCommaToDot(std::string text) {
  if (auto comma = text.find(','); comma != std::string::npos) text[comma] = '.';
  return text;
}

// Leading zeros add nothing to a value; left in, a pasted run of them makes a numeral too long to read.
std::string withoutLeadingZeros(std::string text) {
  std::size_t zeros = 0;
  while (zeros + 1 < text.size() && text[zeros] == '0' && text[zeros + 1] != '.') ++zeros;
  return text.erase(0, zeros);
}

StrategyRow strategyOf(const Query& q) {
  return StrategyRow{q.text(0), q.text(1), q.integer(2), q.integer(3), q.integer(4)};
}

void touchTarget(sqlite::Connection& db, std::string_view strategyId, std::string_view ticker, std::int64_t order,
                 std::int64_t now) {
  Query q(db, "UPDATE rebalancing_targets SET display_order = ?, updated_at = ? WHERE strategy_id = ? AND ticker = ?");
  q.bind(1, order);
  q.bind(2, now);
  q.bind(3, strategyId);
  q.bind(4, ticker);
  q.run();
}

// The stored spelling of a target's ticker. Tickers reach these writes trimmed, while a restored or
// hand-edited list may hold one with spaces around it: matched only as typed, such a target could never
// be set, moved, removed or ticked, and each change would still answer success.
std::string storedTargetTicker(sqlite::Connection& db, std::string_view ticker) {
  auto strategy = getActiveStrategy(db);
  if (!strategy) return std::string(ticker);
  auto targets = listStrategyTargets(db, strategy->id);
  if (std::any_of(targets.begin(), targets.end(), [&](const TargetRow& t) { return t.ticker == ticker; }))
    return std::string(ticker);
  for (const auto& t : targets)
    if (text::trim(t.ticker) == ticker) return t.ticker;
  return std::string(ticker);
}

// A tick points at an account. For one deleted meanwhile (in another window) it would be a row of
// nothing that answered as saved, and a copy from it would clear the destination's ticks for nothing.
void requireAccount(const sqlite::Connection& db, std::string_view accountId) {
  if (!valuation::findAccount(db, accountId)) throw CoreError(codes::kNotFound, "Nie znaleziono konta.");
}

}  // namespace

FieldResult targetPercentField(std::string_view input) {
  std::string text = withoutLeadingZeros(firstCommaToDot(text::trim(input)));
  auto decimals = decimalsOf(text);
  if (!decimals) return {std::nullopt, "Podaj liczbę od 0 do 100, np. 12,5"};
  if (*decimals > 2) return {std::nullopt, "Maksymalnie 2 miejsca po przecinku"};
  // More than three whole digits is over 100 however many there are, and is never read as a number.
  constexpr const char* kOver = "Cel nie może przekraczać 100%";
  if (std::min(text.find('.'), text.size()) > 3) return {std::nullopt, kOver};
  Decimal value = Decimal::fromText(text);
  if (value > Decimal(100)) return {std::nullopt, kOver};
  return {value.toString(), {}};
}

FieldResult decimalField(std::string_view input, const DecimalFieldRules& rules) {
  std::u32string chars = text::decodeUtf8(text::trim(input));
  std::erase_if(chars, [](char32_t c) { return text::isScriptSpace(c); });
  std::string text = firstCommaToDot(text::encodeUtf8(chars));
  if (text.empty() && rules.emptyAs) text = std::string(*rules.emptyAs);
  text = withoutLeadingZeros(std::move(text));
  const std::string notANumber = "Podaj liczbę, np. " + std::string(rules.example);
  auto decimals = decimalsOf(text);
  if (!decimals) return {std::nullopt, notANumber};
  if (*decimals > static_cast<std::size_t>(rules.maxDecimals))
    return {std::nullopt, "Maksymalnie " + std::to_string(rules.maxDecimals) +
                              (rules.maxDecimals < 5 ? " miejsca po przecinku" : " miejsc po przecinku")};
  // A numeral of more digits than any amount has cannot be read: it is no number for this field.
  Decimal value;
  if (Decimal::parse(text, value) != Decimal::Parsed::Ok) return {std::nullopt, notANumber};
  if (rules.positive && value.isZero()) return {std::nullopt, "Wartość musi być większa od zera"};
  return {value.toString(), {}};
}

std::optional<StrategyRow> getActiveStrategy(const sqlite::Connection& db) {
  Query q(db,
          "SELECT id, name, is_active, created_at, updated_at FROM rebalancing_strategies WHERE is_active = 1 "
          "ORDER BY created_at, id LIMIT 1");
  if (!q.step()) return std::nullopt;
  return strategyOf(q);
}

std::vector<TargetRow> listStrategyTargets(const sqlite::Connection& db, std::string_view strategyId) {
  Query q(db,
          "SELECT strategy_id, ticker, target_pct, display_order, created_at, updated_at FROM rebalancing_targets "
          "WHERE strategy_id = ? ORDER BY display_order, ticker");
  q.bind(1, strategyId);
  std::vector<TargetRow> rows;
  while (q.step()) rows.push_back(TargetRow{q.text(0), q.text(1), q.text(2), q.integer(3), q.integer(4), q.integer(5)});
  return rows;
}

StrategyRow requireActiveStrategy(const sqlite::Connection& db) {
  auto strategy = getActiveStrategy(db);
  if (!strategy) throw CoreError(codes::kNotFound, "Brak strategii — dodaj najpierw instrument");
  return *strategy;
}

StrategyBundle readStrategyBundle(const sqlite::Connection& db) {
  StrategyBundle out;
  out.strategy = getActiveStrategy(db);
  if (out.strategy) {
    out.targets = listStrategyTargets(db, out.strategy->id);
    // A blank ticker (another program's file, a hand-edited backup) names nothing a plan could buy or
    // a change could reach: such a row is left out rather than failing the whole strategy.
    std::erase_if(out.targets, [](const TargetRow& t) { return text::trim(t.ticker).empty(); });
    for (auto& t : out.targets) t.targetPct = targetPercentField(t.targetPct).value.value_or("0");
  }
  Query q(db, "SELECT account_id, ticker FROM rebalancing_availability ORDER BY account_id, ticker");
  while (q.step()) out.availability.push_back(q.text(0) + "|" + q.text(1));
  return out;
}

void addStrategyTarget(sqlite::Connection& db, RandomSource& random, std::string_view ticker, std::int64_t now) {
  auto strategy = getActiveStrategy(db);
  if (!strategy) {
    strategy = StrategyRow{newId(random), std::string(kDefaultStrategyName), 1, now, now};
    Query q(db,
            "INSERT INTO rebalancing_strategies (id, name, is_active, created_at, updated_at) VALUES (?, ?, 1, ?, ?)");
    q.bind(1, strategy->id);
    q.bind(2, strategy->name);
    q.bind(3, now);
    q.bind(4, now);
    q.run();
  }
  auto targets = listStrategyTargets(db, strategy->id);
  if (std::any_of(targets.begin(), targets.end(), [&](const TargetRow& t) { return t.ticker == ticker; })) return;
  std::int64_t order = 0;
  for (const auto& t : targets) order = std::max(order, t.displayOrder + 1);
  Query q(db,
          "INSERT INTO rebalancing_targets (strategy_id, ticker, target_pct, display_order, created_at, updated_at) "
          "VALUES (?, ?, '0', ?, ?, ?)");
  q.bind(1, strategy->id);
  q.bind(2, ticker);
  q.bind(3, order);
  q.bind(4, now);
  q.bind(5, now);
  q.run();
}

void setStrategyTargetPct(sqlite::Connection& db, std::string_view ticker, std::string_view pct, std::int64_t now) {
  StrategyRow strategy = requireActiveStrategy(db);
  Query q(db, "UPDATE rebalancing_targets SET target_pct = ?, updated_at = ? WHERE strategy_id = ? AND ticker = ?");
  q.bind(1, pct);
  q.bind(2, now);
  q.bind(3, strategy.id);
  q.bind(4, storedTargetTicker(db, ticker));
  q.run();
  // A target removed meanwhile (another tab) must not be answered as set.
  if (db.changes() == 0) throw CoreError(codes::kNotFound, "Nie znaleziono celu " + std::string(ticker));
}

void moveStrategyTarget(sqlite::Connection& db, std::string_view ticker, bool up, std::int64_t now) {
  StrategyRow strategy = requireActiveStrategy(db);
  auto targets = listStrategyTargets(db, strategy.id);
  // A blank target is not shown (readStrategyBundle leaves it out): the neighbour is the shown one.
  std::erase_if(targets, [](const TargetRow& t) { return text::trim(t.ticker).empty(); });
  std::string stored = storedTargetTicker(db, ticker);
  auto it = std::find_if(targets.begin(), targets.end(), [&](const TargetRow& t) { return t.ticker == stored; });
  if (it == targets.end()) return;
  std::size_t i = static_cast<std::size_t>(it - targets.begin());
  if ((up && i == 0) || (!up && i + 1 >= targets.size())) return;
  std::size_t j = up ? i - 1 : i + 1;
  if (targets[i].displayOrder == targets[j].displayOrder) {
    // Tied places (a restored list) would swap to no change at all: the list is numbered in its
    // shown order first, so the swap moves the target.
    for (std::size_t k = 0; k < targets.size(); ++k) {
      if (targets[k].displayOrder == static_cast<std::int64_t>(k)) continue;
      targets[k].displayOrder = static_cast<std::int64_t>(k);
      touchTarget(db, strategy.id, targets[k].ticker, targets[k].displayOrder, now);
    }
  }
  touchTarget(db, strategy.id, targets[i].ticker, targets[j].displayOrder, now);
  touchTarget(db, strategy.id, targets[j].ticker, targets[i].displayOrder, now);
}

void removeStrategyTarget(sqlite::Connection& db, std::string_view ticker) {
  StrategyRow strategy = requireActiveStrategy(db);
  Query q(db, "DELETE FROM rebalancing_targets WHERE strategy_id = ? AND ticker = ?");
  q.bind(1, strategy.id);
  q.bind(2, storedTargetTicker(db, ticker));
  q.run();
}

void setTargetAvailability(sqlite::Connection& db, std::string_view accountId, std::string_view tickerArg, bool on) {
  std::string ticker = storedTargetTicker(db, tickerArg);
  Query exists(db, "SELECT 1 FROM rebalancing_availability WHERE account_id = ? AND ticker = ?");
  exists.bind(1, accountId);
  exists.bind(2, ticker);
  bool present = exists.step();
  if (on && !present) {
    requireAccount(db, accountId);
    Query q(db, "INSERT INTO rebalancing_availability (account_id, ticker) VALUES (?, ?)");
    q.bind(1, accountId);
    q.bind(2, ticker);
    q.run();
  } else if (!on) {
    Query q(db, "DELETE FROM rebalancing_availability WHERE account_id = ? AND ticker = ?");
    q.bind(1, accountId);
    q.bind(2, ticker);
    q.run();
  }
}

void copyAccountAvailability(sqlite::Connection& db, std::string_view from, std::string_view to) {
  if (from == to) return;
  requireAccount(db, from);
  requireAccount(db, to);
  auto strategy = getActiveStrategy(db);
  if (!strategy) return;
  auto targets = listStrategyTargets(db, strategy->id);
  if (targets.empty()) return;
  std::vector<std::string> sourceTickers;
  {
    Query q(db, "SELECT ticker FROM rebalancing_availability WHERE account_id = ?");
    q.bind(1, from);
    while (q.step()) sourceTickers.push_back(q.text(0));
  }
  for (const auto& t : targets) {
    setTargetAvailability(db, to, t.ticker, false);
    if (std::find(sourceTickers.begin(), sourceTickers.end(), t.ticker) != sourceTickers.end())
      setTargetAvailability(db, to, t.ticker, true);
  }
}

void clearAccountAvailability(sqlite::Connection& db, std::string_view accountId) {
  Query q(db, "DELETE FROM rebalancing_availability WHERE account_id = ?");
  q.bind(1, accountId);
  q.run();
}

}  // namespace vexilor::rebalancing
