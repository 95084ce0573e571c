// A URL reader that agrees with the page's own URL parser on the parts the core looks at.
#include "util/url.h"

#include <algorithm>
#include <cctype>

namespace vexilor::url {
namespace {

// Schemes whose URLs always have an authority and whose backslashes count as slashes;
// withAuthority and parseAbsolute branch on this.
bool isSpecial(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string clean(std::string_view text) {
  std::size_t first = 0, last = text.size();
  while (first < last && static_cast<unsigned char>(text[first]) <= 0x20) ++first;
  while (last > first && static_cast<unsigned char>(text[last - 1]) <= 0x20) --last;
  std::string out;
  for (char c : text.substr(first, last - first))
    if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  return out;
}

// Length of a leading scheme ("https") or 0 when the text does not start with one and a colon.
std::size_t schemeLength(std::string_view text) {
  if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) return 0;
  std::size_t i = 1;
  while (i < text.size() &&
         (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '+' || text[i] == '-' || text[i] == '.'))
    ++i;
  return i < text.size() && text[i] == ':' ? i : 0;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A '%' counts only when two hex digits follow it; otherwise it is kept as written, so "a%2Fb"
// gives "a/b" and "50%" stays "50%".
std::string percentDecode(std::string_view text, bool plusAsSpace) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (plusAsSpace && text[i] == '+') {
      out.push_back(' ');
    } else if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// Splits "authority/path?query#fragment" (the part after the scheme's slashes) into the URL.
std::optional<Url> withAuthority(std::string scheme, std::string_view rest) {
  Url out;
  out.scheme = std::move(scheme);
  bool special = isSpecial(out.scheme);
  // The authority ends at the first '/', '?' or '#', and for special schemes also at a backslash.
  std::size_t end = rest.find_first_of(special ? "/\\?#" : "/?#");
  std::string_view authority = rest.substr(0, end);
  std::string_view tail = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  // User and password are dropped: everything up to the last '@' goes, so "u:p@h:8080" leaves
  // "h:8080".
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
  std::string_view host = authority;
  // A bracketed host keeps its brackets, and a port may only follow the closing bracket after a
  // colon; an unclosed bracket fails.
  if (!authority.empty() && authority[0] == '[') {
    std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(0, close + 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return std::nullopt;
      out.port = std::string(after.substr(1));
    }
  } else if (auto colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    out.port = std::string(authority.substr(colon + 1));
  }
  // The port must be all digits, at most five of them (which keeps std::stoi from overflowing) and
  // no more than 65535; an empty port passes, and "080" is kept as written.
  if (!std::all_of(out.port.begin(), out.port.end(), [](unsigned char c) { return std::isdigit(c); }) ||
      out.port.size() > 5 || (!out.port.empty() && std::stoi(out.port) > 65535))
    return std::nullopt;
  out.host = lower(percentDecode(host, false));
  // The explicit length of 14 makes the trailing NUL one of the forbidden bytes; a plain literal
  // would end before it.
  static constexpr std::string_view kForbidden = std::string_view(" #/<>?@[\\]^|%\0", 14);
  std::string_view bare = out.host;
  // Brackets are stripped before the check so that an IPv6 host is not refused for them.
  if (!bare.empty() && bare.front() == '[') bare = bare.substr(1, bare.size() - 2);
  if (bare.find_first_of(kForbidden) != std::string_view::npos) return std::nullopt;
  if (special && out.scheme != "file" && out.host.empty()) return std::nullopt;
  std::size_t hash = tail.find('#');
  tail = tail.substr(0, hash);
  std::size_t question = tail.find('?');
  out.path = std::string(tail.substr(0, question));
  if (special) std::replace(out.path.begin(), out.path.end(), '\\', '/');
  // A special URL always has a path, at least "/".
  if (special && out.path.empty()) out.path.push_back('/');
  if (question != std::string_view::npos) out.query = std::string(tail.substr(question + 1));
  return out;
}

std::size_t leadingSlashes(std::string_view text, bool backslashToo) {
  std::size_t n = 0;
  while (n < text.size() && (text[n] == '/' || (backslashToo && text[n] == '\\'))) ++n;
  return n;
}

}  // namespace

std::optional<Url> parseAbsolute(std::string_view text) {
  std::string cleaned = clean(text);
  std::size_t length = schemeLength(cleaned);
  if (length == 0) return std::nullopt;
  std::string scheme = lower(std::string_view(cleaned).substr(0, length));
  std::string_view rest = std::string_view(cleaned).substr(length + 1);
  bool special = isSpecial(scheme);
  // A special scheme skips any number of slashes, even none ("http:host"); any other scheme needs
  // at least two and skips exactly two.
  std::size_t slashes = leadingSlashes(rest, special);
  if (special || slashes >= 2) return withAuthority(std::move(scheme), rest.substr(special ? slashes : 2));
  // An opaque address such as mailto:x has no host.
  Url out;
  out.scheme = std::move(scheme);
  std::string_view tail = rest.substr(0, rest.find('#'));
  std::size_t question = tail.find('?');
  out.path = std::string(tail.substr(0, question));
  if (question != std::string_view::npos) out.query = std::string(tail.substr(question + 1));
  return out;
}

std::optional<Url> parseWithBase(std::string_view text, std::string_view baseOrigin) {
  std::string cleaned = clean(text);
  // An absolute text ignores the base altogether.
  if (schemeLength(cleaned) > 0) return parseAbsolute(cleaned);
  auto base = parseAbsolute(baseOrigin);
  if (!base) return std::nullopt;
  bool special = isSpecial(base->scheme);
  // Scheme-relative: "//cdn.x/a" takes the base's scheme and its own host.
  if (leadingSlashes(cleaned, special) >= 2)
    return withAuthority(base->scheme, std::string_view(cleaned).substr(leadingSlashes(cleaned, special)));
  // A path, query or fragment alone goes under the base's root.
  std::string address = base->host;
  if (!base->port.empty()) address.append(":").append(base->port);
  if (cleaned.empty() || !(cleaned[0] == '/' || (special && cleaned[0] == '\\'))) address.push_back('/');
  address.append(cleaned);
  return withAuthority(base->scheme, address);
}

// Pairs split on '&', empty ones are skipped and the first key that matches after decoding wins; a
// key with no '=' gives an empty text. For example, "a=1&b=x+y%21" with name "b" gives "x y!".
std::optional<std::string> queryParam(std::string_view query, std::string_view name) {
  std::size_t start = 0;
  while (start <= query.size()) {
    std::size_t end = query.find('&', start);
    std::string_view pair = query.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!pair.empty()) {
      std::size_t eq = pair.find('=');
      std::string key = percentDecode(pair.substr(0, eq), true);
      if (key == name) return eq == std::string_view::npos ? std::string() : percentDecode(pair.substr(eq + 1), true);
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return std::nullopt;
}

// Each byte outside the kept set is escaped on its own with upper-case hex, so a space gives "%20"
// and the two UTF-8 bytes of "é" give "%C3%A9".
std::string encodeUriComponent(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) || std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

}  // namespace vexilor::url
