// The alarm driver's turn and its timing on the runtime.
#include "desktop/alarms/driver.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <utility>

#include "desktop/shell/shell.h"
#include "framework/log.h"

namespace tobri::desktop {
namespace {

constexpr std::string_view kAlarmDriverLog = "tobri_desktop_lib::alarm_driver";

}  // namespace

bool RingCadence::turn(bool full_screen_ringing, fw::Instant now) {
  if (!full_screen_ringing) {
    last_.reset();
    return false;
  }
  if (last_ && now - *last_ < kRepeat) return false;
  last_ = now;
  return true;
}

fw::Instant RingCadence::next(fw::Instant now) const { return last_ ? std::max(now, *last_ + kRepeat) : now; }

AlarmDriver::AlarmDriver(fw::AppHandle app, std::shared_ptr<core::Core> core, RingPlayer ring)
    : app_(std::move(app)),
      core_(std::move(core)),
      ring_(std::move(ring)),
      ringing_(ringing_state(app_)),
      tick_failure_(log::Level::Error, std::string(kAlarmDriverLog), "alarm tick works again",
                    [time = app_.time()] { return time->monotonic(); }) {}

void AlarmDriver::start() {
  std::call_once(started_, [this] { sync_ringing_alarms(app_, core_, ring_); });
}

void AlarmDriver::turn(fw::Instant now, bool plugins_changed) {
  start();
  last_turn_ = now;
  looked_at_ = app_.time()->now_ms();
  auto ticked = core_->alarms.tick_alarms();
  tick_failed_ = !ticked;
  if (!ticked) {
    tick_failure_.failed("alarm tick failed: {}", ticked.error().display());
  } else {
    tick_failure_.ended();
    warn_unreadable_plugins("alarm tick", ticked->unreadable);
    warn_unreadable_alarms("alarm tick", ticked->unreadable_alarms);
    if (ticked->wrote || plugins_changed) sync_ringing_alarms(app_, core_, ring_);
  }
  if (cadence_.turn(ringing_->full_screen_alarm_ringing.load(), now)) ring_();
}

std::optional<fw::Instant> AlarmDriver::wait_for_turn(fw::Instant now) const {
  if (!last_turn_ || now >= *last_turn_ + kAlarmTurn) return std::nullopt;
  return *last_turn_ + kAlarmTurn;
}

std::optional<fw::Instant> AlarmDriver::plan(fw::Instant now) {
  std::optional<fw::Instant> next;
  const auto sooner = [&next](fw::Instant at) {
    if (!next || at < *next) next = at;
  };
  // Alarms due when the tick looked and still waiting are held back by
  // their plug-ins; only the times after that look count. Whatever time
  // is left till one of those, the wall clock may jump to it (a suspend,
  // the clock set), so the next turn comes in a turn.
  auto due = core_->alarms.next_due(looked_at_.value_or(std::numeric_limits<int64_t>::min()));
  if (tick_failed_ || !due || due->at) sooner(now + kAlarmTurn);
  if (due && due->waiting) sooner(now + kAlarmRecheck);
  if (ringing_->full_screen_alarm_ringing.load()) sooner(cadence_.next(now));
  if (next && last_turn_) next = std::max(*next, *last_turn_ + kAlarmTurn);
  return next;
}

fw::TimedTask start_alarm_driver(fw::AppHandle& app, const std::shared_ptr<core::Core>& core) {
  return start_alarm_driver(app, core, ring_player(app, core));
}

fw::TimedTask start_alarm_driver(fw::AppHandle& app, const std::shared_ptr<core::Core>& core, RingPlayer ring) {
  auto driver = std::make_shared<AlarmDriver>(app, core, std::move(ring));
  fw::Runtime& runtime = app.runtime();
  runtime.post_after(std::chrono::milliseconds(0), [driver] { driver->start(); }, fw::RunOn::Blocking);
  // Set by a change of a plug-in, taken by the next turn, which then syncs.
  auto plugins_changed = std::make_shared<std::atomic<bool>>(false);
  // A sync that finds a full-screen alarm ringing wakes the driver, which
  // then repeats the ring sound.
  const auto time = app.time();
  return post_runs_until_quit(
      app,
      [driver, time, plugins_changed]() -> std::optional<fw::Instant> {
        // Woken again within a turn (a plug-in turned on and off in a
        // hurry): what changed waits for the turn's end, so the pages hear
        // and the ring sounds at most once a turn.
        if (auto wait = driver->wait_for_turn(time->monotonic())) return wait;
        driver->turn(time->monotonic(), plugins_changed->exchange(false));
        return driver->plan(time->monotonic());
      },
      kAlarmTurn,
      [core, ringing = ringing_state(app), plugins_changed](const std::function<void()>& wake) {
        core->alarms.on_change(wake);
        ringing->on_full_screen(wake);
        core->plugins.store().on_change([plugins_changed, wake] {
          plugins_changed->store(true);
          wake();
        });
      });
}

}  // namespace tobri::desktop
