// A backup file as the user picks it: the validation and a whole restore into a started database.
// Any refusal must be one of the documented errors, and a refused restore must leave nothing behind.

#include "api/engine.h"
#include "fuzz_support.h"

using namespace vexilor;

namespace {

Engine& startedEngine() {
  static Engine* engine = [] {
    auto* e = new Engine(makeSeededRandom(7));
    e->open(nullptr, 0);
    e->call("db.migrate", Json::object());
    e->call("db.ensureDefaultAccount", Json{{"now", 1765000000000}});
    return e;
  }();
  return *engine;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(fuzz::asText(data, size));
  Engine& engine = startedEngine();
  fuzz::expectForeseen(engine.call("backup.validate", Json{{"text", text}}), "backup.validate");
  Json before = engine.call("rows.count", Json{{"table", "accounts"}});
  Json restored = engine.call("backup.restore", Json{{"text", text}, {"now", 1765000000000}});
  fuzz::expectForeseen(restored, "backup.restore");
  if (restored.contains("error") &&
      engine.call("rows.count", Json{{"table", "accounts"}})["result"] != before["result"])
    fuzz::fault("backup.restore", "a refused restore changed the accounts");
  return 0;
}
