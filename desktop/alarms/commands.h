// The alarm commands, as the alarms' set-up hands them to the table.
#pragma once

#include "desktop/ipc/dispatch.h"

namespace tobri::desktop {

// The list of ringing plug-in alarms, and done, dismiss and snooze of one.
CommandRows alarms_commands();

}  // namespace tobri::desktop
