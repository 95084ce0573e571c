// Reading the arguments' JSON text of a call.
#pragma once

#include <string_view>

#include "util/json.h"

namespace vexilor {

// The arguments' text as a tree, exactly as Json::parse reads it (discarded when it is not valid JSON),
// with large objects built in linear time. Arrays and objects nested deeper than
// kMaxArgumentJsonDepth stop the reading (discarded, and `tooDeep` set when given).
Json parseArguments(std::string_view text, bool* tooDeep = nullptr);

// The same reading through the JSON library's own lexer, a character at a time: parseArguments
// answers exactly what this answers for every text, and hands over to it whenever its faster reader
// stops, so invalid text gets this reading's verdict.
Json parseArgumentsByLibrary(std::string_view text, bool* tooDeep = nullptr);

}  // namespace vexilor
