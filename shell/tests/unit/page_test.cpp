// Tests of serving the embedded page.
#include <gtest/gtest.h>

#include <fstream>

#include "lib/assets.h"

namespace vexilor {
namespace {

// Reads a probe page source from the folder set at build time, byte for byte, so served content
// can be compared with it exactly; a file that cannot be opened reads as empty text.
std::string source_of(const std::string& name) {
  std::ifstream in(std::string(VEXILOR_PROBE_PAGE_DIR) + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string text(const ServedFile& file) { return std::string(file.bytes.begin(), file.bytes.end()); }

TEST(EmbeddedPage, ServesFilesDecompressedWithTheirTypes) {
  const auto files = embedded_files();
  ASSERT_FALSE(files.empty());
  // Bounds what compression may add: each file's compressed form stays under its size plus 32
  // bytes.
  for (const auto& file : files) EXPECT_LT(file.compressed.size(), file.size + 32) << file.path;

  // Query and fragment are dropped before the lookup, so this path serves probe.js.
  const auto script = serve_asset(files, "/probe.js?v=2#top");
  ASSERT_TRUE(script);
  EXPECT_EQ(script->mime_type, "text/javascript");
  EXPECT_EQ(text(*script), source_of("probe.js"));
}

// Every path that names no embedded file, including traversal attempts and a doubled slash, gets
// index.html as text/html. A percent-encoded path that decodes to an existing name is served as
// that file.
TEST(EmbeddedPage, PathsNamingNoFileGetIndexHtml) {
  const std::string index = source_of("index.html");
  for (const char* path : {"/", "", "/pomoc", "/settings/konta", "/demo/", "/missing.js", "/../index.html",
                           "/%2e%2e/etc/passwd", "//probe.js/x"}) {
    const auto served = serve_asset(embedded_files(), path);
    ASSERT_TRUE(served) << path;
    EXPECT_EQ(served->mime_type, "text/html") << path;
    EXPECT_EQ(text(*served), index) << path;
  }
  EXPECT_EQ(text(*serve_asset(embedded_files(), "/%70robe.js")), source_of("probe.js"));
}

TEST(EmbeddedPage, MediaTypes) {
  EXPECT_EQ(mime_type_for("sql-wasm-browser.wasm"), "application/wasm");
  // Extension matching ignores case, and a name with no known extension gets
  // application/octet-stream.
  EXPECT_EQ(mime_type_for("assets/index-abc.CSS"), "text/css");
  EXPECT_EQ(mime_type_for("favicon.svg"), "image/svg+xml");
  EXPECT_EQ(mime_type_for("fonts/geist.woff2"), "font/woff2");
  EXPECT_EQ(mime_type_for("vexilor-decrypt.html"), "text/html");
  EXPECT_EQ(mime_type_for("README"), "application/octet-stream");
}

// An index holding three junk bytes with a stated size of 10, or an empty file list, gets no
// answer at all rather than a broken page.
TEST(EmbeddedPage, DamagedOrMissingIndexIsNotServed) {
  const std::uint8_t junk[] = {1, 2, 3};
  const EmbeddedFile damaged[] = {{"index.html", junk, 10}};
  EXPECT_FALSE(serve_asset(damaged, "/"));
  EXPECT_FALSE(serve_asset({}, "/"));
}

}  // namespace
}  // namespace vexilor
