// The once-a-minute rule of repeated failure lines.
#include "framework/log_repeats.h"

namespace tobri::log {

RepeatedFailure::RepeatedFailure(Level level, std::string target, std::string ended, MonotonicClock clock)
    : level_(level), target_(std::move(target)), ended_(std::move(ended)), clock_(std::move(clock)) {}

RepeatedFailure::Instant RepeatedFailure::now() const {
  return clock_ ? clock_() : std::chrono::steady_clock::now();
}

std::optional<uint64_t> RepeatedFailure::count_failure() {
  // Read before locking, so another thread may store a later `last_line_` first; the negative
  // difference then counts as within the minute.
  const Instant at = now();
  std::lock_guard lock(mutex_);
  failing_ = true;
  ++unwritten_;
  ++since_end_;
  // With a failure every second from 0 s, the first is written at once, those at 1 to 59 s are
  // held back, and the one at 60 s returns 60.
  if (last_line_ && at - *last_line_ < kLineEvery) return std::nullopt;
  last_line_ = at;
  line_since_end_ = true;
  return std::exchange(unwritten_, 0);
}

void RepeatedFailure::write_failure(const std::string& message, uint64_t count) {
  if (count <= 1) {
    write(level_, target_, message);
  } else {
    write(level_, target_, fmt::format("{} ({} failures since the last such line)", message, count));
  }
}

void RepeatedFailure::ended() {
  uint64_t count = 0;
  {
    std::lock_guard lock(mutex_);
    if (!failing_) return;
    failing_ = false;
    // Both counts stay as they are here, so these failures go into the next failure line.
    if (!line_since_end_) return;
    line_since_end_ = false;
    // The end line tells every failure since the last one.
    count = std::exchange(since_end_, 0);
    // `last_line_` is kept, so a failure soon after the end still waits out the minute.
    unwritten_ = 0;
  }
  write(Level::Info, target_, fmt::format("{} after {} failure{}", ended_, count, count == 1 ? "" : "s"));
}

bool RepeatedFailure::failing() const {
  std::lock_guard lock(mutex_);
  return failing_;
}

}  // namespace tobri::log
