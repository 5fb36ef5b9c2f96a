// The window `alarm-overlay`: one transparent, undecorated, always-on-top
// window over the whole monitor of the panel while a full-screen alarm
// rings. Failures are logged here and never reported to the caller.
#pragma once

#include <optional>

#include "framework/app.h"

namespace tobri::desktop {

inline constexpr const char* kAlarmOverlayLabel = "alarm-overlay";

// The overlay's creation options over a monitor: the whole monitor (not its
// work area), hidden until placed.
fw::WindowOptions alarm_overlay_options(const fw::Monitor& monitor);

// Moves and sizes the window to `bounds` (physical pixels) when given, then
// shows and focuses it; a window that cannot be shown is closed.
void place_alarm_overlay(const fw::Window& window, const std::optional<fw::Rect>& bounds);

// Shows and focuses the overlay again when it exists; otherwise creates it
// over the monitor of window `main` and places it there. Without window
// `main` or its monitor it opens none and logs so.
void open_alarm_overlay(const fw::AppHandle& app);

// Closes the overlay when it exists.
void close_alarm_overlay(const fw::AppHandle& app);

}  // namespace tobri::desktop
