// The demo's invented portfolio.
//   demo.seed {now, localOffsetMinutes, sheetsHost} -> {purchases, deposits, historyRows, shift}
#include "api/engine.h"
#include "demo/demo_seed.h"

namespace vexilor {

void registerDemoOperations(Registry& registry) {
  registry.add("demo.seed", Access::Write, [](Context& ctx, const Json& args) {
    return demo::seedDemoData(ctx.db(), ctx.rows(), argInt(args, "now"), argInt(args, "localOffsetMinutes"),
                              argString(args, "sheetsHost"));
  });
}

}  // namespace vexilor
