// Lyrics of the playing song, asked once per song and shared by the lyrics
// view and the lyrics pill, and the line being sung.
import { createStore } from "zustand/vanilla";
import { useStore } from "zustand";
import { useEffect, useState } from "react";
import { errorMessage } from "../ipc/ipcError";
import type { MediaSnapshot } from "../shared/types/media";
import { musicApi, type LyricLine, type Lyrics, type MusicTrack } from "./api";

export type LyricsEntry =
  | { state: "loading" }
  | { state: "done"; lyrics: Lyrics | null }
  | { state: "failed"; error: string };

export interface LyricsState {
  byVideo: Record<string, LyricsEntry>;
  /** Asks for a song's lyrics unless they are known or on their way (a failure may be asked again). */
  need(track: MusicTrack): void;
}

export function createLyricsStore() {
  return createStore<LyricsState>()((set, get) => ({
    byVideo: {},
    need(track) {
      const known = get().byVideo[track.videoId];
      if (known && known.state !== "failed") return;
      const id = track.videoId;
      set((s) => ({ byVideo: { ...s.byVideo, [id]: { state: "loading" } } }));
      musicApi.lyrics(track).then(
        (lyrics) => set((s) => ({ byVideo: { ...s.byVideo, [id]: { state: "done", lyrics: lyrics ?? null } } })),
        (err) => set((s) => ({ byVideo: { ...s.byVideo, [id]: { state: "failed", error: errorMessage(err) } } })),
      );
    },
  }));
}

export const lyricsStore = createLyricsStore();

/** The lyrics of a song, asked on first need (null for no song). */
export function useLyrics(track: MusicTrack | null, wanted = true): LyricsEntry | null {
  const entry = useStore(lyricsStore, (s) => (track ? s.byVideo[track.videoId] : undefined));
  useEffect(() => {
    if (track && wanted) lyricsStore.getState().need(track);
  }, [track, wanted]);
  return track && wanted ? (entry ?? { state: "loading" }) : null;
}

/** The playback position now: advanced while playing, capped at the duration when known. */
export function livePositionMs(snapshot: MediaSnapshot, nowMs: number): number | null {
  if (snapshot.positionMs === null) return null;
  let at = snapshot.positionMs;
  if (snapshot.status === "playing" && snapshot.positionAtMs !== null) at += Math.max(0, nowMs - snapshot.positionAtMs);
  if (snapshot.durationMs !== null) at = Math.min(at, snapshot.durationMs);
  return Math.max(0, at);
}

/** Index of the last line at or before the position, −1 before the first. */
export function currentLineIndex(lines: LyricLine[], positionMs: number): number {
  let found = -1;
  for (let i = 0; i < lines.length; i++) {
    if (lines[i].atMs <= positionMs) found = i;
    else break;
  }
  return found;
}

/** Time until the line after `index` starts (at least 50 ms), or null when none follows. */
export function nextLineDelayMs(lines: LyricLine[], index: number, positionMs: number): number | null {
  const next = lines[index + 1];
  if (!next) return null;
  return Math.max(50, next.atMs - positionMs);
}

/** The line being sung: re-evaluated when the snapshot changes and, while playing, at the next line's time. */
export function useCurrentLine(lines: LyricLine[] | null, snapshot: MediaSnapshot | null): number {
  const [, tick] = useState(0);
  const position = lines && snapshot ? livePositionMs(snapshot, Date.now()) : null;
  const index = lines && position !== null ? currentLineIndex(lines, position) : -1;
  const playing = snapshot?.status === "playing";
  useEffect(() => {
    if (!lines || position === null || !playing) return;
    const delay = nextLineDelayMs(lines, index, position);
    if (delay === null) return;
    const timer = setTimeout(() => tick((n) => n + 1), delay);
    return () => clearTimeout(timer);
  });
  return index;
}
