// The panel's use of the app update store: it starts the store and shows
// "Update" while an update waits.
import type { StopFn } from "../shared/stopBag";
import { updatePending, updateStore, useUpdates } from "../stores";

export interface WaitingUpdate {
  version: string;
}

export function startUpdates(): Promise<StopFn> {
  return updateStore.getState().init();
}

export function useWaitingUpdate(): WaitingUpdate | null {
  const status = useUpdates((s) => s.status);
  return status && updatePending(status) ? { version: status.version! } : null;
}
