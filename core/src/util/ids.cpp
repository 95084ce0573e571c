// Random ids and the system's random source.
#include "util/ids.h"

#include <unistd.h>

#ifdef __EMSCRIPTEN__
#include <emscripten/emscripten.h>
#endif

#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace vexilor {
namespace {

#ifdef __EMSCRIPTEN__
// The browser's generator filling a block at once. The library's getentropy asks it for one byte per
// call, and an import or a restore draws an id per row: those calls were most of the import's time.
EM_JS(void, vx_random_block, (std::uint8_t * out, std::size_t size),
      { crypto.getRandomValues(HEAPU8.subarray(out, out + size)); });
#endif

// The system's generator drawn on in blocks of bytes, handed out as they are asked for.
class SystemRandom : public RandomSource {
 public:
  void fill(std::span<std::uint8_t> out) override {
    std::size_t offset = 0;
    while (offset < out.size()) {
      if (used_ == block_.size()) refill();
      const std::size_t chunk = std::min(block_.size() - used_, out.size() - offset);
      std::memcpy(out.data() + offset, block_.data() + used_, chunk);
      // Bytes handed out are not kept.
      std::memset(block_.data() + used_, 0, chunk);
      used_ += chunk;
      offset += chunk;
    }
  }

 private:
  void refill() {
#ifdef __EMSCRIPTEN__
    vx_random_block(block_.data(), block_.size());
#else
    // getentropy serves at most 256 bytes per call.
    for (std::size_t offset = 0; offset < block_.size(); offset += 256)
      if (getentropy(block_.data() + offset, 256) != 0)
        throw std::runtime_error(std::string("random source failed: ") + std::strerror(errno));
#endif
    used_ = 0;
  }

  std::array<std::uint8_t, 4096> block_{};
  std::size_t used_ = block_.size();
};

class SeededRandom : public RandomSource {
 public:
  explicit SeededRandom(std::uint64_t seed) : state_(seed ? seed : 0x9E3779B97F4A7C15ULL) {}
  void fill(std::span<std::uint8_t> out) override {
    for (auto& b : out) {
      // xorshift64*
      state_ ^= state_ >> 12;
      state_ ^= state_ << 25;
      state_ ^= state_ >> 27;
      b = static_cast<std::uint8_t>((state_ * 0x2545F4914F6CDD1DULL) >> 56);
    }
  }

 private:
  std::uint64_t state_;
};

constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz";
constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";

}  // namespace

std::unique_ptr<RandomSource> makeSystemRandom() { return std::make_unique<SystemRandom>(); }

std::unique_ptr<RandomSource> makeSeededRandom(std::uint64_t seed) { return std::make_unique<SeededRandom>(seed); }

std::string newId(RandomSource& random) {
  std::string id;
  id.reserve(kIdLength);
  std::array<std::uint8_t, 64> pool{};
  std::size_t used = pool.size();
  auto next = [&]() {
    if (used == pool.size()) {
      random.fill(pool);
      used = 0;
    }
    return pool[used++];
  };
  // Rejection sampling keeps every character uniformly distributed.
  while (id.empty()) {
    std::uint8_t b = next();
    if (b < 26 * 9) id.push_back(kLetters[b % 26]);
  }
  while (id.size() < kIdLength) {
    std::uint8_t b = next();
    if (b < 36 * 7) id.push_back(kAlphabet[b % 36]);
  }
  return id;
}

bool isValidId(const std::string& id) {
  if (id.size() != kIdLength || id[0] < 'a' || id[0] > 'z') return false;
  for (char c : id) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

}  // namespace vexilor
