// The bond data file read into series records and inflation, with the texts kept beside their decimals.
#include "bonds/bond_data.h"

#include <algorithm>
#include <charconv>
#include <set>

#include "dates/dates.h"

namespace vexilor::bonds {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Checks `count` characters starting at `from` with no bounds check, so each caller tests the
// text's length first; the `&&` chains in the callers do that before any call here.
bool digits(std::string_view text, std::size_t from, std::size_t count) {
  for (std::size_t i = from; i < from + count; ++i)
    if (!isDigit(text[i])) return false;
  return true;
}

}  // namespace

// Fills each period's fraction and growth, then builds compounded, where entry 0 is 100 and entry
// k is entry k-1 times period k's growth. For rates 5 and 6 the chain is 100, 105, 111.3. A gap at
// period 3 stops it at entry 2, even when later periods have rates.
void BondSeries::prepare() {
  for (BondPeriod& period : periods) {
    period.fraction = period.rate / Decimal(100);
    period.growth = Decimal(1) + period.fraction;
  }
  // assign(1, ...) drops any earlier chain, so calling prepare again rebuilds it from the current
  // rates.
  compounded.assign(1, Decimal(100));
  for (std::int64_t k = 1; k <= periodsTotal; ++k) {
    const BondPeriod* period = periodOf(k);
    if (!period) break;
    compounded.push_back(compounded.back() * period->growth);
  }
}

// Searches in file order, so with a repeated period number the first one listed wins;
// checkSeriesRules reports such repeats.
const BondPeriod* BondSeries::periodOf(std::int64_t n) const {
  for (const BondPeriod& period : periods)
    if (period.n == n) return &period;
  return nullptr;
}

const BondSeries* BondData::find(std::string_view code) const {
  auto it = series.find(code);
  return it == series.end() ? nullptr : &it->second;
}

bool isDayText(std::string_view t) {
  return t.size() == 10 && digits(t, 0, 4) && t[4] == '-' && digits(t, 5, 2) && t[7] == '-' && digits(t, 8, 2);
}

bool isMonthText(std::string_view t) { return t.size() == 7 && digits(t, 0, 4) && t[4] == '-' && digits(t, 5, 2); }

bool isCalendarDay(std::string_view t) { return isDayText(t) && dates::parseCalendarDate(t).has_value(); }

// Appending "-01" reuses the day check, so a month is real exactly when its first day is;
// "2026-13" fails because "2026-13-01" does.
bool isCalendarMonth(std::string_view t) { return isMonthText(t) && isCalendarDay(std::string(t) + "-01"); }

// Accepts "-0", "12" and "4.10"; refuses "", "-", "1.", ".5" and "+1", because digits are required
// before the point and, when there is a point, after it.
bool isDecimalText(std::string_view t) {
  std::size_t i = 0;
  if (i < t.size() && t[i] == '-') ++i;
  std::size_t start = i;
  while (i < t.size() && isDigit(t[i])) ++i;
  if (i == start) return false;
  if (i == t.size()) return true;
  if (t[i] != '.') return false;
  std::size_t fraction = ++i;
  while (i < t.size() && isDigit(t[i])) ++i;
  return i > fraction && i == t.size();
}

bool isSeriesCode(std::string_view t) {
  if (t.size() != 7) return false;
  for (std::size_t i = 0; i < 3; ++i)
    if (t[i] < 'A' || t[i] > 'Z') return false;
  return digits(t, 3, 4);
}

std::string_view modelName(BondModel model) {
  return model == BondModel::AnnualPayout ? "ANNUAL_PAYOUT" : "CAPITALIZING";
}

void checkSeriesRules(const BondSeries& record, std::string_view path, std::vector<Problem>& problems) {
  std::string base(path);
  // The first three characters of the code must equal the type, so EDO0127 must carry type EDO.
  if (record.series.substr(0, 3) != record.type)
    problems.push_back({base + ".type", "Type " + record.type + " does not match series " + record.series});
  // Comparing the two flags requires both or neither: a COI must be ANNUAL_PAYOUT, and every other
  // type must be CAPITALIZING.
  if ((record.type == "COI") != (record.model == BondModel::AnnualPayout))
    problems.push_back(
        {base + ".model", "Model " + std::string(modelName(record.model)) + " does not match type " + record.type});
  if (record.type == "TOS" && record.margin) problems.push_back({base + ".margin", "Fixed-rate TOS has no margin"});
  std::set<std::int64_t> seen;
  for (std::size_t i = 0; i < record.periods.size(); ++i) {
    std::int64_t n = record.periods[i].n;
    // insert's second member is false for a repeated number, so each repeat after the first is
    // reported under its own index; numbers below 1 are not checked here.
    if (n > record.periodsTotal || !seen.insert(n).second)
      problems.push_back(
          {base + ".periods." + std::to_string(i) + ".n",
           "Period " + std::to_string(n) + " duplicated or beyond " + std::to_string(record.periodsTotal)});
  }
}

std::shared_ptr<const BondData> BondDataHolder::active() const {
  if (!override_) return builtIn_;
  // asOf is YYYY-MM-DD, so comparing the texts orders the dates; on an equal date the built-in
  // data stays active.
  if (!builtIn_ || override_->asOf > builtIn_->asOf) return override_;
  return builtIn_;
}

bool bondDataCheckDue(const std::optional<std::string>& checkedAt, std::int64_t now) {
  if (!checkedAt) return true;
  // Read as a number the way the page reads it: surrounding white space allowed, the whole text a
  // finite decimal (fractions of a millisecond count).
  std::string_view text = *checkedAt;
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  // A stamp that is empty or only white space counts as no stamp and asks for a check.
  if (text.empty()) return true;
  Decimal stamp;
  if (Decimal::parse(text, stamp) != Decimal::Parsed::Ok) return true;
  try {
    // Worked: with now 100000000 and stamp "50000000.5", the age is 49999999.5 ms, less than a
    // day, so no check is due. A stamp after now gives a negative age, and a check is due. A
    // result that is not finite lands in the catch, and a check is due.
    Decimal age = Decimal(now) - stamp;
    return !(age.sign() >= 0 && age < Decimal(kBondDataMinIntervalMs));
  } catch (const Decimal::NonFiniteError&) {
    return true;
  }
}

std::vector<Problem> missingFrom(const BondData& data, const BondData& kept) {
  std::vector<Problem> out;
  std::set<std::string_view> months;
  for (const auto& entry : data.inflation) months.insert(entry.first);
  // Only presence is compared: a month or period that `data` has with a different value is not
  // reported.
  for (const auto& [month, value] : kept.inflation)
    if (!months.contains(month)) out.push_back({"inflation." + month, "Missing month " + month});
  for (const auto& [code, series] : kept.series) {
    const BondSeries* own = data.find(code);
    if (!own) {
      out.push_back({"series." + code, "Missing series " + code});
      continue;
    }
    for (const BondPeriod& period : series.periods)
      if (!own->periodOf(period.n))
        out.push_back({"series." + code + ".periods", "Missing period " + std::to_string(period.n)});
  }
  return out;
}

CandidateVerdict judgeCandidate(const BondData& candidate, const BondData* active, std::string_view tomorrow,
                                std::vector<Problem>* missing) {
  // The future-date test runs first, so it applies even when there is no active data.
  if (candidate.asOf > tomorrow) return CandidateVerdict::AfterTomorrow;
  if (!active) return CandidateVerdict::Accepted;
  // A candidate dated the same day as the active data is refused as NotNewer.
  if (!(candidate.asOf > active->asOf)) return CandidateVerdict::NotNewer;
  std::vector<Problem> lacking = missingFrom(candidate, *active);
  if (lacking.empty()) return CandidateVerdict::Accepted;
  // `missing` is written only for Incomplete; for the other verdicts it keeps whatever it held.
  if (missing) *missing = std::move(lacking);
  return CandidateVerdict::Incomplete;
}

}  // namespace vexilor::bonds
