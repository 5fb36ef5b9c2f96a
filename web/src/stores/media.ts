// mediaStore: what is playing. It merges the system media session with the
// panel's own music player into the one snapshot the user sees, caches album
// art and app icons, and routes the play controls to whichever is shown.
import { createStore } from "zustand/vanilla";
import { useStore } from "zustand";
import { errorMessage, mediaApi, onEvent } from "../ipc";
import type { StopFn } from "../shared/stopBag";
import type { MediaAction, MediaSnapshot } from "../shared/types/media";

/**
 * The app id the back end reports for the app's own web view: a media
 * player of the app's process or of one of its children (the web view's
 * processes) carries the app's identifier. WebKitGTK's web process puts a
 * page's playback on the session bus as an MPRIS player of its own
 * ("org.mpris.MediaPlayer2.org.webkit.app-….instance-…"), so the panel's own
 * playback comes back under this id.
 */
export const OWN_WEB_VIEW_APP_ID = "galdrum.tobri.desktop";

export type PlayerController = (action: MediaAction) => void | Promise<void>;

export interface MediaState {
  snapshot: MediaSnapshot | null;
  os: MediaSnapshot | null;
  player: MediaSnapshot | null;
  art: Record<string, string | null>;
  icons: Record<string, string | null>;
  error: string | null;

  init(): Promise<StopFn>;
  control(action: MediaAction): Promise<void>;
  loadArt(key: string): Promise<void>;
  loadIcon(appId: string): Promise<void>;
  setPlayer(player: MediaSnapshot | null, art?: string | null): void;
  /** Registers who handles the controls of the player's own snapshot. */
  setPlayerController(controller: PlayerController | null): StopFn;
}

/** The snapshot shown to the user, from the system session and the app's player. */
export function mergeMedia(os: MediaSnapshot | null, player: MediaSnapshot | null): MediaSnapshot | null {
  if (!player) return os;
  if (player.status === "playing") return player;
  if (os && os.appId === OWN_WEB_VIEW_APP_ID && os.title === player.title) return player;
  if (os && os.available && os.status === "playing") return os;
  return player;
}

export function createMediaStore() {
  let controller: PlayerController | null = null;
  const artLoads = new Set<string>();
  const iconLoads = new Set<string>();

  return createStore<MediaState>()((set, get) => {
    const takeOs = (os: MediaSnapshot) => set({ os, snapshot: mergeMedia(os, get().player), error: null });

    return {
      snapshot: null,
      os: null,
      player: null,
      art: {},
      icons: {},
      error: null,

      async init() {
        const off = await onEvent<MediaSnapshot>("media://changed", takeOs);
        try {
          takeOs(await mediaApi.get());
        } catch (err) {
          set({ error: errorMessage(err) });
        }
        return off;
      },

      async control(action) {
        const { snapshot, player } = get();
        try {
          if (player !== null && snapshot === player && controller) await controller(action);
          else await mediaApi.control(action);
          set({ error: null });
        } catch (err) {
          set({ error: errorMessage(err) });
        }
      },

      async loadArt(key) {
        if (artLoads.has(key) || key in get().art) return;
        artLoads.add(key);
        let image: string | null = null;
        try {
          image = await mediaApi.art(key);
        } catch {
          image = null;
        } finally {
          artLoads.delete(key);
        }
        set((s) => ({ art: { ...s.art, [key]: image } }));
      },

      async loadIcon(appId) {
        if (iconLoads.has(appId) || appId in get().icons) return;
        iconLoads.add(appId);
        let image: string | null = null;
        try {
          image = await mediaApi.appIcon(appId);
        } catch {
          image = null;
        } finally {
          iconLoads.delete(appId);
        }
        set((s) => ({ icons: { ...s.icons, [appId]: image } }));
      },

      setPlayer(player, art) {
        set({ player, snapshot: mergeMedia(get().os, player) });
        const key = player?.artKey;
        if (art && key && !(key in get().art)) set((s) => ({ art: { ...s.art, [key]: art } }));
      },

      setPlayerController(next) {
        controller = next;
        return () => {
          if (controller === next) controller = null;
        };
      },
    };
  });
}

export const mediaStore = createMediaStore();

export function useMedia<T>(selector: (state: MediaState) => T): T {
  return useStore(mediaStore, selector);
}
