// timerStore: the focus timer's snapshot, settings, recent history and last
// finished phase. A command the timer's state no longer allows (another window
// got there first) re-reads the snapshot instead of showing an error.
import { createStore } from "zustand/vanilla";
import { useStore } from "zustand";
import { announceSync, errorMessage, isIpcErrorOfKind, onEvent, timerApi } from "../ipc";
import type { StopFn } from "../shared/stopBag";
import type { TimerFinish, TimerSession, TimerSettings, TimerSnapshot } from "../shared/types/timer";

/** History covers the last 400 days. */
export const HISTORY_SPAN_MS = 400 * 24 * 60 * 60 * 1000;

export const DEFAULT_TIMER_SETTINGS: TimerSettings = {
  focusMs: 1500000,
  shortBreakMs: 300000,
  longBreakMs: 900000,
  roundsPerLongBreak: 4,
  autoStartBreaks: false,
  autoStartFocus: false,
  sound: "bell",
  customSound: null,
  volume: 70,
  tick: false,
  notify: true,
  dailyGoal: 8,
  breakTips: true,
  breakOverlay: false,
};

export interface TimerState {
  snapshot: TimerSnapshot | null;
  settings: TimerSettings;
  history: TimerSession[];
  lastFinish: TimerFinish | null;
  error: string | null;

  init(): Promise<StopFn>;
  refreshHistory(): Promise<void>;
  start(ms: number, taskId: string | null): Promise<void>;
  startSingle(ms: number, taskId: string | null): Promise<void>;
  /** Starts a pomodoro (or, with mode single, a single timer) of the given or the focus length. */
  startTimer(options?: { ms?: number; mode?: "pomodoro" | "single"; taskId?: string | null }): Promise<void>;
  pause(): Promise<void>;
  resume(): Promise<void>;
  reset(): Promise<void>;
  next(): Promise<void>;
  extend(ms: number): Promise<void>;
  delayBreak(ms: number): Promise<void>;
  interrupt(note: string | null): Promise<void>;
  setTask(taskId: string | null): Promise<void>;
  saveSettings(settings: TimerSettings): Promise<boolean>;
  loadSettings(): Promise<void>;
  /** Null when done or cancelled, else the failure's message. */
  importSound(): Promise<string | null>;
}

export function createTimerStore() {
  return createStore<TimerState>()((set, get) => {
    async function run(command: () => Promise<TimerSnapshot>): Promise<void> {
      try {
        set({ snapshot: await command(), error: null });
        void get().refreshHistory();
      } catch (err) {
        if (!isIpcErrorOfKind(err, "invalidState")) {
          set({ error: errorMessage(err) });
          return;
        }
        try {
          set({ snapshot: await timerApi.get(), error: null });
        } catch (again) {
          set({ error: errorMessage(again) });
        }
      }
    }

    async function rereadSnapshot(): Promise<void> {
      if (get().snapshot === null) return;
      try {
        set({ snapshot: await timerApi.get() });
      } catch {
        // the next timer event brings it
      }
    }

    return {
      snapshot: null,
      settings: DEFAULT_TIMER_SETTINGS,
      history: [],
      lastFinish: null,
      error: null,

      async init() {
        const offChanged = await onEvent<TimerSnapshot>("timer://changed", (snapshot) => {
          set({ snapshot });
          void get().refreshHistory();
        });
        let offFinished: StopFn;
        try {
          offFinished = await onEvent<TimerFinish>("timer://finished", (lastFinish) => set({ lastFinish }));
        } catch (err) {
          offChanged();
          throw err;
        }
        try {
          set({ settings: await timerApi.getSettings() });
        } catch {
          // the defaults stand until the next read
        }
        await run(() => timerApi.get());
        return () => {
          offChanged();
          offFinished();
        };
      },

      async refreshHistory() {
        try {
          set({ history: await timerApi.history(Date.now() - HISTORY_SPAN_MS) });
        } catch {
          // keeps the history it has
        }
      },

      start: (ms, taskId) => run(() => timerApi.start(ms, taskId)),
      startSingle: (ms, taskId) => run(() => timerApi.startSingle(ms, taskId)),
      startTimer(options = {}) {
        const ms = options.ms ?? get().settings.focusMs;
        const taskId = options.taskId ?? null;
        return options.mode === "single" ? get().startSingle(ms, taskId) : get().start(ms, taskId);
      },
      pause: () => run(() => timerApi.pause()),
      resume: () => run(() => timerApi.resume()),
      reset: () => run(() => timerApi.reset()),
      next: () => run(() => timerApi.next()),
      extend: (ms) => run(() => timerApi.extend(ms)),
      delayBreak: (ms) => run(() => timerApi.delayBreak(ms)),
      interrupt: (note) => run(() => timerApi.interrupt(note)),
      setTask: (taskId) => run(() => timerApi.setTask(taskId)),

      async saveSettings(settings) {
        const previous = get().settings;
        set({ settings });
        try {
          set({ settings: await timerApi.setSettings(settings), error: null });
        } catch (err) {
          set({ settings: previous, error: errorMessage(err) });
          return false;
        }
        await announceSync({ area: "timer" });
        await rereadSnapshot();
        return true;
      },

      async loadSettings() {
        try {
          set({ settings: await timerApi.getSettings() });
        } catch {
          return;
        }
        await rereadSnapshot();
      },

      async importSound() {
        try {
          const settings = await timerApi.importSound();
          if (settings) {
            set({ settings });
            await announceSync({ area: "timer" });
          }
          return null;
        } catch (err) {
          return errorMessage(err);
        }
      },
    };
  });
}

export const timerStore = createTimerStore();

export function useTimer<T>(selector: (state: TimerState) => T): T {
  return useStore(timerStore, selector);
}
