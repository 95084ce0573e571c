// Returns of a portfolio over a period: time- and money-weighted, a benchmark over the same days,
// and contributions since the start in nominal and inflation-adjusted terms.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "bonds/bond_data.h"
#include "util/decimal.h"
#include "valuation/records.h"

namespace vexilor::returns {

// Days are UTC day numbers (days since 1970-01-01); months are year * 12 + month - 1.
using DayNumber = std::int64_t;
using MonthNumber = std::int64_t;

inline constexpr std::int64_t kAnnualisationDays = 365;

std::string dayText(DayNumber day);
std::optional<DayNumber> parseDay(std::string_view text);
DayNumber dayOfInstant(std::int64_t ms);
MonthNumber monthOfDay(DayNumber day);
std::string monthText(MonthNumber month);
std::optional<MonthNumber> parseMonth(std::string_view text);

// exact (0 to 7 days), approximate (8 to 35), hidden (older, or no price at all).
std::string_view priceAgeQuality(std::optional<std::int64_t> days);

// What the engine reads of the stored price and rate history.
struct Close {
  Decimal close;
  std::string currency;
  DayNumber date = 0;
};
// One ticker's closes walked forward through non-decreasing days: the answers of History::close,
// each found by stepping on from the day asked before instead of searching again.
class CloseCursor {
 public:
  virtual ~CloseCursor() = default;
  // The last close on or before the day, or null; valid until the next call.
  virtual const Close* at(DayNumber day) = 0;
  // Changes whenever the close answered last may differ from the one before it.
  virtual std::uint64_t stamp() const = 0;
};

class History {
 public:
  virtual ~History() = default;
  // The last close of a ticker on or before the day.
  virtual std::optional<Close> close(std::string_view ticker, DayNumber day) const = 0;
  // A cursor over the ticker's closes (by default one that asks close() for each day).
  virtual std::unique_ptr<CloseCursor> closeCursor(std::string_view ticker) const;
  // The last mid rate to PLN on or before the day; 1 for PLN.
  virtual std::optional<Decimal> fxMid(std::string_view currency, DayNumber day) const = 0;
  virtual std::optional<DayNumber> firstCloseDate(std::string_view ticker) const = 0;
  // The first rate dated after `after` and on or before `until`, with its day.
  virtual std::optional<std::pair<DayNumber, Decimal>> firstRateAfter(std::string_view currency, DayNumber after,
                                                                      DayNumber until) const = 0;
};

// YTD, 1Y, 3Y or ALL.
bool isPeriodId(std::string_view id);
// The nominal start of a period: YTD 1 January; 1Y and 3Y the day after the same calendar day one or
// three years before (29 February counting as 28 February first); ALL the first activity.
DayNumber periodStart(std::string_view period, DayNumber today, DayNumber firstActivity);

struct Period {
  std::string id;
  DayNumber start = 0;
  DayNumber end = 0;
  std::int64_t days = 0;  // from the base day to the end
  bool isShortened = false;
};

struct Flow {
  DayNumber date = 0;
  Decimal amount;
};

// The annual rate at which the flows' net present value is zero: Newton's method from 0.1, then
// bisection over (-0.9999, 100]. None for fewer than two flows, flows of one sign only, flows all on
// one day, or no root found.
std::optional<Decimal> xirr(std::vector<Flow> flows);
// The same with every step in decimals: xirr foresees in doubles the steps that only decide a branch.
// Both answer the same digits (tests compare them).
std::optional<Decimal> xirrInDecimals(std::vector<Flow> flows);

// The chain of the time-weighted return: one day per net external flow (oldest first) with the value
// just before it (needed when the previous value is not zero and the flow is positive) and after it,
// then the end value unless the last flow day is the end. Answers the growth factor and how many
// periods it links; before + flow of zero (a negative value before) adds no link of its own.
struct TwrDay {
  DayNumber date = 0;
  Decimal flow;
  std::optional<Decimal> before;
  Decimal after;
};
struct TwrChain {
  Decimal factor{1};
  int links = 0;
};
TwrChain linkTimeWeighted(const Decimal& start, const std::vector<TwrDay>& days, const std::optional<Decimal>& end);

// A cumulative return over `days` as a yearly one (fromCumulative), or a yearly rate as the
// cumulative return over `days`. None when 1 + r is not above zero or days is not above zero.
std::optional<Decimal> annualizeReturn(const Decimal& r, std::int64_t days, bool fromCumulative);

// Rates to PLN at a day for the engine, with the fall-forward to the period's first later rate.
class FxResolver {
 public:
  FxResolver(const History& history, DayNumber periodEnd) : history_(&history), end_(periodEnd) {}
  // PLN per unit; 0 when no rate can be found at all (the resolver is then unavailable).
  Decimal rate(std::string_view currency, DayNumber day);
  const std::vector<std::string>& missing() const { return missing_; }
  bool isUnavailable() const { return unavailable_; }

 private:
  const History* history_;
  DayNumber end_;
  std::vector<std::string> missing_;
  std::map<std::string, std::optional<Decimal>, std::less<>> forward_;
  bool unavailable_ = false;
};

struct Fallback {
  std::string assetId, ticker, reason;
};
struct PriceGap {
  std::string assetId, ticker;
  std::optional<std::int64_t> maxAgeDays;
  std::optional<DayNumber> historyFrom;
};

struct PerformanceResult {
  Period period;
  std::optional<Decimal> twr, twrAnnualized, mwr, mwrAnnualized;
  Decimal startValue, endValue;
  std::vector<Fallback> fallbacks;
  std::string quality = "exact";
  std::vector<PriceGap> priceGaps;
  std::vector<std::string> missingFx;
  std::vector<std::string> excludedBonds;
  std::size_t leftOut = 0;  // in-scope damaged rows (isDamagedRow) left out
  std::optional<DayNumber> twrNegativeOn;
  std::optional<std::string> twrMissing, mwrMissing;
  std::vector<Flow> flows;
};

struct PerformanceInput {
  const std::vector<valuation::Account>* accounts = nullptr;
  const std::vector<valuation::Asset>* assets = nullptr;
  const std::vector<valuation::Transaction>* transactions = nullptr;
  std::optional<std::string> subPortfolioId;
  std::string period = "ALL";
  DayNumber today = 0;
  const History* history = nullptr;
  const bonds::BondData* bondData = nullptr;  // none: no bond series is known
  // Assets whose price route is an own price source (by id).
  const std::unordered_set<std::string>* ownSourced = nullptr;
  std::optional<DayNumber> startOverride;
};

// None when nothing at all is there to measure.
std::optional<PerformanceResult> computePerformance(const PerformanceInput& input);

struct BenchmarkResult {
  std::string ticker;
  DayNumber baseDate = 0;
  std::optional<DayNumber> endDate;
  std::optional<Decimal> cumulative, annualized, diff, diffCumulative;
  std::string quality = "hidden";
  std::optional<std::int64_t> maxAgeDays;
  std::optional<DayNumber> since;
  std::string status;  // ok, no-base-close, no-fx
  std::optional<std::string> endCurrency;
};
BenchmarkResult computeBenchmark(const std::string& ticker, const PerformanceResult& performance,
                                 const History& history, std::optional<DayNumber> since = std::nullopt);

// Yearly consumer-price inflation in percent, for months before the monthly series.
struct YearlyCpi {
  int year;
  std::string_view percent;
};
inline constexpr YearlyCpi kCpiYearlyFallback[] = {
    {2000, "10.1"}, {2001, "5.5"}, {2002, "1.9"}, {2003, "0.8"},  {2004, "3.5"},  {2005, "2.1"},
    {2006, "1.0"},  {2007, "2.5"}, {2008, "4.2"}, {2009, "3.5"},  {2010, "2.6"},  {2011, "4.3"},
    {2012, "3.7"},  {2013, "0.9"}, {2014, "0.0"}, {2015, "-0.9"}, {2016, "-0.6"}, {2017, "2.0"}};
inline constexpr std::string_view kCpiFirstMonth = "2000-01";
inline constexpr int kCpiSeriesShiftMonths = -2;

// Price growth between months from the bond data's monthly inflation (moved two months earlier),
// the yearly table before it and the last figure after it.
class CpiIndex {
 public:
  // series: month -> year-on-year percent, as the bond data holds it; none or empty: no series.
  explicit CpiIndex(const std::vector<std::pair<std::string, std::string>>* series);
  // The product over the months after `from` up to and including `to` of (1 + figure / 100)^(1/12).
  Decimal growthSince(MonthNumber from, MonthNumber to) const;
  MonthNumber latestMonth() const { return last_; }
  MonthNumber approximateBefore() const { return first_; }
  MonthNumber firstMonth() const;
  Decimal figure(MonthNumber month) const;

 private:
  Decimal monthlyFactor(MonthNumber month) const;
  MonthNumber first_ = 0, last_ = 0;
  std::vector<Decimal> values_;                     // first_..last_
  mutable std::map<std::string, Decimal> factors_;  // by figure text
  mutable std::map<std::pair<MonthNumber, MonthNumber>, Decimal> growth_;
};

struct ContributionsResult {
  Decimal contributed, contributedReal, gain, gainReal;
  std::optional<Decimal> simpleReturn, simpleReturnAnnualized, realReturn, realReturnAnnualized;
  bool realApproximate = false;
  MonthNumber cpiThrough = 0;
  bool cpiEstimated = false;
  std::optional<std::string> missing;  // no-fx, excluded-bonds, non-positive-contribution
  DayNumber since = 0;
};
std::optional<ContributionsResult> computeContributions(const PerformanceResult& all, const CpiIndex& cpi,
                                                        DayNumber today);

}  // namespace vexilor::returns
