// Playback position and the texts shown for what is playing.
import type { MediaSnapshot } from "./types/media";

/** The position now: the last known one plus, while playing, the time since, within 0..duration. */
export function mediaPositionMs(snapshot: MediaSnapshot, nowMs: number): number | null {
  const { positionMs, durationMs, positionAtMs } = snapshot;
  if (positionMs === null || durationMs === null) return null;
  let at = positionMs;
  if (snapshot.status === "playing" && positionAtMs !== null) at += Math.max(0, nowMs - positionAtMs);
  return Math.min(Math.max(0, at), durationMs);
}

/** Delay until a live position reaches its next whole second (plus 8 ms). */
export function nextPositionTickMs(positionMs: number): number {
  return 1000 - (((positionMs % 1000) + 1000) % 1000) + 8;
}

/** m:ss, or h:mm:ss from one hour. */
export function formatMediaTime(ms: number): string {
  const total = Math.max(0, Math.floor(ms / 1000));
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = String(total % 60).padStart(2, "0");
  return h > 0 ? `${h}:${String(m).padStart(2, "0")}:${s}` : `${m}:${s}`;
}

/** Title and artist joined by " — ", else the app name, else "Unknown track". */
export function trackText(snapshot: Pick<MediaSnapshot, "title" | "artist" | "app">): string {
  const parts = [snapshot.title, snapshot.artist].filter((p): p is string => !!p);
  if (parts.length > 0) return parts.join(" — ");
  return snapshot.app || "Unknown track";
}
