// Hover, presence and approach.
#include "desktop/shell/hover.h"

#include <algorithm>
#include <memory>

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

using namespace std::chrono_literals;

constexpr std::string_view kHoverLog = "tobri_desktop_lib::shell::controller";

constexpr auto kNormalPoll = 100ms;
constexpr auto kFastPoll = 16ms;
constexpr auto kHiddenPoll = 500ms;
constexpr uint64_t kBusyBelowMs = 8000;
constexpr double kSlimStrip = 3;
constexpr double kPushSpeed = 1.5;
constexpr double kAimSpeed = 0.8;
constexpr auto kSampleGap = 150ms;
constexpr double kAimTolerance = 40;
constexpr auto kAimHold = 800ms;
constexpr double kNearMargin = 80;

double clamp_unit(double v) { return std::clamp(v, -1.0, 1.0); }

double ms_between(fw::Instant a, fw::Instant b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

std::optional<HoverLayout> layout_of(const fw::AppHandle& app) {
  const auto appearance = app.try_state<Appearance>();
  if (!appearance) return std::nullopt;
  const auto l = appearance->resolved().layout;
  return HoverLayout{l.pillWidth, l.pillHeight, l.pillOffsetY, l.panelWidth, l.panelHeight, l.windowWidth};
}

// The watch's own state between turns.
struct Watch {
  const char* presence = "active";
  bool hidden = false;
  std::optional<fw::Instant> aim_sample_at;
  double aim_cx = 0;
  double aim_cy = 0;
  std::optional<fw::Instant> aim_at;
  std::optional<fw::Instant> strip_since;
  std::optional<fw::Instant> strip_sample_at;
  double strip_cy = 0;
  bool approach_active = false;
};

void emit_logged(const fw::AppHandle& app, const char* event, const Json& payload) {
  if (auto emitted = app.emit(event, payload); !emitted) {
    log::warn(kHoverLog, "emit {} failed: {}", event, emitted.error().message);
  }
}

void emit_shell_approach(const fw::AppHandle& app, std::optional<double> value) {
  emit_logged(app, kApproachEvent, json::or_null(value));
}

// One turn; answers the wait before the next.
std::chrono::milliseconds presence_turn(const fw::AppHandle& app, Watch& w) {
  const auto visibility = app.try_state<Visibility>();
  const auto controller = app.try_state<ShellController>();
  const auto geometry = app.try_state<GeometryCache>();
  if (!visibility || !controller || !geometry) return kNormalPoll;
  if (visibility_is_hidden(*visibility)) {
    w.hidden = true;
    return kHiddenPoll;
  }
  if (w.hidden) {
    w.hidden = false;
    w.approach_active = false;
  }
  const fw::Instant now = app.time()->monotonic();

  // Presence.
  const auto idle = app.idle_ms();
  if (idle) {
    const char* level = presence_level(*idle);
    if (std::string_view(level) != w.presence) {
      w.presence = level;
      emit_logged(app, kPresenceEvent, Json(level));
    }
  }

  const auto pointer = app.pointer();
  if (!pointer) return kNormalPoll;
  const GeometryCache::Geometry g = geometry->get();
  if (!g.known) return kNormalPoll;
  const auto layout = layout_of(app);
  if (!layout) return kNormalPoll;
  const double cx = (pointer->position.x - g.x) / g.scale_factor;
  const double cy = (pointer->position.y - g.y) / g.scale_factor;
  const ZoneRect pill = pill_zone(*layout);

  // Aim and busy.
  if (idle) {
    if (w.aim_sample_at) {
      const double gap = ms_between(*w.aim_sample_at, now);
      if (gap > 0 && gap <= static_cast<double>(kSampleGap.count())) {
        const double vy = (cy - w.aim_cy) / gap;
        if (vy <= -kAimSpeed) {
          const double vx = (cx - w.aim_cx) / gap;
          const double x = cy > pill.bottom ? cx + (pill.bottom - cy) * vx / vy : cx;
          if (x >= pill.left - kAimTolerance && x <= pill.right + kAimTolerance) w.aim_at = now;
        }
      }
    }
    if (w.aim_at && now - *w.aim_at >= kAimHold && !pill.holds(cx, cy)) w.aim_at.reset();
    const bool busy = *idle < kBusyBelowMs && !w.aim_at;
    bool changed = false;
    {
      std::lock_guard lock(controller->mutex());
      PanelRecord& r = controller->record();
      if (r.user_busy != busy) {
        r.user_busy = busy;
        const bool slim = slim_rule(r.covered_by_maximized, r.maximized_look, busy);
        changed = slim != r.slim;
        r.slim = slim;
      }
    }
    if (changed) schedule_shell_apply(*controller);
    w.aim_sample_at = now;
    w.aim_cx = cx;
    w.aim_cy = cy;
  }

  PanelRecord state = controller->snapshot();
  const bool banner = state.banner_size.has_value() && !state.expanded;
  if (banner) {
    const ZoneRect zone = banner_zone(*layout, state.banner_size->first, state.banner_size->second);
    const bool hovered = zone.holds(cx, cy);
    std::optional<fw::NativeWindowId> front;
    if (hovered && !state.banner_hovered) front = foreign_foreground(app);
    bool changed = false;
    {
      std::lock_guard lock(controller->mutex());
      PanelRecord& r = controller->record();
      if (r.banner_hovered != hovered) {
        r.banner_hovered = hovered;
        if (hovered && front) r.remembered_foreground = front;
        changed = true;
      }
    }
    if (changed) schedule_shell_apply(*controller);
    w.strip_since.reset();
    w.strip_sample_at.reset();
  } else if (!state.covered_by_maximized || state.expanded) {
    const bool in_zone = state.expanded ? panel_zone(*layout).holds(cx, cy) : pill.holds(cx, cy);
    hover_tick(*controller, in_zone, now);
    w.strip_since.reset();
    w.strip_sample_at.reset();
  } else {
    const double strip_bottom = state.slim ? kSlimStrip : pill.bottom;
    if (cx < pill.left || cx >= pill.right || cy < 0 || cy >= strip_bottom) {
      w.strip_since.reset();
      w.strip_cy = cy;
      w.strip_sample_at = now;
    } else {
      bool expanded = false;
      const bool entered_now = !w.strip_since;
      if (entered_now) w.strip_since = now;
      if (entered_now && w.strip_sample_at) {
        const double gap = ms_between(*w.strip_sample_at, now);
        if (gap > 0 && gap < static_cast<double>(kSampleGap.count()) && (w.strip_cy - cy) / gap >= kPushSpeed) {
          expand_now(*controller);
          expanded = true;
        }
      }
      if (!expanded && now - *w.strip_since >= kStripDwell) {
        expand_now(*controller);
        expanded = true;
      }
      if (expanded) {
        w.strip_since.reset();
        w.strip_sample_at.reset();
      } else {
        w.strip_cy = cy;
        w.strip_sample_at = now;
      }
    }
  }

  // Approach and the next wait, with the state read above.
  const bool near = near_zone(*layout).holds(cx, cy);
  if (near && !state.expanded) {
    if (!w.approach_active) {
      emit_shell_approach(app, approach_value(*layout, cx));
      w.approach_active = true;
    }
    return kFastPoll;
  }
  if (w.approach_active) {
    emit_shell_approach(app, std::nullopt);
    w.approach_active = false;
  }
  if (!state.expanded) return kNormalPoll;
  return (state.pinned && !near) ? kNormalPoll : kFastPoll;
}

void schedule_turn(const fw::AppHandle& app, std::shared_ptr<Watch> watch, std::chrono::milliseconds wait) {
  app.runtime().post_after(
      wait,
      [app, watch] {
        if (is_quitting()) return;
        const auto next = presence_turn(app, *watch);
        schedule_turn(app, watch, next);
      },
      fw::RunOn::Blocking);
}

}  // namespace

ZoneRect pill_zone(const HoverLayout& l) {
  const double left = (l.window_width - l.pill_width) / 2;
  return {left, 0, left + l.pill_width, l.pill_offset_y + l.pill_height};
}

ZoneRect panel_zone(const HoverLayout& l) {
  const double left = (l.window_width - l.panel_width) / 2;
  return {left, 0, left + l.panel_width, l.panel_height};
}

ZoneRect banner_zone(const HoverLayout& l, double width, double height) {
  const double left = (l.window_width - width) / 2;
  return {left, 0, left + width, height};
}

ZoneRect near_zone(const HoverLayout& l) { return {0, -kNearMargin, l.window_width, l.panel_height + kNearMargin}; }

const char* presence_level(uint64_t idle_ms) {
  if (idle_ms < 120000) return "active";
  if (idle_ms < 300000) return "idle";
  return "away";
}

double approach_value(const HoverLayout& l, double cx) {
  return clamp_unit((cx - l.window_width / 2) / (l.pill_width / 2 + kNearMargin));
}

double cursor_side(double window_width, double cx) { return clamp_unit((cx - window_width / 2) / 600); }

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
  const auto pointer = call.app().pointer();
  const GeometryCache::Geometry g = geometry->get();
  if (!pointer || !g.known) return Json(nullptr);
  const double cx = (pointer->position.x - g.x) / g.scale_factor;
  return Json(cursor_side(appearance->resolved().layout.windowWidth, cx));
}

}  // namespace tobri::desktop
