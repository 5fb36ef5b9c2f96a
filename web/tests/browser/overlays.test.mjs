// The pinned widget page and the two overlay pages in Chromium against the
// real binary on the headless backend, on the app's test clock: a widget
// dragged out of the panel works in its own window, moves by its grip and goes
// back with its button; the break overlay after a focus phase, with its
// countdown, suggestion and four buttons; the alarm overlay with ringing
// full-screen alarms written into the app's database before it starts,
// snoozed with each choice, marked done and dismissed. Each page is saved as a
// PNG in TOBRI_SCREENSHOT_DIR (default: ./screenshots).
//
//   TOBRI_BINARY=build/release/desktop/tobri-galdrum node --test web/tests/browser/overlays.test.mjs
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdir } from "node:fs/promises";
import { join, resolve } from "node:path";
import { after, before, test } from "node:test";
import { SETTLE, callAs, checkedCall, launchBrowser, newTab, startApp } from "./harness.mjs";

const SHOTS = resolve(process.env.TOBRI_SCREENSHOT_DIR || "screenshots");
const TEST_CLOCK = { TOBRI_TEST_CLOCK: "1" };
const MIN = 60_000;

let app;
let browser;
let main;

/**
 * Opens a window's page in a new tab at the window's size. With `clock`, the
 * page's clock stands still at the app's wall time and moves only with it
 * (see `advance`).
 */
async function openWindowPage(entry, { clock = false } = {}) {
  const tab = await newTab(browser);
  if (clock) {
    const { wallMs } = await app.control("GET", "/control/clock");
    await tab.page.clock.install({ time: wallMs });
    await tab.page.clock.pauseAt(wallMs + 1000);
    await app.control("POST", "/control/clock/advance", { ms: 1000 });
  }
  await tab.page.setViewportSize({ width: entry.width, height: entry.height });
  await tab.page.goto(entry.openUrl, { waitUntil: "load" });
  return { ...tab, secret: entry.secret };
}

/** Moves the app's clock, and the clocks of the given pages with it. */
async function advance(ms, ...pages) {
  await app.control("POST", "/control/clock/advance", { ms });
  for (const page of pages) await page.clock.runFor(ms);
}

const call = (cmd, args = {}) => checkedCall(main.page, main.secret)(cmd, args);

/** Polls a check of the app's state until it holds (bounded). */
async function until(check, what) {
  for (let i = 0; i < 300; i++) {
    if (await check()) return;
    await main.page.waitForTimeout(50);
  }
  assert.fail(`never reached: ${what}`);
}

/**
 * The errors of a page whose window the app has closed, without the refusals
 * of its events stream opened again (401) and of its calls (401, 410).
 */
const afterClose = (errors) =>
  errors.filter(
    (e) =>
      !/status of (401|410) |WebSocket handshake: Unexpected response code: 401|events\?after=\d+' failed: HTTP Authentication failed/.test(
        e,
      ),
  );

// Transparent where the window is (a pinned widget's rounded corners).
const shot = (page, name) => page.screenshot({ path: join(SHOTS, name), omitBackground: true });

async function openMain() {
  const entry = await app.openWindow("main", "index.html");
  main = await openWindowPage({ ...entry, width: entry.width || 400, height: entry.height || 600 });
}

before(async () => {
  await mkdir(SHOTS, { recursive: true });
  browser = await launchBrowser();
  app = await startApp(process.env.TOBRI_BINARY, { env: TEST_CLOCK });
  await openMain();
});

after(async () => {
  await browser?.close();
  await app?.stop();
});

test("a pinned widget works in its own window, moves by its grip and goes back with its button", async () => {
  const tasks = (await call("widgets_list")).find((w) => w.kind === "tasks");
  const label = "pin-" + tasks.id;
  const grab = { w: 340, h: 300, x: 170, y: 8 };

  // Dragged out of the panel and let go on the desktop.
  await app.control("POST", "/control/desktop/pointer", { x: 1400, y: 260, primaryDown: true });
  const draggedOut = callAs(main.page, main.secret, "pins_drag_out", { id: tasks.id, grab });
  const windowOpen = async () => (await app.windowEntry(label))?.visible === true;
  for (let i = 0; i < 500 && !(await windowOpen()); i++) await advance(8);
  assert.ok(await windowOpen(), "the widget's window opened");
  await app.control("POST", "/control/desktop/pointer", { x: 1400, y: 260, primaryDown: false });
  const isPinned = async () => !!(await call("widgets_list")).find((w) => w.id === tasks.id)?.pin;
  for (let i = 0; i < 500 && !(await isPinned()); i++) await advance(8);
  const answer = await draggedOut;
  assert.ok(answer.ok, JSON.stringify(answer.error));

  const entry = await app.windowEntry(label);
  assert.equal(entry.url, `${app.appOrigin}/pin.html#${tasks.id}`);
  const { page, errors } = await openWindowPage(entry);
  const root = page.locator(".pin");
  await root.locator(".tile.kind-tasks.pin-tile").waitFor(SETTLE);
  assert.equal(await root.getAttribute("class"), "pin");
  assert.ok(["top", "desktop"].includes(await root.getAttribute("data-layer")));

  // The tile works here as in the panel: a task added in it reaches the back end.
  const add = page.getByRole("textbox", { name: "Add for today" });
  await add.fill("Water the plants");
  await add.press("Enter");
  await until(async () => (await call("tasks_list", { widgetId: tasks.id })).some((t) => t.title === "Water the plants"), "the task");
  await page.locator(".task-title", { hasText: "Water the plants" }).waitFor(SETTLE);
  await add.fill("Call the landlord");
  await add.press("Enter");
  await page.locator(".task-title", { hasText: "Call the landlord" }).waitFor(SETTLE);

  // Hovered: grip and send-back button show.
  await page.mouse.move(entry.width / 2, entry.height / 2);
  const back = page.getByRole("button", { name: "Send back into the tobri" });
  assert.equal(await back.getAttribute("title"), "Send it back into the tobri");
  await page.waitForFunction(() => getComputedStyle(document.querySelector(".pin-back")).opacity === "1", null, SETTLE);
  await shot(page, "pinned-widget.png");

  // The grip moves the window with the pointer: a ghost meanwhile, in place after the drop.
  const grip = await page.locator(".pin-grip").boundingBox();
  const gx = grip.x + grip.width / 2;
  const gy = grip.y + grip.height / 2;
  await app.control("POST", "/control/desktop/pointer", { x: Math.round(entry.x + gx), y: Math.round(entry.y + gy), primaryDown: true });
  await page.mouse.move(gx, gy);
  await page.mouse.down();
  await page.waitForSelector(".pin.ghost", SETTLE);
  await shot(page, "pinned-widget-moving.png");
  await app.control("POST", "/control/desktop/pointer", { x: Math.round(entry.x + gx) - 300, y: Math.round(entry.y + gy) + 120, primaryDown: true });
  for (let i = 0; i < 20; i++) await advance(8);
  await app.control("POST", "/control/desktop/pointer", { x: Math.round(entry.x + gx) - 300, y: Math.round(entry.y + gy) + 120, primaryDown: false });
  // The window follows the pointer, less where the grip was pressed.
  const settledAt = async () => {
    const now = await app.windowEntry(label);
    return Math.abs(now.x - (entry.x - 300)) <= 1 && Math.abs(now.y - (entry.y + 120)) <= 1;
  };
  for (let i = 0; i < 500 && !(await page.locator(".pin.ghost").count() === 0 && await settledAt()); i++) await advance(8);
  await page.mouse.up();
  assert.ok(await settledAt(), JSON.stringify(await app.windowEntry(label)));
  await page.waitForSelector(".pin:not(.ghost)", SETTLE);
  assert.ok((await call("widgets_list")).find((w) => w.id === tasks.id).pin, "still pinned after the move");

  // The corner starts a system resize from the south-east.
  await page.mouse.move(entry.width / 2, entry.height / 2);
  const corner = await page.locator(".pin-resize").boundingBox();
  await page.mouse.move(corner.x + corner.width / 2, corner.y + corner.height / 2);
  await page.mouse.down();
  await page.mouse.up();
  await until(
    async () => (await app.control("GET", "/control/resize-drags")).drags.some((d) => d.label === label && d.direction === "SouthEast"),
    "the resize drag",
  );

  // A secondary press on the grip does nothing.
  await page.mouse.move(gx, gy);
  await page.mouse.down({ button: "right" });
  await page.mouse.up({ button: "right" });
  assert.equal(await page.locator(".pin.ghost").count(), 0);

  // Sent back: the back end closes the window and the widget is on the board again.
  await page.mouse.move(entry.width / 2, entry.height / 2);
  await back.click();
  await until(async () => (await app.control("GET", "/control/destroyed")).labels?.includes(label) ?? false, "the window destroyed");
  assert.equal((await call("widgets_list")).find((w) => w.id === tasks.id).pin, undefined);
  assert.equal(await app.windowEntry(label), null);
  assert.deepEqual(afterClose(errors), []);
  await page.close();
});

/** Starts a one-minute focus phase and lets it end: the break overlay opens. */
async function finishFocus() {
  await call("timer_start", { durationMs: MIN, taskId: null });
  await advance(MIN + 500);
  const entry = await app.windowEntry("break-overlay");
  assert.ok(entry?.visible, "the break overlay opened");
  return entry;
}

test("the break overlay: the break to come, its countdown, suggestion and four buttons", async () => {
  const settings = await call("timer_get_settings");
  await call("timer_set_settings", { settings: { ...settings, breakOverlay: true, breakTips: false } });

  // Round 1: Hide closes the overlay for this break.
  let overlay = await openWindowPage(await finishFocus());
  await overlay.page.locator(".break-phase", { hasText: "Focus done · time for a short break" }).waitFor(SETTLE);
  await overlay.page.getByRole("button", { name: "Hide" }).click();
  await until(async () => (await app.windowEntry("break-overlay")) === null, "the overlay hidden");
  assert.equal((await call("timer_get")).status, "finished");
  assert.deepEqual(afterClose(overlay.errors), []);
  await overlay.page.close();

  // Round 2: Skip break right after the focus phase: the break starts and ends at once.
  await call("timer_next");
  await call("timer_next");
  overlay = await openWindowPage(await finishFocus());
  let { page } = overlay;
  await page.locator(".break-phase").waitFor(SETTLE);
  const rounds = (await call("timer_get")).rounds;
  assert.equal(rounds, 2);
  assert.deepEqual(await page.locator(".break-actions button").allTextContents(), ["Hide", "Start break", "Skip break"]);
  assert.equal(await page.evaluate(() => document.activeElement?.textContent), "Start break");
  await page.getByRole("button", { name: "Skip break" }).click();
  await until(async () => (await app.windowEntry("break-overlay")) === null, "the overlay closed");
  const afterSkip = await call("timer_get");
  assert.equal(afterSkip.phase, "focus");
  assert.notEqual(afterSkip.status, "finished");
  const skipped = (await call("timer_history", { sinceMs: 0 })).filter((s) => s.phase === "shortBreak");
  assert.equal(skipped.at(-1)?.outcome, "skipped");
  assert.deepEqual(afterClose(overlay.errors), []);
  await page.close();

  // Round 3: the break to come, then its countdown on the test clock.
  overlay = await openWindowPage(await finishFocus(), { clock: true });
  ({ page } = overlay);
  const phase = page.locator(".break-phase");
  const clock = page.getByRole("timer");
  await phase.waitFor(SETTLE);
  assert.equal(await phase.textContent(), "Focus done · time for a short break");
  assert.equal(await clock.textContent(), "05:00");
  // Rounds 3: the fourth suggestion of the short list, shown though suggestions are off in the timer.
  assert.equal(await page.locator(".break-tip").textContent(), "Roll your shoulders and loosen your neck.");
  await shot(page, "break-overlay.png");

  await page.getByRole("button", { name: "Start break" }).click();
  await phase.filter({ hasText: /^Short break$/ }).waitFor(SETTLE);
  assert.deepEqual(await page.locator(".break-actions button").allTextContents(), ["Hide", "+1 min", "Skip break"]);
  // Both clocks move a second at a time; the page redraws just after each whole second.
  const shows = (text) => clock.filter({ hasText: new RegExp(`^${text}$`) }).waitFor(SETTLE);
  await shows("05:00");
  await advance(8, page);
  await shows("05:00");
  await advance(1000, page);
  await shows("04:59");
  await advance(1000, page);
  await shows("04:58");
  for (let i = 0; i < 60; i++) await advance(1000, page);
  await shows("03:58");
  await page.getByRole("button", { name: "+1 min" }).click();
  await shows("04:58");
  await shot(page, "break-overlay-running.png");

  await page.getByRole("button", { name: "Skip break" }).click();
  await until(async () => (await app.windowEntry("break-overlay")) === null, "the overlay closed");
  assert.equal((await call("timer_get")).phase, "focus");
  assert.deepEqual(afterClose(overlay.errors), []);
  await page.close();
  await call("timer_reset");
  await call("timer_set_settings", { settings });
});

/** Writes a plug-in with the alarms grant and its alarms into the stopped app's database. */
function writeAlarms(root, now) {
  const db = join(root, "data", "galdrum.tobri.desktop", "tobri.db");
  // A built-in plug-in's manifest made over into a plain plug-in that asks for alarms only.
  const builtin = JSON.parse(execFileSync("sqlite3", [db, "SELECT manifest FROM plugins WHERE id = 'galdrum.tobri.timer'"], { encoding: "utf8", timeout: 10_000 }));
  const manifest = JSON.stringify({ ...builtin, id: "pal", name: "Calendar Pal", permissions: ["alarms"] });
  // [key, title, body, startsAt, completable, fullScreen]: rung in this order (next_at, then key).
  const alarms = [
    ["call", "Call with Dana", null, now + 4.5 * MIN, 0, 1],
    ["water", "Drink some water", "A glass now keeps the headache away.", null, 0, 1],
    ["stretch", "Stretch", null, null, 0, 1],
    ["letters", "Post the letters", null, null, 0, 1],
    ["invoice", "Send the March invoice", "Due today", null, 1, 1],
    ["standup", "Team stand-up", "Room 4 · bring the sprint notes", now + 12.5 * MIN, 1, 1],
    ["panel", "Tea is ready", null, null, 0, 0],
  ];
  const q = (v) => (v === null ? "NULL" : typeof v === "number" ? String(Math.round(v)) : `'${v.replaceAll("'", "''")}'`);
  const rows = alarms
    .map(([key, title, body, startsAt, completable, fullScreen], i) =>
      `(${["pal", key, now + i, title, body, 0, 0, now + i, "scheduled", now, startsAt, completable, fullScreen].map(q).join(", ")})`,
    )
    .join(",\n");
  const sql = `
INSERT INTO plugins (id, manifest, source, enabled, installed_at, updated_at)
  VALUES ('pal', ${q(manifest)}, '{"kind":"folder","path":"/plugins/pal"}', 1, ${now}, ${now});
INSERT INTO plugin_grants (plugin_id, permission, state, updated_at) VALUES ('pal', 'alarms', 'granted', ${now});
INSERT INTO plugin_alarms (plugin_id, key, at, title, body, max_repeats, repeats, next_at, state, updated_at,
  starts_at, completable, full_screen) VALUES
${rows};`;
  execFileSync("sqlite3", [db], { input: sql, timeout: 10_000 });
}

const alarmRows = () => {
  const db = join(app.root, "data", "galdrum.tobri.desktop", "tobri.db");
  const rows = JSON.parse(execFileSync("sqlite3", ["-json", db, "SELECT key, state, next_at FROM plugin_alarms"], { encoding: "utf8", timeout: 10_000 }) || "[]");
  return Object.fromEntries(rows.map((row) => [row.key, row]));
};

test("the alarm overlay: snoozing with each choice, marking done and dismissing", async () => {
  // A fresh app on a database that holds the alarms, due at once.
  await main.page.close();
  const { root } = app;
  await app.stop({ keep: true });
  const now = Date.now();
  writeAlarms(root, now);
  app = await startApp(process.env.TOBRI_BINARY, { root, env: TEST_CLOCK });
  await openMain();
  await advance(1000);
  await until(async () => (await app.windowEntry("alarm-overlay"))?.visible === true, "the overlay open");
  assert.equal((await call("alarms_ringing")).length, 7);

  const overlay = await openWindowPage(await app.windowEntry("alarm-overlay"), { clock: true });
  const { page, errors } = overlay;
  const sections = page.getByRole("alertdialog");
  const section = (title) => page.getByRole("alertdialog", { name: title });
  const titles = async () => (await sections.locator("h1").allTextContents());
  await sections.first().waitFor(SETTLE);
  // The in-panel alarm is not here.
  assert.deepEqual(await titles(), [
    "Call with Dana",
    "Drink some water",
    "Stretch",
    "Post the letters",
    "Send the March invoice",
    "Team stand-up",
  ]);
  const standUp = section("Team stand-up");
  assert.equal(await standUp.locator(".alarm-source").textContent(), "Calendar Pal");
  assert.match(await standUp.locator(".alarm-when").textContent(), /^Starts \d{1,2}:\d\d(\s?[AP]M)? · in 12 min$/);
  assert.equal(await standUp.locator(".alarm-body").textContent(), "Room 4 · bring the sprint notes");
  assert.deepEqual(await standUp.getByRole("group", { name: "Snooze" }).getByRole("button").allTextContents(), ["5 min", "10 min", "Until it starts"]);
  assert.deepEqual(await standUp.locator(".alarm-actions button").allTextContents(), ["Mark done", "Dismiss"]);
  const call4 = section("Call with Dana");
  assert.deepEqual(await call4.getByRole("group", { name: "Snooze" }).getByRole("button").allTextContents(), ["Until it starts"]);
  const water = section("Drink some water");
  assert.match(await water.locator(".alarm-source").textContent(), /^Calendar Pal · \d{1,2}:\d\d(\s?[AP]M)?$/);
  assert.deepEqual(await water.getByRole("group", { name: "Snooze" }).getByRole("button").allTextContents(), ["5 min", "10 min", "15 min"]);
  assert.deepEqual(await water.locator(".alarm-actions button").allTextContents(), ["Dismiss"]);
  // The first alarm's Dismiss has the focus.
  assert.equal(await page.evaluate(() => document.activeElement?.closest("section")?.querySelector("h1")?.textContent), "Call with Dana");
  assert.equal(await page.evaluate(() => document.activeElement?.textContent), "Dismiss");

  // Escape dismisses the first; the second moves up and takes the focus.
  const { wallMs } = await app.control("GET", "/control/clock");
  await page.keyboard.press("Escape");
  await section("Call with Dana").waitFor({ state: "detached", ...SETTLE });
  assert.equal((await titles())[0], "Drink some water");
  await page.waitForFunction(() => document.activeElement?.closest("section")?.querySelector("h1")?.textContent === "Drink some water", null, SETTLE);

  const snooze = async (title, choice) => {
    await section(title).getByRole("group", { name: "Snooze" }).getByRole("button", { name: choice, exact: true }).click();
    await section(title).waitFor({ state: "detached", ...SETTLE });
  };
  await snooze("Drink some water", "5 min");
  await snooze("Stretch", "10 min");
  await snooze("Post the letters", "15 min");
  await shot(page, "alarm-overlay.png");
  await section("Send the March invoice").getByRole("button", { name: "Mark done" }).click();
  await section("Send the March invoice").waitFor({ state: "detached", ...SETTLE });
  await shot(page, "alarm-overlay-one.png");
  // The last one answered: the overlay closes (the page's reads fail from then on); the in-panel alarm still rings.
  assert.deepEqual(errors, []);
  await section("Team stand-up").getByRole("group", { name: "Snooze" }).getByRole("button", { name: "Until it starts" }).click();
  await until(async () => (await app.windowEntry("alarm-overlay")) === null, "the overlay closed");
  assert.deepEqual((await call("alarms_ringing")).map((a) => a.key), ["panel"]);
  const rows = alarmRows();
  assert.equal(rows.call.state, "done");
  assert.equal(rows.invoice.state, "done");
  for (const [key, minutes] of [["water", 5], ["stretch", 10], ["letters", 15], ["standup", 12]]) {
    assert.equal(rows[key].state, "scheduled", key);
    assert.equal(rows[key].next_at, wallMs + minutes * MIN, key);
  }
});
