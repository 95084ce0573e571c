#pragma once
// URL parsing shared by the origin test and the opener's scope.

#include <optional>
#include <string>
#include <string_view>

namespace vexilor {

struct ParsedUrl {
  std::string scheme;    // lower case
  std::string userinfo;  // empty when absent
  std::string host;      // as written (percent-decoded); empty when absent
  int port = -1;         // -1 when absent
  std::string path;      // still percent-encoded
  std::string query;     // still percent-encoded; empty when absent
  bool has_query = false;
};

// Absolute URLs only; anything the parser refuses answers nullopt.
std::optional<ParsedUrl> parse_url(std::string_view url);

// Schemes whose host is a domain (lower-cased, default port dropped) in the web's URL model.
bool is_special_scheme(std::string_view scheme);
int default_port(std::string_view scheme);
std::string ascii_lower(std::string_view text);

}  // namespace vexilor
