import { expect, test } from "vitest";
import type { StatSeries } from "../shared/types/stats";
import type { Task } from "../shared/types/tasks";
import type { TimerSession } from "../shared/types/timer";
import { buildSeries, heatOpacity, statsDays, streakOf, valueText, weekTotal } from "./series";

const at = (y: number, mo: number, d: number, h = 12) => new Date(y, mo - 1, d, h).getTime();
const session = (endedAt: number, over: Partial<TimerSession> = {}): TimerSession => ({
  id: "s",
  phase: "focus",
  outcome: "completed",
  startedAt: 0,
  endedAt,
  elapsedMs: 30 * 60000,
  plannedMs: 0,
  taskId: null,
  taskTitle: null,
  note: null,
  updatedAt: 0,
  ...over,
});
const task = (doneAt: number | null, done = true): Task => ({
  id: "t",
  widgetId: "w",
  title: "x",
  day: "2026-03-30",
  done,
  doneAt,
  position: 0,
  estimate: null,
  createdAt: 0,
  updatedAt: 0,
});

test("the 28 days end today, oldest first, across the clock change", () => {
  const days = statsDays("2026-04-05");
  expect(days).toHaveLength(28);
  expect(days[0]).toBe("2026-03-09");
  expect(days[27]).toBe("2026-04-05");
  expect(new Set(days).size).toBe(28);
});

test("series from the timer history, the task lists and plug-in metrics, in order", () => {
  const days = statsDays("2026-03-31");
  const metric: StatSeries = {
    pluginId: "p.water",
    pluginName: "Water",
    metric: { id: "glasses", label: "Glasses", unit: "count", agg: "sum", retention: "forever" },
    days: [{ day: "2026-03-31", value: 3 }, { day: "2026-01-01", value: 9 }],
  };
  const series = buildSeries({
    days,
    startHour: 4,
    timerPresent: true,
    tasksPresent: true,
    history: [
      session(at(2026, 3, 31, 9)),
      session(at(2026, 3, 31, 3), { phase: "single", elapsedMs: 15 * 60000 }),
      session(at(2026, 3, 30, 9), { outcome: "interrupted", elapsedMs: 10 * 60000 }),
      session(at(2026, 3, 30, 9), { phase: "shortBreak" }),
    ],
    taskLists: [[task(at(2026, 3, 31, 8)), task(at(2026, 3, 31, 2)), task(null, false)], [task(at(2026, 3, 31, 20))]],
    metrics: [metric],
  });
  const last2 = series.map((s) => [s.key, s.source, s.unit, s.values.slice(-2)]);
  expect(last2).toEqual([
    ["focus", "Timer", "minutes", [25, 30]],
    ["pomodoros", "Timer", "count", [0, 1]],
    ["tasks", "Tasks", "count", [1, 2]],
    ["p.water/glasses", "Water", "count", [0, 3]],
  ]);
  expect(series[3]!.values.reduce((a, b) => a + b, 0)).toBe(3);
});

test("without the timer and tasks kinds only plug-in series remain", () => {
  const series = buildSeries({
    days: statsDays("2026-03-31"),
    startHour: 0,
    timerPresent: false,
    tasksPresent: false,
    history: [session(at(2026, 3, 31))],
    taskLists: [[task(at(2026, 3, 31))]],
    metrics: [],
  });
  expect(series).toEqual([]);
});

test.each([
  [90, "minutes", "1h 30m"],
  [60, "minutes", "1h"],
  [45, "minutes", "45m"],
  [0, "minutes", "0m"],
  [5400, "seconds", "1h 30m"],
  [1234, "count", "1,234"],
  [2.6, "count", "3"],
])("%d %s read as %s", (v, unit, text) => expect(valueText(v, unit as "count", "en-US")).toBe(text));

test.each([
  [[1, 1, 1, 1, 1, 1, 0], 6],
  [[0, 1, 1, 0, 1, 1, 1], 3],
  [[1, 0, 0], 0],
  [[], 0],
])("streak of %j", (values, n) => expect(streakOf(values)).toBe(n));

test("week total and heat cells", () => {
  expect(weekTotal([100, 1, 2, 3, 4, 5, 6, 7])).toBe(28);
  expect(heatOpacity(0, 10)).toBeNull();
  expect(heatOpacity(10, 10)).toBe(1);
  expect(heatOpacity(5, 10)).toBe(0.625);
  expect(heatOpacity(1, 0)).toBe(1);
});
