// The published spreadsheet template: links, tab addresses, markers, the index, catalogue and
// history tabs, and the instrument catalogue. `sheetsHost` is the spreadsheet service's document host.
//
//   sheet.vocabulary        (plain) {} -> {roles, version, headers: {index, prices, catalog, history},
//                           fetchTimeoutMs, searchLimit}
//   sheet.parsePublishedLink (plain) {link, sheetsHost} -> {key} | error sheet_template NotPublishedLink
//   sheet.csvUrl            (plain) {key, gid?, sheetsHost} -> url
//   sheet.readMarker        (plain) {text} -> {role, version} | null
//   sheet.tabBody           (plain) {text, role, gid?} -> the text after the marker line
//   sheet.parseIndexTab     (plain) {text} -> {role: gid}
//   sheet.parseCatalogTab   (plain) {text, headers?, gid?} -> {entries, warnings}
//   sheet.parseHistoryTab   (plain) {text, role, gid?, decimalSeparator?} -> {rows, rejected}
//   sheet.catalogUrl        (plain) {source, sheetsHost} -> the catalogue tab's CSV address
//   sheet.importCatalog     (write) {source|sourceId, text, now} -> {count, warnings}
//   sheet.searchCatalog     (read)  {text} -> [{ticker, name, dimensions, googleTicker?, isin?, type?,
//                           listingCurrency?}]
//   sheet.errorMessage      (plain) {detail} -> the message of a template error detail
//
// Errors: sheet_template (fields = {kind, ...}); not_sheet_source for a source without a sheet part.
#include "api/engine.h"
#include "market/market_args.h"
#include "sheet/sheet_template.h"

namespace vexilor {
namespace {

Json headerList(std::span<const market::HeaderName> headers) {
  Json out = Json::object();
  for (const auto& h : headers) out[std::string(h.field)] = std::string(h.header);
  return out;
}

}  // namespace

void registerSheetOperations(Registry& registry) {
  registry.add("sheet.vocabulary", Access::Plain, [](Context&, const Json&) {
    Json roles = Json::array();
    for (auto role : market::kSheetRoles) roles.push_back(std::string(role));
    return Json{{"roles", roles},
                {"version", market::kSheetTemplateVersion},
                {"headers",
                 {{"index", headerList(market::kIndexTabHeaders)},
                  {"prices", headerList(market::kPricesTabHeaders)},
                  {"catalog", headerList(market::kCatalogTabHeaders)},
                  {"history", headerList(market::kHistoryTabHeaders)}}},
                {"fetchTimeoutMs", market::kSheetFetchTimeoutMs},
                {"searchLimit", market::kCatalogSearchLimit}};
  });
  registry.add("sheet.parsePublishedLink", Access::Plain, [](Context&, const Json& args) {
    return Json{{"key", market::parsePublishedSheetLink(argString(args, "link"), argString(args, "sheetsHost"))}};
  });
  registry.add("sheet.csvUrl", Access::Plain, [](Context&, const Json& args) {
    return Json(
        market::publishedSheetCsvUrl(argString(args, "key"), optionalArg(args, "gid"), argString(args, "sheetsHost")));
  });
  registry.add("sheet.readMarker", Access::Plain, [](Context&, const Json& args) {
    auto marker = market::readSheetMarker(argString(args, "text"));
    if (!marker) return Json(nullptr);
    return Json{{"role", marker->role}, {"version", marker->versionNumber()}};
  });
  registry.add("sheet.tabBody", Access::Plain, [](Context&, const Json& args) {
    const std::string text = argString(args, "text");
    return Json(std::string(market::sheetTabBody(text, argString(args, "role"), optionalArg(args, "gid"))));
  });
  registry.add("sheet.parseIndexTab", Access::Plain,
               [](Context&, const Json& args) { return market::parseIndexTab(argString(args, "text")); });
  registry.add("sheet.parseCatalogTab", Access::Plain, [](Context&, const Json& args) {
    return market::parseCatalogTab(argString(args, "text"), args.value("headers", Json()), optionalArg(args, "gid"));
  });
  registry.add("sheet.parseHistoryTab", Access::Plain, [](Context&, const Json& args) {
    return market::parseHistoryTab(argString(args, "text"), argString(args, "role"), optionalArg(args, "gid"),
                                   optionalArg(args, "decimalSeparator"));
  });
  registry.add("sheet.catalogUrl", Access::Plain, [](Context& ctx, const Json& args) {
    return Json(market::catalogTabUrl(sourceArg(ctx, args), argString(args, "sheetsHost")));
  });
  registry.add("sheet.importCatalog", Access::Write, [](Context& ctx, const Json& args) {
    return market::importCatalogTab(ctx.db(), sourceArg(ctx, args), argString(args, "text"), argInt(args, "now"));
  });
  registry.add("sheet.searchCatalog", Access::Read, [](Context& ctx, const Json& args) {
    return market::searchInstrumentCatalog(ctx.db(), argString(args, "text"));
  });
  registry.add("sheet.errorMessage", Access::Plain, [](Context&, const Json& args) {
    return Json(market::sheetTemplateErrorMessage(argValue(args, "detail")));
  });
}

}  // namespace vexilor
