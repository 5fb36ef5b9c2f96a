// What the Your widgets page says about the board: page count, each widget's
// place, and where an added widget goes.
import { occupiesCells, pageCount } from "../stores";
import type { BoardWidget } from "../shared/types/board";

export { pageCount };

/** Kinds whose widgets hold what the user made: removing one asks twice. */
export const HOLDS_CONTENT = new Set(["tasks", "notes", "plugin"]);

export function placeText(widget: BoardWidget, pages: number): string {
  if (!occupiesCells(widget)) return "Pinned to the desktop · off the board";
  let text = `${widget.w} × ${widget.h} cells`;
  if (pages > 1) text = `Page ${widget.page + 1} · ${text}`;
  if (widget.pin) text += widget.pin.layer === "top" ? " · pinned on top" : " · pinned to the desktop";
  return text;
}

export function addDescription(chosen: number | null, pages: number): string {
  if (chosen !== null && pages > 1) {
    return `It goes in the first free spot on page ${Math.min(chosen, pages - 1) + 1}, or another page if that one's full.`;
  }
  return "It goes in the first free spot on your board; when the board is full, on a new page.";
}

export function removeConfirmText(kind: string): string | null {
  return HOLDS_CONTENT.has(kind) ? "Click again — this deletes its content" : null;
}
