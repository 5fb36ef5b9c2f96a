import { describe, expect, it } from "vitest";
import { earlierUnfinished, splitForDay } from "./taskLists";
import type { Task } from "./types/tasks";

const task = (id: string, day: string, extra: Partial<Task> = {}): Task => ({
  id,
  widgetId: "w1",
  title: id,
  day,
  done: false,
  doneAt: null,
  position: 0,
  estimate: null,
  createdAt: 0,
  updatedAt: 0,
  ...extra,
});

describe("task lists for display", () => {
  const list = [
    task("open1", "2026-03-29"),
    task("doneLate", "2026-03-29", { done: true, doneAt: 900 }),
    task("old2", "2026-03-27"),
    task("open2", "2026-03-29"),
    task("doneNoTime", "2026-03-29", { done: true }),
    task("doneEarly", "2026-03-29", { done: true, doneAt: 100 }),
    task("old1", "2026-03-20"),
    task("oldDone", "2026-03-21", { done: true, doneAt: 5 }),
    task("future", "2026-04-02"),
    task("old3", "2026-03-27"),
  ];

  it("splits a day into open tasks in list order and done tasks in the order they were done", () => {
    const { open, done } = splitForDay(list, "2026-03-29");
    expect(open.map((t) => t.id)).toEqual(["open1", "open2"]);
    expect(done.map((t) => t.id)).toEqual(["doneNoTime", "doneEarly", "doneLate"]);
  });

  it("offers unfinished tasks of earlier days, oldest day first, list order within a day", () => {
    expect(earlierUnfinished(list, "2026-03-29").map((t) => t.id)).toEqual(["old1", "old2", "old3"]);
  });
});
