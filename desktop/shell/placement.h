// Where window `main` hangs: the top edge of the work area of the chosen
// monitor, centred on the monitor's full width, with the resolved layout's
// window size. The monitor preference, the monitor list, and the screen watch
// that re-places the panel on display changes and finds full-screen and
// maximized windows under it.
//
// A monitor's identity is fw::Monitor::id (the XRandR output name on X11,
// the simulated monitor's id headless): the preference `shell.monitor`, the
// list's ids and the appearance's display entries all use it.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "desktop/ipc/dispatch.h"
#include "framework/app.h"

namespace tobri::desktop {

inline constexpr const char* kMainWindow = "main";
inline constexpr const char* kMonitorKey = "shell.monitor";
inline constexpr std::chrono::milliseconds kScreenWatchPeriod{750};

// The chosen monitor; managed state, argument name `pref`.
class MonitorPref {
 public:
  explicit MonitorPref(std::optional<std::string> id) : id_(std::move(id)) {}
  std::optional<std::string> get() const {
    std::lock_guard lock(mutex_);
    return id_;
  }
  void set(std::optional<std::string> id) {
    std::lock_guard lock(mutex_);
    id_ = std::move(id);
  }

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> id_;
};

// A number rounded half away from zero into 32 bits, saturated; NaN gives 0.
int32_t round_saturated(double value);
// The left edge that centres a window of `width` logical pixels on a monitor
// at `left`, `monitor_width` physical pixels wide, at `scale`.
int32_t centred_left(int32_t left, uint32_t monitor_width, double width, double scale);
// The monitor the panel goes on: the first whose id is the preference, else
// the primary, else the first; null for none.
const fw::Monitor* choose_monitor(const std::vector<fw::Monitor>& monitors, const std::optional<std::string>& pref);

// Places window `main` (when it exists) on the chosen monitor and reports
// that monitor as the appearance's current display. Any thread; the window
// changes run on the main thread.
void place_main_window(const fw::AppHandle& app);
// The queued job of a new panel size or a display change: places window
// `main` when it still exists.
void resize_main_window(const fw::AppHandle& app);
// Queues resize_main_window on the main thread.
void schedule_placement(const fw::AppHandle& app);

// What lies under the panel's top centre.
enum class CoverKind { None, FullScreen, Maximized };
struct Cover {
  CoverKind kind = CoverKind::None;
  std::string class_name;
  bool found = false;  // a window that counts lies under the probe
};
// The first window from the top of `windows` that holds `probe` and counts
// (visible, not minimized, not this process's, not cloaked, not a tool or
// click-through window), classified against its nearest monitor. The desktop
// and the panels give none.
Cover classify_window_at(const std::vector<fw::DesktopWindow>& windows, const std::vector<fw::Monitor>& monitors,
                         fw::Point probe, int64_t own_pid);

// Starts the screen watch: every 750 ms until the app quits.
void start_screen_watch(const fw::AppHandle& app);

// {"monitors": [{"id", "label", "primary"}], "selected"}
Json monitor_list_json(const std::vector<fw::Monitor>& monitors, const std::optional<std::string>& selected);

fw::Task<CommandResult> shell_list_monitors(CommandCall call);
fw::Task<CommandResult> shell_set_monitor(CommandCall call);

}  // namespace tobri::desktop
