// Emitting the timer's events, with the failure logged under the driver's target.
#include "desktop/timer/timer_events.h"

#include "desktop/timer/wire_forms.h"
#include "framework/log.h"

namespace tobri::desktop {
namespace {

// Both events take the same path: the typed overloads turn their snapshots into JSON, and
// emit_logged sends the payload and turns a failed send into one warning, so callers have no
// result to check.
constexpr std::string_view kTimerEventsLog = "tobri_desktop_lib::timer_driver";

void emit_logged(const fw::AppHandle& app, const char* event, const fw::Json& payload) {
  if (auto sent = app.emit(event, payload); !sent) log::warn(kTimerEventsLog, "emit {} failed: {}", event, sent.error().message);
}

}  // namespace

// For a caller that already holds the JSON form; it goes out unchanged, so it must match what
// timer_snapshot_json writes.
void emit_timer_changed(const fw::AppHandle& app, const fw::Json& snapshot) {
  emit_logged(app, kTimerChangedEvent, snapshot);
}

void emit_timer_changed(const fw::AppHandle& app, const core::timer::TimerSnapshot& snapshot) {
  emit_logged(app, kTimerChangedEvent, timer_snapshot_json(snapshot));
}

void emit_timer_finished(const fw::AppHandle& app, const core::timer::TimerSnapshot& finished,
                         const core::timer::TimerSnapshot& current) {
  fw::Json payload;
  // Each half is a complete snapshot, so a listener needs no second call.
  payload["finished"] = timer_snapshot_json(finished);
  payload["current"] = timer_snapshot_json(current);
  emit_logged(app, kTimerFinishedEvent, payload);
}

}  // namespace tobri::desktop
