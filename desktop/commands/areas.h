// The command lists of the areas. Each area's module defines its list; the
// table joins them.
#pragma once

#include <span>

#include "desktop/ipc/dispatch.h"

namespace tobri::desktop {

// One line per area, in the order the table lists them.
std::span<const CommandSpec> shell_commands();
std::span<const CommandSpec> appearance_commands();
std::span<const CommandSpec> tasks_commands();
std::span<const CommandSpec> notes_commands();
std::span<const CommandSpec> widgets_commands();
std::span<const CommandSpec> timer_commands();
std::span<const CommandSpec> alarms_commands();
std::span<const CommandSpec> stats_commands();
std::span<const CommandSpec> sound_commands();

}  // namespace tobri::desktop
