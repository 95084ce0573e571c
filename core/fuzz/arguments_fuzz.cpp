// A call's arguments: the engine's fast reader answers exactly what the JSON library's own parser
// answers through the same tree builder: the same tree (member order, number types, the sign of a
// zero), the same refusals, the same verdict on nesting.

#include <cmath>
#include <utility>
#include <vector>

#include "api/arguments.h"
#include "fuzz_support.h"

using namespace vexilor;

namespace {

bool sameValue(const Json& a, const Json& b) {
  if (a.type() != b.type()) return false;
  if (a.is_number_float()) {
    const double x = a.get<double>(), y = b.get<double>();
    return x == y && std::signbit(x) == std::signbit(y);
  }
  if (a.is_structured()) return a.size() == b.size();
  return a == b;
}

// Walks both trees side by side without recursion: the trees may nest to the arguments' limit.
bool sameTree(const Json& read, const Json& expected) {
  std::vector<std::pair<const Json*, const Json*>> pending{{&read, &expected}};
  while (!pending.empty()) {
    auto [a, b] = pending.back();
    pending.pop_back();
    if (!sameValue(*a, *b)) return false;
    if (a->is_object()) {
      for (auto x = a->begin(), y = b->begin(); x != a->end(); ++x, ++y) {
        if (x.key() != y.key()) return false;
        pending.emplace_back(&*x, &*y);
      }
    } else if (a->is_array()) {
      for (std::size_t i = 0; i < a->size(); ++i) pending.emplace_back(&(*a)[i], &(*b)[i]);
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = fuzz::asText(data, size);
  bool tooDeep = false, expectedTooDeep = false;
  Json read = parseArguments(text, &tooDeep);
  Json expected = parseArgumentsByLibrary(text, &expectedTooDeep);
  if (read.is_discarded() != expected.is_discarded() || tooDeep != expectedTooDeep)
    fuzz::fault("arguments: a different verdict", text);
  if (!read.is_discarded() && !sameTree(read, expected)) fuzz::fault("arguments: a different tree", text);
  return 0;
}
