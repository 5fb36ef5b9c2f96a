import { describe, expect, it } from "vitest";
import { timerSnapshot } from "../shared/records.testing";
import type { TimerSnapshot } from "../shared/types/timer";
import { DEFAULT_TIMER_SETTINGS } from "../stores/timer";
import { breakView } from "./breakView";

const snap = (phase: TimerSnapshot["phase"], status: TimerSnapshot["status"], rounds: number): TimerSnapshot =>
  timerSnapshot({ status, phase, durationMs: 300000, remainingMs: 300000, rounds });

describe("breakView", () => {
  const settings = { ...DEFAULT_TIMER_SETTINGS, shortBreakMs: 240000, longBreakMs: 1200000 };
  it.each([
    // A finished focus phase on the fourth round: a long break is due.
    [snap("focus", "finished", 4), true, "Focus done · time for a long break", 1200000, "Take a short walk — even around the room helps."],
    // The third round: a short break, the suggestion at index 3.
    [snap("focus", "finished", 3), false, "Focus done · time for a short break", 240000, "Roll your shoulders and loosen your neck."],
    [snap("focus", "finished", 0), false, "Focus done · time for a short break", 240000, "Look at something 20 feet away for 20 seconds."],
    [snap("shortBreak", "running", 5), false, "Short break", 240000, "Unclench your jaw and relax your hands."],
    [snap("shortBreak", "paused", 6), false, "Short break", 240000, "Look at something 20 feet away for 20 seconds."],
    [snap("longBreak", "running", 8), true, "Long break", 1200000, "Take a short walk — even around the room helps."],
    [snap("longBreak", "running", 3), true, "Long break", 1200000, "Step away from screens until the break ends."],
  ])("%o", (snapshot, long, phaseLine, breakMs, tip) => {
    expect(breakView(snapshot, settings)).toEqual({ focusDone: snapshot.phase === "focus", long, phaseLine, breakMs, tip });
  });

  it("shows a suggestion whatever the break-suggestion setting says", () => {
    expect(breakView(snap("shortBreak", "running", 1), { ...settings, breakTips: false }).tip).toBe(
      "Stand up and stretch your arms over your head.",
    );
  });

  it("follows the rounds per long break of the settings", () => {
    const view = breakView(snap("focus", "finished", 3), { ...settings, roundsPerLongBreak: 3 });
    expect(view.phaseLine).toBe("Focus done · time for a long break");
    expect(view.breakMs).toBe(1200000);
  });
});
