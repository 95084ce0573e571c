// Answers of own price sources, read through each kind of mapping (JSON, CSV, a published sheet's
// prices tab) the way a refresh reads them. A refusal of the answer or of a row is an own-source
// error (a sheet's tab without its marker a sheet-template one); any other failure escaping is a
// fault (one bad cell must not fail the source some other way).

#include "fuzz_support.h"
#include "own_source/own_source.h"
#include "own_source/own_source_json.h"
#include "sheet/sheet_template.h"

using namespace vexilor;

namespace {

const std::vector<market::PriceSource>& sources() {
  static const std::vector<market::PriceSource> list = [] {
    Json json = {{"id", "js"},
                 {"name", "API"},
                 {"kind", "json"},
                 {"urlTemplate", "https://sheets.test/q?s={TICKER}"},
                 {"mapping",
                  {{"rowsPath", "$.data"},
                   {"datePath", "$.d"},
                   {"pricePath", "$.c"},
                   {"tickerPath", "$.s"},
                   {"currencyPath", "$.u"},
                   {"factor", "1"},
                   {"decimalSeparator", "."}}}};
    Json jsonWildcard = json;
    jsonWildcard["mapping"] = {
        {"rowsPath", "$[*]"}, {"datePath", "$.d"}, {"pricePath", "$.c"}, {"currency", "USD"}, {"factor", "0.01"}};
    Json csv = {{"id", "src"},
                {"name", "CSV"},
                {"kind", "csv"},
                {"urlTemplate", "https://sheets.test/data.csv"},
                {"mapping",
                 {{"priceColumn", "Close"},
                  {"dateColumn", "Date"},
                  {"tickerColumn", "Symbol"},
                  {"currencyColumn", "Ccy"},
                  {"delimiter", "auto"},
                  {"factor", "1"}}}};
    Json sheet = {{"id", "sheet"},
                  {"name", "Arkusz"},
                  {"kind", "sheet"},
                  {"urlTemplate", "https://sheets.test/spreadsheets/d/e/KEY/pub?gid=11&single=true&output=csv"},
                  {"mapping",
                   {{"tickerColumn", "Ticker"},
                    {"priceColumn", "Cena"},
                    {"dateColumn", "Data"},
                    {"currencyColumn", "Waluta"},
                    {"delimiter", ","},
                    {"factor", "1"},
                    {"decimalSeparator", ","},
                    {"sheet", {{"key", "KEY"}, {"roles", {{"ceny", "11"}, {"katalog", "12"}}}, {"version", 1}}}}}};
    std::vector<market::PriceSource> out;
    for (const Json* record : {&json, &jsonWildcard, &csv, &sheet})
      out.push_back(market::PriceSource::fromJson(*record));
    return out;
  }();
  return list;
}

void parse(std::string_view text, const market::PriceSource& source, bool collect, const char* ticker) {
  std::vector<market::DroppedRow> dropped;
  market::ParseOptions options;
  options.today = "2025-12-06";
  if (collect) options.dropped = &dropped;
  if (ticker) options.sourceTicker = ticker;
  try {
    for (const auto& row : market::parsePriceResponse(text, source, options))
      (void)market::priceRowJson(row).dump(-1, ' ', false, Json::error_handler_t::replace);
  } catch (const CoreError& e) {
    bool foreseen = e.code() == market::kOwnSourceErrorCode ||
                    (source.kind == "sheet" && e.code() == market::kSheetTemplateErrorCode);
    if (!foreseen) fuzz::fault(source.kind, std::string(e.codeName()) + ": " + e.what());
  } catch (const std::exception& e) {
    fuzz::fault(source.kind, e.what());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the mapping and the options; the rest is the answer.
  const auto& list = sources();
  const market::PriceSource& source = list[data[0] % list.size()];
  std::string_view text = fuzz::asText(data + 1, size - 1);
  bool collect = (data[0] >> 2) & 1;
  parse(text, source, collect, (data[0] >> 3) & 1 ? "VWCE" : nullptr);
  return 0;
}
