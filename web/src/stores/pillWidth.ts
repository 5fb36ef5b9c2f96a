// pillWidthStore: the width a pill claim asks for (the lyrics pill), or null.
// The panel widens the collapsed pill to it, never beyond the panel's width.
import { createStore } from "zustand/vanilla";
import { useStore } from "zustand";

export interface PillWidthState {
  width: number | null;
  request(width: number | null): void;
}

export const pillWidthStore = createStore<PillWidthState>()((set) => ({
  width: null,
  request: (width) => set({ width }),
}));

export function useRequestedPillWidth(): number | null {
  return useStore(pillWidthStore, (s) => s.width);
}
