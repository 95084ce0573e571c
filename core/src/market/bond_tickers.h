#pragma once
// The shape of treasury savings-bond tickers, which are priced without any source.

#include <string_view>

namespace vexilor::market {

// A treasury savings-bond series ticker: EDO, COI, DOR, TOS, ROR, OTS, ROS or ROD in any letter case
// followed by exactly four digits, and nothing else (EDO0135).
inline bool isTreasuryBondTicker(std::string_view ticker) {
  static constexpr std::string_view kSeries[] = {"EDO", "COI", "DOR", "TOS", "ROR", "OTS", "ROS", "ROD"};
  if (ticker.size() != 7) return false;
  for (std::size_t i = 3; i < 7; ++i)
    if (ticker[i] < '0' || ticker[i] > '9') return false;
  for (std::string_view series : kSeries) {
    bool same = true;
    for (std::size_t i = 0; i < 3; ++i) {
      char c = ticker[i];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      same = same && c == series[i];
    }
    if (same) return true;
  }
  return false;
}

// The series the program's bond data table holds: EDO, COI, TOS, ROS or ROD in any letter case
// followed by exactly four digits. The other treasury-bond types are priced but have no rates here.
inline bool hasBuiltInBondData(std::string_view ticker) {
  static constexpr std::string_view kTypes[] = {"EDO", "COI", "TOS", "ROS", "ROD"};
  if (!isTreasuryBondTicker(ticker)) return false;
  for (std::string_view type : kTypes) {
    bool same = true;
    for (std::size_t i = 0; i < 3; ++i) {
      char c = ticker[i];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      same = same && c == type[i];
    }
    if (same) return true;
  }
  return false;
}

// A treasury bond that the program values itself from its bond data (never by a market price): an
// asset that is not a manual entry and whose ticker is a series with built-in data, in any letter
// case. Every place that tells bonds from other assets asks this, so that a ticker typed or imported
// in lower case is a bond everywhere or nowhere.
inline bool isValuedBondAsset(bool isManual, std::string_view ticker) {
  return !isManual && hasBuiltInBondData(ticker);
}

}  // namespace vexilor::market
