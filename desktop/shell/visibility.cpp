// The panel's visibility and the snooze.
#include "desktop/shell/visibility.h"

#include "core/core_state.h"
#include "desktop/alarms/alarms.h"
#include "desktop/shell/controller.h"
#include "desktop/shell/main_window.h"
#include "framework/log.h"

namespace tobri::desktop {
namespace {

// Decides whether the panel's window shows, from the hidden, snoozed and covered flags, a ringing
// alarm and the controller's record. Each change sets its flag first, then calls
// schedule_visibility_change, which queues apply_visibility on the main thread; that works out the
// answer again before it touches the window. Hiding is also written to the settings in the
// background, while a snooze lives in memory and ends by timer or by finish_snooze.
constexpr std::string_view kVisibilityLog = "tobri_desktop_lib::shell::visibility";

void start_snooze_timer(Visibility& visibility, uint64_t generation) {
  const fw::AppHandle app = visibility.app();
  auto timer = app.runtime().post_after(
      kSnoozeLength,
      [app, generation] {
        auto visibility = app.try_state<Visibility>();
        if (!visibility) return;
        // A timer ends only the snooze that started it. With the counter at 0, a snooze takes 1,
        // ending it early makes 2 and a new snooze takes 3; the first timer then finds 3 instead
        // of 1 and leaves the new snooze alone.
        if (visibility->snooze_generation.load() != generation) return;
        finish_snooze(*visibility);
      },
      fw::RunOn::Runtime);
  // With no timer nothing would end the snooze by itself, so it ends at once.
  if (!timer.active()) {
    log::warn(kVisibilityLog, "could not start snooze timer ({}); showing again", "the runtime has stopped");
    finish_snooze(visibility);
  }
}

}  // namespace

Visibility::Visibility(fw::AppHandle app, std::shared_ptr<core::Core> core,
                       std::shared_ptr<ShellController> controller, bool hidden_at_start)
    : hidden(hidden_at_start), app_(std::move(app)), core_(std::move(core)), controller_(std::move(controller)) {}

// A missing value, or any text other than exactly "true", means the panel starts shown.
bool stored_hidden(const std::optional<std::string>& stored) { return stored && *stored == "true"; }

// The order is the priority: a ringing alarm shows the panel even when hidden or snoozed, and
// those two hide it even when expanded. A fullscreen app hides it only while it is not expanded.
bool visibility_is_hidden(const Visibility& visibility) {
  if (alarm_ringing_in_panel(visibility.app())) return false;
  if (visibility.hidden.load() || visibility.snoozed.load()) return true;
  if (visibility.covered.load()) {
    std::lock_guard lock(visibility.controller().mutex());
    return !visibility.controller().read_record().expanded;
  }
  return false;
}

void schedule_visibility_change(Visibility& visibility) {
  const bool visible = !visibility_is_hidden(visibility);
  // Queues only when the answer differs from the last one scheduled, so repeated calls cost
  // little.
  if (visibility.scheduled_visible.exchange(visible) == visible) return;
  const fw::AppHandle app = visibility.app();
  if (auto queued = app.run_on_main([app] { apply_visibility(app); }); !queued) {
    log::warn(kVisibilityLog, "could not schedule visibility change: {}", queued.error().message);
  }
}

void apply_visibility(const fw::AppHandle& app) {
  const auto visibility = app.try_state<Visibility>();
  if (!visibility) return;
  const bool visible = !visibility_is_hidden(*visibility);
  // A hide and a show queued close together may both run after the second change; both then find
  // the panel visible, as already applied, and the window does not flicker.
  if (visibility->applied_visible.exchange(visible) == visible) return;
  auto main = app.window(kMainWindow);
  if (!main) return;
  if (!visible) {
    if (auto hidden = main->hide(); !hidden) log::warn(kVisibilityLog, "window visibility change failed: {}", hidden.error().message);
    return;
  }
  if (auto shown = main->show(); !shown) log::warn(kVisibilityLog, "window visibility change failed: {}", shown.error().message);
  (void)main->set_always_on_top(true);
  bool pinned = false;
  {
    // The lock covers only the read and is released before the focus call.
    std::lock_guard lock(visibility->controller().mutex());
    pinned = visibility->controller().read_record().pinned;
  }
  if (pinned) (void)main->set_focus();
}

void set_hidden(Visibility& visibility, bool hidden) {
  if (visibility.hidden.exchange(hidden) == hidden) return;
  schedule_visibility_change(visibility);
  refresh_tray(visibility);
  // The flag as it stands when the write runs, one writer at a time, so the
  // stored value never ends older than the flag.
  auto core = visibility.core();
  auto shared = visibility.app().try_state<Visibility>();
  // Only the Visibility the app itself holds is persisted; the write needs a shared owner to take
  // a weak reference from.
  if (!core || !shared || shared.get() != &visibility) return;
  std::weak_ptr<Visibility> weak = shared;
  visibility.app().runtime().post_after(
      std::chrono::milliseconds(0),
      [weak, core] {
        auto visibility = weak.lock();
        if (!visibility) return;
        std::lock_guard lock(visibility->persist_mutex);
        const bool now = visibility->hidden.load();
        if (auto stored = core->settings.put_setting(kHiddenKey, now ? "true" : "false"); !stored) {
          log::error(kVisibilityLog, "could not persist hidden flag: {}", stored.error().display());
        }
      },
      fw::RunOn::Blocking);
}

void set_covered(Visibility& visibility, bool covered) {
  if (visibility.covered.exchange(covered) != covered) {
    log::info(kVisibilityLog, "fullscreen app {}", covered ? "detected \u2014 hiding tobri" : "gone \u2014 showing tobri");
  }
  // Scheduled even when the flag is unchanged, because while covered the answer also depends on
  // whether the panel is expanded.
  schedule_visibility_change(visibility);
}

void snooze_shell(Visibility& visibility) {
  set_shell_state(visibility.controller(), kCollapsed);
  // fetch_add returns the old count, so adding 1 gives this snooze its own number and makes
  // earlier timers stale: snoozing again starts the full length anew.
  const uint64_t generation = visibility.snooze_generation.fetch_add(1) + 1;
  visibility.snoozed.store(true);
  log::info(kVisibilityLog, "snoozed for {} min", std::chrono::duration_cast<std::chrono::minutes>(kSnoozeLength).count());
  schedule_visibility_change(visibility);
  refresh_tray(visibility);
  // Comes after snoozed is set: if the timer cannot start, finish_snooze runs right here and would
  // do nothing with the flag still false.
  start_snooze_timer(visibility, generation);
}

void finish_snooze(Visibility& visibility) {
  // Raised even when no snooze is on, so a pending timer no longer matches.
  visibility.snooze_generation.fetch_add(1);
  if (!visibility.snoozed.exchange(false)) return;
  log::info(kVisibilityLog, "snooze over");
  schedule_visibility_change(visibility);
  refresh_tray(visibility);
}

void end_snooze(const fw::AppHandle& app) {
  // Expanded and pinned before the window is shown, so that apply_visibility finds the pin and
  // gives the window focus.
  if (auto controller = app.try_state<ShellController>()) set_shell_state(*controller, kExpandedPinned);
  if (auto visibility = app.try_state<Visibility>()) {
    finish_snooze(*visibility);
    set_hidden(*visibility, false);
    // The two calls above return early when their flags were already clear, yet expanding alone
    // can bring the panel back over a fullscreen app.
    schedule_visibility_change(*visibility);
  }
}

// The argument only decides the collapse; visibility asks alarm_ringing_in_panel again, so that
// state must be up to date before this call.
void apply_alarm_ringing_in_panel(const fw::AppHandle& app, bool ringing) {
  auto visibility = app.try_state<Visibility>();
  if (!visibility) return;
  if (!ringing && (visibility->hidden.load() || visibility->snoozed.load())) {
    set_shell_state(visibility->controller(), kCollapsed);
  }
  schedule_visibility_change(*visibility);
}

CommandResult shell_hide(CommandCall& call) {
  auto visibility = call.state<Visibility>("visibility");
  set_shell_state(visibility->controller(), kCollapsed);
  set_hidden(*visibility, true);
  return Json(nullptr);
}

CommandResult shell_snooze(CommandCall& call) {
  auto visibility = call.state<Visibility>("visibility");
  snooze_shell(*visibility);
  return Json(nullptr);
}

}  // namespace tobri::desktop
