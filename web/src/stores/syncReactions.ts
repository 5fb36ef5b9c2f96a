// startSyncListener: how a page reacts to another window's "sync://changed".
// Board, timer, tasks and widget changes are handled here; the plug-in and
// popup stores register their own reactions when they exist on the page.
import { onSync, type UnlistenFn } from "../ipc";
import { StopBag, startStep } from "../shared/stopBag";
import type { SyncPayload } from "../shared/types/sync";
import { boardStore } from "./board";
import { dayStore } from "./day";
import { runKindHook } from "./kindHooks";
import { timerStore } from "./timer";

type Reaction = (payload: SyncPayload) => void | Promise<void>;

const registered = new Map<"plugins" | "popups", Reaction>();

/**
 * Registers the reaction to area plugins (refresh the plug-in list, raise the
 * revision of `pluginId`, reload the board) or popups (reload the preferences,
 * then show the sample when `preview`). Returns the function that removes it.
 */
export function setSyncReaction(area: "plugins" | "popups", reaction: Reaction): () => void {
  registered.set(area, reaction);
  return () => {
    if (registered.get(area) === reaction) registered.delete(area);
  };
}

/** Reacts to one announcement of another window; unknown areas are ignored. */
export async function handleSync(payload: SyncPayload): Promise<void> {
  switch (payload.area) {
    case "board":
      await boardStore.getState().load();
      return;
    case "plugins": {
      const reaction = registered.get("plugins");
      if (reaction) await reaction(payload);
      else await boardStore.getState().load();
      return;
    }
    case "timer":
      await timerStore.getState().loadSettings();
      return;
    case "tasks":
      await dayStore.getState().reloadStartHour();
      return;
    case "widget": {
      const widget = boardStore.getState().widgets?.find((w) => w.id === payload.id);
      if (widget) runKindHook(widget, "forget");
      return;
    }
    case "popups":
      await registered.get("popups")?.(payload);
      return;
    default:
      return;
  }
}

export function startSyncListener(): Promise<UnlistenFn> {
  return onSync((payload) => {
    handleSync(payload).catch((err) => console.error("sync reaction failed", err));
  });
}

/**
 * The start-up of a page that shows the board: it follows the other windows'
 * announcements first, then reads the board, so no change falls between the
 * two. The listener stops when the page goes away.
 */
export function startBoardPage(bag: StopBag = new StopBag()): Promise<void> {
  window.addEventListener("pagehide", () => bag.stopAll(), { once: true });
  return startStep(bag, "sync", startSyncListener).then(() =>
    startStep(bag, "board", () => boardStore.getState().load()),
  );
}
