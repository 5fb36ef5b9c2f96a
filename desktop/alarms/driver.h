// The alarm driver: a repeating task on the runtime (the turns of
// `tobri-alarms`), which once a second runs the alarm tick, publishes the
// ringing state when the tick changed an alarm, and repeats the ring sound
// every 4 to 5 s while a full-screen alarm rings.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

#include "core/core_state.h"
#include "desktop/alarms/ringing.h"
#include "framework/app.h"

namespace tobri::desktop {

// The time between two turns.
inline constexpr std::chrono::seconds kAlarmTurn{1};

// When the driver plays the repeated ring sound. It remembers the monotonic
// time of the last one, and forgets it once no full-screen alarm rings.
class RingCadence {
 public:
  static constexpr std::chrono::seconds kRepeat{4};
  // The sound step of one turn: true when the ring sound is to play now,
  // that is while a full-screen alarm rings and no sound played yet or 4 s
  // or more have passed since the last.
  bool turn(bool full_screen_ringing, fw::Instant now);

 private:
  std::optional<fw::Instant> last_;
};

// The work of the driver, without its timing. Turns run one at a time.
class AlarmDriver {
 public:
  AlarmDriver(fw::AppHandle app, std::shared_ptr<core::Core> core, RingPlayer ring);
  // The first sync, so the flags, the panel and the overlay match the store;
  // once, whoever comes first: this call or the first turn.
  void start();
  // One turn: the tick, the sync when the tick changed an alarm ("alarm tick
  // failed: {}" and no sync when it failed), then the ring sound step at the
  // monotonic reading `now`.
  void turn(fw::Instant now);

 private:
  fw::AppHandle app_;
  std::shared_ptr<core::Core> core_;
  RingPlayer ring_;
  std::shared_ptr<RingingState> ringing_;
  RingCadence cadence_;
  std::once_flag started_;
};

// The set-up's step: the first sync at once and then a turn every second,
// both on the runtime's blocking pool, until the first turn that finds the
// process quitting. The ring sound is the real one (ring_player), or `ring`.
// Answers the turns' task.
fw::TimedTask start_alarm_driver(fw::AppHandle& app, const std::shared_ptr<core::Core>& core);
fw::TimedTask start_alarm_driver(fw::AppHandle& app, const std::shared_ptr<core::Core>& core, RingPlayer ring);

}  // namespace tobri::desktop
