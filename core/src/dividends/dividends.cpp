// The dividend report: payments in PLN, their totals and the estimate of the next twelve months.
#include "dividends/dividends.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <unordered_set>

#include "api/json_writer.h"
#include "dates/dates.h"
#include "db/kept_rows.h"
#include "db/typed_query.h"
#include "text/collation.h"
#include "text/unicode.h"
#include "valuation/cash.h"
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

// A held quantity per asset (by its place in the asset list): its changes by UTC day, summed up to a day.
class Holdings {
 public:
  explicit Holdings(std::size_t assets) : changes_(assets) {}
  void add(std::size_t asset, std::int32_t day, const Decimal& change) { changes_[asset].push_back({day, change}); }
  void finish() {
    for (auto& list : changes_) {
      // Changes mostly come in date order already; sorting a sorted list would still cost its merges.
      const auto byDay = [](const auto& a, const auto& b) { return a.first < b.first; };
      if (!std::is_sorted(list.begin(), list.end(), byDay)) std::stable_sort(list.begin(), list.end(), byDay);
      Decimal running;
      for (auto& entry : list) {
        running = running + entry.second;
        entry.second = running;
      }
    }
  }
  Decimal at(std::size_t asset, std::int32_t day) const {
    const auto& list = changes_[asset];
    auto pos = std::upper_bound(list.begin(), list.end(), day,
                                [](std::int32_t d, const std::pair<std::int32_t, Decimal>& e) { return d < e.first; });
    if (pos == list.begin()) return Decimal();
    return std::prev(pos)->second;
  }

 private:
  std::vector<std::vector<std::pair<std::int32_t, Decimal>>> changes_;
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

}  // namespace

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
      {"projection", {{"totalPln", projectionTotal.toJson()}, {"items", projected}}},
      {"leftOut", leftOut}};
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

namespace {

using valuation::Account;
using valuation::Asset;

// Doubles as decimals, each distinct stored value converted once: a portfolio repeats its
// quantities, prices and fees, and reading a double at its shortest text costs more than the rest
// of a payment's arithmetic.
class DecimalMemo {
 public:
  const Decimal& operator()(double value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    auto [it, added] = memo_.try_emplace(bits);
    if (added) it->second = dec(value);
    return it->second;
  }

 private:
  std::unordered_map<std::uint64_t, Decimal> memo_;
};

// Records by id, the first of equal ids winning, looked up once per transaction row: open addressing
// over a short hash of the id, cheaper than a general hash map for the few dozen ids of a portfolio.
template <typename Record>
class IdTable {
 public:
  explicit IdTable(const std::vector<Record>& records) {
    std::size_t size = 16;
    while (size < records.size() * 2) size *= 2;
    slots_.resize(size);
    for (const auto& record : records) {
      Slot& slot = slots_[place(record.id)];
      if (!slot.record) slot = {record.id, &record};
    }
  }
  const Record* operator()(std::string_view id) const { return slots_[place(id)].record; }

 private:
  struct Slot {
    std::string_view id;
    const Record* record = nullptr;
  };
  // The slot holding the id, or the empty slot where it would go.
  std::size_t place(std::string_view id) const {
    std::uint32_t hash = 2166136261u;
    for (char c : id) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask)
      if (!slots_[i].record || slots_[i].id == id) return i;
  }
  std::vector<Slot> slots_;
};

// A dividend as the report reads it; quantity changes go straight into the holdings.
struct DividendRow {
  const Asset* asset;
  std::string_view id, accountId;  // the transaction's, which outlives the report's making
  std::string currency;            // never empty (PLN when none is stored)
  std::int64_t date;
  std::int32_t day;
  double quantity, price, fxRate, fee;
};

// A payment worked out, before it becomes a record or its JSON.
struct PaymentFigures {
  const DividendRow* row;
  const Account* account;
  std::string date;
  Decimal amount;               // in major units of `currency`
  const std::string* currency;  // checked, upper case
  Decimal amountPln;
  bool fxApproximate;
};

struct Figures {
  std::vector<PaymentFigures> payments;  // newest first
  Decimal last12m;
  int year = 0;
  Decimal currentYear;
  std::vector<std::pair<int, Decimal>> byYear;  // newest year first
  Money projectionTotal = Money::zero("PLN");
  std::vector<ProjectionItem> items;
  std::size_t leftOut = 0;
};

// An amount's currency as Money checks it, each code checked once; a code Money refuses fails the
// report with Money's own error, as building the payment's Money would.
class CheckedCurrencies {
 public:
  const std::string& operator()(const std::string& code) {
    auto it = codes_.find(code);
    if (it == codes_.end()) it = codes_.emplace(code, Money::zero(code).currency()).first;
    return it->second;
  }

 private:
  std::unordered_map<std::string, std::string> codes_;
};

// Gathers the scope's dividends and quantity changes, one transaction at a time in stored order,
// and works out the report from them.
class ReportBuilder {
 public:
  ReportBuilder(const std::vector<Account>& accounts, const std::vector<Asset>& assets,
                const std::optional<std::string>& subPortfolioId, const std::string& today)
      : assets_(assets),
        subPortfolioId_(subPortfolioId),
        today_(today),
        todayKey_(history::dayKey(today)),
        assetIndex_(assets),
        accountIndex_(accounts),
        holdings_(assets.size()) {}

  const Asset* asset(std::string_view id) const { return assetIndex_(id); }
  bool scoped() const { return subPortfolioId_.has_value(); }

  // Whether a transaction of the asset (none when it is gone), carrying that sub-portfolio id,
  // belongs to the chosen sub-portfolio: a shared asset's own sub-portfolio decides, else the
  // transaction's. A per-transaction asset with any transaction in scope is in scope itself.
  bool inScope(const Asset* asset, std::optional<std::string_view> txSubPortfolioId) {
    if (!subPortfolioId_) return true;
    const bool in = asset && !asset->granular() ? asset->subPortfolioId == subPortfolioId_
                                                : txSubPortfolioId && *txSubPortfolioId == *subPortfolioId_;
    if (in && asset && asset->granular()) granularInScope_.insert(asset);
    return in;
  }

  // The UTC day of a transaction the report counts, or none: an asset that is gone or a liability,
  // an unreadable date (a damaged row, left out and counted), a day after today.
  std::optional<std::int32_t> counted(const Asset* asset, std::int64_t date) {
    if (!asset || asset->type == valuation::kLiability) return std::nullopt;
    if (!dates::isCalendarInstant(date)) {
      ++leftOut_;
      return std::nullopt;
    }
    const std::int32_t day = utcDayKey(date);
    if (day > todayKey_) return std::nullopt;
    return day;
  }

  // The asset is the one `asset(id)` found, so it is the first with its id and its own place. A row
  // whose quantity is not a finite number (an older image, another program's file) is left out and
  // counted, as the net worth and the returns leave it out.
  void addChange(const Asset* asset, std::int32_t day, double quantity, bool decrease) {
    if (!std::isfinite(quantity)) {
      ++leftOut_;
      return;
    }
    const Decimal& change = decimals_(quantity);
    holdings_.add(static_cast<std::size_t>(asset - assets_.data()), day, decrease ? -change : change);
  }
  // The same for a dividend with any of its amounts or its stored rate not finite, or with a currency
  // that no amount can be held in (blanks, a minor unit written in small letters); an empty one is PLN.
  void addDividend(DividendRow row) {
    if (!std::isfinite(row.quantity) || !std::isfinite(row.price) || !std::isfinite(row.fee) ||
        !std::isfinite(row.fxRate) || valuation::isUnusableCurrency(row.currency)) {
      ++leftOut_;
      return;
    }
    row.currency = valuation::heldCurrencyCode(row.currency);
    dividends_.push_back(std::move(row));
  }

  Figures finish(const std::unordered_map<std::string, Json>& dividendPerShare, const FxLookup& fxMid);

 private:
  // Where the holdings of an asset's id are kept: the place of the first asset with that id.
  std::size_t place(const Asset* asset) const {
    return static_cast<std::size_t>(this->asset(asset->id) - assets_.data());
  }
  std::vector<const Asset*> inScopeAssets() const {
    std::vector<const Asset*> out;
    out.reserve(assets_.size());
    if (!subPortfolioId_) {
      for (const auto& a : assets_) out.push_back(&a);
      return out;
    }
    for (const auto& a : assets_)
      if (!a.granular() && a.subPortfolioId == subPortfolioId_) out.push_back(&a);
    for (const auto& a : assets_)
      if (a.granular() && granularInScope_.count(&a)) out.push_back(&a);
    return out;
  }

  const std::vector<Asset>& assets_;
  const std::optional<std::string>& subPortfolioId_;
  const std::string& today_;
  std::int32_t todayKey_;
  IdTable<Asset> assetIndex_;
  IdTable<Account> accountIndex_;
  std::unordered_set<const Asset*> granularInScope_;
  DecimalMemo decimals_;
  CheckedCurrencies currencies_;
  Holdings holdings_;
  std::vector<DividendRow> dividends_;
  std::size_t leftOut_ = 0;
};

// The UTC day of a payment as YYYY-MM-DD, from its day key where the year has four digits.
std::string isoDay(std::int64_t instant, std::int32_t key) {
  const std::int32_t year = key / 10000;
  if (key < 0 || year > 9999) return dates::toIsoDate(instant);
  std::string out(10, '-');
  const std::int32_t month = key / 100 % 100, day = key % 100;
  out[0] = static_cast<char>('0' + year / 1000);
  out[1] = static_cast<char>('0' + year / 100 % 10);
  out[2] = static_cast<char>('0' + year / 10 % 10);
  out[3] = static_cast<char>('0' + year % 10);
  out[5] = static_cast<char>('0' + month / 10);
  out[6] = static_cast<char>('0' + month % 10);
  out[8] = static_cast<char>('0' + day / 10);
  out[9] = static_cast<char>('0' + day % 10);
  return out;
}

Figures ReportBuilder::finish(const std::unordered_map<std::string, Json>& dividendPerShare, const FxLookup& fxMid) {
  Figures report;
  report.leftOut = leftOut_;
  const std::string limit = dates::addDays(today_, -365);
  report.year = yearOf(today_);
  holdings_.finish();

  std::vector<const DividendRow*> paid;
  paid.reserve(dividends_.size());
  for (const auto& row : dividends_) paid.push_back(&row);
  const auto newestFirst = [](const DividendRow* a, const DividendRow* b) {
    if (a->date != b->date) return a->date > b->date;
    return a->id < b->id;
  };
  // Stored oldest first with no two at one instant (as entered), the payments are in order reversed;
  // otherwise they are sorted.
  const bool oldestFirst = std::adjacent_find(paid.begin(), paid.end(), [](const DividendRow* a, const DividendRow* b) {
                             return a->date >= b->date;
                           }) == paid.end();
  if (oldestFirst)
    std::reverse(paid.begin(), paid.end());
  else
    std::stable_sort(paid.begin(), paid.end(), newestFirst);

  std::map<int, Decimal, std::greater<>> years;
  report.payments.reserve(paid.size());
  for (const DividendRow* tx : paid) {
    PaymentFigures p{tx, nullptr, isoDay(tx->date, tx->day), {}, nullptr, {}, false};
    p.account = accountIndex_(tx->accountId);
    const Decimal net = decimals_(tx->quantity) * decimals_(tx->price) - decimals_(tx->fee);
    MajorAmount major = toMajorUnit(net, tx->currency);
    p.amount = std::move(major.amount);
    p.currency = &currencies_(major.currency);
    if (auto rate = rateOn(fxMid, tx->currency, p.date)) {
      p.amountPln = net * *rate;
    } else {
      const Decimal stored = tx->fxRate == 0 ? Decimal(1) : decimals_(tx->fxRate);
      p.amountPln = net * (stored.isZero() ? Decimal(1) : stored);
      p.fxApproximate = true;
    }
    if (p.date > limit) report.last12m = report.last12m + p.amountPln;
    const int year = yearOf(p.date);
    if (year == report.year) report.currentYear = report.currentYear + p.amountPln;
    auto [it, added] = years.emplace(year, p.amountPln);
    if (!added) it->second = it->second + p.amountPln;
    report.payments.push_back(std::move(p));
  }
  for (auto& [year, total] : years) report.byYear.emplace_back(year, std::move(total));
  std::unordered_map<std::string_view, std::vector<const PaymentFigures*>> byAsset;
  for (const auto& p : report.payments) byAsset[p.row->asset->id].push_back(&p);

  for (const Asset* asset : inScopeAssets()) {
    if (asset->type == valuation::kLiability) continue;
    const Decimal quantity = holdings_.at(place(asset), todayKey_);
    if (quantity.sign() <= 0) continue;
    std::optional<Decimal> manual;
    if (auto it = dividendPerShare.find(asset->id); it != dividendPerShare.end())
      manual = manualDividendPerShare(it->second);
    auto payments = byAsset.find(asset->id);
    if (!manual && payments == byAsset.end()) continue;

    ProjectionItem item;
    item.assetId = asset->id;
    item.assetName = asset->name;
    item.ticker = asset->ticker;
    item.quantity = quantity;
    const std::string assetCurrency = asset->metadataCurrency.value_or("PLN");
    // An asset whose stored currency holds no amount has no dividend per share in it: its item shows
    // none rather than the whole report failing.
    const bool assetCurrencyHolds = !valuation::isUnusableCurrency(assetCurrency);
    if (manual) {
      if (assetCurrencyHolds) {
        MajorAmount m = toMajorUnit(*manual, assetCurrency);
        item.dps = Money::fromDecimal(m.amount, m.currency);
      }
      item.source = "manual";
    } else {
      item.source = "history";
      std::vector<MajorAmount> perShare;
      for (const PaymentFigures* p : payments->second) {
        if (p->date <= limit) continue;
        const Decimal held = holdings_.at(place(asset), history::dayKey(p->date));
        if (held.sign() <= 0) continue;
        perShare.push_back({p->amount / held, *p->currency});
      }
      item.paymentsCount = static_cast<int>(perShare.size());
      const bool oneCurrency = std::all_of(perShare.begin(), perShare.end(), [&](const MajorAmount& m) {
        return m.currency == perShare.front().currency;
      });
      if (perShare.empty()) {
        if (assetCurrencyHolds) {
          MajorAmount zero = toMajorUnit(Decimal(), assetCurrency);
          item.dps = Money::fromDecimal(zero.amount, zero.currency);
        }
      } else if (oneCurrency) {
        Decimal sum;
        for (const auto& m : perShare) sum = sum + m.amount;
        item.dps = Money::fromDecimal(sum, perShare.front().currency);
      } else {
        Decimal sum;
        bool known = true;
        for (const auto& m : perShare) {
          auto rate = rateOn(fxMid, m.currency, today_);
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
          item.dps->isZero() ? std::optional<Decimal>(Decimal()) : rateOn(fxMid, item.dps->currency(), today_);
      if (rate) item.projectedPln = Money::fromDecimal(item.dps->amount() * quantity * *rate, "PLN");
    }
    if (item.projectedPln) report.projectionTotal = report.projectionTotal.add(*item.projectedPln);
    report.items.push_back(std::move(item));
  }
  std::stable_sort(report.items.begin(), report.items.end(), [](const ProjectionItem& a, const ProjectionItem& b) {
    return text::comparePolish(a.assetName, b.assetName) < 0;
  });
  return report;
}

Money pln(const Decimal& amount) { return Money::fromDecimal(amount, "PLN"); }

DividendReport toReport(Figures figures) {
  DividendReport report;
  report.payments.reserve(figures.payments.size());
  for (auto& f : figures.payments) {
    DividendPayment p;
    p.txId = f.row->id;
    p.assetId = f.row->asset->id;
    p.assetName = f.row->asset->name;
    p.accountId = f.row->accountId;
    p.accountName = f.account ? f.account->name : "";
    p.date = std::move(f.date);
    p.instant = f.row->date;
    p.amount = Money::fromDecimal(f.amount, *f.currency);
    p.amountPln = pln(f.amountPln);
    p.fxApproximate = f.fxApproximate;
    report.payments.push_back(std::move(p));
  }
  report.last12m = pln(figures.last12m);
  report.year = figures.year;
  report.currentYear = pln(figures.currentYear);
  for (const auto& [year, total] : figures.byYear) report.byYear.push_back({year, pln(total)});
  report.projectionTotal = std::move(figures.projectionTotal);
  report.items = std::move(figures.items);
  report.leftOut = figures.leftOut;
  return report;
}

// The answer's text, written straight from the figures: byte for byte what dumping the records'
// toJson gives. A report has a thousand payments naming the same few assets and accounts, so each
// record's fields are written out once and copied into every payment that names it.
class ReportText {
 public:
  std::string write(const Figures& figures) {
    w_.out.reserve(figures.payments.size() * 280 + 4096);
    w_.beginObject();
    w_.key("payments");
    w_.beginArray();
    for (const auto& p : figures.payments) {
      w_.item();
      std::string& out = w_.out;
      out += "{\"txId\":";
      w_.string(p.row->id);
      out += ",\"assetId\":";
      out += assetText(p.row->asset);
      out += ",\"accountId\":";
      w_.string(p.row->accountId);
      out += ",\"accountName\":";
      out += accountText(p.account);
      out += ",\"date\":";
      w_.string(p.date);
      out += ",\"amount\":";
      money(p.amount, *p.currency);
      out += ",\"amountPln\":";
      money(p.amountPln, kPln);
      out += ",\"fxApproximate\":";
      w_.boolean(p.fxApproximate);
      out += '}';
    }
    w_.endArray();
    w_.key("totals");
    w_.beginObject();
    w_.key("last12m");
    money(figures.last12m, kPln);
    w_.key("year");
    w_.integer(figures.year);
    w_.key("currentYear");
    money(figures.currentYear, kPln);
    w_.key("byYear");
    w_.beginArray();
    for (const auto& [year, total] : figures.byYear) {
      w_.item();
      w_.beginObject();
      w_.key("year");
      w_.integer(year);
      w_.key("total");
      money(total, kPln);
      w_.endObject();
    }
    w_.endArray();
    w_.endObject();
    w_.key("projection");
    w_.beginObject();
    w_.key("totalPln");
    w_.money(figures.projectionTotal);
    w_.key("items");
    w_.beginArray();
    for (const auto& item : figures.items) {
      w_.item();
      w_.beginObject();
      w_.key("assetId");
      w_.string(item.assetId);
      w_.key("assetName");
      w_.string(item.assetName);
      w_.key("ticker");
      w_.string(item.ticker);
      w_.key("quantity");
      w_.string(item.quantity.toString());
      w_.key("dps");
      w_.optMoney(item.dps);
      w_.key("source");
      w_.string(item.source);
      w_.key("paymentsCount");
      w_.integer(item.paymentsCount);
      w_.key("projectedPln");
      w_.optMoney(item.projectedPln);
      w_.key("missingFx");
      w_.boolean(!item.projectedPln.has_value());
      w_.endObject();
    }
    w_.endArray();
    w_.endObject();
    w_.key("leftOut");
    w_.integer(static_cast<std::int64_t>(figures.leftOut));
    w_.endObject();
    return std::move(w_.out);
  }

 private:
  static constexpr std::string_view kPln = "PLN";

  void money(const Decimal& amount, std::string_view currency) {
    w_.out += "{\"amount\":";
    w_.string(amount.toString());
    w_.out += ",\"currency\":";
    w_.string(currency);
    w_.out += '}';
  }
  // The asset's id, then its name as the next field.
  const std::string& assetText(const Asset* asset) {
    auto [it, added] = assets_.try_emplace(asset);
    if (added) {
      JsonWriter text;
      text.string(asset->id);
      text.out += ",\"assetName\":";
      text.string(asset->name);
      it->second = std::move(text.out);
    }
    return it->second;
  }
  // The account's name, empty when the account is gone.
  const std::string& accountText(const Account* account) {
    auto [it, added] = accounts_.try_emplace(account);
    if (added) {
      JsonWriter text;
      text.string(account ? std::string_view(account->name) : std::string_view());
      it->second = std::move(text.out);
    }
    return it->second;
  }

  JsonWriter w_;
  std::unordered_map<const Asset*, std::string> assets_;
  std::unordered_map<const Account*, std::string> accounts_;
};

}  // namespace

DividendReport buildDividendReport(const DividendInput& input, const FxLookup& fxMid) {
  ReportBuilder builder(*input.accounts, *input.assets, input.subPortfolioId, input.today);
  for (const Transaction& tx : *input.transactions) {
    const Asset* asset = builder.asset(tx.assetId);
    if (!builder.inScope(asset, tx.subPortfolioId ? std::optional<std::string_view>(*tx.subPortfolioId) : std::nullopt))
      continue;
    const bool dividend = tx.type == "DIVIDEND", increase = tx.type == "BUY" || tx.type == "PRICE_ADJUSTMENT",
               decrease = tx.type == "SELL";
    if (!dividend && !increase && !decrease) continue;
    auto day = builder.counted(asset, tx.date);
    if (!day) continue;
    if (dividend)
      builder.addDividend({asset, tx.id, tx.accountId, currencyOf(tx.currency), tx.date, *day, tx.quantity, tx.price,
                           tx.fxRate, tx.fee});
    else
      builder.addChange(asset, *day, tx.quantity, decrease);
  }
  return toReport(builder.finish(*input.dividendPerShare, fxMid));
}

namespace {

// One pass over the table. SQL keeps only texts in the range of the four types' names (a stored blob
// sorts after every text, a number before it) and the type is told apart here: a list of types in
// SQL costs a look-up in a temporary index for every row. The transaction's sub-portfolio is read
// only for a report of one: the whole portfolio's report does not look at it.
const char* countedColumns(bool scoped) {
  return scoped ? "SELECT type, asset_id, date, quantity, id, account_id, price, currency, fx_rate, fee, rowid, "
                  "sub_portfolio_id FROM transactions WHERE type BETWEEN 'BUY' AND 'SELL' "
                : "SELECT type, asset_id, date, quantity, id, account_id, price, currency, fx_rate, fee, rowid "
                  "FROM transactions WHERE type BETWEEN 'BUY' AND 'SELL' ";
}

// Adds the rows a read in row id order meets, each asset and sub-portfolio numbered in the order it
// first comes.
class CountedReader {
 public:
  CountedReader(CountedTransactions& out, bool scoped) : out_(out), scoped_(scoped) {}

  // A row of the query of `countedColumns`; skipped when its type is not one the report counts.
  void add(const db::Query& q) {
    using Kind = CountedTransactions::Kind;
    const std::string_view type = q.view(0);
    Kind kind;
    if (type == "DIVIDEND")
      kind = Kind::Dividend;
    else if (type == "SELL")
      kind = Kind::Decrease;
    else if (type == "BUY" || type == "PRICE_ADJUSTMENT")
      kind = Kind::Increase;
    else
      return;
    CountedTransactions::Row& row = out_.rows.emplace_back();
    out_.rowids.push_back(q.integer(10));
    row.asset = assetOf(q.view(1));
    row.kind = kind;
    row.date = q.instant(2);
    row.quantity = q.amount(3);
    row.subPortfolio = !scoped_ || q.isNull(11) ? -1 : subPortfolioOf(q.view(11));
    if (kind == Kind::Dividend) {
      row.payment = static_cast<std::uint32_t>(out_.payments.size());
      out_.payments.push_back({std::string(q.view(4)), std::string(q.view(5)),
                               currencyOf(q.isNull(7) ? std::string("PLN") : std::string(q.view(7))), q.amount(6),
                               q.isNull(8) ? 1.0 : q.amount(8), q.isNull(9) ? 0.0 : q.amount(9)});
    }
  }

  // A row kept from another read, numbered anew: each of its assets is looked up once.
  void add(const CountedTransactions& from, std::size_t i) {
    CountedTransactions::Row row = from.rows[i];
    auto source = std::find_if(places_.begin(), places_.end(), [&](const auto& p) { return p.first == &from; });
    if (source == places_.end())
      source = places_.insert(places_.end(), {&from, std::vector<std::int64_t>(from.assetIds.size(), -1)});
    std::int64_t& place = source->second[row.asset];
    if (place < 0) place = assetOf(from.assetIds[row.asset]);
    row.asset = static_cast<std::uint32_t>(place);
    if (row.subPortfolio >= 0) row.subPortfolio = subPortfolioOf(from.subPortfolioIds[row.subPortfolio]);
    if (row.kind == CountedTransactions::Kind::Dividend) {
      out_.payments.push_back(from.payments[row.payment]);
      row.payment = static_cast<std::uint32_t>(out_.payments.size() - 1);
    }
    out_.rows.push_back(row);
    out_.rowids.push_back(from.rowids[i]);
  }

 private:
  std::uint32_t assetOf(std::string_view assetId) {
    // An asset's transactions tend to come together: its place is usually the one of the row before.
    if (out_.assetIds.empty() || assetId != lastAssetId_) {
      lastAssetId_.assign(assetId);
      auto it = assetPlaces_.find(lastAssetId_);
      if (it == assetPlaces_.end()) {
        it = assetPlaces_.emplace(lastAssetId_, static_cast<std::uint32_t>(out_.assetIds.size())).first;
        out_.assetIds.push_back(lastAssetId_);
      }
      lastAsset_ = it->second;
    }
    return lastAsset_;
  }
  std::int32_t subPortfolioOf(std::string_view id) {
    for (std::size_t i = 0; i < out_.subPortfolioIds.size(); ++i)  // a few at most
      if (out_.subPortfolioIds[i] == id) return static_cast<std::int32_t>(i);
    out_.subPortfolioIds.emplace_back(id);
    return static_cast<std::int32_t>(out_.subPortfolioIds.size() - 1);
  }

  CountedTransactions& out_;
  const bool scoped_;
  std::unordered_map<std::string, std::uint32_t> assetPlaces_;
  std::string lastAssetId_;
  std::uint32_t lastAsset_ = 0;
  // Per read that rows are taken from (two at most), the places of its assets here by their place
  // there (-1: not yet known).
  std::vector<std::pair<const CountedTransactions*, std::vector<std::int64_t>>> places_;
};

}  // namespace

CountedTransactions readCountedTransactions(const sqlite::Connection& db, bool scoped) {
  db::Query q(db, (std::string(countedColumns(scoped)) + "ORDER BY rowid").c_str());
  CountedTransactions out;
  // Room for as many rows as the last read found: growing the list would move each row many times.
  static std::size_t lastCount = 0;
  out.rows.reserve(lastCount);
  out.rowids.reserve(lastCount);
  CountedReader reader(out, scoped);
  while (q.step()) reader.add(q);
  lastCount = out.rows.size();
  return out;
}

std::optional<CountedTransactions> updateCountedTransactions(const sqlite::Connection& db,
                                                             const CountedTransactions& kept, bool scoped,
                                                             const std::vector<std::int64_t>& written) {
  if (kept.rowids.size() != kept.rows.size() || !db::fewWritten(written.size(), kept.rows.size())) return std::nullopt;
  const std::vector<std::int64_t> ids = db::ascending(written);
  // The written rows the report counts as they are now (a deleted one is not there).
  CountedTransactions fresh;
  {
    CountedReader reader(fresh, scoped);
    db::Query q(db, (std::string(countedColumns(scoped)) + "AND rowid = ?").c_str(), sqlite::kKept);
    for (std::int64_t rowid : ids) {
      q.reset();
      q.bind(1, rowid);
      if (q.step()) reader.add(q);
    }
  }
  CountedTransactions out;
  out.rows.reserve(kept.rows.size() + fresh.rows.size());
  out.rowids.reserve(out.rows.capacity());
  CountedReader reader(out, scoped);
  db::mergeByRowid(
      kept.rowids, ids, fresh.rowids, [&](std::size_t i) { reader.add(kept, i); },
      [&](std::size_t j) { reader.add(fresh, j); });
  return out;
}

namespace {

// Hands the builder the transactions it counts; the payments it was given point into the answer,
// which is kept until the report is made.
std::shared_ptr<const CountedTransactions> readTransactions(const sqlite::Connection& db, ReportBuilder& builder) {
  const bool scoped = builder.scoped();
  // After a change only the rows written are read again.
  auto stored = db.remembered<CountedTransactions>(
      scoped ? "dividends.transactions.scoped" : "dividends.transactions", {"transactions"},
      [&db, scoped] { return readCountedTransactions(db, scoped); },
      [&db, scoped](const CountedTransactions& kept, const std::vector<std::int64_t>& written) {
        return updateCountedTransactions(db, kept, scoped, written);
      });
  std::vector<const Asset*> assets;
  assets.reserve(stored->assetIds.size());
  for (const std::string& id : stored->assetIds) assets.push_back(builder.asset(id));
  for (const CountedTransactions::Row& row : stored->rows) {
    const Asset* asset = assets[row.asset];
    if (scoped && !builder.inScope(asset, row.subPortfolio < 0 ? std::nullopt
                                                               : std::optional<std::string_view>(
                                                                     stored->subPortfolioIds[row.subPortfolio])))
      continue;
    auto day = builder.counted(asset, row.date);
    if (!day) continue;
    if (row.kind == CountedTransactions::Kind::Dividend) {
      const CountedTransactions::Payment& p = stored->payments[row.payment];
      builder.addDividend(
          {asset, p.id, p.accountId, p.currency, row.date, *day, row.quantity, p.price, p.fxRate, p.fee});
    } else {
      builder.addChange(asset, *day, row.quantity, row.kind == CountedTransactions::Kind::Decrease);
    }
  }
  return stored;
}

// NBP mid rates looked up in the stored history as the history index answers them (the newest on or
// before a day; a cached current rate counts after the last stored day), one query per currency and
// day asked: a report asks for a few hundred days, not for the whole history. A look-up is mostly
// SQLite's search, so the rest is kept small: the few currencies in a list, days asked as numbers,
// the statement's texts bound without a copy.
class StoredRates {
 public:
  StoredRates(const sqlite::Connection& db, std::int64_t localOffsetMinutes)
      : db_(db),
        offset_(localOffsetMinutes),
        newest_(db, "SELECT mid FROM fx_history WHERE currency = ? AND date <= ? ORDER BY date DESC LIMIT 1",
                sqlite::kKept) {}

  std::optional<Decimal> fxMid(std::string_view currency, std::string_view date) {
    if (currency == "PLN") return Decimal(1);
    Currency& known = currencyOf(currency);
    const std::int32_t key = history::dayKey(date);
    if (key != 0) {
      if (auto it = known.byDay.find(key); it != known.byDay.end()) return it->second;
    } else if (auto it = known.memo.find(date); it != known.memo.end()) {
      return it->second;
    }
    std::optional<Decimal> rate;
    if (known.cachedDay && *known.cachedDay <= date) {
      rate = known.cachedRate;
    } else {
      newest_.reset();
      // Both texts outlive the step: the currency's code is kept with it, the day is the caller's.
      newest_.bindInPlace(1, known.code);
      newest_.bindInPlace(2, date);
      if (newest_.step() && newest_.isNumber(0)) rate = finiteDecimal(newest_.real(0));
    }
    if (key != 0)
      known.byDay.emplace(key, rate);
    else
      known.memo.emplace(std::string(date), rate);
    return rate;
  }

 private:
  struct Currency {
    std::string code;
    std::optional<std::string> cachedDay;  // set when the cached rate counts after the stored ones
    std::optional<Decimal> cachedRate;
    std::unordered_map<std::int32_t, std::optional<Decimal>> byDay;   // by day asked (YYYY-MM-DD)
    std::map<std::string, std::optional<Decimal>, std::less<>> memo;  // by any other text asked
  };
  // A stored number as a decimal; a value that is not finite, or not above zero, is no rate (a zero
  // would make a payment worth nothing without marking it, as the returns and NBP look-ups pass it over).
  static std::optional<Decimal> finiteDecimal(double value) {
    Decimal out;
    if (Decimal::fromDouble(value, out) != Decimal::Parsed::Ok || out.sign() <= 0) return std::nullopt;
    return out;
  }
  static std::optional<Decimal> decimalOf(const Json& value) {
    if (!value.is_number()) return std::nullopt;
    return finiteDecimal(value.get<double>());
  }
  Currency& currencyOf(std::string_view currency) {
    for (auto& known : currencies_)
      if (known->code == currency) return *known;
    std::string code(currency);
    Currency known;
    if (!cache_)
      cache_.emplace(db_,
                     "SELECT price, timestamp, as_of_date, (SELECT MAX(date) FROM fx_history WHERE currency = ?2) "
                     "FROM market_cache WHERE ticker = ?1",
                     sqlite::kKept);
    cache_->reset();
    cache_->bind(1, code + "PLN=X");
    cache_->bind(2, code);
    if (cache_->step()) {
      std::optional<std::string> day;
      if (cache_->column(2).is_string()) {
        day = cache_->column(2).get<std::string>();
      } else if (cache_->column(1).is_number_integer()) {
        try {
          day = dates::todayLocal(cache_->column(1).get<std::int64_t>(), offset_);
        } catch (const std::exception&) {
          day.reset();
        }
      }
      std::optional<std::string> lastStored;
      if (cache_->column(3).is_string()) lastStored = cache_->column(3).get<std::string>();
      auto rate = decimalOf(cache_->column(0));
      if (day && history::dayKey(*day) != 0 && rate && (!lastStored || *lastStored < *day)) {
        known.cachedDay = day;
        known.cachedRate = rate;
      }
    }
    known.code = std::move(code);
    currencies_.push_back(std::make_unique<Currency>(std::move(known)));
    return *currencies_.back();
  }

  const sqlite::Connection& db_;
  std::int64_t offset_;
  db::Query newest_;
  std::optional<sqlite::Statement> cache_;
  std::vector<std::unique_ptr<Currency>> currencies_;  // a few, looked for in turn
};

// The records the report reads whole: accounts, assets and the assets' own dividend per share.
struct StoredRecords {
  std::vector<Account> accounts;
  std::vector<Asset> assets;
  std::unordered_map<std::string, Json> perShare;  // the raw metadata value, where an asset has one
};

StoredRecords readRecords(const sqlite::Connection& db) {
  StoredRecords records{valuation::loadAccounts(db), valuation::loadAssets(db), {}};
  sqlite::Statement stmt(db, "SELECT id, metadata FROM assets WHERE metadata LIKE '%dividendPerShare%'", sqlite::kKept);
  while (stmt.step()) {
    Json metadata = stmt.column(1);
    if (!metadata.is_string() || !stmt.column(0).is_string()) continue;
    Json parsed = parseJsonBounded(metadata.get_ref<const std::string&>());
    if (parsed.is_object() && parsed.contains("dividendPerShare"))
      records.perShare.emplace(stmt.column(0).get<std::string>(), parsed["dividendPerShare"]);
  }
  return records;
}

// The report's figures from the stored records, handed to `shape` while the records and the builder
// they point into are alive.
template <typename Shape>
auto shapeStoredFigures(const sqlite::Connection& db, const std::optional<std::string>& subPortfolioId,
                        std::string_view today, std::int64_t localOffsetMinutes, Shape shape) {
  const StoredRecords records = readRecords(db);
  const std::string day(today);
  ReportBuilder builder(records.accounts, records.assets, subPortfolioId, day);
  const auto transactions = readTransactions(db, builder);
  StoredRates rates(db, localOffsetMinutes);
  return shape(builder.finish(
      records.perShare, [&](std::string_view currency, std::string_view date) { return rates.fxMid(currency, date); }));
}

}  // namespace

DividendReport readDividendReport(const sqlite::Connection& db, const std::optional<std::string>& subPortfolioId,
                                  std::string_view today, std::int64_t localOffsetMinutes) {
  return shapeStoredFigures(db, subPortfolioId, today, localOffsetMinutes,
                            [](Figures figures) { return toReport(std::move(figures)); });
}

std::string readDividendReportText(const sqlite::Connection& db, const std::optional<std::string>& subPortfolioId,
                                   std::string_view today, std::int64_t localOffsetMinutes) {
  return shapeStoredFigures(db, subPortfolioId, today, localOffsetMinutes,
                            [](const Figures& figures) { return ReportText().write(figures); });
}

}  // namespace vexilor::dividends
