// Stand-ins for the browser parts the player uses: an audio element that plays
// nothing but reports like one, and songs.
import type { AudioLike } from "./player";
import type { MusicTrack } from "./api";

export class FakeAudio implements AudioLike {
  src = "";
  currentTime = 0;
  duration = NaN;
  paused = true;
  ended = false;
  error: unknown = null;
  readyState = 0;
  volume = 1;
  muted = false;
  preload = "";
  sinkId = "";
  loads = 0;
  /** When set, play() rejects with it once. */
  refuseNextPlay: unknown = null;
  private listeners = new Map<string, (() => void)[]>();

  addEventListener(type: string, listener: () => void) {
    this.listeners.set(type, [...(this.listeners.get(type) ?? []), listener]);
  }

  fire(type: string) {
    for (const listener of this.listeners.get(type) ?? []) listener();
  }

  async play() {
    if (this.refuseNextPlay) {
      const refusal = this.refuseNextPlay;
      this.refuseNextPlay = null;
      throw refusal;
    }
    this.paused = false;
    this.ended = false;
    this.readyState = 4;
    this.fire("play");
  }

  pause() {
    if (this.paused) return;
    this.paused = true;
    this.fire("pause");
  }

  load() {
    this.loads += 1;
    this.currentTime = 0;
    this.error = null;
    this.paused = true;
    this.readyState = 0;
  }

  async setSinkId(id: string) {
    if (id === "gone") throw new Error("device not found");
    this.sinkId = id;
  }

  /** The stream breaks at the current position. */
  breakDown() {
    this.error = { code: 2 };
    this.paused = true;
    this.fire("error");
  }

  finish() {
    this.ended = true;
    this.paused = true;
    this.fire("ended");
  }
}

export const song = (n: number, extra: Partial<MusicTrack> = {}): MusicTrack => ({
  videoId: `video${String(n).padStart(6, "0")}`,
  title: `Song ${n}`,
  artist: `Artist ${n}`,
  artUrl: `https://i.ytimg.com/vi/${n}/art.jpg`,
  durationMs: 200_000,
  ...extra,
});
