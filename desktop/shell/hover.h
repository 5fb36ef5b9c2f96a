// Hover, presence and approach: the watch that polls the pointer and the
// time since the last input, tells the pages the user's presence
// ("shell://presence") and from which side the pointer approaches the pill
// ("shell://approach"), expands the pill when the pointer rests on it and
// collapses the unpinned panel when the pointer leaves it. Its rules are in
// hover_rules.h; this is their reading of the app and their effects.
#pragma once

#include <chrono>

#include "desktop/ipc/dispatch.h"
#include "desktop/shell/hover_rules.h"
#include "framework/app.h"

namespace tobri::desktop {

class ShellController;

inline constexpr const char* kPresenceEvent = "shell://presence";
inline constexpr const char* kApproachEvent = "shell://approach";

inline constexpr std::chrono::milliseconds kHoverDwell{90};
inline constexpr std::chrono::milliseconds kHoverLeave{300};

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
