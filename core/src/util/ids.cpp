// Random ids and the system's random source.
#include "util/ids.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace vexilor {
namespace {

class SystemRandom : public RandomSource {
 public:
  void fill(std::span<std::uint8_t> out) override {
    // getentropy serves at most 256 bytes per call.
    std::size_t offset = 0;
    while (offset < out.size()) {
      std::size_t chunk = std::min<std::size_t>(256, out.size() - offset);
      if (getentropy(out.data() + offset, chunk) != 0) {
        throw std::runtime_error(std::string("random source failed: ") + std::strerror(errno));
      }
      offset += chunk;
    }
  }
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
