// TimerService, the focus timer's engine held by Core: the one timer state,
// its settings, every operation that changes them, the phase ends the driver
// thread finds, and the recording of sessions. It sends no events: whoever
// changed the timer announces the snapshot it got back.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/base/clock.h"
#include "core/base/error.h"
#include "core/settings/settings_store.h"
#include "core/timer/timer_settings.h"
#include "core/timer/timer_state.h"
#include "core/timer/timer_stores.h"

namespace tobri::core::timer {

// A phase end the driver stored: the phase as it finished, and the state
// now stored (the same, or the successor that started by itself).
struct PhaseEnd {
  TimerSnapshot finished;
  TimerSnapshot current;
};

// The driver's memory of the last phase end it recorded as a session, so a
// turn that fails after recording does not record that phase again.
struct PhaseEndMemory {
  std::optional<int64_t> last_recorded_end;
};

// What the driver waits for: the end of the running phase, if one runs (its
// end may have passed), and whether it ticks (a focus phase or single timer
// with the tick setting on).
struct TimerWait {
  std::optional<int64_t> ends_at_ms;
  bool ticking = false;
};

// A stored row of the timer that does not read (a column of another type,
// a NULL where a value belongs: an outside edit of the database): "state"
// (timer_state) or "settings" (timer.settings).
struct UnreadableTimerRow {
  std::string what;
  CoreError error;
};

// A stored state or settings row that does not read counts as none (the
// idle timer, the default settings), as a state the timer could not be in
// does, so the timer goes on working; it is read again at each use until
// it reads or a change overwrites it. Such a row is handed back once for
// the driver to warn about (take_unreadable_rows), and again only after it
// has read in between. Stored times are taken as they come: their sums and
// differences saturate at the ends of 64 bits.
class TimerService {
 public:
  TimerService(std::shared_ptr<TimerStateStore> states, std::shared_ptr<TimerSessionStore> sessions,
               std::shared_ptr<settings::SettingsStore> settings, std::shared_ptr<const Clock> clock);
  TimerService(const TimerService&) = delete;
  TimerService& operator=(const TimerService&) = delete;

  // --- operations: each takes the timer lock, reads the clock once and
  // answers the resulting state ------------------------------------------------

  // The state with a passed end shown as finished; stores nothing.
  Result<TimerSnapshot> get_timer_snapshot();
  // A focus phase of duration_ms (1 s to 24 h) that becomes the cycle's
  // focus length, or a single timer; a running or paused phase it replaces
  // is recorded abandoned. A given task id must not be blank; it is kept as sent.
  Result<TimerSnapshot> start_pomodoro(uint64_t duration_ms, std::optional<std::string> task_id);
  Result<TimerSnapshot> start_single_timer(uint64_t duration_ms, std::optional<std::string> task_id);
  Result<TimerSnapshot> pause_timer();
  Result<TimerSnapshot> resume_timer();
  // Back to an idle focus phase of the cycle's length; the rounds start
  // again unless a single timer was under way.
  Result<TimerSnapshot> reset_timer();
  // The successor, whatever the status; a running or paused phase is
  // recorded skipped.
  Result<TimerSnapshot> next_timer_phase();
  // Adds ms (1 s to 60 min) to the phase; a finished phase runs again for
  // ms, its round and its completed session taken back.
  Result<TimerSnapshot> extend_timer(uint64_t ms);

  // Attaches a task to a started timer (running, paused or finished), or
  // removes it; the time is not touched.
  Result<TimerSnapshot> set_timer_task(std::optional<std::string> task_id);
  // Ends a running or paused focus phase or single timer early: the timer
  // goes idle (rounds kept) and the phase is recorded interrupted with the
  // note, trimmed and cut to 200 characters.
  Result<TimerSnapshot> interrupt_timer(std::optional<std::string> note);
  // Puts off a running or paused break: focus runs again for ms (1 s to
  // 60 min) with a planned length of the cycle's focus length plus ms, one
  // round fewer, and the completed session that ended when the break began
  // withdrawn.
  Result<TimerSnapshot> delay_break(int64_t ms);

  // The time a snapshot has left now: for a running phase its end less the
  // clock's time, within 0 and the phase's length; otherwise what it keeps.
  int64_t time_left_now(const TimerSnapshot& snapshot) const;

  // --- settings ------------------------------------------------------------------

  // The cached settings, read once from `timer.settings` (defaults for
  // anything unreadable).
  Result<TimerSettings> load_timer_settings();
  // Checks and stores the settings, caches them, and brings an idle timer
  // to a changed focus length. Answers the record as stored.
  Result<TimerSettings> save_timer_settings(const TimerSettings& settings);

  // --- history -------------------------------------------------------------------

  // TimerSessionStore::list_since, without the timer lock.
  Result<std::vector<TimerSession>> list_sessions_since(int64_t since_ms);

  // --- the driver thread ------------------------------------------------------------

  // Looks for a running phase whose end has passed, on the cached state
  // (the store is read only when nothing is cached or the end has passed).
  // When there is one: records it completed at its planned end (unless
  // `memory` says it was recorded already), stores it finished, or its
  // successor when the settings start that by itself, and answers both.
  Result<std::optional<PhaseEnd>> end_due_phase(PhaseEndMemory& memory);
  // The end time of a running focus phase or single timer while the tick
  // setting is on; none otherwise, and when anything cannot be read.
  std::optional<int64_t> ticking_end();
  // What the driver waits for now, on the caches (read from the store when
  // nothing is cached yet).
  Result<TimerWait> driver_wait();
  // The stored rows that did not read since the last call and were not
  // handed back before (see the class comment).
  std::vector<UnreadableTimerRow> take_unreadable_rows();
  // Called after every stored change of the state or the settings, with the
  // timer lock held: it must not take it, nor wait on anything that does.
  // One listener; a second replaces the first.
  void on_change(std::function<void()> listener);

 private:
  // --- building blocks: the caller holds mutex_ --------------------------------
  Result<TimerSettings> read_timer_settings();
  Result<TimerSnapshot> load_timer_state();
  Status save_timer_state(const TimerSnapshot& state, int64_t now);
  Status record_timer_session(const TimerSnapshot& state, int64_t ended_at, int64_t now);
  Status record_interrupted_session(const TimerSnapshot& state, SessionOutcome outcome,
                                    std::optional<std::string> note, int64_t now);

  struct Change;
  template <class Rule>
  Result<TimerSnapshot> change(const Change& how, Rule rule);
  template <class Rule, class LastStep>
  Result<TimerSnapshot> change_in_place(Rule rule, LastStep last_step);
  Result<TimerSnapshot> start(TimerPhase phase, uint64_t duration_ms, std::optional<std::string> task_id);

  const std::shared_ptr<TimerStateStore> states_;
  const std::shared_ptr<TimerSessionStore> sessions_;
  const std::shared_ptr<settings::SettingsStore> settings_store_;
  const std::shared_ptr<const Clock> clock_;

  // The timer lock. It guards the two caches below and is held by every
  // operation from reading the state to its last write, so no thread sees or
  // stores a state in between. The store lock is taken inside it, never the
  // other way round; no event, window or sound is touched while it is held.
  std::mutex mutex_;
  std::optional<TimerSnapshot> state_;      // empty until first loaded
  std::optional<TimerSettings> settings_;   // empty until first read
  std::function<void()> changed_;           // the on_change listener
  // A row that did not read: added to unreadable_ the first time, and told_
  // set until the row reads again.
  void unreadable_row(const char* what, bool& told, const CoreError& error);
  bool state_told_ = false;
  bool settings_told_ = false;
  std::vector<UnreadableTimerRow> unreadable_;
};

}  // namespace tobri::core::timer
