// The WebAssembly boundary: image bytes in and out, and one JSON dispatch. Every function answers a
// JSON envelope in memory the caller frees with vx_free; nothing here aborts the module on bad input.
#include <emscripten/emscripten.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "api/engine.h"

namespace {

vexilor::Engine& engine() {
  static vexilor::Engine instance;
  return instance;
}

char* copyOut(const std::string& text) {
  char* out = static_cast<char*>(std::malloc(text.size() + 1));
  if (!out) return nullptr;
  std::memcpy(out, text.c_str(), text.size() + 1);
  return out;
}

std::string dump(const vexilor::Json& envelope) {
  return envelope.dump(-1, ' ', false, vexilor::Json::error_handler_t::replace);
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE void* vx_malloc(std::size_t size) { return std::malloc(size ? size : 1); }

EMSCRIPTEN_KEEPALIVE void vx_free(void* ptr) { std::free(ptr); }

EMSCRIPTEN_KEEPALIVE char* vx_open(const std::uint8_t* data, std::size_t size) {
  return copyOut(dump(engine().open(data, size)));
}

// On success the result is {"ptr": address, "len": bytes}; the caller copies and frees the bytes.
EMSCRIPTEN_KEEPALIVE char* vx_export() {
  std::vector<std::uint8_t> image;
  vexilor::Json envelope = engine().exportImage(image);
  if (envelope.contains("result")) {
    auto* bytes = static_cast<std::uint8_t*>(std::malloc(image.size() ? image.size() : 1));
    if (!bytes) {
      envelope.erase("result");
      envelope["error"] = {{"code", "internal"}, {"message", "out of memory"}, {"fields", vexilor::Json::object()}};
    } else {
      if (!image.empty()) std::memcpy(bytes, image.data(), image.size());
      envelope["result"] = {{"ptr", reinterpret_cast<std::uintptr_t>(bytes)}, {"len", image.size()}};
    }
  }
  return copyOut(dump(envelope));
}

EMSCRIPTEN_KEEPALIVE char* vx_close() { return copyOut(dump(engine().close())); }

EMSCRIPTEN_KEEPALIVE char* vx_call(const char* operation, const char* args) {
  return copyOut(engine().callText(operation ? operation : "", args ? args : "null"));
}
}
