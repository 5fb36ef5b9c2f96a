// The seam of the app update store: the panel starts it and shows "Update"
// when an update waits. Until the update store comes it starts nothing and no
// update ever waits.
import type { StopFn } from "../shared/stopBag";

export interface WaitingUpdate {
  version: string;
}

export function startUpdates(): StopFn | void {}

export function useWaitingUpdate(): WaitingUpdate | null {
  return null;
}
