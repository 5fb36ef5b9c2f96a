// Writing the timer's wire forms.
#include "desktop/timer/wire_forms.h"

#include <optional>
#include <string>

#include "core/json/convert.h"

namespace tobri::desktop {
namespace {

using J = nlohmann::ordered_json;

}  // namespace

// Each function copies one timer value, field by field, into an ordered JSON object. Keys come out
// in the order they are assigned, so moving a line here changes the bytes on the wire. Optional
// fields go through or_null, which keeps their key present when the value is absent.
J timer_snapshot_json(const core::timer::TimerSnapshot& s) {
  J o;
  o["status"] = std::string(core::timer::timer_status_name(s.status));
  o["durationMs"] = s.duration_ms;
  o["remainingMs"] = s.remaining_ms;
  o["endsAtMs"] = json::or_null(s.ends_at_ms);
  o["finishedAtMs"] = json::or_null(s.finished_at_ms);
  o["taskId"] = json::or_null(s.task_id);
  o["phase"] = std::string(core::timer::timer_phase_name(s.phase));
  o["rounds"] = s.rounds;
  o["focusMs"] = s.focus_ms;
  return o;
}

J timer_session_json(const core::timer::TimerSession& s) {
  J o;
  o["id"] = s.id;
  o["phase"] = std::string(core::timer::timer_phase_name(s.phase));
  o["outcome"] = std::string(core::timer::session_outcome_name(s.outcome));
  o["startedAt"] = s.started_at;
  o["endedAt"] = s.ended_at;
  o["elapsedMs"] = s.elapsed_ms;
  o["plannedMs"] = s.planned_ms;
  o["taskId"] = json::or_null(s.task_id);
  o["taskTitle"] = json::or_null(s.task_title);
  o["note"] = json::or_null(s.note);
  o["updatedAt"] = s.updated_at;
  return o;
}

J timer_sessions_json(std::span<const core::timer::TimerSession> sessions) {
  // Starts as an explicit array: a default J is null, so an empty history would otherwise be
  // written as null instead of [].
  J list = J::array();
  for (const core::timer::TimerSession& s : sessions) list.push_back(timer_session_json(s));
  return list;
}

}  // namespace tobri::desktop
