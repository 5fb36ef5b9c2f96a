// The settings window in Chromium against the real program on the headless
// backend: it opens from the tray and from settings_open and follows
// "settings://navigate"; each page drives its real commands (General,
// Appearance, Your widgets, Plugins and the Marketplace against a fake
// marketplace on 127.0.0.1 that signs with a key made here, Updates against a
// fake HTTPS update service with a test CA, AI agents against the app's own
// MCP endpoint with the MCP SDK's client). Every page is saved as a PNG in
// TOBRI_SCREENSHOT_DIR (default: ./screenshots).
//
// The trust overrides (test CA, marketplace key) are read only by the test
// program, tobri-galdrum-test, which sits beside TOBRI_BINARY.
//
//   TOBRI_BINARY=build/release/desktop/tobri-galdrum node --test web/tests/browser/settings.test.mjs
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { generateKeyPairSync, sign } from "node:crypto";
import { existsSync } from "node:fs";
import { mkdir, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { createServer as createHttpServer } from "node:http";
import { createServer as createHttpsServer } from "node:https";
import { createServer as createNetServer } from "node:net";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { after, before, test } from "node:test";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StreamableHTTPClientTransport } from "@modelcontextprotocol/sdk/client/streamableHttp.js";
import { callAs, launchBrowser, startApp } from "./harness.mjs";

const SHOTS = resolve(process.env.TOBRI_SCREENSHOT_DIR || "screenshots");
// Waits for a state the page reaches by itself (answers arriving, a save
// after the last edit); a bound on the wait, not a timed rule.
const SETTLE = { timeout: 15_000 };
const VIEWPORT = { width: 920, height: 660 };
const MAX_BODY = 1 << 20;

let app;
let browser;
let work;
let market;
let updates;
let main;
let settings;

// --- fakes -------------------------------------------------------------------

const b64url = (bytes) => Buffer.from(bytes).toString("base64url");

/** A key pair of the marketplace and its text signatures: payload "." signature. */
function makeSigner() {
  const { publicKey, privateKey } = generateKeyPairSync("ed25519");
  const raw = publicKey.export({ format: "der", type: "spki" }).subarray(-32);
  return {
    publicHex: raw.toString("hex"),
    signedText(json) {
      const payload = b64url(JSON.stringify(json));
      return payload + "." + b64url(sign(null, Buffer.from(payload), privateKey));
    },
  };
}

/** Answers requests by path from a table; 404 otherwise. Reads at most MAX_BODY of a request. */
function tableHandler(table, seen) {
  return (request, response) => {
    let size = 0;
    request.on("data", (chunk) => {
      size += chunk.length;
      if (size > MAX_BODY) request.destroy();
    });
    request.on("end", () => {
      seen.push(request.url);
      const path = request.url.split("?")[0];
      const found = table.get(path) ?? [...table.entries()].find(([key]) => key.endsWith("*") && path.startsWith(key.slice(0, -1)))?.[1];
      if (!found) {
        response.writeHead(404, { "Content-Type": "application/json" });
        response.end(JSON.stringify({ message: "No such page." }));
        return;
      }
      const [status, body, type = "application/json"] = found;
      response.writeHead(status, { "Content-Type": type, "Content-Length": Buffer.byteLength(body) });
      response.end(body);
    });
  };
}

function listen(server) {
  return new Promise((ok) => server.listen(0, "127.0.0.1", () => ok(server.address().port)));
}

/** The fake marketplace: a catalogue, one plug-in's details and its signed package. */
async function startMarket() {
  const signer = makeSigner();
  const table = new Map();
  const seen = [];
  const server = createHttpServer(tableHandler(table, seen));
  const port = await listen(server);
  table.set("/plugins/blocklist", [200, JSON.stringify({ blocklist: signer.signedText({ v: 1, entries: [], issued_at: 1 }) })]);
  table.set("/plugins/updates", [200, JSON.stringify({ updates: [] })]);
  return {
    url: `http://127.0.0.1:${port}`,
    signer,
    table,
    seen,
    close: () => new Promise((ok) => server.close(ok)),
    /** Puts a version of a plug-in on offer; answers its details entry. */
    async offer(entry, widgetHtml = "<p>weather</p>") {
      const folder = await mkdtemp(join(work, "pkg-"));
      const manifest = {
        id: entry.id,
        name: entry.name,
        version: entry.version,
        apiVersion: 1,
        description: entry.description,
        widget: { minSize: { w: 2, h: 2 }, defaultSize: { w: 3, h: 2 } },
        permissions: entry.permissions,
        justifications: entry.justifications,
        ...(entry.domains.length ? { network: { domains: entry.domains } } : {}),
        ...(entry.settings ? { settings: entry.settings } : {}),
      };
      await writeFile(join(folder, "manifest.json"), JSON.stringify(manifest));
      await writeFile(join(folder, "index.html"), widgetHtml);
      execFileSync("zip", ["-q", "-j", join(folder, "p.zip"), join(folder, "manifest.json"), join(folder, "index.html")]);
      const zip = await readFile(join(folder, "p.zip"));
      const { createHash } = await import("node:crypto");
      const descriptor = signer.signedText({
        v: 1,
        id: entry.id,
        version: entry.version,
        sha256: createHash("sha256").update(zip).digest("hex"),
        size: zip.length,
        permissions: entry.permissions,
        domains: entry.domains,
      });
      table.set(`/plugins/${entry.id}`, [200, JSON.stringify({ ...entry, descriptor, latest: entry.version })]);
      table.set(`/plugins/${entry.id}/${entry.version}/download`, [200, zip, "application/octet-stream"]);
    },
  };
}

/** A CA and a certificate for 127.0.0.1 made with the openssl tool. */
async function makeTls(folder) {
  const run = (...args) => execFileSync("openssl", args, { cwd: folder, stdio: "ignore" });
  run("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-days", "2",
    "-subj", "/CN=Settings Test CA", "-keyout", "ca.key", "-out", "ca.pem",
    "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign");
  run("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-subj", "/CN=127.0.0.1",
    "-keyout", "leaf.key", "-out", "leaf.csr");
  await writeFile(join(folder, "leaf.ext"), "subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
  run("x509", "-req", "-in", "leaf.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-days", "2",
    "-extfile", "leaf.ext", "-out", "leaf.pem");
  return {
    ca: join(folder, "ca.pem"),
    key: await readFile(join(folder, "leaf.key")),
    cert: await readFile(join(folder, "leaf.pem")),
  };
}

/** The fake update service: offers what the test sets; a package that is not signed with the app's key. */
async function startUpdates(tls) {
  const table = new Map();
  const seen = [];
  const server = createHttpsServer({ key: tls.key, cert: tls.cert }, tableHandler(table, seen));
  const port = await listen(server);
  const base = `https://127.0.0.1:${port}`;
  return {
    url: base + "/",
    seen,
    close: () => new Promise((ok) => server.close(ok)),
    offer(version, notes) {
      table.set("/packages/bad", [200, "not the program", "application/octet-stream"]);
      table.set("/update/*", [
        200,
        JSON.stringify({ version, notes, pub_date: "2026-12-01T00:00:00Z", url: base + "/packages/bad", signature: b64url("no signature") }),
      ]);
    },
  };
}

// --- app and pages -------------------------------------------------------------

before(async () => {
  await mkdir(SHOTS, { recursive: true });
  work = await mkdtemp(join(tmpdir(), "tobri-settings-"));
  const binary = process.env.TOBRI_BINARY;
  const testBinary = binary && join(dirname(binary), "tobri-galdrum-test");
  assert.ok(testBinary && existsSync(testBinary), `the test program ${testBinary} is not built`);
  market = await startMarket();
  const tls = await makeTls(work);
  updates = await startUpdates(tls);
  app = await startApp(testBinary, {
    env: {
      TOBRI_TEST_CLOCK: "1",
      TOBRI_MARKET_URL: market.url,
      TOBRI_TEST_MARKET_KEY: market.signer.publicHex,
      TOBRI_API_URL: updates.url,
      TOBRI_TEST_CA_FILE: tls.ca,
      // The music helper's releases: a closed port, so no tool can be fetched.
      TOBRI_GITHUB_API_URL: "http://127.0.0.1:9/",
      TOBRI_GITHUB_URL: "http://127.0.0.1:9/",
    },
  });
  browser = await launchBrowser();
  main = await openTab("main", "index.html");
});

after(async () => {
  await browser?.close();
  await app?.stop();
  await market?.close();
  await updates?.close();
  if (work) await rm(work, { recursive: true, force: true });
});

/** A tab with a window's page, its console errors collected. */
async function openTab(label, url, entry) {
  entry ??= await app.openWindow(label, url);
  const page = await browser.context.newPage();
  await page.setViewportSize(VIEWPORT);
  const errors = [];
  page.on("console", (m) => m.type() === "error" && errors.push(m.text()));
  page.on("pageerror", (e) => errors.push(e.message));
  await page.goto(entry.openUrl, { waitUntil: "load" });
  return { page, secret: entry.secret, errors, label };
}

async function call(tab, cmd, args = {}) {
  const answer = await callAs(tab.page, tab.secret, cmd, args);
  assert.ok(answer.ok, `${cmd}: ${JSON.stringify(answer.error)}`);
  return answer.value;
}

/** The settings window's page, opened (or taken) as the app made it. */
async function settingsTab() {
  if (settings && !settings.page.isClosed()) return settings;
  const entry = await app.windowEntry("settings");
  assert.ok(entry, "the settings window is open");
  settings = await openTab("settings", null, entry);
  return settings;
}

/** Moves the open settings window to a route, as the back end does. */
async function go(route, hash = "#" + route) {
  const tab = await settingsTab();
  // The page hears the event once its start-up listens; until then it is
  // asked again (opening settings at a page is idempotent).
  for (let i = 0; i < 30; i++) {
    await call(main, "settings_open", { page: route });
    const followed = await tab.page
      .waitForFunction((h) => location.hash === h, hash, { timeout: 500 })
      .then(() => true, () => false);
    if (followed) return tab;
  }
  assert.fail(`the settings window did not move to ${route}`);
}

/** Moves a range input as a drag would: its value, then the input event. */
async function setRange(locator, value) {
  await locator.evaluate((input, v) => {
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
    setter.call(input, String(v));
    input.dispatchEvent(new Event("input", { bubbles: true }));
  }, value);
}

/** The toggle row of a built-in plug-in on the Installed page. */
const builtinSwitch = (tab, name) =>
  group(tab, "Built-in")
    .locator(".toggle-row")
    .filter({ has: tab.page.locator(".row-title", { hasText: new RegExp(`^${name}$`) }) })
    .getByRole("switch");

const heading = (tab) => tab.page.locator(".page-head h1");
const group = (tab, name) => tab.page.getByRole("region", { name, exact: true });
/** A PNG of the window; the page scrolled to its top unless `at` is to be seen. */
async function shot(tab, name, at) {
  if (at) await at.scrollIntoViewIfNeeded();
  else await tab.page.locator(".content").evaluate((el) => (el.scrollTop = 0));
  await tab.page.screenshot({ path: join(SHOTS, name) });
}

/** Polls a command until its answer passes the check; bounded, not timed. */
async function until(tab, cmd, args, check) {
  let last;
  for (let i = 0; i < 200; i++) {
    last = await call(tab, cmd, args);
    if (check(last)) return last;
    await tab.page.waitForTimeout(50);
  }
  assert.fail(`${cmd} never answered as expected: ${JSON.stringify(last)}`);
}

// --- tests -------------------------------------------------------------------

test("the window opens from the tray and from settings_open, and follows navigation", async () => {
  await app.control("POST", "/control/tray/tobri-tray/click", { item: "settings" });
  const tab = await settingsTab();
  await heading(tab).filter({ hasText: "General" }).waitFor(SETTLE);
  assert.equal(await tab.page.title(), "Tobri Galdrum Settings");
  const nav = tab.page.getByRole("navigation", { name: "Settings" });
  assert.equal(await nav.locator(".nav-link.active").innerText(), "General");

  // Open: the back end moves it to the page.
  await go("appearance");
  await heading(tab).filter({ hasText: "Appearance" }).waitFor(SETTLE);
  assert.equal(await nav.locator(".nav-link.active").innerText(), "Appearance");

  // Unknown routes and a plug-in route without id show General.
  for (const route of ["nowhere", "plugin"]) {
    await go(route);
    await heading(tab).filter({ hasText: "General" }).waitFor(SETTLE);
  }

  // Closed, settings_open opens it at the route.
  await app.destroyWindow("settings");
  await settings.page.close();
  await call(main, "settings_open", { page: "about" });
  const reopened = await app.windowEntry("settings");
  assert.match(reopened.url, /settings\.html#about$/);
  const again = await settingsTab();
  await heading(again).filter({ hasText: "About" }).waitFor(SETTLE);
  assert.deepEqual(again.errors, []);
});

test("General reads and writes autostart, the maximized look, pop-ups, shortcuts and the display", async () => {
  const tab = await go("general");
  const page = tab.page;
  await group(tab, "Shortcuts").getByRole("button", { name: "Change" }).first().waitFor(SETTLE);
  await shot(tab, "settings-general.png");

  // Startup
  const autostart = group(tab, "Startup").getByRole("switch");
  const before = await call(tab, "shell_get_autostart");
  await autostart.click();
  await until(tab, "shell_get_autostart", {}, (on) => on === !before);
  assert.equal(await autostart.isChecked(), !before);

  // Over maximized windows
  const looks = group(tab, "Over maximized windows");
  await looks.getByRole("radio", { name: "Slim line" }).click();
  await until(tab, "shell_get_maximized_look", {}, (look) => look === "line");
  await looks.getByText("Always a thin line, until you open it.").waitFor(SETTLE);

  // Pop-ups: off disables the sources and hides the slider but keeps them.
  const popups = group(tab, "Pop-ups");
  const prefs = await call(tab, "shell_get_popups");
  assert.equal(prefs.enabled, true);
  await popups.getByRole("switch", { name: "Pop up when something happens" }).click();
  await until(tab, "shell_get_popups", {}, (p) => p.enabled === false && p.timer === prefs.timer && p.media === prefs.media);
  for (const name of ["Focus timer", "Music", "Plugins"]) {
    assert.equal(await popups.getByRole("switch", { name }).isDisabled(), true, name);
  }
  assert.equal(await popups.getByRole("slider", { name: "Show for" }).count(), 0);
  await popups.getByRole("switch", { name: "Pop up when something happens" }).click();
  await setRange(popups.getByRole("slider", { name: "Show for" }), 9);
  await until(tab, "shell_get_popups", {}, (p) => p.enabled && p.seconds === 9);
  await popups.getByText("9 seconds").waitFor(SETTLE);

  // Shortcuts: Shift+A is refused with the back end's words; Escape saves
  // nothing; Ctrl+Alt+N is saved; the snooze shortcut turns off and back on.
  const shortcuts = group(tab, "Shortcuts");
  const openRow = shortcuts.locator(".row").filter({ hasText: "Open or close the tobri" });
  const hotkey = await call(tab, "shell_get_hotkey");
  await openRow.getByRole("button", { name: "Change" }).click();
  await openRow.getByText("Press the new shortcut…").waitFor(SETTLE);
  await page.keyboard.down("Shift");
  await openRow.getByText("+ a key…").waitFor(SETTLE);
  await page.keyboard.press("KeyA");
  await page.keyboard.up("Shift");
  await openRow.locator(".row-desc.error").waitFor(SETTLE);
  assert.deepEqual(await call(tab, "shell_get_hotkey"), hotkey);

  await openRow.getByRole("button", { name: "Change" }).click();
  await page.keyboard.press("Escape");
  await openRow.getByRole("button", { name: "Change" }).waitFor(SETTLE);
  assert.deepEqual(await call(tab, "shell_get_hotkey"), hotkey);

  await openRow.getByRole("button", { name: "Change" }).click();
  await page.keyboard.press("Control+Alt+KeyN");
  await openRow.getByText("Saved").waitFor(SETTLE);
  const custom = await call(tab, "shell_get_hotkey");
  assert.equal(custom.accelerator, "Control+Alt+KeyN");
  assert.equal(custom.custom, true);
  const registered = await app.control("GET", "/control/shortcuts");
  assert.ok(registered.registered.some((r) => r.accelerator === "Control+Alt+KeyN"), JSON.stringify(registered));
  await openRow.getByRole("button", { name: "Reset" }).click();
  await until(tab, "shell_get_hotkey", {}, (s) => s.custom === false);

  const snoozeRow = shortcuts.locator(".row").filter({ hasText: "Hide for 10 minutes" });
  await snoozeRow.getByRole("button", { name: "Off", exact: true }).click();
  await snoozeRow.getByRole("button", { name: "Turn on" }).waitFor(SETTLE);
  assert.equal((await call(tab, "shell_get_snooze_hotkey")).off, true);
  await snoozeRow.getByRole("button", { name: "Turn on" }).click();
  await until(tab, "shell_get_snooze_hotkey", {}, (s) => s.off === false);

  // Display: absent with one monitor; with two, the choice is sent.
  assert.equal(await group(tab, "Display").count(), 0);
  await app.control("POST", "/control/monitors", {
    monitors: [
      { id: "headless-0", name: "Headless", x: 0, y: 0, width: 1920, height: 1080, primary: true },
      { id: "headless-2", name: "Side", x: 1920, y: 0, width: 2560, height: 1440 },
    ],
  });
  // The page is drawn afresh when the route changes: away and back.
  await go("about");
  await go("general");
  const display = group(tab, "Display");
  await display.waitFor(SETTLE);
  const select = display.getByRole("combobox", { name: "Show the tobri on" });
  const options = await select.locator("option").allTextContents();
  assert.equal(options[0], "Primary display (follows the display settings)");
  assert.equal(options.length, 3);
  assert.ok(options.some((o) => o.endsWith(" · primary")), JSON.stringify(options));
  const side = (await call(tab, "shell_list_monitors")).monitors.find((m) => !m.primary);
  await select.selectOption(side.id);
  await until(tab, "shell_list_monitors", {}, (l) => l.selected === side.id);
  await shot(tab, "settings-general-display.png");
  assert.deepEqual(tab.errors, []);
});

test("Appearance edits the pill and panel live, manages themes and the display's own look", async () => {
  const tab = await go("appearance");
  const page = tab.page;
  const area = page.getByRole("radiogroup", { name: "Area" });
  const themes = page.getByRole("radiogroup", { name: "Themes" });
  await themes.getByRole("radio").first().waitFor(SETTLE);
  const listed = await call(tab, "appearance_list_themes");
  assert.equal(await themes.getByRole("radio").count(), listed.length);
  await shot(tab, "settings-appearance-themes.png");

  // A theme keeps the panel's size and shows as active.
  const start = await call(tab, "appearance_get");
  const other = listed.find((t) => JSON.stringify(t.theme.pill) !== JSON.stringify(start.style)) ?? listed[0];
  await themes.getByRole("radio", { name: other.name }).click();
  await themes.getByRole("radio", { name: other.name, checked: true }).waitFor(SETTLE);
  const themed = await until(tab, "appearance_get", {}, (a) => JSON.stringify(a.style) === JSON.stringify(other.theme.pill));
  assert.equal(themed.panel.width, start.panel.width);
  assert.equal(themed.panel.height, start.panel.height);

  // Save the look as a theme, then delete it with two clicks.
  await page.getByRole("textbox", { name: "Theme name" }).fill("  Night shift  ");
  await page.getByRole("button", { name: "Save theme" }).click();
  await themes.getByRole("radio", { name: "Night shift" }).waitFor(SETTLE);
  const saved = (await call(tab, "appearance_list_themes")).find((t) => t.name === "Night shift");
  assert.ok(saved && !saved.builtin);
  await page.getByRole("button", { name: "Delete theme Night shift" }).click();
  await page.getByRole("button", { name: "Click again to delete" }).click();
  await themes.getByRole("radio", { name: "Night shift" }).waitFor({ state: "detached", ...SETTLE });
  assert.equal((await call(tab, "appearance_list_themes")).some((t) => t.name === "Night shift"), false);

  // Tobri: a slider saves the pill; the radii are capped at half the height.
  await area.getByRole("radio", { name: "Tobri" }).click();
  await page.getByRole("img", { name: "Preview of the collapsed tobri" }).waitFor(SETTLE);
  await setRange(group(tab, "Shape").getByRole("slider", { name: "Height" }), 24);
  await until(tab, "appearance_get", {}, (a) => a.style.height === 24);
  assert.equal(await group(tab, "Shape").getByRole("slider", { name: "Top radius" }).getAttribute("max"), "12");
  assert.equal(await group(tab, "Shape").getByRole("slider", { name: "Bottom radius" }).getAttribute("max"), "12");
  await setRange(group(tab, "Shape").getByRole("slider", { name: "Width" }), 260);
  await until(tab, "appearance_get", {}, (a) => a.style.width === 260);

  // A short colour applies when the field is left; six digits while typing.
  const fill = group(tab, "Fill").getByRole("group", { name: "Color", exact: true });
  const hex = fill.getByRole("textbox");
  await hex.fill("#0A8");
  assert.notEqual((await call(tab, "appearance_get")).style.fill.color, "#00aa88");
  await hex.press("Enter");
  await until(tab, "appearance_get", {}, (a) => a.style.fill.kind === "solid" && a.style.fill.color === "#00aa88");
  await hex.fill("0a84ff");
  await until(tab, "appearance_get", {}, (a) => a.style.fill.color === "#0a84ff");

  // The face mode is sent at once.
  await page.getByRole("radiogroup", { name: "Galdrum" }).getByRole("radio", { name: "Per theme" }).click();
  await until(tab, "appearance_get", {}, (a) => a.galdrum === "theme");
  await page.getByRole("radiogroup", { name: "Face" }).waitFor(SETTLE);
  await page.getByRole("radiogroup", { name: "Galdrum" }).getByRole("radio", { name: "Every theme" }).click();
  await until(tab, "appearance_get", {}, (a) => a.galdrum === "always");
  await page.locator(".content").evaluate((el) => (el.scrollTop = 0));
  await shot(tab, "settings-appearance-tobri.png");

  // This display (two monitors from the General test): its own look, then the shared one again.
  const current = await call(tab, "appearance_get");
  assert.ok(current.display, "the current display is known");
  const separate = page.getByRole("switch", { name: `Separate look for ${current.display.label}` });
  await separate.click();
  await until(tab, "appearance_get", {}, (a) => a.overridden === true);
  await page.getByText(`Edits apply only to ${current.display.label}.`, { exact: false }).waitFor(SETTLE);
  await separate.click();
  await until(tab, "appearance_get", {}, (a) => a.overridden === false);

  // Panel: a change saves the panel and peeks it open.
  await call(main, "shell_collapse");
  await area.getByRole("radio", { name: "Panel" }).click();
  await page.getByRole("img", { name: "Preview of the open panel" }).waitFor(SETTLE);
  await page.getByRole("radiogroup", { name: "Tile style" }).getByRole("radio", { name: "Outline" }).click();
  await until(tab, "appearance_get", {}, (a) => a.panel.tiles.kind === "outline");
  await until(tab, "shell_get_state", {}, (s) => s.expanded === true);
  await setRange(group(tab, "Size").getByRole("slider", { name: "Corner radius" }), 28);
  await until(tab, "appearance_get", {}, (a) => a.panel.radius === 28);
  await page.locator(".content").evaluate((el) => (el.scrollTop = 0));
  await shot(tab, "settings-appearance-panel.png");
  assert.deepEqual(tab.errors, []);
});

test("Your widgets adds, removes, unpins and peeks, and frames the kind pages", async () => {
  const tab = await go("widgets/1");
  const page = tab.page;
  await group(tab, "On your board").waitFor(SETTLE);
  const count = async (kind) => (await call(tab, "widgets_list")).filter((w) => w.kind === kind).length;

  // A timer card adds a timer; the panel peeks to show it.
  await call(main, "shell_collapse");
  const timers = await count("timer");
  await page.getByRole("button", { name: "Add Focus timer" }).click();
  await until(tab, "widgets_list", {}, (list) => list.filter((w) => w.kind === "timer").length === timers + 1);
  await until(tab, "shell_get_state", {}, (s) => s.expanded === true);
  await shot(tab, "settings-widgets.png");

  // A timer goes on the first click; a tasks widget asks twice.
  const timerRows = page.locator(".widget-row").filter({ hasText: "Focus timer" });
  await timerRows.last().getByRole("button", { name: "Remove Focus timer" }).click();
  await until(tab, "widgets_list", {}, (list) => list.filter((w) => w.kind === "timer").length === timers);
  const tasks = await count("tasks");
  if (tasks > 0) {
    const row = page.locator(".widget-row").filter({ hasText: "Tasks" }).first();
    await row.getByRole("button", { name: "Remove Tasks" }).click();
    await row.getByRole("button", { name: "Click again — this deletes its content" }).waitFor(SETTLE);
    assert.equal(await count("tasks"), tasks);
  }

  // A pinned widget comes back into the tobri.
  const notes = (await call(tab, "widgets_list")).find((w) => w.kind === "notes" || w.kind === "tasks");
  assert.ok(notes, "the board has a widget to pin");
  await app.control("POST", "/control/desktop/pointer", { x: 1400, y: 260, primaryDown: true });
  const draggedOut = callAs(main.page, main.secret, "pins_drag_out", { id: notes.id, grab: { w: 340, h: 300, x: 170, y: 8 } });
  const advance = () => app.control("POST", "/control/clock/advance", { ms: 8 });
  const windowOpen = async () => (await app.windowEntry("pin-" + notes.id))?.visible === true;
  for (let i = 0; i < 500 && !(await windowOpen()); i++) await advance();
  await app.control("POST", "/control/desktop/pointer", { x: 1400, y: 260, primaryDown: false });
  const isPinned = async () => !!(await call(tab, "widgets_list")).find((w) => w.id === notes.id)?.pin;
  for (let i = 0; i < 500 && !(await isPinned()); i++) await advance();
  assert.ok((await draggedOut).ok);
  const title = notes.kind === "notes" ? "Notes" : "Tasks";
  const back = page.getByRole("button", { name: `Bring ${title} back into the tobri` });
  await back.waitFor(SETTLE);
  await back.click();
  await until(tab, "widgets_list", {}, (list) => !list.find((w) => w.id === notes.id)?.pin);

  // The kind pages.
  await go("timer");
  await heading(tab).filter({ hasText: "Focus timer" }).waitFor(SETTLE);
  await page.getByText("Applies to every Focus timer widget.").waitFor(SETTLE);
  await shot(tab, "settings-timer.png");
  await go("tasks");
  await page.getByRole("combobox", { name: "New day starts at" }).waitFor(SETTLE);
  await shot(tab, "settings-tasks.png");

  // Media turned off: no card, and the kind page says so.
  const plugins = await call(tab, "plugins_list");
  assert.ok(plugins.some((p) => p.id === "galdrum.tobri.media"));
  await go("plugins");
  await builtinSwitch(tab, "Media").click();
  await until(tab, "plugins_list", {}, (list) => list.find((p) => p.id === "galdrum.tobri.media").enabled === false);
  await go("media");
  await page.getByText("Media is turned off. Turn it on in").waitFor(SETTLE);
  await shot(tab, "settings-media.png");
  await go("widgets");
  await page.getByRole("button", { name: "Add Tasks" }).waitFor(SETTLE);
  assert.equal(await page.getByRole("button", { name: "Add Media" }).count(), 0);
  await go("plugins");
  await builtinSwitch(tab, "Media").click();
  await until(tab, "plugins_list", {}, (list) => list.find((p) => p.id === "galdrum.tobri.media").enabled === true);
  assert.deepEqual(tab.errors, []);
});

test("the marketplace searches, installs through the sheet, and the plug-in's pages work", async () => {
  const entry = {
    id: "acme.weather",
    name: "Weather",
    version: "1.0.0",
    publisher: { name: "Acme", verified: true },
    description: "Today's forecast where you are.",
    permissions: ["network", "notifications"],
    domains: ["api.example.com"],
    justifications: { network: "To fetch the forecast" },
    settings: [
      { key: "units", type: "choice", label: "Units", options: [{ value: "c", label: "Celsius" }, { value: "f", label: "Fahrenheit" }], default: "c" },
      { key: "days", type: "number", label: "Days shown", min: 1, max: 7, default: 3 },
    ],
  };
  await market.offer(entry);
  market.table.set("/plugins", [200, JSON.stringify({ plugins: [{ ...entry, latest: entry.version }] })]);

  const tab = await go("marketplace");
  const page = tab.page;
  const card = page.getByRole("article", { name: "Weather" });
  await card.waitFor(SETTLE);
  assert.equal(await card.getByLabel("Verified").count(), 1);
  await shot(tab, "settings-marketplace.png");
  // A search asks the marketplace with the query.
  await page.getByRole("searchbox", { name: "Search plugins" }).fill("wea");
  for (let i = 0; i < 200 && !market.seen.some((t) => t.includes("q=wea")); i++) await page.waitForTimeout(50);
  assert.ok(market.seen.some((t) => t.startsWith("/plugins?") && t.includes("q=wea")), JSON.stringify(market.seen));

  // The install sheet from a marketplace link: once, and the fragment becomes marketplace.
  await go("marketplace/acme.weather", "#marketplace");
  const sheet = page.getByRole("dialog", { name: "Install Weather" });
  await sheet.waitFor(SETTLE);
  await sheet.getByText("Connect to the internet").waitFor(SETTLE);
  await sheet.getByText("api.example.com").waitFor(SETTLE);
  await sheet.getByText("“To fetch the forecast”").waitFor(SETTLE);
  await shot(tab, "settings-install-sheet.png");
  await sheet.getByRole("button", { name: "Install", exact: true }).click();
  await sheet.waitFor({ state: "hidden", ...SETTLE });
  const installed = await until(tab, "plugins_list", {}, (list) => list.some((p) => p.id === entry.id));
  assert.equal(installed.find((p) => p.id === entry.id).source.kind, "marketplace");
  await card.getByText("Installed").waitFor(SETTLE);

  // The sidebar lists it; its settings page writes its values.
  const link = page.getByRole("navigation", { name: "Settings" }).getByRole("link", { name: "Weather" });
  await link.click();
  await heading(tab).filter({ hasText: "Weather" }).waitFor(SETTLE);
  await page.getByRole("radiogroup", { name: "Units" }).getByRole("radio", { name: "Fahrenheit" }).click();
  await until(tab, "plugins_settings_get", { pluginId: entry.id }, (v) => v.units === "f");
  const days = page.getByRole("spinbutton", { name: "Days shown" });
  await days.fill("12");
  await days.fill("5");
  await until(tab, "plugins_settings_get", { pluginId: entry.id }, (v) => v.days === 5);
  await shot(tab, "settings-plugin.png");

  // Installed: the row with its permissions, then removed with two clicks.
  await go("plugins");
  const row = page.locator(".plugin-item").filter({ hasText: "Weather" });
  await row.waitFor(SETTLE);
  await row.getByText("Permissions and data").click();
  await row.getByRole("switch", { name: "Connect to the internet" }).waitFor(SETTLE);
  await row.getByText(/^Stores \d+ (B|KB)\.$/).waitFor(SETTLE);
  await shot(tab, "settings-plugins.png", row);
  await row.getByRole("button", { name: "Remove Weather" }).click();
  await row.getByRole("button", { name: "Click again — removes its data" }).click();
  await until(tab, "plugins_list", {}, (list) => !list.some((p) => p.id === entry.id));
  assert.deepEqual(tab.errors, []);
});

test("Updates checks against the update service and offers the install again after it fails", async () => {
  const tab = await go("about");
  const page = tab.page;
  const updatesGroup = group(tab, "Updates");
  await updatesGroup.getByText("Updates install with one click.").waitFor(SETTLE);

  updates.offer("1.2.3", "Faster pills.\nQuieter pop-ups.");
  await updatesGroup.getByRole("button", { name: "Check for updates" }).click();
  await updatesGroup.getByText("Version 1.2.3 is ready to install.").waitFor(SETTLE);
  await updatesGroup.locator(".update-notes").filter({ hasText: "Faster pills." }).waitFor(SETTLE);
  const nav = page.getByRole("navigation", { name: "Settings" });
  await nav.getByLabel("An update is ready").waitFor(SETTLE);
  await shot(tab, "settings-updates.png");

  // The package is not signed with the app's key: failed, and offered again.
  await updatesGroup.getByRole("button", { name: "Update now" }).click();
  await updatesGroup.getByText("The update didn't install. Try again in a bit.").waitFor(SETTLE);
  await updatesGroup.getByRole("button", { name: "Update now" }).waitFor(SETTLE);
  assert.equal(await nav.getByLabel("An update is ready").count(), 0);
  const status = await call(tab, "update_status");
  assert.equal(status.state, "failed");
  assert.equal(status.version, "1.2.3");
  await shot(tab, "settings-updates-failed.png");
  assert.deepEqual(tab.errors, []);
});

/** A port on 127.0.0.1 that nothing listens on right now. */
function freePort() {
  return new Promise((ok) => {
    const server = createNetServer();
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => ok(port));
    });
  });
}

/** An MCP client of the local endpoint with a bearer token; rejects when the endpoint refuses it. */
async function mcpClient(url, token, name) {
  const transport = new StreamableHTTPClientTransport(new URL(url), {
    requestInit: { headers: { Authorization: `Bearer ${token}` }, signal: AbortSignal.timeout(SETTLE.timeout) },
  });
  const client = new Client({ name, version: "1.0.0" });
  await client.connect(transport);
  return client;
}

/** The settings window at a route, opened first when an earlier test closed it or did not run. */
async function settingsAt(route) {
  if (!(await app.windowEntry("settings"))) await call(main, "settings_open", { page: route });
  return go(route);
}

test("AI agents saves access and the local server, shows the token, copies, rotates and lists activity", async () => {
  // A port nobody uses, stored before the page opens and the server is switched on.
  const tab = await settingsAt("general");
  const page = tab.page;
  const first = await freePort();
  const stored = await call(tab, "agents_get_settings");
  await call(tab, "agents_set_settings", { settings: { ...stored, port: first } });
  // Console messages of every kind, to show that the token never reaches them.
  const said = [];
  page.on("console", (m) => said.push(m.text()));
  await browser.context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: app.appOrigin });
  await go("agents");
  await heading(tab).filter({ hasText: "AI agents" }).waitFor(SETTLE);

  // What agents may do: a choice saves; stats has no write choice.
  const access = group(tab, "What agents may do");
  const tasks = access.getByRole("radiogroup", { name: "Tasks" });
  await tasks.getByRole("radio", { name: "See" }).click();
  await until(tab, "agents_get_settings", {}, (s) => s.access.tasks === "read");
  assert.equal(await tasks.getByRole("radio", { name: "See" }).getAttribute("aria-checked"), "true");
  assert.deepEqual(await access.getByRole("radiogroup", { name: "Stats" }).getByRole("radio").allInnerTexts(), ["Off", "See"]);
  assert.deepEqual(await access.getByRole("radiogroup", { name: "Focus timer" }).getByRole("radio").allInnerTexts(), [
    "Off",
    "See",
    "Control",
  ]);
  await tasks.getByRole("radio", { name: "Change" }).click();
  await until(tab, "agents_get_settings", {}, (s) => s.access.tasks === "write");

  // Local agents on: the status event brings the address; the token shows shortened.
  const local = () => group(tab, "On this PC");
  await page.getByText("An MCP server on 127.0.0.1 while the app runs.").waitFor(SETTLE);
  await local().getByRole("switch", { name: /Local agents/ }).click();
  await until(tab, "agents_status", {}, (s) => s.local === "listening");
  const address = `http://127.0.0.1:${first}/mcp`;
  await local().getByText(`Listening on ${address}`).waitFor(SETTLE);
  const token = await call(tab, "agents_token");
  const code = () => local().getByLabel("Token", { exact: true });
  await page.waitForFunction((t) => document.querySelector("code.token")?.textContent === t, token.slice(0, 7) + "…", SETTLE);

  // Show and Hide.
  await local().getByRole("button", { name: "Show" }).click();
  assert.equal(await code().innerText(), token);
  await shot(tab, "settings-agents-token.png", code());
  await local().getByRole("button", { name: "Hide" }).click();
  assert.equal(await code().innerText(), token.slice(0, 7) + "…");

  // The snippets carry the address and the token; Copy puts one on the clipboard.
  const claude = local().getByRole("figure", { name: "Claude Code" });
  const command = `claude mcp add --transport http tobri-galdrum ${address} --header "Authorization: Bearer ${token}"`;
  assert.equal(await claude.locator("pre").innerText(), command);
  const cursor = JSON.parse(await local().getByRole("figure", { name: /mcp\.json/ }).locator("pre").innerText());
  assert.deepEqual(cursor, { mcpServers: { "tobri-galdrum": { url: address, headers: { Authorization: `Bearer ${token}` } } } });
  await claude.getByRole("button", { name: "Copy Claude Code" }).click();
  await claude.getByRole("button", { name: "Copied" }).waitFor(SETTLE);
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), command);
  await shot(tab, "settings-agents.png");
  await shot(tab, "settings-agents-local.png", claude);

  // The port: "80" goes back to the stored one; a free port saves and the address follows.
  const port = local().getByRole("textbox", { name: "Port" });
  await port.fill("80");
  await port.press("Tab");
  assert.equal(await port.inputValue(), String(first));
  const second = await freePort();
  await port.fill(`${second}x`);
  assert.equal(await port.inputValue(), String(second));
  await port.press("Enter");
  await until(tab, "agents_status", {}, (s) => s.localUrl === `http://127.0.0.1:${second}/mcp`);
  const moved = `http://127.0.0.1:${second}/mcp`;
  await local().getByText(`Listening on ${moved}`).waitFor(SETTLE);
  assert.equal((await call(tab, "agents_get_settings")).port, second);

  // New token: asked first; the old token is then refused by the endpoint.
  const before = await mcpClient(moved, token, "before-rotate");
  await before.close();
  await local().getByRole("button", { name: "New token" }).click();
  const dialog = page.getByRole("dialog", { name: "New token" });
  await dialog.getByText("Make a new token? Agents set up with the old one stop working.").waitFor(SETTLE);
  await shot(tab, "settings-agents-new-token.png");
  await dialog.getByRole("button", { name: "Make a new token" }).click();
  const fresh = await until(tab, "agents_token", {}, (t) => t !== token);
  await page.waitForFunction((t) => document.querySelector("code.token")?.textContent === t, fresh.slice(0, 7) + "…", SETTLE);
  await assert.rejects(mcpClient(moved, token, "old-token"));

  // A real call with the new token fills the activity list through "agents://activity".
  const agent = await mcpClient(moved, fresh, "settings-test-agent");
  try {
    const answer = await agent.callTool({ name: "list_tasks", arguments: {} });
    assert.equal(answer.isError, false);
  } finally {
    await agent.close();
  }
  const [entry] = await call(tab, "agents_activity");
  const activity = group(tab, "Recent activity");
  const row = activity.locator(".activity-row").first();
  await row.locator(".row-title").filter({ hasText: entry.summary }).waitFor(SETTLE);
  assert.match(await row.locator(".row-desc").innerText(), /^settings-test-agent · \d/);
  assert.equal(await activity.getByText("Nothing yet").count(), 0);
  await shot(tab, "settings-agents-activity.png", activity);

  // Off hides port, token and snippets; on again shows the same token without a new read.
  await local().getByRole("switch", { name: /Local agents/ }).click();
  await until(tab, "agents_status", {}, (s) => s.local === "off");
  await local().getByRole("textbox", { name: "Port" }).waitFor({ state: "detached", ...SETTLE });
  assert.equal(await local().locator("figure").count(), 0);
  const reads = [];
  page.on("request", (r) => (r.postData() ?? "").includes('"agents_token"') && reads.push(r.url()));
  await local().getByRole("switch", { name: /Local agents/ }).click();
  await until(tab, "agents_status", {}, (s) => s.local === "listening");
  await page.waitForFunction((t) => document.querySelector("code.token")?.textContent === t, fresh.slice(0, 7) + "…", SETTLE);
  assert.deepEqual(reads, []);

  // The cloud relay's row: its connector address while on.
  const cloud = group(tab, "Cloud agents");
  await cloud.getByRole("switch", { name: /Cloud agents/ }).click();
  await until(tab, "agents_get_settings", {}, (s) => s.cloud === true && Number.isInteger(s.cloudSince));
  const status = await call(tab, "agents_status");
  await cloud.getByText(status.cloudUrl, { exact: true }).waitFor(SETTLE);
  await shot(tab, "settings-agents-cloud.png", cloud);
  await cloud.getByRole("switch", { name: /Cloud agents/ }).click();
  await until(tab, "agents_get_settings", {}, (s) => s.cloud === false && s.cloudSince === null);

  await local().getByRole("switch", { name: /Local agents/ }).click();
  await until(tab, "agents_status", {}, (s) => s.local === "off");
  for (const secret of [token, fresh]) {
    assert.ok(!said.some((text) => text.includes(secret)), "the token reached the console");
    assert.ok(!app.output().includes(secret), "the token reached the app's log");
  }
  assert.deepEqual(tab.errors, []);
});

test("the Media page shows the YT Music section with its install button", async () => {
  const tab = await settingsAt("media");
  const page = tab.page;
  await heading(tab).filter({ hasText: "Media" }).waitFor(SETTLE);
  const music = group(tab, "YT Music");
  const get = music.getByRole("button", { name: "Get YT Music" });
  await get.waitFor(SETTLE);
  assert.equal((await call(tab, "music_status")).installed, null);
  assert.equal(await get.isEnabled(), true);
  await shot(tab, "settings-media-music.png");
  assert.deepEqual(tab.errors, []);
});
