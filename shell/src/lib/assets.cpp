// Serving the embedded page: decompressing its files and naming their media types.
#include "lib/assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cctype>

#include "lib/url.h"

namespace vexilor {
namespace {

// Looks up a request path among the Brotli-compressed files compiled into the executable, then
// returns the file's decompressed bytes with a media type. serve_asset removes the query, the
// fragment and the leading slashes, percent-decodes what is left, and looks it up by exact path
// with find. When nothing matches it falls back to index.html, then decompresses the file with
// decompress and labels it with mime_type_for. mime_type_for matches the lower-cased path against
// a table of suffixes, in table order.
std::optional<Bytes> decompress(const EmbeddedFile& file) {
  // The buffer gets the recorded decompressed size. `decoded` starts as that capacity, and the
  // decoder overwrites it with the number of bytes it actually wrote.
  Bytes out(file.size);
  size_t decoded = out.size();
  // A size mismatch is refused just like a decode failure, so a stream that decodes shorter than
  // its recorded size gives nullopt instead of a buffer with zero padding.
  if (BrotliDecoderDecompress(file.compressed.size(), file.compressed.data(), &decoded, out.data()) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      decoded != file.size) {
    return std::nullopt;
  }
  return out;
}

const EmbeddedFile* find(std::span<const EmbeddedFile> files, std::string_view path) {
  // The search is linear with a byte-for-byte path comparison, and the first entry with that path
  // wins.
  const auto it = std::find_if(files.begin(), files.end(), [&](const EmbeddedFile& f) { return f.path == path; });
  return it == files.end() ? nullptr : &*it;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // A "%" counts only when two hex digits follow it. "%4" at the end of the text, or "%zz", is
    // copied as it stands.
    if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      // For example, "%20" becomes a space and "%2F" becomes "/", so an encoded slash can name a
      // file in a subfolder.
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

// Bare types: the web view checks style sheets and scripts against the type alone, and a parameter such as
// "; charset=utf-8" makes it refuse a style sheet. Every text file of the page is UTF-8, its default.
std::string mime_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 18> types = {{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".wasm", "application/wasm"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".webmanifest", "application/manifest+json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".txt", "text/plain"},
  }};
  // Lower-casing lets "LOGO.PNG" match ".png". The first suffix that matches in table order
  // decides the type.
  const std::string lower = ascii_lower(path);
  for (const auto& [ext, type] : types) {
    if (lower.ends_with(ext)) return std::string(type);
  }
  return "application/octet-stream";
}

std::optional<ServedFile> serve_asset(std::span<const EmbeddedFile> files, std::string_view request_path) {
  // "/assets/x.js?v=1" becomes "/assets/x.js". With no "?" or "#", find_first_of gives npos and
  // the whole text is kept.
  std::string_view path = request_path.substr(0, request_path.find_first_of("?#"));
  while (path.starts_with('/')) path.remove_prefix(1);
  const std::string decoded = percent_decode(path);
  // A bare "/" leaves an empty path, which skips the lookup and goes straight to index.html.
  const EmbeddedFile* file = decoded.empty() ? nullptr : find(files, decoded);
  // A page route such as "/settings" names no file, so it is served index.html.
  if (file == nullptr) file = find(files, "index.html");
  if (file == nullptr) return std::nullopt;
  auto bytes = decompress(*file);
  if (!bytes) return std::nullopt;
  // The type comes from the embedded file's own path, so a fallback to index.html is labelled
  // text/html whatever the request named.
  return ServedFile{mime_type_for(file->path), std::move(*bytes)};
}

}  // namespace vexilor
