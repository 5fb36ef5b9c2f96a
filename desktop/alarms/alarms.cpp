// The alarms' set-up.
#include "desktop/alarms/alarms.h"

#include "desktop/alarms/commands.h"
#include "desktop/alarms/driver.h"

namespace tobri::desktop {

// Once started, the driver takes its turns on the runtime; only the command rows go back to the
// caller.
CommandRows register_alarms(fw::AppHandle& app, const std::shared_ptr<core::Core>& core) {
  start_alarm_driver(app, core);
  return alarms_commands();
}

}  // namespace tobri::desktop
