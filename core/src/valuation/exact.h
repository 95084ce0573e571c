// Whole numbers of a power-of-ten unit, for the sums and products of the few-place amounts that
// the records carry (quantities, prices, fees): there they are exact in 64 bits, and an exact result
// of at most 19 digits is what the 20-digit decimal arithmetic answers too, without rounding.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "util/decimal.h"

namespace vexilor::valuation {

// value = units x 10^-places.
struct Exact {
  std::int64_t units = 0;
  std::int32_t places = 0;
};

inline constexpr std::int32_t kMaxExactPlaces = 18;
struct ExactPowers {
  std::int64_t of[kMaxExactPlaces + 1] = {};
  constexpr ExactPowers() {
    of[0] = 1;
    for (std::int32_t i = 1; i <= kMaxExactPlaces; ++i) of[i] = of[i - 1] * 10;
  }
};
inline constexpr ExactPowers kExactPow10;

// a x b, or true when it leaves 64 bits. Factors within 32 bits (nearly all) need no check, and
// WebAssembly's 32-bit machine then needs no wide multiplication for it.
inline bool multiplyOverflows(std::int64_t a, std::int64_t b, std::int64_t& out) {
  if (a == static_cast<std::int32_t>(a) && b == static_cast<std::int32_t>(b)) {
    out = a * b;
    return false;
  }
  return __builtin_mul_overflow(a, b, &out);
}

// The value at more places (`places` at least the value's own), or false when it leaves 64 bits.
inline bool exactAt(Exact value, std::int32_t places, std::int64_t& out) {
  if (places == value.places) {
    out = value.units;
    return true;
  }
  if (places < value.places || places > kMaxExactPlaces) return false;
  return !multiplyOverflows(value.units, kExactPow10.of[places - value.places], out);
}

inline bool exactAdd(Exact a, Exact b, Exact& out) {
  std::int32_t places = a.places > b.places ? a.places : b.places;
  std::int64_t x = 0, y = 0;
  if (!exactAt(a, places, x) || !exactAt(b, places, y)) return false;
  out.places = places;
  return !__builtin_add_overflow(x, y, &out.units);
}

inline bool exactSubtract(Exact a, Exact b, Exact& out) {
  std::int32_t places = a.places > b.places ? a.places : b.places;
  std::int64_t x = 0, y = 0;
  if (!exactAt(a, places, x) || !exactAt(b, places, y)) return false;
  out.places = places;
  return !__builtin_sub_overflow(x, y, &out.units);
}

inline bool exactMultiply(Exact a, Exact b, Exact& out) {
  out.places = a.places + b.places;
  if (out.places > kMaxExactPlaces) return false;
  return !multiplyOverflows(a.units, b.units, out.units);
}

// A double that is a short decimal in whole units; none for any other, which goes the decimal way.
inline std::optional<Exact> exactOfDouble(double value) {
  Exact out;
  if (!shortDecimalOf(value, out.units, out.places)) return std::nullopt;
  return out;
}

// 10^-places as a decimal: multiplying a decimal of at most 20 digits by it only moves its point.
inline const Decimal& decimalUnit(std::int32_t places) {
  static const auto units = [] {
    std::array<Decimal, kMaxExactPlaces + 1> out;
    for (std::int32_t i = 0; i <= kMaxExactPlaces; ++i) out[i] = Decimal::fromText("1e-" + std::to_string(i));
    return out;
  }();
  return units[static_cast<std::size_t>(places)];
}

// The decimal of the same value (exact: at most 19 digits).
inline Decimal toDecimal(Exact value) {
  Decimal units(value.units);
  if (value.places == 0 || value.units == 0) return units;
  return units * decimalUnit(value.places);
}

inline bool exactNegate(Exact value, Exact& out) {
  out.places = value.places;
  return !__builtin_sub_overflow(std::int64_t{0}, value.units, &out.units);
}

// A running sum that stays in whole units while every term and partial sum fits them, and goes on
// in decimals from the first one that does not: the same rounded sums, term by term.
class RunningSum {
 public:
  void add(Exact term) {
    if (exact_) {
      Exact next;
      if (exactAdd(sum_, term, next)) {
        sum_ = next;
        return;
      }
      decimal_ = toDecimal(sum_);
      exact_ = false;
    }
    decimal_ = decimal_ + toDecimal(term);
  }
  void add(const Decimal& term) {
    if (exact_) {
      decimal_ = toDecimal(sum_);
      exact_ = false;
    }
    decimal_ = decimal_ + term;
  }
  Decimal value() const { return exact_ ? toDecimal(sum_) : decimal_; }

 private:
  bool exact_ = true;
  Exact sum_;
  Decimal decimal_;
};

}  // namespace vexilor::valuation
