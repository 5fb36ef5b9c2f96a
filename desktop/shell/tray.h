// The tray icon "tobri-tray": a tooltip that says how to bring the panel up
// now, and a menu with the panel's main actions.
#pragma once

#include <string>

#include "framework/app.h"

namespace tobri::desktop {

class Visibility;

inline constexpr const char* kTrayId = "tobri-tray";
inline constexpr const char* kTrayAutostartItemId = "autostart";

// The tooltip for the visibility's flags and the shortcuts' labels.
std::string tray_tooltip_text(const Visibility& visibility);

// The set-up's step: the menu (its check item's mark from whether start at
// login is on; the item published as TrayAutostartItem) and the icon.
fw::Status build_tray(fw::AppHandle& app);

// A click on an item of the tray's menu.
void on_tray_menu(const fw::AppHandle& app, const std::string& id);

}  // namespace tobri::desktop
