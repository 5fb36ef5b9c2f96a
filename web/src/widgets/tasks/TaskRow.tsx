// One task: grip, checkbox, title (or the rename field), pomodoro count, the
// "Now" badge, the timer mark and delete; its keys and its context menu with
// the estimate and timer pickers.
import {
  ArrowUpToLine,
  CalendarArrowUp,
  CalendarClock,
  Check,
  Clock,
  GripVertical,
  Hourglass,
  Pencil,
  Play,
  Square,
  Timer,
  Trash2,
  Undo2,
} from "lucide-react";
import { motion } from "motion/react";
import { useState, type PointerEvent as ReactPointerEvent } from "react";
import { IconButton, useContextMenu, type MenuEntry } from "../../kit";
import { addDays } from "../../shared/dayKeys";
import type { Task } from "../../shared/types/tasks";
import { dayStore, tasksStore, timerStore, useTasks, useTimer } from "../../stores";
import { parseMinutes, SINGLE_PRESETS_MIN } from "../timer/timerText";
import { ESTIMATE_CHOICES, pomodoroBadge, TITLE_MAX, usePomodoros, useTimerPresent } from "./shared";

export interface TaskRowProps {
  task: Task;
  readOnly: boolean;
  /** Open tasks of the task's day in list order (for "Move to top"). */
  openOfDay: readonly string[];
  /** Pointer handlers of the grip, when the row can be dragged. */
  grip?: {
    onDown: (id: string, e: ReactPointerEvent<HTMLElement>) => void;
    onMove: (e: ReactPointerEvent<HTMLElement>) => void;
    onUp: () => void;
  };
}

export function TaskRow({ task, readOnly, openOfDay, grip }: TaskRowProps) {
  const [renaming, setRenaming] = useState(false);
  const isCurrent = useTasks((s) => s.currentId === task.id);
  const timerPresent = useTimerPresent();
  const pomodoros = usePomodoros(task.id);
  const focusMin = useTimer((s) => Math.round((s.snapshot?.focusMs ?? s.settings.focusMs) / 60000));
  const timerOnTask = useTimer(
    (s) => s.snapshot !== null && s.snapshot.taskId === task.id && (s.snapshot.status === "running" || s.snapshot.status === "paused"),
  );
  const store = tasksStore.getState;
  const w = task.widgetId;

  const menu = useContextMenu((): MenuEntry[] => {
    const today = dayStore.getState().today;
    const toToday: MenuEntry = {
      label: "Move to today",
      Icon: CalendarArrowUp,
      onSelect: () => void store().moveToDay(w, [task.id], today),
    };
    if (readOnly) return task.done ? [] : [toToday];
    const entries: MenuEntry[] = [
      {
        label: task.done ? "Mark as not done" : "Mark as done",
        Icon: task.done ? Undo2 : Check,
        onSelect: () => void store().toggle(w, task.id),
      },
    ];
    if (!task.done) {
      entries.push(
        isCurrent
          ? { label: "Stop doing this now", Icon: Square, onSelect: () => void store().setCurrent(null) }
          : { label: "Doing this now", Icon: Play, onSelect: () => void store().setCurrent(task.id) },
      );
      if (timerPresent) {
        entries.push(
          {
            label: `Start pomodoro (${focusMin}m)`,
            Icon: Timer,
            onSelect: () => {
              void timerStore.getState().startTimer({ taskId: task.id });
              void store().setCurrent(task.id);
            },
          },
          { label: "Start timer…", Icon: Hourglass, panel: (close) => <TimerPicker task={task} close={close} /> },
          {
            label: task.estimate === null ? "Estimate pomodoros…" : `Estimate: ${task.estimate}…`,
            Icon: Clock,
            panel: (close) => <EstimatePicker task={task} close={close} />,
          },
        );
      }
    }
    entries.push({ label: "Rename", Icon: Pencil, hint: "F2", onSelect: () => setRenaming(true) });
    const moves: MenuEntry[] = [];
    if (task.day !== today) moves.push(toToday);
    const tomorrow = addDays(today, 1);
    if (task.day !== tomorrow) {
      moves.push({ label: "Move to tomorrow", Icon: CalendarClock, onSelect: () => void store().moveToDay(w, [task.id], tomorrow) });
    }
    if (!task.done && openOfDay.length > 1 && openOfDay[0] !== task.id) {
      moves.push({
        label: "Move to top",
        Icon: ArrowUpToLine,
        onSelect: () => void store().reorder(w, [task.id, ...openOfDay.filter((id) => id !== task.id)], true),
      });
    }
    if (moves.length > 0) entries.push("separator", ...moves);
    entries.push("separator", { label: "Delete", Icon: Trash2, hint: "Del", danger: true, onSelect: () => void store().remove(w, task.id) });
    return entries;
  });

  const menuAllowed = !(readOnly && task.done);
  const badge = timerPresent ? pomodoroBadge(pomodoros, task.estimate) : null;

  const onKeyDown = (e: React.KeyboardEvent<HTMLDivElement>) => {
    if (renaming || e.target !== e.currentTarget) return;
    if (readOnly) {
      if (!task.done) menu.onKeyDown(e);
      return;
    }
    if (e.key === "F2") {
      e.preventDefault();
      setRenaming(true);
    } else if (e.key === "Delete") {
      e.preventDefault();
      void store().remove(w, task.id);
    } else {
      menu.onKeyDown(e);
    }
  };

  return (
    <div
      className={["task-row", task.done ? "done" : "", isCurrent ? "current" : "", readOnly ? "read-only" : ""].filter(Boolean).join(" ")}
      tabIndex={0}
      data-task-id={task.id}
      onKeyDown={onKeyDown}
      onContextMenu={menuAllowed ? menu.onContextMenu : (e) => e.preventDefault()}
      onClick={(e) => e.stopPropagation()}
    >
      {!task.done && !readOnly && grip ? (
        <span
          className="task-grip"
          aria-hidden="true"
          onPointerDown={(e) => grip.onDown(task.id, e)}
          onPointerMove={grip.onMove}
          onPointerUp={grip.onUp}
          onPointerCancel={grip.onUp}
        >
          <GripVertical size={13} />
        </span>
      ) : (
        <span className="task-grip placeholder" aria-hidden="true" />
      )}
      <label className="task-check">
        <input
          type="checkbox"
          className="checkbox"
          checked={task.done}
          disabled={readOnly}
          aria-label={task.title}
          onChange={() => void store().toggle(w, task.id)}
        />
        <motion.span
          className="task-tick"
          aria-hidden="true"
          initial={false}
          animate={{ scale: task.done ? 1 : 0.4, opacity: task.done ? 1 : 0 }}
          transition={{ duration: 0.18 }}
        >
          <Check size={11} strokeWidth={3.2} />
        </motion.span>
      </label>
      {renaming ? (
        <RenameField task={task} close={() => setRenaming(false)} />
      ) : (
        <span
          className="task-title"
          title={readOnly ? undefined : "Double-click to rename"}
          onDoubleClick={readOnly ? undefined : () => setRenaming(true)}
        >
          {task.title}
        </span>
      )}
      {badge && (
        <span className="task-pomodoros" title={badge.tip}>
          {badge.text}
        </span>
      )}
      {isCurrent && (
        <span className="badge task-now" title="Doing now">
          Now
        </span>
      )}
      {timerPresent && timerOnTask && (
        <span className="task-timer-mark" title="Timer running for this task">
          <Timer size={12} />
        </span>
      )}
      {!readOnly && (
        <IconButton className="task-delete" label="Delete task (Del)" tone="danger" onClick={() => void store().remove(w, task.id)}>
          <Trash2 size={13} />
        </IconButton>
      )}
      {menu.menu}
    </div>
  );
}

function RenameField({ task, close }: { task: Task; close: () => void }) {
  const [text, setText] = useState(task.title);
  const [done, setDone] = useState(false);
  const save = async () => {
    if (done) return;
    const title = text.trim();
    if (title === "" || title === task.title) {
      setDone(true);
      close();
      return;
    }
    setDone(true);
    if (await tasksStore.getState().rename(task.widgetId, task.id, title)) close();
    else setDone(false);
  };
  return (
    <input
      className="input compact task-rename"
      value={text}
      maxLength={TITLE_MAX}
      aria-label="Rename task"
      autoFocus
      onFocus={(e) => e.currentTarget.select()}
      onChange={(e) => setText(e.target.value.slice(0, TITLE_MAX))}
      onBlur={() => void save()}
      onKeyDown={(e) => {
        e.stopPropagation();
        if (e.key === "Enter") {
          e.preventDefault();
          void save();
        } else if (e.key === "Escape") {
          e.preventDefault();
          setDone(true);
          close();
        }
      }}
    />
  );
}

function EstimatePicker({ task, close }: { task: Task; close: () => void }) {
  const set = (estimate: number | null) => {
    void tasksStore.getState().setEstimate(task.widgetId, task.id, estimate);
    close();
  };
  return (
    <div className="menu-panel">
      <div className="menu-panel-title">Pomodoros for “{task.title}”</div>
      <div className="menu-panel-choices" role="radiogroup" aria-label="Estimate">
        {ESTIMATE_CHOICES.map((n) => (
          <button
            key={n}
            type="button"
            role="radio"
            aria-checked={task.estimate === n}
            className={"chip small" + (task.estimate === n ? " primary" : "")}
            onClick={() => set(n)}
          >
            {n}
          </button>
        ))}
      </div>
      {task.estimate !== null && (
        <button type="button" className="chip small" onClick={() => set(null)}>
          Clear
        </button>
      )}
    </div>
  );
}

function TimerPicker({ task, close }: { task: Task; close: () => void }) {
  const [text, setText] = useState("");
  const [message, setMessage] = useState<string | null>(null);
  const start = (ms: number) => {
    void timerStore.getState().startTimer({ ms, mode: "single", taskId: task.id });
    void tasksStore.getState().setCurrent(task.id);
    close();
  };
  const startTyped = () => {
    const result = parseMinutes(text);
    if (!result.ok) setMessage(result.message);
    else start(result.ms);
  };
  return (
    <div className="menu-panel">
      <div className="menu-panel-title">Timer for “{task.title}”</div>
      <div className="menu-panel-choices">
        {SINGLE_PRESETS_MIN.map((n) => (
          <button key={n} type="button" className="chip small" onClick={() => start(n * 60000)}>
            {n}m
          </button>
        ))}
      </div>
      <div className="menu-panel-row">
        <input
          className="input compact"
          inputMode="decimal"
          placeholder="Custom min"
          aria-label="Custom duration in minutes"
          value={text}
          maxLength={12}
          onChange={(e) => {
            setText(e.target.value.slice(0, 12));
            setMessage(null);
          }}
          onKeyDown={(e) => {
            if (e.key === "Enter") {
              e.preventDefault();
              startTyped();
            }
          }}
        />
        <button type="button" className="chip small primary" disabled={text.trim() === ""} onClick={startTyped}>
          Start
        </button>
      </div>
      {message && <div className="field-error">{message}</div>}
    </div>
  );
}
