// The music player in the panel page, in Chromium against the real binary on
// the headless backend. Local fakes stand in for the outside services: the YT
// Music web API (TOBRI_YTMUSIC_URL), LRCLIB (TOBRI_LRCLIB_URL) and GitHub's
// release API and downloads (TOBRI_GITHUB_API_URL, TOBRI_GITHUB_URL), which
// hand out a fake yt-dlp script whose stream addresses are on googlevideo.com.
// Chromium's request routing answers those stream addresses (and the art
// addresses) with loopback bytes, so the page's real policy is what is tested.
// The player searches, plays, seeks, shows the synced line, follows its up-next
// list, records the song as recently played, and the media tile and the pill
// mirror it. Screenshots land in TOBRI_SCREENSHOT_DIR (default: ./screenshots).
//
//   TOBRI_BINARY=build/release/desktop/tobri-galdrum node --test web/tests/browser/music.test.mjs
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { createServer } from "node:http";
import { mkdir } from "node:fs/promises";
import { join, resolve } from "node:path";
import { after, before, test } from "node:test";
import {
  assertMenuInPanel,
  callAs,
  launchBrowser,
  openMain as openMainPage,
  SETTLE,
  shownMenu,
  startApp,
  panelAtRest as waitForPanel,
} from "./harness.mjs";
import { coverPng } from "./images.mjs";

const SHOTS = resolve(process.env.TOBRI_SCREENSHOT_DIR || "screenshots");
/** Request bodies the fakes read are small; anything larger is refused. */
const BODY_LIMIT = 64 * 1024;

const TAG = "2026.11.20";
const SONGS = [
  { videoId: "MCtyJNd3pBM", title: "Midnight City", artist: "M83", length: "4:03", colours: [[92, 36, 170], [236, 72, 120]] },
  { videoId: "dgcU0WAnBxA", title: "Wait", artist: "M83", length: "5:43", colours: [[20, 120, 160], [60, 220, 180]] },
  { videoId: "e5MAg_yWsq8", title: "Outro", artist: "M83", length: "4:07", colours: [[200, 120, 20], [240, 200, 80]] },
  { videoId: "8xSP1_bS1ms", title: "Reunion", artist: "M83", length: "3:45", colours: [[40, 40, 60], [120, 130, 200]] },
];
const LRC = [
  "[00:00.00]",
  "[00:01.00] Waiting in a car",
  "[00:03.00] Waiting for a ride in the dark",
  "[00:06.00] The night city grows",
  "[00:09.00] Look and see her eyes, they glow",
  "[00:12.00] Waiting in a car",
  "[00:15.00] Waiting for the right time",
].join("\n");


/** A quiet mono WAV tone of the given length, the stream every song plays. */
function toneWav(seconds) {
  const rate = 8000;
  const n = rate * seconds;
  const b = Buffer.alloc(44 + n * 2);
  b.write("RIFF", 0);
  b.writeUInt32LE(36 + n * 2, 4);
  b.write("WAVEfmt ", 8);
  b.writeUInt32LE(16, 16);
  b.writeUInt16LE(1, 20);
  b.writeUInt16LE(1, 22);
  b.writeUInt32LE(rate, 24);
  b.writeUInt32LE(rate * 2, 28);
  b.writeUInt16LE(2, 32);
  b.writeUInt16LE(16, 34);
  b.write("data", 36);
  b.writeUInt32LE(n * 2, 40);
  for (let i = 0; i < n; i++) b.writeInt16LE(Math.round(Math.sin((i * 2 * Math.PI * 330) / rate) * 1200), 44 + i * 2);
  return b;
}
const STREAM = toneWav(40);

/** The fake tool: prints a googlevideo address for the song it is asked about. */
const FAKE_YTDLP = `#!/bin/sh
for arg in "$@"; do last="$arg"; done
case "$last" in
  *watch\\?v=*) id="\${last##*v=}" ;;
  *) echo "ERROR: unsupported" >&2; exit 2 ;;
esac
echo "https://rr4---sn-fake.googlevideo.com/videoplayback?expire=$(( $(date +%s) + 21600 ))&id=$id&mime=audio%2Fmp4"
`;

const runs = (...texts) => ({ runs: texts.map((text) => ({ text })) });
const artOf = (song) => `https://lh3.googleusercontent.com/${song.videoId}=w120-h120-l90-rj`;

function searchRow(song) {
  return {
    musicResponsiveListItemRenderer: {
      playlistItemData: { videoId: song.videoId },
      flexColumns: [
        { musicResponsiveListItemFlexColumnRenderer: { text: runs(song.title) } },
        { musicResponsiveListItemFlexColumnRenderer: { text: runs("Song", " • ", song.artist, " • ", song.length) } },
      ],
      thumbnail: { musicThumbnailRenderer: { thumbnail: { thumbnails: [{ url: artOf(song) }] } } },
    },
  };
}

function queueItem(song) {
  return {
    playlistPanelVideoRenderer: {
      videoId: song.videoId,
      title: runs(song.title),
      shortBylineText: runs(song.artist),
      lengthText: runs(song.length),
      thumbnail: { thumbnails: [{ url: artOf(song) }] },
    },
  };
}

/** Answers of the YT Music web API the app asks for. */
function musicApiAnswer(path, body) {
  if (path === "/youtubei/v1/search") {
    const query = String(body.query ?? "").toLowerCase();
    const found = query.includes("midnight") ? [SONGS[0]] : SONGS;
    return {
      contents: {
        tabbedSearchResultsRenderer: {
          tabs: [{ tabRenderer: { content: { sectionListRenderer: { contents: [{ musicShelfRenderer: { contents: found.map(searchRow) } }] } } } }],
        },
      },
    };
  }
  if (path === "/youtubei/v1/music/get_search_suggestions") {
    const input = String(body.input ?? "");
    return {
      contents: [
        {
          searchSuggestionsSectionRenderer: {
            contents: [
              { searchSuggestionRenderer: { suggestion: runs(`${input} city`) } },
              { searchSuggestionRenderer: { suggestion: runs(`${input} city m83`) } },
            ],
          },
        },
        { searchSuggestionsSectionRenderer: { contents: [searchRow(SONGS[0])] } },
      ],
    };
  }
  if (path === "/youtubei/v1/next") {
    return {
      contents: {
        singleColumnMusicWatchNextResultsRenderer: {
          tabbedRenderer: {
            watchNextTabbedResultsRenderer: {
              tabs: [
                {
                  tabRenderer: {
                    content: { musicQueueRenderer: { content: { playlistPanelRenderer: { contents: SONGS.map(queueItem) } } } },
                  },
                },
              ],
            },
          },
        },
      },
    };
  }
  return null;
}

/** Reads a request body up to the limit; null when it is larger. */
function readBody(request) {
  return new Promise((resolve, reject) => {
    const parts = [];
    let size = 0;
    request.on("data", (part) => {
      size += part.length;
      if (size > BODY_LIMIT) {
        request.destroy();
        resolve(null);
      } else parts.push(part);
    });
    request.on("end", () => resolve(Buffer.concat(parts).toString("utf8")));
    request.on("error", reject);
  });
}

/** One loopback server for the three outside services; `requests` records what came. */
async function startFakes() {
  const requests = [];
  const script = Buffer.from(FAKE_YTDLP);
  const sums = `${createHash("sha256").update(script).digest("hex")}  yt-dlp_linux\n${"0".repeat(64)}  yt-dlp.exe\n`;
  let base = "";
  const server = createServer(async (request, response) => {
    const url = new URL(request.url, "http://127.0.0.1");
    const body = await readBody(request);
    requests.push({ method: request.method, path: url.pathname, query: Object.fromEntries(url.searchParams) });
    const json = (status, value) => {
      response.writeHead(status, { "Content-Type": "application/json" });
      response.end(JSON.stringify(value));
    };
    if (body === null) return json(413, { error: "too large" });
    if (url.pathname.startsWith("/ytmusic/")) {
      const answer = musicApiAnswer(url.pathname.slice("/ytmusic".length), JSON.parse(body || "{}"));
      return answer ? json(200, answer) : json(404, {});
    }
    if (url.pathname === "/lrclib/api/get") {
      if (url.searchParams.get("track_name") !== "Midnight City") return json(404, { message: "not found" });
      return json(200, { syncedLyrics: LRC, plainLyrics: "Waiting in a car", instrumental: false });
    }
    if (url.pathname === "/lrclib/api/search") return json(200, []);
    if (url.pathname === "/github-api/repos/yt-dlp/yt-dlp/releases/latest") {
      const download = `${base}/github/yt-dlp/yt-dlp/releases/download/${TAG}`;
      return json(200, {
        tag_name: TAG,
        assets: [
          { name: "yt-dlp_linux", browser_download_url: `${download}/yt-dlp_linux` },
          { name: "SHA2-256SUMS", browser_download_url: `${download}/SHA2-256SUMS` },
        ],
      });
    }
    if (url.pathname === `/github/yt-dlp/yt-dlp/releases/download/${TAG}/yt-dlp_linux`) {
      response.writeHead(200, { "Content-Type": "application/octet-stream" });
      return response.end(script);
    }
    if (url.pathname === `/github/yt-dlp/yt-dlp/releases/download/${TAG}/SHA2-256SUMS`) {
      response.writeHead(200, { "Content-Type": "text/plain" });
      return response.end(sums);
    }
    json(404, {});
  });
  await new Promise((ready) => server.listen(0, "127.0.0.1", ready));
  base = `http://127.0.0.1:${server.address().port}`;
  return { base, requests, close: () => new Promise((done) => server.close(done)) };
}

/** Answers stream and art addresses from loopback bytes, with byte ranges for seeking. */
async function routeOutsideMedia(context) {
  await context.route("https://*.googlevideo.com/**", (route) => {
    const range = /bytes=(\d+)-(\d*)/.exec(route.request().headers()["range"] ?? "");
    const headers = { "Content-Type": "audio/wav", "Accept-Ranges": "bytes" };
    if (!range) return route.fulfill({ status: 200, headers, body: STREAM });
    const from = Math.min(Number(range[1]), STREAM.length - 1);
    const to = range[2] ? Math.min(Number(range[2]), STREAM.length - 1) : STREAM.length - 1;
    return route.fulfill({
      status: 206,
      headers: { ...headers, "Content-Range": `bytes ${from}-${to}/${STREAM.length}` },
      body: STREAM.subarray(from, to + 1),
    });
  });
  await context.route("https://lh3.googleusercontent.com/**", (route) => {
    const song = SONGS.find((s) => route.request().url().includes(s.videoId)) ?? SONGS[0];
    // As the art host does, the images may be read across origins.
    return route.fulfill({
      status: 200,
      headers: { "Content-Type": "image/png", "Access-Control-Allow-Origin": "*" },
      body: coverPng(96, ...song.colours),
    });
  });
}

let fakes;
let app;
let browser;
let page;
let secret;
let errors;
let appearance;
let call;
let media;

const callRaw = (cmd, args = {}) => callAs(page, secret, cmd, args);

/** Opens window main's page in a fresh tab; the tests drive that tab. */
async function openMain() {
  ({ page, secret, errors, appearance, call } = await openMainPage(app, browser));
}

before(async () => {
  await mkdir(SHOTS, { recursive: true });
  fakes = await startFakes();
  app = await startApp(process.env.TOBRI_BINARY, {
    env: {
      TOBRI_YTMUSIC_URL: `${fakes.base}/ytmusic/`,
      TOBRI_LRCLIB_URL: `${fakes.base}/lrclib`,
      TOBRI_GITHUB_API_URL: `${fakes.base}/github-api`,
      TOBRI_GITHUB_URL: `${fakes.base}/github`,
    },
  });
  browser = await launchBrowser();
  await routeOutsideMedia(browser.context);
  await openMain();
  media = await call("widgets_add", { kind: "media", pluginId: null, page: null });
  await page.close();
  await openMain();
});

after(async () => {
  await browser?.close();
  await app?.stop();
  await fakes?.close();
});

const tile = () => page.locator(`.board-grid > .tile[data-widget="${media.id}"]`);
const view = () => page.locator(".media-expanded");
/** The player's playback position, as the expanded view's progress bar shows it. */
const shownPositionMs = async () => Number(await view().getByRole("progressbar", { name: "Playback position" }).getAttribute("aria-valuenow"));

const panelAtRest = () => waitForPanel(page, appearance);

test("without the tool the music commands ask for it and the media view offers it", async () => {
  const status = await call("music_status");
  assert.equal(status.installed, null);
  for (const [cmd, args] of [
    ["music_search", { query: "midnight" }],
    ["music_suggest", { query: "mid" }],
    ["music_radio", { videoId: SONGS[0].videoId }],
    ["music_play", { track: { videoId: SONGS[0].videoId, title: "Midnight City", artist: "M83" }, fresh: false }],
    ["music_for_you", { fresh: false }],
  ]) {
    const answer = await callRaw(cmd, args);
    assert.equal(answer.ok, false, cmd);
    assert.equal(answer.error.kind, "invalidState", cmd);
    assert.equal(answer.error.message, "Get YT Music in Settings → Media first.", cmd);
  }
  await call("shell_peek");
  await call("shell_pin");
  await page.getByRole("group", { name: "Board pages" }).getByRole("button", { name: `Page ${media.page + 1}` }).click();
  await tile().getByText("Nothing playing").click();
  await view().getByRole("button", { name: "Play from YT Music…" }).waitFor(SETTLE);
  assert.equal(await page.locator(".media-expanded.with-music").count(), 0);
});

test("installing the tool reaches the open page, which then shows the browse panel", async () => {
  const status = await call("music_install");
  assert.equal(status.installed, TAG);
  // "music://status" tells the page; it loads the (empty) recently played list.
  await page.locator(".media-expanded.with-music").waitFor(SETTLE);
  await view().getByText("Songs you play show up here.").waitFor(SETTLE);
  assert.equal(await view().getByRole("button", { name: "Play from YT Music…" }).count(), 0);
  await panelAtRest();
  await page.locator(".stage-panel").screenshot({ path: join(SHOTS, "music-browse-empty.png") });
});

test("typing suggests, Enter searches, and a result plays from a googlevideo stream", async () => {
  const box = view().getByRole("textbox", { name: "Search YT Music" });
  await box.fill("midnight");
  await view().locator(".music-heading", { hasText: "Suggestions" }).waitFor(SETTLE);
  await view().getByRole("button", { name: "midnight city m83", exact: true }).waitFor(SETTLE);
  await page.locator(".stage-panel").screenshot({ path: join(SHOTS, "music-suggestions.png") });
  await box.press("Enter");
  await view().locator(".music-heading", { hasText: "Songs" }).waitFor(SETTLE);
  const row = view().locator(".music-row", { hasText: "Midnight City" });
  await row.getByText("M83 · 4:03").waitFor(SETTLE);
  await row.click();

  // The player's own snapshot is shown, and the song plays on.
  await view().locator(".media-title", { hasText: "Midnight City" }).waitFor(SETTLE);
  await view().getByRole("button", { name: "Pause", exact: true }).waitFor(SETTLE);
  await page.waitForFunction(
    () => Number(document.querySelector(".media-expanded [role=progressbar]")?.getAttribute("aria-valuenow")) >= 1000,
    null,
    SETTLE,
  );
  const streams = await page.evaluate(() => performance.getEntriesByType("resource").map((e) => e.name).filter((n) => n.includes("googlevideo.com")));
  assert.ok(streams.some((n) => n.includes(`id=${SONGS[0].videoId}`)), JSON.stringify(streams));
  // Up next came from the music API's queue of this song: Next is enabled.
  await page.waitForFunction(() => !document.querySelector(".media-expanded button[aria-label='Next']")?.disabled, null, SETTLE);
  assert.ok(fakes.requests.some((r) => r.path === "/ytmusic/youtubei/v1/next"));
  await page.evaluate(() => document.activeElement?.blur());
  await page.locator(".stage-panel").screenshot({ path: join(SHOTS, "music-playing.png") });
});

test("the lyrics view marks the sung line, and pressing a line seeks to it", async () => {
  await view().getByRole("button", { name: "Lyrics", exact: true }).click();
  await view().locator(".music-lyrics .music-heading", { hasText: "Lyrics" }).waitFor(SETTLE);
  await view().locator(".music-line.active").waitFor(SETTLE);
  await view().getByText("Lyrics from LRCLIB").waitFor(SETTLE);
  const lookup = fakes.requests.find((r) => r.path === "/lrclib/api/get");
  assert.deepEqual([lookup.query.track_name, lookup.query.artist_name], ["Midnight City", "M83"]);

  await view().locator(".music-line", { hasText: "Look and see her eyes, they glow" }).click();
  await page.waitForFunction(
    () => document.querySelector(".music-line.active")?.textContent === "Look and see her eyes, they glow",
    null,
    SETTLE,
  );
  assert.ok((await shownPositionMs()) >= 9000);
  await page.waitForFunction(() => !document.querySelector(".media-expanded button[aria-label='Pause']")?.disabled, null, SETTLE);
  await page.evaluate(() => document.activeElement?.blur());
  // The pointer leaves the lines, so the picture shows no hovered line.
  const panel = await page.locator(".stage-panel").boundingBox();
  await page.mouse.move(panel.x + 4, panel.y + panel.height - 4);
  await page.locator(".stage-panel").screenshot({ path: join(SHOTS, "music-lyrics.png") });
  await view().getByRole("button", { name: "Hide lyrics" }).click();
});

test("the played song is recently played, and Next plays the song up next", async () => {
  await view().getByRole("button", { name: "Clear search" }).click();
  await view().getByRole("tab", { name: "Recently played" }).waitFor(SETTLE);
  await view().locator(".music-row", { hasText: "Midnight City" }).waitFor(SETTLE);
  const recents = await call("music_recents");
  assert.equal(recents[0].videoId, SONGS[0].videoId);

  // A song played alone is a radio: its up-next list is the music API's, in that order.
  for (const song of [SONGS[1], SONGS[2]]) {
    await page.waitForFunction(() => !document.querySelector(".media-expanded button[aria-label='Next']")?.disabled, null, SETTLE);
    await view().getByRole("button", { name: "Next", exact: true }).click();
    await view().locator(".media-title", { hasText: song.title }).waitFor(SETTLE);
    await view().getByRole("button", { name: "Pause", exact: true }).waitFor(SETTLE);
    await view().locator(".music-row.current", { hasText: song.title }).waitFor(SETTLE);
  }
  const played = (await call("music_recents")).map((row) => row.videoId);
  assert.deepEqual(played.slice(0, 3), [SONGS[2].videoId, SONGS[1].videoId, SONGS[0].videoId]);
});

test("liking the playing song lists it under Liked, and unliking takes it off", async () => {
  const extras = view().locator(".media-now");
  await extras.getByRole("button", { name: "Like", exact: true }).click();
  await extras.getByRole("button", { name: "Remove from liked", exact: true }).waitFor(SETTLE);
  await view().getByRole("tab", { name: "Liked" }).click();
  await view().locator(".music-row.current", { hasText: SONGS[2].title }).waitFor(SETTLE);
  const liked = await call("music_favorites");
  assert.deepEqual(
    liked.map((row) => [row.videoId, row.title, row.artist]),
    [[SONGS[2].videoId, SONGS[2].title, SONGS[2].artist]],
  );
  await page.evaluate(() => document.activeElement?.blur());
  await page.locator(".stage-panel").screenshot({ path: join(SHOTS, "music-liked.png") });

  await extras.getByRole("button", { name: "Remove from liked", exact: true }).click();
  await view().getByText("Tap the heart on a song to keep it here.").waitFor(SETTLE);
  assert.deepEqual(await call("music_favorites"), []);
  await view().getByRole("tab", { name: "Recently played" }).click();
});

test("Play on… lists the outputs in a menu that takes the focus and stays inside the panel", async () => {
  await view().locator(".media-now").getByRole("button", { name: "Play on…", exact: true }).click();
  const shown = await shownMenu(page);
  assert.ok(shown.count >= 1, "at least the system default output");
  assert.equal(shown.focused, 0, "the first output holds the focus");
  assertMenuInPanel(shown);
  await page.keyboard.press("Escape");
  await page.waitForSelector('[role="menu"]', { state: "detached", ...SETTLE });
  assert.equal((await call("shell_get_state")).expanded, true, "Escape closed the menu, not the panel");
  await view().waitFor(SETTLE);
});

test("the media tile and the pill mirror the player, the pill with the sung line when lyrics are on", async () => {
  await view().locator(".music-row", { hasText: "Midnight City" }).click();
  await view().locator(".media-title", { hasText: "Midnight City" }).waitFor(SETTLE);
  await view().getByRole("button", { name: "Pause", exact: true }).waitFor(SETTLE);
  await page.getByRole("button", { name: "Back to widgets (Esc)" }).click();
  await tile().locator(".media-title", { hasText: "Midnight City" }).waitFor(SETTLE);
  await tile().getByRole("button", { name: "Pause", exact: true }).waitFor(SETTLE);
  // The tile takes its tint from the song's art.
  await tile().locator(".album-tint").waitFor({ state: "attached", ...SETTLE });
  await panelAtRest();
  await tile().screenshot({ path: join(SHOTS, "music-tile.png") });

  // Collapsed, the pill names the song; the setting's event reaches the page,
  // and the pill widens for the line being sung.
  await call("shell_collapse");
  const claim = page.locator('.pill-slot[data-claim="media"]');
  await claim.getByText("Midnight City — M83").waitFor(SETTLE);
  await page.waitForSelector(".stage-panel", { state: "detached", ...SETTLE });
  await call("music_set_tobri_lyrics", { on: true });
  await claim.locator(".pill-lyrics").waitFor(SETTLE);
  const sung = LRC.split("\n").map((line) => line.slice(10).trim() || "♪");
  assert.ok(sung.includes(await claim.locator(".pill-media-text").innerText()));
  // The song plays on into its sung lines.
  await page.waitForFunction(
    (lines) => lines.includes(document.querySelector('.pill-slot[data-claim="media"] .pill-media-text')?.textContent),
    sung.filter((line) => line !== "♪"),
    SETTLE,
  );
  await page.waitForFunction(
    (width) => (document.querySelector(".stage-pill")?.getBoundingClientRect().width ?? 0) >= Math.min(260, width),
    appearance.layout.panelWidth,
    SETTLE,
  );
  const pill = await page.locator(".stage-pill").boundingBox();
  await page.screenshot({
    path: join(SHOTS, "music-pill.png"),
    clip: { x: Math.max(0, pill.x - 24), y: 0, width: pill.width + 48, height: pill.y + pill.height + 24 },
  });
  assert.deepEqual(errors, []);
});
