// The appearance stores: the resolved appearance of the current display with
// the pill style being edited (saved 250 ms after the last edit), and the
// panel style being edited (saved 300 ms after the last edit).
import { createStore, type StoreApi } from "zustand/vanilla";
import { useStore } from "zustand";
import { appearanceApi, errorMessage, shellApi } from "../ipc";
import type { StopFn } from "../shared/stopBag";
import type { Appearance, GaldrumMode, PanelStyle, PillStyle } from "../shared/types/appearance";

export const PILL_SAVE_DELAY_MS = 250;
export const PANEL_SAVE_DELAY_MS = 300;

export interface AppearanceState {
  current: Appearance | null;
  /** The pill style being edited, or null. */
  draft: PillStyle | null;
  error: string | null;

  init(): Promise<StopFn>;
  beginEdit(): void;
  edit(style: PillStyle): void;
  flush(): Promise<void>;
  endEdit(): Promise<void>;
  setSeparateDisplay(on: boolean): Promise<void>;
  setGaldrum(mode: GaldrumMode): Promise<void>;
}

export interface PanelDraftState {
  /** The panel style being edited, or null. */
  draft: PanelStyle | null;
  error: string | null;

  beginEdit(): void;
  edit(panel: PanelStyle): void;
  flush(): Promise<void>;
  endEdit(): Promise<void>;
}

/** Saves an edited value a fixed time after its last change, one save at a time. */
class DraftSaver<T> {
  private timer: ReturnType<typeof setTimeout> | null = null;
  private running: Promise<void> | null = null;
  private lastSaved: string | null = null;

  constructor(
    private readonly delayMs: number,
    private readonly draft: () => T | null,
    private readonly save: (value: T) => Promise<void>,
  ) {}

  /** The value that counts as saved, to compare drafts against. */
  markSaved(value: T): void {
    this.lastSaved = JSON.stringify(value);
  }

  schedule(): void {
    this.cancel();
    this.timer = setTimeout(() => {
      this.timer = null;
      // a failed save has already recorded its message
      this.flush().catch(() => {});
    }, this.delayMs);
  }

  cancel(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  async flush(): Promise<void> {
    this.cancel();
    while (this.running) await this.running.catch(() => {});
    const value = this.draft();
    if (value === null) return;
    const text = JSON.stringify(value);
    if (text === this.lastSaved) return;
    this.running = this.save(value).then(() => {
      this.lastSaved = text;
    });
    try {
      await this.running;
    } finally {
      this.running = null;
    }
  }
}

export function createAppearanceStore() {
  let pill: DraftSaver<PillStyle>;
  const store: StoreApi<AppearanceState> = createStore<AppearanceState>()((set, get) => {
    function apply(next: Appearance): void {
      const old = get().current;
      set({ current: next });
      if (get().draft !== null && old !== null && next.display?.id !== old.display?.id) {
        // another display: its own style is what is edited from now on
        pill.cancel();
        pill.markSaved(next.style);
        set({ draft: next.style });
      }
    }

    pill = new DraftSaver<PillStyle>(
      PILL_SAVE_DELAY_MS,
      () => get().draft,
      async (style) => {
        try {
          apply(await appearanceApi.setStyle(style, get().current?.overridden ? "display" : "global"));
          set({ error: null });
        } catch (err) {
          set({ error: errorMessage(err) });
          throw err;
        }
      },
    );

    return {
      current: null,
      draft: null,
      error: null,

      async init() {
        const off = await appearanceApi.onChanged(apply);
        try {
          apply(await appearanceApi.get());
        } catch (err) {
          set({ error: errorMessage(err) });
        }
        return off;
      },

      beginEdit() {
        const current = get().current;
        if (!current) return;
        pill.markSaved(current.style);
        set({ draft: current.style });
      },

      edit(style) {
        set({ draft: style });
        pill.schedule();
      },

      flush: () => pill.flush().catch(() => {}),

      async endEdit() {
        await get().flush();
        set({ draft: null });
      },

      async setSeparateDisplay(on) {
        await get().flush();
        const current = get().current;
        if (!current || current.overridden === on) return;
        try {
          const next = on
            ? await appearanceApi.setStyle(get().draft ?? current.style, "display")
            : await appearanceApi.clearDisplay();
          apply(next);
          pill.markSaved(next.style);
          if (get().draft !== null) set({ draft: next.style });
          set({ error: null });
        } catch (err) {
          set({ error: errorMessage(err) });
        }
      },

      async setGaldrum(mode) {
        try {
          apply(await appearanceApi.setGaldrum(mode));
          set({ error: null });
        } catch (err) {
          set({ error: errorMessage(err) });
        }
      },
    };
  });
  return store;
}

export function createPanelDraftStore(appearance: StoreApi<AppearanceState>) {
  let saver: DraftSaver<PanelStyle>;
  return createStore<PanelDraftState>()((set, get) => {
    saver = new DraftSaver<PanelStyle>(
      PANEL_SAVE_DELAY_MS,
      () => get().draft,
      async (panel) => {
        try {
          await appearanceApi.setPanel(panel);
          set({ error: null });
        } catch (err) {
          set({ error: errorMessage(err) });
          throw err;
        }
        // let the user see the panel with the new look
        await shellApi.peek().catch(() => {});
      },
    );

    return {
      draft: null,
      error: null,
      beginEdit() {
        const current = appearance.getState().current;
        if (!current) return;
        saver.markSaved(current.panel);
        set({ draft: current.panel });
      },
      edit(panel) {
        set({ draft: panel });
        saver.schedule();
      },
      flush: () => saver.flush().catch(() => {}),
      async endEdit() {
        await get().flush();
        set({ draft: null });
      },
    };
  });
}

export const appearanceStore = createAppearanceStore();
export const panelDraftStore = createPanelDraftStore(appearanceStore);

export function useAppearance<T>(selector: (state: AppearanceState) => T): T {
  return useStore(appearanceStore, selector);
}

export function usePanelDraft<T>(selector: (state: PanelDraftState) => T): T {
  return useStore(panelDraftStore, selector);
}

/** The pill style with the galdrum mode applied ("always" when the mode is missing). */
export function pillStyleInUse(appearance: Appearance): PillStyle {
  const mode = appearance.galdrum ?? "always";
  if (mode === "theme") return appearance.style;
  const kind = mode === "always" ? "eyes" : "none";
  return { ...appearance.style, face: { ...appearance.style.face, kind } };
}

/** The panel style being edited, else the current one. */
export function panelStyleInUse(draft: PanelStyle | null, current: Appearance | null): PanelStyle | null {
  return draft ?? current?.panel ?? null;
}

/** The panel style in use right now, as a hook. */
export function usePanelStyleInUse(): PanelStyle | null {
  const draft = usePanelDraft((s) => s.draft);
  const current = useAppearance((s) => s.current);
  return panelStyleInUse(draft, current);
}
