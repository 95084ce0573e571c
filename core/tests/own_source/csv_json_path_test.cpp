// Tests of the CSV reader and of the JSON path subset price sources use.
#include <gtest/gtest.h>

#include "own_source/answer_json.h"
#include "own_source/csv.h"
#include "util/error.h"

namespace vexilor::market {
namespace {

using Rows = std::vector<CsvRow>;

TEST(Csv, DetectsTheDelimiterFromTheFirstLineOutsideQuotes) {
  struct Case {
    const char* text;
    const char* delimiter;
  } cases[] = {
      {"a;b,c;d\n1,2,3,4,5,6", ";"},
      {"a,b;c", ","},
      {"a\tb;c", ";"},  // one tab, one semicolon, no comma
      {"a\tb\tc,d", "\t"},
      {"\"x;y;z\",b\n", ","},
      {"\"a\nb;c;d\",e,f", ","},  // a quoted line break does not end the first line
      {"", ","},
  };
  for (const auto& c : cases) EXPECT_EQ(detectCsvDelimiter(c.text), c.delimiter) << c.text;
}

TEST(Csv, QuotedFieldsHoldDelimitersLineBreaksAndQuotes) {
  EXPECT_EQ(parseCsv("\xEF\xBB\xBFTicker;Cena\r\n\"A;B\";\"1\r\n2\"\n\"say \"\"hi\"\"\";3", ";"),
            (Rows{{"Ticker", "Cena"}, {"A;B", "1\r\n2"}, {"say \"hi\"", "3"}}));
  // Text after a closing quote joins the field; a quote inside a field is an ordinary character.
  EXPECT_EQ(parseCsv("\"ab\"c,d\"e\n", ","), (Rows{{"abc", "d\"e"}}));
  // Blank lines and lines of empty fields vanish; the last line needs no line break.
  EXPECT_EQ(parseCsv("a,b\n\n,\r\n\"\",\"\"\n1,\n", ","), (Rows{{"a", "b"}, {"1", ""}}));
  EXPECT_EQ(parseCsv("x\ty\n1\t2", "auto"), (Rows{{"x", "y"}, {"1", "2"}}));
  EXPECT_TRUE(parseCsv("", ",").empty());
}

TEST(JsonPath, AcceptsTheSubsetAndRefusesEverythingElse) {
  for (const char* good : {"$", " $.data[*].close\u00a0", "$['a.b']", "$['it\\'s']", "$.$x.a-b[0]", "$[*][*]"})
    EXPECT_TRUE(isValidJsonPath(good)) << good;
  for (const char* bad : {"data.close", "$..close", "$[-1]", "$.", "$.1a", "$[", "$['x'", "$[a]", "$ .a", ""})
    EXPECT_FALSE(isValidJsonPath(bad)) << bad;
  auto steps = parseJsonPath("$['a.b'][2][*]");
  ASSERT_TRUE(steps);
  ASSERT_EQ(steps->size(), 3u);
  EXPECT_EQ((*steps)[0].key, "a.b");
  EXPECT_EQ((*steps)[1].index, 2u);
  EXPECT_EQ((*steps)[2].kind, PathStep::Kind::Wildcard);
}

TEST(JsonPath, EvaluatesKeysIndexesAndWildcardsInTheScriptsOrder) {
  auto answer = parseAnswerJson(
      R"({"data":[{"close":1.10,"d":"x"},{"close":2e3},{"other":1}],"map":{"b":1,"10":2,"a":3,"2":4,"b":5}})");
  ASSERT_TRUE(answer);
  auto closes = evaluateJsonPath(*answer, "$.data[*].close");
  ASSERT_EQ(closes.size(), 2u);
  EXPECT_EQ(closes[0]->text, "1.10");  // the lexeme is kept
  EXPECT_EQ(closes[1]->text, "2e3");
  EXPECT_EQ(evaluateJsonPath(*answer, "$.data[1]").size(), 1u);
  EXPECT_TRUE(evaluateJsonPath(*answer, "$.data[3]").empty());
  EXPECT_TRUE(evaluateJsonPath(*answer, "$.data.close").empty());
  std::vector<std::string> order;
  for (const auto* v : evaluateJsonPath(*answer, "$.map[*]")) order.push_back(v->text);
  // Index-like keys first in numeric order, then the others as written; a repeated key keeps its
  // first place and its last value.
  EXPECT_EQ(order, (std::vector<std::string>{"4", "2", "5", "3"}));
  EXPECT_EQ(evaluateJsonPath(*answer, "$").front(), &*answer);
  try {
    evaluateJsonPath(*answer, "$..x");
    FAIL();
  } catch (const CoreError& e) {
    EXPECT_STREQ(e.what(), "Unsupported path: $..x");
  }
}

TEST(AnswerJson, RefusesBrokenOrAbusiveTextAndWritesValuesAsTheScriptWould) {
  EXPECT_FALSE(parseAnswerJson("{\"a\":"));
  EXPECT_FALSE(parseAnswerJson("<html>"));
  EXPECT_FALSE(parseAnswerJson(std::string(100000, '[') + std::string(100000, ']')));
  auto value =
      parseAnswerJson(R"([1.50, 123456789012345678901234, -0.0000001, 1e21, true, null, {"a":1}, [1,null,"x"]])");
  ASSERT_TRUE(value);
  std::vector<std::string> texts;
  for (const auto& item : value->items) texts.push_back(scriptText(item));
  EXPECT_EQ(texts, (std::vector<std::string>{"1.5", "1.2345678901234569e+23", "-1e-7", "1e+21", "true", "null",
                                             "[object Object]", "1,,x"}));
  EXPECT_EQ(value->items[1].text, "123456789012345678901234");
  EXPECT_EQ(scriptNumberText(1700000000), "1700000000");
  EXPECT_EQ(scriptNumberText(0.000001), "0.000001");
  EXPECT_EQ(scriptNumberText(123.456), "123.456");
}

}  // namespace
}  // namespace vexilor::market
