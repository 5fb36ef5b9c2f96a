// The focus timer's state, settings and history as the timer commands send them.

export type TimerStatus = "idle" | "running" | "paused" | "finished";
export type TimerPhase = "focus" | "shortBreak" | "longBreak" | "single";

export interface TimerSnapshot {
  status: TimerStatus;
  phase: TimerPhase;
  durationMs: number;
  remainingMs: number;
  endsAtMs: number | null;
  finishedAtMs: number | null;
  focusMs: number;
  rounds: number;
  taskId: string | null;
}

export type TimerSound = "system" | "bell" | "digital" | "soft" | "custom" | "none";

export interface TimerSettings {
  focusMs: number;
  shortBreakMs: number;
  longBreakMs: number;
  roundsPerLongBreak: number;
  autoStartBreaks: boolean;
  autoStartFocus: boolean;
  sound: TimerSound;
  customSound: string | null;
  volume: number;
  tick: boolean;
  notify: boolean;
  dailyGoal: number;
  breakTips: boolean;
  breakOverlay: boolean;
}

export interface TimerSession {
  id: string;
  phase: TimerPhase;
  outcome: "completed" | "skipped" | "interrupted" | "abandoned";
  startedAt: number;
  endedAt: number;
  elapsedMs: number;
  plannedMs: number;
  taskId: string | null;
  taskTitle: string | null;
  note: string | null;
  updatedAt: number;
}

/** Payload of "timer://finished": the phase that ended and the state after it. */
export interface TimerFinish {
  finished: TimerSnapshot;
  current: TimerSnapshot;
}
