// Reading the built-in configuration and permission set, and the content security policy built from them.
#include "lib/app_config.h"

#include <glib.h>

#include <algorithm>
#include <array>
#include <memory>

#include <nlohmann/json.hpp>

#include "lib/url.h"

namespace vexilor {
namespace {

using ordered = nlohmann::ordered_json;

// Throws ConfigError when the key is absent; a present key of the wrong type makes get throw a
// JSON exception instead, which parse_app_config and add_page_connect_sources rewrap as
// ConfigError.
template <typename T>
T required(const ordered& object, const char* key) {
  if (!object.contains(key)) throw ConfigError(std::string("configuration lacks \"") + key + "\"");
  return object.at(key).get<T>();
}

Capability parse_capability(std::string_view text) {
  const ordered json = ordered::parse(text);
  Capability capability;
  capability.identifier = required<std::string>(json, "identifier");
  capability.windows = required<std::vector<std::string>>(json, "windows");
  // A missing "permissions" key makes at throw a JSON exception, so the whole configuration is
  // reported as malformed.
  for (const auto& entry : json.at("permissions")) {
    if (entry.is_string()) {
      capability.permissions.insert(entry.get<std::string>());
      continue;
    }
    const auto id = required<std::string>(entry, "identifier");
    capability.permissions.insert(id);
    // Only an object entry with this identifier supplies URL patterns; a bare string entry grants
    // the permission with an empty scope.
    if (id == "opener:allow-open-url") capability.opener_scope = required<std::vector<std::string>>(entry, "allow");
  }
  return capability;
}

// Rejects "." and ".." path segments, also percent-encoded, which a browser would fold away after the check.
bool has_dot_segment(std::string_view path) {
  // The text is lowercased first, so "%2E" and "%2e" both match this table.
  static constexpr std::array<std::string_view, 6> dots = {".", "..", "%2e", "%2e%2e", ".%2e", "%2e."};
  const std::string lower = ascii_lower(path);
  const std::string_view rest(lower);
  size_t start = 0;
  // Using <= also checks the empty segment after a trailing slash: "/a/.." yields "", "a" and
  // "..", and the last one matches.
  while (start <= rest.size()) {
    size_t end = rest.find('/', start);
    if (end == std::string_view::npos) end = rest.size();
    if (std::find(dots.begin(), dots.end(), rest.substr(start, end - start)) != dots.end()) return true;
    start = end + 1;
  }
  return false;
}

// A mail link's fields may only fill in the subject or the body: "to", "cc" and "bcc" would add recipients.
bool only_subject_or_body(std::string_view query) {
  size_t start = 0;
  // An empty query still makes one pass with an empty field name, which is neither subject nor
  // body, so "mailto:x?" and "subject=a&" are refused.
  while (start <= query.size()) {
    size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    const std::string field(query.substr(start, end - start));
    const std::string encoded_name = field.substr(0, field.find('='));
    // Names are unescaped before comparing, so "%74o" counts as "to"; a name GLib will not
    // unescape comes back null and refuses the query.
    const std::unique_ptr<char, decltype(&g_free)> name(g_uri_unescape_string(encoded_name.c_str(), nullptr), &g_free);
    if (!name) return false;
    const std::string lower = ascii_lower(name.get());
    if (lower != "subject" && lower != "body") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

const WindowConfig* AppConfig::find_window(std::string_view label) const {
  // The returned pointer points into windows and stays valid only while that vector is not
  // changed.
  const auto it = std::find_if(windows.begin(), windows.end(), [&](const auto& w) { return w.label == label; });
  return it == windows.end() ? nullptr : &*it;
}

// For [("default-src", ["'self'"]), ("img-src", ["'self'", "data:"])] this yields "default-src
// 'self'; img-src 'self' data:".
std::string AppConfig::csp_header() const {
  std::string header;
  for (const auto& [directive, sources] : csp) {
    if (!header.empty()) header += "; ";
    header += directive;
    for (const auto& source : sources) header += " " + source;
  }
  return header;
}

AppConfig parse_app_config(std::string_view config_json, const std::vector<std::string_view>& capability_jsons) {
  try {
    // ordered_json keeps object keys in file order, which is why the csp directives read below
    // keep their written order.
    const ordered json = ordered::parse(config_json);
    AppConfig config;
    config.product = required<std::string>(json, "product");
    config.version = required<std::string>(json, "version");
    config.identifier = required<std::string>(json, "identifier");
    for (const auto& w : json.at("windows")) {
      // Label, page, title, width and height are required; the minimum sizes default to 0 and file
      // drop handling to false.
      config.windows.push_back(WindowConfig{
          .label = required<std::string>(w, "label"),
          .page = required<std::string>(w, "page"),
          .title = required<std::string>(w, "title"),
          .width = required<int>(w, "width"),
          .height = required<int>(w, "height"),
          .min_width = w.value("minWidth", 0),
          .min_height = w.value("minHeight", 0),
          .file_drop_handling = w.value("fileDropHandling", false),
      });
    }
    for (const auto& [directive, sources] : json.at("contentSecurityPolicy").items()) {
      config.csp.emplace_back(directive, sources.get<std::vector<std::string>>());
    }
    for (const auto text : capability_jsons) config.capabilities.push_back(parse_capability(text));
    return config;
  } catch (const nlohmann::json::exception& error) {
    throw ConfigError(std::string("the shell's configuration is malformed: ") + error.what());
  }
}

void add_page_connect_sources(AppConfig& config, std::string_view page_addresses_json) {
  if (page_addresses_json.empty()) return;
  std::vector<std::string> sources;
  try {
    sources = required<std::vector<std::string>>(ordered::parse(page_addresses_json), "connectSrc");
  } catch (const nlohmann::json::exception& error) {
    throw ConfigError(std::string("the page's outside addresses are malformed: ") + error.what());
  }
  auto directive =
      std::find_if(config.csp.begin(), config.csp.end(), [](const auto& d) { return d.first == "connect-src"; });
  // Without a connect-src directive one is appended with 'self' first, so the added sources widen
  // the default instead of replacing it.
  if (directive == config.csp.end()) directive = config.csp.insert(config.csp.end(), {"connect-src", {"'self'"}});
  for (const auto& source : sources) {
    // A source is one token of its directive: anything that separates tokens or directives is refused.
    const bool token = !source.empty() && std::none_of(source.begin(), source.end(), [](char c) {
      return c == ';' || c == ',' || c == '\'' || static_cast<unsigned char>(c) <= ' ' ||
             static_cast<unsigned char>(c) >= 0x7f;
    });
    if (!token) throw ConfigError("the page's outside address \"" + source + "\" is not a policy source");
    // A source already present is not added twice.
    if (std::find(directive->second.begin(), directive->second.end(), source) == directive->second.end())
      directive->second.push_back(source);
  }
}

PermissionSet::PermissionSet(const AppConfig& config, std::string_view window_label) {
  for (const auto& capability : config.capabilities) {
    // Capabilities that do not name this window contribute nothing; the others are merged,
    // permissions as a union and scopes by concatenation.
    if (std::find(capability.windows.begin(), capability.windows.end(), window_label) == capability.windows.end()) {
      continue;
    }
    permissions_.insert(capability.permissions.begin(), capability.permissions.end());
    opener_scope_.insert(opener_scope_.end(), capability.opener_scope.begin(), capability.opener_scope.end());
  }
}

// The transparent comparator lets a string_view be looked up without building a std::string.
bool PermissionSet::allows(std::string_view permission) const { return permissions_.contains(permission); }

bool PermissionSet::opener_allows(std::string_view url) const {
  if (!allows("opener:allow-open-url")) return false;
  return std::any_of(opener_scope_.begin(), opener_scope_.end(),
                     [&](const std::string& pattern) { return url_in_scope(pattern, url); });
}

bool url_in_scope(std::string_view pattern, std::string_view url) {
  const auto candidate = parse_url(url);
  // Any user information in the candidate is refused outright, whatever the pattern.
  if (!candidate || !candidate->userinfo.empty()) return false;

  if (pattern.starts_with("mailto:")) {
    // One address, optionally with a subject or body; no further recipients in the path or the fields.
    return candidate->scheme == "mailto" && candidate->host.empty() &&
           ascii_lower(candidate->path) == ascii_lower(pattern.substr(7)) &&
           (!candidate->has_query || only_subject_or_body(candidate->query));
  }

  const bool wildcard = pattern.ends_with("*");
  // The trailing "*" is removed before parsing, so the pattern's remaining path acts as a prefix.
  const auto base = parse_url(wildcard ? pattern.substr(0, pattern.size() - 1) : pattern);
  if (!base || candidate->scheme != base->scheme || !is_special_scheme(candidate->scheme)) return false;
  if (ascii_lower(candidate->host) != ascii_lower(base->host)) return false;
  const int port = candidate->port == -1 ? default_port(candidate->scheme) : candidate->port;
  // Only the scheme's default port passes: an explicit ":443" on https equals the default and is
  // accepted, while ":8443" is refused.
  if (port != default_port(candidate->scheme)) return false;
  const std::string path = candidate->path.empty() ? "/" : candidate->path;
  if (has_dot_segment(path)) return false;
  if (wildcard) return path.starts_with(base->path.empty() ? "/" : base->path);
  // An exact pattern also refuses any query on the candidate.
  return path == (base->path.empty() ? "/" : base->path) && !candidate->has_query;
}

}  // namespace vexilor
