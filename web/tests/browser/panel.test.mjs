// The panel page in Chromium against the real binary on the headless backend:
// the pill at the top centre, the panel opened and closed through the shell
// commands at the size the appearance gives, the board's 12 × 6 grid, edit
// mode (keyboard and pointer move and resize, paging by button and wheel,
// Escape), a tile dragged out into a pinned window, a note typed in the
// notes tile still there after the app restarts on the same data, and a new
// user's first minutes (a task ticked off, a focus session, the stats). Each view
// is saved as a PNG in TOBRI_SCREENSHOT_DIR (default: ./screenshots).
//
//   TOBRI_BINARY=build/release/desktop/tobri-galdrum node --test web/tests/browser/panel.test.mjs
import assert from "node:assert/strict";
import { mkdir } from "node:fs/promises";
import { join, resolve } from "node:path";
import { after, before, test } from "node:test";
import {
  SETTLE,
  assertMenuInPanel,
  launchBrowser,
  openMain as openMainPage,
  shownMenu,
  startApp,
  panelAtRest as waitForPanel,
} from "./harness.mjs";

const SHOTS = resolve(process.env.TOBRI_SCREENSHOT_DIR || "screenshots");

let app;
let browser;
let page;
let errors;
let appearance;
let call;

const shot = (name) => page.screenshot({ path: join(SHOTS, name) });
const shellState = () => call("shell_get_state");

/** The boxes of the stage's parts, relative to the page. */
const boxes = () =>
  page.evaluate(() => {
    const box = (el) => {
      if (!el) return null;
      const r = el.getBoundingClientRect();
      return { x: r.x, y: r.y, w: r.width, h: r.height };
    };
    const grid = document.querySelector(".board-grid");
    const style = grid ? getComputedStyle(grid) : null;
    return {
      viewport: { w: innerWidth, h: innerHeight },
      pill: box(document.querySelector(".stage-pill")),
      panel: box(document.querySelector(".stage-panel")),
      grid: box(grid),
      gap: style ? { x: parseFloat(style.columnGap), y: parseFloat(style.rowGap) } : null,
      tiles: [...document.querySelectorAll(".board-grid > .tile[data-widget]")].map((t) => ({ id: t.dataset.widget, ...box(t) })),
    };
  });

const panelAtRest = () => waitForPanel(page, appearance);

/**
 * Waits until the panel is open at its size and the tiles stand where the
 * board puts them (opening and layout springs at rest): a pointer aimed at a
 * tile's part lands on it.
 */
async function tilesAtCells() {
  await panelAtRest();
  await page.waitForFunction(
    ({ widgets }) => {
      const grid = document.querySelector(".board-grid");
      if (!grid) return false;
      const g = grid.getBoundingClientRect();
      const style = getComputedStyle(grid);
      const gx = parseFloat(style.columnGap);
      const gy = parseFloat(style.rowGap);
      const px = (g.width + gx) / 12;
      const py = (g.height + gy) / 6;
      return widgets.every((w) => {
        const t = document.querySelector(`.board-grid > .tile[data-widget="${w.id}"]`);
        if (!t) return false;
        const r = t.getBoundingClientRect();
        const near = (a, b) => Math.abs(a - b) < 0.75;
        return (
          near(r.x - g.x, w.col * px) && near(r.y - g.y, w.row * py) && near(r.width, w.w * px - gx) && near(r.height, w.h * py - gy)
        );
      });
    },
    { widgets: (await call("widgets_list")).filter((w) => w.page === 0) },
    SETTLE,
  );
}

/** Opens window main's page in a fresh tab at the window's size. */
async function openMain() {
  ({ page, errors, call, appearance } = await openMainPage(app, browser));
}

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

test("the pill sits at the top centre at the appearance's size", async () => {
  const { layout } = appearance;
  await page.waitForFunction(
    ({ w, h }) => {
      const pill = document.querySelector(".stage-pill");
      const r = pill?.getBoundingClientRect();
      return !!r && Math.abs(r.width - w) < 0.5 && Math.abs(r.height - h) < 0.5 && getComputedStyle(pill).opacity === "1";
    },
    { w: layout.pillWidth, h: layout.pillHeight },
    SETTLE,
  );
  const b = await boxes();
  assert.equal(b.panel, null, "the panel content is mounted only while expanded");
  assert.ok(Math.abs(b.pill.x + b.pill.w / 2 - b.viewport.w / 2) < 0.5, `pill centre ${b.pill.x + b.pill.w / 2} of ${b.viewport.w}`);
  assert.ok(Math.abs(b.pill.y - layout.pillOffsetY) < 0.5, `pill top ${b.pill.y}`);
  await shot("pill.png");
});

test("the shell commands open the panel at its size with the board on the 12 × 6 grid, and close it", async () => {
  // A peek alone ends after 2.5 s on the app's clock, which a loaded machine can
  // spend before the springs come to rest: the pin keeps it open.
  await call("shell_peek");
  await call("shell_pin");
  await page.waitForSelector(".board-grid > .tile[data-widget]", SETTLE);
  await tilesAtCells();
  const b = await boxes();
  assert.ok(Math.abs(b.panel.x + b.panel.w / 2 - b.viewport.w / 2) < 0.5, "the panel is centred");
  const widgets = (await call("widgets_list")).filter((w) => w.page === 0);
  assert.deepEqual(
    b.tiles.map((t) => t.id).sort(),
    widgets.map((w) => w.id).sort(),
    "every widget of the first page is a tile",
  );
  // The pill fades out while the panel opens: wait until it has left.
  await page.waitForSelector(".pill-slot", { state: "detached", ...SETTLE });
  await shot("panel.png");

  // Escape on the grid collapses through the back end.
  await page.keyboard.press("Escape");
  await page.waitForSelector(".stage-pill", SETTLE);
  assert.equal((await shellState()).expanded, false);
  // The panel fades out as the pill comes back: wait until it has left.
  await page.waitForSelector(".stage-panel", { state: "detached", ...SETTLE });
});

test("context menus open from the keyboard with the focus on their first entry, and stay inside the panel", async () => {
  await app.control("POST", "/control/desktop/pointer", { x: 960, y: 100 });
  await call("shell_peek");
  await call("shell_pin");
  await page.waitForSelector(".board-grid > .tile[data-widget]", SETTLE);
  await tilesAtCells();
  const widgets = await call("widgets_list");
  const tileOf = (kind) => page.locator(`.board-grid > .tile[data-widget="${widgets.find((w) => w.kind === kind).id}"]`);
  const title = "Book the dentist";
  await tileOf("tasks").getByRole("textbox", { name: "Add for today" }).fill(title);
  await tileOf("tasks").getByRole("textbox", { name: "Add for today" }).press("Enter");
  await tileOf("tasks").locator(".task-row", { hasText: title }).waitFor(SETTLE);
  await tileOf("tasks").getByRole("button", { name: "Open Tasks" }).press("Enter");
  const row = page.locator(".task-row", { hasText: title });
  await row.waitFor(SETTLE);
  await panelAtRest();

  /**
   * Opens a menu with Shift+F10 on `target`: the focus moves into it and
   * follows the arrows; Escape closes the menu alone, the panel stays open.
   * Answers the menu's width.
   */
  const byKeyboard = async (target) => {
    // The view may still be settling: focus until the target holds it.
    for (let i = 0; i < 100; i++) {
      await target.focus();
      if (await target.evaluate((el) => document.activeElement === el)) break;
      await page.waitForTimeout(50);
    }
    await page.keyboard.press("Shift+F10");
    const shown = await shownMenu(page);
    assert.equal(shown.focused, 0, "the first entry holds the focus");
    assertMenuInPanel(shown);
    await page.keyboard.press("ArrowDown");
    assert.equal((await shownMenu(page)).focused, 1, "ArrowDown moves to the second entry");
    await page.keyboard.press("End");
    assert.equal((await shownMenu(page)).focused, shown.count - 1, "End goes to the last entry");
    await page.keyboard.press("Escape");
    await page.waitForSelector('[role="menu"]', { state: "detached", ...SETTLE });
    assert.equal((await shellState()).expanded, true, "Escape closed the menu, not the panel");
    return shown.menu.width;
  };

  /**
   * Right-clicks `target` at a point from which a menu of `width` would end
   * 4 px short of the panel's right edge (inside the window, past the 8 px
   * margin): the menu opens to the left of it and keeps 8 px inside the panel.
   */
  const nearTheRightEdge = async (target, width, shotName) => {
    const panel = await page.locator(".stage-panel").boundingBox();
    const box = await target.boundingBox();
    const x = panel.x + panel.width - 4 - width;
    assert.ok(x > box.x && x < box.x + box.width, "the point lies on the target");
    await page.mouse.click(x, box.y + box.height / 2, { button: "right" });
    const shown = await shownMenu(page);
    assertMenuInPanel(shown);
    assert.ok(Math.abs(shown.menu.right - x) < 0.5, `opened to the left of the pointer: ${shown.menu.right} vs ${x}`);
    if (shotName) await shot(shotName);
    await page.keyboard.press("Escape");
    await page.waitForSelector('[role="menu"]', { state: "detached", ...SETTLE });
  };

  // The task row's menu.
  const taskMenuWidth = await byKeyboard(row);
  await nearTheRightEdge(row, taskMenuWidth, "task-menu.png");

  // The timer card's menu, in the timer's expanded view.
  await page.getByRole("button", { name: "Back to widgets (Esc)" }).click();
  await tileOf("timer").waitFor(SETTLE);
  await tilesAtCells();
  await tileOf("timer").getByRole("button", { name: "Open Focus timer" }).press("Enter");
  const card = page.locator(".timer-expanded");
  await card.waitFor(SETTLE);
  await panelAtRest();
  const cardBox = await card.boundingBox();
  await page.mouse.click(cardBox.x + cardBox.width / 2, cardBox.y + cardBox.height / 2, { button: "right" });
  const timerMenu = await shownMenu(page);
  assert.equal(timerMenu.focused, 0, "the first entry holds the focus");
  assertMenuInPanel(timerMenu);
  await page.keyboard.press("Escape");
  await page.waitForSelector('[role="menu"]', { state: "detached", ...SETTLE });
  assert.equal((await shellState()).expanded, true, "Escape closed the menu, not the panel");
  await nearTheRightEdge(card, timerMenu.menu.width);

  await page.getByRole("button", { name: "Back to widgets (Esc)" }).click();
  await call("shell_collapse");
  await page.waitForSelector(".stage-pill", SETTLE);
  assert.deepEqual(errors, []);
});

test("the pill's countdown keeps the pill's own light text and system font under a dark-text theme", async () => {
  await call("shell_collapse");
  const { panel } = await call("appearance_get");
  await call("appearance_set_panel", {
    panel: { ...panel, colors: { ...panel.colors, text: "#1c1c1e", muted: "#3a3a3c" }, text: { ...panel.text, font: "serif" } },
  });
  await page.waitForFunction(() => document.documentElement.style.getPropertyValue("--text") === "#1c1c1e", null, SETTLE);
  await call("timer_start", { durationMs: 25 * 60_000 });
  const time = page.locator(".stage-pill .pill-timer-time");
  await time.waitFor(SETTLE);
  await page.waitForFunction(() => getComputedStyle(document.querySelector(".stage-pill")).opacity === "1", null, SETTLE);
  const look = await time.evaluate((el) => ({ color: getComputedStyle(el).color, font: getComputedStyle(el).fontFamily }));
  assert.equal(look.color, "rgb(245, 245, 247)");
  assert.match(look.font, /^"Segoe UI Variable Text"/);
  const pill = await page.locator(".stage-pill").boundingBox();
  await page.screenshot({
    path: join(SHOTS, "pill-countdown.png"),
    clip: { x: Math.max(0, pill.x - 24), y: 0, width: pill.width + 48, height: pill.y + pill.height + 24 },
  });
  await call("timer_reset");
  await call("appearance_set_panel", { panel });
  assert.deepEqual(errors, []);
});

test("edit mode moves and resizes tiles by keyboard and pointer, pages them, and ends with Escape", async () => {
  // The cursor rests on the panel, as a user's does while clicking in it, so
  // the peek does not end under it however long the page takes.
  await app.control("POST", "/control/desktop/pointer", { x: 960, y: 100 });
  await call("shell_peek");
  await page.waitForSelector(".board-grid > .tile[data-widget]", SETTLE);
  assert.equal((await shellState()).pinned, false);
  await page.getByRole("button", { name: "Edit layout" }).click();
  await page.waitForSelector(".board-grid.editing", SETTLE);
  assert.equal((await shellState()).pinned, true, "switching edit mode on pins the panel");
  // In edit mode an empty page follows the last one.
  assert.deepEqual(
    await page.getByRole("group", { name: "Board pages" }).getByRole("button").evaluateAll((els) => els.map((e) => e.getAttribute("aria-label"))),
    ["Page 1", "Page 2"],
  );
  await tilesAtCells();
  await shot("edit.png");

  const byId = async (id) => (await call("widgets_list")).find((w) => w.id === id);
  const widgets = (await call("widgets_list")).filter((w) => w.page === 0).sort((a, b) => a.row - b.row || a.col - b.col);
  const first = widgets[0];
  const label = await page.locator(`.tile[data-widget="${first.id}"]`).getAttribute("aria-label");
  assert.match(label, /^.+, \d+ by \d+\. Arrows move, Shift\+arrows resize\.$/);

  // Keyboard: Shift+ArrowLeft narrows it by a column, ArrowRight then moves it into the gap.
  await page.locator(`.tile[data-widget="${first.id}"]`).focus();
  await page.keyboard.press("Shift+ArrowLeft");
  await waitFor(async () => (await byId(first.id)).w === first.w - 1);
  await page.keyboard.press("ArrowRight");
  await waitFor(async () => (await byId(first.id)).col === first.col + 1);
  await tilesAtCells();

  // Pointer: the west handle dragged one column pitch left takes the column back.
  const b = await boxes();
  const pitchX = (b.grid.w + b.gap.x) / 12;
  const pitchY = (b.grid.h + b.gap.y) / 6;
  await drag(page.locator(`.board-grid > .tile[data-widget="${first.id}"] .tile-handle.h-w`), -pitchX * 1.05, 0);
  await waitFor(async () => {
    const w = await byId(first.id);
    return w.col === first.col && w.w === first.w;
  });
  await page.waitForSelector(".tile-float", { state: "detached", ...SETTLE });
  await tilesAtCells();

  // Pointer: a tile dragged onto another swaps them when the other finds a spot.
  const [upper, lower] = widgets.filter((w) => w.id !== first.id).sort((a, b) => a.row - b.row);
  await drag(page.locator(`.board-grid > .tile[data-widget="${upper.id}"] .tile-size`), 0, pitchY * (lower.row - upper.row));
  await waitFor(async () => (await byId(upper.id)).row === lower.row && (await byId(lower.id)).row === upper.row);
  await page.waitForSelector(".tile-float", { state: "detached", ...SETTLE });
  await tilesAtCells();

  // Paging: the next-page button moves the tile to page 2 and the dots follow.
  const title = label.split(",")[0];
  await page.getByRole("button", { name: `Move ${title} to the new page` }).click();
  await waitFor(async () => (await byId(first.id)).page === 1);
  await page.getByRole("group", { name: "Board pages" }).getByRole("button", { name: "Page 3" }).waitFor(SETTLE);
  await page.getByRole("button", { name: "Page 2" }).click();
  await page.waitForSelector(`.board-grid[data-page="1"] .tile[data-widget="${first.id}"]`, SETTLE);
  await page.getByRole("button", { name: `Move ${title} to the previous page` }).click();
  await waitFor(async () => (await byId(first.id)).page === 0);

  // A wheel gesture turns one page, to the empty page edit mode adds, and back.
  const grid = await page.locator(".pager").boundingBox();
  await page.mouse.move(grid.x + grid.width / 2, grid.y + grid.height / 2);
  await page.mouse.wheel(0, 120);
  await page.waitForSelector('.board-grid[data-page="1"]', SETTLE);
  await page.getByText("Use the arrows on a widget to move it here.").waitFor(SETTLE);
  await page.waitForSelector('.board-grid[data-page="0"]', { state: "detached", ...SETTLE });
  await page.getByRole("button", { name: "Page 1" }).click();
  await page.waitForSelector('.board-grid[data-page="0"]', SETTLE);

  // Escape ends edit mode first, then collapses. The cursor leaves first: the
  // pin edit mode set keeps the panel open, and the pill is not hovered open again.
  await app.control("POST", "/control/desktop/pointer", { x: 0, y: 0 });
  await page.keyboard.press("Escape");
  await page.waitForSelector(".board-grid:not(.editing)", SETTLE);
  assert.equal((await shellState()).expanded, true);
  await page.keyboard.press("Escape");
  await page.waitForSelector(".stage-pill", SETTLE);
  assert.deepEqual(errors, []);
});

test("a tile dragged out by its grip becomes a pinned window and leaves its cells", async () => {
  await call("shell_peek");
  await call("shell_pin");
  await page.waitForSelector(".board-grid > .tile[data-widget]", SETTLE);
  // The grip is pressed where the tile has come to rest, not mid-animation.
  await tilesAtCells();
  const notes = (await call("widgets_list")).find((w) => w.kind === "notes");
  const label = "pin-" + notes.id;
  const windowOpen = async () => (await app.windowEntry(label))?.visible === true;

  // The button is held on the desktop while the page's copy follows the pointer.
  await app.control("POST", "/control/desktop/pointer", { x: 300, y: 700, primaryDown: true });
  const grip = await page.locator(`.board-grid > .tile[data-widget="${notes.id}"] .tile-grip`).boundingBox();
  await page.mouse.move(grip.x + grip.width / 2, grip.y + grip.height / 2);
  await page.mouse.down();
  await page.mouse.move(grip.x + grip.width / 2 + 12, grip.y + grip.height / 2 + 12, { steps: 3 });
  await page.waitForSelector(".tile-lift-copy", SETTLE);
  assert.equal(await page.locator(`.tile[data-widget="${notes.id}"].lifting`).count(), 1);
  // The app runs on its real clock here: its drag loop opens the window by itself.
  await waitFor(windowOpen);

  // Let go on the desktop: the widget is pinned and the copy is gone.
  await app.control("POST", "/control/desktop/pointer", { x: 300, y: 700, primaryDown: false });
  const pinned = async () => !!(await call("widgets_list")).find((w) => w.id === notes.id)?.pin;
  await waitFor(pinned);
  await page.mouse.up();
  await page.waitForSelector(".tile-lift-copy", { state: "detached", ...SETTLE });
  assert.equal(await page.locator(".tile.lifting").count(), 0);

  // While the pin holds its slot the tile shows "Bring back"; once the slot is
  // released the cells are free and the largest free rect offers "Add widget".
  const tile = page.locator(`.board-grid > .tile[data-widget="${notes.id}"]`);
  if ((await call("widgets_list")).find((w) => w.id === notes.id).pin.holdsSlot) {
    await tile.getByText("Pinned on top of your apps").waitFor(SETTLE);
    await tile.getByRole("button", { name: "Bring back" }).click();
    await waitFor(async () => !(await pinned()));
  } else {
    await tile.waitFor({ state: "detached", ...SETTLE });
    await page.getByRole("button", { name: "Add widget" }).waitFor(SETTLE);
  }
  await shot("dragged-out.png");
  await call("shell_collapse");
});

test("a note typed in the notes tile is still there after the app restarts on the same data", async () => {
  let notes = (await call("widgets_list")).find((w) => w.kind === "notes");
  // The tile may still be pinned out from the test before; bring it back onto the board.
  if (notes.pin) {
    await call("pins_unpin", { id: notes.id });
    notes = (await call("widgets_list")).find((w) => w.id === notes.id);
  }
  assert.equal(notes.pin ?? null, null, "the notes widget is on the board");
  await call("shell_peek");
  await call("shell_pin");
  if (notes.page !== 0) await page.getByRole("button", { name: `Page ${notes.page + 1}` }).click();
  const editor = page.locator(`.board-grid > .tile[data-widget="${notes.id}"] .cm-content`);
  await editor.waitFor(SETTLE);

  // The page saves on its own timer once typing stops; wait for the back end's
  // answer to the save that carries the whole text.
  const text = "Water the basil before Friday";
  const saved = page.waitForResponse(
    (response) => {
      if (!response.url().endsWith("/__tobri/ipc")) return false;
      try {
        const sent = response.request().postDataJSON();
        return sent?.cmd === "notes_save" && sent.args?.body === text;
      } catch {
        return false;
      }
    },
    { timeout: SETTLE.timeout },
  );
  await editor.click();
  await page.keyboard.press("Control+A");
  await page.keyboard.press("Delete");
  await page.keyboard.type(text);
  const answer = await (await saved).json();
  assert.equal(answer.ok, true, `notes_save: ${JSON.stringify(answer.error)}`);
  assert.equal((await call("notes_get", { widgetId: notes.id })).body, text);
  assert.deepEqual(errors, []);

  // A clean stop, then the app again on the same folders.
  await page.close();
  assert.deepEqual(await app.stop({ keep: true }), { code: 0, signal: null }, "the app ended through its quit sequence");
  app = await startApp(process.env.TOBRI_BINARY, { root: app.root });
  await openMain();
  await call("shell_peek");
  await call("shell_pin");
  if (notes.page !== 0) await page.getByRole("button", { name: `Page ${notes.page + 1}` }).click();
  await page.locator(`.board-grid > .tile[data-widget="${notes.id}"] .cm-content`, { hasText: text }).waitFor(SETTLE);
  assert.equal((await call("notes_get", { widgetId: notes.id })).body, text);
  await shot("note-after-restart.png");
  await call("shell_collapse");
  assert.deepEqual(errors, []);
});

test("a new user's first minutes: a task added and ticked off, a focus session counting, and the stats", async () => {
  // A fresh app on empty folders, so the board is the one a new user gets.
  await page.close();
  await app.stop();
  app = await startApp(process.env.TOBRI_BINARY);
  await openMain();
  await call("shell_peek");
  await call("shell_pin");
  await page.waitForSelector(".board-grid > .tile[data-widget]", SETTLE);
  const widgets = await call("widgets_list");
  assert.deepEqual(widgets.map((w) => w.kind).sort(), ["notes", "tasks", "timer"], "the default board");
  await tilesAtCells();
  const tileOf = (kind) => page.locator(`.board-grid > .tile[data-widget="${widgets.find((w) => w.kind === kind).id}"]`);

  // Tasks: type one into the add field, Enter, then tick it off.
  const tasksId = widgets.find((w) => w.kind === "tasks").id;
  const tasks = tileOf("tasks");
  await tasks.getByText("Nothing for today").waitFor(SETTLE);
  const title = "Reply to the landlord";
  await tasks.getByRole("textbox", { name: "Add for today" }).fill(title);
  await tasks.getByRole("textbox", { name: "Add for today" }).press("Enter");
  const box = tasks.getByRole("checkbox", { name: title });
  await box.waitFor(SETTLE);
  assert.deepEqual(
    (await call("tasks_list", { widgetId: tasksId })).map((t) => [t.title, t.done]),
    [[title, false]],
  );
  // The box follows the store, which takes the back end's answer: click, then
  // wait for the ticked state rather than expecting it at once.
  await box.click();
  await waitFor(async () => (await call("tasks_list", { widgetId: tasksId }))[0]?.done === true);
  await tasks.locator(".task-row.done").getByRole("checkbox", { name: title }).waitFor(SETTLE);
  assert.equal(await box.isChecked(), true);

  // Timer: idle at the default 25 minutes; Start runs a focus session and the
  // shown time counts down from there.
  const timer = tileOf("timer");
  const time = timer.locator(".timer-time");
  await timer.locator('.timer-body[data-status="idle"]').waitFor(SETTLE);
  assert.equal((await time.textContent()).trim(), "25:00");
  await timer.getByRole("button", { name: "Start", exact: true }).click();
  await timer.locator('.timer-body[data-status="running"]').waitFor(SETTLE);
  const snapshot = await call("timer_get");
  assert.equal(snapshot.status, "running");
  assert.equal(snapshot.phase, "focus");
  assert.equal(snapshot.durationMs, 25 * 60_000);
  await page.waitForFunction((el) => /^24:[0-5]\d$/.test(el.textContent.trim()), await time.elementHandle(), SETTLE);
  await timer.getByRole("button", { name: "Pause" }).waitFor(SETTLE);

  // Stats from the panel's header: the ticked-off task is counted today.
  await page.getByRole("button", { name: "Stats", exact: true }).click();
  const stats = page.locator(".stats-view");
  await stats.getByRole("heading", { name: "Stats" }).waitFor(SETTLE);
  await stats.locator(".stats-hero-item", { hasText: "Tasks done" }).locator(".stats-hero-value", { hasText: /^1$/ }).waitFor(SETTLE);
  await stats.locator(".stats-hero-item", { hasText: "Focus today" }).waitFor(SETTLE);
  await page.waitForFunction(() => getComputedStyle(document.querySelector(".panel-view")).opacity === "1", null, SETTLE);
  await shot("panel-stats.png");

  // Back to the board, and the panel closes.
  await stats.getByRole("button", { name: "Back (Esc)" }).click();
  await page.waitForSelector(".board-grid > .tile[data-widget]", SETTLE);
  await call("timer_reset");
  await call("shell_collapse");
  await page.waitForSelector(".stage-pill", SETTLE);
  assert.deepEqual(errors, []);
});

/** Presses on an element's centre, moves by (dx, dy) in steps and lets go. */
async function drag(locator, dx, dy) {
  const box = await locator.boundingBox();
  const x = box.x + box.width / 2;
  const y = box.y + box.height / 2;
  await page.mouse.move(x, y);
  await page.mouse.down();
  for (let i = 1; i <= 8; i++) await page.mouse.move(x + (dx * i) / 8, y + (dy * i) / 8);
  await page.mouse.up();
}

/** Waits for the back end's state to reach a condition (bounded, polled). */
async function waitFor(check) {
  for (let i = 0; i < 300; i++) {
    if (await check()) return;
    await page.waitForTimeout(50);
  }
  assert.fail("the board never reached the expected state");
}
