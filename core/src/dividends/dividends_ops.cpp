// The dividend report: one call reads the accounts, assets, transactions and stored NBP rates and
// answers every figure of the dividends page.
//
//   dividends.report                 (read)  {subPortfolioId?, today, localOffsetMinutes}
//                                    -> {payments, totals: {last12m, year, currentYear, byYear}, projection: {totalPln,
//                                    items}}
//   dividends.manualDividendPerShare (plain) {value} -> decimal text | null
//   dividends.netAmount              (plain) {quantity, price, fee?} -> decimal text
#include "api/engine.h"
#include "dates/dates.h"
#include "dividends/dividends.h"
#include "util/error.h"

namespace vexilor {

void registerDividendOperations(Registry& registry) {
  registry.addText("dividends.report", Access::Read, [](Context& ctx, const Json& args) {
    Json id = argOptional(args, "subPortfolioId");
    if (!id.is_null() && !id.is_string())
      throw CoreError(error_code::kInvalidArgument, "Argument subPortfolioId must be a text or null",
                      Json{{"subPortfolioId", "not a text"}});
    const std::string today = argString(args, "today");
    if (!dates::parseIsoDate(today))
      throw CoreError(ErrorCode::InvalidDate, "Invalid date: " + today.substr(0, 40), Json{{"today", "not a date"}});
    std::optional<std::string> subPortfolioId = id.is_string() ? std::optional(id.get<std::string>()) : std::nullopt;
    return dividends::readDividendReportText(ctx.db(), subPortfolioId, today, argInt(args, "localOffsetMinutes"));
  });
  registry.add("dividends.manualDividendPerShare", Access::Plain, [](Context&, const Json& args) {
    auto value = dividends::manualDividendPerShare(argOptional(args, "value"));
    return value ? Json(value->toString()) : Json(nullptr);
  });
  registry.add("dividends.netAmount", Access::Plain, [](Context&, const Json& args) {
    valuation::Transaction tx;
    auto number = [&](const char* name) {
      Json v = argOptional(args, name);
      if (v.is_null()) return 0.0;
      if (!v.is_number())
        throw CoreError(error_code::kInvalidArgument, std::string("Argument ") + name + " must be a number",
                        Json{{name, "not a number"}});
      return v.get<double>();
    };
    tx.quantity = number("quantity");
    tx.price = number("price");
    tx.fee = number("fee");
    return Json(dividends::dividendNetAmount(tx).toString());
  });
}

}  // namespace vexilor
