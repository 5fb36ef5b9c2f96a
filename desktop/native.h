// Start-up error dialogs.
#pragma once

#include <string>

namespace tobri::desktop {

inline constexpr const char* kStartupErrorTitle = "Tobri Galdrum couldn't start";

// Shows the start-up error dialog with `message` and waits until it is closed.
void show_startup_error(const std::string& message);

}  // namespace tobri::desktop
