// The appearance commands, as the appearance's set-up hands them to the
// table (and its tests build a table of them).
#pragma once

#include "desktop/ipc/dispatch.h"

namespace tobri::desktop {

// The resolved appearance, the pill and panel styles, the galdrum mode and
// the themes.
CommandRows appearance_commands();

}  // namespace tobri::desktop
