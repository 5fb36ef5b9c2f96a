// The desktop around the app on the headless backend: a pointer that a test
// puts somewhere or moves along a path timed on the app's clock, the time
// since the last input, a stack of other programs' windows and the one in the
// foreground. Thread-safe: the control interface scripts it from the bridge's
// thread, the app reads it from any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <vector>

#include "framework/desktop.h"
#include "framework/time.h"
#include "framework/types.h"

namespace tobri::fw::headless {

// One point of a scripted pointer path: where the pointer is from `at` on.
struct PointerStep {
  Instant at;
  PointerState state;
};

inline constexpr std::size_t kMaxPointerSteps = 10000;
inline constexpr std::size_t kMaxDesktopWindows = 256;

class DesktopRecords {
 public:
  // The pointer at `now`: the last step whose time has come. Each step that
  // has come counts as input.
  PointerState pointer(Instant now) const;
  // Milliseconds since the last input at `now`; the app's start counts as input.
  uint64_t idle_ms(Instant now) const;
  // Both at `now`, read together.
  InputSample input_sample(Instant now) const;
  // Replaces the path; the first step may be at `now`. Steps are in time order.
  void set_path(std::vector<PointerStep> steps);
  // The last input was `ms` before `now`.
  void set_idle(Instant now, uint64_t ms);

  // The other programs' windows, topmost first.
  std::vector<DesktopWindow> windows() const;
  void set_windows(std::vector<DesktopWindow> windows);
  // The foreground window among the other programs' ones; none.
  std::optional<ForegroundWindow> foreground() const;
  // Sets it when `id` names a window of the stack (or clears it for none);
  // false for an unknown id.
  bool set_foreground(std::optional<NativeWindowId> id);

  Json to_json(Instant now) const;

 private:
  // The step in force at `now`, or null before the first; and the idle time
  // then. Under the lock.
  const PointerStep* step_at(Instant now) const;
  uint64_t idle_ms_locked(Instant now) const;

  mutable std::mutex mutex_;  // guards the fields below
  std::vector<PointerStep> path_;
  Instant input_at_{};  // the last input outside the path
  std::vector<DesktopWindow> windows_;
  std::optional<NativeWindowId> foreground_;
};

// {"id", "class", "x", "y", "width", "height", "pid", "visible", "minimized",
// "maximized", "fullScreen", "resizable", "tool", "clickThrough", "cloaked"}:
// only "id" and the frame are required.
Result<DesktopWindow> desktop_window_from_json(const Json& json);
Json desktop_window_json(const DesktopWindow& window);

}  // namespace tobri::fw::headless
