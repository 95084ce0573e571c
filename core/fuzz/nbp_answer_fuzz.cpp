// Bodies of NBP answers as the rate flows read them: today's rate (one day at a time, cached) and a
// range of rates. Whatever the body, the flow answers a rate, the next request or its own error.

#include "api/engine.h"
#include "fuzz_support.h"

using namespace vexilor;

namespace {

constexpr std::int64_t kMonday = 1704700800000;  // 2024-01-08T08:00:00Z

Engine& engine() {
  static Engine* e = [] {
    auto* made = new Engine(makeSeededRandom(7));
    made->open(nullptr, 0);
    made->call("db.migrate", Json::object());
    return made;
  }();
  return *e;
}

Json flowArgs(Json extra) {
  Json args = {{"now", kMonday},
               {"localOffsetMinutes", 60},
               {"nbpApiOrigin", "https://api.nbp.example"},
               {"makerOrigin", "https://data.vexilor.example"},
               {"pageOrigin", "app://vexilor"}};
  for (auto& [key, value] : extra.items()) args[key] = value;
  return args;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Json answer = {{"status", 200}, {"statusText", "OK"}, {"body", std::string(fuzz::asText(data, size))}};
  Json answers = Json::array({answer});
  Engine& e = engine();
  Json day = e.call("nbp.fetchMidRate", flowArgs({{"code", "USD"}, {"answers", answers}}));
  fuzz::expectForeseen(day, "nbp.fetchMidRate");
  e.call("nbp.clearCache", Json::object());
  Json range = e.call("nbp.fetchMidRateRange",
                      flowArgs({{"code", "EUR"}, {"from", "2024-01-01"}, {"to", "2024-01-05"}, {"answers", answers}}));
  fuzz::expectForeseen(range, "nbp.fetchMidRateRange");
  return 0;
}
