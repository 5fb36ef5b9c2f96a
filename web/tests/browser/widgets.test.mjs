// The built-in widgets in Chromium against the real binary on the headless
// backend: a small page of the test's own (built here from widgets/) shows the
// board's tiles, an expanded view, the timer settings or the stats view under
// the app's origin and window identity, and every command goes to the app.
// Screenshots of each view land in TOBRI_SCREENSHOTS (default: test-output/screenshots).
//
//   TOBRI_BINARY=build/release/desktop/tobri-galdrum node --test web/tests/browser/widgets.test.mjs
import assert from "node:assert/strict";
import { mkdir, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { extname, join, resolve } from "node:path";
import { after, before, test } from "node:test";
import { fileURLToPath } from "node:url";
import { build } from "vite";
import { callAs, launchBrowser, shownMenu, startApp } from "./harness.mjs";

const HERE = fileURLToPath(new URL(".", import.meta.url));
const SHOTS = resolve(process.env.TOBRI_SCREENSHOTS || join(HERE, "../../../test-output/screenshots"));
const TYPES = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".svg": "image/svg+xml" };
/** Longest wait for the page to reach a state (not a timed assertion: the test fails only if it never does). */
const SETTLE = 15_000;

let app;
let browser;
let site;
let main;

before(async () => {
  site = await mkdtemp(join(tmpdir(), "tobri-widgets-check-"));
  await build({
    root: join(HERE, "widgets"),
    base: "/widgets-check/",
    configFile: false,
    logLevel: "warn",
    build: { outDir: site, emptyOutDir: true },
  });
  await mkdir(SHOTS, { recursive: true });
  app = await startApp(process.env.TOBRI_BINARY);
  browser = await launchBrowser();
  main = await app.openWindow("main", "index.html");
  // The check page is served at the app's origin, so it talks to the app as window main.
  // Served by the test rather than from the loopback address, it counts as a page of
  // the public network for Chromium, which lets it open its events stream to the
  // app on 127.0.0.1 only with the local network permission (the app's own pages
  // come from the loopback address and need none).
  await browser.context.grantPermissions(["local-network-access"], { origin: app.appOrigin });
  await browser.context.route(`${app.appOrigin}/widgets-check/**`, async (route) => {
    const path = new URL(route.request().url()).pathname.replace(/^\/widgets-check\//, "");
    const file = resolve(site, path || "index.html");
    if (!file.startsWith(site)) return route.fulfill({ status: 404 });
    try {
      route.fulfill({ status: 200, contentType: TYPES[extname(file)] ?? "application/octet-stream", body: await readFile(file) });
    } catch {
      route.fulfill({ status: 404 });
    }
  });
});

after(async () => {
  await browser?.close();
  await app?.stop();
  if (site) await rm(site, { recursive: true, force: true });
});

/** Opens the check page with a view; fails on any console error. */
async function openCheck(search, size = { width: 1000, height: 600 }) {
  const page = await browser.context.newPage();
  await page.setViewportSize(size);
  const errors = [];
  page.on("console", (m) => {
    if (m.type() === "error") errors.push(m.text());
  });
  page.on("pageerror", (e) => errors.push(e.message));
  const fragment = new URL(main.openUrl).hash;
  await page.goto(`${app.appOrigin}/widgets-check/index.html?${search}${fragment}`, { waitUntil: "load" });
  await page.waitForSelector("body[data-ready]", { timeout: SETTLE });
  return { page, errors };
}

const call = async (page, cmd, args) => {
  const answer = await callAs(page, main.secret, cmd, args);
  assert.ok(answer.ok, `${cmd}: ${JSON.stringify(answer.error)}`);
  return answer.value;
};

const shot = (page, name) => page.screenshot({ path: join(SHOTS, `${name}.png`) });

test("the default board shows the tasks, timer and notes tiles on the grid", async () => {
  const { page, errors } = await openCheck("view=board");
  const widgets = await call(page, "widgets_list");
  for (const kind of ["tasks", "timer", "notes"]) assert.ok(widgets.some((w) => w.kind === kind), `no ${kind} widget`);
  await page.waitForSelector('.tile[data-kind="notes"] .cm-content');
  await page.getByText("Nothing for today").waitFor();
  // Each tile sits on the cells of its rectangle: 12 columns over 960 px with an 8 px gap.
  const cell = (960 - 11 * 8) / 12;
  for (const w of widgets.filter((x) => x.page === 0)) {
    const box = await page.locator(`.tile[data-kind="${w.kind}"]`).first().boundingBox();
    assert.ok(Math.abs(box.x - (16 + w.col * (cell + 8))) < 1.5, `${w.kind} left edge`);
    assert.ok(Math.abs(box.width - (w.w * cell + (w.w - 1) * 8)) < 1.5, `${w.kind} width`);
  }
  await shot(page, "board");
  assert.deepEqual(errors, []);
  await page.close();
});

test("tasks: add, tick off, reorder, move to tomorrow and back, delete with undo", async () => {
  const { page, errors } = await openCheck("view=expanded&kind=tasks");
  const widget = (await call(page, "widgets_list")).find((w) => w.kind === "tasks");
  const add = page.getByPlaceholder("Add a task for today");
  for (const title of ["Write the report", "Call Mira", "Water the plants"]) {
    await add.fill(title);
    await add.press("Enter");
    await page.locator(".task-title", { hasText: title }).waitFor();
  }
  await page.getByText("3 left").waitFor();

  // Tick off: the back end has it done, and the head counts down.
  await page.getByRole("checkbox", { name: "Call Mira" }).click();
  await page.getByText("2 left").waitFor();
  const ticked = (await call(page, "tasks_list", { widgetId: widget.id })).find((t) => t.title === "Call Mira");
  assert.equal(ticked.done, true);

  // Reorder by the grip: "Water the plants" goes above "Write the report".
  const grip = page.locator(".task-row", { hasText: "Water the plants" }).locator(".task-grip");
  const target = page.locator(".task-row", { hasText: "Write the report" });
  await page.locator(".task-row", { hasText: "Water the plants" }).hover();
  const from = await grip.boundingBox();
  const to = await target.boundingBox();
  await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2);
  await page.mouse.down();
  for (let i = 1; i <= 10; i += 1) {
    await page.mouse.move(from.x + from.width / 2, from.y + ((to.y + 4 - from.y) * i) / 10);
  }
  await page.mouse.up();
  await page.waitForFunction(
    async ([secret, widgetId]) => {
      const r = await fetch("/__tobri/ipc", {
        method: "POST",
        headers: { "Content-Type": "application/json", "X-Tobri-Window": secret },
        body: JSON.stringify({ cmd: "tasks_list", args: { widgetId } }),
      });
      const list = (await r.json()).value.filter((t) => !t.done).sort((a, b) => a.position - b.position);
      return list[0]?.title === "Water the plants";
    },
    [main.secret, widget.id],
    { timeout: SETTLE, polling: 200 },
  );
  await shot(page, "tasks-expanded");

  // Move to tomorrow through the row's menu, then pick tomorrow in the strip and bring it back.
  await page.locator(".task-row", { hasText: "Write the report" }).click({ button: "right" });
  await page.getByRole("menuitem", { name: "Move to tomorrow" }).click();
  await page.locator(".task-title", { hasText: "Write the report" }).waitFor({ state: "detached" });
  await page.getByRole("button", { name: "Tomorrow" }).click();
  await page.locator(".task-title", { hasText: "Write the report" }).waitFor();
  await page.locator(".task-row", { hasText: "Write the report" }).click({ button: "right" });
  await page.getByRole("menuitem", { name: "Move to today" }).click();
  await page.locator(".task-title", { hasText: "Write the report" }).waitFor({ state: "detached" });
  await page.getByRole("button", { name: "Today", exact: true }).first().click();
  await page.locator(".task-title", { hasText: "Write the report" }).waitFor();

  // Delete with Del on the focused row, then Undo.
  await page.locator(".task-row", { hasText: "Water the plants" }).focus();
  await page.keyboard.press("Delete");
  await page.getByText("Deleted “Water the plants”").waitFor();
  await page.getByRole("button", { name: "Undo" }).click();
  await page.locator(".task-title", { hasText: "Water the plants" }).waitFor();
  const titles = (await call(page, "tasks_list", { widgetId: widget.id })).map((t) => t.title).sort();
  assert.deepEqual(titles, ["Call Mira", "Water the plants", "Write the report"]);
  assert.deepEqual(errors, []);
  await page.close();
});

test("timer: start a 25-minute focus and see it count, pause, extend, skip, and change its settings", async () => {
  const { page, errors } = await openCheck("view=expanded&kind=timer");
  await call(page, "timer_reset");
  await page.getByRole("button", { name: "Start 25:00 focus" }).click();
  await page.getByRole("button", { name: "Pause" }).waitFor();
  const time = page.locator(".timer-time.big");
  // It counts: the clock leaves 25:00 by itself.
  await page.waitForFunction(() => /^24:5\d$/.test(document.querySelector(".timer-time.big")?.textContent ?? ""), null, {
    timeout: SETTLE,
  });
  await shot(page, "timer-running");
  assert.equal((await call(page, "timer_get")).status, "running");
  const sizes = await openCheck("view=timer-sizes");
  for (const layout of ["strip", "row", "column", "mini"]) {
    await sizes.page.locator(`[data-size="${layout}"] .timer-body.layout-${layout}`).waitFor();
  }
  await shot(sizes.page, "timer-tile-layouts");
  errors.push(...sizes.errors);
  await sizes.page.close();

  await page.getByRole("button", { name: "Pause" }).click();
  await page.getByRole("button", { name: "Resume" }).waitFor();
  const paused = await call(page, "timer_get");
  assert.equal(paused.status, "paused");
  const shownBefore = await time.textContent();
  await page.getByRole("button", { name: "+1 min" }).click();
  await page.waitForFunction((before) => document.querySelector(".timer-time.big")?.textContent !== before, shownBefore, {
    timeout: SETTLE,
  });
  const extended = await call(page, "timer_get");
  assert.equal(extended.remainingMs, paused.remainingMs + 60000);

  await page.getByRole("button", { name: "Skip to short break" }).click();
  await page.locator(".timer-sub", { hasText: "Short break" }).waitFor();
  assert.equal((await call(page, "timer_get")).phase, "shortBreak");
  await page.getByRole("button", { name: "Reset cycle" }).click();
  await page.getByRole("button", { name: "Start 25:00 focus" }).waitFor();

  // A typed duration goes through the minutes rule.
  await page.getByLabel("Custom duration in minutes").fill("0.01");
  await page.getByRole("button", { name: "Start 25:00 focus" }).click();
  await page.getByText("Use at least 1 second (0.02 min)").waitFor();
  await page.close();

  const settings = await openCheck("view=timer-settings");
  const slider = settings.page.getByLabel("Long break every");
  await slider.focus();
  const before = (await call(settings.page, "timer_get_settings")).roundsPerLongBreak;
  await settings.page.keyboard.press("ArrowRight");
  await settings.page.getByText(`${before + 1} rounds`).waitFor();
  await settings.page.waitForFunction(
    async ([secret, want]) => {
      const r = await fetch("/__tobri/ipc", {
        method: "POST",
        headers: { "Content-Type": "application/json", "X-Tobri-Window": secret },
        body: JSON.stringify({ cmd: "timer_get_settings", args: {} }),
      });
      return (await r.json()).value.roundsPerLongBreak === want;
    },
    [main.secret, before + 1],
    { timeout: SETTLE, polling: 200 },
  );
  await shot(settings.page, "timer-settings");
  assert.deepEqual([...errors, ...settings.errors], []);
  await settings.page.close();
});

test("notes: typing is saved after it stops, and the archive browser files, lists and restores pages", async () => {
  const { page, errors } = await openCheck("view=expanded&kind=notes");
  const widget = (await call(page, "widgets_list")).find((w) => w.kind === "notes");
  const editor = page.locator(".notes-main .cm-content");
  await editor.click();
  await page.keyboard.type("# Groceries\n- milk\nbread");
  await page.getByText("Saved").waitFor({ timeout: SETTLE });
  assert.equal((await call(page, "notes_get", { widgetId: widget.id })).body, "# Groceries\n- milk\n- bread");
  // On the line the cursor left, the bullet's marker shows as a dot.
  await page.locator(".notes-main .md-dot").first().waitFor();
  await shot(page, "notes-expanded");

  // New note: the old page goes to history with its title.
  await page.getByRole("button", { name: "New note (this one goes to history)" }).click();
  await page.locator(".notes-page-title", { hasText: "Groceries" }).waitFor();
  await page.keyboard.type("Second thoughts");
  await page.getByText("Saved").waitFor({ timeout: SETTLE });
  await page.getByPlaceholder("Search notes").fill("zebra");
  await page.getByText("No notes match").waitFor();
  await page.getByRole("button", { name: "Clear search" }).click();
  await page.locator(".notes-page-title", { hasText: "Groceries" }).waitFor();
  await page.getByRole("button", { name: "Make current" }).first().click();
  await page.waitForFunction(() => document.querySelector(".notes-main .cm-content")?.textContent?.includes("Groceries"), null, {
    timeout: SETTLE,
  });
  assert.equal((await call(page, "notes_get", { widgetId: widget.id })).body, "# Groceries\n- milk\n- bread");
  await page.close();

  // A fresh page shows the saved note.
  const again = await openCheck("view=board");
  await again.page.locator('.tile[data-kind="notes"] .cm-content', { hasText: "Groceries" }).waitFor();
  await again.page.locator('.tile[data-kind="tasks"] .task-title').first().waitFor();
  await shot(again.page, "board-in-use");
  assert.deepEqual([...errors, ...again.errors], []);
  await again.page.close();
});

test("the stats view shows the hero row, the heat map and a card per series", async () => {
  const { page, errors } = await openCheck("view=stats");
  await page.getByText("Focus today").waitFor();
  await page.getByText("Tasks done", { exact: true }).first().waitFor();
  assert.equal(await page.locator(".heat-cell").count(), 28);
  const labels = await page.locator(".stats-card-label").allTextContents();
  assert.deepEqual(labels.slice(0, 3), ["Focus", "Pomodoros", "Tasks done"]);
  await shot(page, "stats");
  await page.getByRole("button", { name: "Back (Esc)" }).click();
  await page.waitForSelector("body[data-back]");
  assert.deepEqual(errors, []);
  await page.close();
});

test("a task's pickers keep Tab and Shift+Tab inside the menu; Escape closes it and the row has the focus again", async () => {
  const { page, errors } = await openCheck("view=expanded&kind=tasks");
  const add = page.getByPlaceholder("Add a task for today");
  const title = "Plan the trip";
  await add.fill(title);
  await add.press("Enter");
  const row = page.locator(".task-row", { hasText: title });
  await row.waitFor();

  /** Where the focus is: in the menu, on the row, or elsewhere (with the element's text). */
  const focusIs = () =>
    page.evaluate(() => {
      const el = document.activeElement;
      if (document.querySelector('[role="menu"]')?.contains(el)) return "menu";
      if (el?.classList.contains("task-row")) return "row";
      return `elsewhere: ${el?.tagName} ${el?.textContent?.slice(0, 40)}`;
    });

  for (const [entry, panelTitle] of [
    [/^Estimate pomodoros…$/, "Pomodoros for “Plan the trip”"],
    [/^Start timer…$/, "Timer for “Plan the trip”"],
  ]) {
    await row.focus();
    await page.keyboard.press("Shift+F10");
    await shownMenu(page);
    await page.getByRole("menuitem", { name: entry }).focus();
    await page.keyboard.press("Enter");
    await page.getByText(panelTitle).waitFor();
    await shot(page, `task-picker-${entry.source.replace(/[^a-z]+/gi, "-").toLowerCase()}`);
    // Each key is checked on its own: one press that lets the focus out (and
    // the menu close with it) fails at once.
    for (const key of ["Tab", "Shift+Tab"]) {
      for (let i = 1; i <= 20; i++) {
        await page.keyboard.press(key);
        assert.equal(await focusIs(), "menu", `${entry}: ${key} #${i} keeps the focus in the menu`);
        assert.equal(await page.locator('[role="menu"]').count(), 1, `${entry}: the menu is open after ${key} #${i}`);
        assert.equal(await page.getByText(panelTitle).count(), 1, `${entry}: the picker shows after ${key} #${i}`);
      }
    }
    await page.keyboard.press("Escape");
    await page.waitForSelector('[role="menu"]', { state: "detached", timeout: SETTLE });
    assert.equal(await focusIs(), "row", `${entry}: Escape gives the focus back to the row`);
  }
  await call(page, "tasks_delete", {
    id: (await call(page, "tasks_list", { widgetId: (await call(page, "widgets_list")).find((w) => w.kind === "tasks").id })).find(
      (t) => t.title === title,
    ).id,
  });
  assert.deepEqual(errors, []);
  await page.close();
});

test("tile headers hide the open arrow under 150 px and the icon under 115 px, on a built-in and on a plug-in tile", async () => {
  // A plug-in from a folder with an expanded view (so its tile has the arrow), three columns wide.
  const folder = join(app.root, "work", "wide");
  await mkdir(folder, { recursive: true });
  const manifest = {
    id: "dev.test.wide",
    name: "Wide",
    version: "1.0.0",
    apiVersion: 1,
    widget: { entry: "index.html", minSize: { w: 3, h: 2 }, defaultSize: { w: 3, h: 2 }, expanded: true },
    permissions: [],
  };
  await writeFile(join(folder, "manifest.json"), JSON.stringify(manifest));
  await writeFile(join(folder, "index.html"), "<!doctype html><title>Wide</title><p>Wide</p>");
  const setup = await openCheck("view=board");
  await call(setup.page, "plugins_set_developer_mode", { enabled: true });
  await call(setup.page, "plugins_install_folder", { path: folder, confirmed: { permissions: [], domains: [] } });
  const widget = await call(setup.page, "widgets_add", { kind: "plugin", pluginId: manifest.id, page: 0 });
  assert.equal(widget.w, 3);
  await setup.page.close();

  // header width → [arrow shown, icon shown]
  const cases = [
    [160, true, true],
    [150, true, true],
    [149, false, true],
    [120, false, true],
    [115, false, true],
    [114, false, false],
    [100, false, false],
  ];
  const { page, errors } = await openCheck(`view=headers&widths=${cases.map((c) => c[0]).join(",")}`, { width: 1000, height: 1400 });
  await page.locator('.tile[data-kind="plugin"] .tile-header').first().waitFor();
  const seen = await page.evaluate(() =>
    [...document.querySelectorAll(".tile[data-header]")].map((tile) => {
      const header = tile.querySelector(".tile-header");
      const shown = (selector) => {
        const el = header.querySelector(selector);
        return !!el && getComputedStyle(el).display !== "none" && el.getBoundingClientRect().width > 0;
      };
      return {
        kind: tile.dataset.kind,
        asked: Number(tile.dataset.header),
        width: header.getBoundingClientRect().width,
        arrow: shown(".tile-header-go"),
        icon: shown(".tile-header-icon"),
      };
    }),
  );
  await shot(page, "tile-headers");
  for (const kind of ["tasks", "plugin"]) {
    for (const [width, arrow, icon] of cases) {
      const got = seen.find((s) => s.kind === kind && s.asked === width);
      assert.ok(got, `${kind} at ${width} px is drawn`);
      assert.ok(Math.abs(got.width - width) < 0.5, `${kind}: the header is ${got.width} px wide, not ${width}`);
      assert.deepEqual({ arrow: got.arrow, icon: got.icon }, { arrow, icon }, `${kind} header at ${width} px`);
    }
  }
  await call(page, "widgets_remove", { id: widget.id });
  assert.deepEqual(errors, []);
  await page.close();
});
