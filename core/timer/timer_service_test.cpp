// The timer engine on a real database with a manual clock: every transition
// of the operations by status, the settling of a passed end, the rounds and
// the successor, what each change records in the history, the settings
// cache, the three in-place changes and the driver's phase ends.
#include "core/timer/timer_service.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/db/testing/fixture.h"
#include "core/settings/keys.h"
#include "core/store/row_reader.h"
#include "core/timer/testing/timer_db.h"

namespace tobri::core::timer {
namespace {

using testing::TimerDb;

// Expected times are written as T0 plus whatever the test has advanced the clock by, so T0 must be
// the time the manual clock shows before its first advance.
constexpr int64_t T0 = TimerDb::kStart;
// The refusals are compared by their full display text, so a change of wording in the engine has
// to be made here as well.
constexpr const char* kLength = "a timer must last between 1 second and 24 hours";
// Shared by extend_timer and delay_break, which refuse an amount outside the range in the same
// words.
constexpr const char* kExtension = "add between 1 second and 60 minutes";

// A state store that can be told to fail its next saves.
class FlakyStates final : public TimerStateStore {
 public:
  explicit FlakyStates(std::shared_ptr<TimerStateStore> inner) : inner_(std::move(inner)) {}
  Result<std::optional<TimerSnapshot>> load() override { return inner_->load(); }
  Status save(const TimerSnapshot& state, int64_t now_ms) override {
    // The failure comes before the inner store is reached, so the row in the database keeps the
    // last state that was saved, and load still answers it.
    if (failing) return fail(CoreError::storage(DbError{10, 10, "disk I/O error"}));
    return inner_->save(state, now_ms);
  }
  // Off at first, so a test can store a running phase normally and then make only the later saves
  // fail.
  bool failing = false;

 private:
  std::shared_ptr<TimerStateStore> inner_;
};

// A timer over a fresh database, with the helpers the cases share.
struct TimerHarness {
  // Ask for the engine anew after restart() or after a test assigns timer_: both destroy the
  // engine that an earlier reference named.
  TimerService& timer() { return *timer_; }
  core::testing::ManualClock& clock() { return t_.clock(); }

  // The answer of an operation that must succeed.
  TimerSnapshot ok(Result<TimerSnapshot> r) {
    // The streamed text is evaluated only when the check fails, so error() is not asked of a
    // result that holds a value.
    EXPECT_TRUE(r) << r.error().debug();
    // A default snapshot lets the test run on and report its other checks instead of reading a
    // result that holds no value.
    return r ? *r : TimerSnapshot{};
  }
  // The display text of an operation that must fail.
  std::string refused(Result<TimerSnapshot> r) {
    EXPECT_FALSE(r);
    // An operation that wrongly succeeds yields "accepted", which matches no expected refusal, so
    // the comparison fails with a readable text.
    return r ? std::string("accepted") : r.error().display();
  }
  // "outcome phase elapsed planned" of each live session, oldest first.
  std::vector<std::string> history() {
    std::vector<std::string> out;
    // Asks the session store directly and not the engine, so looking at the history neither
    // settles nor caches anything in the timer under test.
    const auto sessions = t_.sessions->list_since(0);
    EXPECT_TRUE(sessions);
    if (!sessions) return out;
    for (const TimerSession& s : *sessions) {
      // A focus phase of 60 s skipped after half a second reads "skipped focus 500 60000".
      out.push_back(std::string(session_outcome_name(s.outcome)) + " " + std::string(timer_phase_name(s.phase)) +
                    " " + std::to_string(s.elapsed_ms) + " " + std::to_string(s.planned_ms));
    }
    return out;
  }
  void store_settings(const std::string& text) {
    // Goes past the engine's settings cache, so it must run before the engine first reads its
    // settings, or be followed by restart(). A failed ASSERT leaves only this helper, not the test
    // that called it.
    ASSERT_TRUE(t_.settings->put(settings::keys::kTimerSettings, text, 1));
  }
  // The driver's turn.
  std::optional<PhaseEnd> end_due() {
    // The same memory_ goes into each turn, as the driver would keep it, so a turn that failed
    // after recording is remembered by the next one.
    auto ended = timer().end_due_phase(memory_);
    EXPECT_TRUE(ended) << ended.error().debug();
    // Two levels are folded into one: a failed turn and a turn that found no end both give
    // nullopt, but the failure has already been reported by the line above.
    return ended ? *ended : std::nullopt;
  }
  // A new engine over the same database, as after a restart.
  void restart() { timer_ = t_.service(); }

  // Must stay declared before timer_, whose initializer calls t_.service(); members are built in
  // this order and destroyed in reverse, so the engine goes before its database.
  TimerDb t_;
  std::unique_ptr<TimerService> timer_ = t_.service();
  // Starts with no recorded end and is not cleared by restart(), so it outlives the engine it was
  // first used with.
  PhaseEndMemory memory_;
};

// The test framework builds a new fixture for each test, so each starts with its own database and
// clock. The helpers are inherited as protected because the test bodies are members of derived
// classes; TimerHarness itself stays usable alone, as the transition table does.
class TimerServiceTest : public ::testing::Test, protected TimerHarness {};

// Neither the state nor the settings may be written by a mere read: the defaults are made up in
// memory, and both tables must still be empty afterwards.
TEST_F(TimerServiceTest, AnEmptyDatabaseGivesTheDefaultIdleStateAndStoresNothing) {
  const TimerSnapshot s = ok(timer().get_timer_snapshot());
  // 1500000 ms is the default focus length of 25 minutes, with no rounds counted.
  EXPECT_EQ(s, idle_timer_state(1500000, 0));
  EXPECT_EQ(s.status, TimerStatus::Idle);
  EXPECT_EQ(s.phase, TimerPhase::Focus);
  EXPECT_FALSE(s.ends_at_ms || s.finished_at_ms || s.task_id);
  EXPECT_EQ(t_.state_row(), "");
  EXPECT_EQ(t_.db.count("SELECT COUNT(*) FROM settings WHERE key = 'timer.settings'"), 0);
}

TEST_F(TimerServiceTest, StartingChecksTheLengthThenTheTask) {
  // 999 lies one below the lower limit and 86400001 in the next check one above the upper, so an
  // off-by-one in either comparison shows.
  EXPECT_EQ(refused(timer().start_pomodoro(999, std::nullopt)), kLength);
  EXPECT_EQ(refused(timer().start_single_timer(86400001, std::nullopt)), kLength);
  // Cast to unsigned, -5 wraps to 2^64 - 5, far above 24 hours, so the upper limit is what refuses
  // a negative length that a caller has converted.
  EXPECT_EQ(refused(timer().start_pomodoro(static_cast<uint64_t>(int64_t{-5}), std::nullopt)), kLength);
  // Length and task are both wrong here; the length's message must win.
  EXPECT_EQ(refused(timer().start_pomodoro(999, "   ")), kLength);
  EXPECT_EQ(refused(timer().start_pomodoro(1000, "   ")), "task id is empty");
  // U+3000 is the ideographic space: a blank task is judged by Unicode white space, not just by
  // the ASCII blanks.
  EXPECT_EQ(refused(timer().start_pomodoro(1000, "\u3000\t")), "task id is empty");
  EXPECT_EQ(t_.state_row(), "");

  // Exactly 24 hours is still allowed.
  EXPECT_EQ(ok(timer().start_pomodoro(86400000, std::nullopt)).ends_at_ms, T0 + 86400000);
  const TimerSnapshot s = ok(timer().start_pomodoro(1000, " abc "));
  // The columns are status, duration, remaining, end, finish time, task, phase, rounds, focus
  // length and time of the update. The blanks around the task id are kept, since trimming serves
  // only the check for an empty one.
  EXPECT_EQ(t_.state_row(), "running|1000|1000|" + std::to_string(T0 + 1000) + "|NULL| abc |focus|0|1000|" +
                                std::to_string(T0) + "\n");
  EXPECT_EQ(s.task_id, " abc ");
}

// Every operation from every status (after settling), with what it records.
TEST_F(TimerServiceTest, TransitionsByStatus) {
  using Op = std::function<Result<TimerSnapshot>(TimerService&)>;
  // Brings a fresh timer into one status; the position in setups picks the row of the expected
  // table, so both must keep the same order.
  struct Setup {
    const char* name;
    std::function<void(TimerHarness&)> reach;
  };
  const Setup setups[] = {
      {"idle", [](TimerHarness&) {}},
      {"running",
       [](TimerHarness& t) {
         t.ok(t.timer().start_pomodoro(1500000, "t"));
         // These 30 seconds are the elapsed 30000 in the abandoned and skipped entries of the
         // table.
         t.clock().advance(30000);
       }},
      {"paused",
       [](TimerHarness& t) {
         t.ok(t.timer().start_pomodoro(1500000, "t"));
         t.clock().advance(30000);
         t.ok(t.timer().pause_timer());
         // Time spent paused must not count: the paused row still expects 30000 elapsed, not
         // 35000.
         t.clock().advance(5000);
       }},
      {"finished",
       [](TimerHarness& t) {
         t.ok(t.timer().start_pomodoro(60000, "t"));
         t.clock().advance(60000);
         // The driver's turn stores the finish and records the session, so the history already
         // holds a completed entry before the operation runs. That is why extending from this
         // status gives "-completed". A failed ASSERT leaves just this lambda.
         ASSERT_TRUE(t.end_due());
       }},
  };
  // The position here picks the column of the expected table; a new operation needs an entry at
  // the same place in each of its rows.
  const std::pair<const char*, Op> ops[] = {
      {"start", [](TimerService& s) { return s.start_pomodoro(120000, std::nullopt); }},
      {"single", [](TimerService& s) { return s.start_single_timer(120000, std::nullopt); }},
      {"pause", [](TimerService& s) { return s.pause_timer(); }},
      {"resume", [](TimerService& s) { return s.resume_timer(); }},
      {"extend", [](TimerService& s) { return s.extend_timer(60000); }},
      {"reset", [](TimerService& s) { return s.reset_timer(); }},
      {"next", [](TimerService& s) { return s.next_timer_phase(); }},
  };
  // Per status, per operation: the resulting "status phase", or the refusal;
  // then what the history gained ("" for nothing, "-completed" for a
  // withdrawn completed session).
  const std::vector<std::vector<std::pair<std::string, std::string>>> expected = {
      {{"running focus", ""}, {"running single", ""}, {"timer is not running", ""}, {"timer is not paused", ""},
       {"timer is not started", ""}, {"idle focus", ""}, {"running shortBreak", ""}},
      {{"running focus", "abandoned focus 30000 1500000"},
       {"running single", "abandoned focus 30000 1500000"},
       {"paused focus", ""},
       {"timer is not paused", ""},
       {"running focus", ""},
       {"idle focus", "abandoned focus 30000 1500000"},
       {"running shortBreak", "skipped focus 30000 1500000"}},
      {{"running focus", "abandoned focus 30000 1500000"},
       {"running single", "abandoned focus 30000 1500000"},
       {"timer is not running", ""},
       {"running focus", ""},
       {"paused focus", ""},
       {"idle focus", "abandoned focus 30000 1500000"},
       {"running shortBreak", "skipped focus 30000 1500000"}},
      {{"running focus", ""}, {"running single", ""}, {"timer is not running", ""}, {"timer is not paused", ""},
       {"running focus", "-completed"}, {"idle focus", ""}, {"running shortBreak", ""}},
  };
  for (std::size_t si = 0; si < std::size(setups); ++si) {
    for (std::size_t oi = 0; oi < std::size(ops); ++oi) {
      // Each pair of status and operation gets its own database and clock, so none of the 28 cases
      // depends on what an earlier one left behind.
      TimerHarness fresh;
      setups[si].reach(fresh);
      // Taken after the setup, so only what the operation itself changed counts as gained.
      const std::vector<std::string> before = fresh.history();
      auto result = ops[oi].second(fresh.timer());
      const std::string got = result ? std::string(timer_status_name(result->status)) + " " +
                                           std::string(timer_phase_name(result->phase))
                                     : result.error().display();
      const std::vector<std::string> after = fresh.history();
      std::string gained;
      // The history runs oldest first, so a newly recorded session is the last one.
      if (after.size() > before.size()) gained = after.back();
      if (after.size() < before.size()) gained = "-completed";
      // Names the pair in a failure message, for example "paused / extend", because all cases
      // share the same check lines.
      const std::string where = std::string(setups[si].name) + " / " + ops[oi].first;
      EXPECT_EQ(got, expected[si][oi].first) << where;
      EXPECT_EQ(gained, expected[si][oi].second) << where;
      if (!result) {
        // A refusal must leave the history exactly as it was, not merely of the same size.
        EXPECT_EQ(fresh.history(), before) << where;
      }
    }
  }
}

// Operations first settle a passed end in memory and then apply their rule, so a running row in
// the database can already answer as finished.
TEST_F(TimerServiceTest, APassedEndIsSettledOnReadingButNotStored) {
  ok(timer().start_pomodoro(60000, std::nullopt));
  const std::string stored = t_.state_row();
  clock().advance(60001);
  // One millisecond past the end the phase counts as finished, so pausing is refused although the
  // stored row still says running.
  EXPECT_EQ(refused(timer().pause_timer()), "timer is not running");
  const TimerSnapshot s = ok(timer().get_timer_snapshot());
  EXPECT_EQ(s.status, TimerStatus::Finished);
  // The finish time is the planned end, T0 + 60000, not the time of the read, T0 + 60001.
  EXPECT_EQ(s.finished_at_ms, T0 + 60000);
  EXPECT_EQ(s.ends_at_ms, std::nullopt);
  EXPECT_EQ(s.remaining_ms, 0U);
  EXPECT_EQ(s.rounds, 1U);
  // Reading again must not settle twice: the round is still 1, not 2.
  EXPECT_EQ(ok(timer().get_timer_snapshot()), s);
  EXPECT_EQ(t_.state_row(), stored);
  EXPECT_EQ(t_.session_count(), 0);
}

// The start comes 30 s after the first phase ended. The old phase is recorded completed, not
// abandoned, with its own task, its planned end and 60000 elapsed; only the last time in the row,
// T0 + 90000, tells when it was written. Its round carries over into the new phase.
TEST_F(TimerServiceTest, AChangeAfterAPassedEndRecordsTheCompletedPhaseAtItsEnd) {
  ok(timer().start_pomodoro(60000, "a"));
  clock().advance(90000);
  const TimerSnapshot s = ok(timer().start_pomodoro(120000, "b"));
  EXPECT_EQ(s.rounds, 1U);
  EXPECT_EQ(t_.session_rows(), "focus|completed|" + std::to_string(T0) + "|" + std::to_string(T0 + 60000) +
                                   "|60000|60000|a|NULL|" + std::to_string(T0 + 90000) + "|0\n");
}

TEST_F(TimerServiceTest, PauseKeepsTheTimeLeftAndResumeRunsItFromNow) {
  ok(timer().start_pomodoro(60000, std::nullopt));
  clock().advance(25000);
  const TimerSnapshot paused = ok(timer().pause_timer());
  // 60000 less the 25000 that ran leaves 35000, and a paused phase has no end time.
  EXPECT_EQ(paused.remaining_ms, 35000U);
  EXPECT_EQ(paused.ends_at_ms, std::nullopt);
  // However long the pause, the paused snapshot does not change, and resuming sets the end to the
  // current time plus the kept 35000.
  clock().advance(1000000);
  EXPECT_EQ(ok(timer().get_timer_snapshot()), paused);
  const TimerSnapshot resumed = ok(timer().resume_timer());
  EXPECT_EQ(resumed.ends_at_ms, clock().now_ms() + 35000);
  EXPECT_EQ(resumed.remaining_ms, 35000U);
  EXPECT_EQ(t_.session_count(), 0);
}

// An abandoned run of 500 ms leaves no entry, while a skipped one of the same length does.
TEST_F(TimerServiceTest, ShortRunsAreNotRecordedExceptWhenSkipped) {
  ok(timer().start_pomodoro(60000, std::nullopt));
  clock().advance(500);
  ok(timer().start_pomodoro(60000, std::nullopt));  // abandoned after 500 ms: not recorded
  EXPECT_EQ(t_.session_count(), 0);
  clock().advance(500);
  const TimerSnapshot brk = ok(timer().next_timer_phase());
  EXPECT_EQ(brk.phase, TimerPhase::ShortBreak);
  // 300000 ms is the default short break of five minutes, since no settings are stored here.
  EXPECT_EQ(brk.ends_at_ms, clock().now_ms() + 300000);
  EXPECT_EQ(history(), (std::vector<std::string>{"skipped focus 500 60000"}));
  // The recorded start is that of the second phase, T0 + 500; the first, unrecorded run leaves no
  // trace in it.
  EXPECT_EQ(t_.db.dump("SELECT started_at, ended_at FROM timer_sessions"),
            std::to_string(T0 + 500) + "|" + std::to_string(T0 + 1000) + "\n");
}

TEST_F(TimerServiceTest, ExtendChecksBothAmountsBeforeTheStatus) {
  EXPECT_EQ(refused(timer().extend_timer(999)), kExtension);
  EXPECT_EQ(refused(timer().extend_timer(3600001)), kExtension);
  EXPECT_EQ(refused(timer().extend_timer(0)), kExtension);
  // One hour exactly is a valid amount, so only now does the check reach the status and refuse the
  // idle timer.
  EXPECT_EQ(refused(timer().extend_timer(3600000)), "timer is not started");

  ok(timer().start_single_timer(23 * 3600000, std::nullopt));
  // 23 h and 61 min would also pass 24 hours, yet the message is about the amount, which is
  // checked first.
  EXPECT_EQ(refused(timer().extend_timer(61 * 60000)), kExtension);
  // 23 h plus 1 h is exactly the 24 hours allowed; starting from 23.5 h below, the same hour
  // passes the limit.
  EXPECT_EQ(ok(timer().extend_timer(3600000)).duration_ms, 86400000U);
  ok(timer().start_single_timer(23 * 3600000 + 1800000, std::nullopt));
  EXPECT_EQ(refused(timer().extend_timer(3600000)), kLength);

  const TimerSnapshot running = ok(timer().start_single_timer(60000, std::nullopt));
  const TimerSnapshot longer = ok(timer().extend_timer(1000));
  EXPECT_EQ(longer.ends_at_ms, *running.ends_at_ms + 1000);
  // For a running phase the end time carries the truth: it moves by 1000 while remaining_ms keeps
  // the 60000 from the start. Code that shows the time left should use time_left_now, not this
  // field.
  EXPECT_EQ(longer.remaining_ms, 60000U);
  EXPECT_EQ(longer.duration_ms, 61000U);
}

TEST_F(TimerServiceTest, ExtendingAStoredFinishedFocusTakesBackItsRoundAndSession) {
  ok(timer().start_pomodoro(60000, std::nullopt));
  clock().advance(60000);
  ASSERT_TRUE(end_due());
  EXPECT_EQ(history(), (std::vector<std::string>{"completed focus 60000 60000"}));
  clock().advance(5000);
  // The added time runs from now, not from the old end, while the planned length grows by the same
  // amount: 60000 + 300000 = 360000.
  const TimerSnapshot again = ok(timer().extend_timer(300000));
  EXPECT_EQ(again.status, TimerStatus::Running);
  EXPECT_EQ(again.ends_at_ms, clock().now_ms() + 300000);
  EXPECT_EQ(again.remaining_ms, 300000U);
  EXPECT_EQ(again.duration_ms, 360000U);
  EXPECT_EQ(again.rounds, 0U);
  EXPECT_EQ(again.finished_at_ms, std::nullopt);
  EXPECT_EQ(history(), std::vector<std::string>{});
  // A withdrawn session is not erased: its row stays, marked deleted and stamped with the time of
  // the withdrawal, and only the listing leaves it out.
  EXPECT_EQ(t_.db.count("SELECT updated_at FROM timer_sessions WHERE deleted = 1"), clock().now_ms());
}

// Here the driver has not seen the end, so no completed session exists. The extension makes the
// phase go on, so it must neither write one nor look for one to withdraw.
TEST_F(TimerServiceTest, ExtendingAPhaseThatEndsOnlyNowRecordsAndWithdrawsNothing) {
  ok(timer().start_pomodoro(60000, std::nullopt));
  clock().advance(70000);
  const TimerSnapshot again = ok(timer().extend_timer(60000));
  EXPECT_EQ(again.rounds, 0U);  // counted by settling, taken back by the extension
  EXPECT_EQ(again.ends_at_ms, clock().now_ms() + 60000);
  EXPECT_EQ(t_.session_count(), 0);
}

TEST_F(TimerServiceTest, RoundsCountFocusPhasesThatReachTheirEnd) {
  store_settings(R"({"roundsPerLongBreak":4})");
  // The end has to go through the driver's turn to be stored and recorded; the lambda returns
  // nothing because ASSERT_TRUE needs a void function.
  auto complete_focus = [&] {
    ok(timer().start_pomodoro(60000, std::nullopt));
    clock().advance(60000);
    ASSERT_TRUE(end_due());
  };
  // Zero is a multiple of four too, but a timer without a finished round must get the short break.
  EXPECT_EQ(ok(timer().next_timer_phase()).phase, TimerPhase::ShortBreak);  // rounds 0
  for (int i = 1; i <= 3; ++i) {
    complete_focus();
    const TimerSnapshot brk = ok(timer().next_timer_phase());
    EXPECT_EQ(brk.phase, TimerPhase::ShortBreak) << i;
    // A break keeps the count, so the rounds add up from one focus phase to the next.
    EXPECT_EQ(brk.rounds, static_cast<uint64_t>(i));
  }
  // A skipped focus phase does not count.
  ok(timer().start_pomodoro(60000, std::nullopt));
  EXPECT_EQ(ok(timer().next_timer_phase()).rounds, 3U);
  complete_focus();
  // The fourth finished round is a multiple of roundsPerLongBreak, so the long break follows, with
  // its default length of 15 minutes.
  const TimerSnapshot long_break = ok(timer().next_timer_phase());
  EXPECT_EQ(long_break.phase, TimerPhase::LongBreak);
  EXPECT_EQ(long_break.rounds, 4U);
  EXPECT_EQ(long_break.duration_ms, 900000U);
  EXPECT_EQ(ok(timer().next_timer_phase()).phase, TimerPhase::Focus);  // after a break: focus of the cycle
  complete_focus();
  EXPECT_EQ(ok(timer().next_timer_phase()).phase, TimerPhase::ShortBreak);  // rounds 5

  // A single timer keeps the rounds on reset, anything else starts them again.
  ok(timer().start_single_timer(5000, std::nullopt));
  // The single timer was started over a cycle that stood at five rounds, and ending it must give
  // the cycle back unchanged.
  EXPECT_EQ(ok(timer().reset_timer()).rounds, 5U);
  ok(timer().start_pomodoro(5000, std::nullopt));
  EXPECT_EQ(ok(timer().reset_timer()).rounds, 0U);
}

TEST_F(TimerServiceTest, ASingleTimerLeavesTheCycleAlone) {
  ok(timer().start_pomodoro(600000, "t"));
  clock().advance(1000);
  ok(timer().start_single_timer(120000, "s"));
  clock().advance(2000);
  const TimerSnapshot idle = ok(timer().next_timer_phase());
  // The idle state takes the 600000 of the last started focus phase: neither the single timer's
  // 120000 nor the settings' default. A single timer is followed by no break.
  EXPECT_EQ(idle, idle_timer_state(600000, 0));
  EXPECT_EQ(history(), (std::vector<std::string>{"abandoned focus 1000 600000", "skipped single 2000 120000"}));
}

TEST_F(TimerServiceTest, ResettingAnIdleTimerStoresAndRecordsNothing) {
  const TimerSnapshot idle = ok(timer().reset_timer());
  // Nothing needs saving when the reset leads to the state the timer is already in, so the table
  // stays empty.
  EXPECT_EQ(idle, ok(timer().get_timer_snapshot()));
  EXPECT_EQ(t_.state_row(), "");
}

TEST_F(TimerServiceTest, AFailedRecordStillLeavesTheNewStateStored) {
  ok(timer().start_pomodoro(60000, std::nullopt));
  clock().advance(30000);
  // Lets the state be saved but makes each insert of a session fail, which separates the two
  // writes of an operation.
  t_.db.exec("CREATE TRIGGER no_sessions BEFORE INSERT ON timer_sessions BEGIN SELECT RAISE(FAIL, 'full'); END");
  // The state is stored before the session is recorded, so a failure here loses the history entry
  // and not the transition. A caller that gets this error must not conclude that the timer stayed
  // as it was.
  auto next = timer().next_timer_phase();
  ASSERT_FALSE(next);
  EXPECT_EQ(next.error().display(), "storage error: full");
  EXPECT_EQ(ok(timer().get_timer_snapshot()).phase, TimerPhase::ShortBreak);
  // The check before this one could be answered from the cache; a new engine proves that the break
  // reached the database.
  restart();
  EXPECT_EQ(ok(timer().get_timer_snapshot()).phase, TimerPhase::ShortBreak);
}

TEST_F(TimerServiceTest, AFailedStoreLeavesTheCachedStateAsItWas) {
  auto flaky = std::make_shared<FlakyStates>(t_.states);
  // Only the state store is wrapped; sessions, settings and clock are those of the harness, so its
  // helpers still see the same data.
  timer_ = std::make_unique<TimerService>(flaky, t_.sessions, t_.settings, t_.db.clock_ptr());
  const TimerSnapshot running = ok(timer().start_pomodoro(60000, std::nullopt));
  clock().advance(30000);
  flaky->failing = true;
  EXPECT_EQ(refused(timer().next_timer_phase()), "storage error: disk I/O error");
  // The cache may take a new state only after the save succeeded; otherwise the engine would go on
  // from a break that the database does not know.
  EXPECT_EQ(ok(timer().get_timer_snapshot()), running);
  // With the save failed, the session step is not reached, so no skipped phase is recorded for a
  // transition that did not happen.
  EXPECT_EQ(t_.session_count(), 0);
}

// --- settings ------------------------------------------------------------------

TEST_F(TimerServiceTest, SettingsAreReadOnceAndThenComeFromTheCache) {
  store_settings(R"({"focusMs":3000000})");
  EXPECT_EQ((*timer().load_timer_settings()).focus_ms, 3000000);
  // Written past the engine, so the cached 3000000 goes on being answered, and sizes the idle
  // timer too, until a new engine reads the table.
  store_settings(R"({"focusMs":600000})");
  EXPECT_EQ((*timer().load_timer_settings()).focus_ms, 3000000);
  EXPECT_EQ(ok(timer().get_timer_snapshot()).focus_ms, 3000000U);
  restart();
  EXPECT_EQ((*timer().load_timer_settings()).focus_ms, 600000);
}

TEST_F(TimerServiceTest, SavingSettingsBringsAnIdleTimerToTheNewFocusLength) {
  // An idle timer that has counted a round: a completed focus phase, a
  // break, then an interrupted focus phase.
  ok(timer().start_pomodoro(60000, std::nullopt));
  clock().advance(60000);
  ASSERT_TRUE(end_due());
  ok(timer().next_timer_phase());
  ok(timer().next_timer_phase());
  clock().advance(5000);
  ok(timer().interrupt_timer(std::nullopt));
  TimerSettings settings;
  settings.focus_ms = 3000000;
  // One millisecond sets the time of the save apart from that of the interruption, so the update
  // times below prove that both rows were written by this save.
  clock().advance(1);
  auto saved = timer().save_timer_settings(settings);
  ASSERT_TRUE(saved);
  EXPECT_EQ(*saved, settings);
  // Only the lengths change; the counted round stays 1.
  EXPECT_EQ(t_.state_row(), "idle|3000000|3000000|NULL|NULL|NULL|focus|1|3000000|" +
                                std::to_string(clock().now_ms()) + "\n");
  EXPECT_EQ(t_.db.dump("SELECT value, updated_at FROM settings WHERE key = 'timer.settings'"),
            timer_settings_text(settings) + "|" + std::to_string(clock().now_ms()) + "\n");

  // A running phase keeps its length; the next idle state takes the new one.
  const TimerSnapshot running = ok(timer().start_pomodoro(60000, "t"));
  // The settings now differ from the running phase's length, yet the snapshot must stay equal in
  // every field.
  settings.focus_ms = 600000;
  ASSERT_TRUE(timer().save_timer_settings(settings));
  EXPECT_EQ(ok(timer().get_timer_snapshot()), running);
}

TEST_F(TimerServiceTest, SavingTheSameFocusLengthLeavesTheTimerUntouched) {
  // The default focus length equals what the idle timer already shows, so no state row is written.
  ASSERT_TRUE(timer().save_timer_settings(TimerSettings{}));
  EXPECT_EQ(t_.state_row(), "");
  TimerSettings bad;
  bad.volume = 101;
  auto refused_save = timer().save_timer_settings(bad);
  ASSERT_FALSE(refused_save);
  EXPECT_EQ(refused_save.error().display(), "volume is 0–100");
  // A refused save must leave the cached settings alone as well as the stored ones.
  EXPECT_EQ(*timer().load_timer_settings(), TimerSettings{});
}

// --- the task, interruption and break-delay changes -------------------------------

TEST_F(TimerServiceTest, SetTaskReplacesTheTaskOfAStartedTimer) {
  // The status is checked before the task: a blank id on an idle timer is told that the timer has
  // not started, and only a started one hears about the id.
  EXPECT_EQ(refused(timer().set_timer_task("   ")), "timer is not started");
  EXPECT_EQ(refused(timer().set_timer_task(std::nullopt)), "timer is not started");
  ok(timer().start_pomodoro(60000, std::nullopt));
  clock().advance(10000);
  ok(timer().pause_timer());
  EXPECT_EQ(refused(timer().set_timer_task(" ")), "task id is empty");
  const TimerSnapshot with_task = ok(timer().set_timer_task(" t "));
  EXPECT_EQ(with_task.task_id, " t ");
  EXPECT_EQ(with_task.remaining_ms, 50000U);
  const std::string stored = t_.state_row();
  // Moves the clock so that a needless second save would show as a changed update time in the row.
  clock().advance(1);
  EXPECT_EQ(ok(timer().set_timer_task(" t ")), with_task);
  EXPECT_EQ(t_.state_row(), stored);  // the same task: not stored again
  ok(timer().resume_timer());
  EXPECT_EQ(ok(timer().set_timer_task(std::nullopt)).task_id, std::nullopt);
}

// The settled phase belongs to the old task. Its session must therefore be recorded from the state
// before the change, with "old", while the stored finished state already carries "new".
TEST_F(TimerServiceTest, SetTaskAfterAPassedEndStoresTheFinishedPhaseAndRecordsIt) {
  ok(timer().start_pomodoro(60000, "old"));
  clock().advance(60010);
  const TimerSnapshot s = ok(timer().set_timer_task("new"));
  EXPECT_EQ(s.status, TimerStatus::Finished);
  EXPECT_EQ(s.rounds, 1U);
  EXPECT_EQ(t_.state_row(), "finished|60000|0|NULL|" + std::to_string(T0 + 60000) + "|new|focus|1|60000|" +
                                std::to_string(clock().now_ms()) + "\n");
  EXPECT_EQ(t_.db.dump("SELECT outcome, ended_at, task_id FROM timer_sessions"),
            "completed|" + std::to_string(T0 + 60000) + "|old\n");
}

TEST_F(TimerServiceTest, InterruptRecordsTheFocusPhaseWithItsTrimmedNote) {
  ok(timer().start_pomodoro(1500000, "t"));
  clock().advance(600000);
  // Only the blanks at the ends are trimmed; the line break inside the note is kept.
  const TimerSnapshot idle = ok(timer().interrupt_timer("  the phone\nrang  "));
  EXPECT_EQ(idle, idle_timer_state(1500000, 0));
  EXPECT_EQ(t_.session_rows(), "focus|interrupted|" + std::to_string(T0) + "|" + std::to_string(T0 + 600000) +
                                   "|600000|1500000|t|the phone\nrang|" + std::to_string(T0 + 600000) + "|0\n");

  ok(timer().start_single_timer(60000, std::nullopt));
  clock().advance(20000);
  ok(timer().pause_timer());
  // The long pause is left out of the elapsed time, which stays at the 20000 that ran.
  clock().advance(999999);
  // 300 letters and three blanks become 200 characters.
  ok(timer().interrupt_timer(std::string(300, 'x') + "   "));
  EXPECT_EQ(t_.db.dump("SELECT phase, elapsed_ms, length(note) FROM timer_sessions ORDER BY rowid DESC LIMIT 1"),
            "single|20000|200\n");

  ok(timer().start_pomodoro(60000, std::nullopt));
  clock().advance(5000);
  // A note of nothing but blanks is stored as NULL, not as an empty text.
  ok(timer().interrupt_timer("   "));
  EXPECT_EQ(t_.db.dump("SELECT note FROM timer_sessions ORDER BY rowid DESC LIMIT 1"), "NULL\n");

  ok(timer().start_pomodoro(60000, std::nullopt));
  // 400 ms is too short to be recorded, so the count below stays at the three sessions before it;
  // the interruption itself still succeeds.
  clock().advance(400);
  ok(timer().interrupt_timer("quick"));
  EXPECT_EQ(t_.session_count(), 3);
}

TEST_F(TimerServiceTest, InterruptKeepsTheRoundsAndRefusesBreaksAndEndedPhases) {
  EXPECT_EQ(refused(timer().interrupt_timer(std::nullopt)), "no focus session is going");
  ok(timer().start_pomodoro(60000, std::nullopt));
  clock().advance(60000);
  ASSERT_TRUE(end_due());
  ok(timer().next_timer_phase());  // a short break, rounds 1
  EXPECT_EQ(refused(timer().interrupt_timer("x")), "no focus session is going");
  ok(timer().next_timer_phase());  // focus again
  clock().advance(5000);
  // Unlike reset_timer, an interruption keeps the rounds counted so far.
  EXPECT_EQ(ok(timer().interrupt_timer(std::nullopt)).rounds, 1U);

  ok(timer().start_pomodoro(60000, std::nullopt));
  clock().advance(60001);
  const std::string stored = t_.state_row();
  EXPECT_EQ(refused(timer().interrupt_timer("late")), "no focus session is going");
  // The refusal comes from settling the end in memory; the running row stays as stored, and the
  // driver can still find and record its end.
  EXPECT_EQ(t_.state_row(), stored);
}

TEST_F(TimerServiceTest, DelayBreakRunsFocusAgainAndWithdrawsTheSessionEndingAtTheBreaksStart) {
  store_settings(R"({"autoStartBreaks":true})");
  // Three rounds, the third ending in an automatically started break.
  for (int i = 0; i < 3; ++i) {
    ok(timer().start_pomodoro(1500000, "t"));
    clock().advance(1500000);
    // With autoStartBreaks on, this turn also starts the break, at the same millisecond the focus
    // session ended. The next start replaces that break after 0 ms.
    ASSERT_TRUE(end_due());
  }
  clock().advance(120000);
  const TimerSnapshot focus = ok(timer().delay_break(300000));
  EXPECT_EQ(focus.status, TimerStatus::Running);
  EXPECT_EQ(focus.phase, TimerPhase::Focus);
  EXPECT_EQ(focus.ends_at_ms, clock().now_ms() + 300000);
  // 1500000 of the cycle plus 300000 put off makes a planned 1800000, of which only the last
  // 300000 is left to run.
  EXPECT_EQ(focus.duration_ms, 1800000U);
  EXPECT_EQ(focus.remaining_ms, 300000U);
  EXPECT_EQ(focus.rounds, 2U);
  EXPECT_EQ(focus.task_id, "t");
  // The break began when the third focus phase ended: that session goes.
  EXPECT_EQ(history().size(), 2U);
}

TEST_F(TimerServiceTest, DelayBreakChecksTheAmountThenTheBreakThenTheLength) {
  EXPECT_EQ(refused(timer().delay_break(0)), kExtension);
  EXPECT_EQ(refused(timer().delay_break(-1)), kExtension);
  EXPECT_EQ(refused(timer().delay_break(999)), kExtension);
  EXPECT_EQ(refused(timer().delay_break(3600001)), kExtension);
  EXPECT_EQ(refused(timer().delay_break(1000)), "no break is under way");
  EXPECT_EQ(refused(timer().delay_break(3600000)), "no break is under way");

  // A cycle of the full 24 hours leaves no room for even one more second, so the break is accepted
  // and the resulting length is refused.
  ok(timer().start_pomodoro(86400000, std::nullopt));
  EXPECT_EQ(refused(timer().delay_break(1000)), "no break is under way");
  ok(timer().next_timer_phase());
  ok(timer().pause_timer());
  EXPECT_EQ(refused(timer().delay_break(1000)), kLength);

  ok(timer().start_pomodoro(60000, std::nullopt));
  ok(timer().next_timer_phase());  // a running short break, rounds 0
  clock().advance(300000);         // its end has passed; the driver has not seen it
  const TimerSnapshot focus = ok(timer().delay_break(1000));
  // The focus phase was skipped, so there is no round to take back; the count must stop at 0, as
  // an unsigned number would wrap below it.
  EXPECT_EQ(focus.rounds, 0U);
  EXPECT_EQ(focus.duration_ms, 61000U);
  // Only 1000 ms were left to run, so the turn comes a minute late. The session still shows 61000
  // of 61000: a completed phase counts its whole planned length, including the part before the
  // break.
  clock().advance(61000);
  ASSERT_TRUE(end_due());
  EXPECT_EQ(history().back(), "completed focus 61000 61000");

  ok(timer().next_timer_phase());  // a break
  clock().advance(300000);
  ASSERT_TRUE(end_due());  // finished
  // Once the driver has stored the break as finished it can no longer be put off, unlike the break
  // above whose end was still unseen.
  EXPECT_EQ(refused(timer().delay_break(1000)), "no break is under way");
}

TEST_F(TimerServiceTest, DelayBreakOnAPausedBreakStartsFocusAtOnceAndKeepsOtherSessions) {
  ok(timer().start_pomodoro(60000, std::nullopt));
  clock().advance(60000);
  ASSERT_TRUE(end_due());
  clock().advance(7000);
  // The session ended at T0 + 60000 and the break began at T0 + 67000. A withdrawal needs both
  // times to be equal, so the session stays, although the round is still taken back.
  ok(timer().next_timer_phase());  // the break begins 7 s after the focus ended
  clock().advance(1000);
  ok(timer().pause_timer());
  const TimerSnapshot focus = ok(timer().delay_break(60000));
  EXPECT_EQ(focus.status, TimerStatus::Running);
  EXPECT_EQ(focus.rounds, 0U);
  EXPECT_EQ(history(), (std::vector<std::string>{"completed focus 60000 60000"}));
}

// --- the driver's phase ends ------------------------------------------------------------

TEST_F(TimerServiceTest, APhaseEndIsRecordedAtItsPlannedEndAndStoredFinished) {
  ok(timer().start_pomodoro(60000, "t"));
  clock().advance(59999);
  // One millisecond before the end the driver finds nothing.
  EXPECT_EQ(end_due(), std::nullopt);
  clock().advance(700);
  const auto ended = end_due();
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->finished, ended->current);
  EXPECT_EQ(ended->current.status, TimerStatus::Finished);
  EXPECT_EQ(ended->current.finished_at_ms, T0 + 60000);
  EXPECT_EQ(ended->current.rounds, 1U);
  // The turn comes 699 ms late: the session ends at the planned T0 + 60000, and only the time of
  // writing is T0 + 60699.
  EXPECT_EQ(t_.session_rows(), "focus|completed|" + std::to_string(T0) + "|" + std::to_string(T0 + 60000) +
                                   "|60000|60000|t|NULL|" + std::to_string(T0 + 60699) + "|0\n");
  // The stored state is finished and no longer running, so later turns find no end and record
  // nothing more.
  EXPECT_EQ(end_due(), std::nullopt);
  clock().advance(100000);
  EXPECT_EQ(end_due(), std::nullopt);
}

TEST_F(TimerServiceTest, AutoStartFollowsThePhaseThatEnded) {
  // Both kinds of phase start by themselves, and a long break comes after every second round, so
  // one chain of turns passes through all three.
  store_settings(R"({"autoStartBreaks":true,"autoStartFocus":true,"roundsPerLongBreak":2})");
  ok(timer().start_pomodoro(120000, std::nullopt));
  clock().advance(120000);
  auto ended = end_due();
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->finished.status, TimerStatus::Finished);
  EXPECT_EQ(ended->current.phase, TimerPhase::ShortBreak);
  // The break runs its full five minutes from the time of the turn.
  EXPECT_EQ(ended->current.ends_at_ms, clock().now_ms() + 300000);
  clock().advance(300000);
  ended = end_due();
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->current.phase, TimerPhase::Focus);
  EXPECT_EQ(ended->current.duration_ms, 120000U);  // the cycle's focus, not the settings'
  clock().advance(120000);
  ended = end_due();
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->current.phase, TimerPhase::LongBreak);
  EXPECT_EQ(ended->current.rounds, 2U);

  ok(timer().start_single_timer(1000, std::nullopt));
  clock().advance(1000);
  ended = end_due();
  ASSERT_TRUE(ended);
  // This holds even with both automatic starts on.
  EXPECT_EQ(ended->current.status, TimerStatus::Finished);  // a single timer never starts another
}

TEST_F(TimerServiceTest, APhaseThatEndedWhileTheProgramWasClosedEndsAtTheFirstTurn) {
  store_settings(R"({"autoStartBreaks":true})");
  ok(timer().start_pomodoro(60000, std::nullopt));
  restart();
  // The phase ended 59 minutes before this first turn.
  clock().advance(3600000);
  const auto ended = end_due();
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->finished.finished_at_ms, T0 + 60000);
  // The successor starts from now: counted from the missed end, the five-minute break would
  // already be over. The finished phase and its session keep the planned end.
  EXPECT_EQ(ended->current.ends_at_ms, clock().now_ms() + 300000);
  EXPECT_EQ(t_.db.dump("SELECT ended_at FROM timer_sessions"), std::to_string(T0 + 60000) + "\n");
}

TEST_F(TimerServiceTest, ATurnThatFailsAfterRecordingDoesNotRecordAgain) {
  auto flaky = std::make_shared<FlakyStates>(t_.states);
  timer_ = std::make_unique<TimerService>(flaky, t_.sessions, t_.settings, t_.db.clock_ptr());
  ok(timer().start_pomodoro(60000, std::nullopt));
  clock().advance(60000);
  flaky->failing = true;
  // Called directly because the helper expects success. This path records the session before it
  // stores the state, the reverse of an operation, so the failure leaves a session behind and
  // memory_ has to know of it.
  auto failed = timer().end_due_phase(memory_);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().display(), "storage error: disk I/O error");
  EXPECT_EQ(ok(timer().get_timer_snapshot()).status, TimerStatus::Finished);  // settled, not stored
  flaky->failing = false;
  clock().advance(500);
  ASSERT_TRUE(end_due());
  // The second turn stored the state and, with the end remembered, did not record the same phase
  // again.
  EXPECT_EQ(t_.session_count(), 1);
  EXPECT_EQ(t_.db.dump("SELECT status FROM timer_state"), "finished\n");
}

TEST_F(TimerServiceTest, TheTickFollowsRunningFocusAndSingleTimersWhileItIsOn) {
  ok(timer().start_pomodoro(60000, std::nullopt));
  EXPECT_EQ(timer().ticking_end(), std::nullopt);  // tick is off
  TimerSettings settings;
  settings.tick = true;
  // The setting takes effect on the phase already running, without a new start.
  ASSERT_TRUE(timer().save_timer_settings(settings));
  EXPECT_EQ(timer().ticking_end(), T0 + 60000);
  ok(timer().pause_timer());
  EXPECT_EQ(timer().ticking_end(), std::nullopt);
  ok(timer().next_timer_phase());
  EXPECT_EQ(timer().ticking_end(), std::nullopt);  // a break
  ok(timer().start_single_timer(5000, std::nullopt));
  EXPECT_EQ(timer().ticking_end(), T0 + 5000);
}

// The stored state and settings rows damaged by an outside edit (their
// tables declared again without STRICT and NOT NULL first, as a restore tool
// may leave them): each counts as none, so the timer works on from idle and
// the defaults; each is handed back once, and again only after it read in
// between; a start stores over the damaged state.
TEST_F(TimerServiceTest, AStoredRowThatDoesNotReadCountsAsNoneAndIsHandedBackOnce) {
  // The path is asked of the open connection and copied into a string, since the returned pointer
  // belongs to SQLite.
  const std::string path = t_.db.store->with(
      [](store::Connection& c) { return std::string(sqlite3_db_filename(c.handle(), "main")); });
  db::testing::loosen_table(path, "timer_state");
  db::testing::loosen_table(path, "settings");
  ok(timer().start_pomodoro(60'000, std::nullopt));
  store_settings(R"({"focusMs":1200000})");
  t_.db.exec("UPDATE timer_state SET status = NULL");
  // A blob where text belongs: the column's type alone makes the row unreadable.
  t_.db.exec("UPDATE settings SET value = x'7b7d' WHERE key = 'timer.settings'");
  // The engine still holds the good state in its cache; only a new one reads the damaged rows.
  restart();

  // The focus length is the default 25 minutes: the stored 1200000 was overwritten, and the 60000
  // of the started phase is lost with its row.
  EXPECT_EQ(ok(timer().get_timer_snapshot()), idle_timer_state(1500000, 0));
  ASSERT_TRUE(timer().driver_wait());
  EXPECT_FALSE(timer().driver_wait()->ends_at_ms);
  const auto rows = timer().take_unreadable_rows();
  // The rows have been read more than once by now, yet each is listed only once, the state first.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].what, "state");
  EXPECT_EQ(rows[0].error.display(), "storage error: invalid column type Null at index: 0, name: status");
  EXPECT_EQ(rows[1].what, "settings");
  EXPECT_TRUE(store::is_column_of_another_type(rows[1].error));
  ok(timer().get_timer_snapshot());
  EXPECT_TRUE(timer().take_unreadable_rows().empty()) << "handed back once";
  // Reading does not mend or overwrite the damaged row; only a change of the timer does.
  EXPECT_EQ(t_.state_row().substr(0, 5), "NULL|");

  // Mended, they are read (and kept) again; damaged again, told again.
  t_.db.exec("UPDATE settings SET value = '{\"focusMs\":1200000}' WHERE key = 'timer.settings'");
  // No restart is needed here: an unreadable row is not cached as defaults for good but tried
  // again at each use. The state is still damaged, so the timer is idle with the mended length.
  EXPECT_EQ(ok(timer().get_timer_snapshot()), idle_timer_state(1200000, 0));
  EXPECT_EQ(ok(timer().start_pomodoro(60'000, std::nullopt)).ends_at_ms, T0 + 60'000);
  EXPECT_EQ(t_.state_row().substr(0, 8), "running|");
  EXPECT_TRUE(timer().take_unreadable_rows().empty());
  t_.db.exec("UPDATE timer_state SET duration_ms = 'long'");
  restart();
  ok(timer().get_timer_snapshot());
  const auto again = timer().take_unreadable_rows();
  // Only the state is listed, as the mended settings read well in the new engine too.
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].what, "state");
}

// Stored times and lengths at the edges, put straight into the table: a
// length past the longest timer counts as no state; an end at the ends of
// 64 bits shows, ends, records and extends without wrapping (saturated).
TEST_F(TimerServiceTest, StoredTimesAtTheEdgesNeitherWrapNorCountWhenTooLong) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  // The end is passed as SQL text so that a case can give NULL. The restart at the end makes the
  // next call read the new row and not the cache.
  const auto put = [&](const std::string& status, int64_t duration, int64_t remaining, const std::string& ends_at) {
    t_.db.exec("DELETE FROM timer_state");
    t_.db.exec("INSERT INTO timer_state (id, status, duration_ms, remaining_ms, ends_at_ms, updated_at, phase, rounds, "
               "focus_ms) VALUES (1, '" + status + "', " + std::to_string(duration) + ", " + std::to_string(remaining) +
               ", " + ends_at + ", 1, 'single', 0, 60000)");
    restart();
  };
  // The limit itself, one above it and the largest value are each tried as the duration and then
  // as the time remaining; the second also shows that a remaining time longer than the duration
  // does not make the state count as none.
  for (const int64_t length : {int64_t{86'400'000}, int64_t{86'400'001}, kMax}) {
    SCOPED_TRACE(length);
    put("paused", length, 1000, "NULL");
    EXPECT_EQ(ok(timer().get_timer_snapshot()).status,
              length <= 86'400'000 ? TimerStatus::Paused : TimerStatus::Idle);
    put("paused", 60'000, length, "NULL");
    EXPECT_EQ(ok(timer().get_timer_snapshot()).status,
              length <= 86'400'000 ? TimerStatus::Paused : TimerStatus::Idle);
  }

  for (const int64_t end : {kMin, kMin + 1}) {
    SCOPED_TRACE(end);
    put("running", 60'000, 60'000, std::to_string(end));
    // The end less the current time would wrap to a huge positive number here; saturated, it stays
    // negative and is shown as 0.
    EXPECT_EQ(ok(timer().get_timer_snapshot()).remaining_ms, 0u);
    // memory_ is carried over from the first pass, so it matters that the two ends differ: a
    // repeated end would be taken as already recorded.
    ASSERT_TRUE(end_due());
    // The start is the end less 60000, which lies below the smallest value and so stops at it.
    EXPECT_EQ(t_.db.dump("SELECT started_at, ended_at FROM timer_sessions ORDER BY rowid DESC LIMIT 1"),
              std::to_string(kMin) + "|" + std::to_string(end) + "\n");
  }

  put("running", 60'000, 60'000, std::to_string(kMax - 1000));
  const TimerSnapshot extended = ok(timer().extend_timer(60'000));
  // kMax - 1000 + 60000 stops at kMax; wrapped, it would be a time far in the past and the phase
  // would end at once.
  EXPECT_EQ(extended.ends_at_ms, kMax);
  EXPECT_EQ(extended.status, TimerStatus::Running);
  EXPECT_FALSE(end_due());
}

}  // namespace
}  // namespace tobri::core::timer
