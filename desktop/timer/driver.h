// The timer driver: a task on the runtime (the turns of `tobri-timer`).
// While a phase runs it looks every 500 ms, and at the phase's end time,
// whether the phase has ended: then it records it, stores the finished state
// or the next phase when that starts by itself, plays the end sound,
// announces the change and shows the toast. It clicks at each whole second
// left while a focus phase or single timer runs with the tick on. While
// nothing runs it sleeps; every stored change of the timer or its settings
// wakes it to plan again. Also the toast's buttons: "+5 min" and
// "Start break" / "Start focus".
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "core/core_state.h"
#include "core/timer/timer_service.h"
#include "framework/app.h"
#include "framework/log_repeats.h"
#include "framework/notifications.h"

namespace tobri::desktop {

// The id of the timer's toast; a new one replaces the one still shown.
inline constexpr const char* kTimerToastId = "timer";
// The toast's button ids.
inline constexpr const char* kToastNext = "next";
inline constexpr const char* kToastExtend = "extend";

// The toast for a phase end: by the phase that ended and whether the next
// one started by itself.
fw::Notification timer_toast(const core::timer::PhaseEnd& phase_end);

// The first turn comes this long after the start; a turn that could not
// read or store the timer is tried again this long after; and while a phase
// runs the driver looks at least this often. The waits are measured on the
// monotonic clock, which stands still during a suspend while the wall clock
// (the phase's end time) goes on, and which a change of the system's clock
// does not move: so a phase that ended meanwhile is acted on within a turn.
inline constexpr std::chrono::milliseconds kTimerTurn{500};

// One driver: the application, its identifier (the toast's app id) and its
// own reference to Core. Turns run one at a time. The tick counts whole
// seconds on the wall reading of the application's time source.
class TimerDriver {
 public:
  TimerDriver(fw::AppHandle app, std::string app_id, std::shared_ptr<core::Core> core);

  // One turn: the phase end, if any, then the tick.
  void turn();
  // One run of the driver's task: the turn when it is due (its planned time,
  // or a phase end that has come), else only what a change asks for (the
  // tick forgets a timer that no longer ticks); then a warning for each
  // stored row of the timer that did not read (once per damaged row).
  // Answers the wall time (Unix ms) of the next turn, or none while nothing
  // is due.
  std::optional<int64_t> wake();
  // The first turn's time (Unix ms), before the first run.
  void first_turn_at(int64_t at) { planned_ = at; }

 private:
  // The next turn's time as the timer stands, from `now`.
  std::optional<int64_t> plan(int64_t now);

  void phase_end_actions(const core::timer::PhaseEnd& phase_end);
  void tick_step();

  fw::AppHandle app_;
  std::string app_id_;  // names the toasts' sender where the system asks for one
  std::shared_ptr<core::Core> core_;
  core::timer::PhaseEndMemory memory_;
  bool ticking_last_turn_ = false;  // the tick's memory
  int64_t last_whole_second_ = 0;
  std::optional<int64_t> planned_;  // the next turn's time, as last planned
  // "timer tick failed: {}", held to a line a minute while the turn fails
  // again every 500 ms (a full disk, a table that cannot be read).
  log::RepeatedFailure tick_failure_;
};

// A click on the timer's toast: "next" moves to the next phase, "extend"
// adds five minutes (and announces the new state); the body or anything else
// brings the panel back. A refused operation is logged and nothing else
// happens.
void on_timer_toast_action(const fw::AppHandle& app, const std::shared_ptr<core::Core>& core,
                           const std::string& action);

// Sends clicks on the timer's toast to on_timer_toast_action.
uint64_t listen_for_timer_toasts(const fw::AppHandle& app, std::shared_ptr<core::Core> core);

// The set-up's step: listens for toast clicks and runs the driver on the
// runtime's blocking pool: the first turn 500 ms from now, then each turn
// when due and a run at each change of the timer, until the first run that
// finds the process quitting. Answers the driver's task.
fw::TimedTask start_timer_driver(fw::AppHandle& app, const std::shared_ptr<core::Core>& core);

}  // namespace tobri::desktop
