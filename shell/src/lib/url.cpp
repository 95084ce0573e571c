// The URL reading the shell's origin and navigation checks rely on.
#include "lib/url.h"

#include <glib.h>

#include <algorithm>
#include <array>
#include <memory>

namespace vexilor {
namespace {
struct UriDeleter {
  void operator()(GUri* uri) const { g_uri_unref(uri); }
};
std::string or_empty(const char* text) { return text == nullptr ? std::string() : std::string(text); }
}  // namespace

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
  return out;
}

bool is_special_scheme(std::string_view scheme) { return default_port(scheme) != -1 || scheme == "file"; }

int default_port(std::string_view scheme) {
  static constexpr std::array<std::pair<std::string_view, int>, 5> ports = {
      {{"http", 80}, {"https", 443}, {"ws", 80}, {"wss", 443}, {"ftp", 21}}};
  for (const auto& [name, port] : ports) {
    if (name == scheme) return port;
  }
  return -1;
}

std::optional<ParsedUrl> parse_url(std::string_view url) {
  // Control characters and blanks never belong in a URL handed over by the web view; refusing them keeps the
  // parser from reading a different address than the one a person would see.
  if (url.empty() || std::any_of(url.begin(), url.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7f; })) {
    return std::nullopt;
  }
  const std::string text(url);
  const auto flags = static_cast<GUriFlags>(G_URI_FLAGS_ENCODED_PATH | G_URI_FLAGS_ENCODED_QUERY |
                                            G_URI_FLAGS_ENCODED_FRAGMENT | G_URI_FLAGS_HAS_PASSWORD);
  std::unique_ptr<GUri, UriDeleter> uri(g_uri_parse(text.c_str(), flags, nullptr));
  if (!uri) return std::nullopt;
  ParsedUrl parsed;
  parsed.scheme = ascii_lower(or_empty(g_uri_get_scheme(uri.get())));
  // A browser reads a backslash before the query as a slash in a web address, so its host or path would differ
  // from the ones read here.
  if (is_special_scheme(parsed.scheme) && text.substr(0, text.find_first_of("?#")).find('\\') != std::string::npos) {
    return std::nullopt;
  }
  parsed.userinfo = or_empty(g_uri_get_userinfo(uri.get()));
  parsed.host = or_empty(g_uri_get_host(uri.get()));
  parsed.port = g_uri_get_port(uri.get());
  parsed.path = or_empty(g_uri_get_path(uri.get()));
  const char* query = g_uri_get_query(uri.get());
  parsed.has_query = query != nullptr;
  parsed.query = or_empty(query);
  return parsed;
}

}  // namespace vexilor
