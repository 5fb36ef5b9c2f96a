// The headless main loop's queue.
#include "framework/headless/main_queue.h"

#include <utility>

namespace tobri::fw::headless {

// Work is stored under the mutex but run and destroyed outside it, so a piece of work may itself
// call post(), quit() or close() without deadlocking.
bool MainQueue::post(std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    queue_.push_back(std::move(work));
  }
  wake_.notify_one();
  return true;
}

void MainQueue::run() {
  for (;;) {
    // Lives outside the locked block so that both the call and the destruction happen with the
    // mutex free.
    std::function<void()> work;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return quitting_ || closed_ || !queue_.empty(); });
      // Tested before the queue is looked at: work still queued at a quit is not run, and close()
      // below drops it.
      if (quitting_ || closed_) break;
      work = std::move(queue_.front());
      queue_.pop_front();
    }
    work();
  }
  close();
}

bool MainQueue::open() const {
  std::lock_guard lock(mutex_);
  return !closed_ && !quitting_;
}

void MainQueue::quit() {
  {
    std::lock_guard lock(mutex_);
    quitting_ = true;
  }
  wake_.notify_all();
}

void MainQueue::close() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    dropped.swap(queue_);
  }
  wake_.notify_all();
  // Dropping work may run destructors that post again; those posts fail.
  while (!dropped.empty()) dropped.pop_front();
}

}  // namespace tobri::fw::headless
