// Transactions CSV: the export, the parsing and pricing of an import, and the import's write.
//
//   transactionsCsv.export      (read)  {now} -> {text, fileName, mimeType}
//   transactionsCsv.parse       (read)  {text, now, localOffsetMinutes, quotes?, preview?}
//                               -> {format: full | quickStart, rows, rowCount, errors: [{line, reason}], errorCount,
//                                   pendingTickers, newAssets, existingAssets, staged}
//        The text is the file's, or {input} naming the file the page staged. The parsed rows stay in the
//        core under the token `staged` (the last parse only) for transactionsCsv.import; with preview n the
//        answer lists only the first n rows and errors, beside their counts. A file over the size the
//        program imports is refused whole (validation) before it is read.
//        A holdings list ("Ticker;Ilość") needs the latest prices: the first call answers the tickers in
//        pendingTickers and no rows; the page fetches them and calls again with
//        quotes {ticker: {price, currency, stale?, fxRate?} | {error}} (fxRate: NBP rate of the price's
//        major currency when that is not PLN).
//   transactionsCsv.import      (write) {staged | rows, mode: append | replace, now}
//                               -> {transactions, createdAssets, fundingDeposits}
//        staged: the token of the last parse (its rows; gone once imported); rows: rows as parse lists them.
//   transactionsCsv.vocabulary  (plain) -> {maxFileBytes, maxLines, fileTooLarge}
//   transactionsCsv.validateRow (plain) {ticker, quantity, type?} -> {valid, error?}
//
// A row is {line, ticker, name, type, transactionType, date, quantity, price, currency, fxRate, fee,
// subPortfolioName, metadata}, the numbers as decimal texts so nothing is lost on the way.
#include <limits>
#include <set>

#include "api/engine.h"
#include "transactions_csv/transactions_csv.h"
#include "util/error.h"
#include "valuation/store.h"

namespace vexilor {
namespace {

using namespace transactions_csv;

// The rows of the last parse, kept in the core for the import so the file's rows never cross again.
constexpr std::string_view kStagedSlot = "transactionsCsv.parse";
struct StagedImport {
  std::vector<ImportRow> rows;
};

Json rowJson(const ImportRow& row) {
  return Json{{"line", row.line},
              {"ticker", row.ticker},
              {"name", row.name},
              {"type", row.type},
              {"transactionType", row.transactionType},
              {"date", row.date},
              {"quantity", plainDecimal(row.quantity)},
              {"price", plainDecimal(row.price)},
              {"currency", row.currency},
              {"fxRate", plainDecimal(row.fxRate)},
              {"fee", plainDecimal(row.fee)},
              {"subPortfolioName", row.subPortfolioName ? Json(*row.subPortfolioName) : Json(nullptr)},
              {"metadata", row.isManual ? Json{{"isManual", true}} : Json(nullptr)}};
}

[[noreturn]] void badRow(const std::string& field) {
  throw CoreError(error_code::kInvalidArgument, "Import row field " + field + " is missing or mistyped");
}

std::string textField(const Json& r, const char* name) {
  if (!r.contains(name) || !r[name].is_string()) badRow(name);
  return r[name].get<std::string>();
}

Decimal decimalField(const Json& r, const char* name) {
  if (!r.contains(name)) badRow(name);
  const Json& v = r[name];
  Decimal out;
  if (v.is_string()) {
    if (Decimal::parse(v.get<std::string>(), out) == Decimal::Parsed::Ok) return out;
  } else if (v.is_number()) {
    if (Decimal::fromDouble(v.get<double>(), out) == Decimal::Parsed::Ok) return out;
  }
  badRow(name);
}

ImportRow rowFromJson(const Json& r) {
  if (!r.is_object()) badRow("row");
  ImportRow row;
  row.line = r.contains("line") && r["line"].is_number_integer() ? r["line"].get<int>() : 0;
  row.ticker = textField(r, "ticker");
  row.name = r.contains("name") && r["name"].is_string() ? r["name"].get<std::string>() : row.ticker;
  row.type = textField(r, "type");
  row.transactionType = textField(r, "transactionType");
  if (!r.contains("date") || !r["date"].is_number_integer()) badRow("date");
  row.date = r["date"].get<std::int64_t>();
  row.quantity = decimalField(r, "quantity");
  row.price = decimalField(r, "price");
  row.currency = textField(r, "currency");
  row.fxRate = decimalField(r, "fxRate");
  row.fee = decimalField(r, "fee");
  if (r.contains("subPortfolioName") && r["subPortfolioName"].is_string())
    row.subPortfolioName = r["subPortfolioName"].get<std::string>();
  if (r.contains("metadata") && r["metadata"].is_object())
    row.isManual = r["metadata"].value("isManual", false) == true;
  return row;
}

std::optional<Decimal> optionalDecimal(const Json& v) {
  Decimal out;
  if (v.is_string() && Decimal::parse(v.get<std::string>(), out) == Decimal::Parsed::Ok) return out;
  if (v.is_number() && Decimal::fromDouble(v.get<double>(), out) == Decimal::Parsed::Ok) return out;
  return std::nullopt;
}

std::map<std::string, QuickStartQuote, std::less<>> quotesFromJson(const Json& quotes) {
  if (!quotes.is_object()) throw CoreError(error_code::kInvalidArgument, "Argument quotes must be an object");
  std::map<std::string, QuickStartQuote, std::less<>> out;
  for (const auto& [ticker, q] : quotes.items()) {
    QuickStartQuote quote;
    if (!q.is_object()) {
      quote.error = "nieznany błąd";
    } else if (q.contains("error") && !q["error"].is_null()) {
      quote.error = q["error"].is_string() ? q["error"].get<std::string>() : std::string("nieznany błąd");
    } else {
      quote.price = q.contains("price") ? optionalDecimal(q["price"]) : std::nullopt;
      if (q.contains("currency") && q["currency"].is_string()) quote.currency = q["currency"].get<std::string>();
      quote.stale = q.value("stale", false) == true;
      if (q.contains("fxRate")) quote.fxRate = optionalDecimal(q["fxRate"]);
    }
    out.emplace(ticker, std::move(quote));
  }
  return out;
}

}  // namespace

void registerTransactionsCsvOperations(Registry& registry) {
  registry.add("transactionsCsv.export", Access::Read, [](Context& ctx, const Json& args) {
    const std::int64_t now = argInt(args, "now");
    // Loaded newest day first, rows of one day in the order they were written; sorted (stably) oldest
    // day first, those rows keep that order, so a file imported and exported again is the same file.
    auto transactions = valuation::loadTransactions(ctx.db());
    std::stable_sort(transactions.begin(), transactions.end(),
                     [](const valuation::Transaction& a, const valuation::Transaction& b) { return a.date < b.date; });
    return Json{{"text", exportTransactionsCsv(transactions, valuation::loadAssets(ctx.db()),
                                               valuation::loadSubPortfolios(ctx.db()))},
                {"fileName", exportFileName(now)},
                {"mimeType", std::string(kMimeType)}};
  });

  registry.add("transactionsCsv.parse", Access::Read, [](Context& ctx, const Json& args) {
    const std::string_view text = argText(ctx, args, "text");
    if (auto problem = fileSizeProblem(text)) throw CoreError(ErrorCode::Validation, *problem);
    const Json previewArg = argOptional(args, "preview");
    const std::size_t preview = previewArg.is_null() ? std::numeric_limits<std::size_t>::max()
                                                     : static_cast<std::size_t>(argInt(args, "preview"));
    ParseInput input;
    input.text = text;
    input.now = argInt(args, "now");
    input.localOffsetMinutes = argInt(args, "localOffsetMinutes");
    std::map<std::string, QuickStartQuote, std::less<>> quotes;
    const Json quotesArg = argOptional(args, "quotes");
    if (!quotesArg.is_null()) {
      quotes = quotesFromJson(quotesArg);
      input.quotes = &quotes;
    }
    auto parsed = parseTransactionsCsv(ctx.db(), ctx.log, input);
    Json rows = Json::array();
    for (std::size_t i = 0; i < parsed.rows.size() && i < preview; ++i) rows.push_back(rowJson(parsed.rows[i]));
    Json errors = Json::array();
    for (std::size_t i = 0; i < parsed.errors.size() && i < preview; ++i)
      errors.push_back(Json{{"line", parsed.errors[i].line}, {"reason", parsed.errors[i].reason}});
    std::set<std::string> known;
    for (const auto& asset : valuation::loadAssets(ctx.db())) known.insert(asset.ticker);
    std::set<std::string> tickers;
    for (const auto& row : parsed.rows) tickers.insert(row.ticker);
    int existing = 0;
    for (const auto& t : tickers) existing += known.contains(t) ? 1 : 0;
    const auto rowCount = parsed.rows.size();
    const auto errorCount = parsed.errors.size();
    const std::uint32_t staged = ctx.staging.keep(kStagedSlot, StagedImport{std::move(parsed.rows)});
    return Json{{"format", parsed.quickStart ? "quickStart" : "full"},
                {"rows", std::move(rows)},
                {"rowCount", rowCount},
                {"errors", std::move(errors)},
                {"errorCount", errorCount},
                {"pendingTickers", parsed.pendingTickers},
                {"newAssets", static_cast<int>(tickers.size()) - existing},
                {"existingAssets", existing},
                {"staged", staged}};
  });

  registry.add("transactionsCsv.import", Access::Write, [](Context& ctx, const Json& args) {
    std::vector<ImportRow> given;
    const std::vector<ImportRow>* rows = &given;
    std::uint32_t token = 0;
    if (!argOptional(args, "staged").is_null()) {
      const std::int64_t staged = argInt(args, "staged");
      token = staged > 0 && staged <= 0xFFFFFFFF ? static_cast<std::uint32_t>(staged) : 0;
      const StagedImport* kept = ctx.staging.kept<StagedImport>(kStagedSlot, token);
      if (!kept) throw CoreError(ErrorCode::Validation, "Podgląd importu jest nieaktualny — wczytaj plik ponownie");
      rows = &kept->rows;
    } else {
      const Json& list = argValue(args, "rows");
      if (!list.is_array()) throw CoreError(error_code::kInvalidArgument, "Argument rows must be a list");
      given.reserve(list.size());
      for (const auto& r : list) given.push_back(rowFromJson(r));
    }
    const Json modeArg = argOptional(args, "mode");
    ImportMode mode = ImportMode::Append;
    if (modeArg == "replace")
      mode = ImportMode::Replace;
    else if (!modeArg.is_null() && modeArg != "append")
      throw CoreError(error_code::kInvalidArgument, "Argument mode must be append or replace");
    auto result = importTransactions(ctx.db(), ctx.random, *rows, mode, argInt(args, "now"));
    if (token) ctx.staging.release(token);
    return Json{{"transactions", result.transactions},
                {"createdAssets", result.createdAssets},
                {"fundingDeposits", result.fundingDeposits}};
  });

  registry.add("transactionsCsv.vocabulary", Access::Plain, [](Context&, const Json&) {
    return Json{
        {"maxFileBytes", kMaxImportBytes}, {"maxLines", kMaxImportLines}, {"fileTooLarge", fileTooLargeMessage()}};
  });

  registry.add("transactionsCsv.validateRow", Access::Plain, [](Context&, const Json& args) {
    const Json type = argOptional(args, "type");
    auto v = validateCsvRow(argString(args, "ticker"), argString(args, "quantity"),
                            type.is_string() ? std::optional<std::string>(type.get<std::string>()) : std::nullopt);
    return v.valid ? Json{{"valid", true}} : Json{{"valid", false}, {"error", v.error}};
  });
}

}  // namespace vexilor
