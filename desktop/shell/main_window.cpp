// Creating window `main`, and keeping its geometry cache fresh.
#include "desktop/shell/main_window.h"

#include "core/appearance/panel_style.h"
#include "core/appearance/resolved.h"
#include "desktop/appearance/appearance.h"
#include "desktop/shell/controller.h"
#include "desktop/shell/placement.h"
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

void on_main_window_event(const fw::AppHandle& app, const fw::WindowEvent& event) {
  if (event.label != kMainWindow) return;
  const auto geometry = app.try_state<GeometryCache>();
  switch (event.kind) {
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
          pinned = controller->record().pinned;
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
