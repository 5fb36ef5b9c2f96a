// Sums and differences of 64-bit times held at the ends of the range instead
// of wrapping (which is undefined): stored times come back from the database
// as they are, and an outside edit may put anything there.
#pragma once

#include <cstdint>
#include <limits>

namespace tobri::core {

constexpr int64_t saturating_add(int64_t a, int64_t b) {
  int64_t out = 0;
  if (!__builtin_add_overflow(a, b, &out)) return out;
  return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

constexpr int64_t saturating_sub(int64_t a, int64_t b) {
  int64_t out = 0;
  if (!__builtin_sub_overflow(a, b, &out)) return out;
  return b < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

}  // namespace tobri::core
