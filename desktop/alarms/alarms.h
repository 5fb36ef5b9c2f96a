// Plug-in alarms on the desktop: the alarm thread, the ringing state with its
// event, announcement and overlay window, and the alarm commands. This
// header is what other areas and the set-up may use of it.
#pragma once

#include <memory>

#include "desktop/ipc/dispatch.h"
#include "framework/app.h"

namespace tobri::core {
class Core;
}  // namespace tobri::core

namespace tobri::desktop {

// The alarms' part of the set-up: starts the alarm thread. Answers the alarm
// command rows.
CommandRows register_alarms(fw::AppHandle& app, const std::shared_ptr<core::Core>& core);
// The command rows alone, as the table joins them.
CommandRows alarms_commands();

// Brings the ringing state (event, panel, overlay, ring) in line with the
// stored alarms, after a change that other areas make (a plug-in removed).
void sync_ringing_alarms(const fw::AppHandle& app, const std::shared_ptr<core::Core>& core);

// Whether an alarm rings in the panel: the ringing state's flag, false until
// the ringing state is published. Any thread.
bool alarm_ringing_in_panel(const fw::AppHandle& app);

// Opens the alarm overlay over window `main`'s monitor while a full-screen
// alarm rings and no overlay is open. For the shell's set-up once window
// `main` exists: the alarm thread starts earlier, and a sync that finds a
// full-screen alarm ringing before window `main` exists opens no overlay.
void open_alarm_overlay_if_ringing(const fw::AppHandle& app);

}  // namespace tobri::desktop
