// The shell area's commands.
#include <array>

#include "desktop/commands/areas.h"
#include "desktop/shutdown.h"

namespace tobri::desktop {

std::span<const CommandSpec> shell_commands() {
  static constexpr std::array kCommands{
      sync_command("shell_quit", shell_quit),
  };
  return kCommands;
}

}  // namespace tobri::desktop
