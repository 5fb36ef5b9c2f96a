// The mood rule: what the user is doing gives the galdrum its resting face.
// The first rule that matches wins.
import type { Presence } from "../shared/types/shell";
import type { TimerSnapshot } from "../shared/types/timer";
import type { Mood } from "./expressions";

export const EXCITED_MS = 1500;
export const FRESH_FINISH_MS = 5000;

export interface MoodInput {
  now: number;
  timerPresent: boolean;
  timer: TimerSnapshot | null;
  /** When the timer snapshot last turned finished with a new, fresh finishedAtMs (or null). */
  finishSeenAt: number | null;
  mediaPresent: boolean;
  mediaPlaying: boolean;
  presence: Presence;
  /** The first tasks widget has, for today, no open and at least one done task. */
  dayDone: boolean;
}

export function moodOf(input: MoodInput): Mood {
  const { timer } = input;
  if (input.timerPresent) {
    if (input.finishSeenAt !== null && input.now - input.finishSeenAt < EXCITED_MS) return "excited";
    if (timer?.status === "running") {
      if (timer.phase === "focus" || timer.phase === "single") return "focused";
      return "content";
    }
  }
  if (input.mediaPresent && input.mediaPlaying) return "grooving";
  if (input.presence === "away") return "asleep";
  if (input.presence === "idle") return "drowsy";
  if (input.dayDone) return "content";
  return "neutral";
}

/**
 * Follows the timer snapshots: answers the time a snapshot turned finished
 * with a new finishedAtMs at most 5000 ms old, else the time kept so far.
 */
export function finishWatcher() {
  let lastFinishedAt: number | null = null;
  let seenAt: number | null = null;
  return (snapshot: TimerSnapshot | null, now: number): number | null => {
    if (snapshot?.status === "finished" && snapshot.finishedAtMs !== null && snapshot.finishedAtMs !== lastFinishedAt) {
      lastFinishedAt = snapshot.finishedAtMs;
      if (now - snapshot.finishedAtMs <= FRESH_FINISH_MS) seenAt = now;
    }
    return seenAt;
  };
}
