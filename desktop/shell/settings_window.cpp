// The settings window: created by the shell.
#include "desktop/shell/settings_window.h"

namespace tobri::desktop {

void open_settings_window(const fw::AppHandle& /*app*/, const std::string& /*section*/) {}

}  // namespace tobri::desktop
