// The timer driver's turns, the toast it shows and the toast's actions.
#include "desktop/timer/driver.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/base/saturating.h"
#include "desktop/shell/shell.h"
#include "desktop/timer/sound.h"
#include "desktop/timer/timer_events.h"
#include "framework/log.h"

namespace tobri::desktop {
namespace {

using core::timer::PhaseEnd;
using core::timer::TimerPhase;
using core::timer::TimerSettings;
using core::timer::TimerSound;
using core::timer::TimerStatus;

constexpr std::string_view kTimerDriverLog = "tobri_desktop_lib::timer_driver";
// Five minutes in milliseconds. It has to agree with the "+5 min" label that timer_toast puts on
// the button.
constexpr uint64_t kToastExtensionMs = 300000;

// What a started phase is called in "Started {}.".
const char* phase_words(TimerPhase phase) {
  switch (phase) {
    case TimerPhase::ShortBreak: return "a short break";
    case TimerPhase::LongBreak: return "a long break";
    // Focus and Single both land here, so a caller never gets a null pointer to format.
    default: return "focus";
  }
}

// C++ division drops the fraction towards zero, which would give 0 for both 999 and -999 ms over
// 1000. Rounding down gives 0 and -1, so a time just past the end is not mistaken for the last
// second before it.
int64_t floor_div(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

}  // namespace

fw::Notification timer_toast(const PhaseEnd& phase_end) {
  // The state after the end tells whether the next phase began by itself: if it is running, the
  // toast only reports it; if not, the toast offers the button that starts it.
  const bool started_itself = phase_end.current.status == TimerStatus::Running;
  fw::Notification toast;
  toast.id = kTimerToastId;
  toast.silent = true;  // the driver has played the chime itself
  const fw::NotificationAction extend{kToastExtend, "+5 min"};
  switch (phase_end.finished.phase) {
    case TimerPhase::Focus:
      toast.title = "Focus session done";
      if (started_itself) {
        toast.body = fmt::format("Started {}.", phase_words(phase_end.current.phase));
      } else {
        toast.body = fmt::format("Time for {}.", "a break");
        toast.actions = {{kToastNext, "Start break"}, extend};
      }
      break;
    case TimerPhase::ShortBreak:
    case TimerPhase::LongBreak:
      toast.title = "Break's over";
      if (started_itself) {
        toast.body = fmt::format("Started {}.", phase_words(phase_end.current.phase));
      } else {
        toast.body = fmt::format("Time for {}.", "focus");
        toast.actions = {{kToastNext, "Start focus"}, extend};
      }
      break;
    // A single timer has no phase after it to start, so extending is the one action offered.
    case TimerPhase::Single:
      toast.title = "Timer done";
      toast.body = "Nice work.";
      toast.actions = {extend};
      break;
  }
  return toast;
}

// The time source is taken from app_, not app, because app has been moved from by then. This
// relies on app_ being declared before tick_failure_ in the class.
TimerDriver::TimerDriver(fw::AppHandle app, std::string app_id, std::shared_ptr<core::Core> core)
    : app_(std::move(app)),
      app_id_(std::move(app_id)),
      core_(std::move(core)),
      tick_failure_(log::Level::Error, std::string(kTimerDriverLog), "timer tick works again",
                    [time = app_.time()] { return time->monotonic(); }) {}

// The phase end is handled before the tick, so tick_step reads the timer as it stands after a
// change of phase. A failed end is logged, and the tick still runs.
void TimerDriver::turn() {
  auto ended = core_->timer.end_due_phase(memory_);
  if (!ended) {
    tick_failure_.failed("timer tick failed: {}", ended.error().display());
  } else {
    tick_failure_.ended();
    if (*ended) phase_end_actions(**ended);
  }
  tick_step();
}

std::optional<int64_t> TimerDriver::wake() {
  const int64_t now = app_.time()->now_ms();
  auto wait = core_->timer.driver_wait();
  // The test for a failed read comes first: it makes the run a turn, which reports the trouble,
  // and it keeps the later tests and the branch below from reading an empty wait.
  const bool due = !wait || (planned_ && now >= *planned_) || (wait->ends_at_ms && *wait->ends_at_ms <= now);
  if (due) {
    turn();
  } else if (!wait->ticking) {
    ticking_last_turn_ = false;
  }
  // The clock is read again because a turn takes time, and the plan has to start from the moment
  // after it.
  planned_ = plan(app_.time()->now_ms());
  // A stored row that does not read counts as none (the idle timer, the
  // default settings); each is told once.
  for (const core::timer::UnreadableTimerRow& row : core_->timer.take_unreadable_rows()) {
    log::warn(kTimerDriverLog, "the timer's stored {} does not read; left out: {}", row.what, row.error.display());
  }
  return planned_;
}

std::optional<int64_t> TimerDriver::plan(int64_t now) {
  auto wait = core_->timer.driver_wait();
  // With the timer unreadable there is no end to aim at, so look again after 500 ms instead of
  // sleeping until a change.
  if (!wait) return now + kTimerTurn.count();
  if (!wait->ends_at_ms) return std::nullopt;
  const int64_t ends_at = *wait->ends_at_ms;
  // An end that has passed was not stored: try again as a turn would.
  if (ends_at <= now) return now + kTimerTurn.count();
  int64_t next = ends_at;
  if (wait->ticking) {
    // The whole seconds left change 1 ms after each whole second before the end.
    const int64_t seconds_left = floor_div(core::saturating_sub(ends_at, now), 1000);
    // With the end at 10000 and now at 7800, 2200 ms are left, so seconds_left is 2 and the next
    // change is at 10000 - 2000 + 1 = 8001, when 1999 ms are left. Without the added 1, the turn
    // would come at exactly 2000 ms and still count 2.
    next = std::min(next, ends_at - seconds_left * 1000 + 1);
  }
  return std::min(next, now + kTimerTurn.count());
}

void TimerDriver::phase_end_actions(const PhaseEnd& phase_end) {
  // These values stand when the settings cannot be loaded, so a phase end is still heard and
  // shown.
  TimerSound sound = TimerSound::Bell;
  uint8_t volume = 70;
  bool notify = true;
  if (auto settings = core_->timer.load_timer_settings()) {
    sound = settings->sound;
    volume = settings->volume;
    notify = settings->notify;
  }
  sound::play_sound(app_, sound, volume);
  emit_timer_changed(app_, phase_end.current);
  emit_timer_finished(app_, phase_end.finished, phase_end.current);
  // Turning notifications off drops just the toast; the sound and both events have already gone
  // out.
  if (!notify) return;
  if (auto shown = app_.notifications().notify(timer_toast(phase_end)); !shown) {
    log::warn(kTimerDriverLog, "timer notification failed: {}", shown.error().message);
  }
}

void TimerDriver::tick_step() {
  const std::optional<int64_t> ends_at = core_->timer.ticking_end();
  if (!ends_at) {
    ticking_last_turn_ = false;
    return;
  }
  // A stored end may lie anywhere: the time left holds at the ends of 64 bits.
  const int64_t seconds_left = floor_div(core::saturating_sub(*ends_at, app_.time()->now_ms()), 1000);
  // The first turn of a ticking timer just records the second, so starting or resuming does not
  // click at once. After that a click needs a changed count, which keeps the extra 500 ms looks
  // silent. Zero still clicks, with under a second left; a negative count, past the end, does not.
  if (ticking_last_turn_ && seconds_left >= 0 && seconds_left != last_whole_second_) {
    auto settings = core_->timer.load_timer_settings();
    sound::play_sound(app_, sound::TickClick{}, settings ? settings->volume : uint8_t{0});
  }
  last_whole_second_ = seconds_left;
  ticking_last_turn_ = true;
}

void on_timer_toast_action(const fw::AppHandle& app, const std::shared_ptr<core::Core>& core,
                           const std::string& action) {
  // Whatever is not one of the two buttons, such as a click on the body, leaves the timer alone.
  if (action != kToastNext && action != kToastExtend) {
    end_snooze(app);
    return;
  }
  auto changed = action == kToastNext ? core->timer.next_timer_phase() : core->timer.extend_timer(kToastExtensionMs);
  if (!changed) {
    log::info(kTimerDriverLog, "notification action ignored: {}", changed.error().display());
    return;
  }
  emit_timer_changed(app, *changed);
}

uint64_t listen_for_timer_toasts(const fw::AppHandle& app, std::shared_ptr<core::Core> core) {
  // The handler keeps its own reference to Core, so Core lives at least as long as the handler
  // does.
  return app.notifications().on_action(
      [app, core = std::move(core)](const std::string& notification, const std::string& action) {
        if (notification == kTimerToastId) on_timer_toast_action(app, core, action);
      });
}

fw::TimedTask start_timer_driver(fw::AppHandle& app, const std::shared_ptr<core::Core>& core) {
  listen_for_timer_toasts(app, core);
  auto driver = std::make_shared<TimerDriver>(app, app.config().identifier, core);
  const auto time = app.time();
  // This must come before the task is posted, since the first run compares the clock with the
  // planned time.
  driver->first_turn_at(time->now_ms() + kTimerTurn.count());
  return post_runs_until_quit(
      app,
      [driver, time]() -> std::optional<fw::Instant> {
        const auto next = driver->wake();
        if (!next) return std::nullopt;
        // The plan is in wall time but the task waits on the monotonic clock, so just the distance
        // is carried over: a turn at 8001 seen from 7990 waits 11 ms. A time already past becomes
        // no wait.
        return time->monotonic() + std::chrono::milliseconds(std::max<int64_t>(*next - time->now_ms(), 0));
      },
      kTimerTurn, [core](std::function<void()> wake) { core->timer.on_change(std::move(wake)); });
}

}  // namespace tobri::desktop
