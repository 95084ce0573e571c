// Own price sources: filling request templates and reading CSV and JSON answers into dated prices.
#include "own_source/own_source.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "network/network_log.h"
#include "own_source/answer_json.h"
#include "own_source/csv.h"
#include "prices/price_values.h"
#include "sheet/sheet_template.h"
#include "text/plural.h"
#include "text/text_rules.h"
#include "util/error.h"
#include "util/url.h"

namespace vexilor::market {
namespace {

// The one tail shared by the host-not-allowed message: hostNotAllowedMessage builds messages with
// it and isHostNotAllowedMessage recognises them by it, so both stay in step only while they read
// this constant.
constexpr std::string_view kHostNotAllowedTail = " nie jest dozwolony — Vexilor pobiera ceny tylko z arkusza Google";

// Turns a detail field into message text. A string goes in as it stands. Anything else goes in
// through its JSON dump, so a row number 7 becomes "7" and a missing field becomes "null".
std::string field(const Json& detail, const char* name) {
  const Json& v = detail.contains(name) ? detail[name] : Json();
  return v.is_string() ? v.get<std::string>() : v.dump();
}

// Every malformed answer ends here as an own-source error of kind BadResponse carrying the given
// reason; control never returns to the caller.
[[noreturn]] void badResponse(std::string reason) {
  throwOwnSourceError({{"kind", "BadResponse"}, {"reason", reason}});
}

// Checks only the shape: ten characters, digits in the year, month and day places, and dashes
// between them. The digits' ranges are not checked, so a thirteenth month passes.
bool isIsoDateShape(const std::string& text) {
  return text.size() == 10 && isAllDigits(std::string_view(text).substr(0, 4)) && text[4] == '-' &&
         isAllDigits(std::string_view(text).substr(5, 2)) && text[7] == '-' &&
         isAllDigits(std::string_view(text).substr(8, 2));
}

// The order the page's locale comparison gives tickers: punctuation before digits before letters,
// letters without regard to case first, then lower case before upper case. Letters beyond ASCII
// compare by their lower-case form too, so the spellings of one ticker (łpp, ŁPP) order as the page
// orders them: the last of them on a date is the price the ticker keeps.
bool tickerLess(const std::string& a, const std::string& b) {
  // The comparison runs over code points, so a letter written in several UTF-8 bytes counts as one
  // position.
  const std::u32string ua = text::decodeUtf8(a), ub = text::decodeUtf8(b);
  // Folds a single code point. When its lower-case form is not one code point, the character is
  // kept unchanged.
  auto lower = [](char32_t c) {
    const std::u32string folded = text::toLowerCase(std::u32string_view(&c, 1));
    return folded.size() == 1 ? folded[0] : c;
  };
  // Primary key of a code point. ASCII punctuation keeps its own code, below 128. Digits map to
  // 200–209 and letters of either case to 300–325. Any other code point maps to 400 plus its
  // lower-case form. So 'b' and 'B' tie at 301, and '9' (209) sorts before 'a' (300).
  auto primary = [&](char32_t c) -> std::uint32_t {
    if (c >= 'a' && c <= 'z') return 300 + (c - 'a');
    if (c >= 'A' && c <= 'Z') return 300 + (c - 'A');
    if (c >= '0' && c <= '9') return 200 + (c - '0');
    return c < 128 ? c : 400 + lower(c);
  };
  // First pass: primary keys are compared over the common length, and the first difference decides
  // the order.
  for (std::size_t i = 0; i < std::min(ua.size(), ub.size()); ++i) {
    const std::uint32_t pa = primary(ua[i]), pb = primary(ub[i]);
    if (pa != pb) return pa < pb;
  }
  // When the common part ties, the shorter string comes first.
  if (ua.size() != ub.size()) return ua.size() < ub.size();
  // Same length and same primary keys: the first position where the code points differ decides.
  // Both spellings there fold to the same key, so "abc" precedes "aBc".
  for (std::size_t i = 0; i < ua.size(); ++i)
    if (ua[i] != ub[i]) return lower(ua[i]) == ua[i];  // the lower-case spelling comes first
  // Identical strings: neither precedes the other, as a strict weak ordering for std::stable_sort
  // requires.
  return false;
}

// A null stays null. A number keeps both its lexeme and its double, so a later parse can use the
// exact digits. Every other kind becomes text as scriptText writes it.
RawValue rawOf(const AnswerValue& value) {
  RawValue raw;
  switch (value.kind) {
    case AnswerValue::Kind::Null:
      raw.kind = RawValue::Kind::Null;
      break;
    case AnswerValue::Kind::Number:
      raw.kind = RawValue::Kind::Number;
      raw.text = value.text;
      raw.number = value.number;
      break;
    default:
      raw.kind = RawValue::Kind::Text;
      raw.text = scriptText(value);
  }
  return raw;
}

RawValue rawText(std::string text) {
  RawValue raw;
  raw.kind = RawValue::Kind::Text;
  raw.text = std::move(text);
  return raw;
}

RawValue rawNull() {
  RawValue raw;
  raw.kind = RawValue::Kind::Null;
  return raw;
}

// Takes the first value the path yields inside one row. A path that yields nothing fails the whole
// answer with PathNotFound, quoting the path as configured.
const AnswerValue& firstMatch(const AnswerValue& row, const std::vector<PathStep>& steps, const std::string& path) {
  auto matches = evaluateJsonPath(row, steps);
  if (matches.empty()) throwOwnSourceError({{"kind", "PathNotFound"}, {"path", path}});
  return *matches.front();
}

std::vector<RawPriceRow> jsonRows(std::string_view text, const SourceMapping& m) {
  auto answer = parseAnswerJson(text);
  // A body that does not parse as JSON is refused before any path is tried.
  if (!answer) badResponse("odpowiedź nie jest poprawnym JSON-em");
  auto matches = evaluateJsonPath(*answer, requireJsonPath(m.rowsPath));
  std::vector<const AnswerValue*> rows = matches;
  // A rows path matching exactly one array stands for that array's items. Otherwise each match is
  // a row. One array of 30 objects gives 30 rows; three separate matches give 3 rows.
  if (matches.size() == 1 && matches[0]->kind == AnswerValue::Kind::Array) {
    rows.clear();
    for (const auto& item : matches[0]->items) rows.push_back(&item);
  }
  // No rows, including an empty matched array, is reported as the rows path not being found.
  if (rows.empty()) throwOwnSourceError({{"kind", "PathNotFound"}, {"path", m.rowsPath}});
  // Each path is compiled once here rather than once per row. The ticker and currency paths are
  // compiled only when the mapping names them.
  const auto priceSteps = requireJsonPath(m.pricePath), dateSteps = requireJsonPath(m.datePath);
  std::optional<std::vector<PathStep>> tickerSteps, currencySteps;
  if (m.tickerPath) tickerSteps = requireJsonPath(*m.tickerPath);
  if (m.currencyPath) currencySteps = requireJsonPath(*m.currencyPath);

  std::vector<RawPriceRow> out;
  out.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    RawPriceRow raw;
    // Rows are numbered from 1 in match order; these numbers appear in refusals and dropped-row
    // reports.
    raw.row = static_cast<std::int64_t>(i + 1);
    raw.price = rawOf(firstMatch(*rows[i], priceSteps, m.pricePath));
    raw.date = rawOf(firstMatch(*rows[i], dateSteps, m.datePath));
    // The ticker is trimmed here. The currency is kept as matched and is trimmed later in
    // normalizeSelected.
    if (tickerSteps) raw.ticker = text::trim(scriptText(firstMatch(*rows[i], *tickerSteps, *m.tickerPath)));
    if (currencySteps) raw.currency = scriptText(firstMatch(*rows[i], *currencySteps, *m.currencyPath));
    out.push_back(std::move(raw));
  }
  return out;
}

std::vector<RawPriceRow> csvRows(std::string_view text, const SourceMapping& m, std::int64_t rowOffset) {
  // The first kept line is the header, and everything after it is data.
  auto rows = parseCsv(text, m.delimiter);
  // No line at all, not even a header, is refused as an empty CSV.
  if (rows.empty()) badResponse("pusty plik CSV");
  std::vector<std::string> header;
  // Header names are lower-cased and trimmed, so a configured " Price" finds a "price" column.
  for (const auto& cell : rows[0]) header.push_back(lowerTrimmed(cell));
  // An unmapped column gives nullopt. A mapped name missing from the header fails with
  // ColumnNotFound, quoting the name as configured. With duplicate header names, the first one
  // wins.
  auto find = [&](const std::optional<std::string>& name) -> std::optional<std::size_t> {
    if (!name) return std::nullopt;
    const std::string wanted = lowerTrimmed(*name);
    for (std::size_t i = 0; i < header.size(); ++i)
      if (header[i] == wanted) return i;
    throwOwnSourceError({{"kind", "ColumnNotFound"}, {"column", *name}});
  };
  const auto price = find(m.priceColumn), date = find(m.dateColumn), ticker = find(m.tickerColumn),
             currency = find(m.currencyColumn);

  std::vector<RawPriceRow> out;
  // There is at least one row here, the header, so the subtraction cannot wrap.
  out.reserve(rows.size() - 1);
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const CsvRow& cells = rows[i];
    // A line shorter than the header yields an empty string for each column it lacks.
    auto cell = [&](std::size_t column) { return column < cells.size() ? text::trim(cells[column]) : std::string(); };
    RawPriceRow raw;
    // The header is row 1, so the first data line is row 2. The sheet path passes an offset of 1,
    // which makes that row 3. Empty lines dropped by parseCsv are not counted.
    raw.row = static_cast<std::int64_t>(i + 1) + rowOffset;
    // A missing price cell becomes null and an empty one becomes empty text; normalizeSelected
    // treats both as an inactive row.
    raw.price = *price < cells.size() ? rawText(cell(*price)) : rawNull();
    // Without a date column the date stays Absent, and normalizeSelected then uses today.
    if (date) raw.date = *date < cells.size() ? rawText(cell(*date)) : rawNull();
    if (ticker) raw.ticker = cell(*ticker);
    if (currency) raw.currency = cell(*currency);
    out.push_back(std::move(raw));
  }
  return out;
}

// What a row's price, date and currency come to, or the refusal (its detail and offending value).
struct Refusal {
  // The own-source error detail, raised as the error when the row cannot be set aside instead.
  Json detail;
  // The offending value as written, recorded in the DroppedRow when the row is set aside.
  std::string value;
};

struct Selection {
  std::vector<PriceRow> rows;
  std::vector<DroppedRow> dropped;
  // Set when no row carries the wanted ticker, or when its rows were all refused.
  bool noRowsForTicker = false;
};

// Probes Money with a zero amount. A code that Money::zero rejects with a CoreError is not a money
// currency.
bool isMoneyCurrency(const std::string& code) {
  try {
    Money::zero(code);
    return true;
  } catch (const CoreError&) {
    return false;
  }
}

// The factor must parse, after trimming, as a decimal above zero. A parse that fails or throws,
// and a factor of zero or less, is an invalid argument naming the factor as written.
Decimal factorOf(const SourceMapping& m) {
  Decimal factor;
  bool ok = false;
  try {
    ok = Decimal::parse(text::trim(m.factor), factor) == Decimal::Parsed::Ok && factor.sign() > 0;
  } catch (const std::exception&) {
    ok = false;
  }
  if (!ok) throw CoreError(error_code::kInvalidArgument, "Invalid price factor " + m.factor);
  return factor;
}

// Turns raw rows into dated prices. Inactive, non-positive and future rows are skipped silently.
// Unreadable rows are refused: they are set aside in dropped when allowed, and otherwise raised.
// For each ticker and date the last row wins, and the result is ordered by date, then ticker.
std::vector<PriceRow> normalizeSelected(const std::vector<const RawPriceRow*>& rows, const PriceSource& source,
                                        const std::string& today, std::vector<DroppedRow>* dropped,
                                        bool dropRowsWithoutTicker = false) {
  const SourceMapping& m = source.mapping;
  const Decimal factor = factorOf(m);
  // Without a configured separator, "." is assumed.
  const std::string separator = m.decimalSeparator.value_or(".");
  std::vector<PriceRow> kept;
  // Maps (ticker, date) to an index in kept, so a later row for the same ticker and date replaces
  // the earlier one in place. Rows without a ticker all share the ticker "".
  std::map<std::pair<std::string, std::string>, std::size_t> positions;
  for (const RawPriceRow* raw : rows) {
    try {
      // An empty price is an inactive row.
      if (raw->price.kind == RawValue::Kind::Null || raw->price.kind == RawValue::Kind::Absent ||
          (raw->price.kind == RawValue::Kind::Text && raw->price.text.empty()))
        continue;
      std::optional<Decimal> price;
      if (raw->price.kind == RawValue::Kind::Number) {
        // A number is read from its own digits; the page could not read one beyond the double range.
        Decimal value;
        // The double serves only as a finiteness check; the value itself comes from the lexeme, so
        // its digits are kept exactly.
        if (std::isfinite(raw->price.number) && Decimal::parse(raw->price.text, value) == Decimal::Parsed::Ok)
          price = value;
      } else {
        price = parseDecimalText(raw->price.text, separator);
      }
      // A refusal quoting the price as the page would write it, for example "null" or the raw
      // text.
      auto badNumber = [&] {
        return Refusal{{{"kind", "BadNumber"}, {"row", raw->row}, {"value", raw->price.scriptText()}},
                       raw->price.scriptText()};
      };
      // Prices are stored as doubles: one beyond their range is no number the program can keep,
      // and one that comes to zero there is no price (1e-400 would be stored as a close of 0).
      if (!price || !std::isfinite(price->toDouble())) throw badNumber();
      std::optional<Decimal> amount;
      // Multiplying by the factor can leave the finite range. That is reported as a bad number,
      // like an unparseable price.
      try {
        amount = *price * factor;
      } catch (const Decimal::NonFiniteError&) {
        throw badNumber();
      }
      // A zero or negative price is skipped, not refused. The same holds for a product that comes
      // to zero or below.
      if (price->sign() <= 0 || amount->sign() <= 0) continue;
      // For example, a price of 12.5 with a factor of 0.01 is stored as 0.125.
      const double stored = amount->toDouble();
      if (!std::isfinite(stored)) throw badNumber();
      if (stored <= 0) continue;

      // Rows with an absent or null date, or with empty date text, take today.
      std::string date = today;
      const bool dated = raw->date.kind == RawValue::Kind::Text || raw->date.kind == RawValue::Kind::Number;
      if (dated && !(raw->date.kind == RawValue::Kind::Text && raw->date.text.empty())) {
        auto parsed = parseDateValue(raw->date.scriptText());
        if (!parsed)
          throw Refusal{{{"kind", "BadDate"}, {"row", raw->row}, {"value", raw->date.scriptText()}},
                        raw->date.scriptText()};
        date = *parsed;
      }
      // A plain string comparison, so both sides must share the date shape; future rows are
      // skipped, not refused.
      if (date > today) continue;

      // The row's own currency, trimmed, wins; the mapping's currency is used only when the row
      // gives none.
      std::string currency = raw->currency ? text::trim(*raw->currency) : std::string();
      if (currency.empty() && m.currency) currency = *m.currency;
      // The row and its value go with the refusal, as with a close or a date: a caller may then
      // hold it against this row's instrument alone.
      if (currency.empty())
        throw Refusal{{{"kind", "BadResponse"},
                       {"reason", "brak waluty w wierszu " + std::to_string(raw->row)},
                       {"row", raw->row},
                       {"value", ""}},
                      ""};
      // A code Money will not hold once upper-cased (gbx, Ila: pence written as pounds) is as
      // invalid for this row as one of the wrong shape.
      if (!isThreeLetters(currency) || !isMoneyCurrency(majorCurrencyOf(currency).value_or(currency)))
        throw Refusal{
            {{"kind", "BadResponse"},
             {"reason", "nieprawidłowa waluta w wierszu " + std::to_string(raw->row) + ": „" + currency + "”"},
             {"row", raw->row},
             {"value", currency}},
            currency};

      // The amount is converted to the major currency the code maps to. A result that comes to
      // zero or below is skipped.
      MajorAmount major = toMajorUnit(*amount, currency);
      if (major.amount.toDouble() <= 0) continue;
      PriceRow row{date, Money::fromDecimal(major.amount, major.currency), raw->ticker};
      // Keyed on the ticker as written (value_or("")), not on tickerKey, so differently cased
      // spellings stay separate rows.
      auto [at, inserted] = positions.try_emplace({raw->ticker.value_or(""), date}, kept.size());
      if (inserted)
        kept.push_back(std::move(row));
      else
        kept[at->second] = std::move(row);
    } catch (Refusal& refusal) {
      // Raised when there is no dropped list at all. Also raised for a row without a ticker unless
      // dropRowsWithoutTicker is set. So one instrument's answer fails on its first bad row by
      // default.
      if (!dropped || (!raw->ticker && !dropRowsWithoutTicker)) throwOwnSourceError(std::move(refusal.detail));
      dropped->push_back({raw->ticker.value_or(""), raw->row, refusal.value, ownSourceErrorMessage(refusal.detail)});
    }
  }
  // Stable, so a row without a ticker and one with an empty ticker on the same date keep their
  // arrival order.
  std::stable_sort(kept.begin(), kept.end(), [](const PriceRow& a, const PriceRow& b) {
    if (a.date != b.date) return a.date < b.date;
    return tickerLess(a.ticker.value_or(""), b.ticker.value_or(""));
  });
  return kept;
}

// Picks the rows for one ticker, or all rows, and normalises them; the caller decides from the
// Selection whether the ticker is absent.
Selection select(const std::vector<RawPriceRow>& rows, const PriceSource& source, const std::string& today,
                 const std::optional<std::string>& sourceTicker, bool collectDropped,
                 bool dropRowsWithoutTicker = false) {
  Selection out;
  std::vector<const RawPriceRow*> chosen;
  chosen.reserve(rows.size());
  // The ticker filter applies only when a ticker is wanted and some row carries one. An answer
  // without tickers is treated as that one instrument's.
  const bool anyTicker = std::any_of(rows.begin(), rows.end(), [](const RawPriceRow& r) { return r.ticker; });
  if (sourceTicker && anyTicker) {
    // Matches on tickerKey, which rawPriceRows fills in. Rows built without it never match a
    // wanted ticker.
    const std::string wanted = upperTrimmed(*sourceTicker);
    for (const auto& row : rows)
      if (row.ticker && row.tickerKey == wanted) chosen.push_back(&row);
    // Returns before normalising, with no rows and no dropped entries.
    if (chosen.empty()) {
      out.noRowsForTicker = true;
      return out;
    }
  } else {
    for (const auto& row : rows) chosen.push_back(&row);
  }
  out.rows = normalizeSelected(chosen, source, today, collectDropped ? &out.dropped : nullptr, dropRowsWithoutTicker);
  // Matching rows that were all refused also count as no rows. Matching rows that were merely
  // skipped (inactive, non-positive or future) leave the flag unset.
  if (sourceTicker && out.rows.empty() && !out.dropped.empty()) out.noRowsForTicker = true;
  return out;
}

// Quotes only the first dropped row, whose number and value the message shows.
Json noRowsDetail(const std::string& ticker, const std::vector<DroppedRow>& dropped) {
  Json detail = {{"kind", "NoRowsForTicker"}, {"ticker", ticker}};
  if (!dropped.empty()) detail["dropped"] = {{"row", dropped.front().row}, {"value", dropped.front().value}};
  return detail;
}

}  // namespace

// Builds the Polish message for a detail by its kind; an unknown or missing kind gets a generic
// message.
std::string ownSourceErrorMessage(const Json& detail, std::string_view sheetsHost) {
  const std::string kind = detail.value("kind", "");
  if (kind == "PathNotFound") return "Nie znaleziono ścieżki " + field(detail, "path") + " w odpowiedzi";
  if (kind == "ColumnNotFound") return "Nie znaleziono kolumny „" + field(detail, "column") + "” w nagłówku";
  if (kind == "BadDate")
    return "Nieczytelna data w wierszu " + field(detail, "row") + ": „" + field(detail, "value") + "”";
  if (kind == "BadNumber")
    return "Cena nie jest liczbą w wierszu " + field(detail, "row") + ": „" + field(detail, "value") + "”";
  if (kind == "NoRowsForTicker") {
    if (detail.contains("dropped") && detail["dropped"].is_object())
      return "Brak ceny dla tickera " + field(detail, "ticker") + ": wiersz " + field(detail["dropped"], "row") +
             " zawiera „" + field(detail["dropped"], "value") + "”";
    return "Brak wierszy dla tickera " + field(detail, "ticker");
  }
  if (kind == "MissingApiKey") return "Adres używa {KEY}, ale klucz API nie jest wpisany";
  if (kind == "TooManyActiveRows") {
    const Json active = detail.value("active", Json());
    // The count only chooses the plural form. A non-integer count chooses as 0, while the text
    // still prints the dumped value.
    const std::int64_t count = active.is_number_integer() ? active.get<std::int64_t>() : 0;
    return "Arkusz ma " + field(detail, "active") + " " +
           std::string(text::pluralForm(count, "aktywny wiersz", "aktywne wiersze", "aktywnych wierszy")) +
           " cen (limit " + field(detail, "limit") + ") — wyłącz część w kolumnie Aktywny lub w zakładce grupy";
  }
  if (kind == "BadResponse") return "Nieprawidłowa odpowiedź: " + field(detail, "reason");
  if (kind == "HostNotAllowed") return hostNotAllowedMessage(field(detail, "host"), sheetsHost);
  return "Nieznany błąd źródła cen";
}

void throwOwnSourceError(Json detail, std::string_view sheetsHost) {
  // The message is built before the detail is moved into the error.
  std::string message = ownSourceErrorMessage(detail, sheetsHost);
  throw CoreError(kOwnSourceErrorCode, message, std::move(detail));
}

void throwHttpStatusError(std::int64_t status) {
  throw CoreError(kHttpStatusErrorCode, "HTTP " + std::to_string(status), Json{{"status", status}});
}

std::string hostNotAllowedMessage(std::string_view host, std::string_view sheetsHost) {
  return "Host " + std::string(host) + std::string(kHostNotAllowedTail) + " (" + std::string(sheetsHost) + ")";
}

bool isHostNotAllowedMessage(std::string_view text) {
  // A message is recognised when it starts with "Host ", ends with ")", and the text before the
  // last " (" ends with the shared tail.
  if (!text.starts_with("Host ") || text.empty() || text.back() != ')') return false;
  auto open = text.rfind(" (");
  return open != std::string_view::npos && text.substr(0, open).ends_with(kHostNotAllowedTail);
}

// Lists the names between braces. A later '{' restarts the name, so "{a{b}" yields only "b". An
// unclosed brace yields nothing, and "{}" yields an empty name.
std::vector<std::string> templatePlaceholders(std::string_view text) {
  std::vector<std::string> names;
  std::size_t open = std::string_view::npos;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '{') {
      open = i;
    } else if (text[i] == '}' && open != std::string_view::npos) {
      names.emplace_back(text.substr(open + 1, i - open - 1));
      open = std::string_view::npos;
    }
  }
  return names;
}

// Looks at the URL template and at header values; header names are not searched.
bool usesPlaceholder(const PriceSource& source, std::string_view name) {
  const std::string token = "{" + std::string(name) + "}";
  if (source.urlTemplate.find(token) != std::string::npos) return true;
  return std::any_of(source.headers.begin(), source.headers.end(),
                     [&](const auto& h) { return h.second.find(token) != std::string::npos; });
}

SourceRequest buildSourceRequest(const PriceSource& source, const RequestParams& params) {
  // A missing key is an error only when {KEY} appears somewhere; otherwise the key is filled as an
  // empty string.
  if (usesPlaceholder(source, "KEY") && !source.hasApiKey()) throwOwnSourceError({{"kind", "MissingApiKey"}});
  const std::string rawKey = source.hasApiKey() ? *source.apiKey : std::string();
  const std::string encodedKey = url::encodeUriComponent(rawKey);

  // A date placeholder needs its parameter, in YYYY-MM-DD shape, or the template cannot be filled.
  auto date = [](const std::optional<std::string>& value, const char* name) {
    if (!value || !isIsoDateShape(*value))
      throw CoreError(kSourceTemplateErrorCode, std::string("Template needs {") + name + "} as YYYY-MM-DD");
    return *value;
  };
  SourceRequest request;
  const std::string& tpl = source.urlTemplate;
  // Walks the template. A known placeholder is replaced and skipped past whole. An unknown name,
  // or a '{' with no closing brace, is copied one character at a time.
  for (std::size_t i = 0; i < tpl.size();) {
    if (tpl[i] == '{') {
      std::size_t close = tpl.find('}', i);
      std::string_view name =
          close == std::string::npos ? std::string_view() : std::string_view(tpl).substr(i + 1, close - i - 1);
      std::optional<std::string> value;
      if (name == "TICKER") {
        if (!params.sourceTicker)
          throw CoreError(kSourceTemplateErrorCode, "Template needs {TICKER} but no ticker was given");
        // The ticker is percent-encoded, so a ticker holding '&' or '/' cannot change the URL's
        // structure.
        value = url::encodeUriComponent(*params.sourceTicker);
      } else if (name == "FROM") {
        value = date(params.from, "FROM");
      } else if (name == "TO") {
        value = date(params.to, "TO");
      } else if (name == "KEY") {
        value = encodedKey;
      }
      if (value) {
        request.url += *value;
        i = close + 1;
        continue;
      }
    }
    request.url += tpl[i++];
  }
  // Headers only substitute {KEY}, with the raw key; every other brace text is kept literally.
  for (const auto& [name, value] : source.headers) {
    std::string filled;
    for (std::size_t i = 0; i < value.size();) {
      if (value.compare(i, 5, "{KEY}") == 0) {
        filled += rawKey;
        i += 5;
      } else {
        filled += value[i++];
      }
    }
    request.headers.emplace_back(name, std::move(filled));
  }
  // Only a non-empty key carried in the URL is recorded, in its encoded form as it appears there.
  if (tpl.find("{KEY}") != std::string::npos && !encodedKey.empty()) request.secret = encodedKey;
  return request;
}

void checkSourceHost(std::string_view address, std::string_view sheetsHost) {
  // An address that does not parse as absolute is a template error, not a host refusal.
  auto parsed = url::parseAbsolute(address);
  if (!parsed) throw CoreError(kSourceTemplateErrorCode, "Invalid URL");
  OutsideHosts hosts;
  hosts.sheetsHost = std::string(sheetsHost);
  // Any explicit port is refused, even the scheme's default; the reported host then includes
  // ":port".
  if (!parsed->port.empty())
    throwOwnSourceError({{"kind", "HostNotAllowed"}, {"host", parsed->host + ":" + parsed->port}}, sheetsHost);
  if (!isAllowedSourceHost(parsed->host, hosts))
    throwOwnSourceError({{"kind", "HostNotAllowed"}, {"host", parsed->host}}, sheetsHost);
}

// Writes the value as the page would, so "undefined" for an absent value and "null" for a null
// one.
std::string RawValue::scriptText() const {
  switch (kind) {
    case Kind::Absent:
      return "undefined";
    case Kind::Null:
      return "null";
    case Kind::Number:
      return scriptNumberText(number);
    case Kind::Text:
      return text;
  }
  // Reached only for a kind value outside the enumeration.
  return text;
}

std::vector<RawPriceRow> rawPriceRows(std::string_view text, const PriceSource& source) {
  std::vector<RawPriceRow> rows;
  if (source.kind == "json") {
    rows = jsonRows(text, source.mapping);
  } else if (source.kind == "sheet") {
    std::optional<std::string> gid;
    // The "ceny" tab is located by its gid when the mapping names a sheet; otherwise gid stays
    // empty.
    if (source.mapping.sheet) gid = source.mapping.sheet->gidOf("ceny");
    // An offset of 1, so sheet row numbers come out one higher than in a plain CSV.
    rows = csvRows(sheetTabBody(text, "ceny", gid), source.mapping, 1);
    sheetRowActivity(rows);  // refuses a sheet with too many active rows
  } else if (source.kind == "csv") {
    rows = csvRows(text, source.mapping, 0);
  } else {
    throw CoreError(error_code::kInvalidArgument, "Unknown price-source kind " + source.kind);
  }
  // tickerKey is filled in only here; the ticker filter in select matches on it.
  for (auto& row : rows)
    if (row.ticker) row.tickerKey = upperTrimmed(*row.ticker);
  return rows;
}

// A Number price, or a price text that is not blank, counts as active; "0" counts as active too,
// although normalizeSelected skips it. A row without a price but with a non-empty ticker is listed
// as inactive.
SheetActivity sheetRowActivity(const std::vector<RawPriceRow>& rows) {
  SheetActivity activity;
  for (const auto& row : rows) {
    const bool priced = row.price.kind == RawValue::Kind::Number ||
                        (row.price.kind == RawValue::Kind::Text && !text::trim(row.price.text).empty());
    if (priced)
      ++activity.active;
    else if (row.ticker && !row.ticker->empty())
      activity.inactive.push_back(*row.ticker);
  }
  // Exactly kMaxActiveSheetRows active rows are accepted; one more is refused.
  if (activity.active > kMaxActiveSheetRows)
    throwOwnSourceError({{"kind", "TooManyActiveRows"}, {"active", activity.active}, {"limit", kMaxActiveSheetRows}});
  return activity;
}

// Normalises without a ticker filter. Refused rows with a ticker go to options.dropped when one is
// given; a refused row without a ticker is still raised.
std::vector<PriceRow> normalizePriceRows(const std::vector<RawPriceRow>& rows, const PriceSource& source,
                                         const NormalizeOptions& options) {
  std::vector<const RawPriceRow*> all;
  for (const auto& row : rows) all.push_back(&row);
  return normalizeSelected(all, source, options.today, options.dropped);
}

std::vector<PriceRow> pricesFromRows(const std::vector<RawPriceRow>& rows, const PriceSource& source,
                                     const ParseOptions& options) {
  Selection selection = select(rows, source, options.today, options.sourceTicker, options.dropped != nullptr,
                               options.dropRowsWithoutTicker);
  // Dropped rows are appended before the no-rows check, so the caller's list holds them even when
  // the call then throws.
  if (options.dropped)
    options.dropped->insert(options.dropped->end(), selection.dropped.begin(), selection.dropped.end());
  // noRowsForTicker is set only when a ticker was wanted, so the dereference always has a value.
  if (selection.noRowsForTicker) throwOwnSourceError(noRowsDetail(*options.sourceTicker, selection.dropped));
  return std::move(selection.rows);
}

std::vector<PriceRow> parsePriceResponse(std::string_view text, const PriceSource& source,
                                         const ParseOptions& options) {
  return pricesFromRows(rawPriceRows(text, source), source, options);
}

// Always collects dropped rows, so a bad row marks only this ticker instead of failing the whole
// answer.
RowStatus rowStatusFromRows(const std::vector<RawPriceRow>& rows, const PriceSource& source, std::string_view today,
                            std::string_view sourceTicker) {
  Selection selection = select(rows, source, std::string(today), std::string(sourceTicker), true);
  RowStatus status;
  status.dropped = std::move(selection.dropped);
  if (!selection.noRowsForTicker) {
    // "inactive-row" means the ticker's rows were all skipped without any refusal.
    status.status = selection.rows.empty() ? "inactive-row" : "ok";
    status.rows = std::move(selection.rows);
  } else if (status.dropped.empty()) {
    status.status = "not-in-sheet";
  } else {
    const DroppedRow& first = status.dropped.front();
    const std::string value = text::trim(first.value);
    // The first refused value decides between a sheet still loading and an unreadable row.
    status.status = isSheetLoadingValue(value) ? "sheet-loading" : "unreadable";
    status.detail = "wiersz " + std::to_string(first.row) + ": " + value;
  }
  return status;
}

// Only text prices are consulted; JSON numbers carry no separator.
std::optional<std::string> detectResponseDecimalSeparator(const std::vector<RawPriceRow>& rows) {
  std::vector<std::string> texts;
  for (const auto& row : rows)
    if (row.price.kind == RawValue::Kind::Text) texts.push_back(row.price.text);
  return detectDecimalSeparator(texts);
}

}  // namespace vexilor::market
