// The application's command table: every IPC command the pages may call,
// joined from the lists of the areas.
#include <initializer_list>
#include <vector>

#include "desktop/commands/areas.h"

namespace tobri::desktop {

const CommandTable& app_commands() {
  static const std::vector<CommandSpec> all = [] {
    std::vector<CommandSpec> specs;
    for (std::span<const CommandSpec> area : {
             shell_commands(),
             appearance_commands(),
             tasks_commands(),
             notes_commands(),
             widgets_commands(),
             timer_commands(),
             alarms_commands(),
             stats_commands(),
             sound_commands(),
         }) {
      specs.insert(specs.end(), area.begin(), area.end());
    }
    return specs;
  }();
  static const CommandTable table(all);
  return table;
}

}  // namespace tobri::desktop
