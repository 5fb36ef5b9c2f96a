// The panel's visibility: hidden, snoozed, covered by a full-screen window.
#pragma once

#include "framework/app.h"

namespace tobri::desktop {

// Brings the panel up on a second start of the program: expanded and pinned,
// a running snooze ended, the hidden state cleared. Does nothing until the
// shell has published its states.
void end_snooze(const fw::AppHandle& app);

}  // namespace tobri::desktop
