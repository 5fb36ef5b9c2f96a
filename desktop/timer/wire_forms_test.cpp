// The timer's wire forms byte for byte: every key in its place, absent
// values as null.
#include "desktop/timer/wire_forms.h"

#include <gtest/gtest.h>

#include <vector>

namespace tobri::desktop {
namespace {

using core::timer::SessionOutcome;
using core::timer::TimerPhase;
using core::timer::TimerSession;
using core::timer::TimerSnapshot;
using core::timer::TimerStatus;

// These tests build snapshots and sessions by hand and compare the dumped text, so a renamed,
// moved or dropped key fails them. The snapshot cases cover an idle, a running and a finished
// timer, which between them show each optional field as null at least once. The session cases pair
// one without texts and one with all of them, then reuse both for the list.
TEST(TimerWireForms, SnapshotsKeepTheirKeysInOrderWithAbsentValuesNull) {
  TimerSnapshot running;
  running.status = TimerStatus::Running;
  running.duration_ms = 60000;
  running.remaining_ms = 60000;
  running.ends_at_ms = 1700000060000;
  running.task_id = "t1";
  running.phase = TimerPhase::ShortBreak;
  running.rounds = 3;
  running.focus_ms = 1500000;
  // Leaves remaining_ms, rounds and focus_ms unset, so the expected text also pins their defaults
  // of 0.
  TimerSnapshot finished;
  finished.status = TimerStatus::Finished;
  finished.duration_ms = 1000;
  finished.finished_at_ms = 5;
  finished.phase = TimerPhase::Single;
  const std::pair<TimerSnapshot, const char*> cases[] = {
      {core::timer::idle_timer_state(1500000, 0),
       R"({"status":"idle","durationMs":1500000,"remainingMs":1500000,"endsAtMs":null,"finishedAtMs":null,)"
       R"("taskId":null,"phase":"focus","rounds":0,"focusMs":1500000})"},
      {running,
       R"({"status":"running","durationMs":60000,"remainingMs":60000,"endsAtMs":1700000060000,"finishedAtMs":null,)"
       R"("taskId":"t1","phase":"shortBreak","rounds":3,"focusMs":1500000})"},
      {finished,
       R"({"status":"finished","durationMs":1000,"remainingMs":0,"endsAtMs":null,"finishedAtMs":5,)"
       R"("taskId":null,"phase":"single","rounds":0,"focusMs":0})"},
  };
  for (const auto& [snapshot, wire] : cases) EXPECT_EQ(timer_snapshot_json(snapshot).dump(), wire);
}

TEST(TimerWireForms, SessionsHaveEveryKeyAndTheHistoryIsAList) {
  // The fields are filled by position: the three {} are the task id, task title and note, and the
  // last 20 is updated_at. Reordering TimerSession's members would shift these values.
  TimerSession bare{"01H", TimerPhase::LongBreak, SessionOutcome::Skipped, 10, 20, 10, 900000, {}, {}, {}, 20};
  TimerSession full{"01J", TimerPhase::Focus, SessionOutcome::Interrupted, 1, 2, 1, 3, "t", "Write", "door", 4};
  EXPECT_EQ(timer_session_json(bare).dump(),
            R"({"id":"01H","phase":"longBreak","outcome":"skipped","startedAt":10,"endedAt":20,"elapsedMs":10,)"
            R"("plannedMs":900000,"taskId":null,"taskTitle":null,"note":null,"updatedAt":20})");
  EXPECT_EQ(timer_session_json(full).dump(),
            R"({"id":"01J","phase":"focus","outcome":"interrupted","startedAt":1,"endedAt":2,"elapsedMs":1,)"
            R"("plannedMs":3,"taskId":"t","taskTitle":"Write","note":"door","updatedAt":4})");
  const std::vector<TimerSession> history{bare, full};
  // The list is compared with the single-session form, whose bytes are checked above, in the order
  // the sessions were given.
  EXPECT_EQ(timer_sessions_json(history),
            nlohmann::ordered_json::array({timer_session_json(bare), timer_session_json(full)}));
  EXPECT_EQ(timer_sessions_json({}).dump(), "[]");
}

}  // namespace
}  // namespace tobri::desktop
