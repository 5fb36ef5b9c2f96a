// The shell's set-up: window `main` and its states, the shell's commands, and
// the watch for the ways a quit is asked for.
#include "desktop/shell/shell.h"

#include <array>

#include "framework/log.h"

namespace tobri::desktop {

fw::Result<CommandRows> register_shell(fw::AppHandle& app, const std::shared_ptr<core::Core>& core) {
  if (auto created = create_main_window(app, core); !created) return unexpected(std::move(created).error());
  static constexpr std::array kCommands{
      sync_command("shell_quit", shell_quit),
  };
  return CommandRows(kCommands);
}

void watch_quit_requests(fw::AppHandle& app) {
  watch_session_end(app);
  if (auto watching = watch_quit_signals(app); !watching) {
    log::warn("tobri_desktop_lib::shutdown::hooks", "could not watch for quit signals: {}", watching.error().message);
  }
}

}  // namespace tobri::desktop
