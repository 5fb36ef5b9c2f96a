// The timer's expanded view: the ring, the controls for each state, the task
// of the session, extending, the interruption note, break tips and the stats.
import { Check, Settings } from "lucide-react";
import { useMemo, useState } from "react";
import { openSettings } from "../../ipc";
import { ProgressRing, useContextMenu, type MenuEntry } from "../../kit";
import type { Task } from "../../shared/types/tasks";
import type { TimerSettings } from "../../shared/types/timer";
import { tasksStore, timerStore, useDay, useTasks, useTimer } from "../../stores";
import type { ExpandedProps } from "../definition";
import { RoundDots } from "./RoundDots";
import {
  breakTip,
  clockText,
  EXTEND_PRESETS_MIN,
  isBreak,
  parseMinutes,
  PHASE_LABELS,
  ROUNDS_CHOICES,
  roundInCycle,
  SINGLE_PRESETS_MIN,
  skippedBreaksInRow,
} from "./timerText";
import { StatsStrip } from "./StatsStrip";
import { useTimerView } from "./useTimerView";

const INTERRUPT_MAX = 200;

function saveFlag(key: keyof TimerSettings) {
  const t = timerStore.getState();
  void t.saveSettings({ ...t.settings, [key]: !t.settings[key] });
}

export function TimerExpanded(_: ExpandedProps) {
  const { snapshot, remaining, progress, next, rounds } = useTimerView();
  const settings = useTimer((s) => s.settings);
  const error = useTimer((s) => s.error);
  const history = useTimer((s) => s.history);
  const [custom, setCustom] = useState("");
  const [customError, setCustomError] = useState<string | null>(null);
  const status = snapshot?.status ?? "idle";
  const phase = snapshot?.phase ?? "focus";
  const single = phase === "single";
  const t = timerStore.getState();
  const focusMs = snapshot?.focusMs ?? settings.focusMs;

  const menu = useContextMenu((): MenuEntry[] => [
    { label: `Long break every ${settings.roundsPerLongBreak} rounds…`, panel: (close) => <RoundsPicker close={close} /> },
    "separator",
    { label: "Start breaks automatically", Icon: settings.autoStartBreaks ? Check : undefined, onSelect: () => saveFlag("autoStartBreaks") },
    { label: "Start focus automatically", Icon: settings.autoStartFocus ? Check : undefined, onSelect: () => saveFlag("autoStartFocus") },
    { label: "Full-screen break overlay", Icon: settings.breakOverlay ? Check : undefined, onSelect: () => saveFlag("breakOverlay") },
    { label: "Break suggestions", Icon: settings.breakTips ? Check : undefined, onSelect: () => saveFlag("breakTips") },
    "separator",
    { label: "All timer settings", Icon: Settings, onSelect: () => void openSettings("timer") },
  ]);

  const startTyped = () => {
    if (custom.trim() === "") {
      setCustomError(null);
      void t.start(focusMs, null);
      return;
    }
    const result = parseMinutes(custom);
    if (!result.ok) {
      setCustomError(result.message);
      return;
    }
    setCustomError(null);
    setCustom("");
    void t.start(result.ms, null);
  };

  const sub =
    status === "paused"
      ? "Paused"
      : status === "finished"
        ? isBreak(phase)
          ? "Break over"
          : "Nice work"
        : PHASE_LABELS[phase];
  const lit = roundInCycle(snapshot, rounds);
  const skipped = skippedBreaksInRow(history);

  return (
    <div className="timer-expanded" onContextMenu={menu.onContextMenu} onKeyDown={menu.onKeyDown} tabIndex={-1}>
      <div className="timer-card">
        <ProgressRing size={150} stroke={6} progress={status === "idle" ? 0 : progress}>
          <div className="timer-ring-inner">
            <span className="timer-time big">{status === "finished" ? "Done" : clockText(snapshot ? remaining : focusMs)}</span>
            <span className="timer-sub">{sub}</span>
            {!single && (
              <button
                type="button"
                className="round-btn"
                title="Timer options"
                aria-label={`Round ${lit} of ${rounds}. Timer options`}
                onClick={(e) => {
                  const box = e.currentTarget.getBoundingClientRect();
                  menu.onContextMenu({
                    ...e,
                    clientX: box.left,
                    clientY: box.bottom,
                    preventDefault: () => e.preventDefault(),
                    stopPropagation: () => e.stopPropagation(),
                  } as unknown as React.MouseEvent<HTMLElement>);
                }}
              >
                <RoundDots lit={lit} n={rounds} />
              </button>
            )}
          </div>
        </ProgressRing>

        <div className="timer-actions">
          {status === "idle" && (
            <>
              <div className="chips">
                {SINGLE_PRESETS_MIN.map((n) => (
                  <button key={n} type="button" className="chip small" onClick={() => void t.start(n * 60000, null)}>
                    {n}m
                  </button>
                ))}
              </div>
              <div className="timer-custom">
                <input
                  className="input compact"
                  inputMode="decimal"
                  placeholder="Custom min"
                  aria-label="Custom duration in minutes"
                  value={custom}
                  maxLength={12}
                  onChange={(e) => {
                    setCustom(e.target.value.slice(0, 12));
                    setCustomError(null);
                  }}
                  onKeyDown={(e) => {
                    if (e.key === "Enter") {
                      e.preventDefault();
                      startTyped();
                    }
                  }}
                />
                <button type="button" className="chip primary" onClick={startTyped}>
                  Start {clockText(focusMs)} focus
                </button>
              </div>
            </>
          )}
          {status === "finished" && single && (
            <button type="button" className="chip primary" onClick={() => void t.next()}>
              Done
            </button>
          )}
          {status === "finished" && !single && (
            <div className="chips">
              <button type="button" className="chip primary" onClick={() => void t.next()}>
                Start {next.toLowerCase()}
              </button>
              <button type="button" className="chip" onClick={() => void t.reset()}>
                Reset cycle
              </button>
            </div>
          )}
          {(status === "running" || status === "paused") && (
            <div className="chips">
              <button type="button" className="chip primary big" onClick={() => void (status === "running" ? t.pause() : t.resume())}>
                {status === "running" ? "Pause" : "Resume"}
              </button>
              {single ? (
                <button type="button" className="chip" onClick={() => void t.reset()}>
                  Stop timer
                </button>
              ) : (
                <>
                  <button type="button" className="chip" onClick={() => void t.next()}>
                    Skip to {next.toLowerCase()}
                  </button>
                  <button type="button" className="chip" onClick={() => void t.reset()}>
                    Reset cycle
                  </button>
                </>
              )}
            </div>
          )}
          {status !== "idle" && (
            <>
              <TaskSelect />
              <div className="chips">
                {EXTEND_PRESETS_MIN.map((n) => (
                  <button key={n} type="button" className="chip small" onClick={() => void t.extend(n * 60000)}>
                    +{n} min
                  </button>
                ))}
                {(status === "running" || status === "paused") && !isBreak(phase) && <Interruption />}
              </div>
            </>
          )}
        </div>
      </div>
      {skipped >= 2 && phase === "focus" && status === "finished" && (
        <p className="timer-nudge">You skipped the last {skipped} breaks — take this one.</p>
      )}
      {(status === "running" || status === "paused") && isBreak(phase) && settings.breakTips && (
        <p className="timer-tip">{breakTip(phase === "longBreak", snapshot?.rounds ?? 0)}</p>
      )}
      {(customError ?? error) && (
        <div className="field-error" role="alert">
          {customError ?? error}
        </div>
      )}
      <StatsStrip />
      {menu.menu}
    </div>
  );
}

function RoundsPicker({ close }: { close: () => void }) {
  const n = useTimer((s) => s.settings.roundsPerLongBreak);
  return (
    <div className="menu-panel">
      <div className="menu-panel-title">Long break every</div>
      <div className="menu-panel-choices" role="radiogroup" aria-label="Rounds before a long break">
        {ROUNDS_CHOICES.map((r) => (
          <button
            key={r}
            type="button"
            role="radio"
            aria-checked={r === n}
            className={"chip small" + (r === n ? " primary" : "")}
            onClick={() => {
              const t = timerStore.getState();
              void t.saveSettings({ ...t.settings, roundsPerLongBreak: r });
              close();
            }}
          >
            {r}
          </button>
        ))}
      </div>
    </div>
  );
}

function TaskSelect() {
  const snapshot = useTimer((s) => s.snapshot);
  const lists = useTasks((s) => s.lists);
  const today = useDay((s) => s.today);
  const taskId = snapshot?.taskId ?? null;
  const { open, timerTask } = useMemo(() => {
    const all: Task[] = Object.values(lists).flat();
    const openToday = all.filter((x) => x.day === today && !x.done);
    return { open: openToday, timerTask: taskId ? all.find((x) => x.id === taskId) : undefined };
  }, [lists, today, taskId]);
  if (open.length === 0 && taskId === null) return null;
  const t = timerStore.getState();
  const finishedWork = snapshot?.status === "finished" && (snapshot.phase === "focus" || snapshot.phase === "single");
  return (
    <div className="timer-task-line">
      <select
        className="input compact"
        aria-label="Task for this session"
        value={taskId ?? ""}
        onChange={(e) => void t.setTask(e.target.value === "" ? null : e.target.value)}
      >
        <option value="">No task</option>
        {taskId !== null && !open.some((x) => x.id === taskId) && <option value={taskId}>{timerTask?.title ?? "Task"}</option>}
        {open.map((x) => (
          <option key={x.id} value={x.id}>
            {x.title}
          </option>
        ))}
      </select>
      {finishedWork && timerTask && !timerTask.done && (
        <button type="button" className="chip small" onClick={() => void tasksStore.getState().toggle(timerTask.widgetId, timerTask.id)}>
          Mark done
        </button>
      )}
    </div>
  );
}

function Interruption() {
  const [open, setOpen] = useState(false);
  const [text, setText] = useState("");
  const end = () => {
    const note = text.trim();
    void timerStore.getState().interrupt(note === "" ? null : note);
    setOpen(false);
    setText("");
  };
  if (!open) {
    return (
      <button type="button" className="chip small" onClick={() => setOpen(true)}>
        Interrupted
      </button>
    );
  }
  return (
    <span className="timer-interrupt">
      <input
        className="input compact"
        autoFocus
        maxLength={INTERRUPT_MAX}
        placeholder="What came up? (optional)"
        aria-label="Interruption reason"
        value={text}
        onChange={(e) => setText(e.target.value.slice(0, INTERRUPT_MAX))}
        onKeyDown={(e) => {
          if (e.key === "Enter") {
            e.preventDefault();
            end();
          } else if (e.key === "Escape") {
            e.preventDefault();
            e.stopPropagation();
            setOpen(false);
          }
        }}
      />
      <button type="button" className="chip small primary" onClick={end}>
        End session
      </button>
    </span>
  );
}
