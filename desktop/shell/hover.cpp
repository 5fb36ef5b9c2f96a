// Hover, presence and approach: the watch's turns on the app.
#include "desktop/shell/hover.h"

#include <memory>
#include <optional>

#include "core/appearance/resolved.h"
#include "core/json/convert.h"
#include "desktop/appearance/appearance.h"
#include "desktop/shell/controller.h"
#include "desktop/shell/main_window.h"
#include "desktop/shell/shutdown.h"
#include "desktop/shell/visibility.h"
#include "framework/log.h"

namespace tobri::desktop {
namespace {

constexpr std::string_view kHoverLog = "tobri_desktop_lib::shell::controller";

std::optional<PanelShape> layout_of(const fw::AppHandle& app) {
  const auto appearance = app.try_state<Appearance>();
  if (!appearance) return std::nullopt;
  return panel_shape(appearance->resolved().layout);
}

// The pointer in window `main`, once the pointer can be read and the
// geometry is known.
std::optional<WindowPoint> pointer_in_main(const fw::AppHandle& app, const GeometryCache& geometry) {
  const auto pointer = app.pointer();
  if (!pointer) return std::nullopt;
  const GeometryCache::Geometry g = geometry.get();
  if (!g.known) return std::nullopt;
  return WindowPoint{(pointer->position.x - g.x) / g.scale_factor, (pointer->position.y - g.y) / g.scale_factor};
}

// The watch's own state between turns: one step a rule.
struct Watch {
  PresenceRule presence;
  AimRule aim;
  StripRule strip;
  ApproachRule approach;
};

void emit_logged(const fw::AppHandle& app, const char* event, const Json& payload) {
  if (auto emitted = app.emit(event, payload); !emitted) {
    log::warn(kHoverLog, "emit {} failed: {}", event, emitted.error().message);
  }
}

void emit_shell_approach(const fw::AppHandle& app, std::optional<double> value) {
  emit_logged(app, kApproachEvent, json::or_null(value));
}

// Stores user busy and re-derives slim; applies when slim changed.
void apply_user_busy(ShellController& controller, bool busy) {
  bool changed = false;
  {
    std::lock_guard lock(controller.mutex());
    PanelRecord& r = controller.record();
    if (r.user_busy != busy) {
      r.user_busy = busy;
      const bool slim = slim_rule(r.covered_by_maximized, r.maximized_look, busy);
      changed = slim != r.slim;
      r.slim = slim;
    }
  }
  if (changed) schedule_shell_apply(controller);
}

// The banner of the collapsed pill takes input while the pointer is over it;
// the foreground window of another process is remembered when it starts.
void apply_banner_hover(const fw::AppHandle& app, ShellController& controller, const PanelShape& layout,
                        const PanelRecord& state, WindowPoint at) {
  const ZoneRect zone = banner_zone(layout, state.banner_size->first, state.banner_size->second);
  const bool hovered = zone.holds(at.x, at.y);
  std::optional<fw::NativeWindowId> front;
  if (hovered && !state.banner_hovered) front = foreign_foreground(app);
  bool changed = false;
  {
    std::lock_guard lock(controller.mutex());
    PanelRecord& r = controller.record();
    if (r.banner_hovered != hovered) {
      r.banner_hovered = hovered;
      if (hovered && front) r.remembered_foreground = front;
      changed = true;
    }
  }
  if (changed) schedule_shell_apply(controller);
}

// One turn; answers the wait before the next.
std::chrono::milliseconds presence_turn(const fw::AppHandle& app, Watch& w) {
  const auto visibility = app.try_state<Visibility>();
  const auto controller = app.try_state<ShellController>();
  const auto geometry = app.try_state<GeometryCache>();
  if (!visibility || !controller || !geometry) return kNormalPoll;
  if (visibility_is_hidden(*visibility)) {
    w.approach.forget();
    return kHiddenPoll;
  }
  const fw::Instant now = app.time()->monotonic();

  const auto idle = app.idle_ms();
  if (idle) {
    if (const auto level = w.presence.turn(*idle)) emit_logged(app, kPresenceEvent, Json(*level));
  }
  const auto at = pointer_in_main(app, *geometry);
  if (!at) return kNormalPoll;
  const auto layout = layout_of(app);
  if (!layout) return kNormalPoll;
  if (idle) apply_user_busy(*controller, w.aim.turn(*at, *layout, *idle, now));

  // The panel as it was before this turn's hover steps; the approach reads it too.
  const PanelRecord state = controller->snapshot();
  if (state.banner_size.has_value() && !state.expanded) {
    apply_banner_hover(app, *controller, *layout, state, *at);
    w.strip.reset();
  } else if (!state.covered_by_maximized || state.expanded) {
    hover_tick(*controller, in_hover_zone(*layout, state.expanded, *at), now);
    w.strip.reset();
  } else if (w.strip.turn(*at, *layout, state.slim, now)) {
    expand_now(*controller);
  }

  const ApproachStep approach = w.approach.turn(*at, *layout, state.expanded, state.pinned);
  if (approach.send) emit_shell_approach(app, approach.side);
  return approach.wait;
}

void schedule_turn(const fw::AppHandle& app, std::shared_ptr<Watch> watch, std::chrono::milliseconds wait) {
  app.runtime().post_after(
      wait,
      [app, watch] {
        if (is_quitting()) return;
        const auto next = presence_turn(app, *watch);
        schedule_turn(app, watch, next);
      },
      // A turn reads the pointer and the idle time from the display, takes
      // the controller's lock and hands the rest to the main thread: it runs
      // on the timers' thread, ten times a second without waking the pool.
      fw::RunOn::Timers);
}

}  // namespace

void hover_tick(ShellController& controller, bool in_zone, fw::Instant now) {
  std::optional<uint16_t> word;
  bool hovered_changed = false;
  {
    std::lock_guard lock(controller.mutex());
    PanelRecord& r = controller.record();
    const bool was_hovered = r.panel_hovered;
    r.panel_hovered = in_zone && r.expanded;
    if (in_zone) {
      r.hover_leave_since.reset();
      if (r.expanded) {
        r.hover_enter_since.reset();
      } else {
        if (!r.hover_enter_since) r.hover_enter_since = now;
        if (now - *r.hover_enter_since >= kHoverDwell) {
          r.hover_enter_since.reset();
          r.panel_hovered = true;
          word = kExpanded;
        }
      }
    } else {
      r.hover_enter_since.reset();
      if (r.expanded && !r.pinned) {
        if (!r.hover_leave_since) r.hover_leave_since = now;
        if (now - *r.hover_leave_since >= kHoverLeave) {
          r.hover_leave_since.reset();
          if (!r.peek_deadline) word = kCollapsed;
        }
      } else {
        r.hover_leave_since.reset();
      }
    }
    hovered_changed = r.panel_hovered != was_hovered;
  }
  if (word) {
    if (*word == kExpanded || controller.hold.load() == 0) {
      set_shell_state(controller, *word);
      return;
    }
  }
  if (hovered_changed) schedule_shell_apply(controller);
}

void expand_now(ShellController& controller) {
  {
    std::lock_guard lock(controller.mutex());
    PanelRecord& r = controller.record();
    if (r.expanded) return;
    r.panel_hovered = true;
  }
  set_shell_state(controller, kExpanded);
}

void start_presence_watch(const fw::AppHandle& app) { schedule_turn(app, std::make_shared<Watch>(), kNormalPoll); }

CommandResult shell_cursor_side(CommandCall& call) {
  auto geometry = call.state<GeometryCache>("geometry");
  auto appearance = call.state<Appearance>("appearance");
  const auto at = pointer_in_main(call.app(), *geometry);
  if (!at) return Json(nullptr);
  return Json(cursor_side(appearance->resolved().layout.windowWidth, at->x));
}

}  // namespace tobri::desktop
