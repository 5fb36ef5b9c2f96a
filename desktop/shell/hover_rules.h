// The hover watch's rules, without the app and without their timing: the
// zones of window `main`, and one step per rule (presence, aim, the top strip
// over a maximized window, the approach), each handed the pointer, the layout
// and the instant and answering what changed. desktop/shell/hover.cpp reads
// the inputs of a turn, runs the steps and carries their answers to the panel
// and the pages. Each step object belongs to one watch: not locked itself.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "desktop/shell/panel_shape.h"
#include "framework/time.h"

namespace tobri::desktop {

// The waits between two turns of the watch.
inline constexpr std::chrono::milliseconds kNormalPoll{100};
inline constexpr std::chrono::milliseconds kFastPoll{16};
inline constexpr std::chrono::milliseconds kHiddenPoll{500};

inline constexpr std::chrono::milliseconds kStripDwell{400};

// A rectangle in window coordinates: left and top inclusive, right and bottom exclusive.
struct ZoneRect {
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;
  bool holds(double x, double y) const { return left <= x && x < right && top <= y && y < bottom; }
};

// The pointer in window `main`'s coordinates, logical pixels from its top-left corner.
struct WindowPoint {
  double x = 0;
  double y = 0;
};

ZoneRect pill_zone(const PanelShape& layout);
ZoneRect panel_zone(const PanelShape& layout);
ZoneRect banner_zone(const PanelShape& layout, double width, double height);
ZoneRect near_zone(const PanelShape& layout);
// The zone of the normal hover rule: the panel while it is expanded, else the pill.
bool in_hover_zone(const PanelShape& layout, bool expanded, WindowPoint at);

// "active" below 120 s without input, "idle" below 300 s, else "away".
const char* presence_level(uint64_t idle_ms);
// The side of an approach: (cx − windowWidth / 2) / (pillWidth / 2 + 80), within −1 … 1.
double approach_value(const PanelShape& layout, double cx);
// shell_cursor_side's number: (cx − windowWidth / 2) / 600, within −1 … 1.
double cursor_side(double window_width, double cx);

// The presence level the pages last heard of; "active" before any.
class PresenceRule {
 public:
  // The level to send when the time without input puts the user on another
  // level than the last one; none when it is the same.
  std::optional<const char*> turn(uint64_t idle_ms);

 private:
  const char* level_ = "active";
};

// Aim and busy: the user is busy while there was input in the last 8 s and
// the pointer is not aimed at the pill. An aim is an upward move of 0.8 px/ms
// or more over a sample gap above 0 and at most 150 ms whose path, carried
// on to the pill's bottom, meets the pill's width widened by 40 px on each
// side; it holds for 800 ms, and as long as the pointer is over the pill.
class AimRule {
 public:
  // One sample, taken when the time without input is known: answers user busy.
  bool turn(WindowPoint at, const PanelShape& layout, uint64_t idle_ms, fw::Instant now);

 private:
  bool heads_for(const ZoneRect& pill, WindowPoint at, fw::Instant now) const;

  std::optional<fw::Instant> sample_at_;  // the previous sample
  WindowPoint sample_;
  std::optional<fw::Instant> aimed_at_;  // the last aimed sample
};

// The collapsed pill over a maximized window: it expands after a rest of
// 400 ms in the top strip (the pill's width, 3 px high while slim, else down
// to the pill's bottom), or at once when the pointer enters the strip with an
// upward push of 1.5 px/ms or more over a sample gap above 0 and below 150 ms.
class StripRule {
 public:
  // One sample: answers true when the panel is to expand now.
  bool turn(WindowPoint at, const PanelShape& layout, bool slim, fw::Instant now);
  // Forgets the entry and the previous sample: the turns in which this rule
  // does not apply.
  void reset();

 private:
  struct Sample {
    fw::Instant at;
    double y = 0;
  };
  bool pushed(double y, fw::Instant now) const;

  std::optional<fw::Instant> since_;  // when the pointer entered the strip
  std::optional<Sample> previous_;
};

// What the approach step answers: whether "shell://approach" goes out, with
// the side or null (`side` none), and the wait before the next turn.
struct ApproachStep {
  bool send = false;
  std::optional<double> side;
  std::chrono::milliseconds wait = kNormalPoll;
};

// The approach of the collapsed pill: its side is sent once when the pointer
// comes into the near region, and null when it leaves it or the panel
// expands. The watch turns every 16 ms while the pointer is near the
// collapsed pill, or while the panel is expanded unless it is pinned with
// the pointer away; else every 100 ms.
class ApproachRule {
 public:
  ApproachStep turn(WindowPoint at, const PanelShape& layout, bool expanded, bool pinned);
  // The panel was hidden: the approach is over, and no null is sent for it.
  void forget() { active_ = false; }

 private:
  bool active_ = false;  // a side was sent and not yet ended with null
};

}  // namespace tobri::desktop
