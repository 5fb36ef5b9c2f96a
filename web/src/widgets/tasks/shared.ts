// What the tasks widget's parts share: limits, estimate choices, pomodoro
// counts from the timer history and whether the timer kind is on the board.
import { isKindPresent, useBoard, useTimer } from "../../stores";
import type { TimerSession } from "../../shared/types/timer";

export const TITLE_MAX = 500;
export const ESTIMATE_CHOICES = [1, 2, 3, 4, 5, 6, 8] as const;
/** How long the old order stays on screen after a tick. */
export const SETTLE_MS = 380;
export const ROW_HEIGHT = 32;
export const ADD_FIELD_HEIGHT = 36;

export function pomodorosDone(history: readonly TimerSession[], taskId: string): number {
  let n = 0;
  for (const s of history) if (s.taskId === taskId && s.phase === "focus" && s.outcome === "completed") n += 1;
  return n;
}

export function useTimerPresent(): boolean {
  return useBoard((s) => isKindPresent(s, "timer"));
}

export function usePomodoros(taskId: string): number {
  return useTimer((s) => pomodorosDone(s.history, taskId));
}

/** The pomodoro count text and its tooltip, or null when nothing to show. */
export function pomodoroBadge(done: number, estimate: number | null): { text: string; tip: string } | null {
  if (done === 0 && estimate === null) return null;
  if (estimate === null) return { text: `🍅 ${done}`, tip: `${done} pomodoros done` };
  return { text: `🍅 ${done}/${estimate}`, tip: `${done} of ${estimate} pomodoros done` };
}
