#pragma once
// The bond data file: treasury-bond series with their period rates, and monthly inflation.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/decimal.h"

namespace vexilor::bonds {

// The bond data file: every retail treasury-bond series with the rate of each period known so far,
// and the monthly inflation series. The texts of the file are kept beside their decimals, so a file
// written back reads exactly as it came ("4.10" stays "4.10").

enum class BondModel { Capitalizing, AnnualPayout };

struct BondPeriod {
  std::int64_t n = 0;  // 1 for the first yearly period
  Decimal rate;        // percent a year
  std::string rateText;
  std::string source;  // pko, pekao or derived
  // Derived by BondSeries::prepare, so daily valuations do not redo them: rate / 100, and 1 + rate / 100
  // (what a completed period multiplies a capitalising value by).
  Decimal fraction;
  Decimal growth;
};

struct BondSeries {
  std::string series;  // EDO0127
  std::string type;    // EDO, COI, TOS, ROS or ROD
  BondModel model = BondModel::Capitalizing;
  std::string firstSaleDay;
  int periodsTotal = 0;
  std::optional<std::string> margin;
  Decimal earlyRedemptionFee;  // PLN per bond
  std::string earlyRedemptionFeeText;
  std::vector<BondPeriod> periods;  // in the file's order
  // compounded[k]: 100 grown by periods 1 to k in order, each product kept to 20 significant digits,
  // for every k up to the first period without a rate. Derived by prepare.
  std::vector<Decimal> compounded;

  // Derives the figures above from the rates; call it again after changing them.
  void prepare();

  // Period n, or null when the data has no rate for it.
  const BondPeriod* periodOf(std::int64_t n) const;
  const Decimal* rateOf(std::int64_t n) const {
    const BondPeriod* p = periodOf(n);
    return p ? &p->rate : nullptr;
  }
};

struct BondData {
  std::string asOf;                                            // YYYY-MM-DD
  std::vector<std::pair<std::string, std::string>> inflation;  // YYYY-MM -> percent text, in file order
  std::map<std::string, BondSeries, std::less<>> series;

  // The record of an upper-case series code, or null.
  const BondSeries* find(std::string_view code) const;
};

// One reason a file is refused: where (dotted path, "series.COI0127.model") and the message.
struct Problem {
  std::string path;
  std::string message;
};

inline constexpr std::string_view kBondTypes[] = {"EDO", "COI", "TOS", "ROS", "ROD"};
inline constexpr std::string_view kBondModels[] = {"CAPITALIZING", "ANNUAL_PAYOUT"};
inline constexpr std::string_view kRateSources[] = {"pko", "pekao", "derived"};
// The longest bond runs twelve years; a file claiming more than this many periods is refused, so that
// no date arithmetic leaves the calendar.
inline constexpr int kMaxPeriodsTotal = 100;

// Settings keys and the schedule of the daily refresh.
inline constexpr std::string_view kBondDataFileKey = "bond_data_file";
inline constexpr std::string_view kBondDataCheckedAtKey = "bond_data_checked_at";
inline constexpr std::int64_t kBondDataRecheckMs = 3'600'000;
inline constexpr std::int64_t kBondDataMinIntervalMs = 86'400'000;
// The download is aborted after this long, like every other download of the page, so that one hung
// request cannot hold up every later check.
inline constexpr std::int64_t kBondDataTimeoutMs = 10'000;

// The format rules of single fields.
bool isDayText(std::string_view text);    // four digits, hyphen, two digits, hyphen, two digits
bool isMonthText(std::string_view text);  // four digits, hyphen, two digits
// Whether a text of that form names a real day (2026-11-31 does not) or month (2026-13 does not).
bool isCalendarDay(std::string_view text);
bool isCalendarMonth(std::string_view text);
bool isDecimalText(std::string_view text);  // optional minus, digits, optionally a point and digits
bool isSeriesCode(std::string_view text);   // three upper-case letters and four digits
std::string_view modelName(BondModel model);

// The rules that tie a record's fields together (type against code, model against type, a TOS
// without margin, period numbers unique and within periodsTotal), appended to `problems` under the
// record's path.
void checkSeriesRules(const BondSeries& record, std::string_view path, std::vector<Problem>& problems);

// Which copy of the data is active: the built-in one (null when it failed validation), or an accepted
// download that is newer than it. The built-in table itself is read in bonds_ops.h (builtInBondData).
class BondDataHolder {
 public:
  explicit BondDataHolder(std::shared_ptr<const BondData> builtIn) : builtIn_(std::move(builtIn)) {}
  const std::shared_ptr<const BondData>& builtIn() const { return builtIn_; }
  void setOverride(std::shared_ptr<const BondData> data) { override_ = std::move(data); }
  const std::shared_ptr<const BondData>& override() const { return override_; }
  // The built-in data when there is no override; the override when the built-in data is absent or
  // older; otherwise the built-in data (a newer program's table wins over an older download).
  std::shared_ptr<const BondData> active() const;

 private:
  std::shared_ptr<const BondData> builtIn_;
  std::shared_ptr<const BondData> override_;
};

// Whether a check should download now: false when the last completed check (epoch ms as text) lies
// less than a day before now; a stamp in the future (clock turned back) or unreadable asks again.
bool bondDataCheckDue(const std::optional<std::string>& checkedAt, std::int64_t now);

// What `data` lacks of `kept`: each series, period rate and inflation month of `kept` that `data`
// does not have, as problems under the path of the missing piece.
std::vector<Problem> missingFrom(const BondData& data, const BondData& kept);

// Whether a downloaded, valid file is taken: not when it is dated after tomorrow (the local date of
// now plus one day, compared as text), nor when its asOf is not later than the active data's, nor when
// it lacks a series, a period rate or an inflation month the active data has (a truncated file would
// otherwise leave those bonds at face value); what it lacks then goes to `missing`, when given.
enum class CandidateVerdict { Accepted, AfterTomorrow, NotNewer, Incomplete };
CandidateVerdict judgeCandidate(const BondData& candidate, const BondData* active, std::string_view tomorrow,
                                std::vector<Problem>* missing = nullptr);

}  // namespace vexilor::bonds
