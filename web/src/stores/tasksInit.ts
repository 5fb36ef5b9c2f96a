// The start-up of the tasks widget kind in a page: today's key with its
// rollover timer, the current task, the day-start hour, a fresh day on every
// focus of the window, and reloads when agents changed tasks.
import { onEvent } from "../ipc";
import { onFocusChanged } from "../platform";
import type { StopFn } from "../shared/stopBag";
import { dayStore } from "./day";
import { tasksStore } from "./tasks";

export async function startTasks(): Promise<StopFn> {
  const day = dayStore.getState();
  const tasks = tasksStore.getState();
  day.tick();
  void tasks.loadCurrent();
  void day.reloadStartHour();
  const offFocus = onFocusChanged((focused) => {
    if (focused) dayStore.getState().tick();
  });
  let offChanged: StopFn;
  try {
    offChanged = await onEvent("tasks://changed", () => void tasksStore.getState().reloadAll());
  } catch (err) {
    offFocus();
    dayStore.getState().stopTicking();
    throw err;
  }
  return () => {
    dayStore.getState().stopTicking();
    offFocus();
    offChanged();
  };
}
