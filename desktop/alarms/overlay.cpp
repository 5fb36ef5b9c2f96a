// Opening, placing and closing the alarm overlay window.
#include "desktop/alarms/overlay.h"

#include "framework/log.h"

namespace tobri::desktop {
namespace {

constexpr std::string_view kAlarmOverlayLog = "tobri_desktop_lib::shell::alarm_overlay";

// The monitor the overlay covers: window `main`'s current one; none while
// there is no window `main`.
std::optional<fw::Monitor> overlay_monitor(const fw::AppHandle& app) {
  if (auto main = app.window("main")) return main->current_monitor();
  return std::nullopt;
}

}  // namespace

fw::WindowOptions alarm_overlay_options(const fw::Monitor& monitor) {
  // The bounds are physical pixels and the options take logical ones, hence the division: 3840 by
  // 2160 at scale 2 becomes 1920 by 1080. A scale of zero or less counts as 1, which avoids
  // dividing by zero.
  const double scale = monitor.scale > 0 ? monitor.scale : 1.0;
  fw::WindowOptions o;
  o.label = kAlarmOverlayLabel;
  o.url = "alarm-overlay.html";
  o.title = "Alarm";
  o.x = monitor.bounds.x / scale;
  o.y = monitor.bounds.y / scale;
  o.width = monitor.bounds.width / scale;
  o.height = monitor.bounds.height / scale;
  o.visible = false;
  o.focused = false;
  o.resizable = false;
  o.decorations = false;
  o.transparent = true;
  o.shadow = false;
  o.always_on_top = true;
  o.skip_taskbar = true;
  return o;
}

void place_alarm_overlay(const fw::Window& window, const std::optional<fw::Rect>& bounds) {
  // A failed move or resize is only logged and the window is still shown, since a badly placed
  // alarm is better than an unseen one.
  if (bounds) {
    if (auto moved = window.set_position({bounds->x, bounds->y}); !moved) {
      log::warn(kAlarmOverlayLog, "alarm overlay placement failed: {}", moved.error().message);
    }
    if (auto sized = window.set_size({bounds->width, bounds->height}); !sized) {
      log::warn(kAlarmOverlayLog, "alarm overlay placement failed: {}", sized.error().message);
    }
  }
  // A window that stayed hidden would keep its label, and the next open would find it instead of
  // creating a new one; so it is closed.
  if (auto shown = window.show(); !shown) {
    log::error(kAlarmOverlayLog, "could not show alarm overlay: {}", shown.error().message);
    (void)window.close();
    return;
  }
  // Asked for only after the window is shown; a refusal leaves the overlay visible, so it is
  // logged as information only.
  if (auto focused = window.set_focus(); !focused) {
    log::info(kAlarmOverlayLog, "alarm overlay not focused: {}", focused.error().message);
  }
}

void open_alarm_overlay(const fw::AppHandle& app) {
  // The label allows one overlay at a time. One that is already open is passed no bounds, so it
  // keeps its place and size.
  if (auto existing = app.window(kAlarmOverlayLabel)) {
    place_alarm_overlay(*existing, std::nullopt);
    return;
  }
  const std::optional<fw::Monitor> monitor = overlay_monitor(app);
  if (!monitor) {
    log::warn(kAlarmOverlayLog, "alarm overlay: no monitor for the tobri");
    return;
  }
  auto created = app.create_window(alarm_overlay_options(*monitor));
  if (!created) {
    log::error(kAlarmOverlayLog, "could not open alarm overlay: {}", created.error().message);
    return;
  }
  // Sets the monitor's bounds again, now unscaled in physical pixels, and only then shows the
  // window, which was created hidden.
  place_alarm_overlay(*created, monitor->bounds);
}

void close_alarm_overlay(const fw::AppHandle& app) {
  auto existing = app.window(kAlarmOverlayLabel);
  // Having no overlay is an ordinary case, so repeated calls do nothing and log nothing.
  if (!existing) return;
  if (auto closed = existing->close(); !closed) {
    log::warn(kAlarmOverlayLog, "could not close alarm overlay: {}", closed.error().message);
  }
}

}  // namespace tobri::desktop
