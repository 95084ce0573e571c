#include "valuation/bond_values.h"

namespace vexilor::valuation {

bool isValuedBondTicker(const std::string& ticker) {
  static constexpr std::string_view kSeries[] = {"EDO", "COI", "TOS", "ROS", "ROD"};
  if (ticker.size() != 7) return false;
  for (std::size_t i = 3; i < 7; ++i)
    if (ticker[i] < '0' || ticker[i] > '9') return false;
  std::string_view head(ticker.data(), 3);
  for (auto series : kSeries)
    if (head == series) return true;
  return false;
}

BondValues calculateBondValues(const sqlite::Connection&, const std::vector<const Transaction*>&,
                               const std::vector<const Asset*>& bondAssets, const std::string&, LogSink& log) {
  // Until the bond valuation is linked in, bonds have no value of their own and show as unpriced.
  if (!bondAssets.empty()) log.warn("[NetWorthEngine] Treasury-bond valuation unavailable; bonds show no value");
  return {};
}

}  // namespace vexilor::valuation
