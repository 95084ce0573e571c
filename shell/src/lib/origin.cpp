// The app's own origin, the only one whose page may call commands.
#include "lib/origin.h"

#include <algorithm>

#include "lib/url.h"

namespace vexilor {

std::string serialize_origin(std::string_view url) {
  const auto parsed = parse_url(url);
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

}  // namespace vexilor
