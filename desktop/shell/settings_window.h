// The settings window.
#pragma once

#include <string>

#include "framework/app.h"

namespace tobri::desktop {

// Opens the settings window at `section` ("about", "marketplace/<id>", ...) or
// brings it forward. Callable from any thread. The window itself comes with
// the shell; until then nothing opens.
void open_settings_window(const fw::AppHandle& app, const std::string& section);

}  // namespace tobri::desktop
