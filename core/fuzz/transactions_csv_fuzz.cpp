// A transactions file as the user picks it: parsing (both passes of a holdings list) and the import
// of whatever it accepted, in replace mode. Any refusal must be one of the documented errors, and a
// refused import must leave the transactions as they were.

#include "api/engine.h"
#include "fuzz_support.h"

using namespace vexilor;

namespace {

constexpr std::int64_t kNow = 1765000000000;

Engine& startedEngine() {
  static Engine* engine = [] {
    auto* e = new Engine(makeSeededRandom(7));
    e->open(nullptr, 0);
    e->call("db.migrate", Json::object());
    e->call("db.ensureDefaultAccount", Json{{"now", kNow}});
    return e;
  }();
  return *engine;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(fuzz::asText(data, size));
  Engine& engine = startedEngine();
  Json args{{"text", text}, {"now", kNow}, {"localOffsetMinutes", 60}};
  Json parsed = engine.call("transactionsCsv.parse", args);
  fuzz::expectForeseen(parsed, "transactionsCsv.parse");
  if (!parsed.contains("result")) return 0;
  if (!parsed["result"]["pendingTickers"].empty()) {
    Json quotes = Json::object();
    int i = 0;
    for (const auto& ticker : parsed["result"]["pendingTickers"]) {
      const std::string t = ticker.get<std::string>();
      quotes[t] = (i++ % 2) ? Json{{"price", "12.5"}, {"currency", "GBp"}, {"fxRate", "5"}} : Json{{"error", "x"}};
    }
    args["quotes"] = quotes;
    parsed = engine.call("transactionsCsv.parse", args);
    fuzz::expectForeseen(parsed, "transactionsCsv.parse");
    if (!parsed.contains("result")) return 0;
  }
  Json before = engine.call("rows.count", Json{{"table", "transactions"}});
  Json imported = engine.call("transactionsCsv.import",
                              Json{{"rows", parsed["result"]["rows"]}, {"mode", "replace"}, {"now", kNow}});
  fuzz::expectForeseen(imported, "transactionsCsv.import");
  if (imported.contains("error") &&
      engine.call("rows.count", Json{{"table", "transactions"}})["result"] != before["result"])
    fuzz::fault("transactionsCsv.import", "a refused import changed the transactions");
  return 0;
}
