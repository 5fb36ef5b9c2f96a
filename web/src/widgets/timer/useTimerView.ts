// The timer as the widget draws it: the snapshot, the remaining time redrawn
// just after each whole second while it runs, the progress and labels.
import { useEffect, useState } from "react";
import { useTimer } from "../../stores";
import type { TimerSnapshot } from "../../shared/types/timer";
import { nextPhaseLabel, progressOf, redrawDelayMs, remainingMs } from "./timerText";

export interface TimerView {
  snapshot: TimerSnapshot | null;
  remaining: number;
  progress: number;
  next: string;
  rounds: number;
}

export function useTimerView(): TimerView {
  const snapshot = useTimer((s) => s.snapshot);
  const rounds = useTimer((s) => s.settings.roundsPerLongBreak);
  const [now, setNow] = useState(() => Date.now());
  const remaining = remainingMs(snapshot, now);
  const running = snapshot?.status === "running";
  useEffect(() => {
    if (!running) return;
    const timer = setTimeout(() => setNow(Date.now()), redrawDelayMs(remaining));
    return () => clearTimeout(timer);
  }, [running, remaining, now]);
  useEffect(() => setNow(Date.now()), [snapshot]);
  return { snapshot, remaining, progress: progressOf(snapshot, remaining), next: nextPhaseLabel(snapshot, rounds), rounds };
}
