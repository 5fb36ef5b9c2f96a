// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { boardWidget, mediaSnapshot } from "../shared/records.testing";
import { domRoot } from "../kit/domRoot.testing";
import { boardStore, mediaStore, timerStore } from "../stores";
import { scriptedBackEnd, type ScriptedBackEnd } from "../stores/backEnd.testing";
import type { BoardWidget } from "../shared/types/board";
import type { MediaSnapshot } from "../shared/types/media";
import { pillClaimStore } from "../panel/claims";
import { PillSlot } from "../panel/PillSlot";
import { MediaExpanded } from "../widgets/media/MediaExpanded";
import { useMediaPill } from "../widgets/media/pill";
import type { YtDlpStatus } from "./api";
import { lyricsToggle } from "./lyricsToggle";
import { MusicSettings } from "./MusicSettings";
import { musicStore, SUGGEST_DELAY_MS } from "./musicStore";
import { playerStore } from "./player";
import { song } from "./testing";

const widget = boardWidget({ id: "m1", kind: "media" });
const installed: YtDlpStatus = { installed: "2026.11.20", latest: "2026.11.20", updateAvailable: false, busy: null, checkedAtMs: null };
const notInstalled: YtDlpStatus = { installed: null, latest: null, updateAvailable: false, busy: null, checkedAtMs: null };

const playerSnapshot = (extra: Partial<MediaSnapshot> = {}): MediaSnapshot =>
  mediaSnapshot({
    title: "Song 1",
    artist: "Artist 1",
    album: "",
    app: "YT Music",
    appId: null,
    site: "YouTube Music",
    positionMs: 6000,
    durationMs: 200_000,
    positionAtMs: Date.now(),
    canNext: false,
    ...extra,
  });

const lyrics = {
  synced: [
    { atMs: 1000, text: "Hello from the first line" },
    { atMs: 5000, text: "Now the second line is sung" },
    { atMs: 90_000, text: "Much later" },
  ],
  plain: null,
  instrumental: false,
};

let backEnd: ScriptedBackEnd;

async function flush() {
  for (let i = 0; i < 60; i++) await act(async () => {});
}

const button = (name: string) =>
  [...dom.container.querySelectorAll("button")].find((b) => b.getAttribute("aria-label") === name || b.textContent?.trim() === name);

function type(input: HTMLInputElement, text: string) {
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
  act(() => {
    setter.call(input, text);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

beforeEach(() => {
  backEnd = scriptedBackEnd();
  backEnd.on("music_recents", () => []);
  backEnd.on("music_favorites", () => []);
  backEnd.on("music_lyrics", () => lyrics);
  backEnd.on("media_get_app_icon", () => null);
  backEnd.on("music_suggest", () => ({ queries: ["daft punk", "daft punk live"], tracks: [song(9)] }));
  backEnd.on("music_search", (args) => ({ playlist: null, tracks: [song(1), song(2)], query: args.query }));
  musicStore.setState({ status: installed, query: "", results: null, suggestions: null, searched: null, view: "recent", tobriLyrics: false, error: null });
  playerStore.setState({ track: null, loading: null, error: null });
  mediaStore.setState({ snapshot: null, player: null, os: null });
  lyricsToggle.setState({ open: false });
});

afterEach(() => {
  vi.useRealTimers();
});

// After the hooks above: the root is made once they have run and unmounted before their clean-up.
const dom = domRoot();

describe("the expanded media view with the music player", () => {
  it("without the tool offers YT Music and shows no browse panel", async () => {
    musicStore.setState({ status: notInstalled });
    act(() => dom.root.render(<MediaExpanded widget={widget} />));
    expect(dom.container.querySelector(".media-expanded")!.className).toBe("media-expanded");
    expect(button("Play from YT Music…")).toBeDefined();
    expect(dom.container.querySelector(".music-browse")).toBeNull();
  });

  it("with the tool loads the lists, shows the tabs and their empty states", async () => {
    act(() => dom.root.render(<MediaExpanded widget={widget} />));
    await flush();
    expect(dom.container.querySelector(".media-expanded")!.className).toBe("media-expanded with-music");
    expect(button("Play from YT Music…")).toBeUndefined();
    expect(backEnd.commands().map((c) => c.cmd)).toEqual(expect.arrayContaining(["music_recents", "music_favorites"]));
    expect([...dom.container.querySelectorAll("[role=tab]")].map((t) => t.textContent)).toEqual(["Recently played", "For you", "Liked"]);
    expect(dom.container.textContent).toContain("Songs you play show up here.");
    act(() => button("Liked")!.click());
    await flush();
    expect(dom.container.textContent).toContain("Tap the heart on a song to keep it here.");
    backEnd.hold("music_for_you");
    act(() => button("For you")!.click());
    expect(dom.container.textContent).toContain("Finding songs for you…");
    expect(button("New picks")!.disabled).toBe(true);
  });

  it("suggests while typing, searches the highlighted suggestion on Enter and plays a result alone", async () => {
    vi.useFakeTimers();
    act(() => dom.root.render(<MediaExpanded widget={widget} />));
    const input = dom.container.querySelector<HTMLInputElement>("input[aria-label='Search YT Music']")!;
    expect(input.placeholder).toBe("Search, or paste a song or playlist link");
    type(input, "daft");
    expect(dom.container.querySelector(".music-heading")!.textContent).toBe("Press Enter to search");
    act(() => vi.advanceTimersByTime(SUGGEST_DELAY_MS));
    await flush();
    expect(dom.container.querySelector(".music-heading")!.textContent).toBe("Suggestions");
    expect([...dom.container.querySelectorAll(".music-query")].map((q) => q.textContent)).toEqual(["daft punk", "daft punk live"]);
    act(() => input.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowDown", bubbles: true })));
    act(() => input.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowDown", bubbles: true })));
    expect(dom.container.querySelector(".music-query.highlighted")!.textContent).toBe("daft punk live");
    act(() => dom.container.querySelector("form")!.dispatchEvent(new Event("submit", { bubbles: true, cancelable: true })));
    await flush();
    expect(backEnd.commands().filter((c) => c.cmd === "music_search").map((c) => c.args)).toEqual([{ query: "daft punk live" }]);
    expect(dom.container.querySelector(".music-heading")!.textContent).toBe("Songs");
    const rows = [...dom.container.querySelectorAll(".music-row")];
    expect(rows.map((r) => r.querySelector(".music-row-sub")!.textContent)).toEqual(["Artist 1 · 3:20", "Artist 2 · 3:20"]);
    backEnd.hold("music_play");
    act(() => (rows[1] as HTMLElement).click());
    await flush();
    expect(backEnd.held[0].args).toEqual({ track: song(2), fresh: false });
    expect(dom.container.querySelector(".music-row.current .music-row-title")!.textContent).toBe("Song 2");
    expect(dom.container.querySelector(".music-row.current .music-spin")).not.toBeNull();
    act(() => button("Clear search")!.click());
    expect(input.value).toBe("");
    expect(dom.container.querySelector("[role=tab]")).not.toBeNull();
  });

  it("lists a song twice without mixing the rows up, and Next goes on from the copy pressed", async () => {
    backEnd.on("music_search", () => ({ playlist: "Mix", tracks: [song(1), song(2), song(1), song(3)] }));
    const logged = vi.spyOn(console, "error");
    act(() => dom.root.render(<MediaExpanded widget={widget} />));
    const input = dom.container.querySelector<HTMLInputElement>("input[aria-label='Search YT Music']")!;
    type(input, "https://music.youtube.com/playlist?list=PLmix");
    act(() => dom.container.querySelector("form")!.dispatchEvent(new Event("submit", { bubbles: true, cancelable: true })));
    await flush();
    expect(dom.container.querySelector(".music-heading")!.textContent).toBe("Mix · 4 songs");
    const rows = [...dom.container.querySelectorAll(".music-row")];
    expect(rows.map((r) => r.querySelector(".music-row-title")!.textContent)).toEqual(["Song 1", "Song 2", "Song 1", "Song 3"]);
    expect(logged.mock.calls.filter((call) => String(call[0]).includes("same key"))).toEqual([]);
    logged.mockRestore();
    backEnd.hold("music_play");
    act(() => (rows[2] as HTMLElement).click());
    await flush();
    act(() => void playerStore.getState().control("next"));
    await flush();
    expect(backEnd.held.map((c) => (c.args.track as { title: string }).title)).toEqual(["Song 1", "Song 3"]);
  });

  it("shows the player extras and, with the lyrics toggle, the synced lines with the sung one marked", async () => {
    playerStore.setState({ track: song(1) });
    const snap = playerSnapshot();
    mediaStore.setState({ player: snap, snapshot: snap });
    act(() => dom.root.render(<MediaExpanded widget={widget} />));
    await flush();
    for (const label of ["Like", "Shuffle: off", "Repeat: off", "Mute", "Lyrics", "Play on…"]) expect(button(label), label).toBeDefined();
    act(() => button("Repeat: off")!.click());
    expect(button("Repeat: all")).toBeDefined();
    act(() => button("Repeat: all")!.click());
    expect(button("Repeat: this song")).toBeDefined();
    // The player publishes its own snapshot on every change; the test's stands in for a playing song.
    act(() => mediaStore.setState({ player: snap, snapshot: snap }));
    act(() => button("Lyrics")!.click());
    await flush();
    expect(button("Hide lyrics")).toBeDefined();
    expect(dom.container.querySelector(".music-browse")).toBeNull();
    const lines = [...dom.container.querySelectorAll(".music-line")];
    expect(lines.map((l) => l.textContent)).toEqual(lyrics.synced.map((l) => l.text));
    expect(dom.container.querySelector(".music-line.active")!.textContent).toBe("Now the second line is sung");
    expect(dom.container.textContent).toContain("Lyrics from LRCLIB");
    expect(backEnd.commands().filter((c) => c.cmd === "music_lyrics").map((c) => c.args)).toEqual([{ track: song(1) }]);
    playerStore.getState().cycleRepeat();
  });

  it.each([
    ["nothing found", null, "No lyrics found for this song."],
    ["an instrumental", { synced: [], plain: null, instrumental: true }, "Instrumental"],
    ["plain lyrics", { synced: [], plain: "One\n\nTwo", instrumental: false }, "One\u00a0Two"],
  ])("the lyrics view for %s", async (_case, answer, text) => {
    backEnd.on("music_lyrics", () => answer);
    const n = 20 + text.length;
    playerStore.setState({ track: song(n) });
    const snap = playerSnapshot({ title: "Song 3" });
    mediaStore.setState({ player: snap, snapshot: snap });
    lyricsToggle.setState({ open: true });
    act(() => dom.root.render(<MediaExpanded widget={widget} />));
    await flush();
    expect(dom.container.querySelector(".music-lyrics .music-scroll")!.textContent).toBe(text + "Lyrics from LRCLIB");
  });
});

function PillProbe() {
  const claim = useMediaPill([widget]);
  return <div data-width={claim?.width ?? "none"}>{claim?.node}</div>;
}

describe("the lyrics pill", () => {
  it("shows the line being sung and asks for a wider pill while the player's song plays", async () => {
    boardStore.setState({ widgets: [widget], disabledKinds: new Set() });
    playerStore.setState({ track: song(5) });
    musicStore.setState({ tobriLyrics: true });
    const snap = playerSnapshot({ positionMs: 500 });
    mediaStore.setState({ player: snap, snapshot: snap });
    act(() => dom.root.render(<PillProbe />));
    await flush();
    expect(dom.container.textContent).toBe("♪");
    const probe = dom.container.firstElementChild as HTMLElement;
    expect(Number(probe.dataset.width)).toBeGreaterThanOrEqual(260);
    const later = playerSnapshot({ positionMs: 1200 });
    act(() => mediaStore.setState({ player: later, snapshot: later }));
    expect(dom.container.textContent).toBe("Hello from the first line");
    act(() => musicStore.setState({ tobriLyrics: false }));
    expect(dom.container.textContent).toBe("Song 1 — Artist 1");
    expect(probe.dataset.width).toBe("none");
  });

  it("widens the pill only while its claim is the one shown", async () => {
    const timerWidget: BoardWidget = { ...widget, id: "t1", kind: "timer", col: 2 };
    boardStore.setState({ widgets: [widget, timerWidget], disabledKinds: new Set() });
    timerStore.setState({
      snapshot: { status: "paused", phase: "focus", durationMs: 1_500_000, remainingMs: 600_000, endsAtMs: null, finishedAtMs: null, focusMs: 0, rounds: 0, taskId: null },
    });
    playerStore.setState({ track: song(5) });
    musicStore.setState({ tobriLyrics: true });
    const snap = playerSnapshot({ positionMs: 1200 });
    mediaStore.setState({ player: snap, snapshot: snap });
    act(() => dom.root.render(<PillSlot idleMark={false} />));
    await flush();
    // The paused timer holds the pill: the lyrics wait, at the pill's own width.
    expect(dom.container.querySelector(".pill-slot")!.getAttribute("data-claim")).toBe("timer");
    expect(pillClaimStore.getState()).toEqual({ claimed: true, width: null });
    act(() => timerStore.setState({ snapshot: null }));
    await flush();
    expect(dom.container.querySelector(".pill-slot")!.getAttribute("data-claim")).toBe("media");
    expect(pillClaimStore.getState().width).toBeGreaterThanOrEqual(260);
    // The slot goes: its claim goes with it.
    dom.render(null);
    expect(pillClaimStore.getState()).toEqual({ claimed: false, width: null });
  });
});

describe("the YT Music settings section", () => {
  it("offers the tool when it is missing and takes the status the install answers", async () => {
    backEnd.on("music_status", () => notInstalled);
    backEnd.on("music_get_tobri_lyrics", () => false);
    backEnd.on("music_install", () => ({ ...installed, checkedAtMs: new Date(2026, 11, 14, 9, 5).getTime() }));
    act(() => dom.root.render(<MusicSettings />));
    await flush();
    expect(dom.container.textContent).toContain("Downloads yt-dlp (about 25 MB).");
    act(() => button("Get YT Music")!.click());
    await flush();
    expect(dom.container.textContent).toContain("yt-dlp 2026.11.20");
    expect(dom.container.textContent).toContain("Up to date (checked at 9:05). Also checked on every search and play.");
    expect(button("Check for updates")).toBeDefined();
    expect(button("Remove")).toBeDefined();
    expect(dom.container.querySelector("input[aria-label='Lyrics on the tobri']")).not.toBeNull();
  });

  it("offers an update when one is available and shows a failure as a note", async () => {
    backEnd.on("music_status", () => ({ ...installed, latest: "2026.12.01", updateAvailable: true }));
    backEnd.on("music_get_tobri_lyrics", () => false);
    backEnd.on("music_update", () => {
      throw { kind: "invalidState", message: "Couldn't reach GitHub. Check your connection and try again." };
    });
    act(() => dom.root.render(<MusicSettings />));
    await flush();
    expect(dom.container.textContent).toContain("Version 2026.12.01 is available.");
    act(() => button("Update to 2026.12.01")!.click());
    await flush();
    expect(dom.container.querySelector("[role=alert]")!.textContent).toBe("Couldn't reach GitHub. Check your connection and try again.");
  });
});
