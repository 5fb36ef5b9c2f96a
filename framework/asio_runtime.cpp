// The runtime threads and the blocking pool, and how they end: stop, join,
// then destroy what is still queued so no task outlives the application.
#include "framework/asio_runtime.h"

#include <pthread.h>

#include <algorithm>

#include <boost/asio/post.hpp>

#include "framework/guarded.h"
#include "framework/timed_tasks.h"

namespace tobri::fw {
namespace asio = boost::asio;

// Members are initialised in the header's order, with timed_ last, so the contexts and pool it
// refers to already exist and time_ already holds the source. The work guards come before the
// threads start; without them a run loop with nothing queued would return at once.
AsioRuntime::AsioRuntime(std::size_t threads, std::size_t blocking_threads, std::shared_ptr<TimeSource> time)
    : context_(std::make_unique<asio::io_context>(static_cast<int>(threads))),
      work_(std::make_unique<WorkGuard>(context_->get_executor())),
      pool_(std::make_unique<asio::thread_pool>(blocking_threads)),
      timers_(std::make_unique<asio::io_context>(1)),
      timers_work_(std::make_unique<WorkGuard>(timers_->get_executor())),
      time_(std::move(time)),
      timed_(std::make_shared<detail::TimedTasks>(time_, *context_, *pool_, *timers_)) {
  threads_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) {
    // The lambda takes the raw pointer and not the member, since shutdown() moves context_ away
    // while these threads still run. The move leaves the io_context at the same address.
    threads_.emplace_back([context = context_.get()] {
      // Linux takes at most 15 characters for a thread's name and refuses a longer one.
      pthread_setname_np(pthread_self(), "tobri-runtime");
      run_io_guarded("tobri_desktop_lib", "a runtime thread", *context);
    });
  }
  timers_thread_ = std::thread([timers = timers_.get()] {
    pthread_setname_np(pthread_self(), "tobri-timers");
    run_io_guarded("tobri_desktop_lib", "the timers' thread", *timers);
  });
}

std::unique_ptr<AsioRuntime> AsioRuntime::with_default_sizes(std::shared_ptr<TimeSource> time) {
  return std::make_unique<AsioRuntime>(kRuntimeThreads, kBlockingThreads, std::move(time));
}

AsioRuntime::~AsioRuntime() { shutdown(); }

asio::any_io_executor AsioRuntime::executor() {
  std::lock_guard lock(mutex_);
  if (!context_) return parked_.get_executor();
  return context_->get_executor();
}

asio::any_io_executor AsioRuntime::blocking_executor() {
  std::lock_guard lock(mutex_);
  if (!pool_) return parked_.get_executor();
  return pool_->get_executor();
}

TimeSource& AsioRuntime::time() { return *time_; }

TimedTask AsioRuntime::post_after(std::chrono::milliseconds delay, std::function<void()> work, RunOn on) {
  return timed_->start(delay, std::nullopt, std::move(work), on);
}

TimedTask AsioRuntime::post_every(std::chrono::milliseconds period, std::function<void()> work, RunOn on) {
  // A zero or negative period becomes 1 ms, so the task cannot rearm without a pause; 250 ms stays
  // 250 ms. The same value is passed as the first delay, so the first run comes one period after
  // the call.
  const auto every = std::max(period, std::chrono::milliseconds(1));
  return timed_->start(every, every, std::move(work), on);
}

TimedTask AsioRuntime::post_when_woken(std::function<void()> work, RunOn on) {
  return timed_->start_when_woken(std::move(work), on);
}

bool AsioRuntime::in_runtime_thread() const {
  std::lock_guard lock(mutex_);
  // False once shutdown() has taken the owners, even on a runtime thread that is still finishing
  // its last handler.
  return context_ && context_->get_executor().running_in_this_thread();
}

bool AsioRuntime::in_timers_thread() const {
  std::lock_guard lock(mutex_);
  return timers_ && timers_->get_executor().running_in_this_thread();
}

bool AsioRuntime::in_blocking_pool() const {
  std::lock_guard lock(mutex_);
  return pool_ && pool_->get_executor().running_in_this_thread();
}

void AsioRuntime::shutdown() {
  // First, while the io_context and the pool still exist: no timed task
  // is armed or run from here on.
  timed_->close();
  // The owners move into locals under the lock and are taken down outside it. A handler that is
  // still running may call executor() and take mutex_, so joining its thread with the lock held
  // would deadlock.
  std::unique_ptr<asio::io_context> context;
  std::unique_ptr<WorkGuard> work;
  std::unique_ptr<asio::thread_pool> pool;
  std::vector<std::thread> threads;
  std::unique_ptr<asio::io_context> timers;
  std::unique_ptr<WorkGuard> timers_work;
  {
    std::lock_guard lock(mutex_);
    context = std::move(context_);
    work = std::move(work_);
    pool = std::move(pool_);
    threads = std::move(threads_);
    timers = std::move(timers_);
    timers_work = std::move(timers_work_);
    threads.push_back(std::move(timers_thread_));
  }
  // A later or concurrent call finds the owners already taken and returns at once, without waiting
  // for the first call to finish.
  if (!context) return;
  work.reset();
  timers_work.reset();
  // stop() lets the handler in progress finish and leaves queued ones unrun; those are destroyed
  // with their context below.
  context->stop();
  timers->stop();
  pool->stop();
  for (auto& thread : threads) {
    // The last handle may be dropped on a runtime thread itself.
    if (thread.get_id() == std::this_thread::get_id()) {
      thread.detach();
    } else {
      thread.join();
    }
  }
  if (!pool->get_executor().running_in_this_thread()) pool->join();
  // The pool's queued work may hold completions bound for the io_context, so
  // the pool goes first.
  pool.reset();
  context.reset();
  timers.reset();
}

}  // namespace tobri::fw
