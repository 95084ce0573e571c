#pragma once
// What crosses the boundary once and stays for later calls: texts the page writes straight into the
// engine's memory (a file's bytes, never embedded in a JSON argument), and values an operation keeps
// for a later call (a parsed import the import then writes), so a whole file crosses once and what
// comes back is what the screen needs.

#include <any>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vexilor {

class Staging {
 public:
  // Room for a text of `size` bytes that the caller writes before using it: its id (never 0), or 0
  // when there is no memory for it.
  std::uint32_t createInput(std::size_t size);
  // Where the input's bytes go; null for an id that names no input.
  char* inputData(std::uint32_t id);
  // The input's text; nothing for an id that names no input.
  std::optional<std::string_view> input(std::uint32_t id) const;

  // Keeps the value in the slot, in place of the one the slot held, and answers its token (never 0).
  std::uint32_t keep(std::string_view slot, std::any value);
  // The slot's value when it is the one of this token and of this type; null otherwise.
  template <typename T>
  T* kept(std::string_view slot, std::uint32_t token) {
    auto it = slots_.find(slot);
    if (it == slots_.end() || it->second.token != token) return nullptr;
    return std::any_cast<T>(&it->second.value);
  }

  // Drops an input or a kept value; an id that names neither is nothing to do.
  void release(std::uint32_t id);

 private:
  std::uint32_t nextId();
  struct Slot {
    std::uint32_t token;
    std::any value;
  };
  std::map<std::uint32_t, std::string> inputs_;
  std::map<std::string, Slot, std::less<>> slots_;
  std::uint32_t last_ = 0;
};

}  // namespace vexilor
