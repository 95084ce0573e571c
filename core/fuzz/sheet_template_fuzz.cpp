// Tabs of the published spreadsheet template: the marker line, the index tab, the catalogue tab and
// the history tabs (with either decimal separator or detection). Refusals are sheet-template errors;
// anything else escaping is a fault.

#include "fuzz_support.h"
#include "sheet/sheet_template.h"

using namespace vexilor;

namespace {

template <typename Read>
void guarded(const char* what, Read read) {
  try {
    // The page only ever hands over valid UTF-8 (tab texts are script strings); the bytes here need not be.
    (void)read().dump(-1, ' ', false, Json::error_handler_t::replace);
  } catch (const CoreError& e) {
    if (e.code() != market::kSheetTemplateErrorCode) fuzz::fault(what, std::string(e.codeName()) + ": " + e.what());
  } catch (const std::exception& e) {
    fuzz::fault(what, e.what());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view text = fuzz::asText(data + 1, size - 1);
  if (auto marker = market::readSheetMarker(text)) (void)marker->role.size();
  switch (data[0] % 4) {
    case 0:
      guarded("index", [&] { return market::parseIndexTab(text); });
      break;
    case 1:
      guarded("catalog", [&] { return market::parseCatalogTab(text, Json::object(), std::string("12")); });
      break;
    default: {
      std::optional<std::string> separator;
      if (data[0] & 4) separator = data[0] & 8 ? "," : ".";
      const char* role = data[0] % 4 == 2 ? "historia_mies" : "historia_rok";
      guarded("history", [&] { return market::parseHistoryTab(text, role, std::string("13"), separator); });
    }
  }
  return 0;
}
