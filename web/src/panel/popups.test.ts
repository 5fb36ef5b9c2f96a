import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Coffee, PartyPopper, Puzzle, Star, Timer } from "lucide-react";
import { timerSnapshot } from "../shared/records.testing";
import type { TimerSnapshot } from "../shared/types/timer";
import type { MediaSnapshot } from "../shared/types/media";
import { scriptedBackEnd, settle, type ScriptedBackEnd } from "../stores/backEnd.testing";
import { createPopupStore, DEFAULT_POPUP_PREFS, isNewSong, mediaPopup, pluginPeekPopup, timerPopup, type Popup } from "./popups";

const popup = (key: string, source: Popup["source"] = "timer"): Popup => ({ key, source, Icon: Coffee, title: key });

describe("popupStore", () => {
  let backEnd: ScriptedBackEnd;
  beforeEach(() => {
    vi.useFakeTimers();
    backEnd = scriptedBackEnd();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it("starts with the default preferences: on, 5 s, timer and plug-ins but no media", () => {
    expect(createPopupStore().getState().prefs).toEqual({ enabled: true, seconds: 5, timer: true, media: false, plugins: true });
    expect(DEFAULT_POPUP_PREFS.media).toBe(false);
  });

  it("keeps at most three waiting; a repeated key moves its copy to the end", () => {
    const store = createPopupStore();
    store.getState().show(popup("shown"));
    for (const key of ["a", "b", "c", "d"]) store.getState().show(popup(key, "plugins"));
    expect(store.getState().waiting.map((p) => p.key)).toEqual(["b", "c", "d"]);
    store.getState().show(popup("b", "plugins"));
    expect(store.getState().waiting.map((p) => p.key)).toEqual(["c", "d", "b"]);
    expect(store.getState().current?.key).toBe("shown");
  });

  it("shows each popup for the preferred seconds, then the next; a same-key popup replaces at once", () => {
    const store = createPopupStore();
    store.getState().show(popup("timer"));
    const first = store.getState().current!.seq!;
    store.getState().show(popup("other", "plugins"));
    vi.advanceTimersByTime(3000);
    store.getState().show({ ...popup("timer"), title: "again" });
    expect(store.getState().current).toMatchObject({ key: "timer", title: "again" });
    expect(store.getState().current!.seq).toBeGreaterThan(first);
    // The replacement restarted its time.
    vi.advanceTimersByTime(4999);
    expect(store.getState().current?.key).toBe("timer");
    vi.advanceTimersByTime(1);
    expect(store.getState().current?.key).toBe("other");
    vi.advanceTimersByTime(5000);
    expect(store.getState().current).toBeNull();
  });

  it("holds while pointed at and restarts the full time on release; clear empties everything", () => {
    const store = createPopupStore();
    store.getState().show(popup("timer"));
    store.getState().show(popup("x", "plugins"));
    store.getState().hold(true);
    vi.advanceTimersByTime(60000);
    expect(store.getState().current?.key).toBe("timer");
    store.getState().hold(false);
    vi.advanceTimersByTime(4999);
    expect(store.getState().current?.key).toBe("timer");
    store.getState().dismiss();
    expect(store.getState().current?.key).toBe("x");
    store.getState().clear();
    expect(store.getState()).toMatchObject({ current: null, waiting: [] });
    vi.advanceTimersByTime(10000);
    expect(store.getState().current).toBeNull();
  });

  it("follows the preferences unless forced", () => {
    const store = createPopupStore();
    store.getState().show(popup("media", "media"));
    expect(store.getState().current).toBeNull();
    store.getState().show(popup("preview"), true);
    expect(store.getState().current?.key).toBe("preview");
  });

  it("loads and saves the preferences, announcing the change", async () => {
    backEnd.on("shell_get_popups", () => ({ ...DEFAULT_POPUP_PREFS, seconds: 8 }));
    backEnd.on("shell_set_popups", ({ popups }) => popups);
    const store = createPopupStore();
    await store.getState().loadPrefs();
    expect(store.getState().prefs.seconds).toBe(8);
    await store.getState().setPrefs({ ...DEFAULT_POPUP_PREFS, media: true });
    await settle();
    expect(store.getState().prefs.media).toBe(true);
    expect(backEnd.commands().map((c) => c.cmd)).toEqual(["shell_get_popups", "shell_set_popups"]);
    const emitted = backEnd.calls.find((c) => c.cmd === "plugin:event|emit")?.args as { event: string; payload: { area: string } };
    expect(emitted.event).toBe("sync://changed");
    expect(emitted.payload.area).toBe("popups");
  });
});

describe("popup contents", () => {
  const snap = (phase: TimerSnapshot["phase"], status: TimerSnapshot["status"]): TimerSnapshot =>
    timerSnapshot({ status, phase, durationMs: 1, remainingMs: 0 });
  const acts = { extend: vi.fn(), delayBreak: vi.fn(), next: vi.fn(), pause: vi.fn() };
  const text = (p: Popup) => ({ icon: p.Icon, title: p.title, detail: p.detail, actions: p.actions?.map((a) => (a.primary ? "*" : "") + a.label) });

  it.each([
    ["single", snap("single", "finished"), snap("single", "finished"), Timer, "Timer done", undefined, ["+5 min"]],
    ["focus, break waiting", snap("focus", "finished"), snap("shortBreak", "idle"), Coffee, "Focus session done", "Time for a break", ["+5 min focus", "*Start break"]],
    ["focus, break started", snap("focus", "finished"), snap("longBreak", "running"), Coffee, "Focus session done", "Long break started", ["+5 min focus", "Skip break"]],
    ["break, focus waiting", snap("shortBreak", "finished"), snap("focus", "idle"), PartyPopper, "Break's over", "Ready to focus?", ["+5 min break", "*Start focus"]],
    ["break, focus started", snap("shortBreak", "finished"), snap("focus", "running"), PartyPopper, "Break's over", "Focus started", ["Pause"]],
  ])("timer: %s", (_name, finished, current, icon, title, detail, actions) => {
    expect(text(timerPopup({ finished, current }, acts))).toEqual({ icon, title, detail, actions });
  });

  it("runs the timer actions with five minutes", () => {
    const p = timerPopup({ finished: snap("focus", "finished"), current: snap("shortBreak", "running") }, acts);
    p.actions![0]!.run();
    expect(acts.delayBreak).toHaveBeenCalledWith(300000);
  });

  it("announces a new song only after an earlier snapshot, by title or artist", () => {
    const song = (title: string | null, artist: string | null, status: MediaSnapshot["status"] = "playing") =>
      ({ status, title, artist, app: "Spotify" }) as MediaSnapshot;
    expect(isNewSong(null, song("A", "X"))).toBe(false);
    expect(isNewSong(song("A", "X"), song("A", "X"))).toBe(false);
    expect(isNewSong(song("A", "X"), song("A", "Y"))).toBe(true);
    expect(isNewSong(song("A", "X"), song("B", "X", "paused"))).toBe(false);
    expect(isNewSong(song("A", "X"), song(null, "X"))).toBe(false);
    expect(mediaPopup(song("B", null))).toMatchObject({ key: "media", source: "media", title: "B", detail: "Spotify" });
  });

  it("gives a plug-in's peek its picture, or the generic one, and names the plug-in as sender", () => {
    const plugin = { id: "pal", name: "Pomodoro Pal" };
    expect(pluginPeekPopup(plugin, { title: "Hi", detail: "there", icon: "star" })).toEqual({
      key: "plugin:pal",
      source: "plugins",
      Icon: Star,
      title: "Hi",
      detail: "there",
      from: "Pomodoro Pal",
    });
    expect(pluginPeekPopup(plugin, { title: "Hi", icon: "unknown" }).Icon).toBe(Puzzle);
  });
});
