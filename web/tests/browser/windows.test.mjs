// Eight of the app's windows open side by side in one Chromium profile (the
// panel, the settings and six pinned widgets), against the real binary on the
// headless backend (on its test clock, which the pins' drags run on): every page loads and renders, its
// first command call is answered, an event reaches all eight, and a call from
// the last page is answered, all while every page holds its events
// connection. A browser keeps at most six HTTP/1.1 connections per host and
// profile, and all the app's pages share one host: a page whose events held
// one of them until they ended (a long poll) would leave the seventh page's
// load and calls waiting for an events connection to end. Each page is saved
// as a PNG in TOBRI_SCREENSHOT_DIR (default: ./screenshots).
//
//   TOBRI_BINARY=build/release/desktop/tobri-galdrum node --test web/tests/browser/windows.test.mjs
import assert from "node:assert/strict";
import { mkdir } from "node:fs/promises";
import { join, resolve } from "node:path";
import { after, before, test } from "node:test";
import { SETTLE, callAs, checkedCall, launchBrowser, newTab, startApp } from "./harness.mjs";

const SHOTS = resolve(process.env.TOBRI_SCREENSHOT_DIR || "screenshots");
const PROBE_EVENT = "test://windows";

let app;
let browser;

before(async () => {
  await mkdir(SHOTS, { recursive: true });
  app = await startApp(process.env.TOBRI_BINARY, { env: { TOBRI_TEST_CLOCK: "1" } });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await app?.stop();
});

const isEvents = (url) => new URL(url).pathname === "/__tobri/events";
const isCall = (url) => new URL(url).pathname === "/__tobri/ipc";
const advance = (ms) => app.control("POST", "/control/clock/advance", { ms });

/** Drags a widget out of the panel (a call from `page`) and lets it go at x, y: the app opens its window. */
async function pin(page, secret, widget, x, y) {
  const label = `pin-${widget.id}`;
  await app.control("POST", "/control/desktop/pointer", { x, y, primaryDown: true });
  const draggedOut = callAs(page, secret, "pins_drag_out", { id: widget.id, grab: { w: 300, h: 260, x: 150, y: 8 } });
  const windowOpen = async () => (await app.windowEntry(label))?.visible === true;
  for (let i = 0; i < 500 && !(await windowOpen()); i++) await advance(8);
  assert.ok(await windowOpen(), `${label} opened`);
  await app.control("POST", "/control/desktop/pointer", { x, y, primaryDown: false });
  for (let i = 0; i < 500; i++) {
    const answer = await Promise.race([draggedOut, advance(8).then(() => null)]);
    if (answer) {
      assert.ok(answer.ok, JSON.stringify(answer.error));
      return label;
    }
  }
  assert.fail(`${label} was never pinned`);
}

test("eight of the app's windows work side by side in one browser profile", async () => {
  // Every events connection of every page that ended, in the order seen:
  // none may end while the pages load and call.
  const ended = [];
  const pages = [];

  /**
   * Opens a window's page in a tab of its own at the window's size (or the
   * size given); answers once its first call was answered and it shows `rendered`.
   */
  async function openPage({ label, url, rendered, size }) {
    const entry = url ? await app.openWindow(label, url) : await app.windowEntry(label);
    const { width, height } = size ?? entry;
    const tab = await newTab(browser);
    const opened = { label, ...tab, secret: entry.secret, streams: [] };
    tab.page.on("websocket", (socket) => {
      if (!isEvents(socket.url())) return;
      opened.streams.push(socket);
      socket.on("close", () => ended.push(`${label}: its events stream closed`));
    });
    // The events of a page that polls, seen the same way.
    const pollEnded = (request) => {
      if (isEvents(request.url())) ended.push(`${label}: an events poll ended`);
    };
    tab.page.on("requestfinished", pollEnded);
    tab.page.on("requestfailed", pollEnded);
    const firstCall = tab.page.waitForRequest((request) => isCall(request.url()), SETTLE);
    await tab.page.setViewportSize({ width, height });
    await tab.page.goto(entry.openUrl, { waitUntil: "load" });
    const answer = await (await firstCall).response();
    assert.equal(answer?.status(), 200, `${label}'s first call`);
    assert.deepEqual(ended, [], `${label} (page ${pages.length + 1}): its first call was answered only once events connections had ended`);
    await tab.page.locator(rendered).first().waitFor({ state: "visible", ...SETTLE });
    pages.push(opened);
    return opened;
  }

  // The panel at its window's size, as the app lays it out.
  const main = await openPage({ label: "main", url: "index.html", rendered: ".stage-pill, .stage-panel", size: { width: 400, height: 600 } });
  const call = checkedCall(main.page, main.secret);
  const appearance = await call("appearance_get");
  await main.page.setViewportSize({ width: appearance.layout.windowWidth, height: appearance.layout.windowHeight });

  // Six widgets (those the board starts with, and more of each kind), each
  // dragged out into a window of its own.
  let widgets = await call("widgets_list");
  for (const kind of ["tasks", "notes", "timer"].slice(0, Math.max(0, 6 - widgets.length))) {
    await call("widgets_add", { kind });
  }
  widgets = (await call("widgets_list")).slice(0, 6);
  assert.equal(widgets.length, 6, JSON.stringify(widgets));
  const pins = [];
  for (const [n, widget] of widgets.entries()) {
    pins.push({ widget, label: await pin(main.page, main.secret, widget, 420 + 380 * (n % 3), 200 + 320 * Math.floor(n / 3)) });
  }

  // From here on, while the other seven pages open beside the panel, no
  // events connection may end: the pages must not need one to end to load and
  // call. (The panel's own events during the drags above do not count.)
  ended.length = 0;

  // The settings at the size the app opens them with.
  await openPage({ label: "settings", url: "settings.html#general", rendered: ".page-head h1", size: { width: 920, height: 660 } });
  for (const { widget, label } of pins) {
    await openPage({ label, rendered: `.pin:not(.ghost) .tile.kind-${widget.kind}` });
  }
  assert.equal(pages.length, 8);

  // An event to every page, sent by a call from the last one.
  const last = pages.at(-1);
  const heard = [];
  for (const p of pages) {
    const listened = await callAs(p.page, p.secret, "plugin:event|listen", {
      event: PROBE_EVENT,
      target: { kind: "WebviewWindow", label: p.label },
      handler: 4242,
    });
    assert.ok(listened.ok, `${p.label}: ${JSON.stringify(listened.error)}`);
    assert.equal(p.streams.length, 1, `${p.label} opened ${p.streams.length} events streams`);
    heard.push(
      p.streams[0].waitForEvent("framereceived", {
        predicate: (frame) => String(frame.payload).includes(`"from":"${last.label}"`),
        ...SETTLE,
      }),
    );
  }
  const sent = await callAs(last.page, last.secret, "plugin:event|emit", {
    event: PROBE_EVENT,
    payload: { from: last.label },
  });
  assert.deepEqual(sent, { ok: true, value: null });
  await Promise.all(heard);
  assert.deepEqual(ended, [], "events connections ended while the pages called");

  for (const [n, p] of pages.entries()) {
    // Transparent where the window is (the panel around its pill, a pinned widget's rounded corners).
    await p.page.screenshot({ path: join(SHOTS, `windows-${n + 1}-${p.label.replace(/^pin-.*/, "pin")}.png`), omitBackground: true });
  }
  for (const p of pages) assert.deepEqual(p.errors, [], `${p.label} logged errors`);
  for (const p of pages) await p.page.close();
  for (const p of pages.filter((p) => p.label.startsWith("pin-"))) await app.destroyWindow(p.label);
});
