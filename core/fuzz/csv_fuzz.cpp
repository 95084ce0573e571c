// Delimited text as sources and spreadsheet tabs deliver it, with every delimiter the mappings use.

#include "fuzz_support.h"
#include "own_source/csv.h"

using namespace vexilor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = fuzz::asText(data, size);
  (void)market::detectCsvDelimiter(text);
  std::size_t fields = 0;
  for (std::string_view delimiter : {"auto", ",", ";", "\t"})
    for (const auto& row : market::parseCsv(text, delimiter)) fields += row.size();
  (void)market::parseCsv(text, "auto", 2);
  return fields == static_cast<std::size_t>(-1);
}
