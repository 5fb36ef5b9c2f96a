// The ringing state: flags, the pages' event, the panel, the announcement and
// the overlay, in that order.
#include "desktop/alarms/ringing.h"

#include <algorithm>

#include "desktop/alarms/alarms.h"
#include "desktop/alarms/overlay.h"
#include "desktop/alarms/ring_sound.h"
#include "desktop/shell/shell.h"
#include "framework/log.h"

namespace tobri::desktop {
namespace {

// Turns the list of ringing alarms into what the app shows and sounds. Each sync reads the list
// anew, folds it into two flags and the newest panel ring time, and compares these with the shared
// RingingState, so the panel change, the full-screen listener and the announcement fire on a
// change, while the event and the overlay call follow every successful read. The small readers
// above the sync use the flags it left and never list alarms themselves.
constexpr std::string_view kAlarmRingingLog = "tobri_desktop_lib::alarm_driver";

// Raises the last announced ringing-since to `newest`; true when it was lower.
bool raise_last_announced(RingingState& state, int64_t newest) {
  int64_t seen = state.last_ring_announced_at.load();
  // A failed exchange reloads `seen`, so the loop ends once another thread has stored the same or
  // a later time. With 1000 stored, two threads bringing 2000 get one true between them, hence one
  // announcement.
  while (seen < newest) {
    if (state.last_ring_announced_at.compare_exchange_weak(seen, newest)) return true;
  }
  return false;
}

}  // namespace

std::shared_ptr<RingingState> ringing_state(const fw::AppHandle& app) {
  if (auto state = app.try_state<RingingState>()) return state;
  // Two first calls at once: the one published first is the app's.
  auto made = std::make_shared<RingingState>([time = app.time()] { return time->monotonic(); });
  if (app.manage(made)) return made;
  // The state made here is dropped; returning it would split the flags and the announced time
  // between two objects.
  return app.try_state<RingingState>();
}

bool alarm_ringing_in_panel(const fw::AppHandle& app) {
  const auto state = app.try_state<RingingState>();
  // Before the state is published this reads as not ringing, and asking does not create it.
  return state && state->alarm_ringing_in_panel.load();
}

void open_alarm_overlay_if_ringing(const fw::AppHandle& app) {
  const auto state = app.try_state<RingingState>();
  if (state && state->full_screen_alarm_ringing.load()) open_alarm_overlay(app);
}

void warn_unreadable_plugins(std::string_view what,
                             const std::vector<core::plugins::UnreadablePlugin>& rows) {
  for (const auto& row : rows) {
    log::warn(kAlarmRingingLog, "{} left out plugin {}: {}", what, row.id, row.error.display());
  }
}

void warn_unreadable_alarms(std::string_view what, const std::vector<core::alarms::UnreadableAlarm>& rows) {
  for (const auto& row : rows) {
    log::warn(kAlarmRingingLog, "{} left out alarm {} of plugin {}: {}", what, row.key, row.plugin_id,
              row.error.display());
  }
}

RingPlayer ring_player(const fw::AppHandle& app, const std::shared_ptr<core::Core>& core) {
  // The player holds its own share of the core, so it may outlive the caller's pointer.
  return [app, core] { play_ring_sound(app, *core); };
}

void sync_ringing_alarms(const fw::AppHandle& app, const std::shared_ptr<core::Core>& core) {
  sync_ringing_alarms(app, core, ring_player(app, core));
}

void sync_ringing_alarms(const fw::AppHandle& app, const std::shared_ptr<core::Core>& core,
                         const RingPlayer& ring) {
  const auto state = ringing_state(app);
  auto listed = core->alarms.list_ringing_alarms();
  if (!listed) {
    state->list_failure.failed("reading ringing alarms failed: {}", listed.error().display());
    return;
  }
  state->list_failure.ended();
  warn_unreadable_plugins("ringing alarms", listed->unreadable);
  warn_unreadable_alarms("ringing alarms", listed->unreadable_alarms);
  bool full_screen = false;
  bool in_panel = false;
  int64_t newest = 0;
  for (const core::alarms::RingingAlarm& alarm : listed->alarms) {
    if (alarm.full_screen) {
      full_screen = true;
    } else {
      in_panel = true;
      newest = std::max(newest, alarm.ringing_since);
    }
  }

  // The exchange must stand first: behind `full_screen &&` it would be skipped when nothing rings
  // full-screen, and the flag would stay set.
  if (!state->full_screen_alarm_ringing.exchange(full_screen) && full_screen) state->full_screen_began();

  if (auto emitted = app.emit(kAlarmsChangedEvent, nullptr); !emitted) {
    state->emit_failure.failed("emit {} failed: {}", kAlarmsChangedEvent, emitted.error().message);
  } else {
    state->emit_failure.ended();
  }

  if (state->alarm_ringing_in_panel.exchange(in_panel) != in_panel) {
    apply_alarm_ringing_in_panel(app, in_panel);
  }

  // The time is raised even while a full-screen alarm mutes the single ring, so a panel alarm
  // first seen then does not sound late once the full-screen one ends.
  if (in_panel && raise_last_announced(*state, newest)) {
    log::info(kAlarmRingingLog, "alarm ringing in the tobri ({} ringing)", listed->alarms.size());
    // While a full-screen alarm rings, the thread's repeated sound covers it.
    if (!full_screen) ring();
  }

  if (full_screen) {
    open_alarm_overlay(app);
  } else {
    close_alarm_overlay(app);
  }
}

}  // namespace tobri::desktop
