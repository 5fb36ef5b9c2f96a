// The session outcome names and a session's JSON form.
#include "core/timer/timer_session.h"

namespace tobri::core::timer {
namespace {

constexpr std::string_view kOutcomeNames[] = {"completed", "skipped", "abandoned", "interrupted"};

nlohmann::ordered_json text_or_null(const std::optional<std::string>& text) {
  return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

}  // namespace

std::string_view session_outcome_name(SessionOutcome outcome) {
  return kOutcomeNames[static_cast<int>(outcome)];
}

std::optional<SessionOutcome> parse_session_outcome(std::string_view text) {
  for (int i = 0; i < 4; ++i) {
    if (kOutcomeNames[i] == text) return static_cast<SessionOutcome>(i);
  }
  return std::nullopt;
}

nlohmann::ordered_json timer_session_json(const TimerSession& s) {
  nlohmann::ordered_json o;
  o["id"] = s.id;
  o["phase"] = std::string(timer_phase_name(s.phase));
  o["outcome"] = std::string(session_outcome_name(s.outcome));
  o["startedAt"] = s.started_at;
  o["endedAt"] = s.ended_at;
  o["elapsedMs"] = s.elapsed_ms;
  o["plannedMs"] = s.planned_ms;
  o["taskId"] = text_or_null(s.task_id);
  o["taskTitle"] = text_or_null(s.task_title);
  o["note"] = text_or_null(s.note);
  o["updatedAt"] = s.updated_at;
  return o;
}

}  // namespace tobri::core::timer
