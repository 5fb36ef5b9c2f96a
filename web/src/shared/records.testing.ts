// Records as the back end answers them, for tests: plain defaults, so a test
// names only the fields it is about.
import type { BoardWidget } from "./types/board";
import type { MediaSnapshot } from "./types/media";
import type { InstalledPlugin, PluginManifest } from "./types/plugins";
import type { TimerSnapshot } from "./types/timer";
import type { UpdateStatus } from "./types/update";

/** A 2 × 2 tasks tile at the board's first cell. */
export function boardWidget(extra: Partial<BoardWidget> = {}): BoardWidget {
  return { id: "w1", kind: "tasks", pluginId: null, page: 0, col: 0, row: 0, w: 2, h: 2, createdAt: 1, updatedAt: 1, ...extra };
}

export type PluginParts = Partial<Omit<InstalledPlugin, "manifest">> & {
  manifest?: Partial<Omit<PluginManifest, "widget">> & { widget?: Partial<PluginManifest["widget"]> };
};

/**
 * An enabled plug-in added from a folder, with a 2 × 2 widget. Its manifest
 * declares the permissions it holds grants for, unless `manifest` names them.
 */
export function installedPlugin(id: string, { manifest = {}, ...extra }: PluginParts = {}): InstalledPlugin {
  const grants = extra.grants ?? [];
  const { widget, ...fields } = manifest;
  return {
    id,
    manifest: {
      id,
      name: "Weather",
      version: "1.0.0",
      apiVersion: 1,
      permissions: grants.map((g) => g.permission),
      ...fields,
      widget: { entry: "index.html", minSize: { w: 2, h: 2 }, defaultSize: { w: 2, h: 2 }, expanded: false, pill: false, ...widget },
    },
    source: { kind: "folder", path: "/dev/" + id },
    enabled: true,
    grants,
    scopeGrants: [],
    blocked: null,
    installedAt: 1,
    updatedAt: 1,
    ...extra,
  };
}

/** Nothing to do: the app at 0.2.2, never checked. */
export function updateStatus(change: Partial<UpdateStatus> = {}): UpdateStatus {
  return { state: "idle", current: "0.2.2", version: null, notes: null, progress: null, message: null, checkedAt: null, ...change };
}

/** "Song" by "Band" playing in Spotify, at 0 of 1 s, every control enabled. */
export function mediaSnapshot(change: Partial<MediaSnapshot> = {}): MediaSnapshot {
  return {
    available: true,
    status: "playing",
    title: "Song",
    artist: "Band",
    album: null,
    app: "Spotify",
    appId: "spotify",
    site: null,
    artKey: null,
    positionMs: 0,
    durationMs: 1000,
    positionAtMs: 0,
    canPlayPause: true,
    canNext: true,
    canPrevious: true,
    ...change,
  };
}

/** A 25-minute focus phase not yet started, in the first round. */
export function timerSnapshot(change: Partial<TimerSnapshot> = {}): TimerSnapshot {
  return {
    status: "idle",
    phase: "focus",
    durationMs: 1500000,
    remainingMs: 1500000,
    endsAtMs: null,
    finishedAtMs: null,
    focusMs: 0,
    rounds: 0,
    taskId: null,
    ...change,
  };
}
