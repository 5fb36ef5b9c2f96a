// The runtime: blocking work on the pool with its value, its absence of a
// value or its exception coming back to the awaiting task on the runtime, and
// tasks whose exceptions are logged and dropped.
#include <utility>  // before asio: Boost 1.74's awaitable.hpp uses std::exchange

#include <fstream>
#include <future>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include <boost/asio/post.hpp>
#include <gtest/gtest.h>

#include "core/base/testing/temp_dir.h"
#include "framework/asio_runtime.h"
#include "framework/log.h"

namespace tobri::fw {
namespace {

namespace asio = boost::asio;

// Runs a task on the runtime and waits for its result on this thread.
template <class T>
T run_task(Runtime& runtime, Task<T> task) {
  std::promise<T> result;
  auto future = result.get_future();
  asio::co_spawn(runtime.executor(), std::move(task), [&result](std::exception_ptr e, T value) {
    if (e) result.set_exception(e);
    else result.set_value(std::move(value));
  });
  return future.get();
}

struct Where {
  bool work_in_pool = false;
  bool resumed_on_runtime = false;
  bool resumed_in_pool = true;
};

TEST(RuntimeTest, BlockingWorkRunsOnThePoolAndResumesOnTheRuntime) {
  AsioRuntime runtime(2, 2);
  const auto where = run_task(runtime, [](AsioRuntime& rt) -> Task<Where> {
    Where w;
    w.work_in_pool = co_await rt.run_blocking([&rt] { return rt.in_blocking_pool(); });
    w.resumed_on_runtime = rt.in_runtime_thread();
    w.resumed_in_pool = rt.in_blocking_pool();
    co_return w;
  }(runtime));
  EXPECT_TRUE(where.work_in_pool);
  EXPECT_TRUE(where.resumed_on_runtime);
  EXPECT_FALSE(where.resumed_in_pool);
}

// A task started on the pool does its blocking work where it is, and stays
// there: it moves between threads no more.
TEST(RuntimeTest, ATaskOnThePoolDoesItsBlockingWorkOnItsOwnThread) {
  AsioRuntime runtime(1, 2);
  struct Seen {
    std::thread::id task;
    std::thread::id work;
    bool in_pool_after = false;
  };
  std::promise<Seen> seen;
  runtime.spawn_blocking([](AsioRuntime& rt, std::promise<Seen>& out) -> Task<void> {
    Seen s;
    s.task = std::this_thread::get_id();
    s.work = co_await rt.run_blocking([] { return std::this_thread::get_id(); });
    s.in_pool_after = rt.in_blocking_pool() && std::this_thread::get_id() == s.task;
    out.set_value(s);
  }(runtime, seen));
  const Seen s = seen.get_future().get();
  EXPECT_EQ(s.work, s.task);
  EXPECT_TRUE(s.in_pool_after);
}

TEST(RuntimeTest, BlockingWorkGivesItsValueOrNone) {
  AsioRuntime runtime(2, 2);
  EXPECT_EQ(run_task(runtime, [](Runtime& rt) -> Task<std::string> {
              co_return co_await rt.run_blocking([] { return std::string("from the pool"); });
            }(runtime)),
            "from the pool");

  int touched = 0;
  EXPECT_TRUE(run_task(runtime, [](Runtime& rt, int& out) -> Task<bool> {
    co_await rt.run_blocking([&out] { out = 42; });
    co_return true;
  }(runtime, touched)));
  EXPECT_EQ(touched, 42);
}

TEST(RuntimeTest, AnExceptionOfBlockingWorkReachesTheAwaitingTask) {
  AsioRuntime runtime(2, 2);
  const auto caught = run_task(runtime, [](AsioRuntime& rt) -> Task<std::string> {
    try {
      co_await rt.run_blocking([]() -> int { throw std::runtime_error("disk gone"); });
    } catch (const std::runtime_error& e) {
      co_return std::string(e.what()) + (rt.in_runtime_thread() ? " (on the runtime)" : " (elsewhere)");
    }
    co_return std::string("nothing thrown");
  }(runtime));
  EXPECT_EQ(caught, "disk gone (on the runtime)");
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(RuntimeTest, ASpawnedTaskThatThrowsIsLoggedAndTheRuntimeGoesOn) {
  core::testing::TempDir dir;
  const auto log_file = dir.path() / "test.log";
  log::init(log::Config{log::Level::Info, false, log_file, 40000});

  // One runtime thread, so work runs in the order it was queued.
  AsioRuntime runtime(1, 1);
  std::promise<void> second_ran;
  runtime.spawn([]() -> Task<void> {
    throw std::runtime_error("boom");
    co_return;
  }());
  runtime.spawn([](Runtime& rt, std::promise<void>& done) -> Task<void> {
    // One step back into the queue: the failed task's completion, which
    // writes the log line, is queued ahead of it.
    auto executor = rt.executor();
    co_await asio::post(executor, asio::use_awaitable);
    done.set_value();
  }(runtime, second_ran));
  second_ran.get_future().get();
  log::shutdown();

  const auto text = read_file(log_file);
  EXPECT_NE(text.find("[tobri_desktop_lib][ERROR] a task on the runtime failed: boom"), std::string::npos)
      << text;
}

TEST(RuntimeTest, ShutdownDestroysQueuedTasksAndParksLaterOnes) {
  // No runtime thread: whatever is spawned stays queued.
  AsioRuntime runtime(0, 1);
  const auto count = [](std::shared_ptr<int> keep) -> Task<void> {
    ++*keep;
    co_return;
  };
  auto held = std::make_shared<int>(0);
  runtime.spawn(count(held));
  EXPECT_EQ(held.use_count(), 2);
  runtime.shutdown();
  // Destroyed, not run, and what it held is let go.
  EXPECT_EQ(held.use_count(), 1);
  EXPECT_EQ(*held, 0);

  runtime.spawn(count(held));
  runtime.shutdown();
  EXPECT_EQ(*held, 0);
}

}  // namespace
}  // namespace tobri::fw
