// The net-worth benchmark's fixture: a 20-year portfolio image of a chosen size.
#pragma once

#include <cstdint>
#include <vector>

#include "util/json.h"

namespace vexilor::bench {

// A 20-year portfolio: 60 assets (20 of them treasury-bond lots), 5 accounts in 3 currencies, cached
// rates, and the given number of transactions spread over the years (buys, sells, dividends,
// deposits and withdrawals).
std::vector<std::uint8_t> makeNetWorthImage(int transactions);

// The arguments of the net-worth computation over that portfolio: today, now and a price answer for
// every market ticker, as the page hands them to the core.
Json netWorthArguments();

}  // namespace vexilor::bench
