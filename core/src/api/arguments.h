// Reading the arguments' JSON text of a call.
#pragma once

#include <string_view>

#include "util/json.h"

namespace vexilor {

// The arguments' text as a tree, exactly as Json::parse reads it (discarded when it is not valid JSON),
// with large objects built in linear time.
Json parseArguments(std::string_view text);

}  // namespace vexilor
