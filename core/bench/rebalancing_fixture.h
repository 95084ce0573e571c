// The rebalancing benchmark's fixture: one session's engine input.
#pragma once

#include "util/json.h"

namespace vexilor::bench {

// Three accounts (OKI, IKE, REGULAR) x 60 targets, all held on every account and far from their
// targets, a top-up, and 2,000 purchase lots on the taxable account (a third of the assets bought in
// USD, with the rates of the day before), so the plan corrects drift with sales across many lots.
Json rebalancingBenchArguments();

}  // namespace vexilor::bench
