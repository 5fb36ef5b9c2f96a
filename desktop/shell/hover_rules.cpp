// The hover watch's rules.
#include "desktop/shell/hover_rules.h"

#include <algorithm>
#include <string_view>

namespace tobri::desktop {
namespace {

using namespace std::chrono_literals;

constexpr uint64_t kBusyBelowMs = 8000;
constexpr double kSlimStrip = 3;
constexpr double kPushSpeed = 1.5;
constexpr double kAimSpeed = 0.8;
constexpr double kSampleGapMs = 150;
constexpr double kAimTolerance = 40;
constexpr auto kAimHold = 800ms;
constexpr double kNearMargin = 80;

double clamp_unit(double v) { return std::clamp(v, -1.0, 1.0); }

double ms_between(fw::Instant a, fw::Instant b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

}  // namespace

ZoneRect pill_zone(const PanelShape& l) {
  // The pill is centred: a window 800 wide and a pill 200 wide give 300 to 500. The top is 0, not
  // the pill's offset, so the gap above the pill counts as part of it.
  const double left = (l.window_width - l.pill_width) / 2;
  return {left, 0, left + l.pill_width, l.pill_offset_y + l.pill_height};
}

ZoneRect panel_zone(const PanelShape& l) {
  const double left = (l.window_width - l.panel_width) / 2;
  return {left, 0, left + l.panel_width, l.panel_height};
}

ZoneRect banner_zone(const PanelShape& l, double width, double height) {
  const double left = (l.window_width - width) / 2;
  return {left, 0, left + width, height};
}

// The negative top keeps a pointer up to 80 px above the window near as well.
ZoneRect near_zone(const PanelShape& l) { return {0, -kNearMargin, l.window_width, l.panel_height + kNearMargin}; }

bool in_hover_zone(const PanelShape& layout, bool expanded, WindowPoint at) {
  return (expanded ? panel_zone(layout) : pill_zone(layout)).holds(at.x, at.y);
}

const char* presence_level(uint64_t idle_ms) {
  if (idle_ms < 120000) return "active";
  if (idle_ms < 300000) return "idle";
  return "away";
}

double approach_value(const PanelShape& l, double cx) {
  // With a pill 200 wide the divisor is 180: 90 px right of the centre gives 0.5, and from 180 px
  // on the value stays 1.
  return clamp_unit((cx - l.window_width / 2) / (l.pill_width / 2 + kNearMargin));
}

double cursor_side(double window_width, double cx) { return clamp_unit((cx - window_width / 2) / 600); }

std::optional<const char*> PresenceRule::turn(uint64_t idle_ms) {
  const char* level = presence_level(idle_ms);
  // Compares the text; two `const char*` would compare addresses.
  if (std::string_view(level) == level_) return std::nullopt;
  level_ = level;
  return level;
}

bool AimRule::heads_for(const ZoneRect& pill, WindowPoint at, fw::Instant now) const {
  if (!sample_at_) return false;
  const double gap = ms_between(*sample_at_, now);
  if (gap <= 0 || gap > kSampleGapMs) return false;
  const double vy = (at.y - sample_.y) / gap;
  // y grows downwards, so moving up is negative. Passing this check also means `vy` is not zero in
  // the division below.
  if (vy > -kAimSpeed) return false;
  const double vx = (at.x - sample_.x) / gap;
  // From (500, 300) with the pill's bottom at 50, `vx` 0.5 and `vy` -1, the path meets the bottom
  // at 500 + (-250 * 0.5 / -1) = 625.
  const double x = at.y > pill.bottom ? at.x + (pill.bottom - at.y) * vx / vy : at.x;
  return x >= pill.left - kAimTolerance && x <= pill.right + kAimTolerance;
}

bool AimRule::turn(WindowPoint at, const PanelShape& layout, uint64_t idle_ms, fw::Instant now) {
  const ZoneRect pill = pill_zone(layout);
  // Must run before `sample_` is overwritten below, since the speed is measured against the
  // previous sample.
  if (heads_for(pill, at, now)) aimed_at_ = now;
  if (aimed_at_ && now - *aimed_at_ >= kAimHold && !pill.holds(at.x, at.y)) aimed_at_.reset();
  sample_at_ = now;
  sample_ = at;
  return idle_ms < kBusyBelowMs && !aimed_at_;
}

bool StripRule::pushed(double y, fw::Instant now) const {
  if (!previous_) return false;
  const double gap = ms_between(previous_->at, now);
  // Rising from y 30 to 0 in 16 ms is 1.875 px/ms, a push. The gap is tested first, so the
  // division never sees zero.
  return gap > 0 && gap < kSampleGapMs && (previous_->y - y) / gap >= kPushSpeed;
}

bool StripRule::turn(WindowPoint at, const PanelShape& layout, bool slim, fw::Instant now) {
  const ZoneRect pill = pill_zone(layout);
  const ZoneRect strip{pill.left, 0, pill.right, slim ? kSlimStrip : pill.bottom};
  if (!strip.holds(at.x, at.y)) {
    since_.reset();
    previous_ = Sample{now, at.y};
    return false;
  }
  const bool entered_now = !since_;
  if (entered_now) since_ = now;
  // A push counts only on the entering turn, while `previous_` is still the sample from outside;
  // later turns in the strip rely on the dwell.
  const bool expand = (entered_now && pushed(at.y, now)) || now - *since_ >= kStripDwell;
  if (expand) {
    reset();
  } else {
    previous_ = Sample{now, at.y};
  }
  return expand;
}

void StripRule::reset() {
  since_.reset();
  previous_.reset();
}

ApproachStep ApproachRule::turn(WindowPoint at, const PanelShape& layout, bool expanded, bool pinned) {
  const bool near = near_zone(layout).holds(at.x, at.y);
  ApproachStep step;
  if (near && !expanded) {
    step.wait = kFastPoll;
    if (!active_) {
      active_ = true;
      step.send = true;
      step.side = approach_value(layout, at.x);
    }
    return step;
  }
  // Reached when the pointer is away or the panel is expanded: an unpinned open panel polls fast
  // even with the pointer far off.
  step.wait = (!expanded || (pinned && !near)) ? kNormalPoll : kFastPoll;
  if (active_) {
    active_ = false;
    // `side` stays empty, which the watch sends as null.
    step.send = true;
  }
  return step;
}

}  // namespace tobri::desktop
