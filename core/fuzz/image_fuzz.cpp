// Opening a stored image from its bytes, as the page hands a file over, then the start-up steps and
// a read of every table and an export. Either the input is taken as the whole image, or (far more
// useful for finding damaged pages) as patches to a valid image holding a few records.

#include <vector>

#include "api/engine.h"
#include "db/schema.h"
#include "fuzz_support.h"

using namespace vexilor;

namespace {

constexpr std::int64_t kNow = 1765000000000;

const std::vector<std::uint8_t>& baseImage() {
  static const std::vector<std::uint8_t> image = [] {
    Engine e(makeSeededRandom(3));
    e.open(nullptr, 0);
    e.call("db.migrate", Json::object());
    e.call("db.ensureDefaultAccount", {{"now", kNow}});
    e.call("rows.insert", {{"table", "assets"},
                           {"now", kNow},
                           {"values",
                            {{"ticker", "VWCE"},
                             {"name", "Vanguard FTSE All-World"},
                             {"type", "ETF"},
                             {"currency", "EUR"},
                             {"metadata", {{"isin", "IE00BK5BQT80"}, {"tags", {1, 2, {{"a", nullptr}}}}}}}}});
    e.call("rows.insert",
           {{"table", "marketCache"},
            {"now", kNow},
            {"values", {{"ticker", "USDPLN=X"}, {"price", 3.9432}, {"currency", "PLN"}, {"timestamp", kNow}}}});
    std::vector<std::uint8_t> out;
    e.exportImage(out);
    return out;
  }();
  return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::vector<std::uint8_t> image;
  if (data[0] & 1) {
    image.assign(data + 1, data + size);
  } else {
    // Patches of four bytes: a 24-bit offset (wrapped to the image) and the byte to put there.
    image = baseImage();
    for (std::size_t i = 1; i + 4 <= size; i += 4) {
      std::size_t offset = data[i] | (data[i + 1] << 8) | (static_cast<std::size_t>(data[i + 2]) << 16);
      image[offset % image.size()] = data[i + 3];
    }
  }
  Engine e(makeSeededRandom(5));
  Json opened = e.open(image.data(), image.size());
  fuzz::expectForeseen(opened, "open");
  if (opened.contains("error")) return 0;
  for (const char* step : {"db.migrate", "db.ensureDefaultAccount"})
    fuzz::expectForeseen(e.call(step, {{"now", kNow}}), step);
  for (const auto& table : db::tables())
    fuzz::expectForeseen(e.call("rows.select", {{"table", std::string(table.objectName)}}), "rows.select");
  std::vector<std::uint8_t> exported;
  fuzz::expectForeseen(e.exportImage(exported), "export");
  return 0;
}
