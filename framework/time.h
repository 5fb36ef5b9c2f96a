// The application's one time source, with both readings: a monotonic instant
// for waits and durations, and the wall clock as Unix milliseconds (it is the
// core::Clock the core services read). The real form reads the system's
// clocks. The test form stands still until a test advances it, and then runs
// the runtime's timed tasks that fell due on the way, in due order, before
// the advance returns.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "core/base/clock.h"

namespace tobri::fw {

// A monotonic reading. Both forms use the steady clock's type, so an instant
// of either form can arm an asio steady_timer.
using Instant = std::chrono::steady_clock::time_point;

class TestTime;

// Safe to read from any thread.
class TimeSource : public core::Clock {
 public:
  // The monotonic reading: never goes back, and does not follow changes of
  // the system's clock. Waits, periods and durations are measured on it.
  virtual Instant monotonic() const = 0;
  // now_ms() (core::Clock): the wall clock, Unix milliseconds.

  // The test form, or null for the real one.
  virtual TestTime* as_test() { return nullptr; }

  // Blocks the calling thread until the monotonic reading is at `due` (at
  // once when it already is). Never from a timed task, nor from the thread
  // that advances the test form.
  virtual void sleep_until(Instant due) = 0;
};

// The system's clocks: the steady clock and CLOCK_REALTIME.
class SystemTime final : public TimeSource {
 public:
  Instant monotonic() const override { return std::chrono::steady_clock::now(); }
  int64_t now_ms() const override { return core::system_unix_ms(); }
  void sleep_until(Instant due) override;
};

// Time that moves only when a test says so. The monotonic reading starts at
// the steady clock's zero (monotonicMs 0); the wall reading where it is told.
//
// The runtime arms a timed task's next run here (arm); advance() runs each
// run that falls due, one at a time and each to its end, with both readings
// standing at its due time while it runs.
class TestTime final : public TimeSource {
 public:
  explicit TestTime(int64_t wall_ms);
  TestTime(const TestTime&) = delete;
  TestTime& operator=(const TestTime&) = delete;

  Instant monotonic() const override;
  int64_t now_ms() const override;
  TestTime* as_test() override { return this; }
  // Returns once an advance has reached `due` (armed as a run, in due order
  // with the timed tasks).
  void sleep_until(Instant due) override;

  // Moves both readings forward by `by` (a negative step counts as none).
  // Runs on the way every armed run whose due instant is at or before the
  // new reading, earliest first and those due together in the order they
  // were armed, including runs that earlier runs arm within the step. A run
  // already due when the advance starts runs at the reading it finds. One
  // advance at a time; not to be called from a timed task, nor from the
  // main thread while runs may wait for it (the app's tasks do: call it
  // from a test's client thread, as the control route does from the pool).
  void advance(std::chrono::milliseconds by);
  // Sets the wall reading alone, as a change of the system's clock would;
  // no timed task runs (they wait on the monotonic reading).
  void set_wall(int64_t wall_ms);
  // Moves the wall reading alone by `by` (either way), as a suspend or a
  // change of the system's clock does: the monotonic reading stays and no
  // timed task runs. Waits for an advance under way, so it lands between
  // two advances, never inside one.
  void step_wall(std::chrono::milliseconds by);

  // The runtime's side. `run` is called by advance() when the monotonic
  // reading reaches `due` (at once, on the next advance, when it has
  // already). A ticket disarmed before then never runs.
  using Ticket = uint64_t;
  Ticket arm(Instant due, std::function<void()> run);
  void disarm(Ticket ticket);
  // The runs armed and not yet taken.
  std::size_t armed() const;

 private:
  Ticket arm_locked(Instant due, std::function<void()> run);  // with mutex_ held

  mutable std::mutex mutex_;  // guards the readings and the armed runs
  Instant monotonic_{};
  int64_t wall_ms_;
  Ticket next_ticket_ = 1;
  // By due instant, then by ticket: the order advance() takes them in.
  std::map<std::pair<Instant, Ticket>, std::function<void()>> armed_;
  std::map<Ticket, Instant> due_of_;
  std::mutex advance_mutex_;  // one advance at a time
};

// What the application runs on: the test form starting at the system's wall
// clock when TOBRI_TEST_CLOCK is "1", the real form otherwise.
inline constexpr const char* kTestClockEnv = "TOBRI_TEST_CLOCK";
std::shared_ptr<TimeSource> time_source_from_environment();

}  // namespace tobri::fw
