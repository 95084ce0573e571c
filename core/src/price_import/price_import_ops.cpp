// Price-history import from a CSV file of a history tab.
//
//   priceImport.parse  (read)  {text} -> {role, instruments, rejected, skippedNoCurrency, rows}
//   priceImport.save   (write) {import} -> the number of rows stored
//
// Errors: sheet_template (a missing or wrong marker, a missing column, a newer version) from parse;
// validation (a bad row, nothing stored) and invalid_argument from save.
#include "api/engine.h"
#include "price_import/price_import.h"
#include "price_import/price_import_json.h"

namespace vexilor {

void registerPriceImportOperations(Registry& registry) {
  registry.add("priceImport.parse", Access::Read, [](Context& ctx, const Json& args) {
    // The file may come staged ({"input": id}), read in place.
    return market::importPreviewJson(market::parsePriceHistoryImport(ctx.db(), argText(ctx, args, "text")));
  });
  registry.add("priceImport.save", Access::Write, [](Context& ctx, const Json& args) {
    return Json(market::savePriceHistoryImport(ctx.db(), market::priceImportOf(argValue(args, "import"))));
  });
}

}  // namespace vexilor
