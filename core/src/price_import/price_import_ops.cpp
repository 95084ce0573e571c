// Price-history import from a CSV file of a history tab.
//
//   priceImport.parse  (read)  {text, rows?} -> {role, instruments, rejected, skippedNoCurrency, rowCount, rows}
//                              (rows false: without the rows, for a preview whose file stays staged for the save)
//   priceImport.save   (write) {import} | {text} -> the number of rows stored (a file is read again, as parse reads it)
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
    const auto preview = market::parsePriceHistoryImport(ctx.db(), argText(ctx, args, "text"));
    Json out = market::importPreviewJson(preview);
    out["rowCount"] = preview.rows.size();
    if (argOptional(args, "rows") == Json(false)) out.erase("rows");
    return out;
  });
  registry.add("priceImport.save", Access::Write, [](Context& ctx, const Json& args) {
    // Years of daily closes need not cross to the page and back: the staged file is read again here.
    const Json import =
        argOptional(args, "text").is_null()
            ? argValue(args, "import")
            : market::importPreviewJson(market::parsePriceHistoryImport(ctx.db(), argText(ctx, args, "text")));
    return Json(market::savePriceHistoryImport(ctx.db(), market::priceImportOf(import)));
  });
}

}  // namespace vexilor
