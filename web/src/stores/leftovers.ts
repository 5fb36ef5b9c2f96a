// leftoverStore: per tasks widget, the day on which the user hid its earlier
// unfinished tasks; mirrored in local storage so it survives a reload.
import { createStore } from "zustand/vanilla";
import { useStore } from "zustand";

export const LEFTOVERS_KEY_PREFIX = "tasks.leftoversDismissed.";

export interface LeftoverState {
  on: Record<string, string>;
  dismiss(widgetId: string, day: string): void;
}

function storage(): Storage | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
}

export function createLeftoverStore() {
  return createStore<LeftoverState>()((set) => ({
    on: {},
    dismiss(widgetId, day) {
      try {
        storage()?.setItem(LEFTOVERS_KEY_PREFIX + widgetId, day);
      } catch {
        // the memory value still hides them for this page's life
      }
      set((s) => ({ on: { ...s.on, [widgetId]: day } }));
    },
  }));
}

export const leftoverStore = createLeftoverStore();

/** Whether a widget's earlier unfinished tasks are hidden today. */
export function leftoversHidden(state: Pick<LeftoverState, "on">, widgetId: string, today: string): boolean {
  let day: string | null | undefined = state.on[widgetId];
  if (day === undefined) {
    try {
      day = storage()?.getItem(LEFTOVERS_KEY_PREFIX + widgetId);
    } catch {
      day = null;
    }
  }
  return day === today;
}

export function useLeftoversHidden(widgetId: string, today: string): boolean {
  return useStore(leftoverStore, (s) => leftoversHidden(s, widgetId, today));
}
