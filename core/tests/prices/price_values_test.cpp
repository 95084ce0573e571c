// Tests of reading numbers and dates as price sources write them.
#include <gtest/gtest.h>

#include "prices/price_values.h"

namespace vexilor::market {
namespace {

TEST(PriceValues, DecimalTextWithGroupsAndEitherSeparator) {
  struct Case {
    const char* text;
    const char* separator;
    const char* value;  // nullptr: not a number
  } cases[] = {
      {"1 234,56", ",", "1234.56"},
      {"1\u00a0234,56", ",", "1234.56"},  // a no-break space groups too
      {"1,234", ",", "1.234"},
      {"1,234", ".", "1234"},
      {"12.345.678,9", ",", "12345678.9"},
      {"-0,5", ",", "-0.5"},
      {"1234.5", ".", "1234.5"},
      {"0012", ".", "12"},
      {"1234.567", ",", nullptr},  // a group after four digits
      {"1.23", ",", nullptr},      // a group of two digits
      {"+5", ".", nullptr},
      {".5", ".", nullptr},
      {"5.", ".", nullptr},
      {"1e5", ".", nullptr},
      {"", ".", nullptr},
      {"-", ".", nullptr},
      {"1,5", ".", nullptr},
  };
  for (const auto& c : cases) {
    auto value = parseDecimalText(c.text, c.separator);
    if (c.value)
      EXPECT_TRUE(value && value->toString() == c.value) << c.text << " -> " << (value ? value->toString() : "none");
    else
      EXPECT_FALSE(value) << c.text << " -> " << value->toString();
  }
}

TEST(PriceValues, DecimalSeparatorIsDetectedOnlyWhenTheVotesAgree) {
  using Texts = std::vector<std::string>;
  struct Case {
    Texts texts;
    const char* separator;  // nullptr: undecided
  } cases[] = {
      {{"12,5"}, ","},
      {{"1.234,5"}, ","},
      {{"1,234.5"}, "."},
      {{"1,500"}, nullptr},  // may be a thousand
      {{"1,500", "2,25"}, ","},
      {{"1,5", "2.5"}, nullptr},
      {{"1.234.567"}, ","},  // repeated: a group separator
      {{"12", ""}, nullptr},
      {{}, nullptr},
      // Characters, not bytes, follow the separator: three of them may still be a thousand.
      {{"1,5 zł"}, nullptr},
      {{"2,50€"}, nullptr},
      {{"12,50 zł"}, ","},
  };
  for (const auto& c : cases) {
    auto found = detectDecimalSeparator(c.texts);
    EXPECT_EQ(found.value_or("none"), c.separator ? c.separator : "none") << ::testing::PrintToString(c.texts);
  }
}

TEST(PriceValues, DatesFromEpochIsoAndDayMonthYear) {
  struct Case {
    const char* value;
    const char* date;  // nullptr: not a date
  } cases[] = {
      {"1709251200", "2024-03-01"},                 // seconds
      {"1709251200000", "2024-03-01"},              // milliseconds
      {"170925120000", "1975-06-02"},               // twelve digits are milliseconds too
      {"2024-03-01T23:30:00-05:00", "2024-03-01"},  // as written, not moved to UTC
      {"2024-03-01 23:30", "2024-03-01"},
      {"2024-03-01T10:00:00.123Z", "2024-03-01"},
      {"2024-03-01T10:00+0100", "2024-03-01"},
      {" 7.3.2024 ", "2024-03-07"},
      {"07.03.2024 9:05:10", "2024-03-07"},
      {"29.02.2024", "2024-02-29"},
      {"29.02.2023", nullptr},
      {"2024-02-30", nullptr},
      {"31.04.2024", nullptr},
      {"2024-03-01T25", nullptr},
      {"2024-3-1", nullptr},
      {"12345678", nullptr},  // eight digits are no Unix time
      {"1.3.24", nullptr},
      {"wczoraj", nullptr},
  };
  for (const auto& c : cases) EXPECT_EQ(parseDateValue(c.value).value_or("none"), c.date ? c.date : "none") << c.value;
}

TEST(PriceValues, LoadingPlaceholdersOfTheSpreadsheet) {
  for (const char* text : {"Ładuję...", "ŁADUJĘ", "Loading…", "loading ..", " Loading. "})
    EXPECT_TRUE(isSheetLoadingValue(text)) << text;
  for (const char* text : {"Loading....", "Loadingx", "#N/A", "ładuję …!", ""})
    EXPECT_FALSE(isSheetLoadingValue(text)) << text;
}

}  // namespace
}  // namespace vexilor::market
