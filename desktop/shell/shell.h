// The shell: window `main` with its placement and geometry, the panel's
// visibility, the settings window, the quit sequence and the end of the
// desktop session. This header is what other areas and the set-up may use of
// it; it declares the shell's entry and offers the shell's headers whose
// names other areas call.
#pragma once

#include <memory>

#include "desktop/ipc/dispatch.h"
#include "desktop/shell/device_labels.h"
#include "desktop/shell/main_window.h"
#include "desktop/shell/placement.h"
#include "desktop/shell/session_end.h"
#include "desktop/shell/settings_window.h"
#include "desktop/shell/shutdown.h"
#include "desktop/shell/visibility.h"
#include "framework/app.h"

namespace tobri::core {
class Core;
}  // namespace tobri::core

namespace tobri::desktop {

// The shell's part of the set-up, on the main thread after the appearance
// published its state: creates, places and shows window `main` and publishes
// its geometry cache (create_main_window). Answers the shell's command rows,
// or the failure to create the window.
fw::Result<CommandRows> register_shell(fw::AppHandle& app, const std::shared_ptr<core::Core>& core);

// The set-up's last steps: the quit sequence starts when the desktop session
// ends, and when a quit signal arrives (a failure to watch for those is
// logged as a warning).
void watch_quit_requests(fw::AppHandle& app);

}  // namespace tobri::desktop
