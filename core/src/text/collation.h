#pragma once
// Polish alphabetical order of texts, as the page's pl-PL collation sorts them.

#include <string_view>

namespace vexilor::text {

// Polish alphabetical order of two texts (-1, 0 or 1): letters first (ą after a, ł after l, ż after
// z; ø read as o, ß as ss), then foreign accents (e before é), then case (lower before upper), then
// the code points. Every list sorted by name uses it, so a name stands in the same place on every
// screen.
int comparePolish(std::string_view a, std::string_view b);

}  // namespace vexilor::text
