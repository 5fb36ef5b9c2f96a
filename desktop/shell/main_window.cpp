// Creating and placing window `main`, and keeping its geometry cache fresh.
#include "desktop/shell/main_window.h"

#include "core/appearance/panel_style.h"
#include "core/appearance/resolved.h"
#include "desktop/appearance/appearance.h"
#include "desktop/shell/placement.h"
#include "framework/log.h"

namespace tobri::desktop {
namespace {

constexpr std::string_view kMainWindowLog = "tobri_desktop_lib::shell";
constexpr std::string_view kGeometryTarget = "tobri_desktop_lib::shell::geometry";

// Puts window `main` at the top centre of the monitor it belongs on.
void position_main_window(const fw::AppHandle& app) {
  auto main = app.window(kMainWindow);
  if (!main) return;
  const auto monitor = placement_monitor(app);
  const auto state = main->state();
  if (!monitor || !state) return;
  const fw::Point at = top_centre(*monitor, state->size);
  if (state->position.x != at.x || state->position.y != at.y) {
    if (auto moved = main->set_position(at); !moved) {
      log::warn(kMainWindowLog, "could not place window main: {}", moved.error().message);
    }
  }
}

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

fw::Point top_centre(const fw::Monitor& monitor, fw::Size size) {
  const int64_t spare = int64_t{monitor.bounds.width} - int64_t{size.width};
  return fw::Point{static_cast<int32_t>(monitor.bounds.x + spare / 2), monitor.bounds.y};
}

void refresh_geometry(GeometryCache& cache, const fw::AppHandle& app) {
  const fw::Window main(app, kMainWindow);
  const auto state = main.state();
  if (!state) {
    // The scale comes with the same query as the position here.
    log::warn(kGeometryTarget, "geometry refresh failed: {} {}", state.error().message, state.error().message);
    cache.set(GeometryCache::Geometry{});
    return;
  }
  cache.set(GeometryCache::Geometry{true, static_cast<double>(state->position.x),
                                    static_cast<double>(state->position.y), state->scale});
}

fw::Status create_main_window(fw::AppHandle& app, const std::shared_ptr<core::Core>& /*core*/) {
  double width = core::appearance::default_panel_style().width + core::appearance::kWindowExtraWidth;
  double height = core::appearance::default_panel_style().height + core::appearance::kWindowExtraHeight;
  if (const auto appearance = app.try_state<Appearance>()) {
    const auto layout = appearance->resolved().layout;
    width = layout.windowWidth;
    height = layout.windowHeight;
  }
  auto created = app.create_window(main_window_options(width, height));
  if (!created) return unexpected(std::move(created).error());
  fw::Window main(app, kMainWindow);
  // The collapsed pill must not catch clicks meant for what lies below.
  if (auto through = main.set_click_through(true); !through) return through;

  place_main_window(app);
  position_main_window(app);

  auto geometry = std::make_shared<GeometryCache>();
  refresh_geometry(*geometry, app);
  app.manage(geometry);

  // Hidden until placed.
  if (auto shown = main.show(); !shown) {
    log::warn(kMainWindowLog, "could not show window main: {}", shown.error().message);
  }
  return Ok{};
}

void on_shell_window_event(const fw::AppHandle& app, const fw::WindowEvent& event) {
  if (event.label != kMainWindow) return;
  const auto geometry = app.try_state<GeometryCache>();
  switch (event.kind) {
    case fw::WindowEventKind::Moved:
      if (geometry) refresh_geometry(*geometry, app);
      // The window may now be on another display.
      on_main_window_event(app, event);
      break;
    case fw::WindowEventKind::ScaleChanged:
      if (geometry) refresh_geometry(*geometry, app);
      place_main_window(app);
      position_main_window(app);
      break;
    default:
      break;
  }
}

}  // namespace tobri::desktop
