#pragma once
// The application's configuration and its permission set, both fixed at build time and read at start.

#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vexilor {

struct WindowConfig {
  std::string label;
  std::string page;
  std::string title;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  bool file_drop_handling = false;
};

// One capability: the permissions it grants to the windows it names.
struct Capability {
  std::string identifier;
  std::vector<std::string> windows;
  std::set<std::string> permissions;
  std::vector<std::string> opener_scope;  // URL patterns for "opener:allow-open-url"
};

struct AppConfig {
  std::string product;
  std::string version;
  std::string identifier;
  std::vector<WindowConfig> windows;
  std::vector<std::pair<std::string, std::vector<std::string>>> csp;  // directives in order
  std::vector<Capability> capabilities;

  const WindowConfig* find_window(std::string_view label) const;
  std::string csp_header() const;  // directives joined with "; "
};

struct ConfigError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

AppConfig parse_app_config(std::string_view config_json, const std::vector<std::string_view>& capability_jsons);

// Adds the outside addresses the page was built for to the policy's connect-src, from the page build's
// {"connectSrc": [...]}, so the desktop window lets the page reach exactly what it reaches in a browser.
// An empty text adds nothing; a malformed file or a source that could end its directive is a ConfigError.
void add_page_connect_sources(AppConfig& config, std::string_view page_addresses_json);

// The permission set as resolved for one window.
class PermissionSet {
 public:
  PermissionSet(const AppConfig& config, std::string_view window_label);
  bool allows(std::string_view permission) const;
  // True when the opener permission is granted and the URL lies inside one of its scope entries.
  bool opener_allows(std::string_view url) const;

 private:
  std::set<std::string, std::less<>> permissions_;
  std::vector<std::string> opener_scope_;
};

// One entry of the opener's URL scope: "scheme://host/path" with an optional trailing "*" that admits every
// path below that prefix, or "mailto:address". Matching parses the candidate, so a look-alike host, user
// information, an explicit port or dot segments never slip through a text comparison.
bool url_in_scope(std::string_view pattern, std::string_view url);

}  // namespace vexilor
