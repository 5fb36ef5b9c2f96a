// Arming, running and cancelling the timed tasks, on real time (asio timers
// on the runtime's io_context, or on the timers' own thread for the other
// tasks) or on the test time (tickets that an advance runs to their end, one
// after the other).
#include "framework/timed_tasks.h"

#include <algorithm>
#include <exception>
#include <future>

#include <boost/asio/post.hpp>

#include "framework/app_core.h"
#include "framework/log.h"

namespace tobri::fw {

void TimedTask::cancel() const {
  if (!state_) return;
  std::function<void()> dropped;  // let go outside the lock: it may hold anything
  {
    std::lock_guard lock(state_->mutex);
    if (state_->cancelled) return;
    state_->cancelled = true;
    if (!state_->running) dropped = std::move(state_->work);
  }
  if (const auto home = state_->home.lock()) home->disarm(*state_);
}

bool TimedTask::active() const {
  if (!state_) return false;
  std::lock_guard lock(state_->mutex);
  return !state_->cancelled && !state_->done;
}

void TimedTask::wake_at(Instant due) const {
  if (!state_) return;
  if (const auto home = state_->home.lock()) home->wake(state_, due);
}

void TimedTask::wake_soon() const {
  if (!state_ || detail::TimedTasks::in_own_run(*state_)) return;
  if (const auto home = state_->home.lock()) home->wake(state_, home->time().monotonic());
}

namespace detail {
namespace asio = boost::asio;
using std::chrono::milliseconds;

namespace {
// The task whose work this thread is running, if any.
thread_local const TimedTaskState* current_run = nullptr;
}  // namespace

TimedTasks::TimedTasks(std::shared_ptr<TimeSource> time, asio::io_context& context, asio::thread_pool& pool,
                       asio::io_context& timers)
    : time_(std::move(time)), test_(time_->as_test()), context_(&context), pool_(&pool), timers_(&timers) {}

TimedTask TimedTasks::start(milliseconds delay, std::optional<milliseconds> period, std::function<void()> work,
                            RunOn on) {
  auto state = std::make_shared<TimedTaskState>();
  state->home = weak_from_this();
  state->on = on;
  if (period) state->period = *period;
  state->work = std::move(work);
  std::function<void()> dropped;  // after a shut-down: let go outside the lock
  if (!enlist(state, dropped)) return TimedTask(std::move(state));
  arm(state, time_->monotonic() + std::max(delay, milliseconds(0)));
  return TimedTask(state);
}

TimedTask TimedTasks::start_when_woken(std::function<void()> work, RunOn on) {
  auto state = std::make_shared<TimedTaskState>();
  state->home = weak_from_this();
  state->on = on;
  state->woken = true;
  state->work = std::move(work);
  std::function<void()> dropped;  // after a shut-down: let go outside the lock
  enlist(state, dropped);
  return TimedTask(std::move(state));
}

bool TimedTasks::enlist(const std::shared_ptr<TimedTaskState>& state, std::function<void()>& dropped) {
  std::lock_guard lock(mutex_);
  if (!open_) {
    state->cancelled = true;
    dropped = std::move(state->work);
    return false;
  }
  live_.push_back(state);
  // Forget the tasks that are gone now and then, so the list stays near
  // the number of live tasks.
  if (live_.size() > 2 * live_after_sweep_ + 16) {
    std::erase_if(live_, [](const std::weak_ptr<TimedTaskState>& task) { return task.expired(); });
    live_after_sweep_ = live_.size();
  }
  return true;
}

void TimedTasks::wake(const std::shared_ptr<TimedTaskState>& state, Instant due) {
  std::lock_guard lock(mutex_);
  if (!open_) return;
  std::lock_guard task_lock(state->mutex);
  if (!state->woken || state->cancelled) return;
  if (state->running) {
    if (!state->wanted || due < *state->wanted) state->wanted = due;
    return;
  }
  if (state->due && *state->due <= due) return;
  disarm_locked(*state);
  arm_locked(state, due);
}

bool TimedTasks::in_own_run(const TimedTaskState& state) { return current_run == &state; }

void TimedTasks::arm(const std::shared_ptr<TimedTaskState>& state, Instant due) {
  std::lock_guard lock(mutex_);
  if (!open_) return;
  std::lock_guard task_lock(state->mutex);
  arm_locked(state, due);
}

void TimedTasks::arm_locked(const std::shared_ptr<TimedTaskState>& state, Instant due) {
  if (state->cancelled) return;
  if (state->woken) state->due = due;
  const std::weak_ptr<TimedTasks> weak = weak_from_this();
  if (test_ != nullptr) {
    state->ticket = test_->arm(due, [weak, state] {
      {
        std::lock_guard taken(state->mutex);
        state->ticket.reset();
        state->due.reset();
      }
      if (const auto self = weak.lock()) self->dispatch(state, true);
    });
    return;
  }
  // A runtime task's timer waits on the runtime, which runs the work as the
  // timer fires; the others' wait on the timers' one thread, which runs the
  // work there or hands it to the pool.
  auto timer = std::make_shared<asio::steady_timer>(state->on == RunOn::Runtime ? *context_ : *timers_, due);
  state->timer = timer;
  timer->async_wait([weak, state, timer](const boost::system::error_code& error) {
    {
      std::lock_guard taken(state->mutex);
      if (state->timer == timer) {
        state->timer.reset();
        if (!error) state->due.reset();
      }
    }
    if (error) return;  // cancelled
    if (const auto self = weak.lock()) self->dispatch(state, false);
  });
}

void TimedTasks::disarm(TimedTaskState& state) {
  std::lock_guard lock(mutex_);
  std::lock_guard task_lock(state.mutex);
  disarm_locked(state);
  state.wanted.reset();
}

void TimedTasks::disarm_locked(TimedTaskState& state) {
  state.due.reset();
  if (state.ticket) {
    test_->disarm(*state.ticket);
    state.ticket.reset();
  }
  if (state.timer) {
    // Only while open: close() has taken every timer back before the
    // io_context goes.
    state.timer->cancel();
    state.timer.reset();
  }
}

void TimedTasks::dispatch(const std::shared_ptr<TimedTaskState>& state, bool wait) {
  std::shared_ptr<std::promise<void>> finished;
  std::future<void> ended;
  {
    std::lock_guard lock(mutex_);
    if (!open_) return;
    const bool here = state->on == RunOn::Blocking ? pool_->get_executor().running_in_this_thread()
                      : state->on == RunOn::Timers ? timers_->get_executor().running_in_this_thread()
                                                   : context_->get_executor().running_in_this_thread();
    if (!here) {
      if (wait) {
        finished = std::make_shared<std::promise<void>>();
        ended = finished->get_future();
      }
      auto job = [weak = weak_from_this(), state, finished] {
        if (const auto self = weak.lock()) self->execute(state);
        if (finished) finished->set_value();
      };
      switch (state->on) {
        case RunOn::Blocking: asio::post(*pool_, std::move(job)); break;
        case RunOn::Timers: asio::post(*timers_, std::move(job)); break;
        case RunOn::Runtime: asio::post(*context_, std::move(job)); break;
      }
      if (!wait) return;
    }
  }
  if (!finished) {
    execute(state);  // the timer's or the advancing thread is where the task runs
    return;
  }
  try {
    ended.get();
  } catch (const std::future_error&) {
    // The runtime stopped with the run still queued; it never runs.
  }
}

void TimedTasks::execute(const std::shared_ptr<TimedTaskState>& state) {
  {
    std::lock_guard lock(state->mutex);
    if (state->cancelled || state->done || !state->work) return;
    state->running = true;
  }
  // While `running` is set nobody else touches the work.
  const TimedTaskState* const outer = std::exchange(current_run, state.get());
  // A repeating task that throws at every run writes its line at most once
  // a minute; a delayed task runs once, so its line always comes.
  const auto failure = [&]() -> log::RepeatedFailure& {
    if (!state->failure) {
      state->failure = std::make_unique<log::RepeatedFailure>(
          log::Level::Error, std::string(kFrameworkLogTarget), "a timed task works again",
          [time = time_] { return time->monotonic(); });
    }
    return *state->failure;
  };
  try {
    state->work();
    if (state->failure) state->failure->ended();
  } catch (const std::exception& e) {
    failure().failed("a timed task failed: {}", e.what());
  } catch (...) {
    failure().failed("a timed task failed with an unknown exception");
  }
  current_run = outer;
  if (state->woken) {
    end_woken_run(state);
    return;
  }
  std::function<void()> dropped;
  bool again = false;
  {
    std::lock_guard lock(state->mutex);
    state->running = false;
    if (state->cancelled) {
      dropped = std::move(state->work);
    } else if (state->period.count() > 0) {
      again = true;
    } else {
      state->done = true;
      dropped = std::move(state->work);
    }
  }
  if (again) arm(state, time_->monotonic() + state->period);
}

void TimedTasks::end_woken_run(const std::shared_ptr<TimedTaskState>& state) {
  std::function<void()> dropped;
  std::unique_lock lock(mutex_);
  std::lock_guard task_lock(state->mutex);
  state->running = false;
  if (state->cancelled) {
    dropped = std::move(state->work);
    return;
  }
  const std::optional<Instant> wanted = std::exchange(state->wanted, std::nullopt);
  if (!open_ || !wanted || (state->due && *state->due <= *wanted)) return;
  disarm_locked(*state);
  arm_locked(state, *wanted);
}

void TimedTasks::close() {
  std::vector<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    if (!open_) return;
    open_ = false;
    for (const auto& weak : live_) {
      const auto state = weak.lock();
      if (!state) continue;
      std::lock_guard task_lock(state->mutex);
      state->cancelled = true;
      if (!state->running && state->work) dropped.push_back(std::move(state->work));
      if (state->ticket) {
        test_->disarm(*state->ticket);
        state->ticket.reset();
      }
      if (state->timer) {
        state->timer->cancel();
        state->timer.reset();
      }
    }
    live_.clear();
  }
}

}  // namespace detail
}  // namespace tobri::fw
