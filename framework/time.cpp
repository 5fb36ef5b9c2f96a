// The test time's readings and its armed runs, and the choice of the form.
#include "framework/time.h"

#include <algorithm>
#include <cstdlib>
#include <future>
#include <string_view>
#include <thread>

namespace tobri::fw {

// Holds the blocking wait of the real time and the whole of the test time, whose runs wait in a
// map ordered by due instant and ticket. A second map leads from a ticket to its due instant, so
// disarm() can find the entry; both change together under mutex_. advance() holds advance_mutex_
// throughout but mutex_ only between runs.
void SystemTime::sleep_until(Instant due) { std::this_thread::sleep_until(due); }

TestTime::TestTime(int64_t wall_ms) : wall_ms_(wall_ms) {}

void TestTime::sleep_until(Instant due) {
  // Shared because std::function needs a copyable callable and a promise can only be moved.
  auto reached = std::make_shared<std::promise<void>>();
  std::future<void> waited = reached->get_future();
  {
    // Under the lock the readings move under: an advance that went past
    // `due` before is seen here, one under way finds the run.
    std::lock_guard lock(mutex_);
    if (due <= monotonic_) return;
    arm_locked(due, [reached] { reached->set_value(); });
  }
  // Waits with mutex_ released, since advance() needs it to reach the run that ends this wait.
  waited.wait();
}

Instant TestTime::monotonic() const {
  std::lock_guard lock(mutex_);
  return monotonic_;
}

int64_t TestTime::now_ms() const {
  std::lock_guard lock(mutex_);
  return wall_ms_;
}

void TestTime::set_wall(int64_t wall_ms) {
  std::lock_guard lock(mutex_);
  wall_ms_ = wall_ms;
}

void TestTime::step_wall(std::chrono::milliseconds by) {
  // Taken before mutex_, the same order as in advance(), so the two cannot deadlock.
  std::lock_guard one_at_a_time(advance_mutex_);
  std::lock_guard lock(mutex_);
  wall_ms_ += by.count();
}

void TestTime::advance(std::chrono::milliseconds by) {
  std::lock_guard one_at_a_time(advance_mutex_);
  Instant target;
  {
    std::lock_guard lock(mutex_);
    target = monotonic_ + std::max(by, std::chrono::milliseconds(0));
  }
  for (;;) {
    std::function<void()> run;
    {
      std::lock_guard lock(mutex_);
      const auto first = armed_.begin();
      if (first == armed_.end() || first->first.first > target) {
        // Adds the distance instead of setting a value, so a set_wall() made during a run is kept.
        // With a run due at 30 ms, a step of 100 adds 30, then 70.
        wall_ms_ += std::chrono::duration_cast<std::chrono::milliseconds>(target - monotonic_).count();
        monotonic_ = target;
        return;
      }
      const Instant due = first->first.first;
      // An overdue run leaves the readings alone: due at 50 with the reading at 80, it runs at 80.
      if (due > monotonic_) {
        wall_ms_ += std::chrono::duration_cast<std::chrono::milliseconds>(due - monotonic_).count();
        monotonic_ = due;
      }
      run = std::move(first->second);
      // Reads the ticket from the entry, so it must come before the erase that ends the iterator.
      due_of_.erase(first->first.second);
      armed_.erase(first);
    }
    // Called without mutex_, so the run may read the time, arm or disarm.
    run();
  }
}

TestTime::Ticket TestTime::arm(Instant due, std::function<void()> run) {
  std::lock_guard lock(mutex_);
  return arm_locked(due, std::move(run));
}

TestTime::Ticket TestTime::arm_locked(Instant due, std::function<void()> run) {
  const Ticket ticket = next_ticket_++;
  armed_.emplace(std::make_pair(due, ticket), std::move(run));
  due_of_.emplace(ticket, due);
  return ticket;
}

void TestTime::disarm(Ticket ticket) {
  std::function<void()> dropped;  // let go outside the lock: it may hold anything
  {
    std::lock_guard lock(mutex_);
    const auto it = due_of_.find(ticket);
    // A ticket already taken by advance() ends here; its run may still be under way when this
    // returns.
    if (it == due_of_.end()) return;
    const auto entry = armed_.find(std::make_pair(it->second, ticket));
    dropped = std::move(entry->second);
    armed_.erase(entry);
    due_of_.erase(it);
  }
}

std::size_t TestTime::armed() const {
  std::lock_guard lock(mutex_);
  return armed_.size();
}

std::shared_ptr<TimeSource> time_source_from_environment() {
  const char* chosen = std::getenv(kTestClockEnv);
  if (chosen != nullptr && std::string_view(chosen) == "1") return std::make_shared<TestTime>(core::system_unix_ms());
  return std::make_shared<SystemTime>();
}

}  // namespace tobri::fw
