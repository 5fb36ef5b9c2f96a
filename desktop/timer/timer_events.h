// The focus timer's events: "timer://changed" with the whole snapshot after
// any change, and "timer://finished" with the phase that ended and the state
// that followed it. Both go to every window and in-process listener; a
// failed emit is logged and never reaches the caller.
#pragma once

#include "core/timer/timer_state.h"
#include "framework/app.h"

namespace tobri::desktop {

inline constexpr const char* kTimerChangedEvent = "timer://changed";
inline constexpr const char* kTimerFinishedEvent = "timer://finished";

// `snapshot` is the JSON form of a TimerSnapshot.
void emit_timer_changed(const fw::AppHandle& app, const fw::Json& snapshot);
void emit_timer_changed(const fw::AppHandle& app, const core::timer::TimerSnapshot& snapshot);
// {"finished": <snapshot>, "current": <snapshot>}.
void emit_timer_finished(const fw::AppHandle& app, const core::timer::TimerSnapshot& finished,
                         const core::timer::TimerSnapshot& current);

}  // namespace tobri::desktop
