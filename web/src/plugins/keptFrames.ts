// The kept-frames state of the panel page: which widget views play sound,
// which placeholders are on screen, and whether the cursor is near the pill.
import { createStore } from "zustand/vanilla";
import { useStore } from "zustand";

export type WidgetViewName = "tile" | "expanded";

/** "<widget id>:<view>". */
export const viewKey = (widgetId: string, view: WidgetViewName) => `${widgetId}:${view}`;

export interface KeptFramesState {
  playing: Readonly<Record<string, true>>;
  slots: Readonly<Record<string, HTMLElement>>;
  warm: boolean;
  setPlaying(key: string, playing: boolean): void;
  setSlot(key: string, element: HTMLElement | null): void;
  setWarm(warm: boolean): void;
}

export function createKeptFramesStore() {
  return createStore<KeptFramesState>()((set, get) => ({
    playing: {},
    slots: {},
    warm: false,
    setPlaying(key, playing) {
      if (!!get().playing[key] === playing) return;
      const next = { ...get().playing };
      if (playing) next[key] = true;
      else delete next[key];
      set({ playing: next });
    },
    setSlot(key, element) {
      if ((get().slots[key] ?? null) === element) return;
      const next = { ...get().slots };
      if (element) next[key] = element;
      else delete next[key];
      set({ slots: next });
    },
    setWarm(warm) {
      if (get().warm !== warm) set({ warm });
    },
  }));
}

export const keptFramesStore = createKeptFramesStore();

export function useKeptFrames<T>(selector: (state: KeptFramesState) => T): T {
  return useStore(keptFramesStore, selector);
}
