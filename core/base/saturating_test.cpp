// Saturating sums and differences at the ends of 64 bits, as a table.
#include "core/base/saturating.h"

#include <gtest/gtest.h>

namespace tobri::core {
namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

TEST(SaturatingTest, SumsAndDifferencesHoldAtTheEnds) {
  struct Case {
    int64_t a, b, sum, difference;
  };
  // The last rows lie at the edge of the range. 0 - kMin would be 2^63, one above kMax, and is
  // held at kMax, while -1 - kMin is exactly kMax and needs no holding. Adding kMin and kMax gives
  // -1 in either order.
  const Case cases[] = {
      {1, 2, 3, -1},
      {kMax, 1, kMax, kMax - 1},
      {kMax, kMax, kMax, 0},
      {kMin, -1, kMin, kMin + 1},
      {kMin, kMin, kMin, 0},
      {kMin, kMax, -1, kMin},
      {kMax, kMin, -1, kMax},
      {0, kMin, kMin, kMax},
      {-1, kMin, kMin, kMax},
      {1'700'000'000'000, kMin + 1, kMin + 1'700'000'000'001, kMax},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.a) + " and " + std::to_string(c.b));
    EXPECT_EQ(saturating_add(c.a, c.b), c.sum);
    EXPECT_EQ(saturating_sub(c.a, c.b), c.difference);
  }
}

}  // namespace
}  // namespace tobri::core
