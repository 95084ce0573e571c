// Typed reads and writes of the portfolio tables, all values bound.
#include "valuation/store.h"

#include <algorithm>

#include "dates/dates.h"
#include "db/kept_rows.h"
#include "db/typed_query.h"
#include "db/write_checks.h"
#include "money/money.h"
#include "text/collation.h"
#include "util/error.h"
#include "util/json.h"

namespace vexilor::valuation {
namespace {

using db::Query;

constexpr const char* kAccountColumns =
    "SELECT id, name, institution, type, currency, sub_portfolio_id, ikze_business, oki_limit, created_at, "
    "updated_at FROM accounts";
constexpr const char* kAssetColumns =
    "SELECT id, ticker, name, type, sub_portfolio_id, management_mode, metadata FROM assets";
constexpr const char* kTransactionColumns =
    "SELECT id, asset_id, account_id, type, date, quantity, price, currency, fx_rate, fee, notes, sub_portfolio_id, "
    "funded_tx_id, created_at, updated_at FROM transactions";

Account readAccount(const Query& q) {
  Account a;
  a.id = q.text(0);
  a.name = q.text(1);
  a.institution = q.text(2);
  a.type = q.text(3);
  a.currency = q.isNull(4) ? "PLN" : q.text(4);
  a.subPortfolioId = q.optText(5);
  a.ikzeBusiness = q.integer(6) == 1;
  a.okiLimit = q.optText(7);
  a.createdAt = q.integer(8);
  a.updatedAt = q.integer(9);
  return a;
}

// The metadata is the asset's free-form JSON; only the fields the valuation reads are kept, and a
// damaged text reads as no metadata.
void readMetadata(Asset& asset, const std::string& text) {
  if (text.empty()) return;
  Json meta = parseJsonBounded(text);
  if (meta.is_discarded() || !meta.is_object()) return;
  if (auto it = meta.find("isManual"); it != meta.end()) asset.isManual = it->is_boolean() ? it->get<bool>() : false;
  if (auto it = meta.find("currency");
      it != meta.end() && it->is_string() && !it->get_ref<const std::string&>().empty())
    asset.metadataCurrency = it->get<std::string>();
  if (auto it = meta.find("dimensions"); it != meta.end() && it->is_object())
    for (const auto& [key, value] : it->items())
      if (value.is_string()) asset.dimensions[key] = value.get<std::string>();
}

Asset readAsset(const Query& q) {
  Asset a;
  a.id = q.text(0);
  a.ticker = q.text(1);
  a.name = q.text(2);
  a.type = q.text(3);
  a.subPortfolioId = q.optText(4);
  a.managementMode = q.isNull(5) ? "GLOBAL" : q.text(5);
  if (!q.isNull(6)) readMetadata(a, q.text(6));
  return a;
}

Transaction readTransaction(const Query& q) {
  Transaction t;
  t.id = q.text(0);
  t.assetId = q.text(1);
  t.accountId = q.text(2);
  t.type = q.text(3);
  t.date = q.instant(4);
  t.quantity = q.amount(5);
  t.price = q.amount(6);
  t.currency = q.isNull(7) ? "PLN" : q.text(7);
  t.fxRate = q.isNull(8) ? 1.0 : q.amount(8);
  t.fee = q.isNull(9) ? 0.0 : q.amount(9);
  t.notes = q.optText(10);
  t.subPortfolioId = q.optText(11);
  t.fundedTxId = q.optText(12);
  t.createdAt = q.integer(13);
  t.updatedAt = q.integer(14);
  return t;
}

template <typename T, typename Read>
std::vector<T> readAll(Query& q, Read read) {
  std::vector<T> out;
  while (q.step()) out.push_back(read(q));
  return out;
}

std::string sql(const char* columns, const char* rest) { return std::string(columns) + " " + rest; }

// Rows read in storage order, newest first, ties in storage order. Sorted here: SQLite's sorter
// costs more than the whole valuation.
template <typename Row>
std::vector<Row> newestFirst(std::vector<Row> rows) {
  auto earlier = [](const Row& a, const Row& b) { return a.date < b.date; };
  if (std::is_sorted(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.date > b.date; })) return rows;
  if (std::is_sorted(rows.begin(), rows.end(), earlier)) {
    // Entered oldest first, as a history usually is: the reverse, with each run of one date turned
    // back so that its rows keep their storage order.
    std::reverse(rows.begin(), rows.end());
    for (auto run = rows.begin(); run != rows.end();) {
      auto end = std::find_if(run, rows.end(), [&](const Row& t) { return t.date != run->date; });
      std::reverse(run, end);
      run = end;
    }
    return rows;
  }
  std::vector<std::uint32_t> order(rows.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return rows[a].date > rows[b].date; });
  // The order is applied in place, cycle by cycle: a second list of every record would cost a
  // fresh block of memory as large as the first on each call.
  for (std::uint32_t start = 0; start < order.size(); ++start) {
    if (order[start] == start) continue;
    Row held = std::move(rows[start]);
    std::uint32_t at = start;
    while (order[at] != start) {
      std::uint32_t from = order[at];
      rows[at] = std::move(rows[from]);
      order[at] = at;
      at = from;
    }
    rows[at] = std::move(held);
    order[at] = at;
  }
  return rows;
}

// The same from rows read in reverse storage order. A history entered oldest first, as most are,
// then reads newest first already, and only the rows of one date are turned back to storage order.
template <typename Row>
std::vector<Row> newestFirstFromLast(std::vector<Row> rows) {
  if (!std::is_sorted(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.date > b.date; })) {
    std::reverse(rows.begin(), rows.end());
    return newestFirst(std::move(rows));
  }
  for (auto run = rows.begin(); run != rows.end();) {
    auto end = std::find_if(run + 1, rows.end(), [&](const Row& t) { return t.date != run->date; });
    if (end - run > 1) std::reverse(run, end);
    run = end;
  }
  return rows;
}

// Compared in place: the texts are ids and codes of a few bytes, for which a call of the library's
// comparison costs more than the bytes.
bool sameText(const std::string& stored, std::string_view text) {
  if (stored.size() != text.size()) return false;
  const char* a = stored.data();
  for (std::size_t i = 0; i < text.size(); ++i)
    if (a[i] != text[i]) return false;
  return true;
}

std::uint32_t textHash(std::string_view text) {
  std::uint32_t h = 2166136261u;
  for (char c : text) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  return h;
}

}  // namespace

std::int32_t ValuationRows::Numbers::number(std::string_view text) {
  if (last_ != kNone && sameText(texts_[static_cast<std::size_t>(last_)], text)) return last_;
  if (slots_.empty()) slots_.assign(16, kNone);
  std::size_t mask = slots_.size() - 1;
  std::size_t slot = textHash(text) & mask;
  for (; slots_[slot] != kNone; slot = (slot + 1) & mask)
    if (sameText(texts_[static_cast<std::size_t>(slots_[slot])], text)) return last_ = slots_[slot];
  auto next = static_cast<std::int32_t>(texts_.size());
  texts_.emplace_back(text);
  slots_[slot] = next;
  if (texts_.size() * 2 > slots_.size()) grow();
  return last_ = next;
}

void ValuationRows::Numbers::grow() {
  slots_.assign(slots_.size() * 2, kNone);
  std::size_t mask = slots_.size() - 1;
  for (std::size_t i = 0; i < texts_.size(); ++i) {
    std::size_t slot = textHash(texts_[i]) & mask;
    while (slots_[slot] != kNone) slot = (slot + 1) & mask;
    slots_[slot] = static_cast<std::int32_t>(i);
  }
}

void ValuationRows::add(const Transaction& tx, Numbers& assets, Numbers& accounts, Numbers& currencies,
                        Numbers& subPortfolios, Numbers& types) {
  ValuationRow& r = rows.emplace_back();
  r.date = tx.date;
  r.quantity = tx.quantity;
  r.price = tx.price;
  r.fxRate = tx.fxRate;
  r.fee = tx.fee;
  r.asset = assets.number(tx.assetId);
  r.account = accounts.number(tx.accountId);
  r.currency = currencies.number(tx.currency);
  if (tx.subPortfolioId) r.subPortfolio = subPortfolios.number(*tx.subPortfolioId);
  r.type = types.number(tx.type);
  r.kind = txKindOf(tx.type);
}

ValuationRows ValuationRows::of(const std::vector<Transaction>& transactions) {
  ValuationRows out;
  Numbers assets(out.assetIds), accounts(out.accountIds), currencies(out.currencies),
      subPortfolios(out.subPortfolioIds), types(out.types);
  out.rows.reserve(transactions.size());
  for (const Transaction& tx : transactions) out.add(tx, assets, accounts, currencies, subPortfolios, types);
  return out;
}

ValuationRows ValuationRows::of(const std::vector<const Transaction*>& transactions) {
  ValuationRows out;
  Numbers assets(out.assetIds), accounts(out.accountIds), currencies(out.currencies),
      subPortfolios(out.subPortfolioIds), types(out.types);
  out.rows.reserve(transactions.size());
  for (const Transaction* tx : transactions) out.add(*tx, assets, accounts, currencies, subPortfolios, types);
  return out;
}

Transaction ValuationRows::record(std::size_t row) const {
  const ValuationRow& r = rows[row];
  Transaction t;
  t.assetId = assetIds[static_cast<std::size_t>(r.asset)];
  t.accountId = accountIds[static_cast<std::size_t>(r.account)];
  t.type = types[static_cast<std::size_t>(r.type)];
  t.date = r.date;
  t.quantity = r.quantity;
  t.price = r.price;
  t.currency = currencies[static_cast<std::size_t>(r.currency)];
  t.fxRate = r.fxRate;
  t.fee = r.fee;
  if (r.subPortfolio != kNone) t.subPortfolioId = subPortfolioIds[static_cast<std::size_t>(r.subPortfolio)];
  return t;
}

std::vector<Account> loadAccounts(const sqlite::Connection& db) {
  Query q(db, sql(kAccountColumns, "ORDER BY rowid").c_str(), sqlite::kKept);
  std::vector<Account> accounts = readAll<Account>(q, readAccount);
  // SQLite compares the names' bytes, which puts "Łódź" after "Zakopane": every list of accounts is
  // in Polish order. Names that are the same text keep the order in which they were added.
  std::stable_sort(accounts.begin(), accounts.end(),
                   [](const Account& a, const Account& b) { return text::comparePolish(a.name, b.name) < 0; });
  return accounts;
}

std::vector<SubPortfolio> loadSubPortfolios(const sqlite::Connection& db) {
  Query q(db,
          "SELECT id, name, color, description, benchmark_ticker, created_at, updated_at FROM sub_portfolios "
          "ORDER BY rowid");
  return readAll<SubPortfolio>(q, [](const Query& r) {
    return SubPortfolio{r.text(0), r.text(1), r.optText(2), r.optText(3), r.optText(4), r.integer(5), r.integer(6)};
  });
}

std::vector<Asset> loadAssets(const sqlite::Connection& db) {
  Query q(db, sql(kAssetColumns, "ORDER BY ticker").c_str(), sqlite::kKept);
  return readAll<Asset>(q, readAsset);
}

std::vector<Transaction> loadTransactions(const sqlite::Connection& db) {
  Query q(db, sql(kTransactionColumns, "ORDER BY rowid").c_str());
  return newestFirst(readAll<Transaction>(q, readTransaction));
}

namespace {

// The columns the valuation reads, and the row id.
constexpr const char* kValuationColumns =
    "SELECT asset_id, account_id, type, date, quantity, price, currency, fx_rate, fee, sub_portfolio_id, rowid "
    "FROM transactions ";

// Rows read into compact rows: each text becomes its number in the rows' tables, numbered in the
// order the rows come.
class ValuationRowReader {
 public:
  explicit ValuationRowReader(ValuationRows& out)
      : out_(out),
        assets(out.assetIds),
        accounts(out.accountIds),
        currencies(out.currencies),
        subPortfolios(out.subPortfolioIds),
        types(out.types) {}

  // One row of kValuationColumns.
  void read(const Query& q, ValuationRow& r) {
    r.asset = assets.number(q.view(0));
    r.account = accounts.number(q.view(1));
    r.type = typeNumber(q.view(2));
    r.kind = kinds_[static_cast<std::size_t>(r.type)];
    r.date = q.instant(3);
    r.quantity = q.amount(4);
    r.price = q.amount(5);
    r.currency = currencies.number(q.optView(6).value_or("PLN"));
    r.fxRate = q.isNull(7) ? 1.0 : q.amount(7);
    r.fee = q.isNull(8) ? 0.0 : q.amount(8);
    r.subPortfolio = q.isNull(9) ? ValuationRows::kNone : subPortfolios.number(q.view(9));
  }
  std::int32_t typeNumber(std::string_view type) {
    std::int32_t number = types.number(type);
    if (static_cast<std::size_t>(number) == kinds_.size()) kinds_.push_back(txKindOf(out_.types.back()));
    return number;
  }

 private:
  ValuationRows& out_;

 public:
  ValuationRows::Numbers assets, accounts, currencies, subPortfolios, types;

 private:
  std::vector<TxKind> kinds_;
};

}  // namespace

ValuationRows loadValuationRows(const sqlite::Connection& db) {
  // Only the columns the valuation reads, each text taken as its number: a real portfolio's ids
  // are long texts, each a copy per row for nothing.
  Query q(db, (std::string(kValuationColumns) + "ORDER BY rowid DESC").c_str(), sqlite::kKept);
  ValuationRows out;
  ValuationRowReader reader(out);
  // Room for as many rows as the last read found: growing the list would move each row many times
  // over, and counting the rows first costs a pass over the table.
  static std::size_t lastCount = 0;
  std::vector<ValuationRow> rows;
  rows.reserve(lastCount);
  out.storedRowids.reserve(lastCount);
  while (q.step()) {
    reader.read(q, rows.emplace_back());
    out.storedRowids.push_back(q.integer(10));
  }
  lastCount = rows.size();
  out.stored = rows;
  out.rows = newestFirstFromLast(std::move(rows));
  return out;
}

std::optional<ValuationRows> updateValuationRows(const sqlite::Connection& db, const ValuationRows& kept,
                                                 const std::vector<std::int64_t>& written) {
  if (kept.storedRowids.size() != kept.stored.size() || kept.stored.size() != kept.rows.size()) return std::nullopt;
  if (!db::fewWritten(written.size(), kept.stored.size())) return std::nullopt;
  // The written rows as they are now (a deleted one is not there), latest first, numbered in tables
  // of their own for now.
  ValuationRows now;
  {
    ValuationRowReader reader(now);
    Query q(db, (std::string(kValuationColumns) + "WHERE rowid = ?").c_str(), sqlite::kKept);
    for (std::int64_t rowid : written) {
      q.reset();
      q.bind(1, rowid);
      if (!q.step()) continue;
      reader.read(q, now.stored.emplace_back());
      now.storedRowids.push_back(rowid);
    }
  }
  // Every row of the result is numbered again in the order the rows are stored, as a whole read
  // numbers them; a text of either source is looked up once.
  ValuationRows out;
  ValuationRowReader reader(out);
  struct Source {
    const ValuationRows& rows;
    std::vector<std::int32_t> assets, accounts, types, currencies, subPortfolios;
    explicit Source(const ValuationRows& r)
        : rows(r),
          assets(r.assetIds.size(), ValuationRows::kNone),
          accounts(r.accountIds.size(), ValuationRows::kNone),
          types(r.types.size(), ValuationRows::kNone),
          currencies(r.currencies.size(), ValuationRows::kNone),
          subPortfolios(r.subPortfolioIds.size(), ValuationRows::kNone) {}
  };
  Source keptSource(kept), nowSource(now);
  auto renumber = [](auto&& numberOf, std::vector<std::int32_t>& map, const std::vector<std::string>& texts,
                     std::int32_t number) {
    if (number == ValuationRows::kNone) return number;
    std::int32_t& to = map[static_cast<std::size_t>(number)];
    if (to == ValuationRows::kNone) to = numberOf(texts[static_cast<std::size_t>(number)]);
    return to;
  };
  auto numbers = [](ValuationRows::Numbers& table) {
    return [&table](std::string_view text) { return table.number(text); };
  };
  std::vector<ValuationRow> rows;
  rows.reserve(kept.stored.size() + now.stored.size());
  out.storedRowids.reserve(kept.stored.size() + now.stored.size());
  auto take = [&](Source& from, std::size_t i) {
    const ValuationRows& source = from.rows;
    ValuationRow r = source.stored[i];
    r.asset = renumber(numbers(reader.assets), from.assets, source.assetIds, r.asset);
    r.account = renumber(numbers(reader.accounts), from.accounts, source.accountIds, r.account);
    r.type = renumber([&](std::string_view type) { return reader.typeNumber(type); }, from.types, source.types, r.type);
    r.currency = renumber(numbers(reader.currencies), from.currencies, source.currencies, r.currency);
    r.subPortfolio =
        renumber(numbers(reader.subPortfolios), from.subPortfolios, source.subPortfolioIds, r.subPortfolio);
    rows.push_back(r);
    out.storedRowids.push_back(source.storedRowids[i]);
  };
  // Both lists run from the latest row id down: merged, with every kept row that was written left out.
  std::size_t k = 0, n = 0, w = 0;
  while (k < kept.stored.size() || n < now.stored.size()) {
    const std::int64_t keptId = k < kept.stored.size() ? kept.storedRowids[k] : INT64_MIN;
    if (n < now.stored.size() && now.storedRowids[n] > keptId) {
      take(nowSource, n++);
      continue;
    }
    while (w < written.size() && written[w] > keptId) ++w;
    if (w < written.size() && written[w] == keptId) {
      ++k;  // written since: taken as it is now, if it is still there
      continue;
    }
    if (k > 0 && keptId >= kept.storedRowids[k - 1]) return std::nullopt;  // not stored latest first
    take(keptSource, k++);
  }
  out.stored = rows;
  out.rows = newestFirstFromLast(std::move(rows));
  return out;
}

std::vector<Transaction> loadAccountTransactions(const sqlite::Connection& db, std::string_view accountId) {
  Query q(db, sql(kTransactionColumns, "WHERE account_id = ? ORDER BY date, rowid").c_str());
  q.bind(1, accountId);
  return readAll<Transaction>(q, readTransaction);
}

std::vector<Transaction> loadFundingDeposits(const sqlite::Connection& db, std::string_view purchaseId) {
  Query q(db, sql(kTransactionColumns, "WHERE type = 'DEPOSIT' AND funded_tx_id = ? ORDER BY rowid").c_str());
  q.bind(1, purchaseId);
  return readAll<Transaction>(q, readTransaction);
}

std::vector<Transaction> loadDeposits(const sqlite::Connection& db) {
  Query q(db, sql(kTransactionColumns, "WHERE type = 'DEPOSIT' ORDER BY date, rowid").c_str());
  return readAll<Transaction>(q, readTransaction);
}

std::optional<Account> findAccount(const sqlite::Connection& db, std::string_view id) {
  Query q(db, sql(kAccountColumns, "WHERE id = ?").c_str());
  q.bind(1, id);
  if (!q.step()) return std::nullopt;
  return readAccount(q);
}

std::optional<Asset> findAsset(const sqlite::Connection& db, std::string_view id) {
  Query q(db, sql(kAssetColumns, "WHERE id = ?").c_str());
  q.bind(1, id);
  if (!q.step()) return std::nullopt;
  return readAsset(q);
}

std::optional<Transaction> findTransaction(const sqlite::Connection& db, std::string_view id) {
  Query q(db, sql(kTransactionColumns, "WHERE id = ?").c_str());
  q.bind(1, id);
  if (!q.step()) return std::nullopt;
  return readTransaction(q);
}

void insertTransaction(sqlite::Connection& db, const Transaction& tx) {
  write_checks::checkStorable(tx);
  Query q(db,
          "INSERT INTO transactions (id, asset_id, account_id, type, date, quantity, price, currency, fx_rate, fee, "
          "notes, sub_portfolio_id, funded_tx_id, created_at, updated_at) "
          "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
          sqlite::kKept);  // prepared once: an import writes rows by the hundred thousand
  q.bind(1, tx.id);
  q.bind(2, tx.assetId);
  q.bind(3, tx.accountId);
  q.bind(4, tx.type);
  q.bind(5, tx.date);
  q.bind(6, tx.quantity);
  q.bind(7, tx.price);
  q.bind(8, tx.currency);
  q.bind(9, tx.fxRate);
  q.bind(10, tx.fee);
  q.bind(11, tx.notes);
  q.bind(12, tx.subPortfolioId);
  q.bind(13, tx.fundedTxId);
  q.bind(14, tx.createdAt);
  q.bind(15, tx.updatedAt);
  q.run();
}

std::int64_t deleteTransaction(sqlite::Connection& db, std::string_view id) {
  Query q(db, "DELETE FROM transactions WHERE id = ?");
  q.bind(1, id);
  return q.run();
}

std::vector<CachedRate> loadCachedPlnRates(const sqlite::Connection& db) {
  Query q(db, "SELECT ticker, price, timestamp FROM market_cache WHERE ticker LIKE '%PLN=X' ORDER BY ticker",
          sqlite::kKept);
  std::vector<CachedRate> out;
  while (q.step()) {
    std::string ticker = q.text(0);
    // LIKE ignores case; the rate table's codes are the ticker's own letters before the ending.
    if (ticker.size() <= 5 || ticker.compare(ticker.size() - 5, 5, "PLN=X") != 0) continue;
    // A rate stored as a text ("4,25": its first digit is no rate), bytes or NULL reads as NaN, which
    // converts nothing, as a damaged rate of zero does.
    out.push_back({ticker.substr(0, ticker.size() - 5), q.amount(1), q.integer(2)});
  }
  return out;
}

std::vector<Transaction> loadDamagedTransactions(const sqlite::Connection& db,
                                                 const std::vector<std::string>& damagedAccountIds,
                                                 const std::vector<std::string>& unusableCurrencies) {
  // SQLite stores an infinity as such and never a NaN (it becomes NULL), so a stored amount that is
  // not finite is one whose magnitude is infinite, or a text or bytes (read as NaN), or a quantity or
  // price that is NULL (a missing fee or rate has a meaning, these have none); a blank currency
  // is blank after trimming white space (a NULL one reads as PLN); a date is damaged when it is not a
  // number or no day of the calendar.
  const std::string first = std::to_string(dates::kFirstDayMs), last = std::to_string(dates::kLastDayMs);
  auto placeholders = [](std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += i == 0 ? "?" : ", ?";
    return out;
  };
  const std::string accounts = placeholders(damagedAccountIds.size());
  const std::string currencies = placeholders(unusableCurrencies.size());
  const std::string where =
      "WHERE abs(quantity) = 9e999 OR abs(price) = 9e999 OR abs(fee) = 9e999 OR abs(fx_rate) = 9e999 "
      "OR typeof(quantity) IN ('text', 'blob', 'null') OR typeof(price) IN ('text', 'blob', 'null') "
      "OR typeof(fee) IN ('text', 'blob') OR typeof(fx_rate) IN ('text', 'blob') "
      "OR trim(currency, ' ' || char(9, 10, 11, 12, 13)) = '' "
      "OR typeof(date) NOT IN ('integer', 'real') OR date NOT BETWEEN " +
      first + " AND " + last + (accounts.empty() ? "" : " OR account_id IN (" + accounts + ")") +
      (currencies.empty() ? "" : " OR currency IN (" + currencies + ")") + " ORDER BY rowid";
  Query q(db, sql(kTransactionColumns, where.c_str()).c_str());
  int at = 0;
  for (const std::string& id : damagedAccountIds) q.bind(++at, id);
  for (const std::string& currency : unusableCurrencies) q.bind(++at, currency);
  return readAll<Transaction>(q, readTransaction);
}

}  // namespace vexilor::valuation
