import { describe, expect, it } from "vitest";
import { formatMediaTime, mediaPositionMs, nextPositionTickMs, trackText } from "./mediaText";
import { mediaSnapshot } from "./records.testing";
import type { MediaSnapshot } from "./types/media";

const snapshot = (extra: Partial<MediaSnapshot>): MediaSnapshot =>
  mediaSnapshot({ title: null, artist: null, app: null, appId: null, positionMs: 10000, durationMs: 60000, positionAtMs: 1000, ...extra });

describe("playback position", () => {
  it.each([
    ["playing: moves with the clock", {}, 6000, 15000],
    ["paused: stands still", { status: "paused" as const }, 6000, 10000],
    ["never past the end", {}, 999999, 60000],
    ["never before the start, even with a clock behind", {}, 0, 10000],
    ["unknown without a duration", { durationMs: null }, 6000, null],
    ["unknown without a position", { positionMs: null }, 6000, null],
  ])("%s", (_case, extra, now, expected) => {
    expect(mediaPositionMs(snapshot(extra), now)).toBe(expected);
  });

  it.each([
    [15000, 1008],
    [15250, 758],
    [15999, 9],
  ])("a position of %i ticks again in %i ms", (position, delay) => {
    expect(nextPositionTickMs(position)).toBe(delay);
  });
});

describe("media texts", () => {
  it.each([
    [0, "0:00"],
    [59999, "0:59"],
    [61000, "1:01"],
    [3599000, "59:59"],
    [3600000, "1:00:00"],
    [3725000, "1:02:05"],
  ])("%i ms reads %s", (ms, text) => {
    expect(formatMediaTime(ms)).toBe(text);
  });

  it.each([
    [{ title: "Song", artist: "Band", app: "Spotify" }, "Song — Band"],
    [{ title: "Song", artist: null, app: "Spotify" }, "Song"],
    [{ title: null, artist: "Band", app: null }, "Band"],
    [{ title: "", artist: null, app: "Spotify" }, "Spotify"],
    [{ title: null, artist: null, app: null }, "Unknown track"],
  ])("%j reads %s", (s, text) => {
    expect(trackText(s)).toBe(text);
  });
});
