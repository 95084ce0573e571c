#pragma once
// JSON answers of price sources read without passing prices through binary doubles.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vexilor::market {

// A parsed JSON answer of a price source. Numbers keep the text they were written with, so a price
// becomes a decimal from its own digits and never passes through a binary double.
struct AnswerValue {
  enum class Kind { Null, Boolean, Number, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  std::string text;  // a string's value, or a number's lexeme
  double number = 0;
  std::vector<AnswerValue> items;                            // array elements
  std::vector<std::pair<std::string, AnswerValue>> members;  // object members, in the script's key order

  // Defined where the type is complete: clang with libstdc++ cannot instantiate the pair of a
  // member inside the class's own definition.
  AnswerValue();
  AnswerValue(const AnswerValue&);
  AnswerValue(AnswerValue&&) noexcept;
  AnswerValue& operator=(const AnswerValue&);
  AnswerValue& operator=(AnswerValue&&) noexcept;
  ~AnswerValue();

  const AnswerValue* member(std::string_view key) const;
};

// Nullopt when the text is not JSON.
std::optional<AnswerValue> parseAnswerJson(std::string_view text);

// The value's text as the page's script would write it with String(value): numbers in their
// shortest form, objects as "[object Object]", arrays joined with commas.
std::string scriptText(const AnswerValue& value);

// The subset of JSON paths a source mapping may use: "$" then .name, [n], [*] or ['key'].
struct PathStep {
  enum class Kind { Key, Index, Wildcard };
  Kind kind;
  std::string key;
  std::size_t index = 0;
};
std::optional<std::vector<PathStep>> parseJsonPath(std::string_view path);
inline bool isValidJsonPath(std::string_view path) { return parseJsonPath(path).has_value(); }

// The values the path matches, in order. An invalid path fails with "Unsupported path: <path>".
std::vector<const AnswerValue*> evaluateJsonPath(const AnswerValue& root, std::string_view path);
std::vector<const AnswerValue*> evaluateJsonPath(const AnswerValue& root, const std::vector<PathStep>& steps);
// The parsed path, or the "Unsupported path: <path>" error (code "json_path").
std::vector<PathStep> requireJsonPath(std::string_view path);

// The shortest text of a double that reads back to it, in the script's number notation.
std::string scriptNumberText(double value);

}  // namespace vexilor::market
