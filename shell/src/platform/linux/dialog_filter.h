#pragma once
// The dialogs' file patterns on Linux.

#include <glib.h>

#include <string>
#include <string_view>

namespace vexilor::platform {

// The glob for files ending in ".extension", in any letter case: GTK matches patterns case-sensitively outside
// Windows, and files from banks and from Windows often end in ".CSV".
inline std::string extension_glob(std::string_view extension) {
  std::string glob = "*.";
  for (const char c : extension) {
    const char lower = g_ascii_tolower(c);
    const char upper = g_ascii_toupper(c);
    if (lower == upper) {
      glob += c;
    } else {
      glob.append({'[', lower, upper, ']'});
    }
  }
  return glob;
}

}  // namespace vexilor::platform
