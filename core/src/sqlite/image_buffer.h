#pragma once

#include <cstddef>
#include <cstdint>

namespace vexilor::sqlite {

// Room for an image that is about to be opened: the caller writes the image into it and hands exactly
// this buffer to Connection::openImage (the engine's open), which then opens it in place and owns it
// from that call on, whether the opening succeeds or fails, instead of copying it. A large image is
// thus held once, not twice. One such buffer at a time: asking for another frees one never opened.
// Null when memory runs out.
std::uint8_t* allocImageInPlace(std::size_t size);

}  // namespace vexilor::sqlite
