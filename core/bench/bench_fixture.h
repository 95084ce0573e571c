// The shared fixture of the benchmarks: a large, realistic database image.
#pragma once

#include <cstdint>
#include <vector>

namespace vexilor::bench {

// A realistic large database: 50 tickers with ten years of daily closes and 10,000 transactions.
std::vector<std::uint8_t> makeLargeImage();

}  // namespace vexilor::bench
