// The settings window: one window labelled "settings" with the settings
// page, opened on demand at an optional section, or brought to the front
// (and told the section) when it is open already.
#pragma once

#include <string>
#include <string_view>

#include "desktop/ipc/dispatch.h"
#include "framework/app.h"

namespace tobri::desktop {

inline constexpr const char* kSettingsWindow = "settings";
inline constexpr const char* kSettingsNavigateEvent = "settings://navigate";
inline constexpr std::size_t kMaxSectionLength = 120;

// A section names a place in the settings page: 1 to 120 bytes of a-z, 0-9,
// "-", "." and "/".
bool is_settings_section(std::string_view section);

// The options of a new settings window at `section` ("" for none).
fw::WindowOptions settings_window_options(const std::string& section);

// Opens the settings window at `section` ("about", "marketplace/<id>", ...;
// "" or a text that is no section: none) or brings it to the front, sending
// an accepted section to its page as "settings://navigate". Callable from
// any thread; failures are logged, never returned.
void open_settings_window(const fw::AppHandle& app, const std::string& section);

// settings_open {page?}: null.
fw::Task<CommandResult> settings_open(CommandCall call);

}  // namespace tobri::desktop
