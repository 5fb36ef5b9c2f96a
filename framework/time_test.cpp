// The time source and the runtime's timed tasks: the test form's readings,
// runs in due order at their due readings when a test advances, repeats that
// never overlap, cancelling from anywhere, where the runs happen, and the end
// of everything at shutdown; and the same few rules on the real clocks.
#include "framework/time.h"

#include <utility>  // before asio: Boost 1.74's awaitable.hpp uses std::exchange

#include <stdlib.h>

#include <array>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "framework/asio_runtime.h"
#include "framework/testing/log_capture.h"

namespace tobri::fw {
namespace {

using std::chrono::hours;
using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;

constexpr int64_t kWall = 1'700'000'000'000;

int64_t mono_ms(const TimeSource& time) {
  return std::chrono::duration_cast<milliseconds>(time.monotonic().time_since_epoch()).count();
}

// What the runs saw, in order: "<name>@<monotonic ms>/<wall ms>".
class Log {
 public:
  explicit Log(const TimeSource& time) : time_(time) {}
  std::function<void()> note(std::string name) {
    return [this, name = std::move(name)] {
      std::lock_guard lock(mutex_);
      seen_.push_back(name + "@" + std::to_string(mono_ms(time_)) + "/" + std::to_string(time_.now_ms() - kWall));
    };
  }
  std::vector<std::string> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(seen_, {});
  }

 private:
  const TimeSource& time_;
  std::mutex mutex_;
  std::vector<std::string> seen_;
};

class TestTimeTest : public ::testing::Test {
 protected:
  std::shared_ptr<TestTime> time_ = std::make_shared<TestTime>(kWall);
  AsioRuntime runtime_{2, 2, time_};
  Log log_{*time_};
};

TEST_F(TestTimeTest, BothReadingsStandStillUntilAdvancedAndTheWallCanBeSetAlone) {
  EXPECT_EQ(mono_ms(*time_), 0);
  EXPECT_EQ(time_->now_ms(), kWall);
  time_->advance(milliseconds(1500));
  EXPECT_EQ(mono_ms(*time_), 1500);
  EXPECT_EQ(time_->now_ms(), kWall + 1500);
  time_->advance(milliseconds(-5));  // never backwards
  EXPECT_EQ(mono_ms(*time_), 1500);
  time_->set_wall(kWall - 3'600'000);  // the system's clock set back an hour
  EXPECT_EQ(mono_ms(*time_), 1500);
  EXPECT_EQ(time_->now_ms(), kWall - 3'600'000);
  EXPECT_EQ(&runtime_.time(), time_.get());
}

TEST_F(TestTimeTest, RunsComeInDueOrderAtTheirDueReadings) {
  runtime_.post_after(milliseconds(300), log_.note("c"));
  runtime_.post_after(milliseconds(100), log_.note("a"));
  runtime_.post_after(milliseconds(300), log_.note("d"));  // due with c: after it
  runtime_.post_every(milliseconds(250), log_.note("every"));
  runtime_.post_after(milliseconds(100), log_.note("b"), RunOn::Blocking);
  EXPECT_EQ(time_->armed(), 5u);

  time_->advance(milliseconds(99));
  EXPECT_TRUE(log_.take().empty());
  time_->advance(milliseconds(700));
  EXPECT_EQ(log_.take(), (std::vector<std::string>{"a@100/100", "b@100/100", "every@250/250", "c@300/300",
                                                   "d@300/300", "every@500/500", "every@750/750"}));
  EXPECT_EQ(mono_ms(*time_), 799);
  EXPECT_EQ(time_->now_ms(), kWall + 799);
  EXPECT_EQ(time_->armed(), 1u);  // the repeat
}

TEST_F(TestTimeTest, ATaskArmedInARunAndDueWithinTheStepRunsInTheSameAdvance) {
  runtime_.post_after(milliseconds(100), [this] {
    log_.note("first")();
    runtime_.post_after(milliseconds(50), log_.note("second"));
    runtime_.post_after(milliseconds(0), log_.note("now"));
  });
  time_->advance(milliseconds(200));
  EXPECT_EQ(log_.take(), (std::vector<std::string>{"first@100/100", "now@100/100", "second@150/150"}));
  // A run due before the advance starts (here: at once) runs at the reading it finds.
  runtime_.post_after(milliseconds(0), log_.note("zero"));
  EXPECT_TRUE(log_.take().empty());
  time_->advance(milliseconds(0));
  EXPECT_EQ(log_.take(), (std::vector<std::string>{"zero@200/200"}));
}

TEST_F(TestTimeTest, RunsHappenWhereTheTaskSaysAndEndBeforeTheAdvanceGoesOn) {
  struct Seen {
    bool on_runtime = false;
    bool in_pool = false;
    bool on_timers = false;
  };
  Seen fast, slow, quick;
  std::atomic<int> finished{0};
  const auto seen = [&] { return Seen{runtime_.in_runtime_thread(), runtime_.in_blocking_pool(), runtime_.in_timers_thread()}; };
  runtime_.post_after(milliseconds(10), [&] {
    fast = seen();
    ++finished;
  });
  runtime_.post_after(milliseconds(10), [&] {
    slow = seen();
    ++finished;
  }, RunOn::Blocking);
  runtime_.post_after(milliseconds(10), [&] {
    quick = seen();
    ++finished;
  }, RunOn::Timers);
  time_->advance(milliseconds(10));
  EXPECT_EQ(finished.load(), 3);
  EXPECT_TRUE(fast.on_runtime);
  EXPECT_FALSE(fast.in_pool);
  EXPECT_FALSE(fast.on_timers);
  EXPECT_FALSE(slow.on_runtime);
  EXPECT_TRUE(slow.in_pool);
  EXPECT_FALSE(slow.on_timers);
  EXPECT_FALSE(quick.on_runtime);
  EXPECT_FALSE(quick.in_pool);
  EXPECT_TRUE(quick.on_timers);
}

TEST_F(TestTimeTest, ARepeatComesOnePeriodAfterEachRunAndNeverOverlaps) {
  std::atomic<int> running{0};
  std::atomic<int> overlaps{0};
  std::atomic<int> runs{0};
  runtime_.post_every(milliseconds(100), [&] {
    if (running.fetch_add(1) != 0) ++overlaps;
    ++runs;
    running.fetch_sub(1);
  }, RunOn::Blocking);
  time_->advance(seconds(10));
  EXPECT_EQ(runs.load(), 100);
  EXPECT_EQ(overlaps.load(), 0);
  // A period under 1 ms counts as 1 ms.
  runtime_.post_every(milliseconds(0), log_.note("tight"));
  time_->advance(milliseconds(3));
  EXPECT_EQ(log_.take(), (std::vector<std::string>{"tight@10001/10001", "tight@10002/10002", "tight@10003/10003"}));
}

TEST_F(TestTimeTest, CancelStopsTheTaskAndLetsItsWorkGoFromAnywhere) {
  auto held = std::make_shared<int>(7);
  std::weak_ptr<int> watch = held;
  TimedTask delayed = runtime_.post_after(milliseconds(100), [held, this] { log_.note("delayed")(); });
  held.reset();
  EXPECT_TRUE(delayed.active());
  delayed.cancel();
  EXPECT_FALSE(delayed.active());
  EXPECT_TRUE(watch.expired()) << "the work is let go at once";
  EXPECT_EQ(time_->armed(), 0u);
  delayed.cancel();  // again: nothing

  // From its own run: that run finishes, no other starts.
  auto self = std::make_shared<TimedTask>();
  int runs = 0;
  *self = runtime_.post_every(milliseconds(100), [self_weak = std::weak_ptr<TimedTask>(self), &runs] {
    if (++runs == 3) self_weak.lock()->cancel();
  });
  time_->advance(seconds(1));
  EXPECT_EQ(runs, 3);
  EXPECT_FALSE(self->active());

  // A delayed task that ran is done.
  TimedTask once = runtime_.post_after(milliseconds(1), log_.note("once"));
  time_->advance(milliseconds(1));
  EXPECT_FALSE(once.active());
  EXPECT_EQ(log_.take(), (std::vector<std::string>{"once@1001/1001"}));
  EXPECT_FALSE(TimedTask().active());
  TimedTask().cancel();
}

TEST_F(TestTimeTest, AnExceptionEndsOnlyThatRun) {
  int runs = 0;
  runtime_.post_every(milliseconds(100), [&runs] {
    ++runs;
    throw std::runtime_error("the disk is gone");
  }, RunOn::Blocking);
  runtime_.post_after(milliseconds(150), [] { throw 42; });
  time_->advance(milliseconds(300));
  EXPECT_EQ(runs, 3);
}

// A repeating task that throws at every run for ten minutes writes its line
// at most once a minute (with the count), and once when it works again.
TEST_F(TestTimeTest, ATaskThatThrowsRunAfterRunIsLoggedOnceAMinute) {
  testing::LogCapture log;
  std::atomic<bool> failing{true};
  runtime_.post_every(seconds(1), [&failing] {
    if (failing.load()) throw std::runtime_error("the disk is gone");
  }, RunOn::Blocking);
  time_->advance(minutes(10));
  EXPECT_EQ(log.count("[ERROR] a timed task failed: the disk is gone"), 10u) << log.text();
  EXPECT_EQ(log.count("(60 failures since the last such line)"), 9u);
  failing.store(false);
  time_->advance(seconds(1));
  EXPECT_EQ(log.count("[INFO] a timed task works again after 600 failures"), 1u) << log.text();
}

TEST_F(TestTimeTest, ShutdownCancelsEverythingAndLetsItsWorkGo) {
  auto held = std::make_shared<int>(1);
  std::weak_ptr<int> watch = held;
  TimedTask every = runtime_.post_every(hours(6), [held] {});
  TimedTask later = runtime_.post_after(seconds(600), [held] {}, RunOn::Blocking);
  held.reset();
  runtime_.shutdown();
  EXPECT_TRUE(watch.expired());
  EXPECT_FALSE(every.active());
  EXPECT_FALSE(later.active());
  EXPECT_EQ(time_->armed(), 0u);

  // Afterwards nothing is armed and nothing runs.
  TimedTask after = runtime_.post_after(milliseconds(1), log_.note("after"));
  EXPECT_FALSE(after.active());
  time_->advance(hours(7));
  EXPECT_TRUE(log_.take().empty());
}

TEST_F(TestTimeTest, AWokenTaskSleepsUntilWokenAndRunsAtTheEarliestWakeAskedFor) {
  TimedTask task = runtime_.post_when_woken(log_.note("woken"), RunOn::Blocking);
  time_->advance(hours(24));
  EXPECT_TRUE(log_.take().empty()) << "nothing runs before a wake";
  EXPECT_EQ(time_->armed(), 0u);
  EXPECT_TRUE(task.active());

  const Instant t = time_->monotonic();
  task.wake_at(t + milliseconds(300));
  task.wake_at(t + milliseconds(500));  // later: the earlier stands
  task.wake_at(t + milliseconds(100));  // earlier: re-armed
  EXPECT_EQ(time_->armed(), 1u);
  time_->advance(seconds(1));
  EXPECT_EQ(log_.take(), (std::vector<std::string>{"woken@86400100/86400100"}));
  EXPECT_EQ(time_->armed(), 0u) << "one run per wake; then asleep again";

  task.wake_soon();  // from a test thread: runs at the reading the next advance finds
  time_->advance(milliseconds(0));
  EXPECT_EQ(log_.take(), (std::vector<std::string>{"woken@86401000/86401000"}));

  task.wake_at(t + hours(1));
  task.cancel();
  EXPECT_EQ(time_->armed(), 0u);
  task.wake_soon();
  time_->advance(hours(2));
  EXPECT_TRUE(log_.take().empty());
}

TEST_F(TestTimeTest, AWakeAskedWhileARunIsUnderWayIsArmedAsTheRunEnds) {
  // The run reads its state, a change elsewhere wakes the task before the
  // run arms its own next wake (an hour on): the change's wake must stand.
  auto task = std::make_shared<TimedTask>();
  int runs = 0;
  *task = runtime_.post_when_woken(
      [&, weak = std::weak_ptr<TimedTask>(task)] {
        const auto self = weak.lock();
        ++runs;
        log_.note("run")();
        if (runs == 1) {
          std::thread change([self] { self->wake_soon(); });
          change.join();
          self->wake_soon();  // its own: nothing
        }
        self->wake_at(time_->monotonic() + hours(1));
      },
      RunOn::Blocking);
  task->wake_at(time_->monotonic() + milliseconds(10));
  time_->advance(milliseconds(10));
  EXPECT_EQ(runs, 2) << "the change's wake ran at once after the first run";
  time_->advance(minutes(59));
  EXPECT_EQ(runs, 2);
  time_->advance(minutes(1));
  EXPECT_EQ(runs, 3);
  EXPECT_EQ(log_.take(), (std::vector<std::string>{"run@10/10", "run@10/10", "run@3600010/3600010"}));
}

TEST_F(TestTimeTest, AWokenTaskLetsItsWorkGoWhenCancelledOrAtShutdown) {
  auto held = std::make_shared<int>(1);
  std::weak_ptr<int> watch = held;
  TimedTask sleeping = runtime_.post_when_woken([held] {});
  TimedTask armed = runtime_.post_when_woken([held] {}, RunOn::Blocking);
  armed.wake_at(time_->monotonic() + hours(1));
  held.reset();
  sleeping.cancel();
  EXPECT_FALSE(watch.expired());
  runtime_.shutdown();
  EXPECT_TRUE(watch.expired());
  EXPECT_FALSE(armed.active());
  EXPECT_EQ(time_->armed(), 0u);
  TimedTask after = runtime_.post_when_woken(log_.note("after"));
  after.wake_soon();
  EXPECT_FALSE(after.active());
  time_->advance(hours(2));
  EXPECT_TRUE(log_.take().empty());
}

// A thread that sleeps on the test clock wakes when an advance reaches the
// end of its sleep, not before and without any real time passing; a sleep
// whose end the clock has already reached does not wait.
TEST_F(TestTimeTest, ASleepOnTheTestClockEndsWhenAnAdvanceReachesItsEnd) {
  const Instant end = time_->monotonic() + hours(1);
  std::atomic<bool> woke{false};
  std::thread sleeper([&] {
    time_->sleep_until(end);
    woke = true;
  });
  while (time_->armed() == 0) std::this_thread::yield();
  time_->advance(hours(1) - milliseconds(1));
  EXPECT_FALSE(woke);
  EXPECT_EQ(time_->armed(), 1u);
  time_->advance(milliseconds(1));
  sleeper.join();
  EXPECT_TRUE(woke);
  EXPECT_EQ(time_->armed(), 0u);

  time_->sleep_until(end);
  time_->sleep_until(end - minutes(1));
  EXPECT_EQ(time_->armed(), 0u);
}

TEST(TimeSourceTest, TheTestClockIsChosenOnlyByTestClockOne) {
  struct Case {
    const char* value;  // null: unset
    bool test;
  };
  const Case cases[] = {{nullptr, false}, {"1", true}, {"0", false}, {"", false}, {"true", false}, {"11", false}};
  for (const Case& c : cases) {
    if (c.value) {
      ::setenv(kTestClockEnv, c.value, 1);
    } else {
      ::unsetenv(kTestClockEnv);
    }
    const auto time = time_source_from_environment();
    EXPECT_EQ(time->as_test() != nullptr, c.test) << (c.value ? c.value : "(unset)");
    if (c.test) {
      EXPECT_EQ(mono_ms(*time), 0);
      EXPECT_GE(time->now_ms(), kWall);  // starts at the system's wall clock
    }
  }
  ::unsetenv(kTestClockEnv);
}

// The real form: asio timers on the steady clock. Only what needs no
// reading of how long anything took.
TEST(SystemTimeTest, RunsRepeatsAndCancelsOnTheRealClocks) {
  auto time = std::make_shared<SystemTime>();
  EXPECT_EQ(time->as_test(), nullptr);
  AsioRuntime runtime(2, 2, time);

  std::promise<bool> ran;
  runtime.post_after(milliseconds(1), [&] { ran.set_value(runtime.in_blocking_pool()); }, RunOn::Blocking);
  EXPECT_TRUE(ran.get_future().get());

  // Three runs, then the third cancels: no fourth starts, and the work is let go.
  std::promise<void> third;
  auto held = std::make_shared<int>(3);
  std::weak_ptr<int> watch = held;
  auto self = std::make_shared<TimedTask>();
  std::atomic<int> runs{0};
  std::mutex set;
  {
    std::lock_guard lock(set);
    *self = runtime.post_every(milliseconds(1), [&, held, self] {
      if (++runs != 3) return;
      std::lock_guard lock(set);
      self->cancel();
      third.set_value();
    });
  }
  held.reset();
  third.get_future().get();
  EXPECT_FALSE(self->active());

  // Repeats on the pool and on the timers' thread run there (their timers
  // wait on the timers' thread).
  struct There {
    RunOn on;
    std::promise<void> three;
    std::atomic<int> runs{0};
    std::atomic<bool> all_there{true};
    std::mutex set;
    TimedTask task;
  };
  std::array<There, 2> theres{There{RunOn::Blocking}, There{RunOn::Timers}};
  for (There& there : theres) {
    std::lock_guard lock(there.set);
    there.task = runtime.post_every(milliseconds(1), [&runtime, &there] {
      const bool right = there.on == RunOn::Blocking ? runtime.in_blocking_pool() && !runtime.in_timers_thread()
                                                     : runtime.in_timers_thread() && !runtime.in_blocking_pool();
      if (!right || runtime.in_runtime_thread()) there.all_there = false;
      if (++there.runs != 3) return;
      std::lock_guard lock(there.set);
      there.task.cancel();
      there.three.set_value();
    }, there.on);
  }
  for (There& there : theres) {
    there.three.get_future().get();
    EXPECT_TRUE(there.all_there.load());
    EXPECT_EQ(there.runs.load(), 3);
  }

  // A task an hour away, wherever it runs, does not hold the shutdown.
  auto far = std::make_shared<int>(4);
  std::weak_ptr<int> far_watch = far;
  TimedTask hour = runtime.post_after(hours(1), [far] {});
  TimedTask pool_hour = runtime.post_every(hours(1), [far] {}, RunOn::Blocking);
  TimedTask timers_hour = runtime.post_after(hours(1), [far] {}, RunOn::Timers);
  far.reset();
  runtime.shutdown();
  EXPECT_FALSE(hour.active());
  EXPECT_FALSE(pool_hour.active());
  EXPECT_FALSE(timers_hour.active());
  EXPECT_TRUE(far_watch.expired());
  EXPECT_TRUE(watch.expired());  // the cancelled repeat's work is gone too
  EXPECT_EQ(runs.load(), 3);     // and no run started after the cancel
}

}  // namespace
}  // namespace tobri::fw
