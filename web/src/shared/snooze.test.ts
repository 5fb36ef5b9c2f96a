import { describe, expect, it } from "vitest";
import { clockTime, formatMinutes, snoozeChoices, startsText } from "./snooze";

const MIN = 60000;
// A Monday afternoon in the test's time zone.
const NOW = new Date(2026, 11, 14, 14, 3, 20).getTime();

describe("snoozeChoices", () => {
  const fixed = [
    { label: "5 min", minutes: 5 },
    { label: "10 min", minutes: 10 },
    { label: "15 min", minutes: 15 },
  ];
  it.each([
    ["no start time", null, fixed],
    ["starts in 12 minutes", NOW + 12 * MIN, [fixed[0], fixed[1], { label: "Until it starts", minutes: 12 }]],
    ["starts in 12 minutes and a half", NOW + 12.5 * MIN, [fixed[0], fixed[1], { label: "Until it starts", minutes: 12 }]],
    ["starts in 6 minutes", NOW + 6 * MIN, [fixed[0], { label: "Until it starts", minutes: 6 }]],
    ["starts in 16 minutes", NOW + 16 * MIN, [...fixed, { label: "Until it starts", minutes: 16 }]],
    ["starts in 4 minutes", NOW + 4 * MIN, [{ label: "Until it starts", minutes: 4 }]],
    ["starts in a minute", NOW + MIN, [{ label: "Until it starts", minutes: 1 }]],
    ["starts in 60 minutes", NOW + 60 * MIN, [...fixed, { label: "Until it starts", minutes: 60 }]],
    ["starts in less than a minute", NOW + 59999, fixed],
    ["started already", NOW - 3 * MIN, fixed],
    ["starts in more than an hour", NOW + 61 * MIN, fixed],
  ])("%s", (_, startsAt, expected) => {
    expect(snoozeChoices(NOW, startsAt)).toEqual(expected);
  });
});

describe("formatMinutes", () => {
  it.each([
    [0, "0 min"],
    [45, "45 min"],
    [59, "59 min"],
    [60, "1 h"],
    [90, "1 h 30 min"],
    [120, "2 h"],
    [1441, "24 h 1 min"],
  ])("%i → %s", (m, text) => expect(formatMinutes(m)).toBe(text));
});

describe("startsText", () => {
  const at = (minutes: number) => NOW + minutes * MIN;
  const time = (t: number) => clockTime(t, "en-US");
  it.each([
    [90, (t: number) => `Starts ${time(t)} · in 1 h 30 min`],
    [120, (t: number) => `Starts ${time(t)} · in 2 h`],
    [45, (t: number) => `Starts ${time(t)} · in 45 min`],
    [0.4, (t: number) => `Starting now · ${time(t)}`],
    [-3, (t: number) => `Started 3 min ago · ${time(t)}`],
    [-0.6, (t: number) => `Started 1 min ago · ${time(t)}`],
  ])("%f minutes from now", (minutes, expected) => {
    expect(startsText(NOW, at(minutes), "en-US")).toBe(expected(at(minutes)));
  });

  it("shows the hour as a number and two-digit minutes", () => {
    expect(clockTime(new Date(2026, 11, 14, 9, 5).getTime(), "en-US")).toBe("9:05 AM");
    expect(clockTime(new Date(2026, 11, 14, 9, 5).getTime(), "de-DE")).toBe("9:05");
  });

  it("puts the short weekday before the time of an event on another day", () => {
    const tomorrow = new Date(2026, 11, 15, 9, 30).getTime();
    expect(startsText(NOW, tomorrow, "en-US")).toBe("Starts Tue 9:30 AM · in 19 h 27 min");
    // The same day, late in the evening: no weekday.
    const tonight = new Date(2026, 11, 14, 23, 59).getTime();
    expect(startsText(NOW, tonight, "en-US")).toMatch(/^Starts 11:59 PM · in /);
    // Yesterday's event that started long ago keeps its weekday too.
    const yesterday = new Date(2026, 11, 13, 23, 30).getTime();
    expect(startsText(NOW, yesterday, "en-US")).toBe("Started 14 h 33 min ago · Sun 11:30 PM");
  });
});
