// TimerSnapshot, the one state of the focus timer: its status, its phase of
// the pomodoro cycle (or a single timer), the phase's length, end and time
// left, the attached task, the completed focus rounds and the cycle's focus
// length. Also the pure rules over it: the idle state, settling a phase
// whose end has passed, and the phase that follows another.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/timer/timer_settings.h"

namespace tobri::core::timer {

// Stored and sent as "idle", "running", "paused", "finished".
enum class TimerStatus { Idle, Running, Paused, Finished };
// Stored and sent as "focus", "shortBreak", "longBreak", "single".
enum class TimerPhase { Focus, ShortBreak, LongBreak, Single };

std::string_view timer_status_name(TimerStatus status);
std::string_view timer_phase_name(TimerPhase phase);
// Exact, case-sensitive; none for any other text.
std::optional<TimerStatus> parse_timer_status(std::string_view text);
std::optional<TimerPhase> parse_timer_phase(std::string_view text);

// The longest a phase can be: started, extended or postponed, no state
// holds a length past it.
inline constexpr uint64_t kLongestTimerMs = 86'400'000;

struct TimerSnapshot {
  TimerStatus status = TimerStatus::Idle;
  uint64_t duration_ms = 0;                // planned length; grows when extended
  uint64_t remaining_ms = 0;               // left when paused, or when last (re)started; 0 once finished
  std::optional<int64_t> ends_at_ms;       // present exactly while running
  std::optional<int64_t> finished_at_ms;   // while finished: the former end
  std::optional<std::string> task_id;      // as the page sent it
  TimerPhase phase = TimerPhase::Focus;
  uint64_t rounds = 0;                     // focus phases of this cycle that reached their end
  uint64_t focus_ms = 0;                   // the cycle's focus length (after breaks, on reset)

  friend bool operator==(const TimerSnapshot&, const TimerSnapshot&) = default;
};

// An idle focus phase of `focus_ms` without a task.
TimerSnapshot idle_timer_state(uint64_t focus_ms, uint64_t rounds);

// A running phase whose end is at or before `now` as finished: its end
// becomes finishedAtMs, nothing is left, and a focus phase counts a round.
// Any other state comes back unchanged.
TimerSnapshot settle_timer_state(const TimerSnapshot& state, int64_t now);

// The phase after `state`'s phase: after a single timer an idle focus phase
// of the cycle's length; after a break a focus phase of the cycle's length;
// after focus a short break, or a long break when the rounds are a
// non-zero multiple of roundsPerLongBreak (below 2 counts as 1). Except
// after a single timer it runs from `now`; task, rounds and focus length
// are kept.
TimerSnapshot successor_timer_state(const TimerSnapshot& state, const TimerSettings& settings, int64_t now);

}  // namespace tobri::core::timer
