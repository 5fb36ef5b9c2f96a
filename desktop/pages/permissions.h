// The page command permissions of the app's windows: which of the framework's
// built-in commands each window may call. Every window (`main`, `settings`,
// `break-overlay`, `alarm-overlay` and the pinned widgets `pin-<widget id>`)
// gets the framework's read-only and event set and may open ordinary links;
// only `settings` may destroy itself and only pinned widgets may start a
// resize drag. Dialogs, clipboard, shortcuts, start with the system, updates
// and logging are never open to pages.
#pragma once

#include "framework/acl.h"

namespace tobri::desktop::pages {

// The 96 entries.
fw::CommandPermissions page_command_permissions();

}  // namespace tobri::desktop::pages
