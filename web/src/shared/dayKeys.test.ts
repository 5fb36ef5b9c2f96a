// Day keys in Europe/Berlin (set by the test configuration): clocks go forward
// at 02:00 on 29 March 2026 and back at 03:00 on 25 October 2026.
import { describe, expect, it } from "vitest";
import { addDays, dayKey, dayKeyToDate, dayLabel, dayStartHourLabel, nextDayStartMs, weekOf } from "./dayKeys";

/** A local wall-clock time in the test zone. */
const at = (y: number, mo: number, d: number, h = 0, mi = 0, s = 0) => new Date(y, mo - 1, d, h, mi, s).getTime();

describe("the test zone", () => {
  it("is Berlin, with summer time from 29 March 2026", () => {
    expect(new Date(2026, 2, 28, 12).getTimezoneOffset()).toBe(-60);
    expect(new Date(2026, 2, 29, 12).getTimezoneOffset()).toBe(-120);
  });
});

describe("dayKey", () => {
  it.each([
    [at(2026, 3, 12, 3, 59), 4, "2026-03-11"],
    [at(2026, 3, 12, 4, 0), 4, "2026-03-12"],
    [at(2026, 3, 12, 0, 0), 0, "2026-03-12"],
    [at(2026, 3, 11, 23, 59, 59), 0, "2026-03-11"],
    [at(2027, 1, 1, 0, 30), 4, "2026-12-31"],
    [at(2028, 3, 1, 2, 0), 6, "2028-02-29"],
    // the night the clocks go forward: 01:59 CET is still the 28th, 03:00 CEST is past a start hour of 2
    [Date.UTC(2026, 2, 29, 0, 59), 2, "2026-03-28"],
    [Date.UTC(2026, 2, 29, 1, 0), 2, "2026-03-29"],
    // the night they go back: both 02:30s are past a start hour of 2
    [Date.UTC(2026, 9, 25, 0, 30), 2, "2026-10-25"],
    [Date.UTC(2026, 9, 25, 1, 30), 2, "2026-10-25"],
    [Date.UTC(2026, 9, 25, 0, 30), 3, "2026-10-24"],
  ])("dayKey(%i, %i) is %s", (ms, startHour, key) => {
    expect(dayKey(ms, startHour)).toBe(key);
  });
});

describe("addDays", () => {
  it.each([
    ["2026-03-28", 1, "2026-03-29"],
    ["2026-03-29", 1, "2026-03-30"],
    ["2026-03-30", -2, "2026-03-28"],
    ["2026-10-24", 2, "2026-10-26"],
    ["2026-10-26", -1, "2026-10-25"],
    ["2028-02-28", 1, "2028-02-29"],
    ["2026-01-01", -1, "2025-12-31"],
    ["2026-01-31", 30, "2026-03-02"],
    ["2026-03-01", 0, "2026-03-01"],
  ])("%s %+i is %s", (key, n, expected) => {
    expect(addDays(key, n)).toBe(expected);
  });

  it("lands on the same date after stepping a year of days there and back", () => {
    let key = "2026-01-01";
    for (let i = 0; i < 400; i++) key = addDays(key, 1);
    for (let i = 0; i < 400; i++) key = addDays(key, -1);
    expect(key).toBe("2026-01-01");
  });

  it("reads a key back as noon of that day", () => {
    const d = dayKeyToDate("2026-03-29");
    expect([d.getFullYear(), d.getMonth(), d.getDate(), d.getHours()]).toEqual([2026, 2, 29, 12]);
  });
});

describe("nextDayStartMs", () => {
  it.each([
    // late evening before the clocks go forward: 04:00 CEST is only four real hours away
    [at(2026, 3, 28, 23, 0), 4, Date.UTC(2026, 2, 29, 2, 0)],
    // before the day start the next start is later the same date
    [at(2026, 3, 29, 3, 30), 4, Date.UTC(2026, 2, 29, 2, 0)],
    [at(2026, 3, 29, 4, 0), 4, Date.UTC(2026, 2, 30, 2, 0)],
    [at(2026, 10, 24, 20, 0), 0, Date.UTC(2026, 9, 24, 22, 0)],
    // midnight after the clocks went back is 25 real hours after the previous one
    [at(2026, 10, 25, 0, 0), 0, Date.UTC(2026, 9, 25, 23, 0)],
  ])("from %i with start %i is %i", (now, startHour, expected) => {
    expect(nextDayStartMs(now, startHour)).toBe(expected);
  });

  it("never points at or before now, even at an hour the clocks skip", () => {
    for (const startHour of [0, 1, 2, 3, 4, 5, 6]) {
      for (let ms = at(2026, 3, 27, 0); ms < at(2026, 3, 31, 0); ms += 15 * 60 * 1000) {
        const next = nextDayStartMs(ms, startHour);
        expect(next).toBeGreaterThan(ms);
        expect(dayKey(next, startHour)).toBe(addDays(dayKey(ms, startHour), 1));
      }
    }
  });
});

describe("weekOf", () => {
  it.each([
    ["2026-03-29", "2026-03-23"], // a Sunday, the day the clocks change
    ["2026-03-23", "2026-03-23"], // a Monday
    ["2026-12-31", "2026-12-28"], // across the new year
  ])("the week of %s starts on %s", (key, monday) => {
    const week = weekOf(key);
    expect(week).toHaveLength(7);
    expect(week[0]).toBe(monday);
    expect(week).toContain(key);
    expect(week[6]).toBe(addDays(monday, 6));
  });
});

describe("labels", () => {
  it.each([
    ["2026-03-29", "Today"],
    ["2026-03-28", "Yesterday"],
    ["2026-03-30", "Tomorrow"],
    ["2026-03-25", "Wed, Mar 25"],
    ["2026-04-01", "Wed, Apr 1"],
  ])("%s is %s when today is 29 March", (key, label) => {
    expect(dayLabel(key, "2026-03-29", "en-US")).toBe(label);
  });

  it.each([
    [0, "Midnight"],
    [1, "1 am"],
    [6, "6 am"],
  ])("day start %i reads %s", (hour, label) => {
    expect(dayStartHourLabel(hour)).toBe(label);
  });
});
