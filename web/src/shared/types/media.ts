// What is playing: the system media session or the panel's own music player.

export type MediaStatus = "none" | "playing" | "paused" | "stopped";
export type MediaAction = "playPause" | "next" | "previous";

export interface MediaSnapshot {
  available: boolean;
  status: MediaStatus;
  title: string | null;
  artist: string | null;
  album: string | null;
  app: string | null;
  appId: string | null;
  site: string | null;
  artKey: string | null;
  positionMs: number | null;
  durationMs: number | null;
  positionAtMs: number | null;
  canPlayPause: boolean;
  canNext: boolean;
  canPrevious: boolean;
}
