// Plug-in frames in Chromium against the real binary on the headless backend.
// Three test plug-ins (tests/browser/plugins/) are installed from folders: Day
// Glance shows its tile on the board, asks for today's tasks through the
// permission prompt and shows the time from Test Clock's service, which runs
// in a hidden service frame; Keeper runs in the background. Each frame loads
// from the origin the back end gave its plug-in and reaches the app only
// through its port. Pictures of the widget and the prompt go to
// TOBRI_SCREENSHOT_DIR (default: ./screenshots).
//
//   TOBRI_BINARY=build/release/desktop/tobri-galdrum node --test web/tests/browser/plugins.test.mjs
import assert from "node:assert/strict";
import { cp, mkdir, readFile } from "node:fs/promises";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, test } from "node:test";
import { callAs, launchBrowser, startApp } from "./harness.mjs";

const HERE = dirname(fileURLToPath(import.meta.url));
const SHOTS = resolve(process.env.TOBRI_SCREENSHOT_DIR || "screenshots");
// Waits for a state the page reaches by itself; a bound on the wait, not a timed rule.
const SETTLE = { timeout: 15_000, polling: 50 };

let app;
let browser;
let page;
let secret;
let errors;
let appearance;
let entry;
const widgets = {};

const call = async (cmd, args = {}) => {
  const answer = await callAs(page, secret, cmd, args);
  assert.ok(answer.ok, `${cmd}: ${JSON.stringify(answer.error)}`);
  return answer.value;
};
const shot = (name) => page.screenshot({ path: join(SHOTS, name) });

/** Copies a test plug-in with the shared bridge client into the app's folders and installs it. */
async function install(name) {
  const folder = join(app.root, "work", name);
  await cp(join(HERE, "plugins", name), folder, { recursive: true });
  await cp(join(HERE, "plugins", "client.js"), join(folder, "client.js"));
  const picked = JSON.parse(await readFile(join(folder, "manifest.json"), "utf8"));
  return call("plugins_install_folder", {
    path: folder,
    confirmed: { permissions: picked.permissions ?? [], domains: picked.network?.domains ?? [] },
  });
}

async function openMain() {
  entry = await app.openWindow("main", "index.html");
  secret = entry.secret;
  page = await browser.context.newPage();
  errors = [];
  page.on("console", (m) => m.type() === "error" && errors.push(m.text()));
  page.on("pageerror", (e) => errors.push(e.message));
  await page.goto(entry.openUrl, { waitUntil: "load" });
  appearance = await call("appearance_get");
  await page.setViewportSize({ width: appearance.layout.windowWidth, height: appearance.layout.windowHeight });
}

/** The frame (Playwright's) whose element has this title. */
async function frameTitled(title) {
  const element = await page.waitForSelector(`iframe[title="${title}"]`, { state: "attached", ...SETTLE });
  return element.contentFrame();
}

before(async () => {
  await mkdir(SHOTS, { recursive: true });
  app = await startApp(process.env.TOBRI_BINARY);
  browser = await launchBrowser();
  await openMain();
  await call("plugins_set_developer_mode", { enabled: true });
  for (const name of ["clock", "glance", "keeper"]) await install(name);
  // Day Glance on the board's first page, with two tasks for today in the tasks widget.
  const board = await call("widgets_list");
  const tasks = board.find((w) => w.kind === "tasks");
  const today = await page.evaluate(() => {
    const d = new Date();
    return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
  });
  if (tasks) {
    await call("tasks_create", { widgetId: tasks.id, title: "Water the plants", day: today });
    await call("tasks_create", { widgetId: tasks.id, title: "Call Ana", day: today });
  }
  widgets.glance = await call("widgets_add", { kind: "plugin", pluginId: "dev.test.glance", page: 0 });
  widgets.keeper = await call("widgets_add", { kind: "plugin", pluginId: "dev.test.keeper", page: 0 });
  // The page starts again on the new board (a reload would lose the window's secret).
  await page.goto("about:blank");
  await page.goto(entry.openUrl, { waitUntil: "load" });
  await page.waitForSelector(".stage-pill", SETTLE);
});

/**
 * Opens the panel, keeps it open and shows the board's second page, where the
 * plug-in tiles are. A kept frame can start, and ask for a permission, before
 * the board is paged; its prompt then covers the board until it is answered,
 * and this answers false without paging (call `showPluginPage` after).
 */
async function openPluginPage() {
  await call("shell_peek");
  await call("shell_pin");
  return showPluginPage();
}

async function showPluginPage() {
  const dot = page.getByRole("group", { name: "Board pages" }).getByRole("button", { name: "Page 2" });
  await dot.waitFor(SETTLE);
  for (let tries = 0; ; tries++) {
    if (await page.$(".plugin-prompt")) return false;
    try {
      await dot.click({ timeout: 1000 });
      break;
    } catch (error) {
      if (tries === 30) throw error; // covered by something other than a prompt
    }
  }
  await page.waitForSelector(`.tile[data-widget="${widgets.glance.id}"] .plugin-frame-wrap`, SETTLE);
  return true;
}

after(async () => {
  await browser?.close();
  await app?.stop();
});

test("a plug-in from a folder shows its tile, asks through the prompt, and shows another plug-in's service answer", async () => {
  const paged = await openPluginPage();
  const prompt = await page.waitForSelector(".plugin-prompt", SETTLE);
  assert.equal(
    (await prompt.innerText()).replace(/\s+/g, " ").trim(),
    "Day Glance wants to See today's tasks “To count what is left for today.” Don't allow Allow You can change this in Settings → Plugins.",
  );
  assert.equal(await prompt.getAttribute("role"), "alertdialog");
  await shot("plugin-permission-prompt.png");
  // While the prompt is open the kept frames are hidden.
  assert.equal(await page.$$eval(".kept-frame:not(.hidden)", (list) => list.length), 0);

  await page.getByRole("button", { name: "Allow", exact: true }).click();
  if (!paged) assert.ok(await showPluginPage(), "no second prompt covers the board");
  const glance = await frameTitled("Day Glance widget");
  await glance.waitForSelector("body[data-done]", SETTLE);
  assert.equal(await glance.textContent("#time"), "09:41");
  assert.match(await glance.textContent("#tasks"), /^\d+ tasks? left today$/);

  // The frame came from the origin the back end gave Day Glance, in a sandbox without same-origin.
  const origin = await call("plugins_frame_origin", { pluginId: "dev.test.glance" });
  const element = await page.$('iframe[title="Day Glance widget"]');
  assert.equal(await element.getAttribute("src"), `${origin}/index.html?view=tile`);
  assert.equal(await element.getAttribute("sandbox"), "allow-scripts");
  assert.equal(await glance.evaluate(() => window.origin), "null");

  // The answer was stored: the grant is given and the next call is not asked again.
  const record = (await call("plugins_list")).find((p) => p.id === "dev.test.glance");
  assert.deepEqual(record.grants.find((g) => g.permission === "tasks:read"), { permission: "tasks:read", state: "granted" });
  assert.equal((await glance.evaluate(() => window.tobri.call("tasksList"))).error, undefined);

  // Test Clock answered from its hidden service frame.
  const service = await page.waitForSelector('.plugin-service-frames iframe[title="Test Clock services"]', { state: "attached", ...SETTLE });
  const clockOrigin = await call("plugins_frame_origin", { pluginId: "dev.test.clock" });
  assert.equal(await service.getAttribute("src"), `${clockOrigin}/index.html?view=service`);

  await page.waitForSelector('.kept-frame:not(.hidden) iframe[title="Day Glance widget"].ready', SETTLE);
  await shot("plugin-widget.png");
  assert.deepEqual(errors, []);
});

test("a denied permission fails the call; the bridge refuses unknown methods, big messages and floods", async () => {
  const glance = await frameTitled("Day Glance widget");
  const adding = glance.evaluate(() => window.tobri.call("tasksAdd", { title: "From a plug-in" }));
  const prompt = await page.waitForSelector(".plugin-prompt", SETTLE);
  assert.match(await prompt.innerText(), /Add and complete your tasks/);
  await page.getByRole("button", { name: "Don't allow" }).click();
  assert.deepEqual((await adding).error, { kind: "permissionDenied", message: `The user didn't allow "tasks:write"` });
  const stored = (await call("plugins_list")).find((p) => p.id === "dev.test.glance");
  assert.equal(stored.grants.find((g) => g.permission === "tasks:write").state, "denied");

  const nope = await glance.evaluate(() => window.tobri.call("nope"));
  assert.deepEqual(nope.error, { kind: "unknownMethod", message: "unknown method nope" });
  const big = await glance.evaluate(() => window.tobri.call("clipboardWrite", { text: "x".repeat(1_048_576) }));
  assert.deepEqual(big.error, { kind: "invalidInput", message: "message is too large" });
  const clipboard = await glance.evaluate(() => window.tobri.call("clipboardRead"));
  assert.deepEqual(clipboard.error, {
    kind: "permissionDenied",
    message: "Reading the clipboard only works while the user is using your widget",
  });
  // 51 calls posted at once: at most 50 go through inside one second (the calls above count too),
  // and the last one is refused.
  const flood = await glance.evaluate(() => Promise.all(Array.from({ length: 51 }, () => window.tobri.call("storageKeys", { scope: "plugin" }))));
  const refused = flood.filter((a) => a.error?.kind === "rateLimited");
  assert.ok(flood.length - refused.length <= 50, `${flood.length - refused.length} calls went through`);
  assert.deepEqual(flood.at(-1).error, { kind: "rateLimited", message: "too many calls; slow down" });
});

test("a background plug-in's frame stays while the panel is closed; the others go", async () => {
  const keeper = await frameTitled("Keeper widget");
  await keeper.waitForFunction(() => window.tobri.connected(), null, SETTLE);
  const loadedAt = await keeper.evaluate(() => window.tobri.loadedAt);
  await call("shell_collapse");
  await page.waitForSelector(".stage-panel", { state: "detached", ...SETTLE });
  await page.waitForSelector('iframe[title="Day Glance widget"]', { state: "detached", ...SETTLE });
  assert.ok(await page.$('.kept-frame.hidden iframe[title="Keeper widget"]'), "Keeper's frame is kept, hidden");
  assert.ok(
    (await keeper.evaluate(() => window.tobri.events.filter((e) => e.event === "visibility").map((e) => e.data))).at(-1) === false,
    "the kept frame was told it is not visible",
  );
  assert.ok(await openPluginPage(), "no prompt covers the board");
  await page.waitForSelector('.kept-frame:not(.hidden) iframe[title="Keeper widget"]', SETTLE);
  const again = await frameTitled("Keeper widget");
  assert.equal(await again.evaluate(() => window.tobri.loadedAt), loadedAt, "the same document kept running");
  await page.waitForSelector('.kept-frame:not(.hidden) iframe[title="Day Glance widget"].ready', SETTLE);
});
