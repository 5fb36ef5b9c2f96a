// TimerSession, one recorded phase of the focus timer (a row of
// timer_sessions), and how it ended.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/timer/timer_state.h"

namespace tobri::core::timer {

// Stored and sent as "completed", "skipped", "abandoned", "interrupted".
enum class SessionOutcome { Completed, Skipped, Abandoned, Interrupted };

std::string_view session_outcome_name(SessionOutcome outcome);
// Exact, case-sensitive; none for any other text.
std::optional<SessionOutcome> parse_session_outcome(std::string_view text);

struct TimerSession {
  std::string id;  // a ULID
  TimerPhase phase = TimerPhase::Focus;
  SessionOutcome outcome = SessionOutcome::Completed;
  int64_t started_at = 0;  // Unix ms
  int64_t ended_at = 0;    // Unix ms
  int64_t elapsed_ms = 0;
  int64_t planned_ms = 0;
  std::optional<std::string> task_id;
  std::optional<std::string> task_title;  // read back only: the live task's title; never stored
  std::optional<std::string> note;
  int64_t updated_at = 0;

  friend bool operator==(const TimerSession&, const TimerSession&) = default;
};

}  // namespace tobri::core::timer
