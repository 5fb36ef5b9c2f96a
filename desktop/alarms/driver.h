// The alarm driver: the thread `tobri-alarms`, which once a second runs the
// alarm tick, publishes the ringing state when the tick changed an alarm,
// and repeats the ring sound every 4 to 5 s while a full-screen alarm rings.
#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include "core/core_state.h"
#include "desktop/alarms/ringing.h"
#include "framework/app.h"

namespace tobri::desktop {

// When the thread plays the repeated ring sound. It remembers the monotonic
// time of the last one, and forgets it once no full-screen alarm rings.
class RingCadence {
 public:
  static constexpr std::chrono::seconds kRepeat{4};
  // The sound step of one turn: true when the ring sound is to play now,
  // that is while a full-screen alarm rings and no sound played yet or 4 s
  // or more have passed since the last.
  bool turn(bool full_screen_ringing, std::chrono::steady_clock::time_point now);

 private:
  std::optional<std::chrono::steady_clock::time_point> last_;
};

// The work of the thread, without its sleeping.
class AlarmDriver {
 public:
  AlarmDriver(fw::AppHandle app, std::shared_ptr<core::Core> core, RingPlayer ring);
  // The first sync, so the flags, the panel and the overlay match the store.
  void start();
  // One turn after the sleep: the tick, the sync when the tick changed an
  // alarm ("alarm tick failed: {}" and no sync when it failed), then the
  // ring sound step.
  void turn(std::chrono::steady_clock::time_point now);

 private:
  fw::AppHandle app_;
  std::shared_ptr<core::Core> core_;
  RingPlayer ring_;
  RingCadence cadence_;
};

// The body of `tobri-alarms`: start(), then every second a turn, until the
// first turn after the quitting flag was set.
void alarm_thread(fw::AppHandle app, std::shared_ptr<core::Core> core);

// Spawns `tobri-alarms` with its own handle and Core reference; the set-up
// calls it once. Start-up ends with "failed to spawn alarm thread" when the
// thread cannot be made.
void start_alarm_driver(fw::AppHandle& app, const std::shared_ptr<core::Core>& core);

}  // namespace tobri::desktop
