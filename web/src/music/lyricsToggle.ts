// Whether the lyrics view replaces the browse list: one toggle per page.
import { createStore } from "zustand/vanilla";
import { useStore } from "zustand";

export const lyricsToggle = createStore<{ open: boolean; toggle(): void }>()((set, get) => ({
  open: false,
  toggle: () => set({ open: !get().open }),
}));

export function useLyricsOpen(): boolean {
  return useStore(lyricsToggle, (s) => s.open);
}
