// Dragging a tile out of the panel to pin it as a window of its own: after
// 4 px of travel a copy of the tile follows the pointer (hidden outside the
// panel) while the back end moves the new window; the kind saves first.
import type { PointerEvent as ReactPointerEvent } from "react";
import { boardStore } from "../stores/board";
import type { BoardWidget } from "../shared/types/board";
import { dragState } from "./dragState";

const THRESHOLD_PX = 4;

export function startDragOut(
  event: ReactPointerEvent,
  widget: BoardWidget,
  tile: HTMLElement | null,
): void {
  if (event.button !== 0 || !tile || dragState.running) return;
  event.preventDefault();
  event.stopPropagation();
  const box = tile.getBoundingClientRect();
  const grab = { w: box.width, h: box.height, x: event.clientX - box.left, y: event.clientY - box.top };
  const pressX = event.clientX;
  const pressY = event.clientY;
  const pointerId = event.pointerId;
  dragState.running = true;
  let copy: HTMLElement | null = null;
  let dragged = false;

  const follow = (e: PointerEvent) => {
    if (!copy) return;
    copy.style.left = `${e.clientX - grab.x}px`;
    copy.style.top = `${e.clientY - grab.y}px`;
    const panel = tile.closest(".panel")?.getBoundingClientRect();
    const inside = !panel || (e.clientX >= panel.left && e.clientX <= panel.right && e.clientY >= panel.top && e.clientY <= panel.bottom);
    copy.style.visibility = inside ? "visible" : "hidden";
  };

  const cleanUp = () => {
    window.removeEventListener("pointermove", onMove);
    copy?.remove();
    copy = null;
    tile.classList.remove("lifting");
    dragState.running = false;
  };

  const onMove = (e: PointerEvent) => {
    if (e.pointerId !== pointerId) return;
    if (copy) {
      follow(e);
      return;
    }
    if (Math.hypot(e.clientX - pressX, e.clientY - pressY) < THRESHOLD_PX) return;
    dragged = true;
    copy = tile.cloneNode(true) as HTMLElement;
    copy.classList.add("tile-lift-copy");
    copy.setAttribute("aria-hidden", "true");
    copy.setAttribute("inert", "");
    Object.assign(copy.style, { position: "fixed", width: `${grab.w}px`, height: `${grab.h}px`, pointerEvents: "none", zIndex: "50", margin: "0" });
    document.body.append(copy);
    follow(e);
    tile.classList.add("lifting");
    void run();
  };

  // Before the press ends the drag has not started: a release is just a click.
  // After a drag the release can come over the tile (the app may finish the
  // pin first, or the pointer came back): the click it makes opens nothing.
  const onUp = (e: PointerEvent) => {
    if (e.pointerId !== pointerId) return;
    stopWaitingForRelease();
    if (dragged) swallowNextClick();
    else cleanUp();
  };
  // A release the page never saw (it came outside the window) shows as the next press.
  const onNextPress = () => {
    stopWaitingForRelease();
    if (!dragged) cleanUp();
  };
  const stopWaitingForRelease = () => {
    window.removeEventListener("pointerup", onUp);
    window.removeEventListener("pointercancel", onUp);
    window.removeEventListener("pointerdown", onNextPress, true);
  };

  const run = async () => {
    // The store saves what the kind holds (beforeDragOut) before the window is made.
    try {
      await boardStore.getState().dragOut(widget, grab);
    } finally {
      cleanUp();
    }
  };

  window.addEventListener("pointermove", onMove);
  window.addEventListener("pointerup", onUp);
  window.addEventListener("pointercancel", onUp);
  window.addEventListener("pointerdown", onNextPress, true);
}

// The click a release makes follows it in the same task.
function swallowNextClick(): void {
  const swallow = (e: MouseEvent) => {
    e.stopPropagation();
    e.preventDefault();
  };
  window.addEventListener("click", swallow, { capture: true, once: true });
  setTimeout(() => window.removeEventListener("click", swallow, { capture: true }), 0);
}
