#pragma once
// The engine's input and output as JSON: amounts as {"amount": numeral, "currency"}, units and
// percentages as numerals (numbers are read too), maps as objects, sets as lists.

#include <stdexcept>
#include <string>

#include "rebalancing/rebalancing.h"
#include "util/json.h"

namespace vexilor::rebalancing {

// An input the engine cannot read: which field, and what is wrong with it.
struct InputError : std::runtime_error {
  InputError(std::string field, const std::string& message) : std::runtime_error(message), field(std::move(field)) {}
  std::string field;
};

Input inputFromJson(const Json& json);  // throws InputError
Json outputToJson(const Output& output);
// The same plan as its JSON text, written straight from the output (what dumping outputToJson gives).
std::string outputText(const Output& output);
// A blocked plan for an input that could not be read or planned: never a partial plan.
Json invalidInputJson(const std::string& field, const std::string& message);
// Reads and plans; any failure ends in a blocked plan with its reason.
Json computeRebalancingJson(const Json& input);
// The same, answered as JSON text.
std::string computeRebalancingText(const Json& input);

}  // namespace vexilor::rebalancing
