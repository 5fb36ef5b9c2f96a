// The media widget in the panel page, in Chromium against the real binary on
// the headless backend: the fake media sessions (the control interface's
// /control/media) play a song, the media tile shows its title, artist and art,
// its buttons reach the playing app, and the collapsed pill shows the song.
// Screenshots of the tile, the expanded view and the pill land in
// TOBRI_SCREENSHOT_DIR (default: ./screenshots).
//
//   TOBRI_BINARY=build/release/desktop/tobri-galdrum node --test web/tests/browser/media.test.mjs
import assert from "node:assert/strict";
import { mkdir } from "node:fs/promises";
import { join, resolve } from "node:path";
import { after, before, test } from "node:test";
import { SETTLE, launchBrowser, openMain as openMainPage, startApp, panelAtRest as waitForPanel } from "./harness.mjs";
import { coverPng } from "./images.mjs";

const SHOTS = resolve(process.env.TOBRI_SCREENSHOT_DIR || "screenshots");

let app;
let browser;
let page;
let errors;
let appearance;
let call;
let media;


const SONG = {
  id: "player-1",
  appId: "vlc",
  title: "Midnight City",
  artist: "M83",
  album: "Hurry Up, We're Dreaming",
  playback: "playing",
  timeline: { startUs: 0, endUs: 243_000_000, positionUs: 61_000_000, positionAtMs: null },
  canPlayPause: true,
  canNext: true,
  canPrevious: true,
  art: { contentType: "image/png", base64: coverPng(192, [92, 36, 170], [236, 72, 120]).toString("base64") },
};

/** Opens window main's page in a fresh tab at the window's size. */
async function openMain() {
  ({ page, errors, call, appearance } = await openMainPage(app, browser));
}

before(async () => {
  await mkdir(SHOTS, { recursive: true });
  app = await startApp(process.env.TOBRI_BINARY);
  browser = await launchBrowser();
  await openMain();
  // A media widget on the board (the default board fills the first page, so
  // it lands on the second), then the page again so that it starts with it.
  media = await call("widgets_add", { kind: "media", pluginId: null, page: null });
  await page.close();
  await openMain();
});

after(async () => {
  await browser?.close();
  await app?.stop();
});

const tile = () => page.locator(`.board-grid > .tile[data-widget="${media.id}"]`);

const panelAtRest = () => waitForPanel(page, appearance);

/** Waits for the fake's state to reach a condition (bounded, polled). */
async function until(check) {
  for (let i = 0; i < 300; i++) {
    const state = await app.control("GET", "/control/media");
    if (check(state)) return state;
    await page.waitForTimeout(50);
  }
  assert.fail("the media sessions never reached the expected state");
}

test("with nothing playing the tile says so, and the page asks the back end for media updates", async () => {
  await call("shell_peek");
  await call("shell_pin");
  await page.getByRole("group", { name: "Board pages" }).getByRole("button", { name: `Page ${media.page + 1}` }).click();
  await tile().getByText("Nothing playing").waitFor(SETTLE);
  await until((state) => state.watching === true);
  await panelAtRest();
  await tile().screenshot({ path: join(SHOTS, "media-tile-empty.png") });
});

test("a song from another app shows in the tile with its art, and the tile's buttons reach that app", async () => {
  await app.control("POST", "/control/media/sessions", { sessions: [SONG], current: SONG.id });
  await tile().locator(".media-title", { hasText: "Midnight City" }).waitFor(SETTLE);
  await tile().locator(".media-artist", { hasText: "M83" }).waitFor(SETTLE);
  const art = tile().locator("img.media-art");
  await art.waitFor(SETTLE);
  assert.match(await art.getAttribute("src"), /^data:image\/png;base64,/);
  await page.waitForFunction((el) => el.complete && el.naturalWidth > 0, await art.elementHandle(), SETTLE);
  // The album tint comes from the art's average colour.
  await tile().locator(".album-tint").waitFor(SETTLE);

  await panelAtRest();
  await page.evaluate(() => document.activeElement?.blur());
  await tile().screenshot({ path: join(SHOTS, "media-tile.png") });

  for (const [label, action] of [
    ["Pause", "playPause"],
    ["Next", "next"],
    ["Previous", "previous"],
  ]) {
    const before = (await app.control("GET", "/control/media")).controls.length;
    await tile().getByRole("button", { name: label, exact: true }).click();
    const state = await until((s) => s.controls.length > before);
    assert.deepEqual(state.controls.at(-1), { session: SONG.id, action });
  }
  // The clicks went to the buttons, not to the tile: the board still shows.
  await tile().waitFor(SETTLE);
  assert.deepEqual(errors, []);
});

test("the tile fits its layout to its size: play/pause alone when small, the art on top when tall", async () => {
  for (const [rect, layout] of [
    [{ col: 0, row: 0, w: 2, h: 3 }, "compact"],
    [{ col: 0, row: 0, w: 4, h: 6 }, "stack"],
    [{ col: 0, row: 0, w: 6, h: 3 }, "strip"],
  ]) {
    await call("widgets_set_layout", { id: media.id, rect });
    // As another window that changed the board would tell this page.
    await call("plugin:event|emit", { event: "sync://changed", payload: { area: "board", from: "media-test" } });
    await tile().locator(`.media-body.layout-${layout}`).waitFor(SETTLE);
    await page.waitForFunction(
      ({ id, rect }) => {
        const grid = document.querySelector(".board-grid")?.getBoundingClientRect();
        const t = document.querySelector(`.board-grid > .tile[data-widget="${id}"]`)?.getBoundingClientRect();
        return !!grid && !!t && Math.abs(t.height / grid.height - rect.h / 6) < 0.05 && Math.abs(t.width / grid.width - rect.w / 12) < 0.05;
      },
      { id: media.id, rect },
      SETTLE,
    );
    await tile().locator(".media-title, .media-body.layout-compact").first().waitFor(SETTLE);
    const buttons = await tile().locator(".media-controls").getByRole("button").evaluateAll((els) => els.map((e) => e.getAttribute("aria-label")).filter(Boolean));
    if (layout === "compact") assert.deepEqual(buttons, ["Pause"]);
    else assert.deepEqual(buttons, ["Previous", "Pause", "Next"]);
    if (layout !== "strip") await tile().screenshot({ path: join(SHOTS, `media-tile-${layout}.png`) });
  }
});

test("the expanded view shows the song with its album and big controls", async () => {
  // A click on the tile (away from its buttons) opens it.
  await tile().locator(".media-title").click();
  const view = page.locator(".media-expanded");
  await view.locator(".media-title", { hasText: "Midnight City" }).waitFor(SETTLE);
  await view.getByText("Hurry Up, We're Dreaming").waitFor(SETTLE);
  await view.getByRole("progressbar", { name: "Playback position" }).waitFor(SETTLE);
  await view.getByRole("button", { name: "Play from YT Music…" }).waitFor(SETTLE);
  await page.waitForFunction(() => getComputedStyle(document.querySelector(".panel-view")).opacity === "1", null, SETTLE);
  await page.locator(".stage-panel").screenshot({ path: join(SHOTS, "media-expanded.png") });
  await page.getByRole("button", { name: "Back to widgets (Esc)" }).click();
  await tile().waitFor(SETTLE);
});

test("while collapsed the pill shows the song that plays, and gives it up when it pauses", async () => {
  await call("shell_collapse");
  const claim = page.locator('.pill-slot[data-claim="media"]');
  await claim.getByText("Midnight City — M83").waitFor(SETTLE);
  await page.waitForSelector(".stage-panel", { state: "detached", ...SETTLE });
  await page.waitForFunction(() => getComputedStyle(document.querySelector(".stage-pill")).opacity === "1", null, SETTLE);
  const pill = await page.locator(".stage-pill").boundingBox();
  const margin = 24;
  await page.screenshot({
    path: join(SHOTS, "media-pill.png"),
    clip: {
      x: Math.max(0, pill.x - margin),
      y: 0,
      width: pill.width + 2 * margin,
      height: pill.y + pill.height + margin,
    },
  });

  await app.control("POST", "/control/media/sessions", { sessions: [{ ...SONG, playback: "paused" }], current: SONG.id });
  await page.waitForSelector('.pill-slot[data-claim="media"]', { state: "detached", ...SETTLE });
  assert.deepEqual(errors, []);
});
