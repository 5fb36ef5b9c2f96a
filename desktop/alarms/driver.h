// The alarm driver: a task on the runtime (the turns of `tobri-alarms`) that
// sleeps until the alarm tick has something to act on (an alarm due, a ring
// that has lasted its 60 s) or the ring sound is to repeat (every 4 s while a
// full-screen alarm rings); a turn runs the tick, publishes the ringing state
// when the tick changed an alarm or a plug-in changed, and plays the repeated
// ring sound. Every change of an alarm wakes it to look again, and so does
// every change of a plug-in's record or grants, which may hold an alarm back
// (its plug-in not usable) or let it go.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

#include "core/core_state.h"
#include "desktop/alarms/ringing.h"
#include "framework/app.h"

namespace tobri::desktop {

// The first turn comes this long after the start, and a turn whose tick or
// look-ahead failed is followed by another this soon.
inline constexpr std::chrono::seconds kAlarmTurn{1};
// While any alarm is scheduled or ringing the driver looks again at least
// this often, so a jump of the wall clock (a suspend, the clock set) delays
// an alarm by no more; an alarm held back by its plug-in is looked at again
// then too, besides at each change of a plug-in.
inline constexpr std::chrono::seconds kAlarmRecheck{30};

// When the driver plays the repeated ring sound. It remembers the monotonic
// time of the last one, and forgets it once no full-screen alarm rings.
class RingCadence {
 public:
  static constexpr std::chrono::seconds kRepeat{4};
  // The sound step of one turn: true when the ring sound is to play now,
  // that is while a full-screen alarm rings and no sound played yet or 4 s
  // or more have passed since the last.
  bool turn(bool full_screen_ringing, fw::Instant now);
  // When the sound is next to play while a full-screen alarm rings.
  fw::Instant next(fw::Instant now) const;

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
  // One turn: the tick, the sync when the tick changed an alarm or
  // `plugins_changed` (a plug-in's record or grants changed since the last
  // turn, so its ringing alarms may have left the list or come back) —
  // "alarm tick failed: {}" and no sync when the tick failed — then the ring
  // sound step at the monotonic reading `now`.
  void turn(fw::Instant now, bool plugins_changed = false);
  // When the next turn is due, from the monotonic reading `now`: the next
  // time the tick acts on an alarm that the last turn's tick had not come to
  // yet (at once when it has come since), the ring sound's next repeat, and
  // kAlarmRecheck at the latest while any alarm waits or rings; kAlarmTurn
  // after a failed tick or read; none while nothing waits. An alarm that was
  // due when the tick looked and is still waiting is held back by its
  // plug-in: a change of the plug-in wakes the driver for it.
  std::optional<fw::Instant> plan(fw::Instant now);

 private:
  fw::AppHandle app_;
  std::shared_ptr<core::Core> core_;
  RingPlayer ring_;
  std::shared_ptr<RingingState> ringing_;
  RingCadence cadence_;
  std::once_flag started_;
  // The wall time read just before the last turn's tick (its own reading
  // is no earlier), and whether that tick failed; turns and plans run one
  // at a time.
  std::optional<int64_t> looked_at_;
  bool tick_failed_ = false;
};

// The set-up's step: the first sync at once and the first turn a second
// later, both on the runtime's blocking pool, then each turn when due and
// one at each change of an alarm or of a plug-in's record or grants (the
// plug-in store's listener), until the first turn that finds the process
// quitting. The ring sound is the real one (ring_player), or `ring`.
// Answers the turns' task.
fw::TimedTask start_alarm_driver(fw::AppHandle& app, const std::shared_ptr<core::Core>& core);
fw::TimedTask start_alarm_driver(fw::AppHandle& app, const std::shared_ptr<core::Core>& core, RingPlayer ring);

}  // namespace tobri::desktop
