// SystemClock over CLOCK_REALTIME and the rounding of a reading to milliseconds.
#include "core/base/clock.h"

#include <cstdint>
#include <limits>

namespace tobri::core {

int64_t unix_ms_from_timespec(const std::timespec& ts) {
  // tv_nsec lies in [0, 1e9) for a normalised reading, so a negative tv_sec
  // is a time before the epoch.
  if (ts.tv_sec < 0) return 0;
  const int64_t sec = ts.tv_sec;
  const int64_t ns = ts.tv_nsec < 0 ? 0 : ts.tv_nsec;
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  if (sec > (kMax - 999) / 1000) return kMax;
  return sec * 1000 + ns / 1'000'000;
}

int64_t system_unix_ms() {
  std::timespec ts{};
  // CLOCK_REALTIME always exists; on the impossible failure ts stays at the
  // epoch and the reading is 0.
  clock_gettime(CLOCK_REALTIME, &ts);
  return unix_ms_from_timespec(ts);
}

int64_t SystemClock::now_ms() const { return system_unix_ms(); }

}  // namespace tobri::core
