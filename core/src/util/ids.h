#pragma once
// Ids of new records and the injectable source of random bytes behind them.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace vexilor {

// Source of random bytes for ids. The default draws from the operating system's (or, in the page, the
// browser's) cryptographic generator; tests inject a fixed one.
class RandomSource {
 public:
  virtual ~RandomSource() = default;
  virtual void fill(std::span<std::uint8_t> out) = 0;
};

std::unique_ptr<RandomSource> makeSystemRandom();

// Deterministic source for tests: a simple counter-based generator, never for real ids.
std::unique_ptr<RandomSource> makeSeededRandom(std::uint64_t seed);

inline constexpr std::size_t kIdLength = 24;

// A 24-character id of lower-case letters and digits whose first character is a letter
// (about 123 bits of randomness).
std::string newId(RandomSource& random);

bool isValidId(const std::string& id);

}  // namespace vexilor
