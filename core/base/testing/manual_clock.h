// ManualClock, a Clock for tests whose time moves only when the test says so.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/base/clock.h"

namespace tobri::core::testing {

class ManualClock final : public Clock {
 public:
  explicit ManualClock(int64_t start_ms = 0) : now_(start_ms) {}

  int64_t now_ms() const override { return now_.load(std::memory_order_relaxed); }
  void set(int64_t ms) { now_.store(ms, std::memory_order_relaxed); }
  void advance(int64_t ms) { now_.fetch_add(ms, std::memory_order_relaxed); }

 private:
  std::atomic<int64_t> now_;  // safe to read and move from any thread
};

}  // namespace tobri::core::testing
