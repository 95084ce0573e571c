// Transactions in and out as semicolon-separated text: the full export format and the short
// holdings list ("Ticker;Ilość").
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sqlite/connection.h"
#include "util/decimal.h"
#include "util/ids.h"
#include "util/log.h"
#include "valuation/records.h"

namespace vexilor::transactions_csv {

// The header of the export, in column order.
inline constexpr std::string_view kColumns[] = {"Data", "Ticker", "Nazwa",    "Kategoria", "Typ",        "Ilość",
                                                "Cena", "Waluta", "Kurs_NBP", "Prowizja",  "Subportfel", "Wartość_PLN"};

// The transaction types and their labels in the file.
inline constexpr std::pair<std::string_view, std::string_view> kTypeLabels[] = {{"BUY", "KUPNO"},
                                                                                {"SELL", "SPRZEDAŻ"},
                                                                                {"DEPOSIT", "WPŁATA"},
                                                                                {"WITHDRAWAL", "WYPŁATA"},
                                                                                {"DIVIDEND", "DYWIDENDA"},
                                                                                {"INTEREST", "ODSETKI"},
                                                                                {"PRICE_ADJUSTMENT", "KOREKTA_CENY"}};

inline constexpr std::string_view kMimeType = "text/csv;charset=utf-8";

// ---- Export ----------------------------------------------------------------------------------

// Plain notation of a decimal (its own text switches to exponent form for tiny and huge values,
// which a spreadsheet would read differently).
std::string plainDecimal(const Decimal& value);

// The decimal in plain notation with at least `minPlaces` decimal places and every place it has
// beyond them (no rounding of stored digits), the decimal point written as a comma.
std::string formatCsvDecimal(const Decimal& value, int minPlaces);
// The same, rounded half up to exactly `places`.
std::string formatCsvRounded(const Decimal& value, int places);
// A field as it goes into the file (a text cell after text::guardFormula): quoted (inner quotes
// doubled) when it holds the separator, a quote, a line break, or white space at either end that
// reading would trim.
std::string csvField(std::string_view text);

// The whole file: byte-order mark, header, one line per transaction whose asset exists, LF between
// lines and none after the last.
std::string exportTransactionsCsv(const std::vector<valuation::Transaction>& transactions,
                                  const std::vector<valuation::Asset>& assets,
                                  const std::vector<valuation::SubPortfolio>& subPortfolios);
std::string exportFileName(std::int64_t now);

// ---- Reading ---------------------------------------------------------------------------------

// The largest file the page imports: every parsed row is kept for the import and each becomes a
// transaction, so a larger file is refused whole, before it is read, rather than running the page
// out of memory half way.
inline constexpr std::size_t kMaxImportBytes = 50'000'000;
inline constexpr std::size_t kMaxImportLines = 200'000;
// "Plik jest za duży do importu: ..." naming both limits.
std::string fileTooLargeMessage();
// The refusal of a file over either limit (lines counted as line breaks), or nothing.
std::optional<std::string> fileSizeProblem(std::string_view text);

// One record of the file: its fields and whether a quoted field never closed, or closed on a later
// line with text after the quote (the record then ends at the end of its physical line and is refused).
struct CsvRecord {
  std::vector<std::string> fields;
  bool unterminatedQuote = false;
};
// Splits the text into records at ";" and line ends, reading RFC 4180 quoting; unquoted fields are
// trimmed, quoted ones kept as written. Records blank after trimming are dropped.
std::vector<CsvRecord> readCsvRecords(std::string_view text);

// The message refusing a number of the column that the program cannot hold, or nothing: amounts are
// stored as doubles and multiplied together, so a magnitude from 10^15 up, or a non-zero one that a
// double holds only as 0, is refused where the line is read (a cell like 1e99999999 or 1e-99999999
// never becomes its digits).
std::optional<std::string> numberRangeProblem(std::string_view column, const Decimal& value);

struct Validation {
  bool valid = true;
  std::string error;
};
Validation validateCsvRow(std::string_view ticker, std::string_view quantity,
                          std::optional<std::string_view> typeLabel = std::nullopt);

// Midnight UTC of a date given as YYYY-MM-DD (or DD.MM.YYYY, as a spreadsheet in Polish settings
// saves it back), also when a time of day follows it; an empty text is midnight UTC of the local day of
// `now`; anything else is nullopt.
std::optional<std::int64_t> parseCsvDate(std::string_view text, std::int64_t now, std::int64_t localOffsetMinutes);

struct ImportRow {
  int line = 0;
  std::string ticker;
  std::string name;
  std::string type;             // asset type
  std::string transactionType;  // BUY, SELL, ...
  std::int64_t date = 0;
  Decimal quantity;
  Decimal price;
  std::string currency = "PLN";
  Decimal fxRate = Decimal(1);
  Decimal fee;
  std::optional<std::string> subPortfolioName;
  bool isManual = false;
};

struct RowError {
  int line = 0;
  std::string reason;
};

// What the page learned about the latest price of a holdings-list ticker: the price (in the
// currency it came in), whether it is stale, the NBP rate of its major currency when that is not
// PLN, or the failure's message.
struct QuickStartQuote {
  std::optional<Decimal> price;
  std::string currency = "PLN";
  bool stale = false;
  std::optional<Decimal> fxRate;
  std::optional<std::string> error;
};

struct ParseResult {
  bool quickStart = false;
  std::vector<ImportRow> rows;
  std::vector<RowError> errors;
  // Holdings-list tickers whose price is needed and was not given: the page fetches them and asks
  // again with the quotes.
  std::vector<std::string> pendingTickers;
};

struct ParseInput {
  std::string_view text;
  std::int64_t now = 0;
  std::int64_t localOffsetMinutes = 0;
  // Quotes of holdings-list tickers; absent on the first pass.
  const std::map<std::string, QuickStartQuote, std::less<>>* quotes = nullptr;
};

ParseResult parseTransactionsCsv(const sqlite::Connection& db, LogSink& log, const ParseInput& input);

// ---- Import ----------------------------------------------------------------------------------

enum class ImportMode { Append, Replace };

struct ImportResult {
  int transactions = 0;
  int createdAssets = 0;
  std::int64_t fundingDeposits = 0;
};

// Writes the rows on the account "Ogólne" in the caller's transaction: a refused row (or a failure of
// the funding step) throws, and the caller's rollback leaves nothing of the import behind.
ImportResult importTransactions(sqlite::Connection& db, RandomSource& random, const std::vector<ImportRow>& rows,
                                ImportMode mode, std::int64_t now);

// The row checks the import repeats on rows that come back from the page.
void checkImportRow(const ImportRow& row);

}  // namespace vexilor::transactions_csv
