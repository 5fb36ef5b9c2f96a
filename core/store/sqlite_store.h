// SqliteStore, the one owner of the database connection: every store
// operation of the process runs on it under its lock, one at a time.
#pragma once

#include <exception>
#include <functional>
#include <mutex>
#include <type_traits>
#include <utility>

#include "core/base/error.h"
#include "core/store/connection.h"

namespace tobri::core::store {

// The statement that opens every transaction of the store.
inline constexpr const char* kBeginTransaction = "BEGIN DEFERRED";

namespace detail {
template <class R>
struct IsResult : std::false_type {};
template <class T>
struct IsResult<tobri::Expected<T, CoreError>> : std::true_type {};
}  // namespace detail

class SqliteStore {
 public:
  // Takes the connection opened, set up and migrated by the database open.
  explicit SqliteStore(Connection connection) : connection_(std::move(connection)) {}
  SqliteStore(const SqliteStore&) = delete;
  SqliteStore& operator=(const SqliteStore&) = delete;

  // Runs f(Connection&) under the store lock and answers what f answers. For
  // single statements, which run without an explicit transaction.
  template <class F>
  auto with(F&& f) -> std::invoke_result_t<F&, Connection&> {
    std::lock_guard lock(mutex_);
    return std::invoke(f, connection_);
  }

  // Runs f(Connection&) as one unit under the store lock: "BEGIN DEFERRED",
  // then f, then "COMMIT" when f succeeded. On the first failure (of the
  // begin, of f or of the commit) sends "ROLLBACK" only when a transaction is
  // still open, ignores how the rollback went, and answers that first failure.
  // An exception thrown by f rolls back the same way and is rethrown. f must
  // answer a Result<T>.
  template <class F>
  auto transaction(F&& f) -> std::invoke_result_t<F&, Connection&>;

 private:
  // Sends "ROLLBACK" when the connection is inside a transaction. Under the lock.
  void rollback_if_open() noexcept;

  // Locking rule: mutex_ guards connection_ and its statement cache; nothing
  // touches them without it. It is taken only inside a store operation, and a
  // store operation calls nothing outside the store while holding it, so the
  // store lock is always the innermost lock: services with a lock of their own
  // take theirs first and may then call the store, never the other way round.
  // It is not re-entrant: f of with() or transaction() must not call the store.
  // A holder that throws releases it on the way out (std::lock_guard), so the
  // lock never carries a failed state.
  std::mutex mutex_;
  Connection connection_;
};

template <class F>
auto SqliteStore::transaction(F&& f) -> std::invoke_result_t<F&, Connection&> {
  using R = std::invoke_result_t<F&, Connection&>;
  static_assert(detail::IsResult<R>::value, "a transaction body must answer a Result<T>");

  std::lock_guard lock(mutex_);
  if (auto begun = connection_.execute_batch(kBeginTransaction); !begun) {
    rollback_if_open();
    return fail(std::move(begun).error());
  }
  try {
    R result = std::invoke(f, connection_);
    if (!result) {
      rollback_if_open();
      return result;
    }
    if (auto committed = connection_.execute_batch("COMMIT"); !committed) {
      rollback_if_open();
      return fail(std::move(committed).error());
    }
    return result;
  } catch (...) {
    rollback_if_open();
    throw;
  }
}

}  // namespace tobri::core::store
