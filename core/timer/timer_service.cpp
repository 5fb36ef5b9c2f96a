// The timer engine: the locked frame every change runs in, the rule of each
// operation, the building blocks they share and the driver's phase ends.
#include "core/timer/timer_service.h"

#include <fmt/format.h>

#include <algorithm>
#include <string_view>
#include <utility>

#include "core/base/saturating.h"
#include "core/base/text.h"
#include "core/base/ulid.h"
#include "core/settings/keys.h"
#include "core/store/row_reader.h"

namespace tobri::core::timer {
namespace {

// Runs one timer as a state machine over stored snapshots. A typical change locks mutex_, takes
// one reading of the clock, loads the state from the cache or the row, settles a phase whose end
// has passed, applies its rule, saves and then updates the session history. Settling by itself
// happens in memory: a phase that ran out reaches the row through a later change or through
// end_due_phase, which the driver calls. state_ and settings_ cache the two stored rows, and the
// private helpers that touch them expect mutex_ to be held already.
constexpr uint64_t kShortestTimer = 1000;
constexpr uint64_t kLongestTimer = kLongestTimerMs;
constexpr uint64_t kShortestExtension = 1000;
constexpr uint64_t kLongestExtension = 3600000;
constexpr int64_t kShortestRecordedRun = 1000;
constexpr std::size_t kLongestNote = 200;

CoreError timer_length_refused() {
  return CoreError::invalid_input(fmt::format("a timer must last between {} second and {} hours", 1, 24));
}
CoreError extension_refused() {
  return CoreError::invalid_input(fmt::format("add between 1 second and {} minutes", 60));
}

// Both bounds count: 1000 ms is accepted and 999 ms is not.
bool timer_length_ok(uint64_t ms) { return ms >= kShortestTimer && ms <= kLongestTimer; }
bool extension_ok(uint64_t ms) { return ms >= kShortestExtension && ms <= kLongestExtension; }

bool is_break(TimerPhase phase) { return phase == TimerPhase::ShortBreak || phase == TimerPhase::LongBreak; }
bool is_under_way(TimerStatus status) { return status == TimerStatus::Running || status == TimerStatus::Paused; }

// What is left of a phase: the live time for a running one, else what was kept.
int64_t time_left(const TimerSnapshot& state, int64_t now) {
  // The presence of an end decides, not the status. With an end at 160000, a clock at 100000 gives
  // 60000, and one at 170000 gives 0 instead of -10000.
  if (state.ends_at_ms) return std::max<int64_t>(saturating_sub(*state.ends_at_ms, now), 0);
  return static_cast<int64_t>(state.remaining_ms);
}

// How much of the phase has run.
int64_t time_run(const TimerSnapshot& state, int64_t now) {
  // Derived from what is left, so time spent paused does not count: a phase of 60000 paused with
  // 10000 left has run 50000 however long the pause lasts. The floor of 0 covers a clock that was
  // set back, where more than the whole length can seem to be left.
  return std::max<int64_t>(static_cast<int64_t>(state.duration_ms) - time_left(state, now), 0);
}

}  // namespace

// How a change runs in the shared frame: whether it reads the settings, and
// the outcome a running or paused phase it replaces is recorded with.
struct TimerService::Change {
  // When false, the rule is handed a default-made TimerSettings.
  bool reads_settings = true;
  // Empty for changes that carry the same phase on, such as pausing and resuming.
  std::optional<SessionOutcome> replaced_as;
};

TimerService::TimerService(std::shared_ptr<TimerStateStore> states, std::shared_ptr<TimerSessionStore> sessions,
                           std::shared_ptr<settings::SettingsStore> settings, std::shared_ptr<const Clock> clock)
    : states_(std::move(states)),
      sessions_(std::move(sessions)),
      settings_store_(std::move(settings)),
      clock_(std::move(clock)) {}

// --- building blocks ------------------------------------------------------------

void TimerService::unreadable_row(const char* what, bool& told, const CoreError& error) {
  // The flag lets a row that stays unreadable be reported once, not at every call. It is cleared
  // when the row reads again or is replaced, after which new trouble is reported anew.
  if (std::exchange(told, true)) return;
  unreadable_.push_back({what, error});
}

std::vector<UnreadableTimerRow> TimerService::take_unreadable_rows() {
  // Taking the list leaves the told flags alone, so a row that is still unreadable does not show
  // up again at the next call.
  std::lock_guard lock(mutex_);
  return std::exchange(unreadable_, {});
}

Result<TimerSettings> TimerService::read_timer_settings() {
  if (settings_) return *settings_;
  auto stored = settings_store_->get(settings::keys::kTimerSettings);
  if (!stored && store::is_column_of_another_type(stored.error())) {
    // The defaults, as for a text that does not read; not kept.
    unreadable_row("settings", settings_told_, stored.error());
    return TimerSettings{};
  }
  // Nothing is cached on other errors, so the next call asks the store again.
  if (!stored) return fail(std::move(stored).error());
  settings_told_ = false;
  settings_ = stored_timer_settings(*stored);
  return *settings_;
}

Result<TimerSnapshot> TimerService::load_timer_state() {
  if (state_) return *state_;
  auto stored = states_->load();
  if (!stored && store::is_column_of_another_type(stored.error())) {
    // No saved state, as for a state the timer could not be in; not kept,
    // so the row is read again until it reads or a change replaces it.
    unreadable_row("state", state_told_, stored.error());
    auto settings = read_timer_settings();
    if (!settings) return fail(std::move(settings).error());
    return idle_timer_state(static_cast<uint64_t>(settings->focus_ms), 0);
  }
  if (!stored) return fail(std::move(stored).error());
  state_told_ = false;
  if (*stored) {
    state_ = std::move(**stored);
    return *state_;
  }
  auto settings = read_timer_settings();
  if (!settings) return fail(std::move(settings).error());
  // The idle state is kept in the cache but not written; a row appears with the first save.
  state_ = idle_timer_state(static_cast<uint64_t>(settings->focus_ms), 0);
  return *state_;
}

Status TimerService::save_timer_state(const TimerSnapshot& state, int64_t now) {
  // The store comes first, so a failed save leaves the cache as it was and does not call the
  // listener.
  if (auto saved = states_->save(state, now); !saved) return saved;
  state_ = state;
  state_told_ = false;  // the row reads now
  // The listener runs with mutex_ held, so operations on other threads wait until it returns.
  if (changed_) changed_();
  return Ok{};
}

Status TimerService::record_timer_session(const TimerSnapshot& state, int64_t ended_at, int64_t now) {
  const auto planned = static_cast<int64_t>(state.duration_ms);
  TimerSession session;
  session.id = new_ulid();
  session.phase = state.phase;
  session.outcome = SessionOutcome::Completed;
  // The start is reckoned back from the end and leaves pauses out. A phase of 60000 begun at 0,
  // paused for 30000 and ended at 90000 is stored as running from 30000 to 90000.
  session.started_at = saturating_sub(ended_at, planned);
  session.ended_at = ended_at;
  session.elapsed_ms = planned;
  session.planned_ms = planned;
  session.task_id = state.task_id;
  session.updated_at = now;
  return sessions_->insert(session);
}

Status TimerService::record_interrupted_session(const TimerSnapshot& state, SessionOutcome outcome,
                                                std::optional<std::string> note, int64_t now) {
  const int64_t elapsed = time_run(state, now);
  // A run of less than a second is left out and still counts as success. A skipped phase is
  // recorded even when it ran for 0 ms.
  if (elapsed < kShortestRecordedRun && outcome != SessionOutcome::Skipped) return Ok{};
  TimerSession session;
  session.id = new_ulid();
  session.phase = state.phase;
  session.outcome = outcome;
  session.started_at = now - elapsed;
  session.ended_at = now;
  session.elapsed_ms = elapsed;
  session.planned_ms = static_cast<int64_t>(state.duration_ms);
  session.task_id = state.task_id;
  session.note = std::move(note);
  session.updated_at = now;
  return sessions_->insert(session);
}

// --- the frames -------------------------------------------------------------------

// Load and settle, compute the new state, store it when it differs, then
// record what settling ended and what the change replaced.
template <class Rule>
Result<TimerSnapshot> TimerService::change(const Change& how, Rule rule) {
  std::lock_guard lock(mutex_);
  // One reading serves settling, the rule and the records, so they agree on whether the phase was
  // over.
  const int64_t now = clock_->now_ms();
  auto loaded = load_timer_state();
  if (!loaded) return fail(std::move(loaded).error());
  const TimerSnapshot current = settle_timer_state(*loaded, now);
  // A difference means that settling finished a running phase. The record below reads ends_at_ms
  // from the loaded state on that ground, since the settled one need not have it any more.
  const bool ended = current != *loaded;
  TimerSettings settings;
  if (how.reads_settings) {
    auto read = read_timer_settings();
    if (!read) return fail(std::move(read).error());
    settings = std::move(*read);
  }
  Result<TimerSnapshot> next = rule(current, settings, now);
  // The comparison is with the settled state. A rule that changes nothing therefore writes
  // nothing, even if settling has just ended a phase; that is left to a later change or the
  // driver.
  if (!next || *next == current) return next;
  if (auto saved = save_timer_state(*next, now); !saved) return fail(std::move(saved).error());
  // A phase that ran out before the change was completed, so it is recorded under its own end time
  // and how.replaced_as plays no part. For example, skipping just after the end records a
  // completed session, not a skipped one.
  if (ended) {
    if (auto recorded = record_timer_session(*loaded, *loaded->ends_at_ms, now); !recorded) {
      return fail(std::move(recorded).error());
    }
  } else if (how.replaced_as && is_under_way(current.status)) {
    if (auto recorded = record_interrupted_session(current, *how.replaced_as, std::nullopt, now); !recorded) {
      return fail(std::move(recorded).error());
    }
  }
  return next;
}

// The frame of the task and interruption changes: the same, except that the
// new state is compared with the state as loaded, and a last step follows
// the store.
template <class Rule, class LastStep>
Result<TimerSnapshot> TimerService::change_in_place(Rule rule, LastStep last_step) {
  std::lock_guard lock(mutex_);
  const int64_t now = clock_->now_ms();
  auto loaded = load_timer_state();
  if (!loaded) return fail(std::move(loaded).error());
  const TimerSnapshot current = settle_timer_state(*loaded, now);
  const bool ended = current != *loaded;
  // The values are not needed here, but a failing read stops the change before anything is stored.
  if (auto settings = read_timer_settings(); !settings) return fail(std::move(settings).error());
  Result<TimerSnapshot> next = rule(current, now);
  if (!next) return next;
  // Compared with the loaded state, a phase that settling just ended is stored and recorded even
  // if the rule leaves it as it is, as when the same task is set again.
  if (*next != *loaded) {
    if (auto saved = save_timer_state(*next, now); !saved) return fail(std::move(saved).error());
    if (ended) {
      if (auto recorded = record_timer_session(*loaded, *loaded->ends_at_ms, now); !recorded) {
        return fail(std::move(recorded).error());
      }
    }
  }
  // This runs even if nothing was saved. It gets the state from before the rule, because an
  // interruption needs the phase, task and elapsed time that the new idle state no longer holds.
  if (auto last = last_step(current, now); !last) return fail(std::move(last).error());
  return next;
}

// --- operations ---------------------------------------------------------------------

Result<TimerSnapshot> TimerService::get_timer_snapshot() {
  std::lock_guard lock(mutex_);
  const int64_t now = clock_->now_ms();
  auto loaded = load_timer_state();
  if (!loaded) return fail(std::move(loaded).error());
  // The settled state is returned without being saved, so a caller can see a phase as finished
  // before the driver has stored it.
  return settle_timer_state(*loaded, now);
}

int64_t TimerService::time_left_now(const TimerSnapshot& snapshot) const {
  // No lock is taken, as the method works on the caller's snapshot and the clock alone.
  if (snapshot.status != TimerStatus::Running || !snapshot.ends_at_ms) return static_cast<int64_t>(snapshot.remaining_ms);
  const int64_t left = std::max<int64_t>(saturating_sub(*snapshot.ends_at_ms, clock_->now_ms()), 0);
  // After the clock is set back, the distance to the end can exceed the phase. With an end at
  // 160000, a length of 60000 and a clock at 80000, this gives 60000 instead of 80000.
  return std::min(left, static_cast<int64_t>(snapshot.duration_ms));
}

Result<TimerSnapshot> TimerService::start(TimerPhase phase, uint64_t duration_ms,
                                          std::optional<std::string> task_id) {
  // A phase that is still running or paused is recorded as abandoned when the new one takes its
  // place.
  return change({true, SessionOutcome::Abandoned},
                [&](const TimerSnapshot& current, const TimerSettings&, int64_t now) -> Result<TimerSnapshot> {
                  if (!timer_length_ok(duration_ms)) return fail(timer_length_refused());
                  if (task_id && is_blank(*task_id)) return fail(CoreError::invalid_input("task id is empty"));
                  // Starting from a copy keeps the round count and the remembered focus length.
                  TimerSnapshot next = current;
                  next.status = TimerStatus::Running;
                  next.phase = phase;
                  // The length check above keeps duration_ms small enough for the cast to a signed
                  // value.
                  next.ends_at_ms = now + static_cast<int64_t>(duration_ms);
                  next.finished_at_ms.reset();
                  next.duration_ms = duration_ms;
                  next.remaining_ms = duration_ms;
                  next.task_id = task_id;
                  // Breaks and single timers leave the focus length alone, so a later reset or
                  // delayed break still works with that of the last focus phase.
                  if (phase == TimerPhase::Focus) next.focus_ms = duration_ms;
                  return next;
                });
}

Result<TimerSnapshot> TimerService::start_pomodoro(uint64_t duration_ms, std::optional<std::string> task_id) {
  return start(TimerPhase::Focus, duration_ms, std::move(task_id));
}

Result<TimerSnapshot> TimerService::start_single_timer(uint64_t duration_ms, std::optional<std::string> task_id) {
  return start(TimerPhase::Single, duration_ms, std::move(task_id));
}

Result<TimerSnapshot> TimerService::pause_timer() {
  return change({true, std::nullopt},
                [](const TimerSnapshot& current, const TimerSettings&, int64_t now) -> Result<TimerSnapshot> {
                  // The rule sees the settled state, so pausing after the end has passed is
                  // refused: the phase is finished by then.
                  if (current.status != TimerStatus::Running) {
                    return fail(CoreError::invalid_state("timer is not running"));
                  }
                  TimerSnapshot next = current;
                  next.status = TimerStatus::Paused;
                  // While the timer runs, remaining_ms is not kept up to date, so the live value
                  // is stored now. An end at 160000 paused at 130000 leaves 30000.
                  next.remaining_ms = static_cast<uint64_t>(time_left(current, now));
                  next.ends_at_ms.reset();
                  return next;
                });
}

Result<TimerSnapshot> TimerService::resume_timer() {
  return change({true, std::nullopt},
                [](const TimerSnapshot& current, const TimerSettings&, int64_t now) -> Result<TimerSnapshot> {
                  if (current.status != TimerStatus::Paused) {
                    return fail(CoreError::invalid_state("timer is not paused"));
                  }
                  TimerSnapshot next = current;
                  next.status = TimerStatus::Running;
                  // The end is set anew from the time left: 30000 resumed at 500000 ends at
                  // 530000. duration_ms stays, which keeps the time already run correct.
                  next.ends_at_ms = now + static_cast<int64_t>(current.remaining_ms);
                  return next;
                });
}

Result<TimerSnapshot> TimerService::reset_timer() {
  return change({true, SessionOutcome::Abandoned},
                [](const TimerSnapshot& current, const TimerSettings&, int64_t) -> Result<TimerSnapshot> {
                  // Resetting a single timer keeps the count of focus rounds; resetting from
                  // another phase starts it again at 0.
                  const uint64_t rounds = current.phase == TimerPhase::Single ? current.rounds : 0;
                  return idle_timer_state(current.focus_ms, rounds);
                });
}

Result<TimerSnapshot> TimerService::next_timer_phase() {
  return change({true, SessionOutcome::Skipped},
                [](const TimerSnapshot& current, const TimerSettings& settings, int64_t now) -> Result<TimerSnapshot> {
                  return successor_timer_state(current, settings, now);
                });
}

Result<TimerSnapshot> TimerService::extend_timer(uint64_t ms) {
  std::lock_guard lock(mutex_);
  const int64_t now = clock_->now_ms();
  auto loaded = load_timer_state();
  if (!loaded) return fail(std::move(loaded).error());
  const TimerSnapshot current = settle_timer_state(*loaded, now);

  if (!extension_ok(ms)) return fail(extension_refused());
  // The extension was bounded just before, so the sum is formed with at most an hour added. The
  // limit applies to the whole phase, not to the added part.
  if (!timer_length_ok(current.duration_ms + ms)) return fail(timer_length_refused());
  TimerSnapshot next = current;
  next.duration_ms = current.duration_ms + ms;
  switch (current.status) {
    case TimerStatus::Idle:
      return fail(CoreError::invalid_state("timer is not started"));
    case TimerStatus::Running:
      // A running phase needs only a later end; the time left follows from it.
      next.ends_at_ms = saturating_add(*current.ends_at_ms, static_cast<int64_t>(ms));
      break;
    case TimerStatus::Paused:
      next.remaining_ms = current.remaining_ms + ms;
      break;
    case TimerStatus::Finished:
      next.status = TimerStatus::Running;
      // The added time counts from now, not from the old end. A finished phase of 1500000 extended
      // by 300000 gets a length of 1800000 with 300000 left, so the 1500000 already done still
      // count as run.
      next.ends_at_ms = now + static_cast<int64_t>(ms);
      next.remaining_ms = ms;
      next.finished_at_ms.reset();
      // The reopened focus phase is no longer finished, so its round is taken back. The test for 0
      // keeps the unsigned count from wrapping.
      if (current.phase == TimerPhase::Focus && next.rounds > 0) --next.rounds;
      break;
  }
  if (auto saved = save_timer_state(next, now); !saved) return fail(std::move(saved).error());
  // A phase the driver had already stored as finished had its session
  // recorded then; one that settling finished just now had none.
  if (loaded->status == TimerStatus::Finished && loaded->finished_at_ms) {
    // Withdrawing the session keeps the longer phase from being counted twice once it ends again.
    // Finding no session to withdraw is accepted; only a store error fails the call.
    if (auto undone = sessions_->undo_last(*loaded->finished_at_ms, now); !undone) {
      return fail(std::move(undone).error());
    }
  }
  return next;
}

Result<TimerSnapshot> TimerService::set_timer_task(std::optional<std::string> task_id) {
  return change_in_place(
      [&](const TimerSnapshot& current, int64_t) -> Result<TimerSnapshot> {
        // A finished phase may still be given a task, and an empty task_id takes the task away. If
        // the phase ran out just before this call, its session is recorded from the loaded state
        // and so keeps the earlier task.
        if (current.status == TimerStatus::Idle) return fail(CoreError::invalid_state("timer is not started"));
        if (task_id && is_blank(*task_id)) return fail(CoreError::invalid_input("task id is empty"));
        TimerSnapshot next = current;
        next.task_id = task_id;
        return next;
      },
      [](const TimerSnapshot&, int64_t) -> Status { return Ok{}; });
}

Result<TimerSnapshot> TimerService::interrupt_timer(std::optional<std::string> note) {
  // Trimming comes before the cut, so white space at the front does not use up the 200 characters.
  // A note of nothing but white space becomes no note.
  if (note) {
    std::string kept = truncate_chars(trim_white_space(*note), kLongestNote);
    note = kept.empty() ? std::nullopt : std::optional<std::string>(std::move(kept));
  }
  return change_in_place(
      [](const TimerSnapshot& current, int64_t) -> Result<TimerSnapshot> {
        // Single timers pass as well, since only breaks are excluded, and a paused phase can be
        // interrupted like a running one.
        if (!is_under_way(current.status) || is_break(current.phase)) {
          return fail(CoreError::invalid_state("no focus session is going"));
        }
        // The round count survives an interruption, unlike a reset of a focus phase.
        return idle_timer_state(current.focus_ms, current.rounds);
      },
      [&](const TimerSnapshot& current, int64_t now) -> Status {
        return record_interrupted_session(current, SessionOutcome::Interrupted, std::move(note), now);
      });
}

Result<TimerSnapshot> TimerService::delay_break(int64_t ms) {
  std::lock_guard lock(mutex_);
  const int64_t now = clock_->now_ms();
  auto loaded = load_timer_state();
  if (!loaded) return fail(std::move(loaded).error());
  // This works on the state as loaded, without settling, so a break past its end that is still
  // stored as running counts as under way.
  const TimerSnapshot& current = *loaded;
  const int64_t run = time_run(current, now);

  // A negative delay becomes a huge unsigned number, -1 for example 18446744073709551615, and
  // fails the upper bound.
  const auto delay = static_cast<uint64_t>(ms);
  if (!extension_ok(delay)) return fail(extension_refused());
  if (!is_break(current.phase) || !is_under_way(current.status)) {
    return fail(CoreError::invalid_state("no break is under way"));
  }
  if (!timer_length_ok(current.focus_ms + delay)) return fail(timer_length_refused());

  TimerSnapshot next = current;
  next.status = TimerStatus::Running;
  next.phase = TimerPhase::Focus;
  next.ends_at_ms = now + ms;
  // The focus phase is reopened with its full length already behind it: 1500000 plus a delay of
  // 300000 gives 1800000 with 300000 left.
  next.duration_ms = current.focus_ms + delay;
  next.remaining_ms = delay;
  next.finished_at_ms.reset();
  next.rounds = current.rounds > 0 ? current.rounds - 1 : 0;
  if (auto saved = save_timer_state(next, now); !saved) return fail(std::move(saved).error());
  // The focus phase that ended when the break began, if it was recorded at
  // exactly that moment.
  if (auto undone = sessions_->undo_last(now - run, now); !undone) return fail(std::move(undone).error());
  return next;
}

// --- settings -----------------------------------------------------------------------

Result<TimerSettings> TimerService::load_timer_settings() {
  std::lock_guard lock(mutex_);
  return read_timer_settings();
}

Result<TimerSettings> TimerService::save_timer_settings(const TimerSettings& settings) {
  // Checking and formatting need no shared state, so they are done before the lock, and refused
  // settings leave the row and the cache alone.
  if (auto valid = validate_timer_settings(settings); !valid) return fail(std::move(valid).error());
  const std::string text = timer_settings_text(settings);

  std::lock_guard lock(mutex_);
  const int64_t now = clock_->now_ms();
  if (auto put = settings_store_->put(settings::keys::kTimerSettings, text, now); !put) {
    return fail(std::move(put).error());
  }
  // The cache follows the successful write, so it does not run ahead of the row.
  settings_ = settings;
  settings_told_ = false;  // the row reads now
  if (changed_) changed_();
  auto state = load_timer_state();
  if (!state) return fail(std::move(state).error());
  const auto focus_ms = static_cast<uint64_t>(settings.focus_ms);
  // Only an idle timer takes on the new focus length at once; a phase that is running, paused or
  // finished keeps its own. The round count is carried over.
  if (state->status == TimerStatus::Idle && state->focus_ms != focus_ms) {
    if (auto saved = save_timer_state(idle_timer_state(focus_ms, state->rounds), now); !saved) {
      return fail(std::move(saved).error());
    }
  }
  return settings;
}

// --- history ------------------------------------------------------------------------

Result<std::vector<TimerSession>> TimerService::list_sessions_since(int64_t since_ms) {
  // Neither cached row is involved, so this goes to the session store without the lock.
  return sessions_->list_since(since_ms);
}

// --- the driver thread ----------------------------------------------------------------

Result<std::optional<PhaseEnd>> TimerService::end_due_phase(PhaseEndMemory& memory) {
  std::lock_guard lock(mutex_);
  const int64_t now = clock_->now_ms();
  // With a cached state that has no end or is not due yet, the driver's call returns before any
  // store or settings are read. An end equal to now is due.
  if (state_ && (!state_->ends_at_ms || *state_->ends_at_ms > now)) return std::optional<PhaseEnd>();
  auto loaded = load_timer_state();
  if (!loaded) return fail(std::move(loaded).error());
  // The same test again, for a state that was not cached and has only now been loaded.
  if (loaded->status != TimerStatus::Running || !loaded->ends_at_ms || *loaded->ends_at_ms > now) {
    return std::optional<PhaseEnd>();
  }
  const int64_t end = *loaded->ends_at_ms;
  // The session goes in before the state is saved. If the settings or the save then fail, the
  // phase is still due at the next call, and the remembered end keeps its session from being
  // inserted twice. This requires the caller to pass the same memory each time.
  if (memory.last_recorded_end != end) {
    if (auto recorded = record_timer_session(*loaded, end, now); !recorded) return fail(std::move(recorded).error());
    memory.last_recorded_end = end;
  }
  auto settings = read_timer_settings();
  if (!settings) return fail(std::move(settings).error());

  PhaseEnd phase_end;
  phase_end.finished = settle_timer_state(*loaded, now);
  // A single timer fits neither condition, so it ends without starting anything.
  const bool starts_itself = (loaded->phase == TimerPhase::Focus && settings->auto_start_breaks) ||
                             (is_break(loaded->phase) && settings->auto_start_focus);
  phase_end.current =
      starts_itself ? successor_timer_state(phase_end.finished, *settings, now) : phase_end.finished;
  // One save covers the whole step. When the next phase starts by itself, the finished state goes
  // to the caller only and the row moves straight on to the new phase.
  if (auto saved = save_timer_state(phase_end.current, now); !saved) return fail(std::move(saved).error());
  return std::optional<PhaseEnd>(std::move(phase_end));
}

std::optional<int64_t> TimerService::ticking_end() {
  std::lock_guard lock(mutex_);
  auto settings = read_timer_settings();
  // A failed read of the settings or the state gives no ticking end, the same as ticking being
  // switched off.
  if (!settings || !settings->tick) return std::nullopt;
  auto state = load_timer_state();
  if (!state || !state->ends_at_ms) return std::nullopt;
  // Breaks do not tick, and a paused phase was already left out because it has no end.
  if (state->phase != TimerPhase::Focus && state->phase != TimerPhase::Single) return std::nullopt;
  return state->ends_at_ms;
}

}  // namespace tobri::core::timer

namespace tobri::core::timer {

Result<TimerWait> TimerService::driver_wait() {
  std::lock_guard lock(mutex_);
  auto settings = read_timer_settings();
  if (!settings) return fail(std::move(settings).error());
  auto state = load_timer_state();
  if (!state) return fail(std::move(state).error());
  TimerWait wait;
  // A wait without an end tells the driver that no phase is running. Unlike in ticking_end, read
  // errors are passed on.
  if (state->status != TimerStatus::Running || !state->ends_at_ms) return wait;
  wait.ends_at_ms = state->ends_at_ms;
  wait.ticking = settings->tick && (state->phase == TimerPhase::Focus || state->phase == TimerPhase::Single);
  return wait;
}

void TimerService::on_change(std::function<void()> listener) {
  std::lock_guard lock(mutex_);
  // A new listener replaces the one before. The lock keeps it from being swapped while a change is
  // calling it.
  changed_ = std::move(listener);
}

}  // namespace tobri::core::timer
