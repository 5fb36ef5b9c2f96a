import { beforeEach, describe, expect, it } from "vitest";
import { scriptedBackEnd, type ScriptedBackEnd } from "../stores/backEnd.testing";
import type { MediaSnapshot } from "../shared/types/media";
import { createLyricsStore, currentLineIndex, livePositionMs, nextLineDelayMs } from "./lyrics";
import { song } from "./testing";

async function flush() {
  for (let i = 0; i < 60; i++) await Promise.resolve();
}

const lines = [
  { atMs: 1000, text: "first" },
  { atMs: 5000, text: "" },
  { atMs: 5000, text: "same time" },
  { atMs: 9000, text: "last" },
];

describe("the line being sung", () => {
  it.each([
    [0, -1],
    [999, -1],
    [1000, 0],
    [4999, 0],
    [5000, 2],
    [120_000, 3],
  ])("at %i ms it is line %i", (position, expected) => {
    expect(currentLineIndex(lines, position)).toBe(expected);
  });

  it.each([
    [-1, 0, 1000],
    [0, 4990, 50],
    [3, 9500, null],
  ])("after line %i at %i ms the next check is %s ms later", (index, position, expected) => {
    expect(nextLineDelayMs(lines, index, position)).toBe(expected);
  });

  it("the live position advances while playing and stops at the duration", () => {
    const snap = { status: "playing", positionMs: 10_000, positionAtMs: 50_000, durationMs: 12_000 } as MediaSnapshot;
    expect(livePositionMs(snap, 51_500)).toBe(11_500);
    expect(livePositionMs(snap, 60_000)).toBe(12_000);
    expect(livePositionMs({ ...snap, status: "paused" }, 60_000)).toBe(10_000);
  });
});

describe("lyrics store", () => {
  let backEnd: ScriptedBackEnd;
  let asked: number;
  let fail: boolean;
  beforeEach(() => {
    asked = 0;
    fail = true;
    backEnd = scriptedBackEnd();
    backEnd.on("music_lyrics", () => {
      asked += 1;
      if (fail) throw { kind: "invalidState", message: "Couldn't load lyrics. Check your connection and try again." };
      return { synced: lines, plain: null, instrumental: false };
    });
  });

  it("asks once per song, and again only after a failure", async () => {
    const store = createLyricsStore();
    store.getState().need(song(1));
    store.getState().need(song(1));
    await flush();
    expect(asked).toBe(1);
    expect(store.getState().byVideo.video000001).toEqual({
      state: "failed",
      error: "Couldn't load lyrics. Check your connection and try again.",
    });
    fail = false;
    store.getState().need(song(1));
    await flush();
    store.getState().need(song(1));
    await flush();
    expect(asked).toBe(2);
    expect(store.getState().byVideo.video000001).toEqual({ state: "done", lyrics: { synced: lines, plain: null, instrumental: false } });
    expect(backEnd.commands()[1].args).toEqual({ track: song(1) });
  });
});
