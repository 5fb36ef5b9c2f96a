// Window events by label: each window of the app has its own handler, found
// by its exact label or by the start of its label (one handler for a family
// of windows such as the pinned widgets'). Events of a window no row names
// are dropped.
#pragma once

#include <optional>
#include <string_view>

#include "framework/app.h"

namespace tobri::desktop {

using WindowEventRoute = void (*)(const fw::AppHandle& app, const fw::WindowEvent& event);

struct WindowEventRow {
  std::string_view label;  // the exact label, or the start of it when `prefix`
  bool prefix = false;
  WindowEventRoute handler = nullptr;
};

// The handler of a window's events: the exact row first, then the longest
// prefix row; none when no row names the label.
std::optional<WindowEventRoute> window_event_route(std::string_view label);

// The framework's window-event handler: hands each event to its route.
void route_window_event(const fw::AppHandle& app, const fw::WindowEvent& event);

}  // namespace tobri::desktop
