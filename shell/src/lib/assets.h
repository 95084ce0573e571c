#pragma once
// The page's files, compressed with Brotli at build time and compiled into the executable.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "lib/answer.h"

namespace vexilor {

struct EmbeddedFile {
  std::string_view path;  // relative to the page folder, with "/" separators, no leading "/"
  std::span<const std::uint8_t> compressed;
  std::size_t size = 0;  // decompressed
};

struct ServedFile {
  std::string mime_type;
  Bytes bytes;
};

// The files compiled into this executable (generated at build time).
std::span<const EmbeddedFile> embedded_files();

std::string mime_type_for(std::string_view path);

// Serves a request path ("/assets/x.js?v=1"): the named file, or index.html for a path that names none, so
// the page's own routes load the page. nullopt only when not even index.html is embedded or a file is damaged.
std::optional<ServedFile> serve_asset(std::span<const EmbeddedFile> files, std::string_view request_path);

}  // namespace vexilor
