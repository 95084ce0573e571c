// Numerals as amounts, prices and cells arrive: the decimal's own reading, Money, the spreadsheet
// cell reader (either decimal separator) and date cells. Every operation on what was read must end
// quickly and without undefined behaviour.

#include "fuzz_support.h"
#include "money/money.h"
#include "prices/price_values.h"
#include "util/decimal.h"

using namespace vexilor;

namespace {

void exercise(const Decimal& value) {
  (void)value.toString();
  (void)value.toDouble();
  (void)value.toDecimalPlaces(2);
  (void)value.toDecimalPlaces(8);
  (void)value.compare(Decimal(1));
  try {
    (void)(value + Decimal(1)).toString();
    (void)(value * value).toString();
    (void)(value - value).toString();
    if (!value.isZero()) (void)(Decimal(1) / value).toString();
  } catch (const Decimal::NonFiniteError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = fuzz::asText(data, size);
  Decimal value;
  if (Decimal::parse(text, value) == Decimal::Parsed::Ok) exercise(value);
  for (std::string_view separator : {",", "."})
    if (auto cell = market::parseDecimalText(text, separator)) exercise(*cell);
  (void)market::parseDateValue(text);
  (void)market::isSheetLoadingValue(text);
  try {
    Money money = Money::fromString(text, "PLN");
    (void)money.toFormatted();
    (void)money.toString();
    (void)money.toNumber();
    (void)money.isZero();
    (void)money.add(money).toFormatted();
  } catch (const CoreError&) {
  }
  return 0;
}
