// The asynchronous runtime: a few threads that run command tasks as C++20
// coroutines, a blocking pool for work that waits on disks, databases or
// other processes, and delayed and repeating tasks timed by the application's
// time source. Runtime threads must never block.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "framework/time.h"

namespace tobri::fw {

template <class T>
using Task = boost::asio::awaitable<T>;

// Where a timed task runs.
enum class RunOn {
  Runtime,   // the runtime threads: work that never blocks
  Blocking,  // the blocking pool: work that waits on a disk, a database or the main thread
  // The timers' own thread, as the timer fires: short work that waits on
  // nothing longer than a lock or a quick query of the display, never on a
  // disk, a database or the main thread. A run there costs one wakeup where
  // one handed to the runtime or the pool wakes several threads, and holds
  // back the start of the other timed tasks until it ends.
  Timers,
};

namespace detail {
struct TimedTaskState;
}

// The handle of a delayed or repeating task. Copies name the same task;
// dropping every handle leaves the task as it is (cancel() stops it).
class TimedTask {
 public:
  TimedTask() = default;
  explicit TimedTask(std::shared_ptr<detail::TimedTaskState> state) : state_(std::move(state)) {}

  // No run starts once this returns; a run under way (on another thread)
  // finishes. The work, and whatever it holds, is let go at once, or when
  // the run under way ends. Any thread, the task's own run included;
  // cancelling again does nothing.
  void cancel() const;
  // Whether a run is still to come or under way: not cancelled, and for a
  // delayed task, not run to its end yet.
  bool active() const;

  // For a task from Runtime::post_when_woken: its next run comes at `due` at
  // the latest (an earlier wake already asked for stands). Asked during a
  // run, it counts from the end of that run: the run's own request for its
  // next wake, and any other thread's, are kept and the earliest is armed as
  // the run ends, so a change made while a run reads its state is never
  // lost. Any thread; nothing once cancelled; nothing for other tasks.
  void wake_at(Instant due) const;
  // wake_at(now), for a change that the task is to look at. Asked from
  // inside the task's own run it does nothing: that run says itself when it
  // wants the next.
  void wake_soon() const;

 private:
  std::shared_ptr<detail::TimedTaskState> state_;
};

class Runtime {
 public:
  virtual ~Runtime() = default;
  // Executor of the runtime threads.
  virtual boost::asio::any_io_executor executor() = 0;
  // Executor of the blocking pool.
  virtual boost::asio::any_io_executor blocking_executor() = 0;

  // Starts `task` on the runtime and returns at once. An exception that
  // escapes the task is logged and dropped.
  void spawn(Task<void> task);
  // The same on the blocking pool, for a task that is mostly blocking work:
  // its run_blocking calls run at once on the pool thread it is on, so the
  // task does not move between threads.
  void spawn_blocking(Task<void> task);
  // Whether the calling thread is one of the blocking pool's threads.
  virtual bool in_blocking_pool() const = 0;

  // The time source the timed tasks below wait on.
  virtual TimeSource& time() = 0;
  // Runs `work` once, when `delay` has passed on the time source's monotonic
  // reading. An exception that escapes the work is logged and dropped.
  // After the runtime has shut down nothing runs; the handle is inactive.
  virtual TimedTask post_after(std::chrono::milliseconds delay, std::function<void()> work,
                               RunOn on = RunOn::Runtime) = 0;
  // Runs `work` one `period` from now, and again one period after each run
  // ended (a period under 1 ms counts as 1 ms), until cancelled or the
  // runtime shuts down. Runs never overlap. An exception that escapes a run
  // is logged and dropped; the next run still comes.
  virtual TimedTask post_every(std::chrono::milliseconds period, std::function<void()> work,
                               RunOn on = RunOn::Runtime) = 0;
  // Runs `work` only when woken (TimedTask::wake_at, wake_soon), once for
  // each wake that falls due, until cancelled or the runtime shuts down; no
  // run is armed at first. Runs never overlap. An exception that escapes a
  // run is logged and dropped. For work that sleeps until its next due time
  // or until something changes, instead of turning on a fixed period.
  virtual TimedTask post_when_woken(std::function<void()> work, RunOn on = RunOn::Runtime) = 0;

  // Runs `work` on the blocking pool; the awaiting coroutine resumes on the
  // runtime when it is done. An exception thrown by `work` is rethrown to the
  // awaiting coroutine. A coroutine that is on the blocking pool already
  // runs `work` at once and stays where it is.
  template <class F>
  auto run_blocking(F work) -> Task<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    if (in_blocking_pool()) co_return work();
    if constexpr (std::is_void_v<R> || std::is_default_constructible_v<R>) {
      // The coroutine and the executor are named before they are awaited:
      // g++ 12 destroys some temporaries inside a co_await expression twice
      // (scripts/check-co-await.sh finds them).
      auto body = [work = std::move(work)]() mutable -> Task<R> { co_return work(); };
      auto pool = blocking_executor();
      co_return co_await boost::asio::co_spawn(pool, std::move(body), boost::asio::use_awaitable);
    } else {
      // co_spawn hands its result through a default-constructed value; carry
      // results without one (an Expected, say) in an optional.
      auto body = [work = std::move(work)]() mutable -> Task<std::optional<R>> { co_return work(); };
      auto pool = blocking_executor();
      auto result = co_await boost::asio::co_spawn(pool, std::move(body), boost::asio::use_awaitable);
      co_return std::move(*result);
    }
  }
};

}  // namespace tobri::fw
