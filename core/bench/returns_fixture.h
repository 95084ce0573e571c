// The returns benchmark's fixture: the 20-year net-worth portfolio with ten years of daily history.
#pragma once

#include <cstdint>
#include <vector>

#include "util/json.h"

namespace vexilor::bench {

// The 10,000-transaction, 20-year portfolio of the net-worth benchmark, with a daily close of each
// of its 40 market tickers over the last ten years and daily NBP rates of USD and EUR over all twenty.
std::vector<std::uint8_t> makeReturnsImage();

// The arguments of the whole-history performance as the page sends them.
Json returnsArguments();

}  // namespace vexilor::bench
