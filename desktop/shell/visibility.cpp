// The panel's visibility: the shell fills this in.
#include "desktop/shell/visibility.h"

namespace tobri::desktop {

void end_snooze(const fw::AppHandle& /*app*/) {}

void apply_alarm_ringing_in_panel(const fw::AppHandle& /*app*/, bool /*ringing*/) {}

}  // namespace tobri::desktop
