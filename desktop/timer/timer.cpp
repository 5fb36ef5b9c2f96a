// The timer's set-up.
#include "desktop/timer/timer.h"

#include "desktop/timer/commands.h"
#include "desktop/timer/driver.h"

namespace tobri::desktop {

// Hands the app a shared sounds folder before the driver starts, so the folder is already managed
// when the driver's first turn comes.
CommandRows register_timer(fw::AppHandle& app, const std::shared_ptr<core::Core>& core,
                           const std::filesystem::path& data_dir) {
  (void)app.manage(std::make_shared<sound::SoundsFolder>(data_dir / "sounds"));
  start_timer_driver(app, core);
  return timer_commands();
}

}  // namespace tobri::desktop
