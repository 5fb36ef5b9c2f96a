// The focus timer's commands, as the timer's set-up hands them to the table
// (and its tests build a table of them).
#pragma once

#include "desktop/ipc/dispatch.h"

namespace tobri::desktop {

// The timer's command rows: reading and driving the timer, its settings,
// history, export, the custom sound's import and the sound preview.
CommandRows timer_commands();

// `timer_preview_sound` (preview_command.cpp).
CommandResult timer_preview_sound(CommandCall& call);

}  // namespace tobri::desktop
