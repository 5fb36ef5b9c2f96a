// The panel's visibility: hidden, snoozed, covered by a full-screen window.
#pragma once

#include "framework/app.h"

namespace tobri::desktop {

// Brings the panel up on a second start of the program: expanded and pinned,
// a running snooze ended, the hidden state cleared. Does nothing until the
// shell has published its states.
void end_snooze(const fw::AppHandle& app);

// The panel's side of an alarm that starts or stops ringing in it (the alarm
// driver calls it when ALARM_RINGING_IN_PANEL, desktop/alarms/ringing.h,
// changed). Once the shell's Visibility state exists: when the ringing
// stopped while the panel is hidden or snoozed, the panel is first collapsed
// and unpinned; then the visibility change is scheduled, so window `main`
// shows while an alarm rings in it (the hidden rule is false while the flag
// is set) and takes the user's visibility back afterwards. Does nothing
// until the shell has published its states.
void apply_alarm_ringing_in_panel(const fw::AppHandle& app, bool ringing);

}  // namespace tobri::desktop
