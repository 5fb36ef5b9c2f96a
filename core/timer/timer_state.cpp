// The timer state's names and the settling and successor rules.
#include "core/timer/timer_state.h"

namespace tobri::core::timer {
namespace {

// Holds the focus timer's rules as functions that take the time as an argument and return a new
// snapshot, so the caller reads the clock and keeps the result. Naming indexes the two tables by
// enum value and parsing searches them, so their order must match the enums. The successor rule
// picks the break from the round count that settling raises, so a completed focus phase must be
// settled first.
constexpr std::string_view kStatusNames[] = {"idle", "running", "paused", "finished"};
constexpr std::string_view kPhaseNames[] = {"focus", "shortBreak", "longBreak", "single"};

// Starts as a copy, so the task, rounds and focus length carry over into the new phase.
TimerSnapshot running(const TimerSnapshot& from, TimerPhase phase, uint64_t length, int64_t now) {
  TimerSnapshot next = from;
  next.status = TimerStatus::Running;
  next.phase = phase;
  next.duration_ms = length;
  next.remaining_ms = length;
  next.ends_at_ms = now + static_cast<int64_t>(length);
  next.finished_at_ms.reset();
  return next;
}

}  // namespace

std::string_view timer_status_name(TimerStatus status) { return kStatusNames[static_cast<int>(status)]; }
std::string_view timer_phase_name(TimerPhase phase) { return kPhaseNames[static_cast<int>(phase)]; }

std::optional<TimerStatus> parse_timer_status(std::string_view text) {
  for (int i = 0; i < 4; ++i) {
    if (kStatusNames[i] == text) return static_cast<TimerStatus>(i);
  }
  return std::nullopt;
}

std::optional<TimerPhase> parse_timer_phase(std::string_view text) {
  for (int i = 0; i < 4; ++i) {
    if (kPhaseNames[i] == text) return static_cast<TimerPhase>(i);
  }
  return std::nullopt;
}

TimerSnapshot idle_timer_state(uint64_t focus_ms, uint64_t rounds) {
  TimerSnapshot idle;
  idle.status = TimerStatus::Idle;
  idle.phase = TimerPhase::Focus;
  idle.duration_ms = focus_ms;
  idle.remaining_ms = focus_ms;
  idle.focus_ms = focus_ms;
  idle.rounds = rounds;
  return idle;
}

TimerSnapshot settle_timer_state(const TimerSnapshot& state, int64_t now) {
  if (state.status != TimerStatus::Running || !state.ends_at_ms || *state.ends_at_ms > now) return state;
  TimerSnapshot finished = state;
  finished.status = TimerStatus::Finished;
  // The planned end, not `now`: an end of 1000 settled at 5000 gives 1000.
  finished.finished_at_ms = state.ends_at_ms;
  finished.ends_at_ms.reset();
  finished.remaining_ms = 0;
  if (state.phase == TimerPhase::Focus) ++finished.rounds;
  return finished;
}

TimerSnapshot successor_timer_state(const TimerSnapshot& state, const TimerSettings& settings, int64_t now) {
  switch (state.phase) {
    case TimerPhase::Single:
      return idle_timer_state(state.focus_ms, state.rounds);
    case TimerPhase::ShortBreak:
    case TimerPhase::LongBreak:
      return running(state, TimerPhase::Focus, state.focus_ms, now);
    case TimerPhase::Focus:
      break;
  }
  // At least 1, so the modulo below never divides by zero; with 4, rounds 4 and 8 earn a long
  // break, 5 a short one.
  const uint64_t every = settings.rounds_per_long_break < 2 ? 1 : static_cast<uint64_t>(settings.rounds_per_long_break);
  // Zero is a multiple of every number, so it is ruled out first.
  if (state.rounds != 0 && state.rounds % every == 0) {
    return running(state, TimerPhase::LongBreak, static_cast<uint64_t>(settings.long_break_ms), now);
  }
  return running(state, TimerPhase::ShortBreak, static_cast<uint64_t>(settings.short_break_ms), now);
}

}  // namespace tobri::core::timer
