#pragma once
// The one JSON type of the core: records keep the order of their keys.

#include <nlohmann/json.hpp>

namespace vexilor {

// Records keep the order of their keys (column order, the order a writer chose for metadata keys).
using Json = nlohmann::ordered_json;

}  // namespace vexilor
