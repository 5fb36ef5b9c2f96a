// The real app for browser tests: starts the built binary on the headless
// backend with private per-user folders, reads its control file, drives the
// control interface (opening windows, reading what pages did), and stops it.
// Also launches the one Chromium the tests share.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdtemp, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { chromium } from "playwright-core";

const IDENTIFIER = "galdrum.tobri.desktop";
const CHROMIUM = process.env.TOBRI_CHROMIUM || "/usr/lib/chromium/chromium";

/**
 * Waits for a state a page reaches by itself (springs settling, answers
 * arriving); a bound on the wait, not a timed rule.
 */
export const SETTLE = { timeout: 15_000, polling: 50 };

/**
 * Starts the app; resolves once its bridge serves. `root` names the folders of
 * an earlier run (one stopped with `keep`) to start again on its data; `env`
 * adds variables, such as TOBRI_TEST_CLOCK.
 */
export async function startApp(binary, { root, env: extra = {} } = {}) {
  if (!binary) throw new Error("TOBRI_BINARY must name the built tobri-galdrum");
  root ??= await mkdtemp(join(tmpdir(), "tobri-browser-"));
  const env = { ...process.env };
  delete env.TOBRI_HEADLESS_ADDR;
  Object.assign(env, {
    HOME: root,
    XDG_DATA_HOME: join(root, "data"),
    XDG_STATE_HOME: join(root, "state"),
    XDG_CONFIG_HOME: join(root, "config"),
    XDG_RUNTIME_DIR: join(root, "run"),
  });
  Object.assign(env, extra);
  const child = spawn(binary, [], { env, stdio: ["ignore", "pipe", "pipe"] });
  let output = "";
  child.stderr.on("data", (chunk) => (output += chunk));
  const exited = new Promise((resolve) => child.on("exit", (code, signal) => resolve({ code, signal })));

  // The bridge's log line comes after the control file is in place.
  const ready = new Promise((resolve, reject) => {
    const lines = createInterface({ input: child.stdout });
    lines.on("line", (line) => {
      output += line + "\n";
      if (line.includes("headless bridge on ")) resolve();
    });
    exited.then(({ code, signal }) => reject(new Error(`the app ended (${code ?? signal}) before serving:\n${output}`)));
  });
  await ready;
  const control = JSON.parse(await readFile(join(root, "run", IDENTIFIER, "headless.json"), "utf8"));
  const app = new App(child, exited, root, control, () => output);
  app.testClock = env.TOBRI_TEST_CLOCK === "1";
  return app;
}

export class App {
  constructor(child, exited, root, control, output) {
    this.child = child;
    this.exited = exited;
    this.root = root;
    this.url = control.url;
    this.appOrigin = control.appOrigin;
    this.token = control.token;
    this.output = output;
  }

  /** A control route's JSON answer; throws on a status other than 200. */
  async control(method, path, body) {
    const response = await fetch(this.url + path, {
      method,
      headers: { Authorization: `Bearer ${this.token}`, "Content-Type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const answer = await response.json();
    if (response.status !== 200) throw new Error(`${method} ${path}: ${response.status} ${JSON.stringify(answer)}`);
    return answer;
  }

  /** Opens a window (or takes the one the app opened itself); answers its entry with secret and openUrl. */
  async openWindow(label, url) {
    const response = await fetch(this.url + "/control/windows", {
      method: "POST",
      headers: { Authorization: `Bearer ${this.token}`, "Content-Type": "application/json" },
      body: JSON.stringify({ label, url, width: 400, height: 600 }),
    });
    if (response.status === 200) return response.json();
    if (response.status === 409) return this.windowEntry(label);
    throw new Error(`opening ${label}: ${response.status} ${await response.text()}`);
  }

  async windowEntry(label) {
    const state = await this.control("GET", "/control/state");
    return state.windows.find((w) => w.label === label) ?? null;
  }

  /**
   * On the test clock, once the app says it is shutting down, moves the clock
   * past the quit watchdog's wait (2.5 s covers a signal's 1.5 s and the
   * user's Quit), as though no page confirmed in time. The app may end first
   * (its pages confirmed): then nothing is left to do.
   */
  async passQuitWatchdog() {
    const ended = this.exited.then(() => true);
    while (!this.output().includes("shutting down (")) {
      if (await Promise.race([ended, new Promise((resolve) => setTimeout(() => resolve(false), 20))])) return;
    }
    try {
      await fetch(this.url + "/control/clock/advance", {
        method: "POST",
        headers: { Authorization: `Bearer ${this.token}`, "Content-Type": "application/json" },
        body: JSON.stringify({ ms: 2500 }),
      });
    } catch {
      // Ended while it advanced.
    }
  }

  async destroyWindow(label) {
    if (await this.windowEntry(label)) await this.control("POST", `/control/windows/${encodeURIComponent(label)}/destroy`);
  }

  /**
   * Ends the app (the quit sequence, else a kill) and removes its folders,
   * unless `keep` leaves them for a restart. Answers how it ended: {code, signal}.
   */
  async stop({ keep = false } = {}) {
    this.child.kill("SIGTERM");
    const timer = setTimeout(() => this.child.kill("SIGKILL"), 10_000);
    if (this.testClock) await this.passQuitWatchdog();
    const ended = await this.exited;
    clearTimeout(timer);
    if (!keep) await rm(this.root, { recursive: true, force: true });
    return ended;
  }
}

/** One Chromium for all tests, in a fresh profile folder. */
export async function launchBrowser() {
  const profile = await mkdtemp(join(tmpdir(), "tobri-chromium-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--no-first-run",
    ],
  });
  return {
    context,
    async close() {
      await context.close();
      await rm(profile, { recursive: true, force: true });
    },
  };
}

/**
 * A command call as the page in `page` makes it (the window secret names the
 * window; the browser sets the Origin). Answers {ok, value} or {ok, error}.
 */
export function callAs(page, secret, cmd, args = {}) {
  return page.evaluate(
    async ({ secret, cmd, args }) => {
      const response = await fetch("/__tobri/ipc", {
        method: "POST",
        headers: { "Content-Type": "application/json", "X-Tobri-Window": secret },
        body: JSON.stringify({ cmd, args }),
      });
      return response.json();
    },
    { secret, cmd, args },
  );
}

/** A command call as `page` makes it that must succeed; answers its value. */
export function checkedCall(page, secret) {
  return async (cmd, args = {}) => {
    const answer = await callAs(page, secret, cmd, args);
    assert.ok(answer.ok, `${cmd}: ${JSON.stringify(answer.error)}`);
    return answer.value;
  };
}

/** A fresh tab whose console errors and uncaught exceptions are collected in `errors`. */
export async function newTab(browser) {
  const page = await browser.context.newPage();
  const errors = [];
  page.on("console", (m) => m.type() === "error" && errors.push(m.text()));
  page.on("pageerror", (e) => errors.push(e.message));
  return { page, errors };
}

/** Waits until window main's panel has opened to its full size at the top of `page`. */
export async function panelAtRest(page, appearance) {
  await page.waitForFunction(
    ({ w, h }) => {
      const r = document.querySelector(".stage-panel")?.getBoundingClientRect();
      return !!r && Math.abs(r.width - w) < 0.5 && Math.abs(r.height - h) < 0.5 && Math.abs(r.y) < 0.5;
    },
    { w: appearance.layout.panelWidth, h: appearance.layout.panelHeight },
    SETTLE,
  );
}

/**
 * Opens window main's page in a fresh tab at the window's size. `prepare`
 * runs once the page has loaded, before the size is read (a setting that
 * changes the layout). Answers {page, errors, secret, call, appearance}.
 */
export async function openMain(app, browser, { prepare } = {}) {
  const entry = await app.openWindow("main", "index.html");
  const tab = await newTab(browser);
  await tab.page.goto(entry.openUrl, { waitUntil: "load" });
  const call = checkedCall(tab.page, entry.secret);
  if (prepare) await prepare(call);
  const appearance = await call("appearance_get");
  await tab.page.setViewportSize({ width: appearance.layout.windowWidth, height: appearance.layout.windowHeight });
  return { ...tab, secret: entry.secret, call, appearance };
}

/**
 * Waits until a context menu is open, placed and fully shown; answers its box,
 * the open panel's box (null while collapsed), how many entries it has and
 * which of them holds the focus (-1: none).
 */
export async function shownMenu(page) {
  await page.waitForFunction(
    () => {
      const menu = document.querySelector('[role="menu"]');
      if (!menu) return false;
      const style = getComputedStyle(menu);
      return style.visibility === "visible" && style.opacity === "1";
    },
    null,
    SETTLE,
  );
  return page.evaluate(() => {
    const box = (el) => {
      const r = el.getBoundingClientRect();
      return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height };
    };
    const menu = document.querySelector('[role="menu"]');
    const panel = document.querySelector(".stage-panel");
    const items = [...menu.querySelectorAll('[role="menuitem"]')];
    return { menu: box(menu), panel: panel ? box(panel) : null, count: items.length, focused: items.indexOf(document.activeElement) };
  });
}

/** Asserts that a menu's box lies inside the panel's, 8 px in from each edge. */
export function assertMenuInPanel({ menu, panel }) {
  assert.ok(panel, "the panel is open");
  const inset = 8 - 0.5;
  assert.ok(menu.left >= panel.left + inset, `menu left ${menu.left}, panel ${panel.left}`);
  assert.ok(menu.right <= panel.right - inset, `menu right ${menu.right}, panel ${panel.right}`);
  assert.ok(menu.top >= panel.top + inset, `menu top ${menu.top}, panel ${panel.top}`);
  assert.ok(menu.bottom <= panel.bottom - inset, `menu bottom ${menu.bottom}, panel ${panel.bottom}`);
}
