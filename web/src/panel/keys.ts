// The panel page's keyboard and focus rules: Escape steps back (edit mode,
// then the grid's collapse, else back to the grid); focusing a text field pins
// the panel so it stays open while the user types; the browser's context menu
// shows only on text fields.
import { useEffect } from "react";
import { shellApi } from "../ipc";
import { boardStore } from "../stores/board";
import { viewStore } from "./viewStore";

const NOT_TEXT = new Set(["checkbox", "radio", "button", "submit", "reset", "image", "file", "range", "color"]);

export function takesText(el: Element | null): boolean {
  if (!(el instanceof HTMLElement)) return false;
  if (el.isContentEditable) return true;
  if (el instanceof HTMLInputElement) return !NOT_TEXT.has(el.type);
  return el instanceof HTMLTextAreaElement || el instanceof HTMLSelectElement;
}

export function escape(): void {
  const board = boardStore.getState();
  if (board.editing) {
    board.setEditing(false);
    return;
  }
  const { view, back } = viewStore.getState();
  if (view.name === "grid") shellApi.collapse().catch((err) => console.error("collapse failed", err));
  else back();
}

export function usePanelKeys(): void {
  useEffect(() => {
    const pin = () => shellApi.pin().catch((err) => console.error("pin failed", err));
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape" || event.defaultPrevented) return;
      escape();
    };
    const onFocus = (event: FocusEvent) => {
      if (takesText(event.target as Element)) void pin();
    };
    const onMenu = (event: MouseEvent) => {
      const target = event.target as Element | null;
      if (!target?.closest?.("input, textarea, [contenteditable='true'], [contenteditable='']")) event.preventDefault();
    };
    window.addEventListener("keydown", onKey);
    document.addEventListener("focusin", onFocus);
    document.addEventListener("contextmenu", onMenu);
    if (takesText(document.activeElement)) void pin();
    return () => {
      window.removeEventListener("keydown", onKey);
      document.removeEventListener("focusin", onFocus);
      document.removeEventListener("contextmenu", onMenu);
    };
  }, []);
}
