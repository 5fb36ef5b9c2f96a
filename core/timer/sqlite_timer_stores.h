// The timer's store interfaces answered by the shared SqliteStore: the single
// row of timer_state and the soft-deleted rows of timer_sessions.
#pragma once

#include <memory>

#include "core/store/sqlite_store.h"
#include "core/timer/timer_stores.h"

namespace tobri::core::timer {

class SqliteTimerStateStore final : public TimerStateStore {
 public:
  explicit SqliteTimerStateStore(std::shared_ptr<store::SqliteStore> store) : store_(std::move(store)) {}

  // A row is accepted when its status and phase are known texts, it has an
  // end exactly while running, a finish time only when finished, no negative
  // counts or lengths, and when idle a focus phase without a task. A NULL
  // focus_ms (rows from before the column) reads as duration_ms.
  Result<std::optional<TimerSnapshot>> load() override;
  // An upsert of row 1.
  Status save(const TimerSnapshot& state, int64_t now_ms) override;

 private:
  std::shared_ptr<store::SqliteStore> store_;
};

class SqliteTimerSessionStore final : public TimerSessionStore {
 public:
  explicit SqliteTimerSessionStore(std::shared_ptr<store::SqliteStore> store) : store_(std::move(store)) {}

  Status insert(const TimerSession& session) override;
  Result<std::vector<TimerSession>> list_since(int64_t since_ms) override;
  Result<bool> undo_last(int64_t ended_at_ms, int64_t now_ms) override;

 private:
  std::shared_ptr<store::SqliteStore> store_;
};

}  // namespace tobri::core::timer
