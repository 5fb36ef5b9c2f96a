// The embedded pages in Chromium, served by the real binary on the headless
// backend: every page loads under its security policy without a console
// error, unknown paths get the panel, style sheets carry no policy, the page
// command permissions hold for the window the transport binds, and pages
// keep each other in sync. One app and one browser serve every test.
//
//   TOBRI_BINARY=build/release/desktop/tobri-galdrum node --test web/tests/browser/pages.test.mjs
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { after, before, test } from "node:test";
import { callAs, launchBrowser, startApp } from "./harness.mjs";

const PAGES = [
  { label: "main", url: "index.html", title: "Tobri Galdrum" },
  { label: "settings", url: "settings.html#general", title: "Tobri Galdrum Settings" },
  { label: "pin-01JBROWSERTEST0000000000", url: "pin.html#01JBROWSERTEST0000000000", title: "Tobri Galdrum widget" },
  { label: "break-overlay", url: "break-overlay.html", title: "Break" },
  { label: "alarm-overlay", url: "alarm-overlay.html", title: "Alarm" },
];
const SYNC_EVENT = "sync://changed";

let app;
let browser;

before(async () => {
  app = await startApp(process.env.TOBRI_BINARY);
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await app?.stop();
});

/** The directives of a policy header by name. */
function directives(policy) {
  const out = new Map();
  for (const part of policy.split("; ")) {
    const [name, ...sources] = part.split(" ");
    assert.ok(!out.has(name), `${name} appears twice in ${policy}`);
    out.set(name, sources);
  }
  return out;
}

/** A new tab whose console errors and uncaught exceptions are collected. */
async function newPage() {
  const page = await browser.context.newPage();
  const errors = [];
  page.on("console", (message) => {
    if (message.type() === "error") errors.push(`console: ${message.text()}`);
  });
  page.on("pageerror", (error) => errors.push(`exception: ${error.message}`));
  return { page, errors };
}

/** Opens a window through the control interface and loads its page in a new tab. */
async function openPage({ label, url }) {
  const entry = await app.openWindow(label, url);
  const { page, errors } = await newPage();
  const scripts = [];
  page.on("response", (response) => {
    if (response.request().resourceType() === "script") scripts.push(response);
  });
  const response = await page.goto(entry.openUrl, { waitUntil: "load" });
  return { page, errors, response, scripts, secret: entry.secret };
}

const sha256 = (bytes) => `'sha256-${createHash("sha256").update(bytes).digest("base64")}'`;

test("every page loads under its policy without a console error", async () => {
  const opened = [];
  for (const shell of PAGES) {
    const loaded = await openPage(shell);
    opened.push({ shell, ...loaded });
    const { page, response, scripts } = loaded;
    assert.equal(response.status(), 200, shell.url);
    assert.equal(response.headers()["content-type"], "text/html");
    const policy = response.headers()["content-security-policy"];
    assert.ok(policy, `${shell.url} has no policy header`);
    const d = directives(policy);
    assert.deepEqual(
      [...d.keys()],
      ["default-src", "style-src", "img-src", "media-src", "connect-src", "frame-src", "script-src"],
    );
    assert.deepEqual(d.get("connect-src"), [app.appOrigin, app.appOrigin.replace(/^http:/, "ws:")]);
    const port = new URL(app.appOrigin).port;
    assert.deepEqual(
      d.get("frame-src"),
      Array.from({ length: 16 }, (_, n) => `http://qx-${n}.localhost:${port}`),
    );
    assert.equal(d.get("script-src")[0], "'self'");

    // The page's platform module ran under the policy: it takes the window
    // field out of the address's fragment as it starts.
    await page.waitForURL((address) => !address.hash.includes("tobri-window="), { timeout: 10_000 });
    assert.equal(await page.title(), shell.title);
    // Every script it loaded is one of the hashed scripts, byte for byte.
    assert.ok(scripts.length > 0, `${shell.url} loaded no script`);
    for (const script of scripts) {
      assert.ok(d.get("script-src").includes(sha256(await script.body())), `${script.url()} is not hashed`);
    }
  }
  // Checked once every page is up, so late failures of earlier pages count too.
  for (const { shell, errors, page } of opened) {
    assert.deepEqual(errors, [], `${shell.url} logged errors`);
    await page.close();
  }
});

/** Loads a path of the app origin in a tab of its own; answers the response. */
async function fetchPath(path) {
  const { page } = await newPage();
  try {
    const response = await page.goto(app.appOrigin + path);
    return { status: response.status(), headers: response.headers(), body: (await response.body()).toString() };
  } finally {
    await page.close();
  }
}

test("a path that names no file gets the panel with its policy", async () => {
  const index = await fetchPath("/index.html");
  for (const path of ["/nothing/here", "/", "/assets/missing-00000000.css.map"]) {
    const response = await fetchPath(path);
    assert.equal(response.status, 200, path);
    assert.equal(response.body, index.body, path);
    assert.ok(response.headers["content-security-policy"], `${path} has no policy header`);
  }
  const settings = await fetchPath("/settings");
  assert.match(settings.body, /<title>Tobri Galdrum Settings<\/title>/);
  assert.equal(settings.headers["content-type"], "text/html");
});

test("style sheets and scripts carry no policy header", async () => {
  const html = (await fetchPath("/index.html")).body;
  const sheet = html.match(/href="\.(\/assets\/[^"]+\.css)"/)?.[1];
  const script = html.match(/src="\.(\/assets\/[^"]+\.js)"/)?.[1];
  assert.ok(sheet && script, "the panel names no style sheet or script");
  const css = await fetchPath(sheet);
  assert.equal(css.status, 200);
  assert.equal(css.headers["content-type"], "text/css");
  assert.equal(css.headers["content-security-policy"], undefined);
  const js = await fetchPath(script);
  assert.equal(js.headers["content-type"], "text/javascript");
  assert.equal(js.headers["content-security-policy"], undefined);
});

test("the permissions refuse plugin:window|destroy from main and allow it from settings", async () => {
  const main = await openPage(PAGES[0]);
  const settings = await openPage(PAGES[1]);
  try {
    assert.deepEqual(await callAs(main.page, main.secret, "plugin:window|destroy", { label: "main" }), {
      ok: false,
      error: "Command plugin:window|destroy not allowed by ACL",
    });
    assert.ok(await app.windowEntry("main"), "main was destroyed");

    // A pinned widget may start a resize drag; the panel may not.
    assert.deepEqual(
      await callAs(main.page, main.secret, "plugin:window|start_resize_dragging", { label: "main", value: "SouthEast" }),
      { ok: false, error: "Command plugin:window|start_resize_dragging not allowed by ACL" },
    );

    assert.deepEqual(await callAs(settings.page, settings.secret, "plugin:window|destroy", { label: "settings" }), {
      ok: true,
      value: null,
    });
    assert.equal(await app.windowEntry("settings"), null);
    const destroyed = await app.control("GET", "/control/destroyed");
    assert.ok(destroyed.labels.includes("settings"), JSON.stringify(destroyed));
  } finally {
    await main.page.close();
    await settings.page.close();
  }
});

test("pages follow each other's board announcements but not their own", async (t) => {
  const [mainWindow, settingsWindow, pinWindow] = PAGES;
  const probe = await openPage(mainWindow);
  const listed = await callAs(probe.page, probe.secret, "widgets_list");
  const scripts = await Promise.all(probe.scripts.map(async (r) => (await r.body()).toString()));
  await probe.page.close();
  if (!listed.ok && listed.error === "Command widgets_list not found") {
    t.skip("widgets_list is not in the back end yet, so no page can reload its board");
    return;
  }
  if (!scripts.some((text) => text.includes(SYNC_EVENT))) {
    t.skip(`the pages' scripts do not use ${SYNC_EVENT} yet, so no page follows announcements`);
    return;
  }

  // Each page reloads its board with widgets_list. Per page, a log in network
  // order of its board reloads and of the event batches its events stream
  // received.
  const isCall = (request, cmd, event) => {
    if (!request.url().endsWith("/__tobri/ipc")) return false;
    const body = JSON.parse(request.postData() ?? "{}");
    return body.cmd === cmd && (event === undefined || body.args?.event === event);
  };
  const pages = [];
  for (const shell of [mainWindow, settingsWindow, pinWindow]) {
    const entry = await app.openWindow(shell.label, shell.url);
    const { page, errors } = await newPage();
    // `hearing`: who waits for the page's next event batches.
    const watched = { shell, page, errors, secret: entry.secret, log: [], hearing: new Set() };
    page.on("request", (request) => {
      if (isCall(request, "widgets_list")) watched.log.push({ reload: true });
    });
    page.on("websocket", (socket) => {
      if (!new URL(socket.url()).pathname.endsWith("/__tobri/events")) return;
      socket.on("framereceived", (frame) => {
        const batch = JSON.parse(String(frame.payload));
        watched.log.push({ events: batch });
        for (const heard of [...watched.hearing]) heard(batch);
      });
    });
    // The page is ready for announcements once its listener is registered.
    const listening = page.waitForResponse((r) => isCall(r.request(), "plugin:event|listen", SYNC_EVENT), {
      timeout: 15_000,
    });
    await page.goto(entry.openUrl, { waitUntil: "load" });
    await listening.catch(() => assert.fail(`${shell.label} never listened to ${SYNC_EVENT}`));
    pages.push(watched);
  }
  const [main, settings, pin] = pages;
  const nextReload = (p) =>
    p.page.waitForRequest((request) => isCall(request, "widgets_list"), { timeout: 15_000 }).catch(() => {
      assert.fail(`${p.shell.label} did not reload its board`);
    });
  const carries = (batch, from) => batch.events.some((e) => e.event === SYNC_EVENT && e.payload?.from === from);
  // Where in a page's log the batch holding the announcement from `from` is.
  const deliveredAt = (p, from) => {
    const at = p.log.findIndex((entry) => entry.events && carries(entry.events, from));
    return at >= 0 ? at : assert.fail(`${p.shell.label} never received the announcement from ${from}`);
  };
  // Resolves once the page's events stream brings the announcement from `from` (15 s at most).
  const hears = (p, from) =>
    new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`${p.shell.label} never heard ${from}`)), 15_000);
      const heard = (batch) => {
        if (!carries(batch, from)) return;
        clearTimeout(timer);
        p.hearing.delete(heard);
        resolve();
      };
      p.hearing.add(heard);
    });
  try {
    // settings announces a board change: the others reload. The host's
    // announcement follows only once settings has received its own.
    let reloaded = [nextReload(main), nextReload(pin)];
    const settingsHeardItself = hears(settings, settingsWindow.label);
    const sent = await callAs(settings.page, settings.secret, "plugin:event|emit", {
      event: SYNC_EVENT,
      payload: { area: "board", from: settingsWindow.label },
    });
    assert.deepEqual(sent, { ok: true, value: null });
    await Promise.all([...reloaded, settingsHeardItself]);

    // The back end announces one: every page reloads, settings included.
    reloaded = pages.map(nextReload);
    await callAs(main.page, main.secret, "plugin:event|emit", {
      event: SYNC_EVENT,
      payload: { area: "board", from: "host" },
    });
    await Promise.all(reloaded);

    // settings made no reload between receiving its own announcement and the host's.
    const own = deliveredAt(settings, settingsWindow.label);
    const host = deliveredAt(settings, "host");
    const between = settings.log.slice(own + 1, host + 1).filter((entry) => entry.reload);
    assert.equal(between.length, 0, "settings reloaded its board after its own announcement");
  } finally {
    for (const p of pages) await p.page.close();
    await app.destroyWindow(pinWindow.label);
  }
});

test("the panel's plug-in store follows the built-in timer turned off in another window", async () => {
  const entry = await app.openWindow("main", "index.html");
  const { page, errors } = await newPage();
  const isIpc = (request, cmd) => {
    if (!request.url().endsWith("/__tobri/ipc")) return false;
    return JSON.parse(request.postData() ?? "{}").cmd === cmd;
  };
  try {
    // The store starts with the page: developer mode, then the list.
    const firstList = page.waitForResponse((r) => isIpc(r.request(), "plugins_list"), { timeout: 15_000 });
    const listening = page.waitForResponse(
      (r) => isIpc(r.request(), "plugin:event|listen") && JSON.parse(r.request().postData()).args?.event === SYNC_EVENT,
      { timeout: 15_000 },
    );
    await page.goto(entry.openUrl, { waitUntil: "load" });
    const before = await (await firstList).json();
    assert.equal(before.ok, true);
    assert.deepEqual(
      before.value.map((p) => [p.id, p.source.kind, p.enabled]),
      ["tasks", "timer", "notes", "media"].map((k) => [`galdrum.tobri.${k}`, "bundled", true]),
    );
    await listening;

    // The settings window turns the timer off and announces it.
    const settings = await openPage(PAGES[1]);
    const reloaded = page.waitForResponse((r) => isIpc(r.request(), "plugins_list"), { timeout: 15_000 });
    const board = page.waitForRequest((r) => isIpc(r, "widgets_list"), { timeout: 15_000 });
    const turned = await callAs(settings.page, settings.secret, "plugins_set_enabled", {
      pluginId: "galdrum.tobri.timer",
      enabled: false,
    });
    assert.equal(turned.ok, true, JSON.stringify(turned));
    assert.equal(turned.value.enabled, false);
    await callAs(settings.page, settings.secret, "plugin:event|emit", {
      event: SYNC_EVENT,
      payload: { area: "plugins", pluginId: "galdrum.tobri.timer", from: "settings" },
    });
    await settings.page.close();
    const after = await (await reloaded).json();
    assert.deepEqual(
      after.value.filter((p) => !p.enabled).map((p) => p.id),
      ["galdrum.tobri.timer"],
    );
    await board;
    assert.deepEqual(errors, []);
  } finally {
    await callAs(page, entry.secret, "plugins_set_enabled", { pluginId: "galdrum.tobri.timer", enabled: true });
    await page.close();
  }
});
