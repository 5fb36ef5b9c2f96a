// Hover, presence and approach: the watch that polls the pointer and the
// time since the last input, tells the pages the user's presence
// ("shell://presence") and from which side the pointer approaches the pill
// ("shell://approach"), expands the pill when the pointer rests on it and
// collapses the unpinned panel when the pointer leaves it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "desktop/ipc/dispatch.h"
#include "framework/app.h"

namespace tobri::desktop {

class ShellController;

inline constexpr const char* kPresenceEvent = "shell://presence";
inline constexpr const char* kApproachEvent = "shell://approach";

inline constexpr std::chrono::milliseconds kHoverDwell{90};
inline constexpr std::chrono::milliseconds kHoverLeave{300};
inline constexpr std::chrono::milliseconds kStripDwell{400};

// The layout sizes the hover rules read, logical pixels.
struct HoverLayout {
  double pill_width = 0;
  double pill_height = 0;
  double pill_offset_y = 0;
  double panel_width = 0;
  double panel_height = 0;
  double window_width = 0;
};

// A rectangle in window coordinates: left and top inclusive, right and bottom exclusive.
struct ZoneRect {
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;
  bool holds(double x, double y) const { return left <= x && x < right && top <= y && y < bottom; }
};

ZoneRect pill_zone(const HoverLayout& layout);
ZoneRect panel_zone(const HoverLayout& layout);
ZoneRect banner_zone(const HoverLayout& layout, double width, double height);
ZoneRect near_zone(const HoverLayout& layout);

// "active" below 120 s without input, "idle" below 300 s, else "away".
const char* presence_level(uint64_t idle_ms);
// The side of an approach: (cx − windowWidth / 2) / (pillWidth / 2 + 80), within −1 … 1.
double approach_value(const HoverLayout& layout, double cx);
// shell_cursor_side's number: (cx − windowWidth / 2) / 600, within −1 … 1.
double cursor_side(double window_width, double cx);

// The normal hover rule for one sample at `now`.
void hover_tick(ShellController& controller, bool in_zone, fw::Instant now);
// Expands a collapsed panel at once, hovered.
void expand_now(ShellController& controller);

// Starts the watch: a turn every 100 ms, every 16 ms while the pointer is
// near the panel or an unpinned panel is open, every 500 ms while the panel
// is hidden, until the app quits.
void start_presence_watch(const fw::AppHandle& app);

CommandResult shell_cursor_side(CommandCall& call);

}  // namespace tobri::desktop
