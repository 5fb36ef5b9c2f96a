// The alarm driver: a task on the runtime (the turns of `tobri-alarms`). A
// turn runs the tick, publishes the ringing state when the tick changed an
// alarm or a plug-in changed, and plays the repeated ring sound (every 4 s
// while a full-screen alarm rings). It turns every second while an alarm
// waits for its time or rings, and sleeps while none does. Every change of
// an alarm wakes it to look again, and so does every change of a plug-in's
// record or grants, which may hold an alarm back (its plug-in not usable) or
// let it go; but turns, and so its publications and ring sounds, come at
// most once a second, however often it is woken.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

#include "core/core_state.h"
#include "desktop/alarms/ringing.h"
#include "framework/app.h"
#include "framework/log_repeats.h"

namespace tobri::desktop {

// The first turn comes this long after the start; turns come at most this
// often; and while an alarm waits for its time or rings (or after a tick or
// look-ahead that failed) at least this often. The waits are measured on the
// monotonic clock, which stands still during a suspend while the wall clock
// (the alarms' times) goes on, and which a change of the system's clock does
// not move: so an alarm that fell due meanwhile rings within a turn.
inline constexpr std::chrono::seconds kAlarmTurn{1};
// An alarm held back by its plug-in rings only once the plug-in changes,
// which wakes the driver; while only such alarms wait, it looks again this
// often besides.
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
  // One turn at the monotonic reading `now`: the tick, with a warning for
  // each plug-in row it left out as unreadable (once per row), the sync when
  // the tick changed an alarm or `plugins_changed` (a plug-in's record or
  // grants changed since the last turn, so its ringing alarms may have left
  // the list or come back) — "alarm tick failed: {}" (at most a line a
  // minute while it goes on failing, and a line when it works again) and no
  // sync when the tick failed — then the ring sound step.
  void turn(fw::Instant now, bool plugins_changed = false);
  // When a run woken at `now` may turn: none when at once, else the instant
  // a turn after the last one.
  std::optional<fw::Instant> wait_for_turn(fw::Instant now) const;
  // When the next turn is due, from the monotonic reading `now`: a turn on
  // while the tick has an alarm to act on that the last turn's tick had not
  // come to yet (a scheduled alarm, a ring's end), or after a failed tick or
  // read; the ring sound's next repeat; kAlarmRecheck while only alarms due
  // when the tick looked, and still waiting, are left: those are held back
  // by their plug-ins, and a change of a plug-in wakes the driver for them;
  // none while nothing waits. Never sooner than a turn after the last.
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
  std::optional<fw::Instant> last_turn_;  // the monotonic reading of the last turn
  // "alarm tick failed: {}", held to a line a minute while the tick fails
  // turn after turn (a full disk, a table that cannot be read).
  log::RepeatedFailure tick_failure_;
};

// The set-up's step: the first sync at once and the first turn a second
// later, both on the runtime's blocking pool, then each turn when due and
// one at each change of an alarm or of a plug-in's record or grants (the
// plug-in store's listener), a turn after the last at the soonest, until the
// first turn that finds the process quitting. The ring sound is the real one
// (ring_player), or `ring`. Answers the turns' task.
fw::TimedTask start_alarm_driver(fw::AppHandle& app, const std::shared_ptr<core::Core>& core);
fw::TimedTask start_alarm_driver(fw::AppHandle& app, const std::shared_ptr<core::Core>& core, RingPlayer ring);

}  // namespace tobri::desktop
