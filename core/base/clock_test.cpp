// Rounding of clock readings to Unix milliseconds, and the system clock.
#include "core/base/clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>

#include "core/base/testing/manual_clock.h"

namespace tobri::core {
namespace {

struct RoundingCase {
  const char* name;
  std::timespec ts;
  int64_t ms;
};

// The nanosecond part counts forward even before 1970, so {-1, 999'999'999} is one nanosecond
// before the epoch and still gives 0. Above it, 1'999'900 ns divided by 1'000'000 leaves 1. The
// largest time_t would overflow when multiplied by 1000 and must give the int64 maximum instead.
TEST(ClockTest, ReadingsRoundDownToMilliseconds) {
  const RoundingCase cases[] = {
      {"long before 1970", {-86'400, 0}, 0},
      {"one nanosecond before 1970", {-1, 999'999'999}, 0},
      {"exactly the epoch", {0, 0}, 0},
      {"1.9999 ms after the epoch", {0, 1'999'900}, 1},
      {"999.999999 ms", {0, 999'999'999}, 999},
      {"one second", {1, 0}, 1000},
      {"a day in 2023", {1'700'000'000, 123'456'789}, 1'700'000'000'123},
      {"past the range", {std::numeric_limits<std::time_t>::max(), 0},
       std::numeric_limits<int64_t>::max()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(unix_ms_from_timespec(c.ts), c.ms);
  }
}

TEST(ClockTest, SystemClockAgreesWithTheStandardClock) {
  using namespace std::chrono;
  // Both clocks cut to whole milliseconds, so readings within the same millisecond are equal and
  // the bounds below must allow equality.
  const int64_t before =
      duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  const int64_t now = SystemClock{}.now_ms();
  const int64_t after =
      duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  EXPECT_LE(before, now);
  EXPECT_LE(now, after);
}

TEST(ClockTest, ManualClockMovesOnlyWhenTold) {
  testing::ManualClock clock(1'000);
  const Clock& as_clock = clock;
  EXPECT_EQ(as_clock.now_ms(), 1'000);
  clock.advance(250);
  EXPECT_EQ(as_clock.now_ms(), 1'250);
  // A manual clock returns negative times as they were set, whereas the system reading turns them
  // into 0.
  clock.set(-5);
  EXPECT_EQ(as_clock.now_ms(), -5);
}

}  // namespace
}  // namespace tobri::core
