// Transactions in and out as semicolon-separated text: the export, the import and the holdings list.
#include "transactions_csv/transactions_csv.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>
#include <span>
#include <unordered_map>

#include "accounts/accounts.h"
#include "dates/dates.h"
#include "db/labels.h"
#include "funding/funding.h"
#include "market/market_data.h"
#include "money/money.h"
#include "prices/price_values.h"
#include "text/csv_cell.h"
#include "text/text_rules.h"
#include "text/unicode.h"
#include "util/error.h"
#include "valuation/error_codes.h"
#include "valuation/store.h"

namespace vexilor::transactions_csv {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr char kSeparator = ';';

// ---- numbers ----

}  // namespace

std::string plainDecimal(const Decimal& value) {
  std::string text = value.toString();
  const auto e = text.find_first_of("eE");
  if (e == std::string::npos) return text;
  const bool negative = text[0] == '-';
  std::string mantissa = text.substr(negative ? 1 : 0, e - (negative ? 1 : 0));
  const long exponent = std::stol(text.substr(e + 1));
  std::string digits;
  long pointAt = 0;  // digits before the point in the mantissa
  if (auto dot = mantissa.find('.'); dot != std::string::npos) {
    digits = mantissa.substr(0, dot) + mantissa.substr(dot + 1);
    pointAt = static_cast<long>(dot);
  } else {
    digits = mantissa;
    pointAt = static_cast<long>(mantissa.size());
  }
  pointAt += exponent;
  std::string out;
  if (pointAt <= 0) {
    out = "0." + std::string(static_cast<std::size_t>(-pointAt), '0') + digits;
  } else if (pointAt >= static_cast<long>(digits.size())) {
    out = digits + std::string(static_cast<std::size_t>(pointAt - static_cast<long>(digits.size())), '0');
  } else {
    out = digits.substr(0, static_cast<std::size_t>(pointAt)) + "." + digits.substr(static_cast<std::size_t>(pointAt));
  }
  return negative ? "-" + out : out;
}

namespace {

std::string plainText(const Decimal& value) { return plainDecimal(value); }

std::string withPlaces(std::string text, int minPlaces) {
  auto dot = text.find('.');
  int places = dot == std::string::npos ? 0 : static_cast<int>(text.size() - dot - 1);
  if (minPlaces > 0 && dot == std::string::npos) text += '.';
  if (places < minPlaces) text += std::string(static_cast<std::size_t>(minPlaces - places), '0');
  if (auto point = text.find('.'); point != std::string::npos) text[point] = ',';
  return text;
}

Decimal decimalOf(double value) {
  Decimal out;
  if (Decimal::fromDouble(value, out) != Decimal::Parsed::Ok) return Decimal();
  return out;
}

// A cell's text quoted in a message, cut short: a cell may be megabytes long.
std::string shownCell(std::string_view cell) {
  constexpr std::size_t kShown = 32;
  if (cell.size() <= kShown) return std::string(cell);
  std::size_t cut = kShown;
  while (cut > 0 && (static_cast<unsigned char>(cell[cut]) & 0xC0) == 0x80) --cut;  // not inside a character
  return std::string(cell.substr(0, cut)) + "…";
}

// A number cell without the spaces that group its thousands in threes ("1 234 567,5", the spaces
// plain, no-break or narrow no-break, as a spreadsheet in Polish settings writes them), or nothing
// when a space stands anywhere else: "1 5" is no number rather than 15.
std::optional<std::string> withoutGroupSpaces(std::string_view text) {
  // Most cells are plain ASCII without white space: nothing to decode.
  auto plain = [](char c) { return static_cast<unsigned char>(c) > 0x20 && static_cast<unsigned char>(c) < 0x80; };
  if (std::all_of(text.begin(), text.end(), plain)) return std::string(text);
  const std::u32string chars = text::decodeUtf8(text);
  if (std::none_of(chars.begin(), chars.end(), text::isScriptSpace)) return std::string(text);
  auto digit = [&](std::size_t at) { return at < chars.size() && chars[at] >= U'0' && chars[at] <= U'9'; };
  std::u32string out;
  std::size_t i = 0;
  if (i < chars.size() && (chars[i] == U'-' || chars[i] == U'+')) out += chars[i++];
  const std::size_t lead = i;
  while (digit(i)) out += chars[i++];
  if (i == lead || i - lead > 3) return std::nullopt;
  while (i < chars.size() && text::isScriptSpace(chars[i])) {
    if (!digit(i + 1) || !digit(i + 2) || !digit(i + 3) || digit(i + 4)) return std::nullopt;
    out.append(chars, i + 1, 3);
    i += 4;
  }
  for (; i < chars.size(); ++i) {
    if (text::isScriptSpace(chars[i])) return std::nullopt;
    out += chars[i];
  }
  return text::encodeUtf8(out);
}

// A cell read as a decimal: thousands may be grouped by spaces, the first comma is read as a
// decimal point, nothing else around it.
Decimal::Parsed parseCell(std::string_view text, Decimal& out) {
  auto compact = withoutGroupSpaces(text);
  if (!compact) return Decimal::Parsed::Invalid;
  std::string& s = *compact;
  if (auto comma = s.find(','); comma != std::string::npos) s[comma] = '.';
  // NaN is no number at all rather than one too large to hold.
  if (std::string_view(s).substr(!s.empty() && (s[0] == '-' || s[0] == '+')) == "NaN") return Decimal::Parsed::Invalid;
  return Decimal::parse(s, out);
}

std::optional<Decimal> readNumber(std::string_view text) {
  Decimal out;
  if (parseCell(text, out) != Decimal::Parsed::Ok) return std::nullopt;
  return out;
}

// The column's message for a number the program cannot hold (see numberRangeProblem).
std::string outOfRange(std::string_view column, bool tooLarge) {
  return std::string(column) + ": liczba poza zakresem (" +
         (tooLarge ? "najwyżej 15 cyfr przed przecinkiem)" : "za bliska zera)");
}

// A decimal for a price, rate or fee of the column; a text that is not one fails with the decimal's
// own message, a number out of range with the column's.
Decimal readAmount(std::string_view column, std::string_view text) {
  Decimal out;
  switch (parseCell(text, out)) {
    case Decimal::Parsed::Ok:
      return out;
    case Decimal::Parsed::NonFinite:
      throw CoreError(codes::kValidation, outOfRange(column, true));
    case Decimal::Parsed::Invalid:
      break;
  }
  throw CoreError(error_code::kInvalidArgument, "[DecimalError] Invalid argument: " + shownCell(text));
}

// ---- labels ----

// A label in any letter case ("sprzedaż" is SPRZEDAŻ).
std::optional<std::string_view> typeOfLabel(std::string_view label) {
  const std::string upper = text::toUpperCase(label);
  for (const auto& [code, text] : kTypeLabels)
    if (text == upper) return code;
  return std::nullopt;
}

std::string_view labelOfType(std::string_view type) {
  for (const auto& [code, text] : kTypeLabels)
    if (code == type) return text;
  return type;
}

// A Kategoria naming an asset type: one of the eight labels, or the type code the export writes
// for a type without a label, in any letter case.
std::optional<std::string> assetTypeOfCategory(std::string_view category) {
  const std::string upper = text::toUpperCase(category);
  for (const auto& [code, label] : db::assetTypeLabels())
    if (text::toUpperCase(label) == upper || code == upper) return std::string(code);
  return std::nullopt;
}

// ---- reading records ----

bool isBlank(std::string_view s) { return text::trim(s).empty(); }

// One physical line's fields split at ";" and trimmed, quotes taken as they are: the reading of a
// record whose quote never closes.
std::vector<std::string> plainFields(std::string_view line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  while (true) {
    auto at = line.find(kSeparator, start);
    fields.push_back(
        text::trim(line.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start)));
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  return fields;
}

std::string normaliseLineEnds(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string midnightDate(std::int64_t now, std::int64_t localOffsetMinutes) {
  return dates::todayLocal(now, localOffsetMinutes);
}

std::string inQuotes(std::string_view s) { return "\"" + std::string(s) + "\""; }

// The Waluta cell as a currency code: empty is PLN; a minor-unit code keeps its own case (GBp is
// pence, GBP pounds); any other three letters are upper-cased, as a user may type "eur". Anything else
// stays as written and refuses its line.
std::string csvCurrency(const std::string& cell) {
  if (cell.empty()) return "PLN";
  return market::isThreeLetters(cell) ? typedCurrencyCode(cell) : cell;
}

// A code as transactions store it: three letters A to Z (a minor unit already made its major one).
bool isStoredCurrency(std::string_view code) {
  return market::isThreeLetters(code) && market::upperAscii(code) == code;
}

std::string badCurrency(std::string_view code) { return "Nieprawidłowa waluta " + inQuotes(shownCell(code)); }

}  // namespace

// ---- export ----

std::string formatCsvDecimal(const Decimal& value, int minPlaces) { return withPlaces(plainText(value), minPlaces); }

std::string formatCsvRounded(const Decimal& value, int places) {
  return withPlaces(plainText(value.toDecimalPlaces(places)), places);
}

std::string csvField(std::string_view text) {
  const bool needsQuotes = text.find_first_of(";\"\r\n") != std::string_view::npos ||
                           (!text.empty() && text::trim(text).size() != text.size());
  if (!needsQuotes) return std::string(text);
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string exportTransactionsCsv(const std::vector<valuation::Transaction>& transactions,
                                  const std::vector<valuation::Asset>& assets,
                                  const std::vector<valuation::SubPortfolio>& subPortfolios) {
  std::unordered_map<std::string, const valuation::Asset*> assetById;
  for (const auto& asset : assets) assetById.emplace(asset.id, &asset);
  std::unordered_map<std::string, std::string> subPortfolioName;
  for (const auto& sp : subPortfolios) subPortfolioName.emplace(sp.id, sp.name);

  std::string out(kBom);
  for (std::size_t i = 0; i < std::size(kColumns); ++i) {
    if (i) out += kSeparator;
    out += kColumns[i];
  }
  for (const auto& tx : transactions) {
    auto found = assetById.find(tx.assetId);
    if (found == assetById.end()) continue;
    const valuation::Asset& asset = *found->second;
    // An amount that is no number (a damaged row: a text, bytes or an infinity stored there) leaves its
    // cell empty, as a date that is no moment does, and so does the value that needs it; 0,00 there
    // would read back as a real amount.
    const bool valued = std::isfinite(tx.quantity) && std::isfinite(tx.price) && std::isfinite(tx.fxRate);
    auto amountCell = [](double value, int places) {
      return std::isfinite(value) ? formatCsvDecimal(decimalOf(value), places) : std::string();
    };
    // A GLOBAL asset's own sub-portfolio; without one, the transaction's (where an import puts it), so
    // a file read back and written again keeps it.
    const auto& spId = asset.granular() || !asset.subPortfolioId ? tx.subPortfolioId : asset.subPortfolioId;
    std::string spName;
    if (spId)
      if (auto it = subPortfolioName.find(*spId); it != subPortfolioName.end()) spName = it->second;
    auto category = db::assetTypeLabel(asset.type);
    // Text cells keep a spreadsheet from running them; number cells are written as they are.
    auto textCell = [](std::string_view text) { return csvField(text::guardFormula(text)); };
    const std::string fields[] = {
        // A stored date that is no moment (a damaged row) leaves its cell empty; the row is still written.
        dates::isCalendarInstant(tx.date) ? dates::toIsoDate(tx.date) : std::string(),
        textCell(asset.ticker),
        textCell(asset.name),
        textCell(category ? *category : asset.type),
        textCell(labelOfType(tx.type)),
        amountCell(tx.quantity, 4),
        amountCell(tx.price, 2),
        textCell(tx.currency),
        amountCell(tx.fxRate, 4),
        amountCell(tx.fee, 2),
        textCell(spName),
        valued ? formatCsvRounded(decimalOf(tx.price) * decimalOf(tx.quantity) * decimalOf(tx.fxRate), 2)
               : std::string(),
    };
    out += '\n';
    for (std::size_t i = 0; i < std::size(fields); ++i) {
      if (i) out += kSeparator;
      out += fields[i];
    }
  }
  return out;
}

std::string exportFileName(std::int64_t now) { return "vexilor-eksport-" + dates::toIsoDate(now) + ".csv"; }

// ---- reading ----

std::vector<CsvRecord> readCsvRecords(std::string_view input) {
  if (input.starts_with(kBom)) input.remove_prefix(kBom.size());
  const std::string text = normaliseLineEnds(input);
  std::vector<CsvRecord> records;
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    const std::size_t recordStart = i;
    CsvRecord record;
    bool broken = false;
    while (true) {
      // One field, starting at i.
      std::size_t j = i;
      while (j < n && (text[j] == ' ' || text[j] == '\t')) ++j;
      std::string field;
      if (j < n && text[j] == '"') {
        std::size_t k = j + 1;
        bool closed = false;
        while (k < n) {
          if (text[k] == '"') {
            if (k + 1 < n && text[k + 1] == '"') {
              field += '"';
              k += 2;
              continue;
            }
            closed = true;
            ++k;
            break;
          }
          field += text[k++];
        }
        if (!closed) {
          broken = true;
          break;
        }
        // Text after the closing quote means the cell was never quoted: no spreadsheet writes one so, a
        // person typing ("Nowa" Spółka) does, and the cell is then taken as written, quotes and all,
        // not as the quoted part with the rest glued on. A cell that ran over lines to such a quote
        // was opened by a stray quote, which would swallow every line up to the next quote of the
        // file: its own line is refused instead.
        std::string tail;
        while (k < n && text[k] != kSeparator && text[k] != '\n') tail += text[k++];
        if (!isBlank(tail) && field.find('\n') != std::string::npos) {
          broken = true;
          break;
        }
        if (!isBlank(tail)) field = text::trim(std::string_view(text).substr(i, k - i));
        i = k;
      } else {
        std::size_t k = i;
        while (k < n && text[k] != kSeparator && text[k] != '\n') ++k;
        field = text::trim(std::string_view(text).substr(i, k - i));
        i = k;
      }
      record.fields.push_back(std::move(field));
      if (i < n && text[i] == kSeparator) {
        ++i;
        continue;
      }
      if (i < n && text[i] == '\n') ++i;
      break;
    }
    if (broken) {
      // The quote never closes: the record is its physical line, refused; reading goes on after it.
      auto end = text.find('\n', recordStart);
      std::string_view line =
          std::string_view(text).substr(recordStart, end == std::string::npos ? std::string::npos : end - recordStart);
      i = end == std::string::npos ? n : end + 1;
      if (isBlank(line)) continue;
      records.push_back(CsvRecord{plainFields(line), true});
      continue;
    }
    // A line blank after trimming is no record (a line of separators only is one, and is refused).
    if (isBlank(std::string_view(text).substr(recordStart, i - recordStart))) continue;
    records.push_back(std::move(record));
  }
  return records;
}

std::optional<std::string> numberRangeProblem(std::string_view column, const Decimal& value) {
  static const Decimal kTooLarge = Decimal::fromText("1e15");
  if (value.isZero()) return std::nullopt;
  if (value.abs() >= kTooLarge) return outOfRange(column, true);
  // However small, an amount the asset dialog stores (a crypto quantity in its smallest unit) is written
  // by the export and must read back; only one that would be stored as 0 is refused.
  if (value.toDouble() == 0) return outOfRange(column, false);
  return std::nullopt;
}

std::string fileTooLargeMessage() {
  return "Plik jest za duży do importu: najwyżej 200 000 wierszy i 50 MB. Podziel go na mniejsze pliki.";
}

std::optional<std::string> fileSizeProblem(std::string_view text) {
  if (text.size() > kMaxImportBytes) return fileTooLargeMessage();
  std::size_t lines = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) ++lines;
  }
  if (!text.empty() && text.back() != '\n' && text.back() != '\r') ++lines;  // the last line has no break
  // The header line is not a transaction.
  if (lines > kMaxImportLines + 1) return fileTooLargeMessage();
  return std::nullopt;
}

Validation validateCsvRow(std::string_view ticker, std::string_view quantity,
                          std::optional<std::string_view> typeLabel) {
  if (text::trim(ticker).empty()) return {false, "Ticker nie może być pusty"};
  Decimal q;
  const auto parsed = parseCell(text::trim(quantity), q);
  // Only a positive quantity can be too large; a negative one is refused for its sign.
  if (parsed == Decimal::Parsed::NonFinite && !text::trim(quantity).starts_with('-'))
    return {false, outOfRange(kColumns[5], true)};
  if (parsed != Decimal::Parsed::Ok || q.sign() <= 0)
    return {false, "Ilość musi być liczbą dodatnią (większą od zera)"};
  if (auto problem = numberRangeProblem(kColumns[5], q)) return {false, *problem};
  if (typeLabel && !typeLabel->empty() && !typeOfLabel(*typeLabel))
    return {false, "Nieobsługiwany typ transakcji: " + inQuotes(*typeLabel)};
  return {};
}

std::optional<std::int64_t> parseCsvDate(std::string_view input, std::int64_t now, std::int64_t localOffsetMinutes) {
  const std::string text = text::trim(input);
  if (text.empty()) return dates::parseIsoDate(midnightDate(now, localOffsetMinutes));
  // Read as the program reads a date cell of any file: YYYY-MM-DD or D.M.YYYY, also with the time of
  // day a spreadsheet writes for a cell holding a moment (and a broker's statement for a trade), which
  // leaves the day as written. A run of digits, read there as a Unix time, is no date a person writes
  // in this column.
  if (market::isAllDigits(text)) return std::nullopt;
  const auto day = market::parseDateValue(text);
  return day ? dates::parseIsoDate(*day) : std::nullopt;
}

namespace {

struct AcceptedLine {
  int line = 0;
  std::vector<std::string> fields;
};

// The field at a position, empty when the line is shorter.
std::string fieldAt(const std::vector<std::string>& fields, std::size_t index) {
  return index < fields.size() ? fields[index] : std::string();
}

// The row's amounts as they will be stored (after a minor unit became the major one), each within
// what the program holds; the first that is not refuses the line.
std::optional<std::string> rowNumbersProblem(const ImportRow& row) {
  const std::pair<std::string_view, const Decimal*> numbers[] = {
      {kColumns[5], &row.quantity}, {kColumns[6], &row.price}, {kColumns[8], &row.fxRate}, {kColumns[9], &row.fee}};
  for (const auto& [column, value] : numbers)
    if (auto problem = numberRangeProblem(column, *value)) return problem;
  return std::nullopt;
}

// A rate above zero; a holdings correction, which moves no cash, is stored at the rate 0 and the export
// writes it so: that file must read back.
bool rateAccepted(const Decimal& rate, std::string_view transactionType) {
  return rate.sign() > 0 || (rate.isZero() && transactionType == "PRICE_ADJUSTMENT");
}

void checkRowNumbers(const ImportRow& row) {
  if (auto problem = rowNumbersProblem(row)) throw CoreError(codes::kValidation, *problem);
}

// The asset type and name of a ticker: the line's Kategoria when it names a type, else the local
// instrument search's entry of exactly that ticker, else a manual cash entry.
// The local search's entries per ticker, asked once per file: a file repeats its tickers on many lines.
using SearchCache = std::map<std::string, std::vector<market::InstrumentHit>, std::less<>>;

void resolveAsset(const sqlite::Connection& db, LogSink& log, SearchCache& searched, ImportRow& row,
                  const std::string& category) {
  if (auto type = assetTypeOfCategory(category)) {
    row.type = *type;
    return;
  }
  auto found = searched.find(row.ticker);
  if (found == searched.end()) {
    std::vector<market::InstrumentHit> hits;
    try {
      hits = market::searchLocal(db, row.ticker, log);
    } catch (const std::exception&) {
      hits.clear();
    }
    found = searched.emplace(row.ticker, std::move(hits)).first;
  }
  for (const auto& hit : found->second) {
    // An asset stored by an older image under a type the program no longer has names no type.
    if (hit.ticker != row.ticker || !db::assetTypeLabel(hit.type)) continue;
    row.type = hit.type;
    if (row.name.empty() || row.name == row.ticker) row.name = hit.name;
    return;
  }
  row.type = "CASH";
  row.isManual = true;
}

void priceFullLine(const sqlite::Connection& db, LogSink& log, SearchCache& searched, const ParseInput& input,
                   const AcceptedLine& line, ImportRow& row) {
  const auto& f = line.fields;
  row.ticker = fieldAt(f, 1);
  row.name = fieldAt(f, 2);
  if (row.name.empty()) row.name = row.ticker;
  const std::string typeLabel = fieldAt(f, 4);
  row.transactionType = typeLabel.empty() ? "BUY" : std::string(*typeOfLabel(typeLabel));
  row.quantity = *readNumber(fieldAt(f, 5));
  const std::string priceText = fieldAt(f, 6);
  const std::string currencyText = f.size() > 7 ? f[7] : std::string("PLN");
  const std::string rateText = f.size() > 8 ? f[8] : std::string("1");
  const std::string feeText = f.size() > 9 ? f[9] : std::string("0");
  const std::string currency = csvCurrency(currencyText);
  Decimal price = readAmount(kColumns[6], priceText.empty() ? "0" : priceText);
  Decimal rate = readAmount(kColumns[8], rateText.empty() ? "1" : rateText);
  Decimal fee = readAmount(kColumns[9], feeText.empty() ? "0" : feeText);
  if (!rateAccepted(rate, row.transactionType)) throw CoreError(codes::kValidation, "Kurs musi być liczbą dodatnią");
  const std::string dateText = fieldAt(f, 0);
  auto date = parseCsvDate(dateText, input.now, input.localOffsetMinutes);
  if (!date)
    throw CoreError(codes::kInvalidDate,
                    "Nieprawidłowa data " + inQuotes(shownCell(dateText)) + " — użyj formatu RRRR-MM-DD");
  row.date = *date;
  auto major = toMajorUnit(price, currency);
  row.price = major.amount;
  row.fee = toMajorUnit(fee, currency).amount;
  row.currency = major.currency;
  row.fxRate = major.currency != currency ? rate * Decimal(100) : rate;
  if (!isStoredCurrency(row.currency)) throw CoreError(codes::kValidation, badCurrency(currencyText));
  checkRowNumbers(row);
  // A price or fee below zero (a broker's statement may sign the amount of a sale) taken as written
  // would make a purchase add cash and a sale take it. A correction moves no cash, and keeps its price.
  if (row.transactionType != "PRICE_ADJUSTMENT") {
    if (row.price.sign() < 0) throw CoreError(codes::kValidation, "Cena nie może być ujemna");
    if (row.fee.sign() < 0) throw CoreError(codes::kValidation, "Prowizja nie może być ujemna");
  }
  const std::string sp = fieldAt(f, 10);
  if (!sp.empty()) row.subPortfolioName = sp;
  resolveAsset(db, log, searched, row, fieldAt(f, 3));
}

void priceQuickStartLine(const sqlite::Connection& db, LogSink& log, SearchCache& searched, const ParseInput& input,
                         const QuickStartQuote& quote, ImportRow& row) {
  const std::string failed = "Nie udało się pobrać ceny dla " + inQuotes(row.ticker) + ": ";
  if (quote.error) throw CoreError(codes::kValidation, failed + *quote.error);
  if (quote.stale || !quote.price)
    throw CoreError(codes::kValidation, failed + "brak aktualnej ceny (źródło niedostępne)");
  auto major = toMajorUnit(*quote.price, quote.currency);
  if (major.currency != "PLN" && (!quote.fxRate || quote.fxRate->sign() <= 0)) {
    log.error("Import FX lookup failed:", Json{{"currency", major.currency}, {"ticker", row.ticker}});
    throw CoreError(codes::kNoRate, "Brak kursu NBP " + major.currency + " dla " + inQuotes(row.ticker));
  }
  if (!isStoredCurrency(major.currency)) throw CoreError(codes::kValidation, badCurrency(quote.currency));
  row.price = major.amount;
  row.currency = major.currency;
  row.fxRate = major.currency == "PLN" ? Decimal(1) : *quote.fxRate;
  checkRowNumbers(row);
  row.date = *dates::parseIsoDate(midnightDate(input.now, input.localOffsetMinutes));
  resolveAsset(db, log, searched, row, std::string());
}

}  // namespace

ParseResult parseTransactionsCsv(const sqlite::Connection& db, LogSink& log, const ParseInput& input) {
  ParseResult result;
  auto records = readCsvRecords(input.text);
  if (records.size() < 2) return result;
  const auto& header = records.front().fields;
  // Saved with commas or tabs between the columns, every line is one field and would be refused for
  // its missing ticker: the file is refused for what it is.
  if (std::all_of(records.begin(), records.end(), [](const CsvRecord& r) { return r.fields.size() == 1; })) {
    const std::string& first = header.front();
    const bool tabs = first.find('\t') != std::string::npos;
    if (tabs || first.find(',') != std::string::npos)
      throw CoreError(codes::kValidation, std::string("Plik rozdziela kolumny ") +
                                              (tabs ? "tabulatorem" : "przecinkiem („,”)") +
                                              ", a import czyta średnik — zapisz go jako CSV rozdzielany "
                                              "średnikami („;”)");
  }
  result.quickStart = header.size() <= 3 && market::lowerText(header.front()) == "ticker";

  // The held assets' tickers by their upper-case form: a ticker typed in another letter case is the
  // held asset's (unless two assets share it in different cases), not a new manual one beside it.
  std::map<std::string, std::optional<std::string>, std::less<>> heldTickers;
  for (const auto& asset : valuation::loadAssets(db)) {
    auto [at, inserted] = heldTickers.try_emplace(text::toUpperCase(asset.ticker), asset.ticker);
    if (!inserted) at->second.reset();
  }
  auto heldTicker = [&](std::string& ticker) {
    auto held = heldTickers.find(text::toUpperCase(ticker));
    if (held != heldTickers.end() && held->second) ticker = *held->second;
  };

  std::vector<AcceptedLine> accepted;
  for (std::size_t i = 1; i < records.size(); ++i) {
    const int line = static_cast<int>(i) + 1;
    auto& record = records[i];
    if (record.unterminatedQuote) {
      result.errors.push_back({line, "Niezamknięty cudzysłów w wierszu"});
      continue;
    }
    std::vector<std::string> f = std::move(record.fields);
    // The text columns' guarding apostrophe comes off; number and date cells are read as written.
    static constexpr std::size_t kQuickStartText[] = {0};
    static constexpr std::size_t kFullText[] = {1, 2, 3, 4, 7, 10};
    for (std::size_t column :
         result.quickStart ? std::span<const std::size_t>(kQuickStartText) : std::span<const std::size_t>(kFullText))
      if (column < f.size()) f[column] = std::string(text::unguardFormula(f[column]));
    if (const std::size_t tickerColumn = result.quickStart ? 0 : 1; tickerColumn < f.size())
      heldTicker(f[tickerColumn]);
    Validation v;
    if (result.quickStart) {
      v = validateCsvRow(fieldAt(f, 0), fieldAt(f, 1));
    } else {
      v = validateCsvRow(fieldAt(f, 1), fieldAt(f, 5), fieldAt(f, 4));
      if (v.valid) {
        const std::string currency = csvCurrency(fieldAt(f, 7));
        if (currency != "PLN" && f.size() > 8 && f[8].empty())
          v = {false, "Brak kursu " + currency + " w wierszu — podaj kurs w kolumnie FX"};
      }
    }
    if (!v.valid) {
      result.errors.push_back({line, v.error.empty() ? "Błąd walidacji" : v.error});
      continue;
    }
    accepted.push_back({line, std::move(f)});
  }

  if (result.quickStart && !input.quotes) {
    std::set<std::string> seen;
    for (const auto& a : accepted)
      if (seen.insert(a.fields[0]).second) result.pendingTickers.push_back(a.fields[0]);
    if (!result.pendingTickers.empty()) return result;
  }

  SearchCache searched;
  result.rows.reserve(accepted.size());
  for (const auto& a : accepted) {
    ImportRow row;
    row.line = a.line;
    try {
      if (result.quickStart) {
        row.ticker = a.fields[0];
        row.name = row.ticker;
        row.transactionType = "BUY";
        row.quantity = *readNumber(a.fields[1]);
        auto quote = input.quotes ? input.quotes->find(row.ticker) : decltype(input.quotes->end()){};
        if (!input.quotes || quote == input.quotes->end())
          throw CoreError(codes::kValidation,
                          "Nie udało się pobrać ceny dla " + inQuotes(row.ticker) + ": brak odpowiedzi źródła");
        priceQuickStartLine(db, log, searched, input, quote->second, row);
      } else {
        priceFullLine(db, log, searched, input, a, row);
      }
    } catch (const CoreError& e) {
      const bool quickStartMessage = result.quickStart;
      result.errors.push_back(
          {a.line, quickStartMessage ? e.what() : "Błąd przetwarzania wiersza: " + std::string(e.what())});
      continue;
    } catch (const std::exception& e) {
      result.errors.push_back({a.line, "Błąd przetwarzania wiersza: " + std::string(e.what())});
      continue;
    }
    result.rows.push_back(std::move(row));
  }
  return result;
}

// ---- import ----

void checkImportRow(const ImportRow& row) {
  auto refuse = [&](const std::string& why) {
    throw CoreError(codes::kValidation, "Wiersz " + std::to_string(row.line) + ": " + why);
  };
  if (text::trim(row.ticker).empty()) refuse("Ticker nie może być pusty");
  if (row.quantity.sign() <= 0) refuse("Ilość musi być liczbą dodatnią (większą od zera)");
  if (!typeOfLabel(labelOfType(row.transactionType)))
    refuse("Nieobsługiwany typ transakcji: " + inQuotes(row.transactionType));
  if (!db::assetTypeLabel(row.type)) refuse("Nieznany typ aktywa: " + inQuotes(row.type));
  if (!rateAccepted(row.fxRate, row.transactionType)) refuse("Kurs musi być liczbą dodatnią");
  if (auto problem = rowNumbersProblem(row)) refuse(*problem);
  if (!isStoredCurrency(row.currency)) refuse(badCurrency(row.currency));
  if (!dates::isInstant(row.date)) refuse("Nieprawidłowa data");
}

ImportResult importTransactions(sqlite::Connection& db, RandomSource& random, const std::vector<ImportRow>& rows,
                                ImportMode mode, std::int64_t now) {
  ImportResult result;
  if (rows.empty()) return result;
  for (const auto& row : rows) checkImportRow(row);

  std::optional<valuation::Account> general;
  for (auto& account : valuation::loadAccounts(db))
    if (account.name == accounts::kGeneralAccountName) general = account;
  if (!general) throw CoreError(codes::kNotFound, "Konto \"Ogólne\" nie istnieje — nie można zaimportować transakcji");

  std::map<std::string, std::string, std::less<>> subPortfolioByName;
  for (const auto& sp : valuation::loadSubPortfolios(db)) subPortfolioByName.emplace(sp.name, sp.id);
  std::map<std::string, std::string, std::less<>> assetByTicker;
  if (mode == ImportMode::Append)
    for (const auto& asset : valuation::loadAssets(db)) assetByTicker.emplace(asset.ticker, asset.id);

  if (mode == ImportMode::Replace) {
    db.exec("DELETE FROM transactions");
    db.exec("DELETE FROM assets");
  }

  std::vector<std::string> buyIds;
  for (const auto& row : rows) {
    auto known = assetByTicker.find(row.ticker);
    std::string assetId;
    if (known == assetByTicker.end()) {
      assetId = newId(random);
      sqlite::Statement insert(db,
                               "INSERT INTO assets (id, ticker, name, type, sub_portfolio_id, metadata, created_at, "
                               "updated_at) VALUES (?, ?, ?, ?, NULL, ?, ?, ?)",
                               sqlite::kKept);
      insert.bind(1, Json(assetId));
      insert.bind(2, Json(row.ticker));
      insert.bind(3, Json(row.name.empty() ? row.ticker : row.name));
      insert.bind(4, Json(row.type));
      insert.bind(5, row.isManual ? Json(Json{{"isManual", true}}.dump()) : Json(nullptr));
      insert.bind(6, Json(now));
      insert.bind(7, Json(now));
      insert.run();
      assetByTicker.emplace(row.ticker, assetId);
      ++result.createdAssets;
    } else {
      assetId = known->second;
    }
    valuation::Transaction tx;
    tx.id = newId(random);
    tx.assetId = assetId;
    tx.accountId = general->id;
    tx.type = row.transactionType;
    tx.date = row.date;
    tx.quantity = row.quantity.toDouble();
    tx.price = row.price.toDouble();
    tx.currency = row.currency;
    tx.fxRate = row.fxRate.toDouble();
    tx.fee = row.fee.toDouble();
    if (row.subPortfolioName)
      if (auto sp = subPortfolioByName.find(*row.subPortfolioName); sp != subPortfolioByName.end())
        tx.subPortfolioId = sp->second;
    tx.createdAt = now;
    tx.updatedAt = now;
    valuation::insertTransaction(db, tx);
    if (tx.type == "BUY") buyIds.push_back(tx.id);
    ++result.transactions;
  }
  result.fundingDeposits = funding::backfillPurchaseFunding(db, random, general->id, buyIds, now);
  return result;
}

}  // namespace vexilor::transactions_csv
