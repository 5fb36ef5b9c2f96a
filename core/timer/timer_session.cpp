// The session outcome names.
#include "core/timer/timer_session.h"

namespace tobri::core::timer {
namespace {

// Turns a SessionOutcome into its text and back through one table indexed by enumerator value, so
// the order here must match the enum's.
constexpr std::string_view kOutcomeNames[] = {"completed", "skipped", "abandoned", "interrupted"};

}  // namespace

std::string_view session_outcome_name(SessionOutcome outcome) {
  return kOutcomeNames[static_cast<int>(outcome)];
}

std::optional<SessionOutcome> parse_session_outcome(std::string_view text) {
  // The 4 is the table's length, so a fifth name needs it raised.
  for (int i = 0; i < 4; ++i) {
    if (kOutcomeNames[i] == text) return static_cast<SessionOutcome>(i);
  }
  return std::nullopt;
}

}  // namespace tobri::core::timer
