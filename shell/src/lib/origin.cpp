// The app's own origin, the only one whose page may call commands.
#include "lib/origin.h"

#include <algorithm>

#include "lib/url.h"

namespace vexilor {

namespace {

// The scheme and authority of a hierarchical URL ("scheme://host:port"), the whole text otherwise. The origin
// is read from this part alone: a path, query or fragment the URL parser refuses (a lone "%", which the web
// view keeps as it is) must not make the app's own page count as foreign.
std::string_view scheme_and_authority(std::string_view url) {
  const size_t colon = url.find(':');
  if (colon == std::string_view::npos || url.substr(colon + 1, 2) != "//") return url;
  return url.substr(0, url.find_first_of("/?#", colon + 3));
}

}  // namespace

std::string serialize_origin(std::string_view url) {
  // Blanks and control characters anywhere still make the whole URL unreadable, as in parse_url.
  if (std::any_of(url.begin(), url.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7f; })) return "null";
  const auto parsed = parse_url(scheme_and_authority(url));
  if (!parsed || parsed->host.empty()) return "null";
  const std::string& scheme = parsed->scheme;
  if (scheme == "file" || scheme == "blob" || scheme == "data" || scheme == "about" || scheme == "javascript") {
    return "null";
  }
  // Domains of the web's own schemes are case-insensitive; other schemes keep their host as written.
  const std::string host = is_special_scheme(scheme) ? ascii_lower(parsed->host) : parsed->host;
  const bool ipv6 = host.find(':') != std::string::npos;
  std::string origin = scheme;
  origin.append("://").append(ipv6 ? "[" : "").append(host).append(ipv6 ? "]" : "");
  if (parsed->port != -1 && parsed->port != default_port(scheme))
    origin.append(":").append(std::to_string(parsed->port));
  return origin;
}

bool is_app_origin(std::string_view url) {
  const std::string origin = serialize_origin(url);
  return std::find(APP_ORIGINS.begin(), APP_ORIGINS.end(), origin) != APP_ORIGINS.end();
}

std::optional<std::string> served_address(std::string_view url) {
  if (serialize_origin(url) != APP_ORIGINS[1]) return std::nullopt;
  // The origin check above has read a hierarchical address: what follows its authority is kept as written.
  const size_t authority = url.find(':') + 3;
  const size_t rest = url.find_first_of("/?#", authority);
  std::string served(APP_ORIGINS[0]);
  if (rest == std::string_view::npos || url[rest] != '/') served += '/';
  if (rest != std::string_view::npos) served += url.substr(rest);
  return served;
}

}  // namespace vexilor
