// The start-up of the pinned widget page: the board and its sync, the
// appearance, the window's focus, the drag state the back end sends to this
// window, and the widget kind's own start-up and save before quit.
import { createStore } from "zustand/vanilla";
import { announceSync, onEvent, shellApi } from "../../ipc";
import { onFocusChanged } from "../../platform";
import { StopBag, startStep, type StopFn } from "../../shared/stopBag";
import type { BoardWidget } from "../../shared/types/board";
import { appearanceStore } from "../../stores/appearance";
import { boardStore } from "../../stores/board";
import { startBoardPage } from "../../stores/syncReactions";
import type { WidgetDefinition } from "../definition";
import { definitionFor } from "../registry";
import { saveOnLeave } from "../leave";

export const PINS_DRAGGING_EVENT = "pins://dragging";
/** How long the window stays unfocused before the other windows re-read the widget. */
export const BLUR_ANNOUNCE_MS = 500;

/** True while the back end moves this window (pins_move). */
export const pinDragStore = createStore<{ dragging: boolean }>()(() => ({ dragging: false }));

/**
 * Calls `announce` once the window has stayed unfocused for `delayMs`; any
 * focus change before then cancels it.
 */
export function blurAnnouncer(delayMs: number, announce: () => void) {
  let timer: ReturnType<typeof setTimeout> | null = null;
  const cancel = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  };
  return {
    changed(focused: boolean) {
      cancel();
      if (!focused) {
        timer = setTimeout(() => {
          timer = null;
          announce();
        }, delayMs);
      }
    },
    stop: cancel,
  };
}

/** The widget with this id and its definition, once both are known. */
export function pinnedWidget(
  widgets: readonly BoardWidget[] | null,
  id: string,
  disabledKinds: Parameters<typeof definitionFor>[1],
): { widget: BoardWidget; definition: WidgetDefinition } | null {
  const widget = widgets?.find((w) => w.id === id);
  if (!widget) return null;
  const definition = definitionFor(widget, disabledKinds);
  return definition ? { widget, definition } : null;
}

/** Runs the widget's save; a failure is logged and the caller goes on. */
export async function saveWidget(definition: WidgetDefinition): Promise<void> {
  try {
    await definition.beforeQuit?.();
  } catch (err) {
    console.error(`[${definition.kind}] save failed`, err);
  }
}

export function startPinPage(id: string, bag: StopBag = new StopBag()): Promise<void> {
  window.addEventListener("pagehide", () => bag.stopAll(), { once: true });

  // The kind's start-up and quit listener, once the widget and its definition are known.
  let kindStarted = false;
  const startKind = () => {
    if (kindStarted || bag.isStopped) return;
    const { widgets, disabledKinds } = boardStore.getState();
    const found = pinnedWidget(widgets, id, disabledKinds);
    if (!found) return;
    kindStarted = true;
    const { definition } = found;
    if (definition.init) void startStep(bag, `[${definition.kind}] init`, definition.init);
    // The app waits for the save before it ends.
    void startStep(bag, "quit listener", () =>
      shellApi.onQuitRequested(() => void saveWidget(definition).finally(() => shellApi.quitSaved().catch(() => {}))),
    );
    // For the page's whole life: the bag is emptied as the page goes.
    saveOnLeave(window, [definition]);
  };
  bag.add(boardStore.subscribe(startKind));

  const steps = [
    startBoardPage(bag),
    startStep(bag, "appearance init", () => appearanceStore.getState().init()),
    startStep(bag, "focus listener", (): StopFn => {
      const announcer = blurAnnouncer(BLUR_ANNOUNCE_MS, () => void announceSync({ area: "widget", id }));
      const off = onFocusChanged((focused) => announcer.changed(focused));
      return () => {
        off();
        announcer.stop();
      };
    }),
    startStep(bag, "dragging listener", () =>
      onEvent<boolean>(PINS_DRAGGING_EVENT, (dragging) => pinDragStore.setState({ dragging: dragging === true })),
    ),
  ];
  startKind();
  return Promise.all(steps).then(() => undefined);
}
