// Start-up error dialogs: a message box with the error that blocks until the
// user closes it.
#pragma once

#include <string>

#include "framework/app.h"

namespace tobri::desktop {

inline constexpr const char* kStartupErrorTitle = "Tobri Galdrum couldn't start";

// Shows the start-up error dialog through the app's dialogs and waits until
// it is closed; logs "could not show error dialog" when it cannot be shown.
void show_startup_error(const fw::AppHandle& app, const std::string& message);
// The same before an app exists (its build failed).
void show_startup_error(const std::string& message);

}  // namespace tobri::desktop
