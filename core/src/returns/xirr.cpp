// The money-weighted rate: Newton's method from 0.1, then bisection, every step in 20-digit decimals.
//
// The answer is the one the decimal steps give, digit for digit, but most of those steps only decide
// a branch: whether Newton's next rate leaves the bounds, whether its step is below the tolerance, on
// which side of zero the net present value at a bisection midpoint lies. Each such decision is first
// worked out in doubles with a bound on how far the decimal value can lie from the double one; only a
// decision that bound leaves open is worked out in decimals. So when Newton's method is foreseen to
// fail, none of its steps is taken in decimals, and the bisection takes only its midpoints in
// decimals (exactly as before), with the sign of each midpoint's value taken from doubles.
#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "returns/decimal_pow.h"
#include "returns/returns.h"

namespace vexilor::returns {
namespace {

const Decimal& xirrLower() {
  static const Decimal v = Decimal::fromText("-0.9999");
  return v;
}
const Decimal& xirrUpper() {
  static const Decimal v(100);
  return v;
}
const Decimal& xirrTolerance() {
  static const Decimal v = Decimal::fromText("1e-10");
  return v;
}
constexpr int kXirrIterations = 100;
constexpr double kLower = -0.9999, kUpper = 100, kTolerance = 1e-10;

struct TimedFlow {
  Decimal amount;
  std::int64_t days = 0;  // from the first flow
  double a = 0;           // the amount as a double
  double years = 0;
};

// What the decimal steps need of each flow, made the first time they are taken.
struct ExactFlow {
  Exponent t;       // years from the first flow
  Decimal tAmount;  // -t x amount, the same in every step
};

// NPV at r, and its slope when asked for, in decimals.
Decimal npvAt(const std::vector<TimedFlow>& flows, std::vector<ExactFlow>& exact, const Decimal& r, Decimal* slope) {
  if (exact.empty()) {
    exact.reserve(flows.size());
    for (const TimedFlow& f : flows) {
      Decimal t = Decimal(f.days) / Decimal(kAnnualisationDays);
      exact.push_back({Exponent(t), -t * f.amount});
    }
  }
  Decimal onePlusR = Decimal(1) + r;
  PowerOf power(onePlusR);
  Decimal npv, d;
  for (std::size_t i = 0; i < flows.size(); ++i) {
    Decimal p = power.to(exact[i].t);
    npv = npv + flows[i].amount / p;
    if (slope) d = d + exact[i].tAmount / (p * onePlusR);
  }
  if (slope) *slope = d;
  return npv;
}

// ---------------------------------------------------------------------------------------------
// The same sums in doubles, with bounds.

constexpr double kEpsilon = std::numeric_limits<double>::epsilon() / 2;  // a double's relative rounding
// Each decimal operation's relative rounding (half a unit of the 20th digit) with room to spare, and
// the factor by which the double bounds below are widened against the library's exp and log being
// off by more than their half unit.
constexpr double kDecimalRounding = 1e-19;
constexpr double kSafety = 8;

struct Estimate {
  double npv = 0, npvError = 0;
  double slope = 0, slopeError = 0;
};

// NPV (and slope) at the base b = 1 + r in doubles. The errors bound how far the decimal sums at any
// decimal base within `baseError` of b can lie from them. False when doubles cannot say (a term out
// of the doubles' comfortable range, or a base error too large for the bound's first-order reasoning).
bool estimateAt(const std::vector<TimedFlow>& flows, double b, double baseError, bool withSlope, Estimate& out) {
  if (!(b > 0) || !std::isfinite(b)) return false;
  double lnB = std::log(b);
  double n = static_cast<double>(flows.size());
  double npv = 0, absSum = 0, roundoff = 0, firstOrder = 0;
  double slope = 0, slopeAbsSum = 0, slopeRoundoff = 0, secondOrder = 0;
  double maxYears = 0;
  for (const TimedFlow& f : flows) {
    double x = f.years * lnB;
    double p = std::exp(-x);  // b^-t
    if (!(p > 1e-280 && p < 1e280)) return false;
    double term = f.a * p;
    double absTerm = std::fabs(term);
    npv += term;
    absSum += absTerm;
    // ln b, t and the amount each off by a double's rounding, exp by its own: relative to the term.
    roundoff += absTerm * (3 * std::fabs(x) + f.years + 4);
    // How much the term moves with the base: t |term| / b per unit.
    firstOrder += f.years * absTerm;
    if (withSlope) {
      double s = -f.years * term / b;
      double absS = std::fabs(s);
      slope += s;
      slopeAbsSum += absS;
      slopeRoundoff += absS * (3 * std::fabs(x) + f.years + 8);
      secondOrder += f.years * (f.years + 1) * absTerm;
    }
    maxYears = std::max(maxYears, f.years);
  }
  // The base is known to within baseError: the terms move by at most t x baseError / b relative, to
  // first order; keep that far below one so that the second order cannot matter.
  if (maxYears * baseError / b > 1e-6) return false;
  double growth = 1 + 1e-5;
  out.npv = npv;
  out.npvError = kSafety * kEpsilon * (roundoff + n * absSum) + (n + 3) * kDecimalRounding * absSum +
                 growth * firstOrder / b * baseError;
  if (withSlope) {
    out.slope = slope;
    out.slopeError = kSafety * kEpsilon * (slopeRoundoff + n * slopeAbsSum) + (n + 4) * kDecimalRounding * slopeAbsSum +
                     growth * secondOrder / (b * b) * baseError;
  }
  return std::isfinite(out.npv) && std::isfinite(out.npvError) && std::isfinite(out.slope) &&
         std::isfinite(out.slopeError);
}

// The decimal's value as a double and how far the two may lie apart.
double doubleOf(const Decimal& v, double& error) {
  double d = v.toDouble();
  error = std::fabs(d) * kEpsilon;
  return d;
}

enum class Foreseen { Returns, Fails, Unknown };

// Follows Newton's decimal steps from 0.1 in doubles, keeping a bound on how far the decimal rate can
// be from the double one, and tells whether they end in a rate, fail (a step out of the bounds or 100
// steps without converging), or cannot be told apart from the other outcome.
Foreseen foreseeNewton(const std::vector<TimedFlow>& flows) {
  double r = 0.1, error = 0.1 * kEpsilon;
  for (int i = 0; i < kXirrIterations; ++i) {
    double b = 1 + r;
    // 1 + r is rounded to 20 digits in decimals, and again here.
    double baseError = error + std::fabs(b) * (kDecimalRounding + kEpsilon);
    Estimate e;
    if (!estimateAt(flows, b, baseError, true, e)) return Foreseen::Unknown;
    // A slope that could be zero (or not finite) in decimals stops Newton there.
    double slopeFloor = std::fabs(e.slope) - 2 * e.slopeError;
    if (!(slopeFloor > 0)) return Foreseen::Unknown;
    double step = e.npv / e.slope;
    double stepError = (e.npvError + std::fabs(step) * e.slopeError) / slopeFloor +
                       std::fabs(step) * (4 * kEpsilon + kDecimalRounding);
    double next = r - step;
    double nextError = error + stepError + std::fabs(next) * (2 * kEpsilon + kDecimalRounding);
    if (!std::isfinite(next) || !std::isfinite(nextError)) return Foreseen::Unknown;
    double margin = 2 * nextError + 4 * kEpsilon;
    if (std::fabs(next - kLower) <= margin * std::fabs(kLower) + margin) return Foreseen::Unknown;
    if (std::fabs(next - kUpper) <= margin * kUpper + margin) return Foreseen::Unknown;
    if (next <= kLower || next > kUpper) return Foreseen::Fails;
    double change = std::fabs(next - r);
    double changeError = nextError + error + change * (2 * kEpsilon + kDecimalRounding);
    if (std::fabs(change - kTolerance) <= 2 * changeError + kTolerance * 4 * kEpsilon) return Foreseen::Unknown;
    if (change < kTolerance) return Foreseen::Returns;
    r = next;
    error = nextError;
  }
  return Foreseen::Fails;
}

// The sign of the decimal NPV at r: from doubles when their bound settles it, else from decimals
// (which may throw as the decimal steps do).
int npvSign(const std::vector<TimedFlow>& flows, std::vector<ExactFlow>& exact, const Decimal& r) {
  Decimal onePlusR = Decimal(1) + r;
  double baseError = 0;
  double b = doubleOf(onePlusR, baseError);
  Estimate e;
  if (estimateAt(flows, b, baseError, false, e) && std::fabs(e.npv) > 2 * e.npvError) return e.npv > 0 ? 1 : -1;
  return npvAt(flows, exact, r, nullptr).sign();
}

std::optional<Decimal> solve(std::vector<Flow> flows, bool foresee) {
  if (flows.size() < 2) return std::nullopt;
  std::stable_sort(flows.begin(), flows.end(), [](const Flow& a, const Flow& b) { return a.date < b.date; });
  bool positive = false, negative = false;
  for (const Flow& f : flows) {
    positive = positive || f.amount.sign() > 0;
    negative = negative || f.amount.sign() < 0;
  }
  if (!positive || !negative || flows.front().date == flows.back().date) return std::nullopt;
  std::vector<TimedFlow> timed;
  std::vector<ExactFlow> exact;
  timed.reserve(flows.size());
  for (const Flow& f : flows) {
    std::int64_t days = f.date - flows.front().date;
    double years = static_cast<double>(days) / kAnnualisationDays;
    double a = f.amount.toDouble();
    // An amount a double holds only roughly (beyond its range, or subnormal) would escape the bounds.
    if (!f.amount.isZero() && !(std::fabs(a) > 1e-250 && std::fabs(a) < 1e250)) foresee = false;
    timed.push_back({f.amount, days, a, years});
  }

  // Newton's method; any step that leaves the bounds or the decimal's range hands over to bisection.
  if (!foresee || foreseeNewton(timed) != Foreseen::Fails) {
    try {
      Decimal r = Decimal::fromText("0.1");
      for (int i = 0; i < kXirrIterations; ++i) {
        Decimal slope;
        Decimal npv = npvAt(timed, exact, r, &slope);
        if (slope.isZero()) break;
        Decimal next = r - npv / slope;
        if (next <= xirrLower() || next > xirrUpper()) break;
        if ((next - r).abs() < xirrTolerance()) return next;
        r = next;
      }
    } catch (const Decimal::NonFiniteError&) {
    } catch (const std::domain_error&) {
    }
  }

  // Bisection: the midpoints in decimals; of each midpoint's NPV only its sign (or being zero) counts.
  auto signAt = [&](const Decimal& r) {
    return foresee ? npvSign(timed, exact, r) : npvAt(timed, exact, r, nullptr).sign();
  };
  try {
    Decimal lo = xirrLower(), hi = xirrUpper();
    int signLo = signAt(lo);
    if (signLo == 0) return lo;
    int signHi = signAt(hi);
    if (signHi == 0) return hi;
    if (signLo == signHi) return std::nullopt;
    const Decimal two(2);
    for (int i = 0; i < kXirrIterations; ++i) {
      Decimal mid = (lo + hi) / two;
      int signMid = signAt(mid);
      if (signMid == 0 || (hi - lo) / two < xirrTolerance()) return mid;
      if (signLo != signMid) {
        hi = mid;
      } else {
        lo = mid;
        signLo = signMid;
      }
    }
  } catch (const Decimal::NonFiniteError&) {
  } catch (const std::domain_error&) {
  }
  return std::nullopt;
}

}  // namespace

std::optional<Decimal> xirr(std::vector<Flow> flows) { return solve(std::move(flows), true); }

std::optional<Decimal> xirrInDecimals(std::vector<Flow> flows) { return solve(std::move(flows), false); }

}  // namespace vexilor::returns
