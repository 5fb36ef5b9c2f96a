// The time source of the core services: Clock, read as signed 64-bit Unix
// milliseconds, and SystemClock, the clock of the running program.
#pragma once

#include <cstdint>
#include <ctime>

namespace tobri::core {

// Every service holds the clock it was built with and reads the times it
// stores (created_at, updated_at, at, ...) from it. Implementations must be
// safe to call from any thread.
class Clock {
 public:
  virtual ~Clock() = default;
  // Now, as milliseconds since 1970-01-01T00:00:00Z.
  virtual int64_t now_ms() const = 0;
};

// The system's wall clock. It holds no state; one shared instance serves every
// service.
class SystemClock final : public Clock {
 public:
  int64_t now_ms() const override;
};

// A wall-clock reading as Unix milliseconds, rounded down (1.9999 ms gives 1).
// Any time before 1970-01-01 gives 0; a reading past the int64 range of
// milliseconds gives INT64_MAX.
int64_t unix_ms_from_timespec(const std::timespec& ts);

// The system's wall clock read directly (CLOCK_REALTIME), as unix_ms_from_timespec
// rounds it. SystemClock::now_ms and new row ids read it.
int64_t system_unix_ms();

}  // namespace tobri::core
