// The timer's pill claim: while it runs or is paused, and for ten minutes
// after a phase ends.
import { useEffect, useState } from "react";
import { ProgressRing } from "../../kit";
import { CLAIM_PRIORITY } from "../../shared/claimPriority";
import type { BoardWidget } from "../../shared/types/board";
import { useTimer } from "../../stores";
import type { PillClaim } from "../definition";
import { RoundDots } from "./RoundDots";
import { clockText, isBreak, RECENT_FINISH_MS, recentlyFinished, roundInCycle } from "./timerText";
import { useTimerView } from "./useTimerView";

export const TIMER_PILL_PRIORITY = CLAIM_PRIORITY.timer;

export function useTimerPill(widgets: BoardWidget[]): PillClaim | null {
  const view = useTimerView();
  const finishedAt = useTimer((s) => (s.snapshot?.status === "finished" ? s.snapshot.finishedAtMs : null));
  const [, setTick] = useState(0);
  useEffect(() => {
    if (finishedAt === null) return;
    const wait = finishedAt + RECENT_FINISH_MS + 50 - Date.now();
    if (wait <= 0) return;
    const timer = setTimeout(() => setTick((n) => n + 1), wait);
    return () => clearTimeout(timer);
  }, [finishedAt]);
  const { snapshot } = view;
  if (!snapshot || !widgets.some((w) => w.kind === "timer")) return null;
  const active = snapshot.status === "running" || snapshot.status === "paused";
  if (!active && !recentlyFinished(snapshot, Date.now())) return null;
  if (snapshot.status === "finished") {
    const text = snapshot.phase === "single" ? "Time's up" : isBreak(snapshot.phase) ? "Back to focus" : "Break time";
    return {
      key: "timer",
      priority: TIMER_PILL_PRIORITY,
      node: (
        <span className="pill-timer finished">
          <span className="pill-timer-dot" />
          {text}
        </span>
      ),
    };
  }
  const classes = ["pill-timer", snapshot.status === "paused" ? "paused" : "", isBreak(snapshot.phase) ? "break" : ""];
  return {
    key: "timer",
    priority: TIMER_PILL_PRIORITY,
    node: (
      <span className={classes.filter(Boolean).join(" ")}>
        <ProgressRing size={14} stroke={2.5} progress={view.progress} />
        <span className="pill-timer-time">{clockText(view.remaining)}</span>
        {snapshot.phase !== "single" && <RoundDots lit={roundInCycle(snapshot, view.rounds)} n={view.rounds} />}
      </span>
    ),
  };
}
