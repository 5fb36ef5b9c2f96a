// The break overlay window.
#include "desktop/shell/break_overlay.h"

#include <atomic>

#include "core/core_state.h"
#include "desktop/shell/placement.h"
#include "framework/log.h"

namespace tobri::desktop {
namespace {

// Opens, keeps or destroys the break window according to each snapshot the timer sends.
// on_break_timer_changed decides from the snapshot, the timer setting and the dismissed flag, then
// calls show_break_overlay or hide_break_overlay. break_overlay_hide sets the flag and the first
// snapshot that is no break clears it, so a dismissal outlasts pausing and resuming.
constexpr std::string_view kBreakOverlayLog = "tobri_desktop_lib::shell::break_overlay";
// What the timer sends with its snapshot whenever its state changes.
constexpr const char* kTimerChanged = "timer://changed";

// The user dismissed the overlay during the current break. Not stored.
std::atomic<bool> break_overlay_dismissed{false};

bool text_is(const Json& object, const char* key, std::initializer_list<std::string_view> values) {
  // A missing key or a value that is not a string matches nothing; the type check must come first,
  // since get_ref throws on another type.
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return false;
  const auto& text = it->get_ref<const std::string&>();
  for (const auto value : values) {
    if (text == value) return true;
  }
  return false;
}

void destroy_break_overlay(const fw::Window& window) {
  if (auto destroyed = window.destroy(); !destroyed) {
    log::warn(kBreakOverlayLog, "could not close break overlay: {}", destroyed.error().message);
  }
}

// Moves and sizes the window to `rect` when given, then shows and focuses it;
// a window that cannot be shown is destroyed.
void place_break_overlay(const fw::Window& window, const std::optional<fw::Rect>& rect) {
  if (rect) {
    auto placed = window.set_position({rect->x, rect->y});
    // The size is tried only if the move succeeded, and `placed` keeps the first failure. The
    // window is shown even then.
    if (placed) placed = window.set_size({rect->width, rect->height});
    if (!placed) log::warn(kBreakOverlayLog, "break overlay placement failed: {}", placed.error().message);
  }
  if (auto shown = window.show(); !shown) {
    log::error(kBreakOverlayLog, "could not show break overlay: {}", shown.error().message);
    // A hidden window left behind would be found by the next break snapshot and shown without
    // being placed again.
    destroy_break_overlay(window);
    return;
  }
  if (auto focused = window.set_focus(); !focused) {
    log::info(kBreakOverlayLog, "break overlay not focused: {}", focused.error().message);
  }
}

void show_break_overlay(const fw::AppHandle& app) {
  if (auto existing = app.window(kBreakOverlayLabel)) {
    const auto state = existing->state();
    // A visible overlay is left alone, so pausing or resuming a break does not take the focus
    // again. A hidden one is shown where it stands.
    if (state && !state->visible) place_break_overlay(*existing, std::nullopt);
    return;
  }
  std::optional<fw::Monitor> monitor;
  // Without the panel's window or its monitor nothing is created, and the next break snapshot
  // tries again.
  if (auto main = app.window(kMainWindow)) monitor = main->current_monitor();
  if (!monitor) {
    log::warn(kBreakOverlayLog, "break overlay: no monitor for the tobri");
    return;
  }
  auto created = app.create_window(break_overlay_options());
  if (!created) {
    log::error(kBreakOverlayLog, "could not open break overlay: {}", created.error().message);
    return;
  }
  place_break_overlay(*created, monitor->bounds);
}

}  // namespace

bool is_break_state(const Json& snapshot) {
  if (!snapshot.is_object()) return false;
  // Focus "finished" counts, as the break is then due; shortBreak "finished" does not, so the
  // overlay closes when the break ends.
  return (text_is(snapshot, "phase", {"focus"}) && text_is(snapshot, "status", {"finished"})) ||
         (text_is(snapshot, "phase", {"shortBreak", "longBreak"}) && text_is(snapshot, "status", {"running", "paused"}));
}

fw::WindowOptions break_overlay_options() {
  fw::WindowOptions o;
  o.label = kBreakOverlayLabel;
  o.url = "break-overlay.html";
  o.title = "Break";
  o.resizable = false;
  o.visible = false;
  o.transparent = true;
  o.decorations = false;
  o.shadow = false;
  o.skip_taskbar = true;
  o.always_on_top = true;
  o.always_on_bottom = false;
  return o;
}

void on_break_timer_changed(const fw::AppHandle& app, const std::shared_ptr<core::Core>& core, const Json& payload) {
  // A payload reaches here parsed; a discarded one (a text that was not JSON) changes nothing.
  if (payload.is_discarded()) return;
  // Loaded at each change, so a switched setting takes effect with the next snapshot. A failed
  // load counts as off.
  auto settings = core->timer.load_timer_settings();
  const bool enabled = settings && settings->break_overlay;
  // Tested before the setting, so the dismissal is cleared even while the overlay is switched off.
  if (!is_break_state(payload)) {
    break_overlay_dismissed.store(false);
    hide_break_overlay(app);
    return;
  }
  if (!enabled || break_overlay_dismissed.load()) {
    hide_break_overlay(app);
    return;
  }
  show_break_overlay(app);
}

void hide_break_overlay(const fw::AppHandle& app) {
  if (auto existing = app.window(kBreakOverlayLabel)) destroy_break_overlay(*existing);
}

void subscribe_break_overlay(const fw::AppHandle& app, const std::shared_ptr<core::Core>& core) {
  // The listener holds its own share of `core`, which keeps it alive for later snapshots.
  app.listen(kTimerChanged, [app, core](const Json& payload) { on_break_timer_changed(app, core, payload); });
}

CommandResult break_overlay_hide(CommandCall& call) {
  // Set before the window goes, so a snapshot arriving in between does not open it again. Closing
  // the window by other means leaves the flag alone, and the next break snapshot brings the
  // overlay back.
  break_overlay_dismissed.store(true);
  hide_break_overlay(call.app());
  return Json(nullptr);
}

}  // namespace tobri::desktop
