// Cross-page sync: after a write that other windows hold, a page emits
// "sync://changed" with its own window label as `from`; each page ignores the
// announcements it sent itself.
import { currentLabel, emit, type UnlistenFn } from "../platform";
import type { SyncPayload } from "../shared/types/sync";
import { onEvent } from "./command";

export const SYNC_EVENT = "sync://changed";

/** Tells the other windows about a change; a failure only reaches the console. */
export async function announceSync(fields: Omit<SyncPayload, "from">): Promise<void> {
  try {
    await emit(SYNC_EVENT, { ...fields, from: currentLabel() });
  } catch (err) {
    console.error("announce failed", err);
  }
}

/** Calls back with every announcement that came from another window. */
export function onSync(callback: (payload: SyncPayload) => void): Promise<UnlistenFn> {
  return onEvent<SyncPayload>(SYNC_EVENT, (payload) => {
    if (!payload || payload.from === currentLabel()) return;
    callback(payload);
  });
}
