// What the media widget draws for a snapshot and a tile size, when it asks the
// back end for media updates, and when it claims the pill. No drawing here.
import { CLAIM_PRIORITY } from "../../shared/claimPriority";
import type { BoardWidget } from "../../shared/types/board";
import type { MediaAction, MediaSnapshot } from "../../shared/types/media";
import type { InstalledPlugin } from "../../shared/types/plugins";

export const MEDIA_PILL_PRIORITY = CLAIM_PRIORITY.media;

/** Sites that get a small logo of their own instead of the app's icon. */
export const LOGO_SITES = ["YouTube", "YouTube Music", "Twitch", "Netflix"] as const;
export type LogoSite = (typeof LOGO_SITES)[number];

export function logoSite(site: string | null | undefined): LogoSite | null {
  return (LOGO_SITES as readonly string[]).includes(site ?? "") ? (site as LogoSite) : null;
}

/** Something can be shown and controlled: a snapshot that is available and not "none". */
export function isPlayingCapable(snapshot: MediaSnapshot | null | undefined): snapshot is MediaSnapshot {
  return !!snapshot && snapshot.available && snapshot.status !== "none";
}

export type EmptyText = "Media controls are not available" | "Nothing playing";

export function emptyText(snapshot: MediaSnapshot | null): EmptyText {
  return snapshot && !snapshot.available ? "Media controls are not available" : "Nothing playing";
}

export interface ControlButton {
  action: MediaAction;
  label: "Previous" | "Play" | "Pause" | "Next";
  enabled: boolean;
}

/** The three buttons in their order, each with its label and whether it can be pressed. */
export function controlButtons(snapshot: MediaSnapshot | null): ControlButton[] {
  return [
    { action: "previous", label: "Previous", enabled: !!snapshot?.canPrevious },
    { action: "playPause", label: snapshot?.status === "playing" ? "Pause" : "Play", enabled: !!snapshot?.canPlayPause },
    { action: "next", label: "Next", enabled: !!snapshot?.canNext },
  ];
}

export type TileLayoutName = "strip" | "compact" | "stack" | "row";

export interface TileLayout {
  layout: TileLayoutName;
  /** Art size in px. */
  art: number;
  /** Previous, play/pause and next; otherwise play/pause alone. */
  fullControls: boolean;
  /** The "Now playing" header line. */
  header: boolean;
  /** The app name beside the header. */
  headerApp: boolean;
  title: boolean;
  artist: boolean;
  progress: boolean;
}

/** The tile's layout from its body's measured size; null before the width is known. */
export function tileLayout(w: number, h: number, capable: boolean): TileLayout | null {
  if (w <= 0) return null;
  let layout: TileLayoutName;
  if (h < 120 && w >= 120) layout = "strip";
  else if (w < 150) layout = "compact";
  else if (h >= 240 && w >= 170 && h > 0.9 * w) layout = "stack";
  else layout = "row";
  const raw =
    layout === "compact"
      ? Math.min(w, h - 44) * 0.9
      : layout === "stack"
        ? Math.min(0.75 * w, h - 160)
        : layout === "strip"
          ? Math.min(h, 0.4 * w, 160)
          : Math.min(h - 26, 0.42 * w, 160);
  const art = Math.max(32, Math.floor(raw));
  const fullControls = layout === "stack" || w - art - 12 >= 116;
  const header = layout === "row" || layout === "stack" || (!capable && layout !== "compact");
  const compact = layout === "compact";
  return {
    layout,
    art,
    fullControls: fullControls && !compact,
    header,
    headerApp: header && capable && w >= 220,
    title: capable && !compact,
    artist: capable && !compact && !(layout === "strip" && h < 60),
    progress: capable && !compact && (layout === "stack" || h >= 130),
  };
}

/** The pill claim shows while the shown snapshot plays and a media widget is on the board. */
export function claimsPill(snapshot: MediaSnapshot | null, widgets: readonly BoardWidget[]): boolean {
  return snapshot?.status === "playing" && widgets.some((w) => w.kind === "media");
}

/**
 * Whether anyone on the board needs media updates: the media kind is present,
 * or a plug-in widget belongs to a usable plug-in that may read or control media.
 */
export function mediaWanted(mediaPresent: boolean, widgets: readonly BoardWidget[], plugins: readonly InstalledPlugin[] | null): boolean {
  if (mediaPresent) return true;
  const ids = new Set(widgets.filter((w) => w.kind === "plugin" && w.pluginId).map((w) => w.pluginId!));
  return (plugins ?? []).some(
    (p) =>
      ids.has(p.id) &&
      p.enabled &&
      !p.blocked &&
      p.grants.some((g) => (g.permission === "media:read" || g.permission === "media:control") && g.state === "granted"),
  );
}
