// The plug-in commands' rows (commands.cpp), joined by register_plugins.
#pragma once

#include "desktop/ipc/dispatch.h"

namespace tobri::desktop {

CommandRows plugin_command_rows();

}  // namespace tobri::desktop
