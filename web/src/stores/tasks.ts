// tasksStore: each tasks widget's list, its last error and undo entry, and the
// task marked as being done now. A tracked operation records its failure per
// widget and tells the caller whether it worked.
import { createStore } from "zustand/vanilla";
import { useStore } from "zustand";
import { useEffect } from "react";
import { errorMessage, tasksApi } from "../ipc";
import { reorderPositions, sortTasks } from "../shared/taskLists";
import type { Task } from "../shared/types/tasks";

/** How long a deleted task can be brought back. */
export const UNDO_MS = 5000;

export interface TasksState {
  lists: Record<string, Task[]>;
  errors: Record<string, string | null>;
  undo: Record<string, Task | undefined>;
  currentId: string | null;

  loadCurrent(): Promise<void>;
  setCurrent(id: string | null): Promise<boolean>;
  load(widgetId: string): Promise<boolean>;
  /** Reloads every list held and the current task. */
  reloadAll(): Promise<void>;
  add(widgetId: string, title: string, day: string): Promise<boolean>;
  toggle(widgetId: string, taskId: string): Promise<boolean>;
  rename(widgetId: string, id: string, title: string): Promise<boolean>;
  setEstimate(widgetId: string, id: string, estimate: number | null): Promise<boolean>;
  remove(widgetId: string, id: string): Promise<boolean>;
  restore(widgetId: string): Promise<boolean>;
  dismissUndo(widgetId: string): void;
  moveToDay(widgetId: string, ids: string[], day: string): Promise<boolean>;
  reorder(widgetId: string, ids: string[], commit: boolean): Promise<boolean>;
  forget(widgetId: string): void;
}

export function createTasksStore() {
  const loading = new Map<string, Promise<boolean>>();
  const toggles = new Map<string, Promise<boolean>>();
  const undoTimers = new Map<string, ReturnType<typeof setTimeout>>();

  return createStore<TasksState>()((set, get) => {
    const setList = (widgetId: string, tasks: readonly Task[]) =>
      set((s) => ({ lists: { ...s.lists, [widgetId]: sortTasks(tasks) } }));
    const listOf = (widgetId: string) => get().lists[widgetId] ?? [];
    const setError = (widgetId: string, error: string | null) =>
      set((s) => ({ errors: { ...s.errors, [widgetId]: error } }));
    const putTasks = (widgetId: string, changed: readonly Task[]) => {
      const ids = new Set(changed.map((t) => t.id));
      setList(widgetId, [...listOf(widgetId).filter((t) => !ids.has(t.id)), ...changed]);
    };
    const setUndo = (widgetId: string, task: Task | undefined) =>
      set((s) => ({ undo: { ...s.undo, [widgetId]: task } }));
    const clearUndoTimer = (widgetId: string) => {
      const timer = undoTimers.get(widgetId);
      if (timer !== undefined) clearTimeout(timer);
      undoTimers.delete(widgetId);
    };

    async function tracked(widgetId: string, work: () => Promise<void>): Promise<boolean> {
      try {
        await work();
        setError(widgetId, null);
        return true;
      } catch (err) {
        setError(widgetId, errorMessage(err));
        return false;
      }
    }

    function load(widgetId: string): Promise<boolean> {
      const running = loading.get(widgetId);
      if (running) return running;
      const next = tracked(widgetId, async () => setList(widgetId, await tasksApi.list(widgetId))).finally(() =>
        loading.delete(widgetId),
      );
      loading.set(widgetId, next);
      return next;
    }

    return {
      lists: {},
      errors: {},
      undo: {},
      currentId: null,

      async loadCurrent() {
        try {
          set({ currentId: (await tasksApi.getCurrent())?.id ?? null });
        } catch {
          // keeps the last known current task
        }
      },

      async setCurrent(id) {
        const previous = get().currentId;
        set({ currentId: id });
        try {
          set({ currentId: (await tasksApi.setCurrent(id))?.id ?? null });
          return true;
        } catch {
          set({ currentId: previous });
          return false;
        }
      },

      load,

      async reloadAll() {
        await Promise.all([...Object.keys(get().lists).map(load), get().loadCurrent()]);
      },

      add: (widgetId, title, day) =>
        tracked(widgetId, async () => {
          const task = await tasksApi.create(widgetId, title, day);
          setList(widgetId, [...listOf(widgetId), task]);
        }),

      toggle(widgetId, taskId) {
        // Toggles of one task run strictly one after the other, each reading
        // the task as the previous one left it.
        const previous = toggles.get(taskId) ?? Promise.resolve(true);
        const next = previous.then(() =>
          tracked(widgetId, async () => {
            const task = listOf(widgetId).find((t) => t.id === taskId);
            if (!task) return;
            const changed = await tasksApi.setDone(taskId, !task.done);
            putTasks(widgetId, [changed]);
            if (changed.done && get().currentId === taskId) set({ currentId: null });
          }),
        );
        toggles.set(taskId, next);
        void next.finally(() => {
          if (toggles.get(taskId) === next) toggles.delete(taskId);
        });
        return next;
      },

      rename: (widgetId, id, title) =>
        tracked(widgetId, async () => putTasks(widgetId, [await tasksApi.rename(id, title)])),

      setEstimate: (widgetId, id, estimate) =>
        tracked(widgetId, async () => putTasks(widgetId, [await tasksApi.setEstimate(id, estimate)])),

      remove: (widgetId, id) =>
        tracked(widgetId, async () => {
          const task = listOf(widgetId).find((t) => t.id === id);
          await tasksApi.remove(id);
          if (get().currentId === id) set({ currentId: null });
          setList(
            widgetId,
            listOf(widgetId).filter((t) => t.id !== id),
          );
          if (!task) return;
          setUndo(widgetId, task);
          clearUndoTimer(widgetId);
          undoTimers.set(
            widgetId,
            setTimeout(() => {
              undoTimers.delete(widgetId);
              setUndo(widgetId, undefined);
            }, UNDO_MS),
          );
        }),

      async restore(widgetId) {
        const task = get().undo[widgetId];
        if (!task) return false;
        clearUndoTimer(widgetId);
        setUndo(widgetId, undefined);
        return tracked(widgetId, async () => putTasks(widgetId, [await tasksApi.restore(task.id)]));
      },

      dismissUndo(widgetId) {
        clearUndoTimer(widgetId);
        setUndo(widgetId, undefined);
      },

      async moveToDay(widgetId, ids, day) {
        if (ids.length === 0) return true;
        return tracked(widgetId, async () => putTasks(widgetId, await tasksApi.moveToDay(ids, day)));
      },

      async reorder(widgetId, ids, commit) {
        setList(widgetId, reorderPositions(listOf(widgetId), ids));
        if (!commit) return true;
        try {
          setList(widgetId, await tasksApi.reorder(widgetId, ids));
          setError(widgetId, null);
          return true;
        } catch (err) {
          try {
            setList(widgetId, await tasksApi.list(widgetId));
          } catch {
            // the shown order stays until the next load
          }
          setError(widgetId, errorMessage(err));
          return false;
        }
      },

      forget(widgetId) {
        clearUndoTimer(widgetId);
        set((s) => {
          const lists = { ...s.lists };
          const errors = { ...s.errors };
          const undo = { ...s.undo };
          delete lists[widgetId];
          delete errors[widgetId];
          delete undo[widgetId];
          return { lists, errors, undo };
        });
      },
    };
  });
}

export const tasksStore = createTasksStore();

export function useTasks<T>(selector: (state: TasksState) => T): T {
  return useStore(tasksStore, selector);
}

const EMPTY: Task[] = [];

/** A widget's task list (empty while loading); loads it when the store holds none. */
export function useTaskList(widgetId: string): Task[] {
  const list = useStore(tasksStore, (s) => s.lists[widgetId]);
  const missing = list === undefined;
  useEffect(() => {
    if (missing) void tasksStore.getState().load(widgetId);
  }, [widgetId, missing]);
  return list ?? EMPTY;
}
