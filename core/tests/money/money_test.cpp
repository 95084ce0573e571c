// Tests of exact decimals, money and the classification dimensions.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

#include "dimensions/dimensions.h"
#include "money/money.h"
#include "test_support.h"
#include "text/unicode.h"
#include "util/error.h"

namespace vexilor::testing {
namespace {

// Reads text with fromText, which throws a CoreError on malformed text.
Decimal d(const char* text) { return Decimal::fromText(text); }

// Returns the message of a CoreError thrown by `body`; any other exception escapes. "<no error>"
// makes a missing throw show up as a mismatch.
std::string messageOf(const std::function<void()>& body) {
  try {
    body();
  } catch (const CoreError& e) {
    return e.what();
  }
  return "<no error>";
}

// Reading normalises the value: zeros at either end go, "+" goes, and "-0" becomes "0". Writing is
// plain from 0.000001 up to a leading exponent of 20 and uses exponent form beyond, so 1e-7 and
// 1e+21 are written with e. A value below the smallest exponent reads as zero.
TEST(DecimalText, ReadsNumeralsAndWritesPlainOrExponentForm) {
  const std::pair<const char*, const char*> cases[] = {
      {"12.50", "12.5"},
      {"-0.25", "-0.25"},
      {"00012.3400", "12.34"},
      {".5", "0.5"},
      {"5.", "5"},
      {"+3", "3"},
      {"-0", "0"},
      {"0.000001", "0.000001"},
      {"0.0000001", "1e-7"},
      {"-1.5E-8", "-1.5e-8"},
      {"123456789012345678901", "123456789012345678901"},  // leading exponent 20: still plain
      {"1e21", "1e+21"},
      {"1.5e21", "1.5e+21"},
      {"1.23456789012345678901234567890", "1.2345678901234567890123456789"},  // making keeps every digit
      {"1e-9000000000000001", "0"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(d(in).toString(), out) << in;

  // Malformed text is reported through the Invalid result, not by throwing. Outer spaces, a hex
  // prefix, a second point or sign, a bare exponent and a decimal comma are all malformed.
  for (const char* bad : {"", "abc", "1.2.3", "1e", " 1", "1 ", "0x10", "--1", ".", "e5", "1,5"}) {
    Decimal ignored;
    EXPECT_EQ(Decimal::parse(bad, ignored), Decimal::Parsed::Invalid) << bad;
  }
  EXPECT_EQ(messageOf([] { Decimal::fromText("abc"); }), "[DecimalError] Invalid argument: abc");
  // Infinity, NaN and an exponent one past the top are NonFinite, a different result from Invalid.
  for (const char* nonFinite : {"Infinity", "-Infinity", "NaN", "1e9000000000000001"}) {
    Decimal ignored;
    EXPECT_EQ(Decimal::parse(nonFinite, ignored), Decimal::Parsed::NonFinite) << nonFinite;
  }
}

TEST(DecimalText, DoublesEnterAtTheirShortestRoundTripText) {
  const std::pair<double, const char*> cases[] = {{0.1, "0.1"},       {0.1 + 0.2, "0.30000000000000004"},
                                                  {1e21, "1e+21"},    {123.456, "123.456"},
                                                  {5e-324, "5e-324"}, {-0.0, "0"},
                                                  {2.005, "2.005"}};
  for (const auto& [in, out] : cases) {
    Decimal value;
    ASSERT_EQ(Decimal::fromDouble(in, value), Decimal::Parsed::Ok);
    EXPECT_EQ(value.toString(), out);
    EXPECT_EQ(value.toDouble(), in);
  }
  Decimal ignored;
  EXPECT_EQ(Decimal::fromDouble(std::numeric_limits<double>::quiet_NaN(), ignored), Decimal::Parsed::NonFinite);
  EXPECT_EQ(Decimal::fromDouble(-INFINITY, ignored), Decimal::Parsed::NonFinite);
}

// A double enters as its shortest round-trip text would be read: over random bit patterns and
// money-like values, the same value, text and arithmetic as reading that text; and a decimal leaves
// as the double nearest to it.
TEST(DecimalText, DoublesEnterAsTheirTextIsRead) {
  // A xorshift64 generator with a fixed seed, so every run checks the same 200'000 values.
  std::uint64_t state = 0x9E3779B97F4A7C15u;
  auto next = [&] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  // The addend has twenty significant digits, so the sums and products below must round.
  const Decimal addend = Decimal::fromText("0.12345678901234567891");
  int checked = 0;
  for (int i = 0; i < 200000; ++i) {
    double x;
    // Even rounds read random bits as a double and skip NaN and infinity. Such patterns have all
    // exponent bits set, about 1 in 2048, so roughly 49 of 100'000 are skipped. Odd rounds divide
    // an integer in [-1e9, 1e9) by 10^k with k from 0 to 8, which gives money-like values.
    if (i % 2 == 0) {
      std::uint64_t bits = next();
      std::memcpy(&x, &bits, sizeof x);
      if (!std::isfinite(x)) continue;
    } else {
      x = static_cast<double>(static_cast<std::int64_t>(next() % 2000000000) - 1000000000) /
          std::pow(10.0, static_cast<double>(next() % 9));
    }
    char text[64];
    // to_chars in scientific form without a precision writes the shortest digits that read back to
    // the same double.
    auto end = std::to_chars(text, text + sizeof text, x, std::chars_format::scientific).ptr;
    std::string_view shortest(text, static_cast<std::size_t>(end - text));
    Decimal fast, read;
    ASSERT_EQ(Decimal::fromDouble(x, fast), Decimal::Parsed::Ok);
    ASSERT_EQ(Decimal::parse(shortest, read), Decimal::Parsed::Ok);
    ASSERT_EQ(fast.toString(), read.toString()) << shortest;
    ASSERT_EQ(fast.compare(read), 0);
    ASSERT_EQ((fast + addend).toString(), (read + addend).toString());
    ASSERT_EQ((fast * addend).toString(), (read * addend).toString());
    // And back: the nearest double to the decimal, as reading its text gives it.
    ASSERT_EQ(fast.toDouble(), x);
    for (const Decimal& v :
         {fast * addend, fast / Decimal(7),
          Decimal(static_cast<std::int64_t>(next() % 1000000)) / Decimal(static_cast<std::int64_t>(1 + next() % 1000))})
      ASSERT_EQ(v.toDouble(), std::strtod(v.toString().c_str(), nullptr)) << v.toString();
    ++checked;
  }
  // Only the skipped non-finite patterns may fall short, so more than 190'000 rounds must have
  // been checked.
  EXPECT_GT(checked, 190000);
}

// Results keep twenty significant digits, and ties round away from zero. For example, 10/3 keeps
// twenty threes, and 2/3 ends in 7. 99999999999999999999 + 1 is exactly 1e20, written plain. 1 +
// 1e-30 loses the small part beyond the twentieth digit.
TEST(DecimalArithmetic, RoundsResultsToTwentySignificantDigitsHalfUp) {
  struct Case {
    const char* a;
    char op;
    const char* b;
    const char* result;
  };
  // 1.00000000000000000005 is read with all 21 digits and rounded only in the sum. Adding 1e-100
  // or -1e-100 moves the exact result just above or just below the tie, so rounding looks at the
  // exact sum.
  const Case cases[] = {
      {"10", '/', "3", "3.3333333333333333333"},
      {"2", '/', "3", "0.66666666666666666667"},
      {"-2", '/', "3", "-0.66666666666666666667"},
      {"1", '/', "8", "0.125"},
      {"0.1", '+', "0.2", "0.3"},
      {"1", '+', "1e-30", "1"},
      {"99999999999999999999", '+', "1", "100000000000000000000"},
      {"12345678901234567890", '+', "0.5", "12345678901234567891"},    // tie: up
      {"-12345678901234567890", '-', "0.5", "-12345678901234567891"},  // tie: away from zero
      {"12345678901234567890", '+', "0.49", "12345678901234567890"},
      {"1e30", '-', "1e-5", "1e+30"},
      {"1e-5", '-', "1e30", "-1e+30"},
      {"1.00000000000000000005", '+', "0", "1.0000000000000000001"},  // kept digits round on use
      {"1.00000000000000000005", '+', "-1e-100", "1"},                // just below the tie
      {"1.00000000000000000005", '+', "1e-100", "1.0000000000000000001"},
      {"1.1", '*', "1.1", "1.21"},
      {"123456789012", '*', "123456789012", "1.5241578753153483936e+22"},
      {"-0.5", '*', "0", "0"},
      {"5", '-', "5", "0"},
  };
  for (const auto& c : cases) {
    Decimal a = d(c.a), b = d(c.b);
    Decimal r = c.op == '+' ? a + b : c.op == '-' ? a - b : c.op == '*' ? a * b : a / b;
    EXPECT_EQ(r.toString(), c.result) << c.a << ' ' << c.op << ' ' << c.b;
  }
  // Division by zero throws std::domain_error, not a CoreError.
  EXPECT_THROW(d("1") / d("0"), std::domain_error);
}

// Rounding to places also goes half away from zero: 2.005 gives 2.01 and -2.5 gives -3. A value
// with fewer places than asked is unchanged.
TEST(DecimalArithmetic, PlacesAndComparison) {
  EXPECT_EQ(d("2.005").toDecimalPlaces(2).toString(), "2.01");
  EXPECT_EQ(d("2.5").toDecimalPlaces(0).toString(), "3");
  EXPECT_EQ(d("-2.5").toDecimalPlaces(0).toString(), "-3");
  EXPECT_EQ(d("1.234").toDecimalPlaces(5).toString(), "1.234");
  EXPECT_EQ(d("0.004").toDecimalPlaces(2).toString(), "0");
  // A coefficient of twenty digits whose dropped part needs a divisor beyond 64 bits.
  EXPECT_EQ((d("0.01") / d("1000.000000") * d("100")).toDecimalPlaces(2).toString(), "0");
  EXPECT_EQ((d("0.06") / d("1000.000000") * d("100")).toDecimalPlaces(2).toString(), "0.01");
  // Comparison uses the stored digits unrounded, so 9.999… with 24 digits is below 10, although at
  // twenty digits it would round to 10.
  EXPECT_LT(d("1e-7"), d("0.000001"));
  EXPECT_LT(d("-2"), d("-1"));
  EXPECT_GT(d("10"), d("9.99999999999999999999999"));
  EXPECT_EQ(d("1.0"), d("1"));
}

// Sums and products of magnitudes that fit 64 bits take a shorter way: at its edges (a result just
// fitting, just overflowing, an alignment too long) they answer as the general arithmetic does.
TEST(DecimalArithmetic, AnswersTheSameAtTheEdgesOfSixtyFourBits) {
  // For example, 2^32 × 2^32 is 2^64 and just overflows, while (2^32 − 1)(2^32 + 1) is 2^64 − 1
  // and just fits. 0.0000000001 + 1e9 aligns to exactly twenty digits.
  struct Case {
    const char* a;
    char op;
    const char* b;
    const char* result;
  };
  const Case cases[] = {
      {"18446744073709551615", '+', "1", "18446744073709551616"},
      {"9999999999999999999", '+', "1", "10000000000000000000"},
      {"4294967296", '*', "4294967296", "18446744073709551616"},
      {"4294967295", '*', "4294967297", "18446744073709551615"},
      {"99999999999999999999", '+', "0.5", "100000000000000000000"},
      {"0.0000000001", '+', "1000000000", "1000000000.0000000001"},
      {"123456789", '*', "987654321", "121932631112635269"},
      {"-18446744073709551615", '-', "18446744073709551615", "-36893488147419103230"},
      {"1.8446744073709551615", '*', "10000000000000000000", "18446744073709551615"},
      {"0.000000000000000001", '-', "18446744073709551615", "-18446744073709551615"},
      {"12.5", '-', "12.50", "0"},
  };
  for (const auto& c : cases) {
    Decimal a = d(c.a), b = d(c.b);
    Decimal r = c.op == '+' ? a + b : c.op == '-' ? a - b : a * b;
    EXPECT_EQ(r.toString(), c.result) << c.a << ' ' << c.op << ' ' << c.b;
  }
}

// Doubles next to short decimals have long shortest digits: a short decimal's neighbours must not
// be read as the short decimal itself.
TEST(DecimalText, NeighboursOfShortDecimalsKeepTheirOwnDigits) {
  // Each x is an integer below 2^k (k < 52) divided by 10^j (j < 13). Both of its nearest doubles
  // are checked too. Zero is skipped.
  std::uint64_t state = 0x2545F4914F6CDD1Du;
  auto next = [&] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  for (int i = 0; i < 100000; ++i) {
    double x = static_cast<double>(next() % (std::uint64_t{1} << (next() % 52))) /
               std::pow(10.0, static_cast<double>(next() % 13));
    for (double v : {x, std::nextafter(x, 0.0), std::nextafter(x, 1e300)}) {
      if (v == 0) continue;
      char text[64];
      auto end = std::to_chars(text, text + sizeof text, v, std::chars_format::scientific).ptr;
      std::string_view shortest(text, static_cast<std::size_t>(end - text));
      Decimal fast, read;
      ASSERT_EQ(Decimal::fromDouble(v, fast), Decimal::Parsed::Ok);
      ASSERT_EQ(Decimal::parse(shortest, read), Decimal::Parsed::Ok);
      ASSERT_EQ(fast.toString(), read.toString()) << shortest;
    }
  }
}

// Random cases answered by Python's decimal module (generated at build time by
// core/tools/decimal_cases.py): rounding, alignment, cancellation, ties, long numerals.
TEST(DecimalArithmetic, AgreesWithAnIndependentDecimalOnRandomCases) {
  // VEXILOR_DECIMAL_CASES holds the path of the case file. Each line has an operator, two operands
  // and the expected text, separated by white space.
  std::ifstream in(VEXILOR_DECIMAL_CASES);
  ASSERT_TRUE(in) << VEXILOR_DECIMAL_CASES;
  std::string line;
  int count = 0, failures = 0;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string op, a, b, expected;
    fields >> op >> a >> b >> expected;
    Decimal x = d(a.c_str());
    std::string got;
    // "q" rounds a to b places, and "c" prints compare as -1, 0 or 1. Any other operator checks
    // only how a is written; b is then ignored.
    switch (op[0]) {
      case '+':
        got = (x + d(b.c_str())).toString();
        break;
      case '-':
        got = (x - d(b.c_str())).toString();
        break;
      case '*':
        got = (x * d(b.c_str())).toString();
        break;
      case '/':
        got = (x / d(b.c_str())).toString();
        break;
      case 'q':
        got = x.toDecimalPlaces(std::stoi(b)).toString();
        break;
      case 'c':
        got = std::to_string(x.compare(d(b.c_str())));
        break;
      default:
        got = x.toString();
        break;
    }
    ++count;
    // Every mismatch is counted, but only the first twenty are reported.
    if (got != expected && ++failures <= 20) ADD_FAILURE() << line << " -> got " << got;
  }
  EXPECT_EQ(failures, 0);
  // Guards against an empty or cut-off file passing with no failures.
  EXPECT_GT(count, 5000);
}

// Values at both ends of the range (leading exponent +-9e15) and far beyond two decimal places:
// every operation answers at once, whatever the exponents.
TEST(DecimalArithmetic, ExponentsNearBothEndsOfTheRange) {
  // kHuge is the largest twenty-digit value at the top exponent; kTiny is one at the bottom
  // exponent.
  const char* kHuge = "9.9999999999999999999e9000000000000000";
  const char* kTiny = "1e-9000000000000000";
  struct Case {
    const char* a;
    char op;
    const char* b;
    const char* result;  // nullptr: out of range
  };
  // At the top the sum rounds back: 1e9000000000000000 − kTiny is 0.999… before rounding and
  // returns to 1e+9000000000000000. A result past the top exponent throws NonFiniteError. One
  // below the bottom becomes 0, with no negative zero, as the product of the two opposite-signed
  // tiny factors shows.
  const Case cases[] = {
      {kHuge, '+', kTiny, "9.9999999999999999999e+9000000000000000"},
      {kTiny, '+', kHuge, "9.9999999999999999999e+9000000000000000"},
      {kHuge, '-', kTiny, "9.9999999999999999999e+9000000000000000"},
      {"1e9000000000000000", '-', kTiny, "1e+9000000000000000"},  // 0.999... rounds back up
      {kTiny, '-', "1e9000000000000000", "-1e+9000000000000000"},
      {kHuge, '+', kHuge, nullptr},
      {kTiny, '+', kTiny, "2e-9000000000000000"},
      {"1", '+', "1e-30000000", "1"},
      {"1e-30000000", '+', "1e-30000001", "1.1e-30000000"},
      {"1.00000000000000000005", '-', "1e-8999999999999999", "1"},
      {"1.00000000000000000005", '+', "1e-8999999999999999", "1.0000000000000000001"},
      {kHuge, '*', "10", nullptr},
      {kTiny, '*', "0.1", "0"},
      {kTiny, '*', kHuge, "9.9999999999999999999"},
      {"1e4500000000000000", '*', "1e4500000000000000", "1e+9000000000000000"},
      {"1e-4500000000000000", '*', "-1e-4500000000000001", "0"},
      {kTiny, '/', kHuge, "0"},
      {"1", '/', kTiny, "1e+9000000000000000"},
      {"10", '/', kTiny, nullptr},
      {kHuge, '/', kTiny, nullptr},
      {kHuge, '/', "3", "3.3333333333333333333e+9000000000000000"},
      {"2", '/', "3e-30000000", "6.6666666666666666667e+29999999"},
  };
  for (const auto& c : cases) {
    Decimal a = d(c.a), b = d(c.b);
    // A lambda, so that EXPECT_THROW can wrap the same operation the plain case runs.
    auto run = [&] { return c.op == '+' ? a + b : c.op == '-' ? a - b : c.op == '*' ? a * b : a / b; };
    if (c.result) {
      EXPECT_EQ(run().toString(), c.result) << c.a << ' ' << c.op << ' ' << c.b;
    } else {
      EXPECT_THROW(run(), Decimal::NonFiniteError) << c.a << ' ' << c.op << ' ' << c.b;
    }
  }

  // The tiny value and -4.9e-3 round to "0" without a minus sign, while -5e-3 is a tie and goes
  // away from zero to -0.01.
  EXPECT_EQ(d("1e-30000000").toDecimalPlaces(2).toString(), "0");
  EXPECT_EQ(d("-4.9e-3").toDecimalPlaces(2).toString(), "0");
  EXPECT_EQ(d("-5e-3").toDecimalPlaces(2).toString(), "-0.01");
  EXPECT_EQ(d(kTiny).toDecimalPlaces(1000).toString(), "0");
  EXPECT_EQ(d(kHuge).toDecimalPlaces(2).toString(), "9.9999999999999999999e+9000000000000000");
  // kHuge is an integer, so rounding it to 0 places and then to 1000 places leaves it equal.
  EXPECT_EQ(d(kHuge).toDecimalPlaces(0).toDecimalPlaces(1000).compare(d(kHuge)), 0);
  EXPECT_EQ(d("123456789012345678901234567890123456789012345e-9000000000000000").toDecimalPlaces(2).toString(), "0");

  EXPECT_LT(d(kTiny), d(kHuge));
  EXPECT_LT(d("-1e30000000"), d(kTiny));
  EXPECT_GT(d("1e-30000000"), Decimal());
  EXPECT_GT(d("1e-30000000"), d("9.99999999999999999999999999999999999999999999e-30000001"));
  EXPECT_EQ(d("1e30000000").compare(d("1000e29999997")), 0);
  // 1.50e1 is 15, an integer, while 1.55e1 is 15.5.
  EXPECT_TRUE(d("1e30000000").isInteger());
  EXPECT_FALSE(d("1e-30000000").isInteger());
  EXPECT_FALSE(d("1.55e1").isInteger());
  EXPECT_TRUE(d("1.50e1").isInteger());
  EXPECT_EQ(d(kTiny).abs().toString(), "1e-9000000000000000");
  EXPECT_EQ((-d(kHuge)).toString(), "-9.9999999999999999999e+9000000000000000");
  EXPECT_EQ(d("1e-30000000").toDouble(), 0.0);
  EXPECT_EQ(d(kHuge).toDouble(), HUGE_VAL);

  // Reading: an exponent of any length saturates instead of overflowing.
  Decimal out;
  // However many digits the exponent has, it saturates. Leading zeros in it change nothing, so
  // each of these is still one past the top.
  for (const char* nonFinite : {"1e9999999999999999999", "1e99999999999999999999999999999999", "1e9000000000000001",
                                "0.1e9000000000000002", "-1e+0000000000000000000009000000000000001"}) {
    EXPECT_EQ(Decimal::parse(nonFinite, out), Decimal::Parsed::NonFinite) << nonFinite;
  }
  // Exponents far below the bottom read as zero, and a zero coefficient stays zero at any
  // exponent. "10e-9000000000000001" is exactly 1e-9000000000000000, so it keeps its value.
  for (const char* zero : {"1e-9999999999999999999", "1e-99999999999999999999999999999", "0e9999999999999999999",
                           "10e-9000000000000001"}) {
    ASSERT_EQ(Decimal::parse(zero, out), Decimal::Parsed::Ok) << zero;
    EXPECT_EQ(out.toString(), zero[0] == '1' && zero[1] == '0' ? "1e-9000000000000000" : "0") << zero;
  }
  EXPECT_EQ(d("1e-0000000000000000000000000000009000000000000000").toString(), "1e-9000000000000000");

  // The same through Money: the screens' two-place text, the number, the checks.
  Money tiny = Money::fromString("1e-30000000", "PLN");
  EXPECT_EQ(tiny.toFormatted(), "0 PLN");
  EXPECT_EQ(tiny.toString(), "1e-30000000 PLN");
  EXPECT_EQ(tiny.toNumber(), 0.0);
  EXPECT_FALSE(tiny.isZero());
  EXPECT_TRUE(tiny.isPositive());
  EXPECT_EQ(Money::fromString("1e8999999999999999", "PLN").toFormatted(), "1e+8999999999999999 PLN");
  // Money reports a NonFinite reading, or an overflowing sum, as "Amount must be a finite number".
  EXPECT_EQ(messageOf([] { Money::fromString("1e9999999999999999999", "PLN"); }), "Amount must be a finite number");
  EXPECT_EQ(messageOf([&] { Money::fromString(kHuge, "PLN").add(Money::fromString(kHuge, "PLN")); }),
            "Amount must be a finite number");
}

TEST(DecimalText, OverlongNumeralsAreRefusedAsMalformed) {
  // The text is "-1." + (L−6) threes + "e-5": 3 + (L−6) + 3 = L characters, the longest numeral
  // accepted.
  std::string longest = "-1." + std::string(Decimal::kMaxNumeralLength - 6, '3') + "e-5";
  ASSERT_EQ(longest.size(), Decimal::kMaxNumeralLength);
  Decimal out;
  ASSERT_EQ(Decimal::parse(longest, out), Decimal::Parsed::Ok);
  EXPECT_EQ(out.toString(), "-0.00001" + std::string(Decimal::kMaxNumeralLength - 6, '3'));
  // The product is -0.0000399… with twenty-digit rounding, which carries up to -0.00004.
  EXPECT_EQ((out * Decimal(3)).toString(), "-0.00004");

  // One character over the limit, and a far longer numeral, are both malformed. The message
  // repeats the whole numeral.
  for (std::size_t length : {Decimal::kMaxNumeralLength + 1, std::size_t{200'001}}) {
    std::string numeral(length, '7');
    EXPECT_EQ(Decimal::parse(numeral, out), Decimal::Parsed::Invalid);
    EXPECT_EQ(messageOf([&] { Decimal::fromText(numeral); }), "[DecimalError] Invalid argument: " + numeral);
    EXPECT_EQ(messageOf([&] { Money::fromString(numeral, "PLN"); }), "[DecimalError] Invalid argument: " + numeral);
  }
}

// A numeral of the most digits taken reads back from the text form the core writes for it, though
// that text (point, zeros, exponent) is longer than the numeral: a form field's normalised value or
// a stored decimal is read again later.
TEST(DecimalText, TheTextFormOfTheLongestNumeralsReadsBack) {
  const std::size_t n = Decimal::kMaxNumeralLength;
  const std::string nines(n, '9');
  // Each numeral has exactly n significant digits. Written out with its point, leading zeros or
  // exponent, the text is longer than n characters, yet it must read back to the same value and
  // the same text.
  for (const std::string& numeral :
       {nines, "-" + nines, "0.000001" + std::string(n - 1, '3'), "-0.000000" + std::string(n, '4'), nines + "e-800",
        "-" + nines + "e+8999999999999000", "9." + std::string(n - 1, '9') + "e-8999999999999000",
        std::string(n - 2, '1') + "5.5e-3"}) {
    Decimal value;
    ASSERT_EQ(Decimal::parse(numeral, value), Decimal::Parsed::Ok) << numeral;
    Decimal again;
    ASSERT_EQ(Decimal::parse(value.toString(), again), Decimal::Parsed::Ok) << value.toString();
    EXPECT_EQ(again.compare(value), 0) << numeral;
    EXPECT_EQ(again.toString(), value.toString());
  }
  // One digit more is still too many, however it is written.
  Decimal out;
  // Each of these carries n+1 significant digits.
  for (const std::string& numeral : {nines + "9", "0.000001" + nines + "9", "-9." + nines + "e+5"})
    EXPECT_EQ(Decimal::parse(numeral, out), Decimal::Parsed::Invalid) << numeral;
}

TEST(DecimalArithmetic, CoefficientsAroundTheirWidthLimits) {
  // Every power of ten and its neighbour up to 60 digits: digit counting, plain text and the
  // switch between the 128-bit and the wide coefficient.
  for (int n = 1; n <= 60; ++n) {
    std::string nines(static_cast<std::size_t>(n), '9');
    std::string power = "1" + std::string(static_cast<std::size_t>(n), '0');
    EXPECT_EQ(d(nines.c_str()).toString(), n <= 21 ? nines : "9." + nines.substr(1) + "e+" + std::to_string(n - 1));
    EXPECT_EQ((d(nines.c_str()) + Decimal(1)).toString(), n <= 20 ? power : "1e+" + std::to_string(n));
    EXPECT_EQ(d(nines.c_str()).compare(d(power.c_str())), -1) << n;
    EXPECT_EQ((d(power.c_str()) - d(nines.c_str())).toString(), "1") << n;
    EXPECT_EQ((d(nines.c_str()) / d(nines.c_str())).toString(), "1") << n;
  }
  // 21-digit operands, whose products pass 128 bits.
  EXPECT_EQ((d("999999999999999999999") * d("999999999999999999999")).toString(), "1e+42");
  EXPECT_EQ((d("-123456789012345678901") * d("109876543210987654321")).toString(), "-1.3565005212604785842e+40");
  // The most negative int64 converts without overflow.
  EXPECT_EQ(Decimal(std::numeric_limits<std::int64_t>::min()).toString(), "-9223372036854775808");
}

TEST(Money, InvariantsInTheirOrder) {
  // Currency codes are trimmed and upper-cased before they are stored.
  EXPECT_EQ(Money::fromString("1", " usd").currency(), "USD");
  EXPECT_EQ(Money::fromString("1", " usd ").toString(), "1 USD");
  // A code of only white space, including a tab and a no-break space, counts as blank.
  for (const char* blank : {"", "   ", "\t\u00a0"})
    EXPECT_EQ(messageOf([&] { Money::fromString("1", blank); }), "Currency must be a non-empty string");
  // Minor-unit codes are refused, and the message points to toMajorUnit.
  for (const char* minor : {"GBp", "GBX", "ZAc", "ILA"})
    EXPECT_EQ(messageOf([&] { Money::fromNumber(1, minor); }),
              std::string("Money cannot hold minor-unit currency ") + minor + "; convert with toMajorUnit first");
  // The currency is checked before the amount.
  EXPECT_EQ(messageOf([] { Money::fromString("abc", ""); }), "Currency must be a non-empty string");
  EXPECT_EQ(messageOf([] { Money::fromString("abc", "PLN"); }), "[DecimalError] Invalid argument: abc");
  // Infinity reads as text but is refused as an amount; so is NaN given as a number.
  EXPECT_EQ(messageOf([] { Money::fromString("Infinity", "PLN"); }), "Amount must be a finite number");
  EXPECT_EQ(messageOf([] { Money::fromNumber(std::nan(""), "PLN"); }), "Amount must be a finite number");
}

TEST(Money, LowerCaseMinorUnitCodesAreRefusedInsteadOfCountingPenceAsPounds) {
  // Lower-case or mixed-case minor codes are refused as well. The message names the code trimmed
  // but otherwise as given.
  for (const char* code : {"gbx", "Gbx", " ila "})
    EXPECT_EQ(messageOf([&] { Money::fromNumber(1234, code); }),
              "Money cannot hold minor-unit currency " + text::trim(code) + "; convert with toMajorUnit first");
  // Pounds stay pounds: only the exact minor code GBp is pence.
  EXPECT_EQ(Money::fromNumber(12, "gbp").currency(), "GBP");
  EXPECT_EQ(Money::fromNumber(12, "GBP").currency(), "GBP");

  // GBp 1234 becomes 12.34 GBP. A code that is not exactly a minor one is returned unchanged,
  // amount and letter case included.
  MajorAmount pence = toMajorUnit(Decimal(1234), "GBp");
  EXPECT_EQ(pence.amount.toString(), "12.34");
  EXPECT_EQ(pence.currency, "GBP");
  MajorAmount notMinor = toMajorUnit(Decimal(1234), "gbp");
  EXPECT_EQ(notMinor.amount.toString(), "1234");
  EXPECT_EQ(notMinor.currency, "gbp");
  EXPECT_EQ(majorCurrencyOf("ZAc"), "ZAR");
  // majorCurrencyOf goes by the exact code: "ZAC" is not ZAc.
  EXPECT_EQ(majorCurrencyOf("ZAC"), std::nullopt);
}

TEST(Money, Arithmetic) {
  Money pln = Money::fromNumber(1, "PLN"), eur = Money::fromNumber(1, "EUR");
  const char* mismatch = "Currency mismatch: PLN vs EUR. Operations require matching currencies.";
  EXPECT_EQ(messageOf([&] { pln.add(eur); }), mismatch);
  EXPECT_EQ(messageOf([&] { pln.subtract(eur); }), mismatch);
  EXPECT_EQ(messageOf([&] { pln.lessThan(eur); }), mismatch);
  // "pln" is normalised to PLN, so this sum is allowed.
  EXPECT_EQ(pln.add(Money::fromString("0.5", "pln")).toString(), "1.5 PLN");

  // With the same code no conversion happens, so even a zero rate passes. Across codes, a zero or
  // absent rate is refused. 5 × 3.9432 = 19.716.
  EXPECT_EQ(pln.convertTo("PLN", Decimal()).toString(), "1 PLN");  // same code: rate not looked at
  EXPECT_EQ(messageOf([] { Money::fromNumber(5, "USD").convertTo("PLN", Decimal()); }),
            "Exchange rate must be a finite non-zero number");
  EXPECT_EQ(messageOf([] { Money::fromNumber(5, "USD").convertTo("PLN", std::nullopt); }),
            "Exchange rate must be a finite non-zero number");
  EXPECT_EQ(Money::fromNumber(5, "USD").convertTo("PLN", d("3.9432")).toString(), "19.716 PLN");

  Money ten = Money::fromNumber(10, "PLN");
  // Money refuses division by zero with a CoreError, unlike Decimal's domain_error.
  EXPECT_EQ(messageOf([&] { ten.divide(Decimal()); }), "Cannot divide by zero");
  EXPECT_EQ(ten.divide(Decimal(3)).toString(), "3.3333333333333333333 PLN");
  EXPECT_EQ(ten.multiply(d("0.1")).toJson(), (Json{{"amount", "1"}, {"currency", "PLN"}}));

  // The display text rounds half away from zero but does not pad, so 2.5 stays "2.5".
  EXPECT_EQ(Money::fromNumber(2.005, "PLN").toFormatted(), "2.01 PLN");
  EXPECT_EQ(Money::fromNumber(2.5, "PLN").toFormatted(), "2.5 PLN");
  EXPECT_EQ(Money::fromNumber(2.5, "PLN").toFormatted(0), "3 PLN");
  EXPECT_EQ(Money::fromNumber(-2.5, "PLN").toFormatted(0), "-3 PLN");

  EXPECT_FALSE(Money::zero("PLN").isPositive());
  EXPECT_FALSE(Money::zero("PLN").isNegative());
  EXPECT_TRUE(Money::fromNumber(-0.01, "PLN").isNegative());
  EXPECT_EQ(Money::fromNumber(-0.01, "PLN").abs().toString(), "0.01 PLN");
  // JSON carries the amount as its text form, exponent included, and fromJson reads that text
  // back.
  EXPECT_EQ(Money::fromNumber(0.00000001, "EUR").toJson()["amount"], "1e-8");
  EXPECT_EQ(Money::fromJson(Json{{"amount", "1e-8"}, {"currency", "EUR"}}).toNumber(), 1e-8);
}

TEST(Money, OperationsCrossAsJson) {
  // Money commands need no database, so the engine starts without one.
  auto engine = makeEngine(false);  // no database needed
  Json a = ok(*engine, "money.make", {{"amount", 0.1}, {"currency", "usd "}});
  EXPECT_EQ(a, (Json{{"amount", "0.1"}, {"currency", "USD"}}));
  // The sum is exact decimal arithmetic, giving "0.3" where doubles would not.
  EXPECT_EQ(ok(*engine, "money.add", {{"a", a}, {"b", {{"amount", "0.2"}, {"currency", "USD"}}}})["amount"], "0.3");
  Json mismatch = err(*engine, "money.compare", {{"a", a}, {"b", {{"amount", 1}, {"currency", "EUR"}}}});
  // Currency mismatches and minor codes come back with the error code "money".
  EXPECT_EQ(mismatch["code"], "money");
  EXPECT_EQ(err(*engine, "money.make", {{"amount", 5}, {"currency", "ila"}})["code"], "money");
  // formatted rounds to the requested places, text keeps the exact value, and number is the
  // double.
  Json described = ok(*engine, "money.describe", {{"money", {{"amount", "-2.5"}, {"currency", "PLN"}}}, {"places", 0}});
  EXPECT_EQ(described["formatted"], "-3 PLN");
  EXPECT_EQ(described["text"], "-2.5 PLN");
  EXPECT_EQ(described["number"], -2.5);
  // A value far below the two places the screens show answers at once.
  Json tiny = ok(*engine, "money.describe", {{"money", {{"amount", "1e-30000000"}, {"currency", "PLN"}}}});
  EXPECT_EQ(tiny["formatted"], "0 PLN");
  EXPECT_EQ(tiny["number"], 0.0);
  EXPECT_EQ(tiny["isZero"], false);
  EXPECT_EQ(ok(*engine, "money.toMajorUnit", {{"amount", 1234}, {"currency", "GBp"}}),
            (Json{{"amount", "12.34"}, {"currency", "GBP"}}));
  EXPECT_EQ(err(*engine, "money.convertTo",
                {{"money", {{"amount", "2"}, {"currency", "USD"}}},
                 {"targetCurrency", "PLN"},
                 {"rate", "Infinity"}})["message"],
            "Exchange rate must be a finite non-zero number");
}

// Matching keys are lower-cased, with diacritics removed, underscores and every white-space kind
// turned into single spaces, and the ends trimmed.
TEST(Dimensions, MatchingKeys) {
  const std::pair<const char*, const char*> cases[] = {
      {"NORTH_AMERICA", "north america"},
      {"North America", "north america"},
      {"  Ameryka  Północna ", "ameryka polnocna"},
      {"Łódź", "lodz"},
      {"Nieruchomości", "nieruchomosci"},
      {"Rynek pieniężny/gotówka", "rynek pieniezny/gotowka"},
      {"a\u00a0b\u3000c\t_d\u2028e\ufeff", "a b c d e"},  // the script's whole white-space set
      {"__x__", "x"},
      {"S\u0301la\u0328sk", "slask"},  // already decomposed marks go too
      {"\u0130stanbul", "istanbul"},   // I with dot above: the dot is a combining mark after decomposition
      {"ΟΔΟΣ", "οδος"},                // final sigma
      {"\uFB01", "\uFB01"},            // compatibility forms are not canonical: unchanged
      {"\uAC00", "\u1100\u1161"},      // Hangul syllables decompose algorithmically
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(dimensions::normalizeDimensionText(in), out) << in;
}

TEST(Dimensions, ParsingAndLabels) {
  using dimensions::Dimension;
  using dimensions::dimensionValueLabel;
  using dimensions::parseDimensionValue;
  struct Case {
    Dimension dimension;
    std::optional<std::string> text;
    std::optional<std::string> code;
    Json label;
  };
  // Known names and codes map to a code and a Polish label. Unknown text has no code, and its
  // label is the text as given, spaces included. Absent text gives null for both. Sectors use the
  // trimmed text itself as the code.
  const Case cases[] = {
      {Dimension::Region, "  Ameryka Północna  ", "NORTH_AMERICA", "Ameryka Północna"},
      {Dimension::Region, "north_america", "NORTH_AMERICA", "Ameryka Północna"},
      {Dimension::Region, "Emerging Markets", "GLOBAL", "Globalnie"},
      {Dimension::Region, "pl", "PL", "Polska"},
      {Dimension::Region, " Mars ", std::nullopt, " Mars "},
      {Dimension::Region, std::nullopt, std::nullopt, nullptr},
      {Dimension::AssetClass, "rynek pieniezny/gotowka", "CASH", "Rynek pieniężny/gotówka"},
      {Dimension::AssetClass, "Fixed Income", "FIXED_INCOME", "Obligacje"},
      {Dimension::MarketType, "Frontier", "EMERGING", "Wschodzące"},
      {Dimension::MarketType, "mixed", "MIXED", "Rozwinięte i wschodzące"},
      {Dimension::Currency, "usd", "USD", "USD"},
      {Dimension::Currency, "Mieszana", "MIXED", "Mieszana"},
      {Dimension::Currency, "US$", std::nullopt, "US$"},
      {Dimension::Currency, "EURO", std::nullopt, "EURO"},
      {Dimension::Sector, "  Technologia  ", "Technologia", "Technologia"},
      {Dimension::Sector, "  ", std::nullopt, "  "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseDimensionValue(c.dimension, c.text), c.code) << c.text.value_or("<absent>");
    EXPECT_EQ(dimensionValueLabel(c.dimension, c.text), c.label) << c.text.value_or("<absent>");
  }
  auto engine = makeEngine(false);
  // The engine takes the dimension by name, and an unknown name is an invalid_argument error.
  EXPECT_EQ(ok(*engine, "dimensions.parse", {{"dimension", "region"}, {"text", "USA"}}), "NORTH_AMERICA");
  EXPECT_EQ(err(*engine, "dimensions.parse", {{"dimension", "planet"}, {"text", "Mars"}})["code"], "invalid_argument");
  Json vocabulary = ok(*engine, "dimensions.vocabulary");
  // The vocabulary lists thirteen sector themes, in a fixed order.
  EXPECT_EQ(vocabulary["sectorThemes"].size(), 13u);
  EXPECT_EQ(vocabulary["sectorThemes"][8], "Wysoka rentowność");
}

}  // namespace
}  // namespace vexilor::testing
