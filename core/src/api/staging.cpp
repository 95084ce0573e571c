/*
 * Inputs and kept values take their ids from one shared counter, so `release` can drop either by
 * id alone: it tries the inputs first, then searches the slots for the token. An input is
 * zero-filled room that the caller fills through `inputData` before reading it with `input`. Each
 * `keep` gives the slot a fresh token, so the slot's earlier token no longer matches.
 */
#include "api/staging.h"

#include <new>
#include <stdexcept>

namespace vexilor {

// The counter wraps after 4294967295 and skips 0, so 0 stays free to mean "no memory" in
// `createInput`.
std::uint32_t Staging::nextId() {
  if (++last_ == 0) ++last_;
  return last_;
}

std::uint32_t Staging::createInput(std::size_t size) {
  try {
    std::string bytes(size, '\0');
    const std::uint32_t id = nextId();
    inputs_.emplace(id, std::move(bytes));
    return id;
  } catch (const std::bad_alloc&) {
    return 0;
  } catch (const std::length_error&) {
    return 0;
  }
}

char* Staging::inputData(std::uint32_t id) {
  auto it = inputs_.find(id);
  return it == inputs_.end() ? nullptr : it->second.data();
}

std::optional<std::string_view> Staging::input(std::uint32_t id) const {
  auto it = inputs_.find(id);
  if (it == inputs_.end()) return std::nullopt;
  return std::string_view(it->second);
}

std::uint32_t Staging::keep(std::string_view slot, std::any value) {
  const std::uint32_t token = nextId();
  auto it = slots_.find(slot);
  if (it == slots_.end())
    slots_.emplace(std::string(slot), Slot{token, std::move(value)});
  else
    it->second = Slot{token, std::move(value)};
  return token;
}

void Staging::release(std::uint32_t id) {
  if (inputs_.erase(id)) return;
  for (auto it = slots_.begin(); it != slots_.end(); ++it) {
    if (it->second.token != id) continue;
    slots_.erase(it);
    return;
  }
}

}  // namespace vexilor
