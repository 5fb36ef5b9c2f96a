// Pixel conversions between physical and GTK's logical pixels.
#include "framework/gtk/scale.h"

#include <cmath>
#include <limits>

namespace tobri::fw::gtk {

// Converts pixel values by a whole factor, counting a factor below 1 as 1 so that no division is
// by zero. Products are computed in 64 bits and clamped to the result's range, so huge values
// saturate instead of wrapping.
int whole_scale(double scale) {
  if (!(scale >= 1.0) || scale > 64.0) return 1;
  return static_cast<int>(std::lround(scale));
}

int32_t physical_coordinate(int logical, int scale) {
  const int64_t physical = int64_t{logical} * (scale < 1 ? 1 : scale);
  if (physical > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (physical < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(physical);
}

uint32_t physical_length(int logical, int scale) {
  if (logical <= 0) return 0;
  const uint64_t physical = uint64_t(logical) * uint64_t(scale < 1 ? 1 : scale);
  if (physical > std::numeric_limits<uint32_t>::max()) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(physical);
}

int logical_coordinate(int32_t physical, int scale) {
  const int s = scale < 1 ? 1 : scale;
  int q = physical / s;
  // Integer division truncates towards zero, so a negative remainder needs one step down: -201 at
  // 2 gives -100, then -101.
  if (physical % s != 0 && physical < 0) --q;
  return q;
}

int logical_length(uint32_t physical, int scale) {
  const uint32_t s = static_cast<uint32_t>(scale < 1 ? 1 : scale);
  // Adding half the divisor rounds to the nearest: 641 at 2 becomes 642 / 2 = 321.
  const uint64_t rounded = (uint64_t{physical} + s / 2) / s;
  if (rounded < 1) return 1;
  if (rounded > uint64_t(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  return static_cast<int>(rounded);
}

int whole_length(double logical) {
  // Written as a negation so that NaN also gives 1.
  if (!(logical >= 1.0)) return 1;
  if (logical > 1e6) return 1000000;
  return static_cast<int>(std::lround(logical));
}

}  // namespace tobri::fw::gtk
