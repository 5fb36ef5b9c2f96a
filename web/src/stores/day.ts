// dayStore: the user's day-start hour and today's day key, which rolls over by
// itself one second after the next day start.
import { createStore } from "zustand/vanilla";
import { useStore } from "zustand";
import { announceSync, tasksApi } from "../ipc";
import { dayKey, nextDayStartMs } from "../shared/dayKeys";

export interface DayState {
  /** 0 until read. */
  startHour: number;
  today: string;
  /** Stores a new start hour and tells the other windows. Rejects with IpcError. */
  setStartHour(hour: number): Promise<void>;
  /** Recomputes today and re-arms the rollover timer. */
  tick(): void;
  /** Re-reads the start hour from the back end, then ticks; failures are ignored. */
  reloadStartHour(): Promise<void>;
  /** Cancels the rollover timer. */
  stopTicking(): void;
}

export function createDayStore() {
  let rollover: ReturnType<typeof setTimeout> | null = null;
  return createStore<DayState>()((set, get) => ({
    startHour: 0,
    today: dayKey(Date.now(), 0),

    async setStartHour(hour) {
      const stored = await tasksApi.setDayStart(hour);
      set({ startHour: stored });
      get().tick();
      await announceSync({ area: "tasks" });
    },

    tick() {
      const now = Date.now();
      const { startHour, today } = get();
      const key = dayKey(now, startHour);
      if (key !== today) set({ today: key });
      if (rollover !== null) clearTimeout(rollover);
      rollover = setTimeout(() => get().tick(), nextDayStartMs(now, startHour) - now + 1000);
    },

    async reloadStartHour() {
      try {
        set({ startHour: await tasksApi.getDayStart() });
        get().tick();
      } catch {
        // the day keeps its previous start hour
      }
    },

    stopTicking() {
      if (rollover !== null) clearTimeout(rollover);
      rollover = null;
    },
  }));
}

export const dayStore = createDayStore();

export function useDay<T>(selector: (state: DayState) => T): T {
  return useStore(dayStore, selector);
}
