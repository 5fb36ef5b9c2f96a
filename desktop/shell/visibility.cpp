// The panel's visibility: the shell fills this in.
#include "desktop/shell/visibility.h"

namespace tobri::desktop {

void end_snooze(const fw::AppHandle& /*app*/) {}

}  // namespace tobri::desktop
