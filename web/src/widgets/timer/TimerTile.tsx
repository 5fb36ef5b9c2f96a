// The timer tile in four layouts chosen by the body's size: strip, row,
// column and mini.
import { Check, Pause, Play, RotateCcw, SkipForward, Square, Timer } from "lucide-react";
import { useRef } from "react";
import { IconButton, ProgressRing, useElementSize } from "../../kit";
import { tasksStore, timerStore, useTasks, useTimer } from "../../stores";
import type { Task } from "../../shared/types/tasks";
import type { TileProps } from "../definition";
import { TileHeader } from "../tileHeader";
import { RoundDots } from "./RoundDots";
import { clockText, isBreak, PHASE_LABELS, roundInCycle, tileGeometry } from "./timerText";
import { useTimerView } from "./useTimerView";


function findTask(lists: Record<string, Task[]>, id: string | null): Task | undefined {
  if (id === null) return undefined;
  for (const list of Object.values(lists)) {
    const t = list.find((x) => x.id === id);
    if (t) return t;
  }
  return undefined;
}

export function mainAction(status: string | undefined, phase: string | undefined, next: string): { label: string; run: () => void } {
  const t = timerStore.getState();
  if (status === "running") return { label: "Pause", run: () => void t.pause() };
  if (status === "paused") return { label: "Resume", run: () => void t.resume() };
  if (status === "finished" && phase === "single") return { label: "Done", run: () => void t.next() };
  if (status === "finished") return { label: `Start ${next.toLowerCase()}`, run: () => void t.next() };
  const snap = t.snapshot;
  return { label: "Start", run: () => void t.start(snap?.focusMs ?? t.settings.focusMs, null) };
}

export function TimerTile(_: TileProps) {
  const body = useRef<HTMLDivElement>(null);
  const { width: p, height: m } = useElementSize(body);
  const { snapshot, remaining, progress, next, rounds } = useTimerView();
  const lists = useTasks((s) => s.lists);
  const focusMs = useTimer((s) => s.settings.focusMs);
  const status = snapshot?.status ?? "idle";
  const phase = snapshot?.phase ?? "focus";
  const single = phase === "single";
  const active = status === "running" || status === "paused";
  const shownMs = snapshot ? remaining : focusMs;
  const text = status === "finished" ? "Done" : clockText(shownMs);
  const g = tileGeometry(p, m, text, single, active);
  const task = findTask(lists, snapshot?.taskId ?? null);
  const main = mainAction(status, phase, next);
  const lit = roundInCycle(snapshot, rounds);
  const t = timerStore.getState();

  const controls = (
    <div className="timer-controls" onClick={(e) => e.stopPropagation()}>
      <IconButton label={main.label} className={"solid" + (g.layout === "mini" ? "" : " big")} onClick={main.run}>
        {status === "running" ? <Pause size={16} /> : status === "finished" && single ? <Check size={16} /> : <Play size={16} />}
      </IconButton>
      {g.showSkip && (
        <IconButton label={`Skip to ${next.toLowerCase()}`} onClick={() => void t.next()}>
          <SkipForward size={15} />
        </IconButton>
      )}
      {status === "finished" && !isBreak(phase) && task && !task.done ? (
        <IconButton label={`Mark “${task.title}” done`} onClick={() => void tasksStore.getState().toggle(task.widgetId, task.id)}>
          <Check size={15} />
        </IconButton>
      ) : status !== "idle" ? (
        <IconButton label={single ? "Stop timer" : "Reset"} onClick={() => void t.reset()}>
          {single ? <Square size={14} /> : <RotateCcw size={14} />}
        </IconButton>
      ) : null}
    </div>
  );

  const dots = !single && g.showDots ? <RoundDots lit={lit} n={rounds} /> : null;
  const stroke = g.layout === "strip" ? 3 : Math.max(4, Math.round(g.ring / 18));
  const ring = (
    <ProgressRing size={g.ring} stroke={stroke} progress={status === "idle" ? 0 : progress}>
      {g.layout !== "strip" ? (
        <div className="timer-ring-inner">
          <span className="timer-time" style={{ fontSize: g.fontSize }}>
            {text}
          </span>
          {active && isBreak(phase) && g.ring >= 96 && <span className="timer-phase">{PHASE_LABELS[phase]}</span>}
          {task && g.ring >= 96 && (
            <span className="timer-task" title={task.title} style={{ maxWidth: Math.round(g.ring * 0.7) }}>
              {task.title}
            </span>
          )}
          {dots}
        </div>
      ) : undefined}
    </ProgressRing>
  );

  return (
    <>
      <TileHeader Icon={Timer} title="Focus timer" />
      <div className={`tile-body timer-body layout-${g.layout}`} ref={body} data-status={status}>
        {p > 0 &&
          (g.layout === "mini" ? (
            <>
              <span className="timer-time" style={{ fontSize: g.fontSize }}>
                {text}
              </span>
              {controls}
            </>
          ) : g.layout === "strip" ? (
            <>
              {ring}
              <span className="timer-time" style={{ fontSize: g.fontSize }}>
                {text}
              </span>
              {dots}
              {controls}
            </>
          ) : (
            <>
              {ring}
              {controls}
            </>
          ))}
      </div>
    </>
  );
}
