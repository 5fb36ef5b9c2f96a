// The asynchronous runtime: a few threads that run command tasks as C++20
// coroutines, and a blocking pool for work that waits on disks, databases or
// other processes. Runtime threads must never block.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace tobri::fw {

template <class T>
using Task = boost::asio::awaitable<T>;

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

  // Runs `work` on the blocking pool; the awaiting coroutine resumes on the
  // runtime when it is done. An exception thrown by `work` is rethrown to the
  // awaiting coroutine.
  template <class F>
  auto run_blocking(F work) -> Task<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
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
