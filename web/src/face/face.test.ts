import { describe, expect, it, vi } from "vitest";
import type { MediaSnapshot } from "../shared/types/media";
import type { Task } from "../shared/types/tasks";
import type { TimerSnapshot } from "../shared/types/timer";
import { cueReaction, faceCueStore, mediaReaction, takeCue, taskListReaction } from "./cues";
import { FaceEngine, seededRandom, type FaceClock, type FaceInputs } from "./engine";
import { EXPRESSIONS } from "./expressions";
import { eyePose, eyesLayout, lidPolygon } from "./geometry";
import { finishWatcher, moodOf, type MoodInput } from "./mood";
import { TouchTracker } from "./touch";

const FACE = { size: 14, spacing: 24, position: 0, roundness: 1, color: "#ffffff" };

describe("eye geometry", () => {
  it("places two eyes around the centre and moves them to the ends while flanking", () => {
    const l = eyesLayout(200, 32, FACE);
    expect(l).toMatchObject({ a: 14, b: 12.6, radius: 6.3 });
    expect(l.left).toEqual({ cx: 88, left: 81.7, top: 9, width: 12.6, height: 14 });
    expect(l.right.cx).toBe(112);
    // k = (32 − 10.5) / 2 + 9.45 / 2 = 15.475
    expect(l.flank).toEqual([-72.53, 72.53]);
    const flanked = eyePose(l, 0, EXPRESSIONS.neutral[0], 1, true);
    expect(flanked).toMatchObject({ x: -72.53, scaleX: 0.75 * 0.92, scaleY: 0.75 * 0.92 });
  });

  it("looking right moves both eyes by half an eye width, enlarges the right by 8 % and shrinks the left by 8 %", () => {
    const l = eyesLayout(200, 32, FACE);
    const left = eyePose(l, 0, EXPRESSIONS.neutral[0], 1, false);
    const right = eyePose(l, 1, EXPRESSIONS.neutral[1], 1, false);
    expect(left.x).toBeCloseTo(6.3);
    expect(right.x).toBeCloseTo(6.3);
    expect(right.scaleX).toBeCloseTo(1.08);
    expect(left.scaleX).toBeCloseTo(0.92);
    // Beyond ±1 the look is clamped.
    expect(eyePose(l, 1, EXPRESSIONS.neutral[1], 3, false).scaleY).toBeCloseTo(1.08);
  });

  it("keeps spacing inside the pill and the top inside its range", () => {
    const l = eyesLayout(60, 32, { ...FACE, spacing: 100, position: 1, size: 40 });
    // a = min(40, 28) = 28, b = 25.2, c = min(100, max(0, 60 − 32 − 25.2)) = 2.8, top = 2 + 1 × max(0, 2 − 2)
    expect(l.right.cx - l.left.cx).toBeCloseTo(2.8);
    expect(l.left.top).toBe(2);
  });

  it("clips an eye with the lid polygon, tilted toward the inner corner", () => {
    expect(lidPolygon(EXPRESSIONS.neutral[0], 0)).toBe(
      "polygon(0% 0%, 100% 0%, 100% 100%, 85% 100%, 68% 100%, 50% 100%, 32% 100%, 15% 100%, 0% 100%)",
    );
    // angry: lidTop 0.26, tilt 0.6 → outer 0, inner 0.53; the left eye's inner corner is on its right.
    expect(lidPolygon(EXPRESSIONS.angry[0], 0).startsWith("polygon(0% 0%, 100% 53%,")).toBe(true);
    expect(lidPolygon(EXPRESSIONS.angry[1], 1).startsWith("polygon(0% 53%, 100% 0%,")).toBe(true);
    // happy: lidBottom 0.42 → the middle of the lower edge at 58 %, the corners at 1 − 0.42 × 0.45.
    const happy = lidPolygon(EXPRESSIONS.happy[0], 0);
    expect(happy).toContain("50% 58%");
    expect(happy).toContain("100% 81.1%");
  });
});

describe("mood rule", () => {
  const timer = (status: TimerSnapshot["status"], phase: TimerSnapshot["phase"] = "focus") => ({ status, phase }) as TimerSnapshot;
  const base: MoodInput = {
    now: 10000,
    timerPresent: true,
    timer: null,
    finishSeenAt: null,
    mediaPresent: true,
    mediaPlaying: false,
    presence: "active",
    dayDone: false,
  };
  it.each<[string, Partial<MoodInput>, string]>([
    ["a fresh finish excites", { finishSeenAt: 9000, timer: timer("finished"), presence: "away" }, "excited"],
    ["1500 ms later it is over", { finishSeenAt: 8500, timer: timer("finished") }, "neutral"],
    ["focus running", { timer: timer("running"), mediaPlaying: true }, "focused"],
    ["a single timer running", { timer: timer("running", "single") }, "focused"],
    ["a break running", { timer: timer("running", "shortBreak") }, "content"],
    ["a paused focus does not focus", { timer: timer("paused"), mediaPlaying: true }, "grooving"],
    ["with the timer kind off a running timer does not focus", { timerPresent: false, timer: timer("running") }, "neutral"],
    ["music without the media kind", { mediaPresent: false, mediaPlaying: true }, "neutral"],
    ["away", { presence: "away", dayDone: true }, "asleep"],
    ["idle", { presence: "idle" }, "drowsy"],
    ["the day's tasks done", { dayDone: true }, "content"],
    ["nothing", {}, "neutral"],
  ])("%s", (_name, change, mood) => {
    expect(moodOf({ ...base, ...change })).toBe(mood);
  });

  it("counts a finish only when its finishedAtMs is new and at most 5000 ms old", () => {
    const watch = finishWatcher();
    const finished = (at: number) => ({ status: "finished", phase: "focus", finishedAtMs: at }) as TimerSnapshot;
    expect(watch(finished(1000), 7000)).toBeNull();
    expect(watch(finished(6000), 7000)).toBe(7000);
    expect(watch(finished(6000), 9000)).toBe(7000);
  });
});

/** A clock whose timers run only when the test moves it. */
function testClock(seed: number, cursor: number | null = 0.5) {
  let now = 0;
  let id = 0;
  const timers = new Map<number, { at: number; run: () => void }>();
  const clock: FaceClock & { advance(ms: number): void; pending(): number } = {
    now: () => now,
    setTimeout(run, ms) {
      timers.set(++id, { at: now + ms, run });
      return id;
    },
    clearTimeout: (handle) => void timers.delete(handle as number),
    random: seededRandom(seed),
    visible: () => true,
    cursorSide: () => Promise.resolve(cursor),
    advance(ms) {
      const end = now + ms;
      for (;;) {
        let next: [number, { at: number; run: () => void }] | null = null;
        for (const entry of timers) if (entry[1].at <= end && (!next || entry[1].at < next[1].at)) next = entry;
        if (!next) break;
        timers.delete(next[0]);
        now = next[1].at;
        next[1].run();
      }
      now = end;
    },
    pending: () => timers.size,
  };
  return clock;
}

const inputs = (change: Partial<FaceInputs> = {}): FaceInputs => ({
  mood: "neutral",
  beat: "neutral",
  flank: false,
  alive: true,
  antics: true,
  toward: null,
  ...change,
});

describe("face engine", () => {
  const record = (seed: number, ms: number, change: Partial<FaceInputs> = {}) => {
    const clock = testClock(seed);
    const played: [number, string][] = [];
    const engine = new FaceEngine(clock, () => null, () => {});
    const play = engine.player.play.bind(engine.player);
    engine.player.play = (sequence, delay, name = "") => {
      played.push([clock.now(), name]);
      play(sequence, delay, name);
    };
    engine.update(inputs(change));
    clock.advance(ms);
    return { played, engine, clock };
  };

  it("blinks every 2.5 to 6.5 s, the same way for the same seed, one in five or so doubled", () => {
    const a = record(7, 120000, { antics: false }).played;
    expect(record(7, 120000, { antics: false }).played).toEqual(a);
    expect(record(8, 120000, { antics: false }).played).not.toEqual(a);
    expect(a.every(([, name]) => name === "blink" || name === "double blink")).toBe(true);
    let last = 0;
    for (const [at] of a) {
      expect(at - last).toBeGreaterThanOrEqual(2500);
      expect(at - last).toBeLessThanOrEqual(6500);
      last = at;
    }
    expect(a.length).toBeGreaterThanOrEqual(Math.floor(120000 / 6500));
    const doubles = a.filter(([, name]) => name === "double blink").length;
    expect(doubles).toBeGreaterThan(0);
    expect(doubles).toBeLessThan(a.length / 2);
  });

  it("does not blink while asleep nor while not alive", () => {
    expect(record(3, 60000, { mood: "asleep", antics: false }).played).toEqual([]);
    const hidden = record(3, 60000, { alive: false });
    expect(hidden.played).toEqual([]);
    expect(hidden.clock.pending()).toBe(0);
  });

  it("plays an antic every 20 to 50 s, and none while focused", () => {
    const names = new Set(record(11, 600000).played.map(([, n]) => n));
    const antics = [...names].filter((n) => n !== "blink" && n !== "double blink");
    expect(antics.length).toBeGreaterThan(2);
    const focused = new Set(record(11, 600000, { mood: "focused" }).played.map(([, n]) => n));
    expect([...focused].every((n) => n === "blink" || n === "double blink")).toBe(true);
  });

  it("blinks when the beat or the flank changes and when toward first becomes known", () => {
    const clock = testClock(1);
    const engine = new FaceEngine(clock, () => null, () => {});
    engine.update(inputs());
    engine.update(inputs({ toward: 0.4 }));
    expect(engine.player.name).toBe("blink");
    clock.advance(100);
    engine.update(inputs({ toward: -0.2 }));
    expect(engine.player.name).toBe("");
    engine.update(inputs({ toward: -0.2, flank: true }));
    expect(engine.player.name).toBe("blink");
    clock.advance(100);
    engine.update(inputs({ toward: -0.2, flank: true, mood: "content", beat: "content" }));
    expect(engine.frame?.face).toBe("closed");
    clock.advance(80);
    expect(engine.frame).toBeNull();
  });

  it("plays a pending cue 250 ms after coming alive when at most 6000 ms old, and new cues at once", () => {
    const clock = testClock(1);
    faceCueStore.setState({ cue: null });
    const engine = new FaceEngine(clock, () => takeCue(clock.now() + 1000), () => {});
    engine.update(inputs({ alive: false }));
    cueReaction("allTasksDone", 0);
    engine.cue();
    expect(engine.player.name).toBe("");
    clock.advance(4000);
    engine.update(inputs({ alive: true }));
    clock.advance(249);
    expect(engine.player.name).toBe("");
    clock.advance(1);
    expect(engine.player.name).toBe("allTasksDone");
    expect(engine.frame).toMatchObject({ face: "excited", hop: -5 });
    cueReaction("musicOn", clock.now());
    engine.cue();
    expect(engine.player.name).toBe("musicOn");
  });

  it("drops a cue older than 6000 ms", () => {
    faceCueStore.setState({ cue: null });
    cueReaction("taskDone", 1000);
    expect(takeCue(8000)).toBeNull();
    cueReaction("taskDone", 1000);
    expect(takeCue(7000)).toBe("taskDone");
    expect(takeCue(7000)).toBeNull();
  });

  it("looks toward the cursor when an antic asks for its side", async () => {
    // Seed picked so that the first antic asks for the cursor side.
    for (let seed = 1; seed < 200; seed++) {
      const clock = testClock(seed, 0.75);
      const engine = new FaceEngine(clock, () => null, () => {});
      const side = vi.spyOn(clock, "cursorSide");
      engine.update(inputs({ mood: "asleep" }));
      engine.update(inputs({ mood: "neutral" }));
      clock.advance(50000);
      if (side.mock.calls.length === 0) continue;
      await Promise.resolve();
      await Promise.resolve();
      if (engine.player.name !== "look") continue;
      expect(engine.frame).toEqual({ look: 0.75, ms: 1300 });
      clock.advance(1300);
      expect(engine.frame).toEqual({ look: 0, ms: 150 });
      return;
    }
    throw new Error("no seed asked for the cursor side");
  });
});

describe("cue sources", () => {
  const task = (id: string, done: boolean, day = "2026-12-14"): Task =>
    ({ id, widgetId: "w", title: id, day, done, doneAt: done ? 1 : null, position: 0, estimate: null, createdAt: 0, updatedAt: 0 }) as Task;
  const today = "2026-12-14";

  it.each<[string, Task[], Task[], string | null]>([
    ["ticking one of two", [task("a", false), task("b", false)], [task("a", true), task("b", false)], "taskDone"],
    ["ticking the last open one of today", [task("a", false), task("b", true)], [task("a", true), task("b", true)], "allTasksDone"],
    ["an open task of another day does not count", [task("a", false), task("y", false, "2026-12-13")], [task("a", true), task("y", false, "2026-12-13")], "allTasksDone"],
    ["reopening", [task("a", true)], [task("a", false)], "taskReopened"],
    ["adding", [task("a", false)], [task("a", false), task("n", false)], "taskAdded"],
    ["deleting", [task("a", false), task("b", false)], [task("a", false)], "taskDeleted"],
    ["no change", [task("a", false)], [task("a", false)], null],
  ])("%s", (_name, before, after, reaction) => {
    expect(taskListReaction(before, after, today, new Map(), 0)).toBe(reaction);
  });

  it("restores a task deleted in the last 10 s, else adds it", () => {
    const deleted = new Map<string, number>();
    expect(taskListReaction([task("a", false)], [], today, deleted, 1000)).toBe("taskDeleted");
    expect(taskListReaction([], [task("a", false)], today, deleted, 5000)).toBe("taskRestored");
    expect(taskListReaction([task("a", false)], [], today, deleted, 6000)).toBe("taskDeleted");
    expect(taskListReaction([], [task("a", false)], today, deleted, 16001)).toBe("taskAdded");
  });

  const song = (title: string, status: MediaSnapshot["status"], positionMs: number | null, durationMs: number | null) =>
    ({ status, title, artist: "Band", positionMs, durationMs, positionAtMs: 1000 }) as MediaSnapshot;
  it.each<[string, MediaSnapshot | null, MediaSnapshot | null, string | null]>([
    ["music starts", null, song("A", "playing", 0, 1000), "musicOn"],
    ["music stops", song("A", "playing", 0, 1000), song("A", "paused", 0, 1000), "musicOff"],
    ["a song that ends by itself (under 8 s left)", song("A", "playing", 195000, 200000), song("B", "playing", 0, 1000), "nextTrack"],
    ["a song with no known length", song("A", "playing", null, null), song("B", "playing", 0, 1000), "nextTrack"],
    ["skipping mid-song", song("A", "playing", 60000, 200000), song("B", "playing", 0, 1000), "trackSkipped"],
    ["the same song", song("A", "playing", 0, 1000), song("A", "playing", 500, 1000), null],
  ])("%s", (_name, before, after, reaction) => {
    expect(mediaReaction(before, after, 1000)).toBe(reaction);
  });
});

describe("touch", () => {
  it("pokes, then makes dizzy, then annoyed; a slow click starts again", () => {
    const t = new TouchTracker();
    expect([0, 300, 600, 900, 1200].map((at) => t.click(at))).toEqual(["poked", "poked", "dizzy", "dizzy", "annoyed"]);
    expect(t.click(3200)).toBe("poked");
  });

  it("pets after two quick reversals, at most once per 250 ms, and forgets on leaving", () => {
    const t = new TouchTracker();
    const moves = [
      [100, 0],
      [110, 10],
      [100, 20],
      [110, 30],
      [100, 40],
    ];
    expect(moves.map(([x, at]) => t.move(x!, at!))).toEqual([null, null, null, "petted", null]);
    expect(t.move(110, 300)).toBe("petted");
    t.leave();
    expect(t.move(100, 400)).toBeNull();
    expect(t.move(110, 410)).toBeNull();
  });
});
