// viewStore: which view the open panel shows and which board page.
import { createStore } from "zustand/vanilla";
import { useStore } from "zustand";

export type PanelView = { name: "grid" } | { name: "widget"; widgetId: string } | { name: "stats" } | { name: "hide" };

export interface ViewState {
  view: PanelView;
  page: number;
  /** +1 or −1: the direction of the last page change. */
  dir: 1 | -1;
  show(view: PanelView): void;
  back(): void;
  setPage(index: number): void;
}

export function createViewStore() {
  return createStore<ViewState>()((set, get) => ({
    view: { name: "grid" },
    page: 0,
    dir: 1,
    show: (view) => set({ view }),
    back: () => set({ view: { name: "grid" } }),
    setPage(index) {
      const { page } = get();
      if (index === page) return;
      set({ page: index, dir: index > page ? 1 : -1 });
    },
  }));
}

export const viewStore = createViewStore();

export function useView<T>(selector: (state: ViewState) => T): T {
  return useStore(viewStore, selector);
}
