// The runtime's delayed and repeating tasks: each run is armed on the time
// source (an asio steady_timer for the real form, a ticket of the test form),
// and when it falls due the work runs on the runtime, the blocking pool or the
// timers' own thread.
// Private to the framework; the runtime owns the one instance.
#pragma once

#include <utility>  // before asio: Boost 1.74's awaitable.hpp uses std::exchange

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>

#include "framework/log_repeats.h"
#include "framework/runtime.h"
#include "framework/time.h"

namespace tobri::fw::detail {

class TimedTasks;

// One task. The fields under `mutex` change on any thread.
struct TimedTaskState {
  std::weak_ptr<TimedTasks> home;
  RunOn on = RunOn::Runtime;
  std::chrono::milliseconds period{0};  // zero: a delayed task, run once
  bool woken = false;                   // runs only when woken (Runtime::post_when_woken)

  std::mutex mutex;
  std::function<void()> work;  // let go once cancelled or done and no run is under way
  bool cancelled = false;
  bool done = false;     // a delayed task that ran
  bool running = false;  // a run is under way
  // A woken task's armed run, and the earliest wake asked for while a run
  // was under way (armed as it ends).
  std::optional<Instant> due;
  std::optional<Instant> wanted;
  // The armed run: its test ticket, or its timer (on the runtime's io_context
  // for work on the runtime, else on the timers' own one).
  std::optional<TestTime::Ticket> ticket;
  std::shared_ptr<boost::asio::steady_timer> timer;
  // The line of a work that throws, run after run: made at its first
  // failure, held to a line a minute. Touched only by the run under way.
  std::unique_ptr<log::RepeatedFailure> failure;
};

class TimedTasks : public std::enable_shared_from_this<TimedTasks> {
 public:
  // `context` and `pool` are the runtime's, and `timers` the io_context of the
  // timers' one thread; they must outlive close().
  TimedTasks(std::shared_ptr<TimeSource> time, boost::asio::io_context& context, boost::asio::thread_pool& pool,
             boost::asio::io_context& timers);

  TimeSource& time() const { return *time_; }
  const std::shared_ptr<TimeSource>& time_source() const { return time_; }

  // A task whose first run is `delay` from now; repeating every `period`
  // (at least 1 ms) when one is given.
  TimedTask start(std::chrono::milliseconds delay, std::optional<std::chrono::milliseconds> period,
                  std::function<void()> work, RunOn on);
  // A task that runs only when woken; nothing armed yet.
  TimedTask start_when_woken(std::function<void()> work, RunOn on);
  // TimedTask::wake_at: arms the run at `due` unless one as early is armed;
  // during a run, keeps the earliest for the run's end.
  void wake(const std::shared_ptr<TimedTaskState>& state, Instant due);
  // Whether the calling thread is running that task's work.
  static bool in_own_run(const TimedTaskState& state);

  // Stops for good, before the runtime stops its threads: every task is
  // cancelled and its armed run taken back; nothing is armed or run after.
  void close();

  // TimedTask::cancel: takes the armed run back.
  void disarm(TimedTaskState& state);

 private:
  // Lists `state` among the live tasks. After a shut-down it is cancelled
  // instead, its work handed to `dropped` to be let go outside the lock, and
  // the answer is false.
  bool enlist(const std::shared_ptr<TimedTaskState>& state, std::function<void()>& dropped);
  void arm(const std::shared_ptr<TimedTaskState>& state, Instant due);
  // arm() with both locks held.
  void arm_locked(const std::shared_ptr<TimedTaskState>& state, Instant due);
  // Takes the armed run back, with both locks held.
  void disarm_locked(TimedTaskState& state);
  // The armed run fell due: runs the work where the task runs, and waits
  // for it when `wait` (the test form's runs end before the advance goes on).
  void dispatch(const std::shared_ptr<TimedTaskState>& state, bool wait);
  // The run itself, then the next one armed.
  void execute(const std::shared_ptr<TimedTaskState>& state);
  // A woken task's run has ended: arms the earliest wake asked for meanwhile.
  void end_woken_run(const std::shared_ptr<TimedTaskState>& state);

  const std::shared_ptr<TimeSource> time_;
  TestTime* const test_;  // the test form, or null
  std::mutex mutex_;      // guards the fields below; the context and pool are used only under it while open
  bool open_ = true;
  boost::asio::io_context* context_;
  boost::asio::thread_pool* pool_;
  boost::asio::io_context* timers_;
  std::vector<std::weak_ptr<TimedTaskState>> live_;
  std::size_t live_after_sweep_ = 0;
};

}  // namespace tobri::fw::detail
