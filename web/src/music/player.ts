// The panel's music player: plays songs through one audio element, keeps the
// queue and its play order (shuffle, repeat, an up-next list that extends
// itself in radio mode), retries broken streams, remembers its settings and
// publishes its snapshot to the media store, whose controls it then drives.
import { createStore, type StoreApi } from "zustand/vanilla";
import { useStore } from "zustand";
import { errorMessage } from "../ipc/ipcError";
import { mediaStore } from "../stores/media";
import type { MediaAction, MediaSnapshot } from "../shared/types/media";
import { musicApi, type MusicStream, type MusicTrack } from "./api";
import { musicStore } from "./musicStore";

export type Repeat = "off" | "all" | "one";

export interface OutputDevice {
  id: string;
  label: string;
}

export interface PlayerState {
  track: MusicTrack | null;
  loading: string | null;
  error: string | null;
  volume: number;
  muted: boolean;
  repeat: Repeat;
  shuffle: boolean;
  device: string;
  devices: OutputDevice[] | null;

  /** Plays the song with the list as its queue; `at` tells which place when the list holds the song more than once. */
  play(song: MusicTrack, list?: MusicTrack[], at?: number): Promise<void>;
  playNext(song: MusicTrack): void;
  seek(ms: number): void;
  setVolume(v: number): void;
  toggleMute(): void;
  cycleRepeat(): void;
  toggleShuffle(): void;
  setDevice(id: string): Promise<void>;
  listDevices(): Promise<void>;
  control(action: MediaAction): Promise<void>;
}

/** What the player needs of an audio element. */
export interface AudioLike {
  src: string;
  currentTime: number;
  readonly duration: number;
  readonly paused: boolean;
  readonly ended: boolean;
  readonly error: unknown;
  readonly readyState: number;
  volume: number;
  muted: boolean;
  preload: string;
  play(): Promise<void>;
  pause(): void;
  load(): void;
  setSinkId?(id: string): Promise<void>;
  addEventListener(type: string, listener: () => void): void;
}

export interface DeviceInfo {
  deviceId: string;
  kind: string;
  label: string;
}

export interface DeviceSource {
  enumerateDevices(): Promise<DeviceInfo[]>;
  addEventListener(type: "devicechange", listener: () => void): void;
}

export interface PlayerDeps {
  createAudio: () => AudioLike;
  now: () => number;
  random: () => number;
  storage: Pick<Storage, "getItem" | "setItem"> | null;
  devices: DeviceSource | null;
}

export const PLAYER_SETTINGS_KEY = "music.player";
/** Waits before reloading a broken stream, one per retry. */
export const RETRY_DELAYS_MS = [300, 800, 1500, 3000];
export const PLAY_FAILED_TEXT = "Couldn't play this song. Try again.";
/** A stream URL this close to its expiry is renewed on the next play or pause press. */
const EXPIRY_MARGIN_MS = 60_000;
/** Previous restarts the song once this much of it has played. */
const RESTART_AFTER_MS = 3000;
/** The element's readiness from which it can play on (HAVE_FUTURE_DATA). */
const CAN_PLAY = 3;

export const PLAYER_APP = "YT Music";
export const PLAYER_SITE = "YouTube Music";

interface SavedSettings {
  volume: number;
  muted: boolean;
  repeat: Repeat;
  shuffle: boolean;
  device: string;
}

/** The saved settings, each value taken only when valid. */
export function readSettings(text: string | null): SavedSettings {
  const settings: SavedSettings = { volume: 1, muted: false, repeat: "off", shuffle: false, device: "" };
  if (!text) return settings;
  let saved: unknown;
  try {
    saved = JSON.parse(text);
  } catch {
    return settings;
  }
  if (!saved || typeof saved !== "object") return settings;
  const s = saved as Record<string, unknown>;
  if (typeof s.volume === "number" && s.volume >= 0 && s.volume <= 1) settings.volume = s.volume;
  if (typeof s.muted === "boolean") settings.muted = s.muted;
  if (s.repeat === "all" || s.repeat === "one") settings.repeat = s.repeat;
  if (typeof s.shuffle === "boolean") settings.shuffle = s.shuffle;
  if (typeof s.device === "string") settings.device = s.device;
  return settings;
}

/** Fisher–Yates in place. */
export function shuffleInPlace<T>(items: T[], random: () => number): T[] {
  for (let i = items.length - 1; i >= 1; i--) {
    const j = Math.floor(random() * (i + 1));
    [items[i], items[j]] = [items[j], items[i]];
  }
  return items;
}

const sameSong = (a: MusicTrack | null | undefined, b: MusicTrack | null | undefined) =>
  !!a && !!b && a.videoId === b.videoId;

/** One place in the queue. A song listed twice takes two places, and Next and Previous count from the one playing. */
interface Place {
  song: MusicTrack;
}

function defaultDeps(): PlayerDeps {
  const hasWindow = typeof window !== "undefined";
  const mediaDevices = typeof navigator !== "undefined" ? navigator.mediaDevices : undefined;
  return {
    createAudio: () => new Audio() as unknown as AudioLike,
    now: () => Date.now(),
    random: () => Math.random(),
    storage: hasWindow ? window.localStorage : null,
    devices:
      mediaDevices && typeof mediaDevices.enumerateDevices === "function"
        ? (mediaDevices as unknown as DeviceSource)
        : null,
  };
}

export function createPlayer(given: Partial<PlayerDeps> = {}): StoreApi<PlayerState> {
  const deps: PlayerDeps = { ...defaultDeps(), ...given };
  let saved: SavedSettings;
  try {
    saved = readSettings(deps.storage?.getItem(PLAYER_SETTINGS_KEY) ?? null);
  } catch {
    saved = readSettings(null);
  }

  let audio: AudioLike | null = null;
  let queue: Place[] = [];
  let order: Place[] = [];
  /** The place last started. */
  let current: Place | null = null;
  let radio = false;
  let queueGeneration = 0;
  const asked = new Set<string>();
  let stream: MusicStream | null = null;
  let retries = 0;
  let streamFresh = false;
  let retryTimer: ReturnType<typeof setTimeout> | null = null;
  let playSeq = 0;
  let controllerRegistered = false;
  let watchingDevices = false;

  const store = createStore<PlayerState>()((set, get) => {
    const save = () => {
      const { volume, muted, repeat, shuffle, device } = get();
      try {
        deps.storage?.setItem(PLAYER_SETTINGS_KEY, JSON.stringify({ volume, muted, repeat, shuffle, device }));
      } catch {
        // Storage full or refused: the settings live on for this session.
      }
    };

    /** The place being played, as long as its song is still the current one. */
    const playing = (): Place | null => {
      const track = get().track;
      return current && track && current.song === track ? current : null;
    };

    const indexInOrder = () => {
      const place = playing();
      return place ? order.indexOf(place) : -1;
    };

    /** The place k places after the playing one in the play order, or null. */
    const placeAt = (k: number): Place | null => {
      const i = indexInOrder();
      if (i < 0) return null;
      const j = i + k;
      if (j >= 0 && j < order.length) return order[j];
      if (get().repeat === "all" && order.length > 0) return order[((j % order.length) + order.length) % order.length];
      return null;
    };

    const rebuildOrder = () => {
      if (!get().shuffle) {
        order = queue;
        return;
      }
      const place = playing();
      const rest = shuffleInPlace(
        queue.filter((p) => p !== place),
        deps.random,
      );
      order = place && queue.includes(place) ? [place, ...rest] : rest;
    };

    const snapshot = (): MediaSnapshot | null => {
      const { track, loading } = get();
      if (!track) return null;
      const broken = !audio || loading !== null || !!audio.error;
      let status: MediaSnapshot["status"];
      if (broken) status = "paused";
      else if (audio!.ended) status = "stopped";
      else status = audio!.paused ? "paused" : "playing";
      const elementDuration = audio && Number.isFinite(audio.duration) && audio.duration > 0 ? audio.duration * 1000 : null;
      return {
        available: true,
        status,
        title: track.title,
        artist: track.artist,
        album: "",
        app: PLAYER_APP,
        appId: null,
        site: PLAYER_SITE,
        artKey: track.artUrl ? "yt:" + track.artUrl : null,
        positionMs: loading !== null || !audio ? 0 : Math.round(audio.currentTime * 1000),
        durationMs: elementDuration !== null ? Math.round(elementDuration) : track.durationMs,
        positionAtMs: audio && loading === null && audio.readyState >= CAN_PLAY ? deps.now() : null,
        canPlayPause: loading === null,
        canNext: indexInOrder() >= 0 && placeAt(1) !== null,
        canPrevious: true,
      };
    };

    const publish = () => {
      const snap = snapshot();
      mediaStore.getState().setPlayer(snap, get().track?.artUrl ?? null);
    };

    const cancelRetry = () => {
      if (retryTimer !== null) clearTimeout(retryTimer);
      retryTimer = null;
    };

    const applyDevice = async (element: AudioLike, id: string) => {
      if (typeof element.setSinkId !== "function") {
        if (id !== "") throw new Error("this page cannot choose an output");
        return;
      }
      await element.setSinkId(id);
    };

    const ensureAudio = (): AudioLike => {
      if (audio) return audio;
      const element = deps.createAudio();
      element.preload = "auto";
      element.volume = get().volume;
      element.muted = get().muted;
      for (const type of ["play", "playing", "pause", "seeked", "loadedmetadata", "waiting", "emptied"]) {
        element.addEventListener(type, publish);
      }
      element.addEventListener("ended", onEnded);
      element.addEventListener("error", onError);
      audio = element;
      const device = get().device;
      if (device !== "") {
        applyDevice(element, device).catch(() => {
          // The stored output is gone: play on the default one.
          set({ device: "" });
          applyDevice(element, "").catch(() => {});
        });
      }
      return element;
    };

    const setSessionMetadata = (track: MusicTrack) => {
      if (typeof navigator === "undefined" || !("mediaSession" in navigator) || !navigator.mediaSession) return;
      try {
        if (typeof MediaMetadata !== "undefined") {
          navigator.mediaSession.metadata = new MediaMetadata({
            title: track.title,
            artist: track.artist,
            artwork: track.artUrl ? [{ src: track.artUrl, sizes: "544x544" }] : [],
          });
        }
        const toggle = () => void get().control("playPause");
        navigator.mediaSession.setActionHandler("play", toggle);
        navigator.mediaSession.setActionHandler("pause", toggle);
        navigator.mediaSession.setActionHandler("nexttrack", () => void get().control("next"));
        navigator.mediaSession.setActionHandler("previoustrack", () => void get().control("previous"));
      } catch {
        // A page without media session support plays all the same.
      }
    };

    /** Asks for more songs when the radio is about to run out. */
    const extendUpNext = (place: Place) => {
      if (!radio) return;
      const track = place.song;
      const i = order.indexOf(place);
      if (i < 0 || order.length - i - 1 > 2 || asked.has(track.videoId)) return;
      asked.add(track.videoId);
      const generation = queueGeneration;
      musicApi.radio(track.videoId).then(
        (songs) => {
          if (generation !== queueGeneration) return;
          const known = new Set(queue.map((p) => p.song.videoId));
          const added: Place[] = [];
          for (const song of songs ?? []) {
            if (known.has(song.videoId)) continue;
            known.add(song.videoId);
            added.push({ song });
          }
          if (added.length === 0) return;
          const orderIsQueue = order === queue;
          queue.push(...added);
          if (!orderIsQueue) order.push(...(get().shuffle ? shuffleInPlace([...added], deps.random) : added));
          publish();
        },
        () => {
          if (generation === queueGeneration) asked.delete(track.videoId);
        },
      );
    };

    const start = async (place: Place, positionMs: number, fresh: boolean) => {
      const song = place.song;
      const seq = ++playSeq;
      current = place;
      cancelRetry();
      audio?.pause();
      set({ track: song, loading: song.videoId, error: null });
      publish();
      try {
        const answer = await musicApi.play(song, fresh);
        if (seq !== playSeq) return;
        stream = answer;
        retries = 0;
        streamFresh = fresh;
        const element = ensureAudio();
        setSessionMetadata(song);
        element.src = answer.url;
        element.load();
        if (positionMs > 0) element.currentTime = positionMs / 1000;
        set({ loading: null });
        await element.play();
      } catch (err) {
        if (seq !== playSeq) return;
        set({ loading: null });
        const refused = typeof DOMException !== "undefined" && err instanceof DOMException;
        if (!refused) set({ error: errorMessage(err) });
      }
      if (seq !== playSeq) return;
      publish();
      extendUpNext(place);
      void musicStore.getState().loadRecents();
    };

    function onEnded() {
      const { track, repeat } = get();
      if (!track || !audio) return;
      if (repeat === "one") {
        audio.currentTime = 0;
        audio.play().catch(() => {});
        return;
      }
      const next = placeAt(1);
      if (next) void start(next, 0, false);
      else publish();
    }

    function onError() {
      const track = get().track;
      const element = audio;
      if (!track || !element || !element.src) return;
      const at = element.currentTime * 1000;
      if (retries < RETRY_DELAYS_MS.length) {
        const delay = RETRY_DELAYS_MS[retries];
        retries += 1;
        const seq = playSeq;
        cancelRetry();
        retryTimer = setTimeout(() => {
          retryTimer = null;
          if (seq !== playSeq) return;
          element.load();
          if (at > 0) element.currentTime = at / 1000;
          element.play().catch(() => {});
        }, delay);
        return;
      }
      if (!streamFresh) {
        void start(playing() ?? { song: track }, at, true);
        return;
      }
      set({ error: PLAY_FAILED_TEXT });
      publish();
    }

    const registerController = () => {
      if (controllerRegistered) return;
      controllerRegistered = true;
      mediaStore.getState().setPlayerController((action) => get().control(action));
    };

    return {
      track: null,
      loading: null,
      error: null,
      volume: saved.volume,
      muted: saved.muted,
      repeat: saved.repeat,
      shuffle: saved.shuffle,
      device: saved.device,
      devices: null,

      async play(song, list, at) {
        registerController();
        const i = !list ? -1 : at !== undefined && sameSong(list[at], song) ? at : list.findIndex((t) => sameSong(t, song));
        let place: Place;
        if (list && i >= 0) {
          queue = list.map((t) => ({ song: t }));
          place = queue[i];
          radio = false;
        } else {
          place = { song };
          queue = [place];
          radio = true;
        }
        queueGeneration += 1;
        asked.clear();
        current = place;
        set({ track: place.song });
        rebuildOrder();
        await start(place, 0, false);
      },

      playNext(song) {
        const track = get().track;
        if (!track) {
          void get().play(song);
          return;
        }
        if (sameSong(song, track)) return;
        const place = playing();
        const added: Place = { song };
        const insertAfterCurrent = (list: Place[]) => {
          const without = list.filter((p) => !sameSong(p.song, song));
          const i = place ? without.indexOf(place) : -1;
          without.splice(i + 1, 0, added);
          list.splice(0, list.length, ...without);
        };
        const orderIsQueue = order === queue;
        insertAfterCurrent(queue);
        if (!orderIsQueue) insertAfterCurrent(order);
        publish();
      },

      seek(ms) {
        const { track, loading } = get();
        if (!track || loading !== null || !audio) return;
        audio.currentTime = Math.max(0, ms / 1000);
        if (audio.paused) audio.play().catch(() => {});
        publish();
      },

      setVolume(v) {
        const volume = Math.min(1, Math.max(0, Number.isFinite(v) ? v : 0));
        const muted = get().muted && volume === 0;
        set({ volume, muted });
        if (audio) {
          audio.volume = volume;
          audio.muted = muted;
        }
        save();
      },

      toggleMute() {
        const muted = !get().muted;
        set({ muted });
        if (audio) audio.muted = muted;
        save();
        publish();
      },

      cycleRepeat() {
        const next: Record<Repeat, Repeat> = { off: "all", all: "one", one: "off" };
        set({ repeat: next[get().repeat] });
        save();
        publish();
      },

      toggleShuffle() {
        set({ shuffle: !get().shuffle });
        rebuildOrder();
        save();
        publish();
      },

      async setDevice(id) {
        const old = get().device;
        set({ device: id, error: null });
        try {
          if (audio) await applyDevice(audio, id);
          save();
        } catch (err) {
          set({ device: old, error: "Couldn't switch output: " + errorMessage(err) });
        }
      },

      async listDevices() {
        const source = deps.devices;
        if (!source) {
          set({ devices: [] });
          return;
        }
        if (!watchingDevices) {
          watchingDevices = true;
          source.addEventListener("devicechange", () => void get().listDevices());
        }
        const list: OutputDevice[] = [{ id: "", label: "System default" }];
        try {
          const outputs = (await source.enumerateDevices()).filter(
            (d) => d.kind === "audiooutput" && d.deviceId !== "default" && d.deviceId !== "communications",
          );
          outputs.forEach((d, i) => list.push({ id: d.deviceId, label: d.label || `Output ${i + 1}` }));
        } catch {
          set({ devices: list });
          return;
        }
        set({ devices: list });
        const device = get().device;
        if (device !== "" && !list.some((d) => d.id === device)) await get().setDevice("");
      },

      async control(action) {
        const { track, loading } = get();
        if (action === "next") {
          const next = placeAt(1);
          if (next) await start(next, 0, false);
          return;
        }
        if (action === "previous") {
          if (!track) return;
          const previous = placeAt(-1);
          const playedMs = audio ? audio.currentTime * 1000 : 0;
          if (playedMs > RESTART_AFTER_MS || !previous) {
            if (!audio || loading !== null) return;
            audio.currentTime = 0;
            if (audio.paused) audio.play().catch(() => {});
            publish();
            return;
          }
          await start(previous, 0, false);
          return;
        }
        // playPause
        if (loading !== null || !audio || !track) return;
        const expiring = stream?.expiresAtMs != null && stream.expiresAtMs - EXPIRY_MARGIN_MS < deps.now();
        if (audio.error || expiring) {
          await start(playing() ?? { song: track }, audio.ended ? 0 : audio.currentTime * 1000, true);
          return;
        }
        if (!audio.paused && !audio.ended) audio.pause();
        else await audio.play().catch(() => {});
      },
    };
  });
  return store;
}

export const playerStore = createPlayer();

export function usePlayer<T>(selector: (state: PlayerState) => T): T {
  return useStore(playerStore, selector);
}
