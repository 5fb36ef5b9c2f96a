// What the break overlay shows for a timer snapshot: the phase line, the
// break's length before it starts, and the suggestion.
import type { TimerSettings, TimerSnapshot } from "../shared/types/timer";
import { breakTip, nextPhaseLabel, PHASE_LABELS } from "../shared/timerText";

export interface BreakView {
  /** A focus phase that has ended and waits for its break. */
  focusDone: boolean;
  long: boolean;
  phaseLine: string;
  /** The length of the break to come (shown while it has not started). */
  breakMs: number;
  tip: string;
}

export function breakView(snapshot: TimerSnapshot, settings: TimerSettings): BreakView {
  const focusDone = snapshot.phase === "focus";
  const label = focusDone ? nextPhaseLabel(snapshot, settings.roundsPerLongBreak) : PHASE_LABELS[snapshot.phase];
  const long = focusDone ? label === "Long break" : snapshot.phase === "longBreak";
  return {
    focusDone,
    long,
    phaseLine: focusDone ? "Focus done · time for a " + label.toLowerCase() : label,
    breakMs: long ? settings.longBreakMs : settings.shortBreakMs,
    tip: breakTip(long, snapshot.rounds),
  };
}
