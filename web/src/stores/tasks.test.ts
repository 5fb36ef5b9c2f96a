import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Task } from "../shared/types/tasks";
import { createTasksStore, UNDO_MS } from "./tasks";
import { scriptedBackEnd, settle, type ScriptedBackEnd } from "./backEnd.testing";

const task = (id: string, position: number, extra: Partial<Task> = {}): Task => ({
  id,
  widgetId: "w1",
  title: id,
  day: "2026-03-29",
  done: false,
  doneAt: null,
  position,
  estimate: null,
  createdAt: 1,
  updatedAt: 1,
  ...extra,
});

let backEnd: ScriptedBackEnd;
let store: ReturnType<typeof createTasksStore>;

beforeEach(async () => {
  vi.useFakeTimers();
  backEnd = scriptedBackEnd();
  backEnd.on("tasks_list", () => [task("c", 3), task("a", 1), task("b", 2)]);
  backEnd.on("tasks_delete", () => null);
  store = createTasksStore();
  await store.getState().load("w1");
});

afterEach(() => vi.useRealTimers());

const ids = () => store.getState().lists.w1.map((t) => `${t.id}@${t.position}`);

describe("tasksStore", () => {
  it("keeps lists by position", () => {
    expect(ids()).toEqual(["a@1", "b@2", "c@3"]);
  });

  it("keeps only the last deletion as undo, for 5000 ms after it", async () => {
    await store.getState().remove("w1", "a");
    await vi.advanceTimersByTimeAsync(3000);
    await store.getState().remove("w1", "b");
    expect(store.getState().undo.w1?.id).toBe("b");
    await vi.advanceTimersByTimeAsync(UNDO_MS - 1);
    expect(store.getState().undo.w1?.id).toBe("b");
    await vi.advanceTimersByTimeAsync(1);
    expect(store.getState().undo.w1).toBeUndefined();
    expect(ids()).toEqual(["c@3"]);
  });

  it("restores the undo entry and puts the task back", async () => {
    backEnd.on("tasks_restore", (args) => task(args.id as string, 2));
    await store.getState().remove("w1", "b");
    expect(await store.getState().restore("w1")).toBe(true);
    expect(ids()).toEqual(["a@1", "b@2", "c@3"]);
    expect(store.getState().undo.w1).toBeUndefined();
    expect(await store.getState().restore("w1")).toBe(false);
  });

  it("runs toggles of one task one after the other, each on the last answer", async () => {
    backEnd.hold("tasks_set_done");
    const first = store.getState().toggle("w1", "a");
    const second = store.getState().toggle("w1", "a");
    await settle();
    expect(backEnd.held.map((c) => c.args)).toEqual([{ id: "a", done: true }]);
    backEnd.held[0].resolve(task("a", 1, { done: true, doneAt: 5 }));
    await settle();
    expect(backEnd.held.map((c) => c.args)).toEqual([
      { id: "a", done: true },
      { id: "a", done: false },
    ]);
    backEnd.held[1].resolve(task("a", 1));
    expect(await first).toBe(true);
    expect(await second).toBe(true);
    expect(store.getState().lists.w1[0].done).toBe(false);
  });

  it("clears the current task when it is done", async () => {
    backEnd.on("tasks_set_current", (args) => task(args.id as string, 1));
    backEnd.on("tasks_set_done", (args) => task(args.id as string, 2, { done: true }));
    await store.getState().setCurrent("b");
    expect(store.getState().currentId).toBe("b");
    await store.getState().toggle("w1", "b");
    expect(store.getState().currentId).toBeNull();
  });

  it("puts the previous current task back when setting it fails", async () => {
    backEnd.on("tasks_set_current", (args) => {
      if (args.id === "c") throw { kind: "notFound", message: "task c not found" };
      return task(args.id as string, 1);
    });
    await store.getState().setCurrent("a");
    expect(await store.getState().setCurrent("c")).toBe(false);
    expect(store.getState().currentId).toBe("a");
  });

  it("reorders by handing the moved tasks their own positions in the new order", async () => {
    backEnd.on("tasks_list", () => [task("a", 1), task("x", 5), task("b", 7), task("c", 9)]);
    await store.getState().load("w1");
    await store.getState().reorder("w1", ["c", "a", "b"], false);
    expect(ids()).toEqual(["c@1", "x@5", "a@7", "b@9"]);
  });

  it("reloads the list and records the error when a committed order is refused", async () => {
    backEnd.on("tasks_reorder", () => {
      throw { kind: "invalidInput", message: "the order must name every task of the widget" };
    });
    expect(await store.getState().reorder("w1", ["c", "b", "a"], true)).toBe(false);
    expect(ids()).toEqual(["a@1", "b@2", "c@3"]);
    expect(store.getState().errors.w1).toBe("the order must name every task of the widget");
  });

  it("records a failed operation per widget and clears it on the next success", async () => {
    backEnd.on("tasks_create", () => {
      throw { kind: "invalidInput", message: "task title cannot be empty" };
    });
    expect(await store.getState().add("w1", "", "2026-03-29")).toBe(false);
    expect(store.getState().errors.w1).toBe("task title cannot be empty");
    backEnd.on("tasks_create", (args) => task("d", 4, { title: args.title as string }));
    expect(await store.getState().add("w1", "Call", "2026-03-29")).toBe(true);
    expect(store.getState().errors.w1).toBeNull();
    expect(ids()).toEqual(["a@1", "b@2", "c@3", "d@4"]);
  });

  it("sends one list request per widget at a time", async () => {
    backEnd.hold("tasks_list");
    void store.getState().load("w2");
    void store.getState().load("w2");
    expect(backEnd.held).toHaveLength(1);
  });
});
