// The framework's runtime: an io_context run by a few named threads for
// coroutine tasks, an asio thread pool for blocking work, and the timed tasks
// on a time source, most of them waiting on a thread of their own. Private to the framework; everything else sees the
// Runtime interface.
#pragma once

#include <utility>  // before asio: Boost 1.74's awaitable.hpp uses std::exchange

#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

#include "framework/runtime.h"
#include "framework/time.h"

namespace tobri::fw {

namespace detail {
class TimedTasks;
}

class AsioRuntime final : public Runtime {
 public:
  // Runtime threads for `threads`, and `blocking_threads` in the blocking
  // pool; timed tasks wait on `time`.
  AsioRuntime(std::size_t threads, std::size_t blocking_threads,
              std::shared_ptr<TimeSource> time = std::make_shared<SystemTime>());
  static constexpr std::size_t kRuntimeThreads = 4;
  static constexpr std::size_t kBlockingThreads = 8;
  // The sizes the application uses: 4 runtime threads, and 8 blocking
  // threads. The blocking work is mostly the store, which takes one call at
  // a time on its connection, and a few long waits (a file dialog, a sound
  // being read); more threads would only wait on each other, each keeping
  // its own memory.
  static std::unique_ptr<AsioRuntime> with_default_sizes(
      std::shared_ptr<TimeSource> time = std::make_shared<SystemTime>());
  ~AsioRuntime() override;
  AsioRuntime(const AsioRuntime&) = delete;
  AsioRuntime& operator=(const AsioRuntime&) = delete;

  boost::asio::any_io_executor executor() override;
  boost::asio::any_io_executor blocking_executor() override;
  TimeSource& time() override;
  const std::shared_ptr<TimeSource>& time_source() const { return time_; }
  TimedTask post_after(std::chrono::milliseconds delay, std::function<void()> work, RunOn on = RunOn::Runtime) override;
  TimedTask post_every(std::chrono::milliseconds period, std::function<void()> work,
                       RunOn on = RunOn::Runtime) override;
  TimedTask post_when_woken(std::function<void()> work, RunOn on = RunOn::Runtime) override;

  // Whether the calling thread is one of the runtime threads (not the pool).
  bool in_runtime_thread() const;
  bool in_blocking_pool() const override;
  // Whether the calling thread is the timers' own thread.
  bool in_timers_thread() const;

  // Cancels every timed task, stops both, joins their threads and destroys
  // every task that has not finished (so the handles those tasks hold are
  // let go). Work handed over afterwards is parked and never runs; timed
  // tasks started afterwards never run. Idempotent.
  void shutdown();

 private:
  using WorkGuard = boost::asio::executor_work_guard<boost::asio::io_context::executor_type>;

  // Guards the owners below against shutdown() on another thread.
  mutable std::mutex mutex_;
  std::unique_ptr<boost::asio::io_context> context_;  // null after shutdown
  std::unique_ptr<WorkGuard> work_;
  std::unique_ptr<boost::asio::thread_pool> pool_;    // null after shutdown
  std::vector<std::thread> threads_;
  // One thread, where the timers of the timed tasks that do not run on the
  // runtime wait, and the RunOn::Timers work runs.
  std::unique_ptr<boost::asio::io_context> timers_;  // null after shutdown
  std::unique_ptr<WorkGuard> timers_work_;
  std::thread timers_thread_;
  // Receives what is handed over after shutdown; never run.
  boost::asio::io_context parked_;
  const std::shared_ptr<TimeSource> time_;
  // Arms on context_ or timers_ and runs on context_ or pool_; closed first by shutdown().
  std::shared_ptr<detail::TimedTasks> timed_;
};

}  // namespace tobri::fw
