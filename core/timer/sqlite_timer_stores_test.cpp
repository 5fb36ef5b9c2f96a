// The timer's stores on a real database: which stored rows load, the upsert
// of the one state, the history's order, cut and task titles, and which
// session a withdrawal picks.
#include "core/timer/sqlite_timer_stores.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/timer/testing/timer_db.h"

namespace tobri::core::timer {
namespace {

using testing::TimerDb;

// Runs both SQLite stores against the database of a TimerDb, which googletest builds afresh with
// the fixture for each test. Rows that save and insert would not write, such as unknown texts or
// negative lengths, go in as plain SQL, and results are read back through the stores or as dumped
// text. The helpers keep the cases short: put_row replaces the state row, session builds a session
// from its two times, and listed reduces the history to its ids so that order can be compared at
// once.
class TimerStoresTest : public ::testing::Test {
 protected:
  // Writes row 1 with the given column values (SQL literals).
  void put_row(const std::string& status, const std::string& duration, const std::string& remaining,
               const std::string& ends, const std::string& finished, const std::string& task,
               const std::string& phase, const std::string& rounds, const std::string& focus) {
    // The insert below uses the fixed id 1 without a conflict clause, so the row of the previous
    // case has to go first.
    t_.db.exec("DELETE FROM timer_state");
    t_.db.exec("INSERT INTO timer_state (id, status, duration_ms, remaining_ms, ends_at_ms, finished_at_ms, task_id, "
               "phase, rounds, focus_ms, updated_at) VALUES (1, " +
               status + ", " + duration + ", " + remaining + ", " + ends + ", " + finished + ", " + task + ", " +
               phase + ", " + rounds + ", " + focus + ", 5)");
  }
  // The elapsed time follows from the two times, while the planned time is the same for all: a
  // session from 0 to 99 has 99 elapsed and 1500000 planned. The store keeps both as given.
  TimerSession session(const std::string& id, int64_t started, int64_t ended,
                       SessionOutcome outcome = SessionOutcome::Completed) {
    TimerSession s;
    s.id = id;
    s.outcome = outcome;
    s.started_at = started;
    s.ended_at = ended;
    s.elapsed_ms = ended - started;
    s.planned_ms = 1500000;
    s.updated_at = ended;
    return s;
  }
  std::vector<std::string> listed(int64_t since) {
    auto sessions = t_.sessions->list_since(since);
    EXPECT_TRUE(sessions) << sessions.error().debug();
    std::vector<std::string> ids;
    // EXPECT lets the function go on after a failure, and ASSERT cannot be used in a function that
    // returns a value, so the result is checked again before it is read.
    if (sessions) {
      for (const TimerSession& s : *sessions) ids.push_back(s.id);
    }
    return ids;
  }

  TimerDb t_;
};

TEST_F(TimerStoresTest, LoadAcceptsOnlyStatesTheTimerCanBeIn) {
  auto load = [&] {
    auto loaded = t_.states->load();
    EXPECT_TRUE(loaded) << loaded.error().debug();
    return loaded ? *loaded : std::nullopt;
  };
  EXPECT_EQ(load(), std::nullopt);  // no row

  struct Case {
    const char* name;
    // The values are pasted into the statement as they stand, so texts carry their own quotes and
    // NULL has none.
    std::vector<std::string> row;  // status .. focus
    bool accepted;
  };
  // Each refused case breaks a single rule and is valid otherwise, so a failure points at that
  // rule. The negative duration, for example, comes with a focus of 1, which keeps the fallback
  // from focus_ms to duration out of the case.
  const Case cases[] = {
      {"running", {"'running'", "60000", "60000", "100", "NULL", "'t'", "'focus'", "0", "60000"}, true},
      {"running without an end", {"'running'", "60000", "60000", "NULL", "NULL", "NULL", "'focus'", "0", "1"}, false},
      {"paused with an end", {"'paused'", "60000", "10", "100", "NULL", "NULL", "'focus'", "0", "1"}, false},
      {"paused with a finish", {"'paused'", "60000", "10", "NULL", "100", "NULL", "'focus'", "0", "1"}, false},
      {"finished without a finish", {"'finished'", "60000", "0", "NULL", "NULL", "NULL", "'single'", "2", "1"}, true},
      {"idle with a task", {"'idle'", "60000", "60000", "NULL", "NULL", "'t'", "'focus'", "0", "1"}, false},
      {"idle in a break", {"'idle'", "60000", "60000", "NULL", "NULL", "NULL", "'shortBreak'", "0", "1"}, false},
      {"unknown status", {"'Idle'", "60000", "60000", "NULL", "NULL", "NULL", "'focus'", "0", "1"}, false},
      {"unknown phase", {"'paused'", "60000", "60000", "NULL", "NULL", "NULL", "'Focus'", "0", "1"}, false},
      {"negative rounds", {"'paused'", "60000", "60000", "NULL", "NULL", "NULL", "'focus'", "-1", "1"}, false},
      {"negative duration", {"'paused'", "-1", "60000", "NULL", "NULL", "NULL", "'focus'", "0", "1"}, false},
      {"negative remaining", {"'paused'", "60000", "-5", "NULL", "NULL", "NULL", "'focus'", "0", "1"}, false},
  };
  for (const Case& c : cases) {
    const auto& r = c.row;
    put_row(r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8]);
    EXPECT_EQ(load().has_value(), c.accepted) << c.name;
  }

  // The numbers differ from column to column, so two swapped columns would show. The blanks around
  // the task id must survive, as the store does not trim.
  put_row("'paused'", "90000", "30000", "NULL", "NULL", "' t '", "'longBreak'", "3", "NULL");
  TimerSnapshot expected;
  expected.status = TimerStatus::Paused;
  expected.duration_ms = 90000;
  expected.remaining_ms = 30000;
  expected.task_id = " t ";
  expected.phase = TimerPhase::LongBreak;
  expected.rounds = 3;
  expected.focus_ms = 90000;  // a row from before the column: the duration
  EXPECT_EQ(load(), expected);
}

TEST_F(TimerStoresTest, SaveKeepsOneRowWithTheLastState) {
  TimerSnapshot first;
  first.status = TimerStatus::Running;
  first.duration_ms = first.remaining_ms = first.focus_ms = 60000;
  first.ends_at_ms = 160000;
  first.task_id = "a";
  ASSERT_TRUE(t_.states->save(first, 100000));
  TimerSnapshot second = first;
  // The second state empties the end and the task and fills the finish time, so the update must
  // write NULL over 160000 and over "a", not just new values over old ones.
  second.status = TimerStatus::Finished;
  second.ends_at_ms.reset();
  second.finished_at_ms = 160000;
  second.remaining_ms = 0;
  second.rounds = 1;
  second.task_id.reset();
  ASSERT_TRUE(t_.states->save(second, 170000));
  // The raw row shows updated_at, which load does not return, and a single line of output proves
  // that the second save added no row.
  EXPECT_EQ(t_.db.dump("SELECT id, status, duration_ms, remaining_ms, ends_at_ms, finished_at_ms, task_id, phase, "
                       "rounds, focus_ms, updated_at FROM timer_state"),
            "1|finished|60000|0|NULL|160000|NULL|focus|1|60000|170000\n");
  EXPECT_EQ(*t_.states->load(), second);
}

TEST_F(TimerStoresTest, TheHistoryIsTheNewestLiveSessionsOldestFirst) {
  t_.db.widget("w", "tasks", 0, 0, 0, 6, 6);
  t_.db.exec("INSERT INTO tasks (id, widget_id, title, day, position, created_at, updated_at) VALUES "
             "('live', 'w', 'Write', '2024-05-01', 0, 1, 1), ('gone', 'w', 'Old', '2024-05-01', 1, 1, 1)");
  t_.db.exec("UPDATE tasks SET deleted = 1 WHERE id = 'gone'");

  TimerSession with_task = session("c", 100, 300);
  with_task.task_id = "live";
  with_task.note = "phone";
  TimerSession deleted_task = session("d", 200, 300);
  deleted_task.task_id = "gone";
  // b goes in before c although c starts earlier, at 100 against 150, so c can come ahead of b
  // only through the sort on started_at. before ends at 99, just under the bound of 100 used
  // below.
  for (const TimerSession& s : {session("before", 0, 99), session("b", 150, 300), with_task, deleted_task,
                                session("a", 0, 100), session("withdrawn", 0, 500)}) {
    ASSERT_TRUE(t_.sessions->insert(s));
  }
  // This session ends at 500, later than the others, so it would stand last in the lists if
  // withdrawn rows still counted.
  ASSERT_TRUE(*t_.sessions->undo_last(500, 600));
  // A row with a phase text the timer does not know is left out.
  t_.db.exec("INSERT INTO timer_sessions (id, phase, outcome, started_at, ended_at, elapsed_ms, planned_ms, "
             "updated_at) VALUES ('odd', 'Focus', 'completed', 0, 200, 200, 200, 1)");

  // Ended at the bound counts; ties on the end go by start, then insertion.
  EXPECT_EQ(listed(100), (std::vector<std::string>{"a", "c", "b", "d"}));
  // Moving the bound from 100 to 101 drops a, which ended at 100. The odd row ended at 200 and
  // lies within both bounds, so only its phase text keeps it out.
  EXPECT_EQ(listed(101), (std::vector<std::string>{"c", "b", "d"}));

  auto sessions = *t_.sessions->list_since(300);
  ASSERT_EQ(sessions.size(), 3U);
  TimerSession expected = with_task;
  expected.task_title = "Write";
  EXPECT_EQ(sessions[0], expected);
  // A deleted task costs the session its title but not its task id.
  EXPECT_EQ(sessions[2].task_id, "gone");
  EXPECT_EQ(sessions[2].task_title, std::nullopt);
  EXPECT_EQ(sessions[1].task_id, std::nullopt);
}

TEST_F(TimerStoresTest, TheHistoryKeepsTheNewestTwentyThousand) {
  // The recursion makes 20002 sessions, two more than are kept, each with its own end from 1001 to
  // 21002. The two oldest, s1 and s2, fall away, which makes s3 the first.
  t_.db.exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20002) "
      "INSERT INTO timer_sessions (id, phase, outcome, started_at, ended_at, elapsed_ms, planned_ms, updated_at) "
      "SELECT 's' || i, 'focus', 'completed', i, 1000 + i, 1000, 1000, 1 FROM n");
  auto sessions = t_.sessions->list_since(0);
  ASSERT_TRUE(sessions);
  ASSERT_EQ(sessions->size(), 20000U);
  EXPECT_EQ(sessions->front().id, "s3");
  EXPECT_EQ(sessions->back().id, "s20002");
}

TEST_F(TimerStoresTest, UndoWithdrawsTheLatestCompletedSessionThatEndedThen) {
  ASSERT_TRUE(t_.sessions->insert(session("early-start", 100, 1000)));
  ASSERT_TRUE(t_.sessions->insert(session("late-start-1", 200, 1000)));
  ASSERT_TRUE(t_.sessions->insert(session("late-start-2", 200, 1000)));
  ASSERT_TRUE(t_.sessions->insert(session("skipped", 300, 1000, SessionOutcome::Skipped)));
  ASSERT_TRUE(t_.sessions->insert(session("interrupted", 300, 1000, SessionOutcome::Interrupted)));
  // Each call below passes a later time, so sorting by updated_at lists the sessions in the order
  // they were withdrawn.
  auto withdrawn = [&] {
    return t_.db.dump("SELECT id, updated_at FROM timer_sessions WHERE deleted = 1 ORDER BY updated_at");
  };

  EXPECT_FALSE(*t_.sessions->undo_last(999, 5000));
  EXPECT_EQ(withdrawn(), "");
  // Both late-start sessions began at 200, so the later insertion decides. The skipped and
  // interrupted ones began at 300 and would be picked first if the outcome were not part of the
  // condition.
  EXPECT_TRUE(*t_.sessions->undo_last(1000, 5001));
  EXPECT_EQ(withdrawn(), "late-start-2|5001\n");
  EXPECT_TRUE(*t_.sessions->undo_last(1000, 5002));
  EXPECT_TRUE(*t_.sessions->undo_last(1000, 5003));
  EXPECT_EQ(withdrawn(), "late-start-2|5001\nlate-start-1|5002\nearly-start|5003\n");
  EXPECT_FALSE(*t_.sessions->undo_last(1000, 5004));  // skipped and interrupted stay
}

TEST_F(TimerStoresTest, ADuplicateSessionIdIsAStorageError) {
  ASSERT_TRUE(t_.sessions->insert(session("x", 0, 1)));
  // The insert has no conflict clause, so a repeated id is refused instead of replacing the stored
  // session.
  auto again = t_.sessions->insert(session("x", 0, 1));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind(), CoreError::Kind::Storage);
}

}  // namespace
}  // namespace tobri::core::timer
