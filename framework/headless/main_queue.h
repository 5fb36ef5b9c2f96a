// The headless main loop: a thread-safe first-in-first-out queue of work that
// the thread calling run() drains until quit().
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace tobri::fw::headless {

class MainQueue {
 public:
  // Any thread. False once the queue is closed (the work is then dropped).
  bool post(std::function<void()> work);
  // Runs queued work on the calling thread, in order, until quit(); then closes.
  void run();
  // Makes run() return after the work it is running.
  void quit();
  // Whether posts are still taken. Any thread.
  bool open() const;
  // Drops what is queued (outside the lock) and refuses later posts. Idempotent.
  void close();

 private:
  mutable std::mutex mutex_;  // guards everything below
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool quitting_ = false;
  bool closed_ = false;
};

}  // namespace tobri::fw::headless
