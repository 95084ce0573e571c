#include "dividends/dividends.h"

#include <algorithm>
#include <map>

#include "dates/dates.h"
#include "db/typed_query.h"
#include "text/unicode.h"
#include "valuation/scope.h"
#include "valuation/store.h"

namespace vexilor::dividends {
namespace {

using valuation::Transaction;

// A stored double as a decimal; a value that is not finite counts as 0 (it cannot come from the
// forms, and one damaged row must not sink the whole report).
Decimal dec(double value) {
  Decimal out;
  if (Decimal::fromDouble(value, out) != Decimal::Parsed::Ok) return Decimal();
  return out;
}

int yearOf(std::string_view date) {
  int year = 0;
  for (std::size_t i = 0; i < 4 && i < date.size(); ++i) year = year * 10 + (date[i] - '0');
  return year;
}

// The UTC day of an instant as yyyymmdd, by civil-date arithmetic (thousands of transactions are
// placed on their day; formatting each date as text would cost more than the whole report).
std::int32_t utcDayKey(std::int64_t ms) {
  std::int64_t days = ms / dates::kMsPerDay;
  if (ms % dates::kMsPerDay < 0) --days;
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t doe = days - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  return static_cast<std::int32_t>(y * 10000 + m * 100 + d);
}

// The currency of a stored amount: empty counts as PLN.
std::string currencyOf(const std::string& code) { return code.empty() ? std::string("PLN") : code; }

// A held quantity per asset: its changes by UTC day, summed up to a day.
class Holdings {
 public:
  void add(const std::string& assetId, std::int32_t day, const Decimal& change) {
    changes_[assetId].push_back({day, change});
  }
  void finish() {
    for (auto& [id, list] : changes_) {
      std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      Decimal running;
      for (auto& entry : list) {
        running = running + entry.second;
        entry.second = running;
      }
    }
  }
  Decimal at(const std::string& assetId, std::int32_t day) const {
    auto it = changes_.find(assetId);
    if (it == changes_.end()) return Decimal();
    const auto& list = it->second;
    auto pos = std::upper_bound(list.begin(), list.end(), day,
                                [](std::int32_t d, const std::pair<std::int32_t, Decimal>& e) { return d < e.first; });
    if (pos == list.begin()) return Decimal();
    return std::prev(pos)->second;
  }

 private:
  std::unordered_map<std::string, std::vector<std::pair<std::int32_t, Decimal>>> changes_;
};

// PLN per unit of a currency on a day: 1 for PLN, a minor unit through its major currency / 100.
std::optional<Decimal> rateOn(const FxLookup& fxMid, std::string_view currency, std::string_view date) {
  if (currency == "PLN") return Decimal(1);
  if (auto major = majorCurrencyOf(currency)) {
    auto rate = fxMid(*major, date);
    if (!rate) return std::nullopt;
    return *rate / Decimal(100);
  }
  return fxMid(currency, date);
}

// Primary weight of one code point in Polish order, and whether it carries a foreign accent.
struct Weight {
  int group;  // 0 space, 1 punctuation and symbols, 2 digits, 3 letters, 4 other scripts
  int value;
  bool accent;
  bool upper;
};

Weight weightOf(char32_t c) {
  const std::u32string lower = text::toLowerCase(std::u32string(1, c));
  const char32_t l = lower.empty() ? c : lower[0];
  const bool upper = l != c;
  if (text::isScriptSpace(c)) return {0, static_cast<int>(c), false, false};
  if (c >= U'0' && c <= U'9') return {2, static_cast<int>(c - U'0'), false, false};
  struct Polish {
    char32_t letter;
    char base;
    int variant;
  };
  static constexpr Polish kPolish[] = {{U'ą', 'a', 1}, {U'ć', 'c', 1}, {U'ę', 'e', 1}, {U'ł', 'l', 1}, {U'ń', 'n', 1},
                                       {U'ó', 'o', 1}, {U'ś', 's', 1}, {U'ź', 'z', 1}, {U'ż', 'z', 2}};
  for (const auto& p : kPolish)
    if (p.letter == l) return {3, (p.base - 'a') * 3 + p.variant, false, upper};
  const std::u32string decomposed = text::decomposeCanonical(std::u32string(1, l));
  const char32_t base = decomposed.empty() ? l : decomposed[0];
  if (base >= U'a' && base <= U'z') return {3, static_cast<int>(base - U'a') * 3, decomposed.size() > 1, upper};
  if (base < 0x80) return {1, static_cast<int>(base), false, false};
  return {4, static_cast<int>(base), decomposed.size() > 1, upper};
}

}  // namespace

int comparePolish(std::string_view a, std::string_view b) {
  const std::u32string x = text::decodeUtf8(a), y = text::decodeUtf8(b);
  std::vector<Weight> wx, wy;
  for (char32_t c : x) wx.push_back(weightOf(c));
  for (char32_t c : y) wy.push_back(weightOf(c));
  // Letters first, then foreign accents, then case (lower before upper), then the code points.
  const std::size_t n = std::min(wx.size(), wy.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (wx[i].group != wy[i].group) return wx[i].group < wy[i].group ? -1 : 1;
    if (wx[i].value != wy[i].value) return wx[i].value < wy[i].value ? -1 : 1;
  }
  if (wx.size() != wy.size()) return wx.size() < wy.size() ? -1 : 1;
  for (std::size_t i = 0; i < n; ++i)
    if (wx[i].accent != wy[i].accent) return wx[i].accent ? 1 : -1;
  for (std::size_t i = 0; i < n; ++i)
    if (wx[i].upper != wy[i].upper) return wx[i].upper ? 1 : -1;
  return a.compare(b) < 0 ? -1 : a.compare(b) > 0 ? 1 : 0;
}

Json DividendPayment::toJson() const {
  return Json{{"txId", txId},
              {"assetId", assetId},
              {"assetName", assetName},
              {"accountId", accountId},
              {"accountName", accountName},
              {"date", date},
              {"amount", amount.toJson()},
              {"amountPln", amountPln.toJson()},
              {"fxApproximate", fxApproximate}};
}

Json ProjectionItem::toJson() const {
  return Json{{"assetId", assetId},
              {"assetName", assetName},
              {"ticker", ticker},
              {"quantity", quantity.toString()},
              {"dps", dps ? dps->toJson() : Json(nullptr)},
              {"source", source},
              {"paymentsCount", paymentsCount},
              {"projectedPln", projectedPln ? projectedPln->toJson() : Json(nullptr)},
              {"missingFx", !projectedPln.has_value()}};
}

Json DividendReport::toJson() const {
  Json list = Json::array();
  for (const auto& p : payments) list.push_back(p.toJson());
  Json years = Json::array();
  for (const auto& y : byYear) years.push_back({{"year", y.year}, {"total", y.total.toJson()}});
  Json projected = Json::array();
  for (const auto& item : items) projected.push_back(item.toJson());
  return Json{
      {"payments", list},
      {"totals",
       {{"last12m", last12m.toJson()}, {"year", year}, {"currentYear", currentYear.toJson()}, {"byYear", years}}},
      {"projection", {{"totalPln", projectionTotal.toJson()}, {"items", projected}}}};
}

Decimal dividendNetAmount(const Transaction& tx) { return dec(tx.quantity) * dec(tx.price) - dec(tx.fee); }

std::optional<Decimal> manualDividendPerShare(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  std::string text = text::trim(value.get_ref<const std::string&>());
  if (text.empty()) return std::nullopt;
  if (auto comma = text.find(','); comma != std::string::npos) text[comma] = '.';
  Decimal out;
  if (Decimal::parse(text, out) != Decimal::Parsed::Ok || out.sign() < 0) return std::nullopt;
  return out;
}

DividendReport buildDividendReport(const DividendInput& input, const FxLookup& fxMid) {
  DividendReport report;
  const std::string& today = input.today;
  const std::int32_t todayKey = history::dayKey(today);
  const std::string limit = dates::addDays(today, -365);
  report.year = yearOf(today);

  valuation::Scope scope(*input.accounts, *input.assets, *input.transactions, input.subPortfolioId);
  Holdings holdings;
  std::vector<const Transaction*> paid;
  std::unordered_map<std::string, std::vector<const DividendPayment*>> byAsset;
  for (const Transaction* tx : scope.inScopeTransactions()) {
    const valuation::Asset* asset = scope.asset(tx->assetId);
    if (!asset || asset->type == valuation::kLiability || !scope.isAssetTxInScope(*tx)) continue;
    if (tx->date < -dates::kMaxInstantMs || tx->date > dates::kMaxInstantMs) continue;  // an unreadable date
    const std::int32_t day = utcDayKey(tx->date);
    if (day > todayKey) continue;
    if (tx->type == "DIVIDEND") {
      paid.push_back(tx);
    } else if (tx->type == "BUY" || tx->type == "PRICE_ADJUSTMENT") {
      holdings.add(tx->assetId, day, dec(tx->quantity));
    } else if (tx->type == "SELL") {
      holdings.add(tx->assetId, day, -dec(tx->quantity));
    }
  }
  holdings.finish();
  std::stable_sort(paid.begin(), paid.end(), [](const Transaction* a, const Transaction* b) {
    if (a->date != b->date) return a->date > b->date;
    return a->id < b->id;
  });

  std::map<int, Money, std::greater<>> years;
  report.payments.reserve(paid.size());
  for (const Transaction* tx : paid) {
    DividendPayment p;
    const valuation::Asset* asset = scope.asset(tx->assetId);
    const valuation::Account* account = scope.account(tx->accountId);
    p.txId = tx->id;
    p.assetId = tx->assetId;
    p.assetName = asset->name;
    p.accountId = tx->accountId;
    p.accountName = account ? account->name : "";
    p.date = dates::toIsoDate(tx->date);
    p.instant = tx->date;
    const std::string currency = currencyOf(tx->currency);
    const Decimal net = dividendNetAmount(*tx);
    MajorAmount major = toMajorUnit(net, currency);
    p.amount = Money::fromDecimal(major.amount, major.currency);
    if (auto rate = rateOn(fxMid, currency, p.date)) {
      p.amountPln = Money::fromDecimal(net * *rate, "PLN");
    } else {
      const Decimal stored = tx->fxRate == 0 ? Decimal(1) : dec(tx->fxRate);
      p.amountPln = Money::fromDecimal(net * (stored.isZero() ? Decimal(1) : stored), "PLN");
      p.fxApproximate = true;
    }
    if (p.date > limit) report.last12m = report.last12m.add(p.amountPln);
    const int year = yearOf(p.date);
    if (year == report.year) report.currentYear = report.currentYear.add(p.amountPln);
    auto [it, added] = years.emplace(year, p.amountPln);
    if (!added) it->second = it->second.add(p.amountPln);
    report.payments.push_back(std::move(p));
  }
  for (const auto& [year, total] : years) report.byYear.push_back({year, total});
  for (const auto& p : report.payments) byAsset[p.assetId].push_back(&p);

  for (const valuation::Asset* asset : scope.inScopeAssets()) {
    if (asset->type == valuation::kLiability) continue;
    const Decimal quantity = holdings.at(asset->id, todayKey);
    if (quantity.sign() <= 0) continue;
    std::optional<Decimal> manual;
    if (auto it = input.dividendPerShare->find(asset->id); it != input.dividendPerShare->end())
      manual = manualDividendPerShare(it->second);
    auto payments = byAsset.find(asset->id);
    if (!manual && payments == byAsset.end()) continue;

    ProjectionItem item;
    item.assetId = asset->id;
    item.assetName = asset->name;
    item.ticker = asset->ticker;
    item.quantity = quantity;
    const std::string assetCurrency = asset->metadataCurrency.value_or("PLN");
    if (manual) {
      MajorAmount m = toMajorUnit(*manual, assetCurrency);
      item.dps = Money::fromDecimal(m.amount, m.currency);
      item.source = "manual";
    } else {
      item.source = "history";
      std::vector<MajorAmount> perShare;
      for (const DividendPayment* p : payments->second) {
        if (p->date <= limit) continue;
        const Decimal held = holdings.at(asset->id, history::dayKey(p->date));
        if (held.sign() <= 0) continue;
        perShare.push_back({p->amount.amount() / held, p->amount.currency()});
      }
      item.paymentsCount = static_cast<int>(perShare.size());
      const bool oneCurrency = std::all_of(perShare.begin(), perShare.end(), [&](const MajorAmount& m) {
        return m.currency == perShare.front().currency;
      });
      if (perShare.empty()) {
        MajorAmount zero = toMajorUnit(Decimal(), assetCurrency);
        item.dps = Money::fromDecimal(zero.amount, zero.currency);
      } else if (oneCurrency) {
        Decimal sum;
        for (const auto& m : perShare) sum = sum + m.amount;
        item.dps = Money::fromDecimal(sum, perShare.front().currency);
      } else {
        Decimal sum;
        bool known = true;
        for (const auto& m : perShare) {
          auto rate = rateOn(fxMid, m.currency, today);
          if (!rate) {
            known = false;
            break;
          }
          sum = sum + m.amount * *rate;
        }
        if (known) item.dps = Money::fromDecimal(sum, "PLN");
      }
    }
    if (item.dps) {
      std::optional<Decimal> rate =
          item.dps->isZero() ? std::optional<Decimal>(Decimal()) : rateOn(fxMid, item.dps->currency(), today);
      if (rate) item.projectedPln = Money::fromDecimal(item.dps->amount() * quantity * *rate, "PLN");
    }
    if (item.projectedPln) report.projectionTotal = report.projectionTotal.add(*item.projectedPln);
    report.items.push_back(std::move(item));
  }
  std::stable_sort(report.items.begin(), report.items.end(), [](const ProjectionItem& a, const ProjectionItem& b) {
    return comparePolish(a.assetName, b.assetName) < 0;
  });
  return report;
}

namespace {

// The transactions the report reads: dividends whole, and of the quantity changes only what places
// them (asset, sub-portfolio, day, quantity), since reading rows is most of the report's cost.
std::vector<Transaction> loadReportTransactions(const sqlite::Connection& db) {
  std::vector<Transaction> out;
  {
    db::Query q(db,
                "SELECT id, asset_id, account_id, date, quantity, price, currency, fx_rate, fee, sub_portfolio_id "
                "FROM transactions WHERE type = 'DIVIDEND'");
    while (q.step()) {
      Transaction t;
      t.id = q.text(0);
      t.assetId = q.text(1);
      t.accountId = q.text(2);
      t.type = "DIVIDEND";
      t.date = q.integer(3);
      t.quantity = q.real(4);
      t.price = q.real(5);
      t.currency = q.isNull(6) ? "PLN" : q.text(6);
      t.fxRate = q.isNull(7) ? 1.0 : q.real(7);
      t.fee = q.isNull(8) ? 0.0 : q.real(8);
      t.subPortfolioId = q.optText(9);
      out.push_back(std::move(t));
    }
  }
  db::Query q(db,
              "SELECT asset_id, type, date, quantity, sub_portfolio_id FROM transactions "
              "WHERE type IN ('BUY', 'SELL', 'PRICE_ADJUSTMENT')");
  while (q.step()) {
    Transaction t;
    t.assetId = q.text(0);
    t.type = q.text(1);
    t.date = q.integer(2);
    t.quantity = q.real(3);
    t.subPortfolioId = q.optText(4);
    out.push_back(std::move(t));
  }
  return out;
}

// NBP mid rates looked up in the stored history as the history index answers them (the newest on or
// before a day; a cached current rate counts after the last stored day), one query per currency and
// day asked: a report asks for a few hundred days, not for the whole history.
class StoredRates {
 public:
  StoredRates(const sqlite::Connection& db, std::int64_t localOffsetMinutes)
      : db_(db),
        offset_(localOffsetMinutes),
        newest_(db, "SELECT mid FROM fx_history WHERE currency = ? AND date <= ? ORDER BY date DESC LIMIT 1") {}

  std::optional<Decimal> fxMid(std::string_view currency, std::string_view date) {
    if (currency == "PLN") return Decimal(1);
    std::string key = std::string(currency) + '\0' + std::string(date);
    if (auto it = memo_.find(key); it != memo_.end()) return it->second;
    std::optional<Decimal> rate;
    const Cached& cached = cachedOf(currency);
    if (cached.day && *cached.day <= date) {
      rate = cached.rate;
    } else {
      newest_.reset();
      newest_.bind(1, currency);
      newest_.bind(2, date);
      if (newest_.step() && newest_.isNumber(0)) rate = finiteDecimal(newest_.real(0));
    }
    memo_.emplace(std::move(key), rate);
    return rate;
  }

 private:
  struct Cached {
    std::optional<std::string> day;  // set when the cached rate counts after the stored ones
    std::optional<Decimal> rate;
  };
  // A stored number as a decimal; a value that is not finite is no rate.
  static std::optional<Decimal> finiteDecimal(double value) {
    Decimal out;
    if (Decimal::fromDouble(value, out) != Decimal::Parsed::Ok) return std::nullopt;
    return out;
  }
  static std::optional<Decimal> decimalOf(const Json& value) {
    Decimal out;
    if (!value.is_number() || Decimal::fromDouble(value.get<double>(), out) != Decimal::Parsed::Ok) return std::nullopt;
    return out;
  }
  const Cached& cachedOf(std::string_view currency) {
    std::string code(currency);
    if (auto it = cached_.find(code); it != cached_.end()) return it->second;
    Cached cached;
    sqlite::Statement cache(db_, "SELECT price, timestamp, as_of_date FROM market_cache WHERE ticker = ?");
    cache.bind(1, code + "PLN=X");
    if (cache.step()) {
      std::optional<std::string> day;
      if (cache.column(2).is_string()) {
        day = cache.column(2).get<std::string>();
      } else if (cache.column(1).is_number_integer()) {
        try {
          day = dates::todayLocal(cache.column(1).get<std::int64_t>(), offset_);
        } catch (const std::exception&) {
          day.reset();
        }
      }
      sqlite::Statement last(db_, "SELECT MAX(date) FROM fx_history WHERE currency = ?");
      last.bind(1, code);
      std::optional<std::string> lastStored;
      if (last.step() && last.column(0).is_string()) lastStored = last.column(0).get<std::string>();
      auto rate = decimalOf(cache.column(0));
      if (day && history::dayKey(*day) != 0 && rate && (!lastStored || *lastStored < *day)) {
        cached.day = day;
        cached.rate = rate;
      }
    }
    return cached_.emplace(code, std::move(cached)).first->second;
  }

  const sqlite::Connection& db_;
  std::int64_t offset_;
  db::Query newest_;
  std::unordered_map<std::string, Cached> cached_;
  std::unordered_map<std::string, std::optional<Decimal>> memo_;
};

}  // namespace

DividendReport readDividendReport(const sqlite::Connection& db, const std::optional<std::string>& subPortfolioId,
                                  std::string_view today, std::int64_t localOffsetMinutes) {
  const auto accounts = valuation::loadAccounts(db);
  const auto assets = valuation::loadAssets(db);
  const auto transactions = loadReportTransactions(db);
  std::unordered_map<std::string, Json> perShare;
  {
    sqlite::Statement stmt(db, "SELECT id, metadata FROM assets WHERE metadata LIKE '%dividendPerShare%'");
    while (stmt.step()) {
      Json metadata = stmt.column(1);
      if (!metadata.is_string() || !stmt.column(0).is_string()) continue;
      Json parsed = parseJsonBounded(metadata.get_ref<const std::string&>());
      if (parsed.is_object() && parsed.contains("dividendPerShare"))
        perShare.emplace(stmt.column(0).get<std::string>(), parsed["dividendPerShare"]);
    }
  }
  StoredRates rates(db, localOffsetMinutes);
  DividendInput input{&accounts, &assets, &transactions, &perShare, subPortfolioId, std::string(today)};
  return buildDividendReport(
      input, [&](std::string_view currency, std::string_view date) { return rates.fxMid(currency, date); });
}

}  // namespace vexilor::dividends
