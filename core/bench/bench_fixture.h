// The shared fixture of the benchmarks: a large, realistic database image.
#pragma once

#include <cstdint>
#include <vector>

namespace vexilor {
class Engine;
}

namespace vexilor::bench {

// A realistic large database: 50 tickers with ten years of daily closes and 10,000 transactions.
std::vector<std::uint8_t> makeLargeImage();

// Adds a transaction and a stored close and takes both away again, as an edit would: the next
// computation finds its tables changed and reads them afresh, as the first one after a user's change
// does.
void changeSomething(Engine& engine);

}  // namespace vexilor::bench
