// The update store: the app updater's current status, shared by the settings
// window and the panel page. The back end pushes every change.
import { createStore } from "zustand/vanilla";
import { useStore } from "zustand";
import { updateApi, type UnlistenFn } from "../ipc";
import type { UpdateStatus } from "../shared/types/update";

export interface UpdateStoreState {
  status: UpdateStatus | null;
  /** Follows "update://changed", then reads the status; answers the stop function. */
  init(): Promise<UnlistenFn>;
  set(status: UpdateStatus): void;
}

export function createUpdateStore() {
  return createStore<UpdateStoreState>()((set) => ({
    status: null,
    async init() {
      // A change pushed while the read is on its way is newer than the read's answer.
      let pushed = false;
      const off = await updateApi.onChanged((status) => {
        pushed = true;
        set({ status });
      });
      try {
        const status = await updateApi.status();
        if (!pushed) set({ status });
      } catch (err) {
        console.error("update status failed", err);
      }
      return off;
    },
    set(status) {
      set({ status });
    },
  }));
}

export const updateStore = createUpdateStore();

export function useUpdates<T>(selector: (state: UpdateStoreState) => T): T {
  return useStore(updateStore, selector);
}

/** An update waits: a version is offered and it is available, downloading or installing. */
export function updatePending(status: UpdateStatus | null): boolean {
  if (!status || status.version === null) return false;
  return status.state === "available" || status.state === "downloading" || status.state === "installing";
}

/** The offer is shown: available, or a failed install of an offered version (it can be retried). */
export function offerShown(status: UpdateStatus): boolean {
  return status.state === "available" || (status.state === "failed" && status.version !== null);
}
