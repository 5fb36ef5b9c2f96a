// @vitest-environment jsdom
import type { PointerEvent as ReactPointerEvent } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { boardWidget } from "../shared/records.testing";
import { boardStore } from "../stores/board";
import { startDragOut } from "./dragOut";
import { dragState } from "./dragState";

const widget = boardWidget({ kind: "notes" });

let tile: HTMLElement;
let opened: ReturnType<typeof vi.fn<() => void>>;
let finishDrag: () => void;

beforeEach(() => {
  tile = document.createElement("div");
  tile.className = "tile";
  document.body.append(tile);
  opened = vi.fn<() => void>();
  tile.addEventListener("click", opened);
  dragState.running = false;
  vi.spyOn(boardStore.getState(), "dragOut").mockImplementation(
    () => new Promise((resolve) => (finishDrag = () => resolve(undefined as never))),
  );
});

afterEach(() => {
  vi.restoreAllMocks();
  tile.remove();
});

const press = (x: number, y: number) =>
  startDragOut(
    { button: 0, clientX: x, clientY: y, pointerId: 1, preventDefault() {}, stopPropagation() {} } as unknown as ReactPointerEvent,
    widget,
    tile,
  );
const pointer = (type: string, x: number, y: number) =>
  window.dispatchEvent(new PointerEvent(type, { clientX: x, clientY: y, pointerId: 1, bubbles: true }));
// What the browser does after a release over the tile: the click follows in the same task.
const releaseOverTile = (x: number, y: number) => {
  pointer("pointerup", x, y);
  tile.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true }));
};
const tick = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("dragging a tile out", () => {
  it("a press released before it moves 4 px is an ordinary click", async () => {
    press(10, 10);
    pointer("pointermove", 12, 11);
    releaseOverTile(12, 11);
    expect(boardStore.getState().dragOut).not.toHaveBeenCalled();
    expect(opened).toHaveBeenCalledTimes(1);
    expect(dragState.running).toBe(false);
  });

  it.each([
    ["after the app has made the window", true],
    ["while the app is still making it", false],
  ])("the release ending a drag opens nothing, %s", async (_, finishedFirst) => {
    press(10, 10);
    pointer("pointermove", 30, 30);
    expect(boardStore.getState().dragOut).toHaveBeenCalledTimes(1);
    expect(document.querySelector(".tile-lift-copy")).not.toBeNull();
    if (finishedFirst) {
      finishDrag();
      await tick();
      expect(document.querySelector(".tile-lift-copy")).toBeNull();
    }
    releaseOverTile(30, 30);
    expect(opened).not.toHaveBeenCalled();
    finishDrag();
    await tick();
    expect(dragState.running).toBe(false);
    // Only that one click: the next one opens the tile again.
    tile.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true }));
    expect(opened).toHaveBeenCalledTimes(1);
  });

  it("a release the page never saw does not eat the click of the next press", async () => {
    press(10, 10);
    pointer("pointermove", 30, 30);
    finishDrag();
    await tick();
    // The button came up outside the window; the user presses again on the tile.
    pointer("pointerdown", 5, 5);
    releaseOverTile(5, 5);
    expect(opened).toHaveBeenCalledTimes(1);
  });
});
