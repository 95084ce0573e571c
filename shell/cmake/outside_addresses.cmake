# Compiles the outside addresses the page was built for (the page build's outside-addresses.json) into a
# header, so the shell's content security policy follows the page's build settings. Run with cmake -P:
#   -DIN=<page folder>/outside-addresses.json -DOUT=<header>
# A page folder without the file (the page not built yet) gives an empty text: nothing is added.
cmake_minimum_required(VERSION 3.25)

set(json "")
if(EXISTS "${IN}")
  file(READ "${IN}" json)
  string(STRIP "${json}" json)
endif()
set(header "#pragma once\n// Generated at build time from the page build's outside addresses; do not edit.\n\n#include <string_view>\n\n")
string(APPEND header "namespace vexilor {\n\ninline constexpr std::string_view PAGE_OUTSIDE_ADDRESSES_JSON = R\"vexilor_embed(${json})vexilor_embed\";\n\n}  // namespace vexilor\n")
set(previous "")
if(EXISTS "${OUT}")
  file(READ "${OUT}" previous)
endif()
# Rewritten only when it changes, so an unchanged page does not rebuild the shell.
if(NOT previous STREQUAL header)
  file(WRITE "${OUT}" "${header}")
endif()
