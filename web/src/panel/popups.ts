// popupStore: the popup under the collapsed pill and its small queue, with
// the user's popup preferences; and the contents of each kind of popup.
import { createStore } from "zustand/vanilla";
import { useStore } from "zustand";
import { Coffee, Music, PartyPopper, Puzzle, Timer } from "lucide-react";
import type { ComponentType } from "react";
import { announceSync, popupsApi } from "../ipc";
import type { MediaSnapshot } from "../shared/types/media";
import type { PopupPrefs } from "../shared/types/shell";
import type { TimerFinish } from "../shared/types/timer";
import type { IconProps } from "../widgets";
import { PHASE_LABELS } from "../widgets";
import { pluginIcon } from "./pluginIcons";

export type PopupSource = "timer" | "media" | "plugins";

export interface PopupAction {
  label: string;
  run: () => void | Promise<void>;
  primary?: boolean;
}

export interface Popup {
  key: string;
  source: PopupSource;
  Icon: ComponentType<IconProps>;
  title: string;
  detail?: string;
  from?: string;
  urgent?: boolean;
  actions?: PopupAction[];
  /** Set when shown. */
  seq?: number;
}

export const DEFAULT_POPUP_PREFS: PopupPrefs = { enabled: true, seconds: 5, timer: true, media: false, plugins: true };
export const MAX_WAITING = 3;

export interface PopupState {
  prefs: PopupPrefs;
  current: Popup | null;
  waiting: Popup[];
  show(popup: Popup, force?: boolean): void;
  dismiss(): void;
  clear(): void;
  hold(on: boolean): void;
  loadPrefs(): Promise<void>;
  setPrefs(prefs: PopupPrefs): Promise<void>;
}

export function createPopupStore() {
  let timer: ReturnType<typeof setTimeout> | null = null;
  let seq = 0;
  const stopTimer = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  };

  return createStore<PopupState>()((set, get) => {
    const startTimer = () => {
      stopTimer();
      timer = setTimeout(advance, get().prefs.seconds * 1000);
    };
    const showNow = (popup: Popup) => {
      set({ current: { ...popup, seq: ++seq } });
      startTimer();
    };
    function advance() {
      stopTimer();
      const [next, ...rest] = get().waiting;
      if (next) {
        set({ waiting: rest });
        showNow(next);
      } else {
        set({ current: null });
      }
    }

    return {
      prefs: DEFAULT_POPUP_PREFS,
      current: null,
      waiting: [],

      show(popup, force = false) {
        const { prefs, current, waiting } = get();
        if (!force && !(prefs.enabled && prefs[popup.source])) return;
        if (current === null || current.key === popup.key) {
          showNow(popup);
          return;
        }
        set({ waiting: [...waiting.filter((p) => p.key !== popup.key), popup].slice(-MAX_WAITING) });
      },

      dismiss: advance,

      clear() {
        stopTimer();
        set({ current: null, waiting: [] });
      },

      hold(on) {
        stopTimer();
        if (!on && get().current !== null) startTimer();
      },

      async loadPrefs() {
        try {
          set({ prefs: await popupsApi.get() });
        } catch {
          // the preferences in hand stay
        }
      },

      async setPrefs(prefs) {
        set({ prefs });
        set({ prefs: await popupsApi.set(prefs) });
        await announceSync({ area: "popups" });
      },
    };
  });
}

export const popupStore = createPopupStore();

export function usePopups<T>(selector: (state: PopupState) => T): T {
  return useStore(popupStore, selector);
}

const EXTEND_MS = 300000;

/** What the timer popup's buttons do. */
export interface TimerActions {
  extend(ms: number): void | Promise<void>;
  delayBreak(ms: number): void | Promise<void>;
  next(): void | Promise<void>;
  pause(): void | Promise<void>;
}

export function timerPopup({ finished, current }: TimerFinish, act: TimerActions): Popup {
  const base = { key: "timer", source: "timer" as const };
  const running = current.status === "running";
  const started = `${PHASE_LABELS[current.phase]} started`;
  if (finished.phase === "single") {
    return { ...base, Icon: Timer, title: "Timer done", actions: [{ label: "+5 min", run: () => act.extend(EXTEND_MS) }] };
  }
  if (finished.phase === "focus") {
    return {
      ...base,
      Icon: Coffee,
      title: "Focus session done",
      detail: running ? started : "Time for a break",
      actions: running
        ? [
            { label: "+5 min focus", run: () => act.delayBreak(EXTEND_MS) },
            { label: "Skip break", run: () => act.next() },
          ]
        : [
            { label: "+5 min focus", run: () => act.extend(EXTEND_MS) },
            { label: "Start break", run: () => act.next(), primary: true },
          ],
    };
  }
  return {
    ...base,
    Icon: PartyPopper,
    title: "Break's over",
    detail: running ? started : "Ready to focus?",
    actions: running
      ? [{ label: "Pause", run: () => act.pause() }]
      : [
          { label: "+5 min break", run: () => act.extend(EXTEND_MS) },
          { label: "Start focus", run: () => act.next(), primary: true },
        ],
  };
}

export function mediaPopup(snapshot: MediaSnapshot): Popup {
  return {
    key: "media",
    source: "media",
    Icon: Music,
    title: snapshot.title ?? "",
    detail: snapshot.artist || snapshot.app || undefined,
  };
}

/** Whether a new media snapshot earns a popup. */
export function isNewSong(before: MediaSnapshot | null, after: MediaSnapshot | null): boolean {
  return (
    !!after &&
    after.status === "playing" &&
    !!after.title &&
    before !== null &&
    (after.title !== before.title || after.artist !== before.artist)
  );
}

export const SAMPLE_POPUP: Popup = {
  key: "preview",
  source: "timer",
  Icon: Coffee,
  title: "Focus session done",
  detail: "Time for a break",
};

/** A plug-in's peek: its named picture (or the generic plug-in one), its title and detail, sent by the plug-in. */
export function pluginPeekPopup(
  plugin: { id: string; name: string },
  peek: { title: string; detail?: string | null; icon?: string | null },
): Popup {
  return {
    key: "plugin:" + plugin.id,
    source: "plugins",
    Icon: pluginIcon(peek.icon) ?? Puzzle,
    title: peek.title,
    detail: peek.detail ?? undefined,
    from: plugin.name,
  };
}
