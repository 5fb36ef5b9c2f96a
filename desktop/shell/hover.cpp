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
#include "framework/log_repeats.h"

namespace tobri::desktop {
namespace {

constexpr std::string_view kHoverLog = "tobri_desktop_lib::shell::controller";

// The watch's own state between turns: one step a rule, and what it read
// of the app, kept while it stays current.
struct Watch {
  // `clock`: the app's monotonic reading, for the emit line's minute.
  explicit Watch(log::RepeatedFailure::MonotonicClock clock)
      : emit_failure(log::Level::Warn, std::string(kHoverLog), "emitting hover events works again", std::move(clock)) {}

  PresenceRule presence;
  AimRule aim;
  StripRule strip;
  ApproachRule approach;

  // The managed states, looked up once they are published.
  std::weak_ptr<Visibility> visibility;
  std::weak_ptr<ShellController> controller;
  std::weak_ptr<GeometryCache> geometry;
  std::weak_ptr<Appearance> appearance;

  // Window `main`'s geometry and the layout as last read, with the revisions
  // they were read at.
  std::optional<GeometryCache::Geometry> window;
  uint64_t window_revision = 0;
  std::optional<PanelShape> layout;
  uint64_t layout_revision = 0;
  // The panel record as last read: current while the controller's revision
  // stays the same, so a turn in which nothing changed takes no lock.
  std::optional<PanelRecord> panel;
  uint64_t panel_revision = 0;
  // User busy as this watch, its only writer, last stored it.
  std::optional<bool> busy;

  // The pointer of the last turn that read one, and what the approach step
  // answered then.
  std::optional<fw::PointerState> pointer;
  // The approach may be sent at every turn (ten a second) while the pointer
  // moves: a failing emit's line, held to one a minute.
  log::RepeatedFailure emit_failure;
  struct Approached {
    bool expanded = false;
    bool pinned = false;
    std::chrono::milliseconds wait = kNormalPoll;
  };
  std::optional<Approached> approached;
};

// The managed state, looked up again only while it is not found.
template <class T>
std::shared_ptr<T> found(const fw::AppHandle& app, std::weak_ptr<T>& kept) {
  if (auto state = kept.lock()) return state;
  auto state = app.try_state<T>();
  kept = state;
  return state;
}

// Window `main`'s geometry, read again when it changed.
const GeometryCache::Geometry& geometry_of(Watch& w, const GeometryCache& geometry) {
  const uint64_t revision = geometry.revision();
  if (!w.window || w.window_revision != revision) {
    w.window = geometry.get();
    w.window_revision = revision;
  }
  return *w.window;
}

// The layout of the resolved appearance, read again when it changed.
std::optional<PanelShape> layout_of(const fw::AppHandle& app, Watch& w) {
  const auto appearance = found(app, w.appearance);
  if (!appearance) return std::nullopt;
  const uint64_t revision = appearance->revision();
  if (!w.layout || w.layout_revision != revision) {
    w.layout = panel_shape(appearance->resolved().layout);
    w.layout_revision = revision;
  }
  return w.layout;
}

// The pointer in window `main`, once the pointer can be read and the
// geometry is known.
std::optional<WindowPoint> pointer_in_main(fw::Point pointer, const GeometryCache::Geometry& g) {
  if (!g.known) return std::nullopt;
  return WindowPoint{(pointer.x - g.x) / g.scale_factor, (pointer.y - g.y) / g.scale_factor};
}

// The panel record as it stands; read under the lock only when it changed
// since the last reading.
const PanelRecord& panel_of(Watch& w, const ShellController& controller) {
  if (!w.panel || w.panel_revision != controller.revision()) {
    auto [record, revision] = controller.revised_snapshot();
    w.panel = std::move(record);
    w.panel_revision = revision;
  }
  return *w.panel;
}

// Whether hover_tick would change nothing and call nothing: no timer runs or
// would start, and `panel_hovered` already says what it would.
bool hover_settled(const PanelRecord& r, bool in_zone) {
  if (r.hover_enter_since || r.hover_leave_since) return false;
  if (in_zone && !r.expanded) return false;               // the dwell starts
  if (!in_zone && r.expanded && !r.pinned) return false;  // the leave count starts
  return r.panel_hovered == (in_zone && r.expanded);
}

void emit_logged(const fw::AppHandle& app, Watch& w, const char* event, const Json& payload) {
  if (auto emitted = app.emit(event, payload); !emitted) {
    w.emit_failure.failed("emit {} failed: {}", event, emitted.error().message);
  } else {
    w.emit_failure.ended();
  }
}

void emit_shell_approach(const fw::AppHandle& app, Watch& w, std::optional<double> value) {
  emit_logged(app, w, kApproachEvent, json::or_null(value));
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
void apply_banner_hover(const fw::AppHandle& app, ShellController& controller, bool hovered) {
  std::optional<fw::NativeWindowId> front;
  if (hovered) front = foreign_foreground(app);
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

// Presence from the idle time, sent when its level changed.
void presence_step(const fw::AppHandle& app, Watch& w, std::optional<uint64_t> idle) {
  if (!idle) return;
  if (const auto level = w.presence.turn(*idle)) emit_logged(app, w, kPresenceEvent, Json(*level));
}

// Where this turn's pointer is: a point of window `main` and the layout, and
// whether it is the same point as the last turn's (neither the pointer nor
// the window's geometry nor the layout changed).
struct TurnPoint {
  WindowPoint at;
  PanelShape layout;
  bool still = false;
};

// The pointer in window `main`, once the geometry and the layout are known;
// kept as the last turn's pointer.
std::optional<TurnPoint> turn_point(const fw::AppHandle& app, Watch& w, const GeometryCache& geometry,
                                    const fw::PointerState& pointer) {
  const uint64_t window_revision = w.window_revision;
  const uint64_t layout_revision = w.layout_revision;
  const auto at = pointer_in_main(pointer.position, geometry_of(w, geometry));
  if (!at) return std::nullopt;
  const auto layout = layout_of(app, w);
  if (!layout) return std::nullopt;
  const bool still = w.pointer && w.pointer->position.x == pointer.position.x &&
                     w.pointer->position.y == pointer.position.y && w.pointer->primary_down == pointer.primary_down &&
                     window_revision == w.window_revision && layout_revision == w.layout_revision;
  w.pointer = pointer;
  return TurnPoint{*at, *layout, still};
}

// User busy from the aim, stored when it changed.
void busy_step(Watch& w, ShellController& controller, const TurnPoint& p, std::optional<uint64_t> idle,
               fw::Instant now) {
  if (!idle) return;
  const bool busy = w.aim.turn(p.at, p.layout, *idle, now);
  if (w.busy != busy) {
    apply_user_busy(controller, busy);
    w.busy = busy;
  }
}

// The panel as it was before the hover steps: the approach reads it too.
struct PanelBefore {
  bool expanded = false;
  bool pinned = false;
};

// The banner's hover, the panel's hover zone or the top strip, whichever the
// panel's state calls for. A step that changes the record moves its
// revision, so the next turn reads it again.
PanelBefore hover_step(const fw::AppHandle& app, Watch& w, ShellController& controller, const TurnPoint& p,
                       fw::Instant now) {
  const PanelRecord& state = panel_of(w, controller);
  const PanelBefore before{state.expanded, state.pinned};
  if (state.banner_size.has_value() && !before.expanded) {
    const bool hovered = banner_zone(p.layout, state.banner_size->first, state.banner_size->second).holds(p.at.x, p.at.y);
    if (hovered != state.banner_hovered) apply_banner_hover(app, controller, hovered);
    w.strip.reset();
  } else if (!state.covered_by_maximized || before.expanded) {
    const bool in_zone = in_hover_zone(p.layout, before.expanded, p.at);
    if (!hover_settled(state, in_zone)) hover_tick(controller, in_zone, now);
    w.strip.reset();
  } else if (w.strip.turn(p.at, p.layout, state.slim, now)) {
    expand_now(controller);
  }
  return before;
}

// The approach, which answers the same for the same point and panel: sent
// once. Answers the wait before the next turn.
std::chrono::milliseconds approach_step(const fw::AppHandle& app, Watch& w, const TurnPoint& p, PanelBefore panel) {
  if (p.still && w.approached && w.approached->expanded == panel.expanded && w.approached->pinned == panel.pinned) {
    return w.approached->wait;
  }
  const ApproachStep approach = w.approach.turn(p.at, p.layout, panel.expanded, panel.pinned);
  w.approached = Watch::Approached{panel.expanded, panel.pinned, approach.wait};
  if (approach.send) emit_shell_approach(app, w, approach.side);
  return approach.wait;
}

// One turn; answers the wait before the next. The window system is asked
// once, for the pointer and the idle time together. What is read of the app
// is kept between turns and read again only when it changed, and a step
// whose answer cannot change is not taken again: while the pointer stays
// still and nothing else changes, a turn takes no lock and sends nothing.
// The rules that elapse with time alone still run every turn: presence from
// the idle time, the aim's hold and user busy, the dwell and leave counts
// and the top strip's rest.
std::chrono::milliseconds presence_turn(const fw::AppHandle& app, Watch& w) {
  const auto visibility = found(app, w.visibility);
  const auto controller = found(app, w.controller);
  const auto geometry = found(app, w.geometry);
  if (!visibility || !controller || !geometry) return kNormalPoll;
  if (visibility_is_hidden(*visibility)) {
    w.approach.forget();
    w.approached.reset();
    return kHiddenPoll;
  }
  const fw::Instant now = app.time()->monotonic();
  const auto sample = app.input_sample();
  const std::optional<uint64_t> idle = sample ? sample->idle_ms : std::nullopt;
  presence_step(app, w, idle);
  if (!sample || !sample->pointer) return kNormalPoll;
  const auto point = turn_point(app, w, *geometry, *sample->pointer);
  if (!point) return kNormalPoll;
  busy_step(w, *controller, *point, idle, now);
  const PanelBefore panel = hover_step(app, w, *controller, *point, now);
  return approach_step(app, w, *point, panel);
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

void start_presence_watch(const fw::AppHandle& app) {
  schedule_turn(app, std::make_shared<Watch>([time = app.time()] { return time->monotonic(); }), kNormalPoll);
}

CommandResult shell_cursor_side(CommandCall& call) {
  auto geometry = call.state<GeometryCache>("geometry");
  auto appearance = call.state<Appearance>("appearance");
  const auto pointer = call.app().pointer();
  if (!pointer) return Json(nullptr);
  const auto at = pointer_in_main(pointer->position, geometry->get());
  if (!at) return Json(nullptr);
  return Json(cursor_side(appearance->resolved().layout.windowWidth, at->x));
}

}  // namespace tobri::desktop
