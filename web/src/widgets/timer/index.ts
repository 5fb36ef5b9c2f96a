// The focus timer widget kind: the app's one timer, its tile, expanded view,
// settings page and pill claim.
import { Timer } from "lucide-react";
import { boardStore, timerStore } from "../../stores";
import type { WidgetDefinition } from "../definition";
import { useTimerPill } from "./pill";
import { finishedText } from "./timerText";
import { TimerExpanded } from "./TimerExpanded";
import { TimerSettingsPage } from "./TimerSettingsPage";
import { TimerTile } from "./TimerTile";
import "./timer.css";

/** Starts the timer store and the polite live region that reads each finished phase. */
async function initTimer(): Promise<() => void> {
  const stopStore = await timerStore.getState().init();
  const region = document.createElement("div");
  region.className = "visually-hidden";
  region.setAttribute("aria-live", "polite");
  region.setAttribute("role", "status");
  document.body.appendChild(region);
  let last = timerStore.getState().lastFinish;
  const unsubscribe = timerStore.subscribe((s) => {
    if (s.lastFinish === last || s.lastFinish === null) return;
    last = s.lastFinish;
    region.textContent = finishedText(s.lastFinish);
  });
  return () => {
    unsubscribe();
    region.remove();
    stopStore();
  };
}

export const timerWidget: WidgetDefinition = {
  kind: "timer",
  title: "Focus timer",
  Icon: Timer,
  minSize: { w: 2, h: 2 },
  Tile: TimerTile,
  Expanded: TimerExpanded,
  Settings: TimerSettingsPage,
  usePill: useTimerPill,
  init: initTimer,
  onRemoved(widgetId) {
    const others = (boardStore.getState().widgets ?? []).some((w) => w.kind === "timer" && w.id !== widgetId);
    if (!others && timerStore.getState().snapshot !== null) void timerStore.getState().reset();
  },
};
