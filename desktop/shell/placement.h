// The window placement the appearance relies on: which monitor window `main`
// belongs on, sizing it from the resolved layout, and reporting that
// monitor as the current display. These stand in for the shell's full
// placement (top centre of the monitor the user chose), which takes them
// over; every caller reaches it through the names below.
#pragma once

#include <optional>

#include "framework/app.h"

namespace tobri::desktop {

inline constexpr const char* kMainWindow = "main";

// The monitor window `main` belongs on: the one it is on, or the primary
// monitor until it exists. None when no monitor holds it.
std::optional<fw::Monitor> placement_monitor(const fw::AppHandle& app);

// Main thread. Sizes window `main`, when it exists, to the layout's window
// size (logical pixels times the monitor's scale; the default panel plus 48
// and 24 before the Appearance state exists), then sets the current display to
// the monitor's id (no display for a monitor without one). With no monitor it
// logs "no monitors found; leaving window where it is"; a failed sizing
// leaves the current display as it was.
void place_main_window(const fw::AppHandle& app);

// The main-thread task a new panel size queues: places window `main` when it
// still exists.
void resize_main_window(const fw::AppHandle& app);

// For the window-event handler: `main` moved or changed scale, so its display
// may have changed; it is placed again.
void on_main_window_event(const fw::AppHandle& app, const fw::WindowEvent& event);

}  // namespace tobri::desktop
