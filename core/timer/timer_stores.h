// The store interfaces of the focus timer: the one persisted timer state and
// the history of recorded sessions. The engine declares them; the core store
// answers them on its connection (sqlite_timer_stores.h). Each operation is
// one statement under the store lock; none keeps state of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/base/error.h"
#include "core/timer/timer_session.h"
#include "core/timer/timer_state.h"

namespace tobri::core::timer {

// How many sessions a history read returns at most: the newest ones.
inline constexpr int64_t kSessionListLimit = 20000;

class TimerStateStore {
 public:
  virtual ~TimerStateStore() = default;
  // The stored state; none when there is no row or the row is not one the
  // timer could be in (a length past kLongestTimerMs among them; it is then
  // left as it is). A column of another type is a Storage failure
  // (store::is_column_of_another_type tells it).
  virtual Result<std::optional<TimerSnapshot>> load() = 0;
  // Writes the one state with updated_at = now_ms.
  virtual Status save(const TimerSnapshot& state, int64_t now_ms) = 0;
};

class TimerSessionStore {
 public:
  virtual ~TimerSessionStore() = default;
  // Stores a new session (its task title is not stored).
  virtual Status insert(const TimerSession& session) = 0;
  // The newest kSessionListLimit live sessions that ended at or after
  // since_ms, oldest first (by end, start, then insertion), each with the
  // title of its task while that task is live. Rows whose phase or outcome
  // text is unknown are left out.
  virtual Result<std::vector<TimerSession>> list_since(int64_t since_ms) = 0;
  // Withdraws (marks deleted, updated_at = now_ms) the live completed
  // session that ended exactly at ended_at_ms and started last, the later
  // inserted on a tie; false when there is none.
  virtual Result<bool> undo_last(int64_t ended_at_ms, int64_t now_ms) = 0;
};

}  // namespace tobri::core::timer
