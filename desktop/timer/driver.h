// The timer driver: a repeating task on the runtime (the turns of
// `tobri-timer`), which every 500 ms ends a running phase whose time is up
// (recording it, storing the finished state or the next phase when that
// starts by itself), then plays the end sound, announces the change and shows
// the toast; and which clicks once a second while a focus phase or single
// timer runs with the tick on. Also the toast's buttons: "+5 min" and
// "Start break" / "Start focus".
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "core/core_state.h"
#include "core/timer/timer_service.h"
#include "framework/app.h"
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

// The time between two turns.
inline constexpr std::chrono::milliseconds kTimerTurn{500};

// One driver: the application, its identifier (the toast's app id) and its
// own reference to Core. Turns run one at a time. The tick counts whole
// seconds on the wall reading of the application's time source.
class TimerDriver {
 public:
  TimerDriver(fw::AppHandle app, std::string app_id, std::shared_ptr<core::Core> core);

  // One turn: the phase end, if any, then the tick.
  void turn();

 private:
  void phase_end_actions(const core::timer::PhaseEnd& phase_end);
  void tick_step();

  fw::AppHandle app_;
  std::string app_id_;  // names the toasts' sender where the system asks for one
  std::shared_ptr<core::Core> core_;
  core::timer::PhaseEndMemory memory_;
  bool ticking_last_turn_ = false;  // the tick's memory
  int64_t last_whole_second_ = 0;
};

// A click on the timer's toast: "next" moves to the next phase, "extend"
// adds five minutes (and announces the new state); the body or anything else
// brings the panel back. A refused operation is logged and nothing else
// happens.
void on_timer_toast_action(const fw::AppHandle& app, const std::shared_ptr<core::Core>& core,
                           const std::string& action);

// Sends clicks on the timer's toast to on_timer_toast_action.
uint64_t listen_for_timer_toasts(const fw::AppHandle& app, std::shared_ptr<core::Core> core);

// The set-up's step: listens for toast clicks and runs a turn every 500 ms
// on the runtime's blocking pool (the first one 500 ms from now), until the
// first turn that finds the process quitting. Answers the turns' task.
fw::TimedTask start_timer_driver(fw::AppHandle& app, const std::shared_ptr<core::Core>& core);

}  // namespace tobri::desktop
