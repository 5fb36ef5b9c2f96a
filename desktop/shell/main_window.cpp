// Creating window `main`, keeping its geometry cache fresh, and its own events.
#include "desktop/shell/main_window.h"

#include <string>
#include <vector>

#include "core/appearance/panel_style.h"
#include "core/appearance/resolved.h"
#include "desktop/appearance/appearance.h"
#include "desktop/plugins/plugins.h"
#include "desktop/shell/controller.h"
#include "desktop/shell/placement.h"
#include "desktop/shell/shutdown.h"
#include "desktop/shell/visibility.h"
#include "framework/log.h"

namespace tobri::desktop {
namespace {

constexpr std::string_view kGeometryTarget = "tobri_desktop_lib::shell::geometry";
constexpr std::string_view kMainWindowLog = "tobri_desktop_lib::shell";

}  // namespace

GeometryCache::Geometry GeometryCache::get() const {
  std::lock_guard lock(mutex_);
  return geometry_;
}

void GeometryCache::set(const Geometry& geometry) {
  std::lock_guard lock(mutex_);
  geometry_ = geometry;
  revision_.fetch_add(1, std::memory_order_release);
}

fw::WindowOptions main_window_options(double width, double height) {
  fw::WindowOptions options;
  options.label = kMainWindow;
  options.url = kMainWindowPage;
  options.title = kMainWindowTitle;
  options.width = width;
  options.height = height;
  options.decorations = false;
  options.shadow = false;
  options.transparent = true;
  options.always_on_top = true;
  options.always_on_bottom = false;
  options.skip_taskbar = true;
  options.resizable = false;
  options.visible = false;
  options.focused = false;
  return options;
}

void refresh_geometry(GeometryCache& cache, const fw::AppHandle& app) {
  const fw::Window main(app, kMainWindow);
  const auto state = main.state();
  if (!state) {
    // The position and the scale come with the same query here.
    log::warn(kGeometryTarget, "geometry refresh failed: {} {}", state.error().message, state.error().message);
    cache.set(GeometryCache::Geometry{});
    return;
  }
  cache.set(GeometryCache::Geometry{true, static_cast<double>(state->position.x),
                                    static_cast<double>(state->position.y), state->scale});
}

fw::Status create_main_window(fw::AppHandle& app) {
  double width = core::appearance::default_panel_style().width + core::appearance::kWindowExtraWidth;
  double height = core::appearance::default_panel_style().height + core::appearance::kWindowExtraHeight;
  if (const auto appearance = app.try_state<Appearance>()) {
    const auto layout = appearance->resolved().layout;
    width = layout.windowWidth;
    height = layout.windowHeight;
  }
  auto created = app.create_window(main_window_options(width, height));
  if (!created) return unexpected(std::move(created).error());
  // The collapsed pill must not catch clicks meant for what lies below.
  auto through = fw::Window(app, kMainWindow).set_click_through(true);
  // Where no compositor blends it, only what the page draws shows.
  if (through) {
    if (const auto controller = app.try_state<ShellController>()) schedule_shell_apply(*controller);
  }
  return through;
}

void remake_main_window(const fw::AppHandle& app) {
  if (is_quitting() || app.window(kMainWindow)) return;
  log::warn(kMainWindowLog, "window main was destroyed from outside; making it again");
  const auto controller = app.try_state<ShellController>();
  if (controller) {
    // The new window and its page start as set-up leaves them: the pill,
    // collapsed and letting the pointer through, without a shape yet.
    std::lock_guard lock(controller->mutex());
    PanelRecord& r = controller->record();
    r.expanded = false;
    r.pinned = false;
    r.panel_hovered = false;
    r.banner_hovered = false;
    r.peek_deadline.reset();
    r.hover_enter_since.reset();
    r.hover_leave_since.reset();
    r.remembered_foreground.reset();
    r.shape_frames.cancel();
    r.shape_frames = {};
    r.shape_spring.reset();
    r.shape_spring_at.reset();
    r.applied_shape.reset();
    r.last_applied = kFreshMainWindowBits;
  }
  fw::AppHandle handle = app;
  if (auto created = create_main_window(handle); !created) {
    log::error(kMainWindowLog, "could not make window main again: {}", created.error().message);
    return;
  }
  install_frame_guard(handle);
  place_main_window(app);
  if (const auto geometry = app.try_state<GeometryCache>()) refresh_geometry(*geometry, app);
  if (const auto visibility = app.try_state<Visibility>()) {
    // Shown again unless the panel is hidden, as at start.
    visibility->applied_visible.store(false);
    visibility->scheduled_visible.store(false);
    schedule_visibility_change(*visibility);
  }
}

void on_main_close_requested(const fw::AppHandle& app, const fw::WindowEvent& event) {
  // The window stays in both cases: its page must hear the quit and confirm it.
  if (event.prevent) event.prevent();
  const std::vector<std::string> open = app.window_labels();
  const bool last = open.size() == 1 && open.front() == kMainWindow;
  if (!last) {
    // The pill goes only with the app: a window manager's close is refused
    // while a pin, the settings window or an overlay is open.
    log::info(kMainWindowLog, "window main stays open while other windows are open");
    return;
  }
  // The last window's close is the app's exit request: the quit sequence,
  // which ends the process once the page confirms or the watchdog runs out.
  request_quit(app, QuitReason::Other);
}

void on_main_window_event(const fw::AppHandle& app, const fw::WindowEvent& event) {
  if (event.label != kMainWindow) return;
  const auto geometry = app.try_state<GeometryCache>();
  switch (event.kind) {
    case fw::WindowEventKind::CloseRequested:
      on_main_close_requested(app, event);
      break;
    case fw::WindowEventKind::Destroyed:
      remake_main_window(app);
      break;
    case fw::WindowEventKind::Moved:
      if (geometry) refresh_geometry(*geometry, app);
      break;
    case fw::WindowEventKind::ScaleChanged:
      if (geometry) refresh_geometry(*geometry, app);
      place_main_window(app);
      break;
    case fw::WindowEventKind::Unfocused:
      if (const auto controller = app.try_state<ShellController>()) {
        bool pinned = false;
        {
          std::lock_guard lock(controller->mutex());
          pinned = controller->read_record().pinned;
        }
        if (pinned && controller->hold.load() == 0) {
          log::info(kMainWindowLog, "the pinned panel lost the focus: closing it");
          set_shell_state(*controller, kCollapsed);
        }
      }
      break;
    default:
      break;
  }
}

}  // namespace tobri::desktop
