// The table of window-event routes.
#include "desktop/shell/window_events.h"

#include <array>

#include "desktop/shell/main_window.h"
#include "desktop/shell/pins.h"
#include "desktop/shell/shutdown.h"

namespace tobri::desktop {
namespace {

// One row per window or family of windows.
constexpr std::array kWindowEventRows{
    WindowEventRow{"main", false, on_main_window_event},
    WindowEventRow{kPinLabelPrefix, true, on_pin_window_event},
};

}  // namespace

std::optional<WindowEventRoute> window_event_route(std::string_view label) {
  for (const auto& row : kWindowEventRows) {
    if (!row.prefix && row.label == label) return row.handler;
  }
  std::optional<WindowEventRoute> best;
  std::size_t best_length = 0;
  for (const auto& row : kWindowEventRows) {
    if (row.prefix && label.size() > row.label.size() && label.substr(0, row.label.size()) == row.label &&
        row.label.size() >= best_length) {
      best = row.handler;
      best_length = row.label.size();
    }
  }
  return best;
}

void route_window_event(const fw::AppHandle& app, const fw::WindowEvent& event) {
  // A page that listened for the quit and went with its window says no more.
  if (event.kind == fw::WindowEventKind::Destroyed) quit_sequence().window_gone(app, event.label);
  if (const auto route = window_event_route(event.label)) (*route)(app, event);
}

}  // namespace tobri::desktop
