// The log line of a failure that a loop may meet turn after turn (a tick
// that cannot read the database, accepting that fails, a window that cannot
// take its shape): written when the failure first comes, then at most once a
// minute with the count of failures since the line before, and once when it
// ends. The log keeps one file of at most 40,000 bytes and starts it anew
// when full, so a line written every second would push everything else out
// of it (the start-up lines first) within minutes.
//
// A failure that comes back within the minute after its last line is counted
// into the next line instead of written at once, so a failure that comes and
// goes every turn writes at most two lines a minute (its line and its end).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "framework/log.h"

namespace tobri::log {

class RepeatedFailure {
 public:
  using Instant = std::chrono::steady_clock::time_point;
  // The monotonic clock the minute is measured on: the app's time source in
  // the app (so a test clock rules it), the steady clock where there is none.
  using MonotonicClock = std::function<Instant()>;

  static constexpr std::chrono::minutes kLineEvery{1};

  // Failure lines at `level` for `target`; the end line, at Info, is `ended`
  // followed by " after {n} failures" ("alarm tick works again after 61
  // failures").
  RepeatedFailure(Level level, std::string target, std::string ended, MonotonicClock clock = {});

  // One failure. Its line is the formatted message, with " ({n} failures
  // since the last such line)" when it stands for more than this one;
  // formatted only when it is written. Thread-safe.
  template <class... A>
  void failed(fmt::format_string<A...> f, A&&... a) {
    if (const auto count = count_failure()) write_failure(fmt::format(f, std::forward<A>(a)...), *count);
  }
  // The thing that failed works again: the end line, when a failure line was
  // written since the last end line; otherwise the failures since are
  // counted into the next failure line. Nothing while it was not failing.
  void ended();

  // Whether the last call was a failure.
  bool failing() const;

 private:
  // Counts a failure; the number of failures its line stands for when a
  // line is due now, none when it is held back.
  std::optional<uint64_t> count_failure();
  void write_failure(const std::string& message, uint64_t count);
  Instant now() const;

  const Level level_;
  const std::string target_;
  const std::string ended_;
  const MonotonicClock clock_;

  mutable std::mutex mutex_;  // guards what follows
  bool failing_ = false;
  std::optional<Instant> last_line_;  // when the last failure line was written
  uint64_t unwritten_ = 0;            // failures since the last failure or end line
  uint64_t since_end_ = 0;            // failures since the last end line
  bool line_since_end_ = false;       // a failure line was written since the last end line
};

}  // namespace tobri::log
