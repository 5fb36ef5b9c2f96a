// The shell: window `main` with its placement and geometry, the panel's
// visibility, the settings window, the quit sequence and the end of the
// desktop session. This header is what other areas and the set-up may use of
// it; it declares the shell's entry and offers the shell's headers whose
// names other areas call.
#pragma once

#include <memory>

#include "desktop/ipc/dispatch.h"
#include "desktop/shell/autostart.h"
#include "desktop/shell/break_overlay.h"
#include "desktop/shell/controller.h"
#include "desktop/shell/device_labels.h"
#include "desktop/shell/hotkey.h"
#include "desktop/shell/hover.h"
#include "desktop/shell/main_window.h"
#include "desktop/shell/placement.h"
#include "desktop/shell/popups.h"
#include "desktop/shell/session_end.h"
#include "desktop/shell/settings_window.h"
#include "desktop/shell/shutdown.h"
#include "desktop/shell/tray.h"
#include "desktop/shell/visibility.h"
#include "desktop/shell/window_events.h"
#include "framework/app.h"

namespace tobri::core {
class Core;
}  // namespace tobri::core

namespace tobri::desktop {

// The shell's first states, on the main thread before the appearance
// publishes its own: the panel controller with the stored look over
// maximized windows, and the monitor preference.
void publish_shell_states(fw::AppHandle& app, const std::shared_ptr<core::Core>& core);

// The rest of the shell's set-up, on the main thread after the appearance
// published its state: window `main` created hidden, letting the pointer
// through and placed; the visibility; the geometry cache; the first
// visibility change, which shows window `main` unless the panel is hidden;
// the hover and screen watches. Answers the shell's command rows, or the
// failure to create window `main` or to make it let the pointer through.
fw::Result<CommandRows> register_shell(fw::AppHandle& app, const std::shared_ptr<core::Core>& core);
// The command rows alone, as the table joins them.
CommandRows shell_commands();

// The set-up's last steps: the quit sequence starts when the desktop session
// ends, and when a quit signal arrives (a failure to watch for those is
// logged as a warning).
void watch_quit_requests(fw::AppHandle& app);

}  // namespace tobri::desktop
