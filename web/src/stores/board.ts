// boardStore: the page's copy of the board widgets, edit mode, and the board
// operations. The back end decides every layout; the store shows a proposal
// at once where the page makes one and takes the answer as the truth.
import { createStore } from "zustand/vanilla";
import { useStore } from "zustand";
import { announceSync, errorMessage, pinsApi, widgetsApi } from "../ipc";
import type { BoardWidget, BuiltinWidgetKind, Grab, Rect, WidgetKind } from "../shared/types/board";
import { kindHooksFor, runKindHook } from "./kindHooks";

export type DragOutResult = "pinned" | "returned" | "failed";

export interface BoardState {
  /** Null before the first successful load. */
  widgets: BoardWidget[] | null;
  error: string | null;
  editing: boolean;
  /** Built-in kinds whose built-in plug-in is turned off. */
  disabledKinds: ReadonlySet<BuiltinWidgetKind>;

  load(): Promise<void>;
  addWidget(kind: WidgetKind, pluginId: string | null, page: number | null): Promise<void>;
  removeWidget(widget: BoardWidget): Promise<void>;
  setLayout(id: string, rect: Rect, proposed: BoardWidget[]): Promise<void>;
  moveToPage(widget: BoardWidget, page: number): Promise<void>;
  dragOut(widget: BoardWidget, grab: Grab): Promise<DragOutResult>;
  unpin(widget: BoardWidget): Promise<void>;
  movePin(widget: BoardWidget, grab: Grab): Promise<void>;
  setEditing(flag: boolean): void;
  clearError(): void;
  setDisabledKinds(kinds: ReadonlySet<BuiltinWidgetKind>): void;
}

export function createBoardStore() {
  return createStore<BoardState>()((set, get) => {
    /** Runs an operation; its failure lands in `error`, success clears it. */
    async function guarded(work: () => Promise<void>): Promise<void> {
      try {
        await work();
        set({ error: null });
      } catch (err) {
        set({ error: errorMessage(err) });
      }
    }

    /** Takes a new list; kinds drop cached data of widgets that left or (un)pinned. */
    function replace(next: BoardWidget[]): void {
      const old = get().widgets ?? [];
      const byId = new Map(next.map((w) => [w.id, w]));
      set({ widgets: next });
      for (const widget of old) {
        const now = byId.get(widget.id);
        if (!now) runKindHook(widget, "onRemoved");
        else if (!!widget.pin !== !!now.pin) runKindHook(widget, "forget");
      }
    }

    const reload = async () => replace(await widgetsApi.list());

    return {
      widgets: null,
      error: null,
      editing: false,
      disabledKinds: new Set(),

      load: () => guarded(reload),

      addWidget: (kind, pluginId, page) =>
        guarded(async () => {
          await widgetsApi.add(kind, pluginId, page);
          await reload();
          await announceSync({ area: "board" });
        }),

      removeWidget: (widget) =>
        guarded(async () => {
          await widgetsApi.remove(widget.id);
          await reload();
          await announceSync({ area: "board" });
        }),

      async setLayout(id, rect, proposed) {
        const before = get().widgets;
        set({ widgets: proposed });
        try {
          const list = await widgetsApi.setLayout(id, rect);
          set({ widgets: list, error: null });
        } catch (err) {
          set({ widgets: before, error: errorMessage(err) });
          return;
        }
        await announceSync({ area: "board" });
      },

      moveToPage: (widget, page) =>
        guarded(async () => {
          set({ widgets: await widgetsApi.moveToPage(widget.id, page) });
          await announceSync({ area: "board" });
        }),

      async dragOut(widget, grab) {
        try {
          await kindHooksFor(widget)?.beforeDragOut?.(widget.id);
        } catch (err) {
          console.error(`[${widget.kind}] beforeDragOut failed`, err);
        }
        try {
          const list = await pinsApi.dragOut(widget.id, grab);
          if (list === null) return "returned";
          replace(list);
          return "pinned";
        } catch (err) {
          set({ error: errorMessage(err) });
          return "failed";
        }
      },

      unpin: (widget) => guarded(async () => replace(await pinsApi.unpin(widget.id))),

      movePin: (widget, grab) => guarded(async () => replace(await pinsApi.move(widget.id, grab))),

      setEditing: (flag) => set({ editing: flag, error: null }),
      clearError: () => set({ error: null }),
      setDisabledKinds: (kinds) => set({ disabledKinds: kinds }),
    };
  });
}

export const boardStore = createBoardStore();

export function useBoard<T>(selector: (state: BoardState) => T): T {
  return useStore(boardStore, selector);
}

/** A widget takes board cells unless it is pinned without holding its slot. */
export function occupiesCells(widget: BoardWidget): boolean {
  return !widget.pin || widget.pin.holdsSlot;
}

/** One more than the largest page index of the widgets that take cells; at least 1. */
export function pageCount(widgets: readonly BoardWidget[]): number {
  let last = 0;
  for (const w of widgets) if (occupiesCells(w)) last = Math.max(last, w.page);
  return last + 1;
}

/** A kind is present when it is not turned off and some widget (pinned or not) has it. */
export function isKindPresent(state: Pick<BoardState, "widgets" | "disabledKinds">, kind: WidgetKind): boolean {
  if (kind !== "plugin" && state.disabledKinds.has(kind)) return false;
  return (state.widgets ?? []).some((w) => w.kind === kind);
}
