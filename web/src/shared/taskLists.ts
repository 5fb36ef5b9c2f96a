// How task lists are ordered and split for display.
import type { Task } from "./types/tasks";

/** Lists are kept by position, then by id. */
export function sortTasks(tasks: readonly Task[]): Task[] {
  return [...tasks].sort((a, b) => a.position - b.position || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
}

/** A day's open tasks in list order and its done tasks in the order they were done. */
export function splitForDay(tasks: readonly Task[], day: string): { open: Task[]; done: Task[] } {
  const ofDay = tasks.filter((t) => t.day === day);
  return {
    open: ofDay.filter((t) => !t.done),
    done: ofDay.filter((t) => t.done).sort((a, b) => (a.doneAt ?? 0) - (b.doneAt ?? 0)),
  };
}

/** Unfinished tasks of days before today, oldest day first. */
export function earlierUnfinished(tasks: readonly Task[], today: string): Task[] {
  return tasks
    .filter((t) => !t.done && t.day < today)
    .map((t, i) => ({ t, i }))
    .sort((a, b) => (a.t.day < b.t.day ? -1 : a.t.day > b.t.day ? 1 : a.i - b.i))
    .map(({ t }) => t);
}

/**
 * The tasks named in `ids` take, in that order, the ascending list of their own
 * current positions; every other task keeps its position.
 */
export function reorderPositions(tasks: readonly Task[], ids: readonly string[]): Task[] {
  const byId = new Map(tasks.map((t) => [t.id, t]));
  const named = ids.map((id) => byId.get(id)).filter((t): t is Task => t !== undefined);
  const positions = named.map((t) => t.position).sort((a, b) => a - b);
  const moved = new Map(named.map((t, i) => [t.id, positions[i]]));
  return sortTasks(tasks.map((t) => (moved.has(t.id) ? { ...t, position: moved.get(t.id)! } : t)));
}
