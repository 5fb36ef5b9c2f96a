// musicStore: the music player's library side — the helper tool's status, the
// lyrics-on-the-pill setting, the search box with its suggestions, and the
// recently played, liked and for-you lists.
import { createStore } from "zustand/vanilla";
import { useStore } from "zustand";
import { errorMessage } from "../ipc/ipcError";
import type { StopFn } from "../shared/stopBag";
import {
  musicApi,
  trackOf,
  type LikedSong,
  type MusicSuggestions,
  type MusicTrack,
  type RecentSong,
  type YtDlpStatus,
} from "./api";

export type MusicView = "recent" | "forYou" | "liked";

/** Time after the last keystroke before suggestions are asked. */
export const SUGGEST_DELAY_MS = 180;

export interface Suggestions extends MusicSuggestions {
  /** The trimmed query they belong to. */
  for: string;
}

export interface MusicState {
  status: YtDlpStatus | null;
  tobriLyrics: boolean;
  recents: RecentSong[] | null;
  favorites: LikedSong[] | null;
  view: MusicView;
  forYou: MusicTrack[] | null;
  forYouLoading: boolean;
  query: string;
  results: MusicTrack[] | null;
  playlist: string | null;
  searched: string | null;
  searching: boolean;
  suggestions: Suggestions | null;
  highlight: number;
  error: string | null;

  init(): Promise<StopFn>;
  setTobriLyrics(on: boolean): Promise<void>;
  setQuery(text: string): void;
  moveHighlight(d: number): void;
  search(query?: string): Promise<void>;
  loadRecents(): Promise<void>;
  setView(view: MusicView): void;
  loadFavorites(): Promise<void>;
  toggleFavorite(song: MusicTrack): Promise<void>;
  loadForYou(fresh?: boolean): Promise<void>;
  forget(id: string): Promise<void>;
}

/** Links are searched as they are, never suggested for. */
export function isLink(text: string): boolean {
  return /^https?:\/\//i.test(text);
}

export function createMusicStore() {
  let suggestTimer: ReturnType<typeof setTimeout> | null = null;
  let suggestSeq = 0;
  let searchSeq = 0;
  let forYouSeq = 0;

  const cancelSuggest = () => {
    if (suggestTimer !== null) clearTimeout(suggestTimer);
    suggestTimer = null;
    suggestSeq += 1;
  };

  return createStore<MusicState>()((set, get) => ({
    status: null,
    tobriLyrics: false,
    recents: null,
    favorites: null,
    view: "recent",
    forYou: null,
    forYouLoading: false,
    query: "",
    results: null,
    playlist: null,
    searched: null,
    searching: false,
    suggestions: null,
    highlight: -1,
    error: null,

    async init() {
      const stops: StopFn[] = [];
      stops.push(await musicApi.onStatus((status) => set({ status })));
      stops.push(await musicApi.onTobriLyrics((on) => set({ tobriLyrics: on === true })));
      try {
        const [status, tobriLyrics] = await Promise.all([musicApi.status(), musicApi.getTobriLyrics()]);
        set({ status, tobriLyrics: tobriLyrics === true });
      } catch (err) {
        set({ error: errorMessage(err) });
      }
      return () => stops.splice(0).forEach((stop) => stop());
    },

    async setTobriLyrics(on) {
      const old = get().tobriLyrics;
      set({ tobriLyrics: on });
      try {
        await musicApi.setTobriLyrics(on);
      } catch (err) {
        set({ tobriLyrics: old, error: errorMessage(err) });
      }
    },

    setQuery(text) {
      cancelSuggest();
      set({ query: text, highlight: -1 });
      const trimmed = text.trim();
      if (trimmed === "") {
        set({ results: null, playlist: null, searched: null, searching: false, suggestions: null, error: null });
        return;
      }
      if (isLink(trimmed)) return;
      const seq = suggestSeq;
      suggestTimer = setTimeout(() => {
        suggestTimer = null;
        musicApi.suggest(trimmed).then(
          (answer) => {
            if (seq !== suggestSeq || get().query.trim() !== trimmed) return;
            set({ suggestions: { queries: answer.queries ?? [], tracks: answer.tracks ?? [], for: trimmed } });
          },
          () => {
            // A failed suggestion is ignored.
          },
        );
      }, SUGGEST_DELAY_MS);
    },

    moveHighlight(d) {
      const { suggestions, query, highlight } = get();
      if (!suggestions || suggestions.for !== query.trim()) return;
      const last = suggestions.queries.length - 1;
      set({ highlight: Math.max(-1, Math.min(last, highlight + d)) });
    },

    async search(query) {
      cancelSuggest();
      if (query !== undefined) set({ query });
      const text = get().query.trim();
      if (text === "") return;
      const seq = ++searchSeq;
      set({ searching: true, highlight: -1, error: null });
      try {
        const answer = await musicApi.search(text);
        if (seq !== searchSeq) return;
        set({ results: answer.tracks ?? [], playlist: answer.playlist ?? null, searched: text, searching: false });
      } catch (err) {
        if (seq !== searchSeq) return;
        set({ searching: false, error: errorMessage(err) });
      }
    },

    async loadRecents() {
      try {
        set({ recents: await musicApi.recents() });
      } catch (err) {
        set({ error: errorMessage(err) });
      }
    },

    setView(view) {
      set({ view });
      if (view === "forYou") void get().loadForYou();
      if (view === "liked") void get().loadFavorites();
    },

    async loadFavorites() {
      try {
        set({ favorites: await musicApi.favorites() });
      } catch (err) {
        set({ error: errorMessage(err) });
      }
    },

    async toggleFavorite(song) {
      const old = get().favorites;
      const list = old ?? [];
      const liked = !list.some((f) => f.videoId === song.videoId);
      if (liked) {
        const row: LikedSong = { ...trackOf(song), id: "pending:" + song.videoId, likedAt: Date.now() };
        set({ favorites: [row, ...list] });
      } else {
        set({ favorites: list.filter((f) => f.videoId !== song.videoId) });
      }
      try {
        await musicApi.setFavorite(song, liked);
      } catch (err) {
        set({ favorites: old, error: errorMessage(err) });
      }
      await get().loadFavorites();
    },

    async loadForYou(fresh = false) {
      const seq = ++forYouSeq;
      set({ forYouLoading: true });
      try {
        const songs = await musicApi.forYou(fresh);
        if (seq !== forYouSeq) return;
        set({ forYou: songs, forYouLoading: false });
      } catch (err) {
        if (seq !== forYouSeq) return;
        set({ forYouLoading: false, error: errorMessage(err) });
      }
    },

    async forget(id) {
      set((s) => ({ recents: s.recents ? s.recents.filter((r) => r.id !== id) : s.recents }));
      try {
        await musicApi.forget(id);
      } catch (err) {
        set({ error: errorMessage(err) });
        await get().loadRecents();
      }
    },
  }));
}

export const musicStore = createMusicStore();

export function useMusic<T>(selector: (state: MusicState) => T): T {
  return useStore(musicStore, selector);
}
