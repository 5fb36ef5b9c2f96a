import { describe, expect, it } from "vitest";
import { boardWidget } from "../shared/records.testing";
import type { Rect } from "../shared/types/board";
import {
  dragStep,
  handleCursor,
  handleEdges,
  keyStep,
  largestFreeRect,
  nearestFreeSpot,
  NO_EDGES,
  placeWithPush,
  proposeLayout,
  rectFits,
  rectsOverlap,
  type GridMetrics,
} from "./grid";

const r = (col: number, row: number, w: number, h: number): Rect => ({ col, row, w, h });
const widget = (id: string, rect: Rect, page = 0) => boardWidget({ id, page, ...rect });

describe("cell geometry", () => {
  it.each([
    [r(0, 0, 12, 6), true],
    [r(9, 4, 3, 2), true],
    [r(10, 0, 3, 2), false],
    [r(0, 5, 1, 2), false],
    [r(-1, 0, 2, 2), false],
    [r(0, 0, 0, 1), false],
  ])("fits %j → %s", (rect, fits) => expect(rectFits(rect)).toBe(fits));

  it.each([
    [r(0, 0, 3, 2), r(2, 1, 3, 2), true],
    [r(0, 0, 3, 2), r(3, 0, 3, 2), false],
    [r(0, 0, 3, 2), r(0, 2, 3, 2), false],
    [r(4, 2, 1, 1), r(0, 0, 12, 6), true],
  ])("overlap %j %j → %s", (a, b, overlaps) => {
    expect(rectsOverlap(a, b)).toBe(overlaps);
    expect(rectsOverlap(b, a)).toBe(overlaps);
  });
});

describe("nearestFreeSpot", () => {
  it.each([
    ["its own place when free", [r(0, 0, 3, 2)], r(6, 2, 3, 2), r(6, 2, 3, 2)],
    // (1,0), (0,1), (2,1) and (1,2) are all one cell away; the scan reaches (1,0) first.
    ["the upper one of four at equal distance", [r(1, 1, 1, 1)], r(1, 1, 1, 1), r(1, 0, 1, 1)],
    ["the left one of two on a row", [r(1, 0, 1, 1), r(1, 1, 1, 1)], r(1, 0, 1, 1), r(0, 0, 1, 1)],
    ["the nearer row before the nearer column", [r(0, 0, 3, 2)], r(0, 0, 3, 2), r(0, 2, 3, 2)],
    ["the closest when crowded", [r(0, 0, 12, 2), r(0, 2, 6, 4)], r(0, 0, 3, 2), r(6, 2, 3, 2)],
    ["none on a full page", [r(0, 0, 12, 6)], r(0, 0, 1, 1), null],
  ])("%s", (_name, others, rect, spot) => expect(nearestFreeSpot(others, rect)).toEqual(spot));
});

describe("placeWithPush", () => {
  it("pushes the widget in the way to its nearest free spot and leaves the others", () => {
    const a = widget("a", r(0, 0, 3, 2));
    const b = widget("b", r(0, 2, 3, 2));
    const placed = placeWithPush([a, b], r(0, 0, 3, 2));
    // (0,2) is taken by b; (3,0) is 9 away, (0,4) 16.
    expect(placed?.map((w) => [w.id, w.col, w.row])).toEqual([
      ["a", 3, 0],
      ["b", 0, 2],
    ]);
  });

  it("pushes the overlapped widgets in row then column order", () => {
    const low = widget("low", r(0, 2, 4, 2));
    const high = widget("high", r(4, 0, 4, 2));
    const placed = placeWithPush([low, high], r(2, 0, 4, 4));
    // "high" is placed first (row 0), then "low" finds a spot around it.
    expect(placed).toEqual([
      { ...low, col: 0, row: 4 },
      { ...high, col: 6, row: 0 },
    ]);
  });

  it.each([
    ["a rect off the page", [widget("a", r(0, 0, 3, 2))], r(11, 0, 3, 2)],
    ["a 3 × 2 on a full page", [widget("a", r(0, 0, 12, 6))], r(0, 0, 3, 2)],
  ])("fails for %s", (_name, widgets, rect) => expect(placeWithPush(widgets, rect)).toBeNull());

  it("proposes the whole board with only the page's widgets moved", () => {
    const a = widget("a", r(0, 0, 3, 2));
    const b = widget("b", r(3, 0, 3, 2));
    const other = widget("c", r(3, 0, 3, 2), 1);
    const board = [a, b, other];
    const proposal = proposeLayout(board, [a, b], "a", r(3, 0, 3, 2));
    // a's old cells count as free: b goes one row down rather than 3 columns left.
    expect(proposal).toEqual([{ ...a, col: 3 }, { ...b, row: 2 }, other]);
    expect(proposeLayout(board, [a, widget("full", r(0, 2, 12, 4)), b], "a", r(0, 0, 12, 3))).toBeNull();
  });
});

describe("largestFreeRect", () => {
  it.each([
    ["the whole empty page", [], r(0, 0, 12, 6)],
    ["the right half", [r(0, 0, 6, 6)], r(6, 0, 6, 6)],
    ["the first of equal areas", [r(0, 2, 12, 2)], r(0, 0, 12, 2)],
    ["no 1 × 1 hole", [r(0, 0, 12, 5), r(0, 5, 11, 1)], null],
    ["a 2 × 2 hole", [r(0, 0, 12, 4), r(0, 4, 10, 2)], r(10, 4, 2, 2)],
    ["nothing under 2 cells high", [r(0, 0, 12, 5)], null],
  ])("%s", (_name, widgets, rect) => expect(largestFreeRect(widgets)).toEqual(rect));
});

describe("pointer to cell", () => {
  // Cells 60 px wide and 50 px high with 12 px gaps: pitch 72 × 62.
  const m: GridMetrics = { width: 72 * 12 - 12, height: 62 * 6 - 12, gapX: 12, gapY: 12 };
  const min = { w: 3, h: 2 };

  it.each([
    ["a move rounds to the nearest cell", r(0, 0, 3, 2), 100, 40, NO_EDGES, r(1, 1, 3, 2)],
    ["a move stays inside the grid", r(0, 0, 3, 2), 5000, 5000, NO_EDGES, r(9, 4, 3, 2)],
    ["the right edge grows", r(0, 0, 3, 2), 150, 0, handleEdges("e"), r(0, 0, 5, 2)],
    ["the right edge stops at the minimum", r(0, 0, 4, 2), -400, 0, handleEdges("e"), r(0, 0, 3, 2)],
    ["the left edge keeps the right column", r(3, 0, 3, 2), -144, 0, handleEdges("w"), r(1, 0, 5, 2)],
    ["the left edge stops at the minimum", r(3, 0, 4, 2), 500, 0, handleEdges("w"), r(4, 0, 3, 2)],
    ["a corner drags both axes", r(0, 0, 3, 2), 72, 62, handleEdges("se"), r(0, 0, 4, 3)],
    ["the top edge stops at the page", r(0, 2, 3, 2), 0, -999, handleEdges("n"), r(0, 0, 3, 4)],
  ])("%s", (_name, start, dx, dy, edges, cells) => expect(dragStep(m, start, dx, dy, edges, min).cells).toEqual(cells));

  it("keeps the floating copy's pixels inside the grid and above the minimum", () => {
    expect(dragStep(m, r(0, 0, 3, 2), -50, -50, NO_EDGES, min).pixels).toEqual({ left: 0, top: 0, width: 204, height: 112 });
    expect(dragStep(m, r(0, 0, 4, 2), -400, 0, handleEdges("e"), min).pixels.width).toBe(3 * 72 - 12);
  });

  it.each([
    ["nw", "nwse-resize"],
    ["se", "nwse-resize"],
    ["ne", "nesw-resize"],
    ["sw", "nesw-resize"],
    ["n", "ns-resize"],
    ["e", "ew-resize"],
  ] as const)("handle %s shows %s", (handle, cursor) => expect(handleCursor(handle)).toBe(cursor));

  it.each([
    ["ArrowRight", false, r(1, 0, 3, 2)],
    ["ArrowLeft", false, r(0, 0, 3, 2)],
    ["ArrowDown", true, r(0, 0, 3, 3)],
    ["ArrowLeft", true, r(0, 0, 3, 2)],
    ["Enter", false, null],
  ])("key %s (shift %s)", (key, shift, rect) => expect(keyStep(r(0, 0, 3, 2), key, shift, min)).toEqual(rect));
});
