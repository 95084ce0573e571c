// Returns: the performance of a period with the benchmark and the contributions, in one call.
//
//   returns.performance (read)  {subPortfolioId?, period, today, localOffsetMinutes?, now?} -> {result, all,
//                               contributions: {result, quality, gaps}, sourceless, lamp, benchmark}
//                               (now: the instant whose needed history series, with their download
//                               state, join the lamp and the benchmark's status)
//   returns.xirr        (plain) {flows: [{date, amount}], repeat?} -> rate | null
//   returns.twr         (plain) {start, days: [{flow, before?, after}], end?, repeat?} -> {factor, links}
//                               (repeat: the formula runs that many times on the arguments read once, so
//                               a benchmark times the formula rather than the reading of its JSON)
//   returns.annualize   (plain) {r, days, fromCumulative} -> decimal | null
//   returns.cpiGrowth   (plain) {from, to} -> decimal (months YYYY-MM, the active bond data's index)
#include <algorithm>
#include <memory>
#include <mutex>

#include "api/engine.h"
#include "api/json_writer.h"
#include "api/record_json.h"
#include "bonds/bonds_ops.h"
#include "db/typed_query.h"
#include "history/history.h"
#include "history/history_json.h"
#include "money/money.h"
#include "prices/price_routing.h"
#include "prices/price_store.h"
#include "returns/history_view.h"
#include "returns/returns.h"
#include "settings/settings.h"
#include "util/error.h"
#include "valuation/store.h"

namespace vexilor {
namespace {

using namespace returns;

Json dec(const std::optional<Decimal>& v) { return v ? Json(v->toString()) : Json(nullptr); }
Json day(const std::optional<DayNumber>& d) { return d ? Json(dayText(*d)) : Json(nullptr); }
Json text(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }
Json pln(const Decimal& v) { return Money::fromDecimal(v, "PLN").toJson(); }
Json age(const std::optional<std::int64_t>& v) { return v ? Json(*v) : Json(nullptr); }

Json gapsJson(const std::vector<PriceGap>& gaps) {
  Json out = Json::array();
  for (const auto& g : gaps)
    out.push_back({{"assetId", g.assetId},
                   {"ticker", g.ticker},
                   {"maxAgeDays", age(g.maxAgeDays)},
                   {"historyFrom", day(g.historyFrom)}});
  return out;
}

void writeDecimal(JsonWriter& w, const std::optional<Decimal>& v) {
  if (v)
    w.string(v->toString());
  else
    w.null();
}
void writeDay(JsonWriter& w, const std::optional<DayNumber>& d) {
  if (d)
    w.string(dayText(*d));
  else
    w.null();
}
void writePln(JsonWriter& w, const Decimal& v) { w.money(Money::fromDecimal(v, "PLN")); }
void writeStrings(JsonWriter& w, const std::vector<std::string>& list) {
  w.beginArray();
  for (const auto& s : list) {
    w.item();
    w.string(s);
  }
  w.endArray();
}

// A performance result as JSON text: its thousands of flows cost more as a tree of values than the
// computation of them.
std::string performanceText(const PerformanceResult& r) {
  JsonWriter w;
  w.out.reserve(64 + r.flows.size() * 56);
  w.beginObject();
  w.key("period");
  w.beginObject();
  w.key("id");
  w.string(r.period.id);
  w.key("start");
  w.string(dayText(r.period.start));
  w.key("end");
  w.string(dayText(r.period.end));
  w.key("days");
  w.integer(r.period.days);
  w.key("isShortened");
  w.boolean(r.period.isShortened);
  w.endObject();
  w.key("twr");
  writeDecimal(w, r.twr);
  w.key("twrAnnualized");
  writeDecimal(w, r.twrAnnualized);
  w.key("mwr");
  writeDecimal(w, r.mwr);
  w.key("mwrAnnualized");
  writeDecimal(w, r.mwrAnnualized);
  w.key("startValue");
  writePln(w, r.startValue);
  w.key("endValue");
  writePln(w, r.endValue);
  w.key("fallbacks");
  w.beginArray();
  for (const auto& f : r.fallbacks) {
    w.item();
    w.beginObject();
    w.key("assetId");
    w.string(f.assetId);
    w.key("ticker");
    w.string(f.ticker);
    w.key("reason");
    w.string(f.reason);
    w.endObject();
  }
  w.endArray();
  w.key("quality");
  w.string(r.quality);
  w.key("priceGaps");
  w.json(gapsJson(r.priceGaps));
  w.key("missingFx");
  writeStrings(w, r.missingFx);
  w.key("excludedBonds");
  writeStrings(w, r.excludedBonds);
  w.key("leftOut");
  w.integer(static_cast<std::int64_t>(r.leftOut));
  w.key("twrNegativeOn");
  writeDay(w, r.twrNegativeOn);
  w.key("twrMissing");
  w.optString(r.twrMissing);
  w.key("mwrMissing");
  w.optString(r.mwrMissing);
  w.key("flows");
  w.beginArray();
  for (const auto& f : r.flows) {
    w.item();
    w.beginObject();
    w.key("date");
    w.string(dayText(f.date));
    w.key("amount");
    w.string(f.amount.toString());
    w.endObject();
  }
  w.endArray();
  w.endObject();
  return std::move(w.out);
}

Json benchmarkJson(const BenchmarkResult& b) {
  return Json{{"ticker", b.ticker},
              {"baseDate", dayText(b.baseDate)},
              {"endDate", day(b.endDate)},
              {"cumulative", dec(b.cumulative)},
              {"annualized", dec(b.annualized)},
              {"diff", dec(b.diff)},
              {"diffCumulative", dec(b.diffCumulative)},
              {"quality", b.quality},
              {"maxAgeDays", age(b.maxAgeDays)},
              {"since", day(b.since)},
              {"status", b.status}};
}

Json contributionsJson(const ContributionsResult& c) {
  return Json{{"contributed", pln(c.contributed)},
              {"contributedReal", pln(c.contributedReal)},
              {"gain", pln(c.gain)},
              {"gainReal", pln(c.gainReal)},
              {"simpleReturn", dec(c.simpleReturn)},
              {"simpleReturnAnnualized", dec(c.simpleReturnAnnualized)},
              {"realReturn", dec(c.realReturn)},
              {"realReturnAnnualized", dec(c.realReturnAnnualized)},
              {"realApproximate", c.realApproximate},
              {"cpiThrough", monthText(c.cpiThrough)},
              {"cpiEstimated", c.cpiEstimated},
              {"missing", text(c.missing)},
              {"since", dayText(c.since)}};
}

// The lamp of the history behind the figures: the download state of each needed series (none when the
// caller gave no time), then the figures' own price gaps and currencies without a rate.
Json gapLamp(const PerformanceResult* r, const std::vector<history::HistorySeries>& series) {
  std::vector<history::PriceGap> gaps;
  std::vector<std::string> missingFx;
  if (r) {
    for (const auto& g : r->priceGaps) gaps.push_back({g.ticker, g.maxAgeDays});
    missingFx = r->missingFx;
  }
  return history::gapLampJson(history::syncGapLamp(series, gaps, missingFx));
}

// The benchmark's state: its downloads first (when known), then what the stored history can tell.
std::string benchmarkStatus(const BenchmarkResult& b, const std::vector<history::HistorySeries>& series,
                            const std::optional<DayNumber>& firstClose) {
  std::optional<std::string> first;
  if (firstClose) first = dayText(*firstClose);
  return history::benchmarkSyncStatus({b.status, b.ticker, dayText(b.baseDate)}, series, b.endCurrency.value_or(""),
                                      first);
}

// The inflation index of the active bond data, kept with the figures it was built from: another
// database's stored file may carry the same date with other figures, and the index must follow them.
// The data it came from is held too, so the same data is known without comparing the figures.
std::shared_ptr<const CpiIndex> cpiIndex(LogSink& log) {
  struct Kept {
    std::shared_ptr<const bonds::BondData> data;
    std::vector<std::pair<std::string, std::string>> figures;
    std::shared_ptr<const CpiIndex> index;
  };
  static Kept kept;
  auto data = bonds::activeBondData(&log);
  static const std::vector<std::pair<std::string, std::string>> kNone;
  const auto& figures = data ? data->inflation : kNone;
  if (!kept.index || (data != kept.data && figures != kept.figures)) {
    kept.index = std::make_shared<const CpiIndex>(data ? &data->inflation : nullptr);
    kept.figures = figures;
  }
  kept.data = data;
  return kept.index;
}

std::optional<std::string> optionalId(const Json& args) {
  Json v = argOptional(args, "subPortfolioId");
  if (v.is_null()) return std::nullopt;
  if (!v.is_string())
    throw CoreError(error_code::kInvalidArgument, "Argument subPortfolioId must be a string",
                    Json{{"subPortfolioId", "must be a string"}});
  return v.get<std::string>();
}

DayNumber dayArg(const Json& args, const char* name) {
  std::string t = argString(args, name);
  auto d = parseDay(t);
  if (!d) throw CoreError(error_code::kInvalidArgument, "Invalid date " + t, Json{{name, "must be YYYY-MM-DD"}});
  return *d;
}

Decimal decimalArg(const Json& args, const char* name) {
  std::optional<Decimal> v;
  try {
    v = decimalFromJson(argValue(args, name));
  } catch (const std::exception&) {
  }
  if (!v)
    throw CoreError(error_code::kInvalidArgument, std::string("Argument ") + name + " must be a finite number",
                    Json{{name, "must be a finite number"}});
  return *v;
}

// How many times a formula runs on its arguments (1 unless asked, at most a million).
std::int64_t repeatArg(const Json& args) {
  if (argOptional(args, "repeat").is_null()) return 1;
  std::int64_t n = argInt(args, "repeat");
  if (n < 1 || n > 1'000'000)
    throw CoreError(error_code::kInvalidArgument, "Argument repeat must be from 1 to 1000000",
                    Json{{"repeat", "out of range"}});
  return n;
}

std::string performanceOperation(Context& ctx, const Json& args) {
  std::string period = argString(args, "period");
  if (!isPeriodId(period))
    throw CoreError(error_code::kInvalidArgument, "Unknown period " + period, Json{{"period", "unknown"}});
  DayNumber today = dayArg(args, "today");
  Json offset = argOptional(args, "localOffsetMinutes");
  std::int64_t offsetMinutes = offset.is_number_integer() ? offset.get<std::int64_t>() : 0;
  std::optional<std::string> subPortfolioId = optionalId(args);
  Json nowArg = argOptional(args, "now");

  sqlite::Connection& db = ctx.db();
  auto accounts = valuation::loadAccounts(db);
  auto assets = valuation::loadAssets(db);
  // The dashboard asks for every period in a row, and the transactions and history change far less
  // often than that: each is made again only once its tables have changed, and then from the rows
  // written since (the closes and rates kept per table; the history made of them and the market cache).
  auto transactionsRead = db.remembered<ReturnsTransactions>(
      "returns.transactions", {"transactions"}, [&db] { return loadReturnsTransactions(db); },
      [&db](const ReturnsTransactions& kept, const std::vector<std::int64_t>& written) {
        return updateReturnsTransactions(db, kept, written);
      });
  auto closes = db.remembered<StoredSeries>(
      "returns.closes", {"price_history"}, [&db] { return StoredSeries::readCloses(db); },
      [&db](const StoredSeries& kept, const std::vector<std::int64_t>& written) {
        return StoredSeries::updateCloses(db, kept, written);
      });
  auto rates = db.remembered<StoredSeries>(
      "returns.rates", {"fx_history"}, [&db] { return StoredSeries::readRates(db); },
      [&db](const StoredSeries& kept, const std::vector<std::int64_t>& written) {
        return StoredSeries::updateRates(db, kept, written);
      });
  auto historyRead = db.remembered<StoredHistory>(
      "returns.history/" + std::to_string(offsetMinutes), {"price_history", "fx_history", "market_cache"},
      [&] { return StoredHistory::compose(*closes, *rates, db, offsetMinutes); });
  const std::vector<valuation::Transaction>& transactions = transactionsRead->rows;
  const StoredHistory& history = *historyRead;
  auto bondData = bonds::activeBondData(&ctx.log);
  // The series the history synchroniser needs at that time, with their download state (the same reading
  // its plans make, kept for them).
  std::vector<history::HistorySeries> series;
  if (!nowArg.is_null()) series = *history::rememberedNeededSeries(db, argInt(args, "now"), offsetMinutes);

  std::unordered_set<std::string> ownSourced;
  auto sources = market::loadPriceSources(db);
  for (const auto& a : assets) {
    Json asset = {{"ticker", a.ticker}, {"type", a.type}, {"metadata", {{"isManual", a.isManual}}}};
    if (market::priceRouteOf(asset, sources).kind == "own") ownSourced.insert(a.id);
  }

  PerformanceInput input;
  input.accounts = &accounts;
  input.assets = &assets;
  input.transactions = &transactions;
  input.subPortfolioId = subPortfolioId;
  input.period = period;
  input.today = today;
  input.history = &history;
  input.bondData = bondData.get();
  input.ownSourced = &ownSourced;

  std::optional<PerformanceResult> result = computePerformance(input);
  std::optional<PerformanceResult> recomputed;  // the whole history, when the period is not ALL
  if (period != "ALL") {
    PerformanceInput allInput = input;
    allInput.period = "ALL";
    recomputed = computePerformance(allInput);
  }
  const std::optional<PerformanceResult>& all = period == "ALL" ? result : recomputed;
  // The period's answer appears up to three times (as itself, as the whole history and as what the
  // benchmark was compared with): written once, copied where it repeats.
  std::string resultText = result ? performanceText(*result) : "null";

  Json contributions = {{"result", nullptr}, {"quality", "exact"}, {"gaps", Json::array()}};
  if (all) {
    auto cpi = cpiIndex(ctx.log);
    if (auto c = computeContributions(*all, *cpi, today)) contributions["result"] = contributionsJson(*c);
    contributions["quality"] = all->quality;
    contributions["gaps"] = gapsJson(all->priceGaps);
  }

  Json sourceless = Json::array();
  if (result)
    for (const auto& f : result->fallbacks)
      for (const auto& a : assets)
        if (a.id == f.assetId && !a.isManual) sourceless.push_back(a.name.empty() ? a.ticker : a.name);

  Json benchmark = nullptr;
  std::string portfolioText;
  if (result) {
    Json effective = settings::getEffectiveBenchmark(db, subPortfolioId ? Json(*subPortfolioId) : Json(nullptr));
    std::string ticker = effective["ticker"].get<std::string>();
    std::optional<DayNumber> firstClose = history.firstCloseDate(ticker);
    BenchmarkResult b = computeBenchmark(ticker, *result, history);
    std::optional<PerformanceResult> again;
    if (b.status == "no-base-close" && firstClose && *firstClose > b.baseDate &&
        *firstClose + 1 <= result->period.end) {
      PerformanceInput later = input;
      later.startOverride = *firstClose + 1;
      later.today = result->period.end;
      again = computePerformance(later);
      if (again) b = computeBenchmark(ticker, *again, history, firstClose);
    }
    benchmark = {{"ticker", ticker},
                 {"inherited", effective["inherited"]},
                 {"globalTicker", settings::getBenchmarkTicker(db)},
                 {"result", benchmarkJson(b)},
                 {"status", benchmarkStatus(b, series, firstClose)},
                 {"currency", text(b.endCurrency)},
                 {"firstClose", day(firstClose)}};
    portfolioText = again ? performanceText(*again) : resultText;
  }

  JsonWriter w;
  w.out.reserve(resultText.size() * 3 + 4096);
  w.beginObject();
  w.key("result");
  w.out += resultText;
  w.key("all");
  w.out += period == "ALL" ? resultText : all ? performanceText(*all) : "null";
  w.key("contributions");
  w.json(contributions);
  w.key("sourceless");
  w.json(sourceless);
  w.key("lamp");
  w.json(gapLamp(result ? &*result : nullptr, series));
  w.key("benchmark");
  if (result) {
    // The benchmark's fields, then the performance it was compared with, written as text.
    std::string fields = benchmark.dump(-1, ' ', false, Json::error_handler_t::replace);
    fields.pop_back();
    w.out += fields;
    w.out += ",\"portfolio\":";
    w.out += portfolioText;
    w.out += '}';
  } else {
    w.null();
  }
  w.endObject();
  return std::move(w.out);
}

}  // namespace

void registerReturnsOperations(Registry& registry) {
  registry.addText("returns.performance", Access::Read, performanceOperation);

  registry.add("returns.xirr", Access::Plain, [](Context&, const Json& args) {
    const Json& list = argValue(args, "flows");
    if (!list.is_array())
      throw CoreError(error_code::kInvalidArgument, "Argument flows must be a list", Json{{"flows", "must be a list"}});
    std::vector<Flow> flows;
    for (const auto& f : list) {
      if (!f.is_object()) throw CoreError(error_code::kInvalidArgument, "Each flow must be {date, amount}");
      flows.push_back({dayArg(f, "date"), decimalArg(f, "amount")});
    }
    std::optional<Decimal> rate;
    for (std::int64_t i = 0, n = repeatArg(args); i < n; ++i) rate = xirr(flows);
    return dec(rate);
  });

  registry.add("returns.twr", Access::Plain, [](Context&, const Json& args) {
    const Json& list = argValue(args, "days");
    if (!list.is_array())
      throw CoreError(error_code::kInvalidArgument, "Argument days must be a list", Json{{"days", "must be a list"}});
    std::vector<TwrDay> days;
    days.reserve(list.size());
    for (const auto& d : list) {
      if (!d.is_object()) throw CoreError(error_code::kInvalidArgument, "Each day must be {flow, before?, after}");
      TwrDay day{0, decimalArg(d, "flow"), std::nullopt, decimalArg(d, "after")};
      if (!argOptional(d, "before").is_null()) day.before = decimalArg(d, "before");
      days.push_back(std::move(day));
    }
    std::optional<Decimal> end;
    if (!argOptional(args, "end").is_null()) end = decimalArg(args, "end");
    Decimal start = decimalArg(args, "start");
    TwrChain chain;
    for (std::int64_t i = 0, n = repeatArg(args); i < n; ++i) chain = linkTimeWeighted(start, days, end);
    return Json{{"factor", chain.factor.toString()}, {"links", chain.links}};
  });

  registry.add("returns.annualize", Access::Plain, [](Context&, const Json& args) {
    std::int64_t days = argInt(args, "days");
    return dec(annualizeReturn(decimalArg(args, "r"), days, argFlag(args, "fromCumulative")));
  });

  registry.add("returns.cpiGrowth", Access::Plain, [](Context& ctx, const Json& args) {
    auto from = parseMonth(argString(args, "from"));
    auto to = parseMonth(argString(args, "to"));
    if (!from || !to) throw CoreError(error_code::kInvalidArgument, "Months must be YYYY-MM");
    return Json(cpiIndex(ctx.log)->growthSince(*from, *to).toString());
  });
}

}  // namespace vexilor
