// The application's command table: every IPC command the pages may call, by
// area, with its mode.
#include <array>

#include "desktop/dispatch.h"

namespace tobri::desktop {

const CommandTable& app_commands() {
  static constexpr std::array<CommandSpec, 0> kCommands{};
  static const CommandTable table(kCommands);
  return table;
}

}  // namespace tobri::desktop
