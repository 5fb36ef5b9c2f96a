// The grid rules of one board page (12 columns by 6 rows), the same ones the
// back end decides the layout with: fitting, overlap, the nearest free spot,
// placement that pushes the widgets in the way, the largest free rectangle,
// and the mapping between pointer pixels and cells during a drag.
import type { BoardWidget, Rect } from "../shared/types/board";

export const COLS = 12;
export const ROWS = 6;

export function rectFits(r: Rect): boolean {
  return r.w >= 1 && r.h >= 1 && r.col >= 0 && r.row >= 0 && r.col + r.w <= COLS && r.row + r.h <= ROWS;
}

export function rectsOverlap(a: Rect, b: Rect): boolean {
  return a.col < b.col + b.w && b.col < a.col + a.w && a.row < b.row + b.h && b.row < a.row + a.h;
}

export function isFree(rect: Rect, others: readonly Rect[]): boolean {
  return rectFits(rect) && others.every((o) => !rectsOverlap(rect, o));
}

/** The free position of the rect's size nearest to it (rows scanned first); null when there is none. */
export function nearestFreeSpot(others: readonly Rect[], rect: Rect): Rect | null {
  let best: Rect | null = null;
  let bestDistance = Infinity;
  for (let row = 0; row < ROWS; row++) {
    for (let col = 0; col < COLS; col++) {
      const spot = { col, row, w: rect.w, h: rect.h };
      if (!isFree(spot, others)) continue;
      const distance = (col - rect.col) ** 2 + (row - rect.row) ** 2;
      if (distance < bestDistance) {
        best = spot;
        bestDistance = distance;
      }
    }
  }
  return best;
}

const cellsOf = (w: Rect): Rect => ({ col: w.col, row: w.row, w: w.w, h: w.h });

/**
 * Places `rect` and moves every widget it overlaps, in row then column order,
 * to its nearest free spot. Null when the rect does not fit or a widget finds
 * no spot; otherwise the widgets with their new positions.
 */
export function placeWithPush<T extends Rect>(widgets: readonly T[], rect: Rect): T[] | null {
  if (!rectFits(rect)) return null;
  const occupied: Rect[] = [cellsOf(rect)];
  const moved = new Map<T, T>();
  const inTheWay: T[] = [];
  for (const w of widgets) {
    if (rectsOverlap(w, rect)) inTheWay.push(w);
    else occupied.push(cellsOf(w));
  }
  inTheWay.sort((a, b) => a.row - b.row || a.col - b.col);
  for (const w of inTheWay) {
    const spot = nearestFreeSpot(occupied, w);
    if (!spot) return null;
    occupied.push(spot);
    moved.set(w, { ...w, col: spot.col, row: spot.row });
  }
  return widgets.map((w) => moved.get(w) ?? w);
}

/**
 * The layout the page proposes when widget `id` takes `rect` on its page: the
 * page's other widgets pushed out of the way and the widget at the rect, with
 * the rest of the board unchanged. Null when the placement fails.
 */
export function proposeLayout(
  board: readonly BoardWidget[],
  pageWidgets: readonly BoardWidget[],
  id: string,
  rect: Rect,
): BoardWidget[] | null {
  const others = pageWidgets.filter((w) => w.id !== id);
  const placed = placeWithPush(others, rect);
  if (!placed) return null;
  const byId = new Map(placed.map((w) => [w.id, w]));
  return board.map((w) => (w.id === id ? { ...w, ...cellsOf(rect) } : (byId.get(w.id) ?? w)));
}

/** The largest free rectangle of the page (a later one must be strictly larger); null below 2 × 2. */
export function largestFreeRect(widgets: readonly Rect[]): Rect | null {
  let best: Rect | null = null;
  let bestArea = 0;
  for (let row = 0; row < ROWS; row++) {
    for (let col = 0; col < COLS; col++) {
      for (let h = 1; row + h <= ROWS; h++) {
        for (let w = 1; col + w <= COLS; w++) {
          const rect = { col, row, w, h };
          if (!isFree(rect, widgets)) break;
          if (w * h > bestArea) {
            best = rect;
            bestArea = w * h;
          }
        }
      }
    }
  }
  return best && best.w >= 2 && best.h >= 2 ? best : null;
}

const clamp = (v: number, lo: number, hi: number) => Math.min(Math.max(v, lo), hi);

/** The grid's measures: its size in pixels and the gaps between cells. */
export interface GridMetrics {
  width: number;
  height: number;
  gapX: number;
  gapY: number;
}

export interface PixelRect {
  left: number;
  top: number;
  width: number;
  height: number;
}

export const pitchX = (m: GridMetrics) => (m.width + m.gapX) / COLS;
export const pitchY = (m: GridMetrics) => (m.height + m.gapY) / ROWS;

export function cellsToPixels(m: GridMetrics, r: Rect): PixelRect {
  const px = pitchX(m);
  const py = pitchY(m);
  return { left: r.col * px, top: r.row * py, width: r.w * px - m.gapX, height: r.h * py - m.gapY };
}

/** Which edges a resize handle drags. */
export interface Edges {
  left: boolean;
  right: boolean;
  top: boolean;
  bottom: boolean;
}

export const NO_EDGES: Edges = { left: false, right: false, top: false, bottom: false };

export type Handle = "n" | "s" | "e" | "w" | "ne" | "nw" | "se" | "sw";

export const HANDLES: readonly Handle[] = ["n", "s", "e", "w", "ne", "nw", "se", "sw"];

export function handleEdges(handle: Handle): Edges {
  return {
    top: handle.includes("n"),
    bottom: handle.includes("s"),
    right: handle.includes("e"),
    left: handle.includes("w"),
  };
}

export function handleCursor(handle: Handle): string {
  if (handle === "nw" || handle === "se") return "nwse-resize";
  if (handle === "ne" || handle === "sw") return "nesw-resize";
  return handle === "n" || handle === "s" ? "ns-resize" : "ew-resize";
}

/**
 * One step of a pointer drag: the floating copy's pixel rect and the target
 * cells, from the start cells, the pointer's travel (dx, dy), the dragged
 * edges (none for a move) and the kind's minimum size.
 */
export function dragStep(
  m: GridMetrics,
  start: Rect,
  dx: number,
  dy: number,
  edges: Edges,
  minSize: { w: number; h: number },
): { pixels: PixelRect; cells: Rect } {
  const px = pitchX(m);
  const py = pitchY(m);
  const from = cellsToPixels(m, start);
  const moving = !edges.left && !edges.right && !edges.top && !edges.bottom;
  if (moving) {
    const left = clamp(from.left + dx, 0, m.width - from.width);
    const top = clamp(from.top + dy, 0, m.height - from.height);
    return {
      pixels: { ...from, left, top },
      cells: {
        col: clamp(Math.round(left / px), 0, COLS - start.w),
        row: clamp(Math.round(top / py), 0, ROWS - start.h),
        w: start.w,
        h: start.h,
      },
    };
  }
  const x = resizeAxis(from.left, from.width, dx, edges.left, edges.right, m.width, minSize.w * px - m.gapX);
  const y = resizeAxis(from.top, from.height, dy, edges.top, edges.bottom, m.height, minSize.h * py - m.gapY);
  const cols = resizeCells(start.col, start.w, x.start, x.size, edges.left, edges.right, px, m.gapX, minSize.w, COLS);
  const rows = resizeCells(start.row, start.h, y.start, y.size, edges.top, edges.bottom, py, m.gapY, minSize.h, ROWS);
  return {
    pixels: { left: x.start, width: x.size, top: y.start, height: y.size },
    cells: { col: cols.start, w: cols.size, row: rows.start, h: rows.size },
  };
}

function resizeAxis(
  start: number,
  size: number,
  delta: number,
  low: boolean,
  high: boolean,
  total: number,
  minimum: number,
): { start: number; size: number } {
  if (high) return { start, size: clamp(size + delta, minimum, total - start) };
  if (low) {
    const end = start + size;
    const next = clamp(start + delta, 0, end - minimum);
    return { start: next, size: end - next };
  }
  return { start, size };
}

function resizeCells(
  startCell: number,
  span: number,
  pixelStart: number,
  pixelSize: number,
  low: boolean,
  high: boolean,
  pitch: number,
  gap: number,
  minimum: number,
  count: number,
): { start: number; size: number } {
  if (high) {
    return { start: startCell, size: clamp(Math.round((pixelStart + pixelSize + gap) / pitch) - startCell, minimum, count - startCell) };
  }
  if (low) {
    const end = startCell + span;
    const next = clamp(Math.round(pixelStart / pitch), 0, end - minimum);
    return { start: next, size: end - next };
  }
  return { start: startCell, size: span };
}

/** The rect an arrow key asks for in edit mode (Shift resizes), clamped inside the page. */
export function keyStep(rect: Rect, key: string, shift: boolean, minSize: { w: number; h: number }): Rect | null {
  const d = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] }[key];
  if (!d) return null;
  const [dx, dy] = d as [number, number];
  if (shift) {
    return {
      ...rect,
      w: clamp(rect.w + dx, minSize.w, COLS - rect.col),
      h: clamp(rect.h + dy, minSize.h, ROWS - rect.row),
    };
  }
  return { ...rect, col: clamp(rect.col + dx, 0, COLS - rect.w), row: clamp(rect.row + dy, 0, ROWS - rect.h) };
}

export const sameRect = (a: Rect, b: Rect) => a.col === b.col && a.row === b.row && a.w === b.w && a.h === b.h;
