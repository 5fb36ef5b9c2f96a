// Unfinished tasks of earlier days: the tile's chip that brings them all to
// today, and the expanded view's menu that brings them one by one or hides
// them until tomorrow.
import { History } from "lucide-react";
import { AnimatePresence, motion } from "motion/react";
import { useEffect, useMemo, useRef, useState } from "react";
import { addDays, dayLabel } from "../../shared/dayKeys";
import { earlierUnfinished } from "../../shared/taskLists";
import type { Task } from "../../shared/types/tasks";
import { dayStore, leftoverStore, tasksStore, useDay, useLeftoversHidden, useTaskList } from "../../stores";

/** The leftovers shown for a widget today (none while hidden). */
export function useLeftovers(widgetId: string): Task[] {
  const tasks = useTaskList(widgetId);
  const today = useDay((s) => s.today);
  const hidden = useLeftoversHidden(widgetId, today);
  return useMemo(() => (hidden ? [] : earlierUnfinished(tasks, today)), [tasks, today, hidden]);
}

function fromYesterday(tasks: readonly Task[], today: string): boolean {
  const yesterday = addDays(today, -1);
  return tasks.every((t) => t.day === yesterday);
}

const bringAll = (widgetId: string, tasks: readonly Task[]) =>
  void tasksStore.getState().moveToDay(widgetId, tasks.map((t) => t.id), dayStore.getState().today);

export function LeftoverChip({ widgetId }: { widgetId: string }) {
  const tasks = useLeftovers(widgetId);
  const today = useDay((s) => s.today);
  const n = tasks.length;
  const when = fromYesterday(tasks, today) ? "yesterday" : "earlier";
  return (
    <AnimatePresence>
      {n > 0 && (
        <motion.button
          type="button"
          className="leftover-chip"
          title={`${n} left from ${when} — bring to today`}
          aria-label={`${n} left from ${when}. Bring to today`}
          initial={{ opacity: 0, scale: 0.9 }}
          animate={{ opacity: 1, scale: 1 }}
          exit={{ opacity: 0, scale: 0.9 }}
          transition={{ duration: 0.16 }}
          onClick={(e) => {
            e.stopPropagation();
            bringAll(widgetId, tasks);
          }}
        >
          <History size={12} />
          {n}
        </motion.button>
      )}
    </AnimatePresence>
  );
}

export function LeftoverMenu({ widgetId, narrow }: { widgetId: string; narrow: boolean }) {
  const tasks = useLeftovers(widgetId);
  const today = useDay((s) => s.today);
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    const onPress = (e: PointerEvent) => {
      if (box.current && !box.current.contains(e.target as Node)) setOpen(false);
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") {
        e.stopPropagation();
        e.preventDefault();
        setOpen(false);
      }
    };
    document.addEventListener("pointerdown", onPress, true);
    document.addEventListener("keydown", onKey, true);
    return () => {
      document.removeEventListener("pointerdown", onPress, true);
      document.removeEventListener("keydown", onKey, true);
    };
  }, [open]);
  const n = tasks.length;
  if (n === 0 && !open) return null;
  const when = fromYesterday(tasks, today) ? "yesterday" : "earlier";
  return (
    <div className="leftover-menu" ref={box}>
      <button type="button" className="leftover-chip wide" aria-expanded={open} onClick={() => setOpen((v) => !v)}>
        <History size={12} />
        {narrow ? `${n} earlier` : `${n} left from ${when}`}
      </button>
      <AnimatePresence>
        {open && (
          <motion.div
            className="leftover-popover"
            role="dialog"
            aria-label="Unfinished tasks from earlier"
            initial={{ opacity: 0, y: -4, scale: 0.98 }}
            animate={{ opacity: 1, y: 0, scale: 1, transition: { type: "spring", stiffness: 420, damping: 36, mass: 0.9, opacity: { duration: 0.14 } } }}
            exit={{ opacity: 0, transition: { duration: 0.1 } }}
          >
            <div className="leftover-title">Unfinished tasks from earlier</div>
            <ul className="leftover-list scroll">
              {tasks.map((t) => (
                <li key={t.id}>
                  <span className="leftover-task">{t.title}</span>
                  <span className="leftover-day">{dayLabel(t.day, today)}</span>
                  <button type="button" className="chip small" onClick={() => void tasksStore.getState().moveToDay(widgetId, [t.id], today)}>
                    Bring to today
                  </button>
                </li>
              ))}
            </ul>
            <div className="leftover-actions">
              <button
                type="button"
                className="chip small"
                onClick={() => {
                  leftoverStore.getState().dismiss(widgetId, today);
                  setOpen(false);
                }}
              >
                Hide until tomorrow
              </button>
              <button
                type="button"
                className="chip small primary"
                onClick={() => {
                  bringAll(widgetId, tasks);
                  setOpen(false);
                }}
              >
                Bring all to today
              </button>
            </div>
          </motion.div>
        )}
      </AnimatePresence>
    </div>
  );
}
