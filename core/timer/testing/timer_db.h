// A test fixture for the timer: a real, migrated tobri.db in a temporary
// folder with a manual clock, the timer's SQLite stores and a TimerService
// over them, and one-line reads of its tables.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/board/testing/board_db.h"
#include "core/settings/sqlite_settings_store.h"
#include "core/timer/sqlite_timer_stores.h"
#include "core/timer/timer_service.h"

namespace tobri::core::timer::testing {

class TimerDb {
 public:
  static constexpr int64_t kStart = board::testing::BoardDb::kStart;

  board::testing::BoardDb db;
  std::shared_ptr<SqliteTimerStateStore> states = std::make_shared<SqliteTimerStateStore>(db.store);
  std::shared_ptr<SqliteTimerSessionStore> sessions = std::make_shared<SqliteTimerSessionStore>(db.store);
  std::shared_ptr<settings::SqliteSettingsStore> settings = std::make_shared<settings::SqliteSettingsStore>(db.store);

  // A service with nothing cached, as after a start of the program.
  std::unique_ptr<TimerService> service() {
    return std::make_unique<TimerService>(states, sessions, settings, db.clock_ptr());
  }

  core::testing::ManualClock& clock() { return db.clock(); }

  // "status duration remaining ends finished task phase rounds focus updated", or "" without a row.
  std::string state_row() {
    return db.dump(
        "SELECT status, duration_ms, remaining_ms, ends_at_ms, finished_at_ms, task_id, phase, rounds, focus_ms, "
        "updated_at FROM timer_state");
  }
  // One line per session in insertion order:
  // "phase outcome started ended elapsed planned task note updated deleted".
  std::string session_rows() {
    return db.dump(
        "SELECT phase, outcome, started_at, ended_at, elapsed_ms, planned_ms, task_id, note, updated_at, deleted "
        "FROM timer_sessions ORDER BY rowid");
  }
  int64_t session_count() { return db.count("SELECT COUNT(*) FROM timer_sessions"); }
};

}  // namespace tobri::core::timer::testing
