// Placing window `main`, the monitor choice and the screen watch.
#include "desktop/shell/placement.h"

#include <unistd.h>

#include <cmath>
#include <limits>

#include "core/appearance/panel_style.h"
#include "core/appearance/resolved.h"
#include "core/core_state.h"
#include "core/json/convert.h"
#include "desktop/appearance/appearance.h"
#include "desktop/shell/controller.h"
#include "desktop/shell/main_window.h"
#include "desktop/shell/shutdown.h"
#include "desktop/shell/visibility.h"
#include "framework/log.h"

namespace tobri::desktop {
namespace {

using namespace core::appearance;

// Chooses a monitor for window `main`, centres the window at the top of that monitor's work area,
// and watches the desktop for changes that affect it. Placement ends in place_main_window, whether
// a command or the watch asks for it. Each watch turn compares the monitor rectangles with the
// last ones seen, classifies the window found at a point of the panel, and hands the result to the
// visibility state and the controller's record, which is read and written under the controller's
// mutex. The two commands at the end list the monitors and store the preferred one.
constexpr std::string_view kPlacementLog = "tobri_desktop_lib::shell";
constexpr std::string_view kWindowTarget = "tobri_desktop_lib::shell::window";
constexpr std::string_view kWatchTarget = "tobri_desktop_lib::shell::screen_watch";

// The layout's window size, or the default panel's before the appearance exists.
std::pair<double, double> window_size(const fw::AppHandle& app) {
  if (const auto appearance = app.try_state<Appearance>()) {
    const AppearanceLayout layout = appearance->resolved().layout;
    return {layout.windowWidth, layout.windowHeight};
  }
  return {default_panel_style().width + kWindowExtraWidth, default_panel_style().height + kWindowExtraHeight};
}

// A negative length becomes 0 before the cast, which would otherwise wrap it to a huge unsigned
// size. 333 at scale 1.25 is 416.25, so 416.
uint32_t physical_length(double logical, double scale) {
  const int32_t rounded = round_saturated(logical * scale);
  return rounded < 0 ? 0u : static_cast<uint32_t>(rounded);
}

// The edges are summed in 64 bits, so a far right or bottom edge cannot overflow. Rectangles that
// only touch give 0. 100x100 at 0,0 and 100x100 at 60,50 share 40 by 50, so 2000.
int64_t overlap(const fw::Rect& a, const fw::Rect& b) {
  const int64_t left = std::max<int64_t>(a.x, b.x);
  const int64_t top = std::max<int64_t>(a.y, b.y);
  const int64_t right = std::min<int64_t>(int64_t{a.x} + a.width, int64_t{b.x} + b.width);
  const int64_t bottom = std::min<int64_t>(int64_t{a.y} + a.height, int64_t{b.y} + b.height);
  return (right > left && bottom > top) ? (right - left) * (bottom - top) : 0;
}

// The monitor nearest to a window: the one it overlaps most, else the one
// whose centre is closest to the window's.
const fw::Monitor* nearest_monitor(const fw::Rect& frame, const std::vector<fw::Monitor>& monitors) {
  const fw::Monitor* best = nullptr;
  int64_t best_area = 0;
  for (const auto& m : monitors) {
    const int64_t area = overlap(frame, m.bounds);
    // Strictly greater: the first of equal areas wins, and a zero area is not taken, so `best`
    // stays null without overlap and the centres decide below.
    if (area > best_area) {
      best_area = area;
      best = &m;
    }
  }
  if (best) return best;
  // Starting at infinity lets the first monitor win at whatever distance, so the answer is null
  // only for an empty list. Squared distances are enough for comparing.
  double best_distance = std::numeric_limits<double>::infinity();
  const double cx = frame.x + frame.width / 2.0;
  const double cy = frame.y + frame.height / 2.0;
  for (const auto& m : monitors) {
    const double dx = m.bounds.x + m.bounds.width / 2.0 - cx;
    const double dy = m.bounds.y + m.bounds.height / 2.0 - cy;
    if (const double d = dx * dx + dy * dy; d < best_distance) {
      best_distance = d;
      best = &m;
    }
  }
  return best;
}

// Shared edges count as contained, so a window exactly as large as the monitor covers it.
bool contains(const fw::Rect& outer, const fw::Rect& inner) {
  return outer.x <= inner.x && outer.y <= inner.y &&
         int64_t{outer.x} + outer.width >= int64_t{inner.x} + inner.width &&
         int64_t{outer.y} + outer.height >= int64_t{inner.y} + inner.height;
}

// The right and bottom edges are outside: with x 0 and width 100, 99 is held and 100 is not. A
// point on the border of two adjacent rectangles thus belongs to one of them.
bool holds(const fw::Rect& r, fw::Point p) {
  return r.x <= p.x && p.x < int64_t{r.x} + r.width && r.y <= p.y && p.y < int64_t{r.y} + r.height;
}

// One turn of the screen watch, with what the previous turns saw.
struct WatchState {
  std::vector<fw::Rect> last_rects;
  // Kept so that the log gets one line when a full-screen cover begins, not one per turn.
  bool last_full_screen = false;
};

std::vector<fw::Rect> monitor_rects(const std::vector<fw::Monitor>& monitors) {
  std::vector<fw::Rect> rects;
  for (const auto& m : monitors) rects.push_back(m.bounds);
  return rects;
}

// Order counts: the same monitors listed in another order are a change and lead to another
// placement.
bool same_rects(const std::vector<fw::Rect>& a, const std::vector<fw::Rect>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].x != b[i].x || a[i].y != b[i].y || a[i].width != b[i].width || a[i].height != b[i].height) return false;
  }
  return true;
}

void watch_turn(const fw::AppHandle& app, WatchState& state) {
  const auto monitors = app.monitors();
  if (auto rects = monitor_rects(monitors); !same_rects(rects, state.last_rects)) {
    log::info(kWatchTarget, "display configuration changed; re-placing tobri");
    state.last_rects = std::move(rects);
    schedule_placement(app);
  }

  // Stays at its default, as when no window is found at the probe, if a state is missing, the
  // geometry is not known or the windows cannot be listed. The steps below still run with it.
  Cover cover;
  const auto geometry = app.try_state<GeometryCache>();
  const auto appearance = app.try_state<Appearance>();
  if (geometry && appearance) {
    const double width = appearance->resolved().layout.windowWidth;
    const GeometryCache::Geometry g = geometry->get();
    if (g.known) {
      // The probe is the middle of the panel's width, one pixel below its top. The width is
      // logical and g.x is not, so only the width is scaled: x 800, width 400 and scale 1.5 give
      // 1100. The 64-bit sum with its cap keeps the added pixel from overflowing a saturated y.
      const fw::Point probe{round_saturated(g.x + width * g.scale_factor * 0.5),
                            static_cast<int32_t>(std::min<int64_t>(int64_t{round_saturated(g.y)} + 1,
                                                                   std::numeric_limits<int32_t>::max()))};
      if (auto windows = app.desktop_windows()) {
        cover = classify_window_at(*windows, monitors, probe, ::getpid());
      }
    }
  }

  const bool covered = cover.kind == CoverKind::FullScreen;
  if (covered && !state.last_full_screen) {
    log::info(kWatchTarget, "covered by a fullscreen window (class {})", cover.class_name);
  }
  state.last_full_screen = covered;
  if (auto visibility = app.try_state<Visibility>()) set_covered(*visibility, covered);

  if (auto controller = app.try_state<ShellController>()) {
    bool changed = false;
    {
      // One lock spans reading the record, deciding and writing, so no other holder of the mutex
      // can change it in between. The block ends the lock before the apply is scheduled.
      std::lock_guard lock(controller->mutex());
      const PanelRecord& seen = controller->read_record();
      const bool covered_by_maximized = cover.kind == CoverKind::Maximized;
      const bool slim = slim_rule(covered_by_maximized, seen.maximized_look, seen.user_busy);
      changed = slim != seen.slim;
      // Written only when it changes: the hover watch reads the record again
      // after every change.
      if (covered_by_maximized != seen.covered_by_maximized || changed) {
        PanelRecord& r = controller->record();
        r.covered_by_maximized = covered_by_maximized;
        r.slim = slim;
      }
    }
    // Only a flip of `slim` needs an apply; a new covered_by_maximized that leaves it alone is
    // just recorded.
    if (changed) schedule_shell_apply(*controller);
  }
}

}  // namespace

// NaN and the limits are handled before the cast, because casting a double that does not fit is
// undefined. -2.5 gives -3, and 3e9 gives 2147483647.
int32_t round_saturated(double value) {
  if (std::isnan(value)) return 0;
  const double rounded = std::round(value);  // half away from zero
  if (rounded >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  if (rounded <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(rounded);
}

// A 400 wide window at scale 1.5 is 600 pixels; on a 1920 wide monitor starting at 1920 the offset
// is 660 and the result 2580. A window wider than the monitor gets a negative offset and overhangs
// on both sides.
int32_t centred_left(int32_t left, uint32_t monitor_width, double width, double scale) {
  const int64_t pw = round_saturated(width * scale);
  const int64_t offset = (int64_t{monitor_width} - pw) / 2;  // truncates toward zero
  const int64_t x = int64_t{left} + offset;
  return static_cast<int32_t>(std::clamp<int64_t>(x, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

// The result points into `monitors` and is valid only as long as that vector is unchanged. It is
// null only for an empty list. A monitor without an id cannot be preferred, even by an empty
// preference.
const fw::Monitor* choose_monitor(const std::vector<fw::Monitor>& monitors, const std::optional<std::string>& pref) {
  if (pref) {
    for (const auto& m : monitors) {
      if (!m.id.empty() && m.id == *pref) return &m;
    }
    log::info(kWindowTarget, "preferred monitor {} not connected; using primary", *pref);
  }
  for (const auto& m : monitors) {
    if (m.primary) return &m;
  }
  if (!monitors.empty()) return &monitors.front();
  return nullptr;
}

void place_main_window(const fw::AppHandle& app) {
  std::optional<std::string> pref;
  if (const auto chosen = app.try_state<MonitorPref>()) pref = chosen->get();
  const auto [width, height] = window_size(app);
  const auto monitors = app.monitors();
  const fw::Monitor* monitor = choose_monitor(monitors, pref);
  if (!monitor) {
    log::warn(kWindowTarget, "no monitors found; leaving window where it is");
    return;
  }
  // Without the window only this block is skipped, and the appearance still learns the display. A
  // failed step returns before that.
  if (auto main = app.window(kMainWindow)) {
    const double s = monitor->scale;
    const int32_t top = monitor->work_area.y;
    // On the monitor first, so that the size is taken at its scale.
    auto step = main->set_position(fw::Point{monitor->bounds.x, top});
    if (step) step = main->set_size(fw::Size{physical_length(width, s), physical_length(height, s)});
    // The left edge is set last, for the size just given. Each step runs only if the one before
    // succeeded, so the logged error is the first one.
    if (step) step = main->set_position(fw::Point{centred_left(monitor->bounds.x, monitor->bounds.width, width, s), top});
    if (!step) {
      log::error(kPlacementLog, "could not place tobri window: {}", step.error().message);
      return;
    }
  }
  if (const auto appearance = app.try_state<Appearance>()) {
    std::optional<DisplayEntry> display;
    if (!monitor->id.empty()) display = make_display_entry(monitor->id);
    refresh_appearance(*appearance, appearance_change::SetDisplay{std::move(display)});
  }
}

// The check matters because place_main_window refreshes the appearance even without a window.
void resize_main_window(const fw::AppHandle& app) {
  if (app.window(kMainWindow)) place_main_window(app);
}

void schedule_placement(const fw::AppHandle& app) {
  (void)app.run_on_main([app] { resize_main_window(app); });
}

// The first window that passes the filters decides, so the list has to run from front to back. An
// ordinary window in front therefore hides a maximized one behind it.
Cover classify_window_at(const std::vector<fw::DesktopWindow>& windows, const std::vector<fw::Monitor>& monitors,
                         fw::Point probe, int64_t own_pid) {
  for (const auto& w : windows) {
    if (!w.visible || w.minimized) continue;
    if (w.pid == own_pid) continue;
    if (w.cloaked) continue;
    if (w.tool || w.click_through) continue;
    if (!holds(w.frame, probe)) continue;
    const std::string name = w.class_name.substr(0, 63);
    // These are the window classes of the Windows desktop and taskbars. Meeting one at the probe
    // ends the search as uncovered.
    if (name == "Progman" || name == "WorkerW" || name == "Shell_TrayWnd" || name == "Shell_SecondaryTrayWnd") {
      return {};
    }
    const fw::Monitor* monitor = nearest_monitor(w.frame, monitors);
    if (!monitor) return {};
    const bool covers = contains(w.frame, monitor->bounds);
    // A maximized window with a sizing border can reach past the monitor's edges, so covering the
    // monitor does not make it full screen. On a 1920x1080 monitor at 0,0, a frame of 1936x1096 at
    // -8,-8 is Maximized with both flags set, but FullScreen if it is not maximized.
    if (w.full_screen || (covers && !(w.maximized && w.sizing_border))) return Cover{CoverKind::FullScreen, name, true};
    if (w.maximized) return Cover{CoverKind::Maximized, name, true};
    return Cover{CoverKind::None, name, true};
  }
  return {};
}

void start_screen_watch(const fw::AppHandle& app) {
  auto state = std::make_shared<WatchState>();
  // Filled in before the first turn, so that turn re-places the window only if the monitors really
  // changed. The callback shares ownership of the state, which therefore outlives this call.
  state->last_rects = monitor_rects(app.monitors());
  fw::AppHandle handle = app;
  post_turns_until_quit(handle, kScreenWatchPeriod, [app, state] { watch_turn(app, *state); });
}

Json monitor_list_json(const std::vector<fw::Monitor>& monitors, const std::optional<std::string>& selected) {
  std::optional<std::string> primary;
  for (const auto& m : monitors) {
    if (m.primary && !m.id.empty()) primary = m.id;
  }
  Json list = Json::array();
  uint64_t position = 0;
  for (const auto& m : monitors) {
    // Counted before monitors without an id are skipped, so the number passed for a label is the
    // place in the full list. The skipped ones are left out because a choice is made by id.
    ++position;
    if (m.id.empty()) continue;
    Json entry = Json::object();
    entry["id"] = m.id;
    entry["label"] = fmt::format("{} \u2014 {}\u00d7{}", display_label(m.id, position), m.bounds.width, m.bounds.height);
    entry["primary"] = primary && *primary == m.id;
    list.push_back(std::move(entry));
  }
  Json result = Json::object();
  result["monitors"] = std::move(list);
  result["selected"] = json::or_null(selected);
  return result;
}

fw::Task<CommandResult> shell_list_monitors(CommandCall call) {
  auto pref = call.state<MonitorPref>("pref");
  if (!call.app().window(kMainWindow)) {
    co_return unexpected(internal_error("list monitors", "no window"));
  }
  const auto monitors = call.app().monitors();
  co_return monitor_list_json(monitors, pref->get());
}

fw::Task<CommandResult> shell_set_monitor(CommandCall call) {
  auto core = call.state<core::Core>("core");
  auto pref = call.state<MonitorPref>("pref");
  // No id chooses the primary display again: stored as an empty value.
  const std::optional<std::string> id = call.optional_text("id");
  auto work = [core, id]() -> core::Status { return core->settings.put_setting(kMonitorKey, id.value_or("")); };
  auto stored = co_await core_blocking(call.app(), work);
  // A failed write returns here, leaving the preference in memory and the window as they were.
  if (!stored) co_return stored;
  // Set before placing, since place_main_window reads the preference from this state.
  pref->set(id);
  if (call.app().window(kMainWindow)) place_main_window(call.app());
  co_return Json(nullptr);
}

}  // namespace tobri::desktop
