// The galdrum face, pill claims, popups and panel alarms in Chromium against
// the real binary on the headless backend: the face blinking by itself,
// following the pointer's approach and reacting to the user's presence;
// the pill's claims in priority order (timer over a plug-in over the task
// being done) and the popups with their exact texts, one after another; a
// plug-in alarm ringing as an urgent popup and as a prompt card in the open
// panel. The face and the popups are saved as PNGs in TOBRI_SCREENSHOT_DIR
// (default: ./screenshots).
//
//   TOBRI_BINARY=build/release/desktop/tobri-galdrum node --test web/tests/browser/face.test.mjs
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { mkdir, writeFile } from "node:fs/promises";
import { join, resolve } from "node:path";
import { promisify } from "node:util";
import { after, before, test } from "node:test";
import { launchBrowser, openMain as openMainPage, startApp } from "./harness.mjs";

const SHOTS = resolve(process.env.TOBRI_SCREENSHOT_DIR || "screenshots");
// Waits for a state the page reaches by itself (springs settling, answers
// arriving, the next blink); a bound on the wait, not a timed rule.
const SETTLE = { timeout: 15_000, polling: 20 };
const run = promisify(execFile);

let app;
let browser;
let page;
let layout;
let errors = [];
let call;

const emit = (event, payload) => call("plugin:event|emit", { event, payload });
const shot = (name, clip) => page.screenshot({ path: join(SHOTS, name), clip });
const face = () =>
  page.evaluate(() => {
    const el = document.querySelector(".galdrum");
    return el && { ...el.dataset };
  });

/** The part of the page around the pill and its popup, for the screenshots. */
const topClip = () => ({ x: (layout.windowWidth - 420) / 2, y: 0, width: 420, height: 150 });

/** Records every change of the face's state in the page (window.faceLog). */
async function recordFace() {
  await page.evaluate(() => {
    const el = document.querySelector(".galdrum");
    window.faceLog = [];
    const note = () => window.faceLog.push({ ...el.dataset });
    note();
    new MutationObserver(note).observe(el, { attributes: true });
  });
}

/** Waits until the face has shown `expression` while playing one of `sequences`. */
const logged = (sequences, expression) =>
  page.waitForFunction(
    ({ sequences, expression }) => window.faceLog.some((s) => sequences.includes(s.sequence) && s.expression === expression),
    { sequences, expression },
    SETTLE,
  );

async function openMain() {
  let appearance;
  ({ page, errors, call, appearance } = await openMainPage(app, browser, {
    prepare: (call) => call("appearance_set_galdrum", { mode: "always" }),
  }));
  ({ layout } = appearance);
  await page.waitForSelector(".galdrum .galdrum-eye", SETTLE);
  await recordFace();
}

/** Puts the pointer at x (logical, from the window's left edge) and y below the window's top. */
async function pointAt(x, y) {
  const main = await app.windowEntry("main");
  await app.control("POST", "/control/desktop/pointer", { x: Math.round(main.x + x * main.scale), y: Math.round(main.y + y * main.scale) });
}

/** Puts the pointer where the approach reads about `side`; answers the exact value it reads there. */
async function approachAt(side, y) {
  const reach = layout.pillWidth / 2 + 80;
  const main = await app.windowEntry("main");
  const px = Math.round(main.x + (layout.windowWidth / 2 + side * reach) * main.scale);
  await app.control("POST", "/control/desktop/pointer", { x: px, y: Math.round(main.y + y * main.scale) });
  return ((px - main.x) / main.scale - layout.windowWidth / 2) / reach;
}

const today = () => {
  const d = new Date();
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
};

const claimKey = () => page.evaluate(() => document.querySelector(".pill-slot")?.dataset.claim ?? null);
const waitClaim = (key) =>
  page.waitForFunction((key) => document.querySelector(".pill-slot")?.dataset.claim === key, key, SETTLE);
/** The popup on show: its role, icon-less texts and button labels. */
const popupText = () =>
  page.evaluate(() => {
    const el = document.querySelector(".stage-popup");
    if (!el) return null;
    return {
      role: el.getAttribute("role"),
      title: el.querySelector(".popup-title")?.textContent ?? null,
      detail: el.querySelector(".popup-detail")?.textContent ?? null,
      actions: [...el.querySelectorAll(".popup-actions button")].map((b) => b.textContent),
    };
  });
const waitPopup = (title) =>
  page.waitForFunction((title) => document.querySelector(".stage-popup .popup-title")?.textContent === title, title, SETTLE);

before(async () => {
  await mkdir(SHOTS, { recursive: true });
  app = await startApp(process.env.TOBRI_BINARY);
  browser = await launchBrowser();
  await openMain();
});

after(async () => {
  await browser?.close();
  await app?.stop();
});

test("the face sits on the pill and blinks by itself", async () => {
  const eyes = await page.locator(".galdrum-eye").evaluateAll((els) => els.map((e) => e.getBoundingClientRect().toJSON()));
  assert.equal(eyes.length, 2);
  const pillLeft = (layout.windowWidth - layout.pillWidth) / 2;
  for (const eye of eyes) {
    assert.ok(eye.x > pillLeft && eye.x + eye.width < pillLeft + layout.pillWidth, "the eyes are on the pill");
    assert.ok(eye.y >= layout.pillOffsetY && eye.y + eye.height <= layout.pillOffsetY + layout.pillHeight);
  }
  assert.ok(Math.abs((eyes[0].x + eyes[1].x + eyes[1].width) / 2 - layout.windowWidth / 2) < 1, "the eyes are centred");
  await logged(["blink", "double blink"], "closed");
  await page.waitForFunction(() => {
    const d = document.querySelector(".galdrum").dataset;
    return d.expression === "neutral" && !d.sequence;
  }, null, SETTLE);
  await page.waitForTimeout(300); // the eyes' spring comes to rest for the picture
  await shot("face.png", topClip());
});

test("the eyes follow the pointer's approach and look ahead again when it leaves", async () => {
  const below = layout.pillOffsetY + layout.pillHeight + 120;
  const lookIs = (value) =>
    page.waitForFunction((value) => Math.abs(Number(document.querySelector(".galdrum").dataset.look) - value) < 0.0015, value, SETTLE);

  const right = await approachAt(0.5, below);
  await lookIs(right);
  // Looking right: the right eye grows by 8 % of the look, the left shrinks by as much.
  await page.waitForFunction(
    (v) => {
      const [l, r] = [...document.querySelectorAll(".galdrum-eye")].map((e) => e.getBoundingClientRect().height);
      return Math.abs(r / l - (1 + 0.08 * v) / (1 - 0.08 * v)) < 0.005;
    },
    right,
    SETTLE,
  );
  // The approach is told once per visit: leaving first, then coming back from the other side.
  await pointAt(layout.windowWidth / 2, layout.windowHeight + 400);
  await lookIs(0);
  await lookIs(await approachAt(-0.25, below));
  await pointAt(layout.windowWidth / 2, layout.windowHeight + 400);
  await lookIs(0);
  assert.equal((await call("shell_get_state")).expanded, false, "the pointer never rested on the pill");
});

test("the face falls asleep while the user is away and wakes up when they come back", async () => {
  await app.control("POST", "/control/desktop/idle", { ms: 400_000 });
  await page.waitForFunction(() => {
    const d = document.querySelector(".galdrum").dataset;
    return d.mood === "asleep" && d.expression === "closed";
  }, null, SETTLE);
  await app.control("POST", "/control/desktop/idle", { ms: 0 });
  await logged(["wakeUp"], "surprised");
  await page.waitForFunction(() => document.querySelector(".galdrum").dataset.mood === "neutral", null, SETTLE);
});

test("the pill shows the task being done, the timer over it, and the face steps aside", async () => {
  const widgets = await call("widgets_list");
  const tasksWidget = widgets.find((w) => w.kind === "tasks");
  assert.ok(tasksWidget && widgets.some((w) => w.kind === "timer"), "the first board has a tasks and a timer widget");
  const task = await call("tasks_create", { widgetId: tasksWidget.id, title: "Write the quarterly letter", day: today() });
  await call("tasks_set_current", { id: task.id });
  await emit("tasks://changed", null);
  await waitClaim("tasks:" + task.id);
  assert.equal(await page.locator(".pill-slot .pill-task-title").textContent(), "Write the quarterly letter");
  await page.waitForFunction(() => document.querySelector(".galdrum").dataset.flank === "true", null, SETTLE);

  await call("timer_start", { durationMs: 25 * 60_000, taskId: task.id });
  await waitClaim("timer");
  assert.match(await page.locator(".pill-slot .pill-timer-time").textContent(), /^2[45]:\d\d$/);
  await page.waitForTimeout(400); // the cross-fade and the eyes' spring come to rest for the picture
  await shot("face-flanking.png", topClip());
  await call("timer_reset");
  await waitClaim("tasks:" + task.id);
  await call("tasks_set_current", { id: null });
  await emit("tasks://changed", null);
  await page.waitForFunction(() => !document.querySelector(".pill-slot")?.dataset.claim, null, SETTLE);
  await page.waitForFunction(() => !document.querySelector(".galdrum").dataset.flank, null, SETTLE);
});

test("popups drop below the pill one after another with their exact texts", async () => {
  await call("timer_start_single", { durationMs: 1000, taskId: null });
  await waitPopup("Timer done");
  // The sample from the settings window waits its turn.
  await emit("sync://changed", { area: "popups", from: "settings", preview: true });
  assert.deepEqual(await popupText(), { role: "status", title: "Timer done", detail: null, actions: ["+5 min"] });
  await page.waitForTimeout(400); // the popup's entrance comes to rest for the picture
  await shot("popup.png", topClip());
  assert.equal(await claimKey(), null, "the pill layer gives way to the popup");

  await waitPopup("Focus session done");
  assert.deepEqual(await popupText(), { role: "status", title: "Focus session done", detail: "Time for a break", actions: [] });
  // When the sample's time is over the pill comes back with the finished timer's claim.
  await waitClaim("timer");
  assert.equal(await page.locator(".pill-slot .pill-timer").textContent(), "Time's up");
  await call("timer_reset");
  assert.deepEqual(errors, []);
});

test("a ringing plug-in alarm shows as an urgent popup over the plug-in's claim and as a card in the open panel", async () => {
  // The plug-in, its widget, its pill and its alarm go into the app's database between two runs.
  await browser.close();
  await app.stop({ keep: true });
  const now = Date.now();
  const manifest = JSON.stringify({
    id: "pal",
    name: "Pomodoro Pal",
    version: "1.0.0",
    apiVersion: 1,
    widget: { entry: "index.html", minSize: { w: 2, h: 2 }, defaultSize: { w: 2, h: 2 } },
    permissions: ["alarms"],
  });
  // Its folder, with the page its widget's frame loads.
  const folder = join(app.root, "pal");
  await mkdir(folder, { recursive: true });
  await writeFile(join(folder, "manifest.json"), manifest);
  await writeFile(join(folder, "index.html"), "<!doctype html><title>Pomodoro Pal</title><p>2 cups today</p>");
  const q = (s) => "'" + s.replaceAll("'", "''") + "'";
  const sql = [
    `INSERT INTO plugins (id, manifest, source, enabled, installed_at, updated_at) VALUES ('pal', ${q(manifest)}, ${q(JSON.stringify({ kind: "folder", path: folder }))}, 1, ${now}, ${now});`,
    `INSERT INTO plugin_grants (plugin_id, permission, state, updated_at) VALUES ('pal', 'alarms', 'granted', ${now});`,
    `INSERT INTO widgets (id, kind, col, row, w, h, created_at, updated_at, plugin_id, page) VALUES ('pal-widget', 'plugin', 0, 0, 2, 2, ${now}, ${now}, 'pal', 1);`,
    `INSERT INTO plugin_pill (plugin_id, claim, expires_at, updated_at) VALUES ('pal', '{"icon":"coffee","progress":null,"text":"2 cups today"}', NULL, ${now});`,
    `INSERT INTO plugin_alarms (plugin_id, key, at, title, body, max_repeats, repeats, next_at, state, updated_at, starts_at, completable, full_screen) VALUES ('pal', 'stretch', ${now + 120_000}, 'Stretch', 'Stand up and stretch', 0, 0, ${now + 120_000}, 'scheduled', ${now}, NULL, 1, 0);`,
  ].join("\n");
  await run("sqlite3", [join(app.root, "data", "galdrum.tobri.desktop", "tobri.db"), sql]);

  process.env.TOBRI_TEST_CLOCK = "1";
  try {
    app = await startApp(process.env.TOBRI_BINARY, { root: app.root });
  } finally {
    delete process.env.TOBRI_TEST_CLOCK;
  }
  browser = await launchBrowser();
  await openMain();

  // The plug-in's claim (20) wins over the task being done (10) and gives way to the timer (100).
  const tasks = await call("tasks_list", { widgetId: (await call("widgets_list")).find((w) => w.kind === "tasks").id });
  await call("tasks_set_current", { id: tasks[0].id });
  await emit("tasks://changed", null);
  await waitClaim("plugin:pal");
  assert.equal(await page.locator(".pill-slot .pill-plugin-text").textContent(), "2 cups today");
  await call("timer_start", { durationMs: 25 * 60_000, taskId: null });
  await waitClaim("timer");
  await call("timer_reset");
  await waitClaim("plugin:pal");

  // Two minutes later on the app's clock the alarm rings.
  await app.control("POST", "/control/clock/advance", { ms: 121_000 });
  await waitPopup("Stretch");
  assert.deepEqual(await popupText(), {
    role: "alert",
    title: "Stretch",
    detail: "Stand up and stretch · Pomodoro Pal",
    actions: ["Snooze 5 min", "Mark done", "Dismiss"],
  });
  await page.waitForTimeout(400);
  await shot("popup-alarm.png", topClip());

  await call("shell_peek");
  const card = page.getByRole("alertdialog", { name: "Stretch" });
  await card.waitFor(SETTLE);
  assert.match(await card.locator(".alarm-card-head").textContent(), /^Pomodoro Pal · \d{1,2}:\d\d( [AP]M)?$/);
  assert.equal(await card.locator(".alarm-card-body").textContent(), "Stand up and stretch");
  assert.deepEqual(await card.getByRole("group", { name: "Snooze" }).getByRole("button").allTextContents(), ["5 min", "10 min", "15 min"]);
  assert.deepEqual(await card.locator(".alarm-card-actions button").allTextContents(), ["Mark done", "Dismiss"]);
  assert.equal(await page.locator(".stage-popup").count(), 0, "no popup while the panel is open");
  await page.waitForTimeout(400);
  await page.screenshot({ path: join(SHOTS, "panel-alarm.png") });

  await card.getByRole("button", { name: "10 min" }).click();
  await card.waitFor({ state: "detached", ...SETTLE });
  assert.deepEqual(await call("alarms_ringing"), []);
  assert.deepEqual(errors, []);
});
