import { beforeEach, describe, expect, it } from "vitest";
import { timerSnapshot } from "../shared/records.testing";
import type { TimerSettings, TimerSnapshot } from "../shared/types/timer";
import { createTimerStore, DEFAULT_TIMER_SETTINGS } from "./timer";
import { scriptedBackEnd, type ScriptedBackEnd } from "./backEnd.testing";

const snapshot = (status: TimerSnapshot["status"]): TimerSnapshot => timerSnapshot({ status });

let backEnd: ScriptedBackEnd;
let store: ReturnType<typeof createTimerStore>;

beforeEach(async () => {
  backEnd = scriptedBackEnd();
  backEnd.on("timer_get", () => snapshot("idle"));
  backEnd.on("timer_get_settings", () => ({ ...DEFAULT_TIMER_SETTINGS, focusMs: 3000000 }));
  backEnd.on("timer_history", () => []);
  store = createTimerStore();
  await store.getState().init();
});

describe("timerStore", () => {
  it("starts with the snapshot and settings it read, and follows timer events", () => {
    expect(store.getState().snapshot?.status).toBe("idle");
    expect(store.getState().settings.focusMs).toBe(3000000);
    backEnd.push("timer://changed", snapshot("running"));
    expect(store.getState().snapshot?.status).toBe("running");
    backEnd.push("timer://finished", { finished: snapshot("finished"), current: snapshot("idle") });
    expect(store.getState().lastFinish?.finished.status).toBe("finished");
  });

  it("shows the fresh state and no error when another window got there first", async () => {
    backEnd.on("timer_pause", () => {
      throw { kind: "invalidState", message: "timer is not running" };
    });
    backEnd.on("timer_get", () => snapshot("idle"));
    backEnd.push("timer://changed", snapshot("running"));
    await store.getState().pause();
    expect(store.getState().snapshot?.status).toBe("idle");
    expect(store.getState().error).toBeNull();
  });

  it("shows any other failure", async () => {
    backEnd.on("timer_start", () => {
      throw { kind: "invalidInput", message: "a timer runs 1 to 600 minutes" };
    });
    await store.getState().startTimer({ ms: 0 });
    expect(store.getState().error).toBe("a timer runs 1 to 600 minutes");
  });

  it("starts with the focus length unless told otherwise", async () => {
    backEnd.on("timer_start", () => snapshot("running"));
    backEnd.on("timer_start_single", () => snapshot("running"));
    await store.getState().startTimer({ taskId: "t1" });
    await store.getState().startTimer({ ms: 60000, mode: "single" });
    expect(backEnd.commands().filter((c) => c.cmd.startsWith("timer_start"))).toEqual([
      { cmd: "timer_start", args: { durationMs: 3000000, taskId: "t1" } },
      { cmd: "timer_start_single", args: { durationMs: 60000, taskId: null } },
    ]);
  });

  it("shows new settings at once and puts the old ones back when saving fails", async () => {
    const next: TimerSettings = { ...DEFAULT_TIMER_SETTINGS, focusMs: 60000 };
    let seenWhileSaving = 0;
    backEnd.on("timer_set_settings", () => {
      seenWhileSaving = store.getState().settings.focusMs;
      throw { kind: "invalidInput", message: "focus must be 1 to 180 minutes" };
    });
    expect(await store.getState().saveSettings(next)).toBe(false);
    expect(seenWhileSaving).toBe(60000);
    expect(store.getState().settings.focusMs).toBe(3000000);
    expect(store.getState().error).toBe("focus must be 1 to 180 minutes");
  });

  it("announces saved settings to the other windows", async () => {
    backEnd.on("timer_set_settings", (args) => args.settings);
    expect(await store.getState().saveSettings({ ...DEFAULT_TIMER_SETTINGS, volume: 20 })).toBe(true);
    expect(store.getState().settings.volume).toBe(20);
    expect(backEnd.calls.find((c) => c.cmd === "plugin:event|emit")?.args).toEqual({
      event: "sync://changed",
      payload: { area: "timer", from: "main" },
    });
  });
});
