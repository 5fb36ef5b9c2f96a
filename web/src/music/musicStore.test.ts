import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { scriptedBackEnd, type ScriptedBackEnd } from "../stores/backEnd.testing";
import type { LikedSong, MusicTrack } from "./api";
import { createMusicStore, SUGGEST_DELAY_MS } from "./musicStore";
import { song } from "./testing";

async function flush() {
  for (let i = 0; i < 60; i++) await Promise.resolve();
}

const liked = (n: number): LikedSong => ({ id: `01J${n}`, ...song(n), likedAt: 1000 + n });
const status = { installed: "2026.11.20", latest: null, updateAvailable: false, busy: null, checkedAtMs: null };

describe("musicStore", () => {
  let backEnd: ScriptedBackEnd;
  let suggested: string[];

  beforeEach(() => {
    vi.useFakeTimers();
    suggested = [];
    backEnd = scriptedBackEnd();
    backEnd.on("music_suggest", (args) => {
      const query = (args as { query: string }).query;
      suggested.push(query);
      return { queries: [`${query} live`, `${query} remix`, `${query} lyrics`], tracks: [song(1)] };
    });
    backEnd.on("music_search", (args) => ({ playlist: null, tracks: [song((args as { query: string }).query.length)] }));
  });

  afterEach(() => vi.useRealTimers());

  it("starts from the tool status and the lyrics setting, and follows their events", async () => {
    backEnd.on("music_status", () => status);
    backEnd.on("music_get_tobri_lyrics", () => true);
    const store = createMusicStore();
    const stop = await store.getState().init();
    expect(store.getState()).toMatchObject({ status, tobriLyrics: true, error: null });
    backEnd.push("music://status", { ...status, busy: "updating" });
    backEnd.push("music://tobri-lyrics", false);
    expect(store.getState().status!.busy).toBe("updating");
    expect(store.getState().tobriLyrics).toBe(false);
    stop();
    backEnd.push("music://tobri-lyrics", true);
    expect(store.getState().tobriLyrics).toBe(false);
  });

  it("asks for suggestions 180 ms after the last keystroke, keeps only the newest, never for a link", async () => {
    const store = createMusicStore();
    store.getState().setQuery("da");
    vi.advanceTimersByTime(SUGGEST_DELAY_MS - 1);
    store.getState().setQuery("daft");
    vi.advanceTimersByTime(SUGGEST_DELAY_MS - 1);
    expect(suggested).toEqual([]);
    vi.advanceTimersByTime(1);
    await flush();
    expect(suggested).toEqual(["daft"]);
    expect(store.getState().suggestions).toEqual({
      queries: ["daft live", "daft remix", "daft lyrics"],
      tracks: [song(1)],
      for: "daft",
    });
    store.getState().setQuery("https://music.youtube.com/watch?v=abcdefghijk");
    store.getState().setQuery("HTTP://example.com/x");
    vi.advanceTimersByTime(1000);
    await flush();
    expect(suggested).toEqual(["daft"]);
  });

  it("drops a suggestion answer that arrives after the query changed", async () => {
    backEnd.hold("music_suggest");
    const store = createMusicStore();
    store.getState().setQuery("abba");
    vi.advanceTimersByTime(SUGGEST_DELAY_MS);
    await flush();
    store.getState().setQuery("abba gold");
    backEnd.held[0].resolve({ queries: ["abba"], tracks: [] });
    await flush();
    expect(store.getState().suggestions).toBeNull();
  });

  it("moves the highlight within the suggested queries and only while they belong to the query", async () => {
    const store = createMusicStore();
    store.getState().moveHighlight(1);
    expect(store.getState().highlight).toBe(-1);
    store.getState().setQuery("queen");
    vi.advanceTimersByTime(SUGGEST_DELAY_MS);
    await flush();
    const moves: number[] = [];
    for (const d of [1, 1, 1, 1, -1, -1, -1, -1]) {
      store.getState().moveHighlight(d);
      moves.push(store.getState().highlight);
    }
    expect(moves).toEqual([0, 1, 2, 2, 1, 0, -1, -1]);
  });

  it("applies only the newest search and clears everything for an empty query", async () => {
    backEnd.hold("music_search");
    const store = createMusicStore();
    const first = store.getState().search("first");
    const second = store.getState().search("second one");
    expect(store.getState().searching).toBe(true);
    backEnd.held[1].resolve({ playlist: "Mix", tracks: [song(2)] });
    backEnd.held[0].resolve({ playlist: null, tracks: [song(1)] });
    await Promise.all([first, second]);
    expect(store.getState()).toMatchObject({ results: [song(2)], playlist: "Mix", searched: "second one", searching: false });
    store.getState().setQuery("  ");
    expect(store.getState()).toMatchObject({ results: null, playlist: null, searched: null, suggestions: null });
    await store.getState().search();
    expect(backEnd.held).toHaveLength(2);
  });

  it("a failed search shows its text", async () => {
    backEnd.on("music_search", () => {
      throw { kind: "invalidState", message: "Get YT Music in Settings → Media first." };
    });
    const store = createMusicStore();
    await store.getState().search("anything");
    expect(store.getState()).toMatchObject({ searching: false, error: "Get YT Music in Settings → Media first." });
  });

  it("unliking while offline shows the song removed, then restores it with the error", async () => {
    let favorites = [liked(1), liked(2)];
    backEnd.on("music_favorites", () => favorites);
    backEnd.hold("music_set_favorite");
    const store = createMusicStore();
    await store.getState().loadFavorites();
    const unliking = store.getState().toggleFavorite(song(1));
    expect(store.getState().favorites!.map((f) => f.videoId)).toEqual(["video000002"]);
    backEnd.held[0].reject({ kind: "internal", message: "Something went wrong" });
    await unliking;
    expect(store.getState().favorites).toEqual(favorites);
    expect(store.getState().error).toBe("Something went wrong");
    expect(backEnd.held[0].args).toEqual({ track: song(1), liked: false });
  });

  it("liking puts the song first at once with a pending id, then reloads the list", async () => {
    let favorites: LikedSong[] = [liked(2)];
    backEnd.on("music_favorites", () => favorites);
    backEnd.hold("music_set_favorite");
    const store = createMusicStore();
    await store.getState().loadFavorites();
    const withExtra = { ...song(3), id: "row", playedAt: 5 } as MusicTrack;
    const liking = store.getState().toggleFavorite(withExtra);
    expect(store.getState().favorites![0]).toMatchObject({ id: "pending:video000003", videoId: "video000003" });
    expect(backEnd.held[0].args).toEqual({ track: song(3), liked: true });
    favorites = [liked(3), liked(2)];
    backEnd.held[0].resolve(null);
    await liking;
    expect(store.getState().favorites).toEqual(favorites);
  });

  it("forgetting removes the row at once and reloads recently played when the back end refuses", async () => {
    const recents = [{ id: "a", ...song(1), playedAt: 2 }, { id: "b", ...song(2), playedAt: 1 }];
    backEnd.on("music_recents", () => recents);
    backEnd.on("music_forget", () => {
      throw { kind: "invalidState", message: "recent song a not found" };
    });
    const store = createMusicStore();
    await store.getState().loadRecents();
    const forgetting = store.getState().forget("a");
    expect(store.getState().recents!.map((r) => r.id)).toEqual(["b"]);
    await forgetting;
    expect(store.getState().recents).toEqual(recents);
    expect(store.getState().error).toBe("recent song a not found");
  });

  it("the lyrics setting shows at once and comes back when saving fails", async () => {
    backEnd.on("music_set_tobri_lyrics", () => {
      throw { kind: "storage", message: "Could not save your data" };
    });
    const store = createMusicStore();
    const saving = store.getState().setTobriLyrics(true);
    expect(store.getState().tobriLyrics).toBe(true);
    await saving;
    expect(store.getState()).toMatchObject({ tobriLyrics: false, error: "Could not save your data" });
  });

  it("for-you picks: the view loads them, newest request wins, fresh asks for new picks", async () => {
    backEnd.hold("music_for_you");
    const store = createMusicStore();
    store.getState().setView("forYou");
    void store.getState().loadForYou(true);
    expect(store.getState().forYouLoading).toBe(true);
    expect(backEnd.held.map((h) => h.args)).toEqual([{ fresh: false }, { fresh: true }]);
    backEnd.held[1].resolve([song(7)]);
    await flush();
    backEnd.held[0].resolve([song(6)]);
    await flush();
    expect(store.getState()).toMatchObject({ view: "forYou", forYou: [song(7)], forYouLoading: false });
  });
});
