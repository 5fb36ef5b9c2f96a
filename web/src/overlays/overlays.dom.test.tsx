// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { domRoot } from "../kit/domRoot.testing";
import { scriptedBackEnd, settle, type ScriptedBackEnd } from "../stores/backEnd.testing";
import { DEFAULT_TIMER_SETTINGS, timerStore } from "../stores/timer";
import type { RingingAlarm } from "../shared/types/alarms";
import { timerSnapshot } from "../shared/records.testing";
import type { TimerSnapshot } from "../shared/types/timer";
import { AlarmOverlayPage, alarmOverlayStore, NOW_PERIOD_MS, startAlarmOverlay } from "./AlarmOverlayPage";
import { BreakOverlayPage, startBreakOverlay } from "./BreakOverlayPage";

let backEnd: ScriptedBackEnd;
let stop: (() => void) | null = null;

beforeEach(() => {
  backEnd = scriptedBackEnd();
});

afterEach(() => {
  stop?.();
  stop = null;
  vi.useRealTimers();
  vi.restoreAllMocks();
});

// After the hooks above: the root is made once they have run and unmounted before their clean-up.
const dom = domRoot();

const buttons = () => [...dom.container.querySelectorAll("button")];
const button = (name: string, within: ParentNode = dom.container) =>
  [...within.querySelectorAll("button")].find((b) => b.textContent === name)!;
const click = async (b: HTMLButtonElement) => {
  await act(async () => {
    b.click();
    await settle();
  });
};
const escape = async () => {
  await act(async () => {
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true }));
    await settle();
  });
};

describe("alarm overlay", () => {
  const NOW = new Date(2026, 11, 14, 10, 0).getTime();
  const alarm = (key: string, extra: Partial<RingingAlarm> = {}): RingingAlarm => ({
    pluginId: "pal",
    pluginName: "Pomodoro Pal",
    key,
    at: NOW,
    title: key === "a" ? "Stand-up" : "Review",
    body: "",
    startsAt: null,
    completable: false,
    fullScreen: true,
    ringingSince: NOW,
    ...extra,
  });
  let ringing: RingingAlarm[];

  beforeEach(async () => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval", "Date"] });
    vi.setSystemTime(NOW);
    ringing = [
      alarm("a", { startsAt: NOW + 12 * 60000, completable: true, body: "Room 4\nbring notes" }),
      alarm("panel", { fullScreen: false }),
      alarm("b"),
    ];
    backEnd.on("alarms_ringing", () => ringing);
    alarmOverlayStore.setState({ alarms: [], now: Date.now(), busy: false });
    stop = await startAlarmOverlay();
    await act(async () => dom.root.render(<AlarmOverlayPage />));
  });

  const sections = () => [...dom.container.querySelectorAll("section")];

  it("lists the full-screen alarms with their source, title, when line, body and choices", () => {
    expect(sections().map((s) => s.getAttribute("role"))).toEqual(["alertdialog", "alertdialog"]);
    const [first, second] = sections();
    expect(first!.querySelector("h1")!.textContent).toBe("Stand-up");
    expect(document.getElementById(first!.getAttribute("aria-labelledby")!)!.textContent).toBe("Stand-up");
    expect(first!.querySelector(".alarm-source")!.textContent).toBe("Pomodoro Pal");
    expect(first!.querySelector(".alarm-when")!.textContent).toMatch(/^Starts 10:12\s?AM · in 12 min$/);
    expect(first!.querySelector(".alarm-body")!.textContent).toBe("Room 4\nbring notes");
    expect([...first!.querySelectorAll(".alarm-snooze button")].map((b) => b.textContent)).toEqual([
      "5 min",
      "10 min",
      "Until it starts",
    ]);
    expect([...first!.querySelectorAll(".alarm-actions button")].map((b) => b.textContent)).toEqual(["Mark done", "Dismiss"]);
    // Without a start time: the ring time on the source line, the fixed choices, no Mark done.
    expect(second!.querySelector(".alarm-source")!.textContent).toMatch(/^Pomodoro Pal · 10:00\s?AM$/);
    expect(second!.querySelector(".alarm-when")).toBeNull();
    expect(second!.querySelector(".alarm-body")).toBeNull();
    expect([...second!.querySelectorAll(".alarm-snooze button")].map((b) => b.textContent)).toEqual(["5 min", "10 min", "15 min"]);
    expect([...second!.querySelectorAll(".alarm-actions button")].map((b) => b.textContent)).toEqual(["Dismiss"]);
    expect(document.activeElement).toBe(button("Dismiss", first!));
  });

  it("sends each button's command with the alarm and the choice", async () => {
    backEnd.on("alarms_snooze", () => null);
    backEnd.on("alarms_complete", () => null);
    backEnd.on("alarms_dismiss", () => null);
    const [first, second] = sections();
    await click(button("Until it starts", first));
    await click(button("10 min", first));
    await click(button("15 min", second));
    await click(button("Mark done", first));
    await click(button("Dismiss", second));
    expect(backEnd.commands().filter((c) => c.cmd !== "alarms_ringing")).toEqual([
      { cmd: "alarms_snooze", args: { pluginId: "pal", key: "a", minutes: 12 } },
      { cmd: "alarms_snooze", args: { pluginId: "pal", key: "a", minutes: 10 } },
      { cmd: "alarms_snooze", args: { pluginId: "pal", key: "b", minutes: 15 } },
      { cmd: "alarms_complete", args: { pluginId: "pal", key: "a" } },
      { cmd: "alarms_dismiss", args: { pluginId: "pal", key: "b" } },
    ]);
  });

  it("disables every button while an action runs and ignores Escape meanwhile", async () => {
    backEnd.hold("alarms_snooze");
    backEnd.on("alarms_dismiss", () => null);
    await click(button("5 min", sections()[1]));
    expect(buttons().every((b) => b.disabled)).toBe(true);
    await escape();
    expect(backEnd.commands().filter((c) => c.cmd === "alarms_dismiss")).toEqual([]);
    // The action fails: the list stays, the buttons come back, the message goes to the log.
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    await act(async () => {
      backEnd.held[0]!.reject({ kind: "invalidState", message: "that alarm is over" });
      await settle();
    });
    expect(log).toHaveBeenCalledWith("alarm action failed", expect.anything());
    expect(buttons().some((b) => b.disabled)).toBe(false);
    expect(sections()).toHaveLength(2);
    expect(document.activeElement).toBe(button("Dismiss", sections()[0]));
  });

  it("dismisses the first alarm with Escape; the second moves up when the list is read again", async () => {
    backEnd.on("alarms_dismiss", ({ key }) => {
      ringing = ringing.filter((a) => a.key !== key);
      return null;
    });
    await escape();
    expect(backEnd.commands().filter((c) => c.cmd === "alarms_dismiss")).toEqual([
      { cmd: "alarms_dismiss", args: { pluginId: "pal", key: "a" } },
    ]);
    expect(sections()).toHaveLength(2);
    await act(async () => {
      backEnd.push("alarms://changed", null);
      await settle();
    });
    expect(sections().map((s) => s.querySelector("h1")!.textContent)).toEqual(["Review"]);
    expect(document.activeElement).toBe(button("Dismiss", sections()[0]));
  });

  it("moves the when line and the choices on every 15 seconds, not in between", async () => {
    const first = () => sections()[0]!;
    // 12 minutes ahead; the line rounds to whole minutes: 11.5 at 10:00:30 still reads 12, 11.25 at 10:00:45 reads 11.
    await act(async () => void vi.advanceTimersByTime(45000 - 1));
    expect(first().querySelector(".alarm-when")!.textContent).toMatch(/in 12 min$/);
    await act(async () => void vi.advanceTimersByTime(1));
    expect(first().querySelector(".alarm-when")!.textContent).toMatch(/in 11 min$/);
    await act(async () => void vi.advanceTimersByTime(6 * 60000));
    expect([...first().querySelectorAll(".alarm-snooze button")].map((b) => b.textContent)).toEqual(["Until it starts"]);
    expect(NOW_PERIOD_MS).toBe(15000);
  });

  it("is empty with no ringing full-screen alarm", async () => {
    ringing = [alarm("panel", { fullScreen: false })];
    await act(async () => {
      backEnd.push("alarms://changed", null);
      await settle();
    });
    expect(dom.container.querySelector("main")!.children).toHaveLength(0);
    expect(dom.container.querySelector("main")!.getAttribute("aria-live")).toBe("assertive");
  });
});

describe("break overlay", () => {
  const NOW = 1_800_000_000_000;
  const snap = (extra: Partial<TimerSnapshot>): TimerSnapshot =>
    timerSnapshot({ status: "finished", remainingMs: 0, finishedAtMs: NOW, focusMs: 1500000, rounds: 3, ...extra });
  const breakRunning = snap({ status: "running", phase: "shortBreak", durationMs: 300000, remainingMs: 300000, endsAtMs: NOW + 300000 });

  beforeEach(async () => {
    timerStore.setState({ snapshot: null, settings: DEFAULT_TIMER_SETTINGS });
  });

  async function open(first: TimerSnapshot) {
    backEnd.on("timer_get", () => first);
    backEnd.on("timer_get_settings", () => ({ ...DEFAULT_TIMER_SETTINGS, shortBreakMs: 240000 }));
    stop = await startBreakOverlay();
    await act(async () => dom.root.render(<BreakOverlayPage />));
  }
  const clock = () => dom.container.querySelector("[role=timer]")!.textContent;

  it("after a focus phase: the break to come, Start break focused, Skip break as two steps", async () => {
    await open(snap({}));
    expect(dom.container.querySelector(".break-phase")!.textContent).toBe("Focus done · time for a short break");
    expect(clock()).toBe("04:00");
    expect(dom.container.querySelector(".break-tip")!.textContent).toBe("Roll your shoulders and loosen your neck.");
    expect(buttons().map((b) => b.textContent)).toEqual(["Hide", "Start break", "Skip break"]);
    expect(document.activeElement).toBe(button("Start break"));

    backEnd.hold("timer_next");
    await click(button("Skip break"));
    expect(backEnd.held.map((c) => c.cmd)).toEqual(["timer_next"]);
    expect(buttons().map((b) => b.disabled)).toEqual([false, true, true]);
    await act(async () => {
      backEnd.held[0]!.resolve(breakRunning);
      await settle();
    });
    expect(backEnd.held.map((c) => c.cmd)).toEqual(["timer_next", "timer_next"]);
    const nextFocus = snap({ status: "idle", phase: "focus", rounds: 3, remainingMs: 1500000 });
    await act(async () => {
      backEnd.held[1]!.resolve(nextFocus);
      await settle();
    });
    expect(timerStore.getState().snapshot).toEqual(nextFocus);
    expect(buttons().some((b) => b.disabled)).toBe(false);
  });

  it("during a break: the clock counts down each second, +1 min extends it, Hide hides the overlay", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
    vi.setSystemTime(NOW);
    await open(breakRunning);
    expect(dom.container.querySelector(".break-phase")!.textContent).toBe("Short break");
    expect(buttons().map((b) => b.textContent)).toEqual(["Hide", "+1 min", "Skip break"]);
    expect(document.activeElement).toBe(button("Skip break"));
    expect(clock()).toBe("05:00");
    // Redrawn just after each whole second: at 8 ms, then at 1008 ms, 2008 ms, …
    for (const [ms, shown] of [[8, "05:00"], [991, "05:00"], [9, "04:59"], [999, "04:59"], [1, "04:58"]] as const) {
      await act(async () => void vi.advanceTimersByTime(ms));
      expect(clock()).toBe(shown);
    }

    backEnd.on("timer_extend", ({ ms }) => ({ ...breakRunning, durationMs: 360000, endsAtMs: NOW + 360000 + (ms as number) - 60000 }));
    backEnd.on("break_overlay_hide", () => null);
    await click(button("+1 min"));
    expect(clock()).toBe("05:58");
    await click(button("Hide"));
    expect(backEnd.commands().slice(-2)).toEqual([
      { cmd: "timer_extend", args: { ms: 60000 } },
      { cmd: "break_overlay_hide", args: {} },
    ]);
  });

  it("a failing action keeps the snapshot and gives the buttons back", async () => {
    await open(breakRunning);
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    backEnd.on("timer_next", () => {
      throw { kind: "invalidState", message: "no timer" };
    });
    await click(button("Skip break"));
    expect(log).toHaveBeenCalledWith("break overlay action failed", expect.anything());
    expect(timerStore.getState().snapshot).toEqual(breakRunning);
    expect(buttons().some((b) => b.disabled)).toBe(false);
  });

  it("follows timer events and shows nothing before a snapshot is known", async () => {
    backEnd.on("timer_get", () => {
      throw { kind: "internal", message: "down" };
    });
    backEnd.on("timer_get_settings", () => DEFAULT_TIMER_SETTINGS);
    stop = await startBreakOverlay();
    await act(async () => dom.root.render(<BreakOverlayPage />));
    expect(dom.container.innerHTML).toBe("");
    await act(async () => backEnd.push("timer://changed", snap({ rounds: 4 })));
    expect(dom.container.querySelector(".break-phase")!.textContent).toBe("Focus done · time for a long break");
    expect(clock()).toBe("15:00");
  });
});
