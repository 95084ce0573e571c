#pragma once
// The parts of a URL the core looks at, read the way the page reads them.

#include <optional>
#include <string>
#include <string_view>

namespace vexilor::url {

// The parts of a URL the core looks at, read the way the page's URL parser reads web addresses:
// surrounding blanks and controls dropped, tabs and line breaks removed, scheme and host in lower
// case, backslashes as slashes after http(s), ws(s), ftp and file. Hosts are not converted to
// their ASCII (punycode) form.
struct Url {
  std::string scheme;  // lower case, without the colon
  std::string host;    // lower case; empty for schemes without an authority
  std::string port;    // as written; empty when none
  std::string path;
  std::string query;  // without the question mark
};

// An absolute URL, or nullopt when the text has no scheme or its authority is malformed.
std::optional<Url> parseAbsolute(std::string_view text);

// Resolves a URL against a base origin ("https://host"): an absolute URL stands alone, a
// scheme-relative one ("//host/...") takes the base scheme, anything else takes the base host and
// a path under "/". Nullopt when it cannot be parsed.
std::optional<Url> parseWithBase(std::string_view text, std::string_view baseOrigin);

// The first value of a query parameter, decoded as a form (plus is a blank, %XX escapes).
std::optional<std::string> queryParam(std::string_view query, std::string_view name);

// The script's encodeURIComponent: everything but letters, digits and - _ . ! ~ * ' ( ) as UTF-8 %XX.
std::string encodeUriComponent(std::string_view text);

}  // namespace vexilor::url
