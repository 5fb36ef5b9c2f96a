// A one-time event that a coroutine waits for without holding a thread: the
// wait ends when the event is set, from any thread, and the coroutine goes
// on as a completion posted to its own executor. Built for the waits of
// command tasks on something outside the app (a provider's answer, the
// location service, a name lookup), which must not keep a runtime or pool
// thread meanwhile.
#pragma once

#include <utility>  // before asio: Boost 1.74's awaitable.hpp uses std::exchange

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "framework/runtime.h"

namespace tobri::fw {

class AsyncEvent {
 public:
  AsyncEvent() = default;
  AsyncEvent(const AsyncEvent&) = delete;
  AsyncEvent& operator=(const AsyncEvent&) = delete;

  // Sets the event; true for the first call only. Never runs the waiting
  // coroutine itself: its continuation is posted to its executor.
  bool set() {
    std::function<void()> resume;
    {
      std::lock_guard lock(mutex_);
      if (set_) return false;
      set_ = true;
      resume = std::move(resume_);
    }
    set_cv_.notify_all();
    if (resume) resume();
    return true;
  }

  // Lets a waiting coroutine go without resuming it: the handler that would
  // resume it is dropped, and with it the coroutine's frame. For the owner of
  // a wait that can no longer end (the runtime it waits on has ended), whose
  // coroutine would otherwise hold the event that holds it. Nothing happens
  // once the event is set.
  void abandon() {
    std::function<void()> dropped;  // dropped last, outside the lock
    std::lock_guard lock(mutex_);
    if (set_) return;
    abandoned_ = true;  // a wait that begins later is let go as it begins
    dropped = std::move(resume_);
    resume_ = nullptr;
  }

  bool is_set() const {
    std::lock_guard lock(mutex_);
    return set_;
  }

  // Suspends the awaiting coroutine until the event is set (at once when it
  // is already); one coroutine waits at a time. The event must outlive the
  // wait.
  Task<void> wait() {
    auto initiate = [this](auto handler) {
      auto executor = boost::asio::get_associated_executor(handler);
      auto held = std::make_shared<decltype(handler)>(std::move(handler));
      std::function<void()> resume = [executor, held] {
        boost::asio::post(executor, [held] { (*held)(); });
      };
      {
        std::lock_guard lock(mutex_);
        if (abandoned_) return;  // let go: the handler, and so the coroutine, is dropped
        if (!set_) {
          resume_ = std::move(resume);
          return;
        }
      }
      resume();
    };
    // Named before it is awaited (g++ 12, see runtime.h).
    auto op = boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void()>(std::move(initiate),
                                                                                         boost::asio::use_awaitable);
    co_await std::move(op);
  }

  // Blocks the calling thread until the event is set: for threads of their
  // own, never a runtime or pool thread.
  void wait_blocking() {
    std::unique_lock lock(mutex_);
    set_cv_.wait(lock, [this] { return set_; });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable set_cv_;
  bool set_ = false;
  bool abandoned_ = false;
  std::function<void()> resume_;
};

}  // namespace tobri::fw
