// The tasks kind's pill claim: the task the user is doing now.
import { Play } from "lucide-react";
import { useEffect, useMemo } from "react";
import { CLAIM_PRIORITY } from "../../shared/claimPriority";
import type { BoardWidget } from "../../shared/types/board";
import { tasksStore, useTasks } from "../../stores";
import type { PillClaim } from "../definition";

export const TASKS_PILL_PRIORITY = CLAIM_PRIORITY.tasks;

export function useTasksPill(widgets: BoardWidget[]): PillClaim | null {
  const ids = useMemo(() => widgets.filter((w) => w.kind === "tasks").map((w) => w.id), [widgets]);
  const lists = useTasks((s) => s.lists);
  const currentId = useTasks((s) => s.currentId);
  const missing = ids.filter((id) => lists[id] === undefined).join(",");
  useEffect(() => {
    for (const id of missing.split(",")) if (id) void tasksStore.getState().load(id);
  }, [missing]);
  if (ids.length === 0 || currentId === null) return null;
  let task = null;
  for (const list of Object.values(lists)) {
    task = list.find((t) => t.id === currentId) ?? null;
    if (task) break;
  }
  if (!task || task.done) return null;
  return {
    key: "tasks:" + task.id,
    priority: TASKS_PILL_PRIORITY,
    node: (
      <span className="pill-task">
        <span className="pill-task-mark" role="img" aria-label="Doing now">
          <Play size={9} fill="currentColor" />
        </span>
        <span className="pill-task-title">{task.title}</span>
      </span>
    ),
  };
}
