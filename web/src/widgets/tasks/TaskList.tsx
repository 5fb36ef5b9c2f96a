// A day's task list: open tasks in list order (reordered by their grips), then
// done tasks by the time they were done. After a tick the old order stays on
// screen for a moment before the rows move; in the tile the done tasks fold
// away when they do not fit.
import { ChevronDown, ChevronRight } from "lucide-react";
import { AnimatePresence, motion, Reorder, useDragControls } from "motion/react";
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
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

  const dragging = useRef(false);
  const onReorder = (ids: string[]) => {
    dragging.current = true;
    void tasksStore.getState().reorder(widgetId, ids, false);
  };
  const onDrop = () => {
    if (!dragging.current) return;
    dragging.current = false;
    const now = splitForDay(tasksStore.getState().lists[widgetId] ?? [], day).open.map((t) => t.id);
    void tasksStore.getState().reorder(widgetId, now, true);
  };

  const canDrag = !readOnly && frozen === null;
  const head = canDrag ? shown.slice(0, open.length) : shown.slice(0, runStart);
  const tail = canDrag ? shown.slice(open.length) : shown.slice(runStart);
  const foldRow = foldable ? (
    <li className="task-fold" key="fold">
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
    </li>
  ) : null;

  const plainItem = (task: Task) => (
    <motion.li
      key={task.id}
      layout="position"
      layoutId={`task-${task.id}`}
      className="task-item"
      initial={ENTER}
      animate={SHOWN}
      exit={LEAVE}
      transition={MOTION}
    >
      <TaskRow task={task} readOnly={readOnly} openOfDay={openIds} />
    </motion.li>
  );

  return (
    <div className="task-list scroll">
      {canDrag ? (
        <Reorder.Group as="ul" axis="y" values={openIds} onReorder={onReorder} className="task-ul">
          <AnimatePresence initial={false}>
            {head.map((task) => (
              <DraggableItem key={task.id} task={task} openIds={openIds} onDrop={onDrop} />
            ))}
          </AnimatePresence>
        </Reorder.Group>
      ) : (
        <ul className="task-ul">
          <AnimatePresence initial={false}>{head.map(plainItem)}</AnimatePresence>
        </ul>
      )}
      <ul className="task-ul">
        {foldRow}
        <AnimatePresence initial={false}>{folded ? null : tail.map(plainItem)}</AnimatePresence>
      </ul>
    </div>
  );
}

function DraggableItem({ task, openIds, onDrop }: { task: Task; openIds: readonly string[]; onDrop: () => void }) {
  const controls = useDragControls();
  return (
    <Reorder.Item
      value={task.id}
      layoutId={`task-${task.id}`}
      className="task-item"
      dragListener={false}
      dragControls={controls}
      onDragEnd={onDrop}
      initial={ENTER}
      animate={SHOWN}
      exit={LEAVE}
      transition={MOTION}
    >
      <TaskRow task={task} readOnly={false} openOfDay={openIds} dragControls={controls} />
    </Reorder.Item>
  );
}
