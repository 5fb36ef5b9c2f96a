// Placing window `main` for the appearance.
#include "desktop/shell/placement.h"

#include <cmath>

#include "core/appearance/panel_style.h"
#include "core/appearance/resolved.h"
#include "desktop/appearance/appearance.h"
#include "framework/log.h"

namespace tobri::desktop {
namespace {

using namespace core::appearance;

constexpr std::string_view kPlacementLog = "tobri_desktop_lib::shell";

}  // namespace

std::optional<fw::Monitor> placement_monitor(const fw::AppHandle& app) {
  if (auto main = app.window(kMainWindow)) return main->current_monitor();
  return app.primary_monitor();
}

void place_main_window(const fw::AppHandle& app) {
  const auto appearance = app.try_state<Appearance>();
  double width = default_panel_style().width + kWindowExtraWidth;
  double height = default_panel_style().height + kWindowExtraHeight;
  if (appearance) {
    const AppearanceLayout layout = appearance->resolved().layout;
    width = layout.windowWidth;
    height = layout.windowHeight;
  }

  const auto monitor = placement_monitor(app);
  if (!monitor) {
    log::warn(kPlacementLog, "no monitors found; leaving window where it is");
    return;
  }
  if (auto main = app.window(kMainWindow)) {
    const fw::Size size{static_cast<uint32_t>(std::lround(width * monitor->scale)),
                        static_cast<uint32_t>(std::lround(height * monitor->scale))};
    auto state = main->state();
    if (!state) return;
    if (state->size.width != size.width || state->size.height != size.height) {
      if (auto sized = main->set_size(size); !sized) return;
    }
  }
  if (!appearance) return;
  std::optional<DisplayEntry> display;
  if (!monitor->id.empty()) display = make_display_entry(monitor->id);
  refresh_appearance(*appearance, appearance_change::SetDisplay{std::move(display)});
}

void resize_main_window(const fw::AppHandle& app) {
  if (app.window(kMainWindow)) place_main_window(app);
}

void on_main_window_event(const fw::AppHandle& app, const fw::WindowEvent& event) {
  if (event.label != kMainWindow) return;
  if (event.kind == fw::WindowEventKind::Moved || event.kind == fw::WindowEventKind::ScaleChanged) {
    place_main_window(app);
  }
}

}  // namespace tobri::desktop
