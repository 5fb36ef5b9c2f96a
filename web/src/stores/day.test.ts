// The day store's rollover in Europe/Berlin (set by the test configuration).
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createDayStore } from "./day";
import { scriptedBackEnd, type ScriptedBackEnd } from "./backEnd.testing";

let backEnd: ScriptedBackEnd;
let store: ReturnType<typeof createDayStore>;

beforeEach(() => {
  vi.useFakeTimers();
  backEnd = scriptedBackEnd();
  backEnd.on("tasks_get_day_start", () => 4);
});

afterEach(() => {
  store.getState().stopTicking();
  vi.useRealTimers();
});

describe("the day rollover", () => {
  it("at day start 4, 03:30 is still yesterday and the day turns one second after 04:00", async () => {
    vi.setSystemTime(new Date(2026, 2, 12, 3, 30));
    store = createDayStore();
    expect(store.getState().today).toBe("2026-03-12");
    await store.getState().reloadStartHour();
    expect(store.getState()).toMatchObject({ startHour: 4, today: "2026-03-11" });

    await vi.advanceTimersByTimeAsync(30 * 60 * 1000 + 999);
    expect(store.getState().today).toBe("2026-03-11");
    await vi.advanceTimersByTimeAsync(1);
    expect(store.getState().today).toBe("2026-03-12");
    // and the next day after that, a full day later
    await vi.advanceTimersByTimeAsync(24 * 60 * 60 * 1000);
    expect(store.getState().today).toBe("2026-03-13");
  });

  it("turns on time across the night the clocks go forward", async () => {
    vi.setSystemTime(new Date(2026, 2, 28, 23, 0));
    store = createDayStore();
    await store.getState().reloadStartHour();
    expect(store.getState().today).toBe("2026-03-28");
    // 23:00 CET to 04:00 CEST is four real hours
    await vi.advanceTimersByTimeAsync(4 * 60 * 60 * 1000 + 999);
    expect(store.getState().today).toBe("2026-03-28");
    await vi.advanceTimersByTimeAsync(1);
    expect(store.getState().today).toBe("2026-03-29");
  });

  it("a new start hour is stored, applied at once and announced to the other windows", async () => {
    vi.setSystemTime(new Date(2026, 2, 12, 3, 30));
    backEnd.on("tasks_set_day_start", (args) => args.hour);
    store = createDayStore();
    await store.getState().setStartHour(4);
    expect(store.getState()).toMatchObject({ startHour: 4, today: "2026-03-11" });
    expect(backEnd.calls.find((c) => c.cmd === "plugin:event|emit")?.args).toEqual({
      event: "sync://changed",
      payload: { area: "tasks", from: "main" },
    });
  });

  it("keeps the start hour when reading it fails", async () => {
    vi.setSystemTime(new Date(2026, 2, 12, 3, 30));
    backEnd.on("tasks_get_day_start", () => {
      throw "no app";
    });
    store = createDayStore();
    await store.getState().reloadStartHour();
    expect(store.getState()).toMatchObject({ startHour: 0, today: "2026-03-12" });
  });
});
