// A day's task list: open tasks in list order (reordered by their grips), then
// done tasks by the time they were done. After a tick the old order stays on
// screen for a moment before the rows move; in the tile the done tasks fold
// away when they do not fit.
import { ChevronDown, ChevronRight } from "lucide-react";
import { AnimatePresence, motion } from "motion/react";
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type PointerEvent as ReactPointerEvent, type ReactNode } from "react";
import { splitForDay } from "../../shared/taskLists";
import type { Task } from "../../shared/types/tasks";
import { tasksStore, useTaskList } from "../../stores";
import { SETTLE_MS } from "./shared";
import { TaskRow } from "./TaskRow";

const SPRING = { type: "spring", stiffness: 420, damping: 36, mass: 0.9 } as const;
const ENTER = { opacity: 0, y: -6 };
const SHOWN = { opacity: 1, y: 0, x: 0 };
const LEAVE = { opacity: 0, x: 8, transition: { duration: 0.16 } };
const MOTION = {
  default: SPRING,
  opacity: { duration: 0.2, ease: [0.22, 1, 0.36, 1] },
  y: { duration: 0.2, ease: [0.22, 1, 0.36, 1] },
} as const;

export interface TaskListProps {
  widgetId: string;
  day: string;
  readOnly: boolean;
  /** In the tile: how many rows fit; the done tasks fold when there are more tasks. */
  fitRows?: number;
}

export function TaskList({ widgetId, day, readOnly, fitRows }: TaskListProps) {
  const tasks = useTaskList(widgetId);
  const { open, done } = useMemo(() => splitForDay(tasks, day), [tasks, day]);
  const ordered = useMemo(() => [...open, ...done], [open, done]);
  const byId = useMemo(() => new Map(ordered.map((t) => [t.id, t])), [ordered]);
  const openIds = useMemo(() => open.map((t) => t.id), [open]);

  // Settling: when the set of done tasks changes, the order shown before stays a moment.
  const doneKey = done.map((t) => t.id).sort().join(",");
  const shownRef = useRef<string[]>(ordered.map((t) => t.id));
  const lastDoneKey = useRef(doneKey);
  const [frozen, setFrozen] = useState<string[] | null>(null);
  useLayoutEffect(() => {
    if (lastDoneKey.current === doneKey) return;
    lastDoneKey.current = doneKey;
    setFrozen(shownRef.current);
    const timer = setTimeout(() => setFrozen(null), SETTLE_MS);
    return () => clearTimeout(timer);
  }, [doneKey]);

  const shown: Task[] = frozen
    ? [...frozen.map((id) => byId.get(id)).filter((t): t is Task => !!t), ...ordered.filter((t) => !frozen.includes(t.id))]
    : ordered;
  useEffect(() => {
    shownRef.current = shown.map((t) => t.id);
  });

  // Folding the trailing run of done tasks (tile only).
  const [unfolded, setUnfolded] = useState(false);
  let runStart = shown.length;
  while (runStart > 0 && shown[runStart - 1]!.done) runStart -= 1;
  const foldable = fitRows !== undefined && shown.length > fitRows && runStart < shown.length;
  const folded = foldable && !unfolded;

  // Reordering by the grip: the row takes the place under the pointer among
  // the open tasks; the order shows at once and is saved on release.
  const listRef = useRef<HTMLUListElement>(null);
  const drag = useRef<{ id: string; moved: boolean } | null>(null);
  const canDrag = !readOnly && frozen === null;
  const onGripDown = (id: string, e: ReactPointerEvent<HTMLElement>) => {
    if (!canDrag || e.button !== 0) return;
    e.preventDefault();
    e.currentTarget.setPointerCapture(e.pointerId);
    drag.current = { id, moved: false };
  };
  const onGripMove = (e: ReactPointerEvent<HTMLElement>) => {
    const d = drag.current;
    if (!d || !listRef.current) return;
    const current = splitForDay(tasksStore.getState().lists[widgetId] ?? [], day).open.map((t) => t.id);
    const without = current.filter((id) => id !== d.id);
    // The new place: after every other open row whose middle lies above the pointer.
    let at = 0;
    for (const id of without) {
      const row = listRef.current.querySelector<HTMLElement>(`[data-row="${CSS.escape(id)}"]`);
      if (!row) continue;
      const box = row.getBoundingClientRect();
      if (e.clientY > box.top + box.height / 2) at += 1;
    }
    const next = [...without.slice(0, at), d.id, ...without.slice(at)];
    if (next.join() === current.join()) return;
    d.moved = true;
    void tasksStore.getState().reorder(widgetId, next, false);
  };
  const onGripUp = () => {
    const d = drag.current;
    drag.current = null;
    if (!d?.moved) return;
    const now = splitForDay(tasksStore.getState().lists[widgetId] ?? [], day).open.map((t) => t.id);
    void tasksStore.getState().reorder(widgetId, now, true);
  };
  const grip = canDrag ? { onDown: onGripDown, onMove: onGripMove, onUp: onGripUp } : undefined;

  const items: ReactNode[] = [];
  shown.forEach((task, i) => {
    if (foldable && i === runStart) {
      items.push(
        <motion.li layout="position" className="task-fold" key="fold" transition={SPRING}>
          <button
            type="button"
            className="task-fold-btn"
            aria-expanded={!folded}
            onClick={(e) => {
              e.stopPropagation();
              setUnfolded((v) => !v);
            }}
          >
            {folded ? <ChevronRight size={13} /> : <ChevronDown size={13} />}
            {shown.length - runStart} done
          </button>
        </motion.li>,
      );
    }
    if (folded && i >= runStart) return;
    items.push(
      <motion.li
        key={task.id}
        layout="position"
        className="task-item"
        data-row={task.id}
        initial={ENTER}
        animate={SHOWN}
        exit={LEAVE}
        transition={MOTION}
      >
        <TaskRow task={task} readOnly={readOnly} openOfDay={openIds} grip={!task.done ? grip : undefined} />
      </motion.li>,
    );
  });

  return (
    <div className="task-list scroll">
      <ul className="task-ul" ref={listRef}>
        <AnimatePresence initial={false}>{items}</AnimatePresence>
      </ul>
    </div>
  );
}
