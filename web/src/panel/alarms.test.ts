import { afterEach, describe, expect, it, vi } from "vitest";
import { Coffee } from "lucide-react";
import type { RingingAlarm } from "../shared/types/alarms";
import { alarmPopup, shownPopup } from "./alarmPrompts";
import { createPopupStore } from "./popups";
import { formatMinutes, snoozeChoices, startsText } from "../shared/snooze";

const NOW = new Date(2026, 11, 14, 10, 0, 0).getTime();
const MIN = 60000;

describe("alarm texts", () => {
  it.each<[string, number | null, string[]]>([
    ["no start time", null, ["5 min", "10 min", "15 min"]],
    ["starts in 12 minutes", NOW + 12 * MIN + 30000, ["5 min", "10 min", "Until it starts"]],
    ["starts in 4 minutes", NOW + 4 * MIN, ["Until it starts"]],
    ["started already", NOW - 3 * MIN, ["5 min", "10 min", "15 min"]],
    ["more than an hour away", NOW + 61 * MIN, ["5 min", "10 min", "15 min"]],
  ])("snooze choices: %s", (_name, startsAt, labels) => {
    expect(snoozeChoices(NOW, startsAt).map((c) => c.label)).toEqual(labels);
  });

  it("snoozes until the start with the whole minutes left", () => {
    expect(snoozeChoices(NOW, NOW + 12 * MIN + 30000).at(-1)).toEqual({ label: "Until it starts", minutes: 12 });
  });

  it.each([
    [45, "45 min"],
    [90, "1 h 30 min"],
    [120, "2 h"],
  ])("formats %i minutes as %s", (m, text) => {
    expect(formatMinutes(m)).toBe(text);
  });

  it.each([
    [NOW + 90 * MIN, "Starts 11:30 · in 1 h 30 min"],
    [NOW + 20000, "Starting now · 10:00"],
    [NOW - 3 * MIN, "Started 3 min ago · 9:57"],
    [new Date(2026, 11, 15, 9, 5).getTime(), "Starts Tue 9:05 · in 23 h 5 min"],
  ])("starts text for %i", (startsAt, text) => {
    expect(startsText(NOW, startsAt, "en-GB").replace(/^(Start\w*) 0?/, "$1 ")).toBe(text.replace(/^(Start\w*) 0?/, "$1 "));
  });
});

describe("the alarm popup", () => {
  const alarm = (key: string, extra: Partial<RingingAlarm> = {}): RingingAlarm => ({
    pluginId: "pal",
    pluginName: "Pomodoro Pal",
    key,
    at: NOW,
    title: "Stretch",
    body: "Stand up and stretch",
    startsAt: null,
    completable: false,
    fullScreen: false,
    ringingSince: NOW,
    ...extra,
  });

  it("is nothing while no alarm rings", () => {
    expect(alarmPopup([], NOW, () => {})).toBeNull();
  });

  it("shows the first alarm, how many more ring, and its actions through answer", () => {
    const answer = vi.fn();
    const popup = alarmPopup([alarm("a", { completable: true }), alarm("b"), alarm("c")], NOW, answer)!;
    expect(popup).toMatchObject({
      key: "alarm:pal/a",
      source: "plugins",
      urgent: true,
      seq: 0,
      title: "Stretch + 2 more",
      detail: "Stand up and stretch",
      from: "Pomodoro Pal",
    });
    expect(popup.actions!.map((a) => (a.primary ? "*" : "") + a.label)).toEqual(["Snooze 5 min", "Mark done", "*Dismiss"]);
    popup.actions![2]!.run();
    expect(answer).toHaveBeenCalledTimes(1);
  });

  it("reads the ring time without a body, and the start text with a start time", () => {
    expect(alarmPopup([alarm("a", { body: "" })], NOW, () => {})!.detail).toMatch(/^10:00( AM)?$/);
    const soon = alarmPopup([alarm("a", { startsAt: NOW + 4 * MIN })], NOW, () => {})!;
    expect(soon.title).toBe("Stretch");
    expect(soon.detail).toMatch(/^Starts 10:04( AM)? · in 4 min$/);
    expect(soon.actions!.map((a) => a.label)).toEqual(["Snooze until it starts", "Dismiss"]);
  });
});

describe("the popup place", () => {
  afterEach(() => void vi.useRealTimers());

  it("gives a ringing alarm the place over a timer popup, which comes back while its time lasts", () => {
    vi.useFakeTimers();
    const store = createPopupStore();
    store.getState().show({ key: "timer", source: "timer", Icon: Coffee, title: "Timer done" });
    const ringing = alarmPopup(
      [{ pluginId: "pal", pluginName: "Pal", key: "a", at: NOW, title: "Stretch", body: "", startsAt: null, completable: false, fullScreen: false, ringingSince: NOW }],
      NOW,
      () => {},
    );
    expect(shownPopup(false, ringing, store.getState().current)?.title).toBe("Stretch");
    expect(shownPopup(true, ringing, store.getState().current)).toBeNull();
    vi.advanceTimersByTime(3000);
    // Dismissed: the list no longer rings.
    expect(shownPopup(false, null, store.getState().current)?.title).toBe("Timer done");
    vi.advanceTimersByTime(2000);
    expect(shownPopup(false, null, store.getState().current)).toBeNull();
  });
});
