// Publishing the ringing plug-in alarms: the pages hear "alarms://changed",
// the panel stays visible while an alarm rings in it, a newly ringing panel
// alarm is announced once (a log line and the ring sound), and the overlay
// is open exactly while a full-screen alarm rings.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "core/core_state.h"
#include "framework/app.h"
#include "framework/log_repeats.h"

namespace tobri::desktop {

inline constexpr const char* kAlarmsChangedEvent = "alarms://changed";

// The ringing state of one app, managed by type; written only by
// sync_ringing_alarms, read from any thread.
struct RingingState {
  // `clock`: the app's monotonic reading, for the failure lines' minute.
  explicit RingingState(log::RepeatedFailure::MonotonicClock clock)
      : list_failure(log::Level::Error, "tobri_desktop_lib::alarm_driver", "reading ringing alarms works again", clock),
        emit_failure(log::Level::Warn, "tobri_desktop_lib::alarm_driver", "emit alarms://changed works again", clock) {}

  // At least one ringing alarm rings in the panel; the panel never counts as
  // hidden while it is set.
  std::atomic<bool> alarm_ringing_in_panel{false};
  // At least one ringing alarm is full-screen; the alarm driver repeats the
  // ring sound while it is set.
  std::atomic<bool> full_screen_alarm_ringing{false};
  // The newest ringing-since (Unix ms) of a panel alarm already announced; it
  // only grows.
  std::atomic<int64_t> last_ring_announced_at{0};
  // The sync runs after every tick that changed an alarm, so its failures
  // may come turn after turn: their lines, held to one a minute.
  log::RepeatedFailure list_failure;
  log::RepeatedFailure emit_failure;

  // Called when a sync finds a full-screen alarm ringing and none rang
  // before (the alarm driver's wake, so it repeats the ring sound). One.
  void on_full_screen(std::function<void()> listener) {
    std::lock_guard lock(mutex_);
    full_screen_began_ = std::move(listener);
  }
  void full_screen_began() {
    std::function<void()> listener;
    {
      std::lock_guard lock(mutex_);
      listener = full_screen_began_;
    }
    if (listener) listener();
  }

 private:
  std::mutex mutex_;
  std::function<void()> full_screen_began_;
};

// The app's ringing state, published by the first call (the alarm driver's,
// at set-up). Any thread.
std::shared_ptr<RingingState> ringing_state(const fw::AppHandle& app);

// Plays the ring sound once.
using RingPlayer = std::function<void()>;

// Any thread, holding no alarm lock; window work goes through the main
// thread. A failure to read the ringing alarms is logged and changes nothing.
void sync_ringing_alarms(const fw::AppHandle& app, const std::shared_ptr<core::Core>& core);
// The same with the ring sound played through `ring`.
void sync_ringing_alarms(const fw::AppHandle& app, const std::shared_ptr<core::Core>& core,
                         const RingPlayer& ring);

// Logs a warning per plug-in row the alarm service left out because it
// does not read ("{what} left out plugin {id}: {error}"); the service hands
// each such row back once.
void warn_unreadable_plugins(std::string_view what,
                             const std::vector<core::plugins::UnreadablePlugin>& rows);

// The same for alarm rows ("{what} left out alarm {key} of plugin {id}:
// {error}"), which the service also hands back once per damaged row.
void warn_unreadable_alarms(std::string_view what, const std::vector<core::alarms::UnreadableAlarm>& rows);

// The player of the real ring sound (play_ring_sound).
RingPlayer ring_player(const fw::AppHandle& app, const std::shared_ptr<core::Core>& core);

}  // namespace tobri::desktop
