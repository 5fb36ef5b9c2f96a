import { describe, expect, test } from "vitest";
import { timerSnapshot } from "../../shared/records.testing";
import type { TimerSession, TimerSnapshot } from "../../shared/types/timer";
import {
  breakTip,
  clockText,
  daysSeries,
  finishedText,
  focusStreak,
  nextPhaseLabel,
  parseMinutes,
  progressOf,
  recentlyFinished,
  remainingMs,
  roundInCycle,
  skippedBreaksInRow,
  sliderFill,
  tileGeometry,
} from "./timerText";

const snap = (over: Partial<TimerSnapshot> = {}): TimerSnapshot => timerSnapshot({ focusMs: 1500000, ...over });

const at = (y: number, mo: number, d: number, h = 12) => new Date(y, mo - 1, d, h).getTime();

const session = (over: Partial<TimerSession>): TimerSession => ({
  id: "s",
  phase: "focus",
  outcome: "completed",
  startedAt: 0,
  endedAt: 0,
  elapsedMs: 1500000,
  plannedMs: 1500000,
  taskId: null,
  taskTitle: null,
  note: null,
  updatedAt: 0,
  ...over,
});

test.each([
  [0, "00:00"],
  [1, "00:01"],
  [300000, "05:00"],
  [299001, "05:00"],
  [3600000, "1:00:00"],
  [3599000, "59:59"],
  [3600001, "1:00:01"],
  [36000000, "10:00:00"],
])("clock text of %i ms is %s", (ms, text) => expect(clockText(ms)).toBe(text));

test.each([
  ["25", { ok: true, ms: 1500000 }],
  [" 0,5 ", { ok: true, ms: 30000 }],
  ["1.5", { ok: true, ms: 90000 }],
  ["0.02", { ok: true, ms: 1200 }],
  ["1440", { ok: true, ms: 86400000 }],
  ["", { ok: false, message: "Enter a number of minutes" }],
  ["abc", { ok: false, message: "Enter a number of minutes" }],
  ["1,5,3", { ok: false, message: "Enter a number of minutes" }],
  ["0.01", { ok: false, message: "Use at least 1 second (0.02 min)" }],
  ["-3", { ok: false, message: "Use at least 1 second (0.02 min)" }],
  ["1441", { ok: false, message: "Use at most 24 hours (1440 min)" }],
  ["Infinity", { ok: false, message: "Enter a number of minutes" }],
])("typed minutes %j", (text, result) => expect(parseMinutes(text)).toEqual(result));

test.each([
  [null, 4, "Short break"],
  [snap({ rounds: 0 }), 4, "Short break"],
  [snap({ rounds: 3 }), 4, "Short break"],
  [snap({ rounds: 4, status: "finished" }), 4, "Long break"],
  [snap({ rounds: 8 }), 4, "Long break"],
  [snap({ phase: "shortBreak", rounds: 4 }), 4, "Focus"],
  [snap({ phase: "longBreak", rounds: 4 }), 4, "Focus"],
])("next phase of %j every %i rounds", (s, n, label) => expect(nextPhaseLabel(s, n)).toBe(label));

test.each([
  [null, 4, 0],
  [snap({ rounds: 0 }), 4, 0],
  [snap({ rounds: 2, status: "running" }), 4, 2],
  [snap({ rounds: 4, status: "finished" }), 4, 4],
  [snap({ rounds: 4, status: "running" }), 4, 0],
  [snap({ rounds: 4, phase: "longBreak", status: "running" }), 4, 4],
  [snap({ rounds: 5, phase: "shortBreak" }), 4, 1],
])("round in cycle of %j every %i rounds", (s, n, r) => expect(roundInCycle(s, n)).toBe(r));

describe("remaining time and progress", () => {
  test.each([
    [null, 0],
    [snap({ status: "running", endsAtMs: 10000 + 60000, durationMs: 1500000 }), 60000],
    [snap({ status: "running", endsAtMs: 5000, durationMs: 1500000 }), 0],
    [snap({ status: "running", endsAtMs: 10000 + 9999999, durationMs: 1500000 }), 1500000],
    [snap({ status: "paused", remainingMs: 42000, endsAtMs: null }), 42000],
  ])("remaining of %j at 10 s", (s, ms) => expect(remainingMs(s, 10000)).toBe(ms));

  test.each([
    [null, 0, 0],
    [snap({ durationMs: 0 }), 0, 0],
    [snap({ status: "finished" }), 0, 1],
    [snap({ status: "running", durationMs: 1000 }), 250, 0.75],
  ])("progress of %j with %i left", (s, left, p) => expect(progressOf(s, left)).toBe(p));
});

test.each([
  [{ finished: snap({ phase: "single" }), current: snap() }, "Timer done."],
  [
    { finished: snap({ phase: "focus" }), current: snap({ phase: "shortBreak", status: "running" }) },
    "Focus session done. Short break started.",
  ],
  [{ finished: snap({ phase: "focus" }), current: snap({ phase: "shortBreak", status: "idle" }) }, "Focus session done. Time for a break."],
  [{ finished: snap({ phase: "longBreak" }), current: snap({ phase: "focus", status: "running" }) }, "Break over. Focus started."],
  [{ finished: snap({ phase: "shortBreak" }), current: snap({ status: "finished" }) }, "Break over. Time for focus."],
])("finished text %#", (payload, text) => expect(finishedText(payload)).toBe(text));

test.each([
  [snap({ status: "finished", finishedAtMs: 1000 }), 1000 + 599999, true],
  [snap({ status: "finished", finishedAtMs: 1000 }), 1000 + 600000, false],
  [snap({ status: "finished", finishedAtMs: null }), 1000, false],
  [snap({ status: "running", finishedAtMs: 1000 }), 1000, false],
])("recently finished %#", (s, now, flag) => expect(recentlyFinished(s, now)).toBe(flag));

describe("history", () => {
  const history = [
    session({ endedAt: at(2026, 3, 10, 9), elapsedMs: 25 * 60000 }),
    session({ endedAt: at(2026, 3, 10, 10), elapsedMs: 10 * 60000, outcome: "interrupted" }),
    session({ endedAt: at(2026, 3, 10, 2), elapsedMs: 30 * 60000, phase: "single" }),
    session({ endedAt: at(2026, 3, 9, 9), elapsedMs: 25 * 60000 }),
    session({ endedAt: at(2026, 3, 9, 9), elapsedMs: 5 * 60000, phase: "shortBreak" }),
    session({ endedAt: at(2026, 3, 1, 9) }),
  ];

  test("the day series counts minutes of focus and single sessions and completed pomodoros by the shifted day", () => {
    expect(daysSeries(history, "2026-03-10", 4, 3)).toEqual([
      { day: "2026-03-08", minutes: 0, pomodoros: 0 },
      { day: "2026-03-09", minutes: 55, pomodoros: 1 },
      { day: "2026-03-10", minutes: 35, pomodoros: 1 },
    ]);
  });

  test.each([
    ["2026-03-10", 2],
    ["2026-03-11", 2],
    ["2026-03-12", 0],
  ])("the focus streak on %s is %i", (today, n) => expect(focusStreak(history, today, 0)).toBe(n));

  test.each([
    [[], 0],
    [[session({ phase: "shortBreak", outcome: "skipped", endedAt: 3 }), session({ endedAt: 2 }), session({ phase: "longBreak", outcome: "skipped", endedAt: 1 })], 2],
    [[session({ phase: "shortBreak", outcome: "skipped", endedAt: 3 }), session({ phase: "shortBreak", outcome: "completed", endedAt: 2 }), session({ phase: "shortBreak", outcome: "skipped", endedAt: 1 })], 1],
  ])("skipped breaks in a row %#", (list, n) => expect(skippedBreaksInRow(list)).toBe(n));
});

test.each([
  [false, 0, "Look at something 20 feet away for 20 seconds."],
  [false, 7, "Stand up and stretch your arms over your head."],
  [false, -1, "Unclench your jaw and relax your hands."],
  [true, 5, "Get a snack or refill your drink."],
])("break tip long=%s index %i", (long, i, tip) => expect(breakTip(long, i)).toBe(tip));

test.each([
  [200, 70, "strip"],
  [300, 150, "row"],
  [120, 200, "column"],
  [100, 100, "mini"],
])("a tile body of %i × %i is a %s", (p, m, layout) => expect(tileGeometry(p, m, "25:00", false, true).layout).toBe(layout));

test("tile geometry sizes the ring and the text and shows skip and dots by room", () => {
  expect(tileGeometry(300, 150, "25:00", false, true)).toEqual({
    layout: "row",
    ring: 150,
    fontSize: 32,
    freeWidth: 136,
    showSkip: false,
    showDots: true,
  });
  expect(tileGeometry(400, 150, "1:00:00", false, true)).toMatchObject({ ring: 150, fontSize: 24, freeWidth: 236, showSkip: true });
  expect(tileGeometry(400, 150, "1:00:00", true, true)).toMatchObject({ showSkip: false, showDots: false });
  expect(tileGeometry(100, 100, "25:00", false, false)).toMatchObject({ ring: 100, fontSize: 30 });
  expect(tileGeometry(200, 70, "25:00", false, true)).toMatchObject({ ring: 40, fontSize: 25 });
});

test.each([
  [5, 5, 120, 0],
  [120, 5, 120, 100],
  [50, 0, 100, 50],
  [3, 3, 3, 0],
])("slider fill of %i in %i..%i", (v, min, max, fill) => expect(sliderFill(v, min, max)).toBe(fill));
