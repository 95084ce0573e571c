// The WebAssembly boundary: image bytes in and out, and one JSON dispatch. Every function answers a
// JSON envelope in memory the caller frees with vx_free; nothing here aborts the module on bad input.
#include <emscripten/emscripten.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "api/engine.h"
#include "sqlite/image_buffer.h"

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

// The image of the last export, until the caller has copied it out and calls vx_release_export. It is
// normally the database's own buffer, so a save copies the image once, from here into the page's write;
// only a database that has never been opened from an image is copied here first.
struct Exported {
  std::span<const std::uint8_t> view;
  std::vector<std::uint8_t> held;
};

Exported& exported() {
  static Exported image;
  return image;
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE void* vx_malloc(std::size_t size) { return std::malloc(size ? size : 1); }

EMSCRIPTEN_KEEPALIVE void vx_free(void* ptr) { std::free(ptr); }

EMSCRIPTEN_KEEPALIVE char* vx_open(const std::uint8_t* data, std::size_t size) {
  return copyOut(dump(engine().open(data, size)));
}

// vx_open without the page check, for the image the page's background engine (the same build) has just
// exported: a large restore's database would otherwise be read whole once more on the page's thread.
EMSCRIPTEN_KEEPALIVE char* vx_open_exported(const std::uint8_t* data, std::size_t size) {
  return copyOut(dump(engine().open(data, size, false)));
}

// Room for an image that vx_open then opens in place, given exactly this buffer: the page writes the
// stored bytes straight into it and the engine keeps them as the database, from that call on also on
// failure, instead of copying a large image once more. The caller never frees it.
EMSCRIPTEN_KEEPALIVE std::uint8_t* vx_image_alloc(std::size_t size) { return vexilor::sqlite::allocImageInPlace(size); }

// On success the result is {"ptr": address, "len": bytes} of the image held for the caller.
EMSCRIPTEN_KEEPALIVE char* vx_export() {
  Exported& out = exported();
  vexilor::Json envelope = engine().exportImageView(out.view, out.held);
  if (envelope.contains("result")) {
    envelope["result"] = {{"ptr", reinterpret_cast<std::uintptr_t>(out.view.data())}, {"len", out.view.size()}};
  }
  return copyOut(dump(envelope));
}

EMSCRIPTEN_KEEPALIVE void vx_release_export() {
  exported().view = {};
  std::vector<std::uint8_t>().swap(exported().held);
}

EMSCRIPTEN_KEEPALIVE char* vx_close() { return copyOut(dump(engine().close())); }

// Room for a text (a file's bytes) that the caller writes straight into memory at vx_input_data and
// then names in a call's arguments as {"input": id}, instead of embedding it in the JSON text: the
// whole file crosses once and is read in place. 0 when there is no memory for it; vx_release drops it.
EMSCRIPTEN_KEEPALIVE std::uint32_t vx_input(std::size_t size) { return engine().staging().createInput(size); }

EMSCRIPTEN_KEEPALIVE char* vx_input_data(std::uint32_t id) { return engine().staging().inputData(id); }

// Drops a staged text or a value an operation kept for a later call (a parsed import's token).
EMSCRIPTEN_KEEPALIVE void vx_release(std::uint32_t id) { engine().staging().release(id); }

EMSCRIPTEN_KEEPALIVE char* vx_call(const char* operation, const char* args) {
  return copyOut(engine().callText(operation ? operation : "", args ? args : "null"));
}
}
