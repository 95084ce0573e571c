// JSON as price sources answer it: the answer reader that keeps number lexemes, the script-like
// text of each value, the JSON paths of mappings over it, and the general JSON reader with the
// amount and decimal readers that take its values.

#include "fuzz_support.h"
#include "money/money.h"
#include "own_source/answer_json.h"

using namespace vexilor;

namespace {

void walk(const market::AnswerValue& value, int depth) {
  (void)market::scriptText(value);
  if (depth > 64) return;
  for (const auto& item : value.items) walk(item, depth + 1);
  for (const auto& [key, member] : value.members) walk(member, depth + 1);
}

void readAmounts(const Json& value, int depth) {
  try {
    (void)decimalFromJson(value);
  } catch (const CoreError&) {
  } catch (const Json::exception&) {
  }
  if (value.is_object() && value.contains("amount")) {
    try {
      (void)Money::fromJson(value).toFormatted();
    } catch (const CoreError&) {
    } catch (const Json::exception&) {
    }
  }
  if (depth > 64 || !value.is_structured()) return;
  for (const auto& item : value) readAmounts(item, depth + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = fuzz::asText(data, size);
  if (auto root = market::parseAnswerJson(text)) {
    walk(*root, 0);
    for (const char* path : {"$", "$.data", "$[*]", "$.data[*].c", "$['a b'][0]", "$.chart.result[0].meta"})
      (void)market::evaluateJsonPath(*root, path);
  }
  // The input as a mapping's path.
  if (auto steps = market::parseJsonPath(text)) (void)steps->size();

  Json parsed = Json::parse(text, nullptr, false);
  if (!parsed.is_discarded()) readAmounts(parsed, 0);
  return 0;
}
