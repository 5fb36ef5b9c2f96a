// presenceStore: the user's presence as the back end tells it (active until
// the first "shell://presence").
import { createStore } from "zustand/vanilla";
import { useStore } from "zustand";
import { shellApi } from "../ipc";
import type { Presence } from "../shared/types/shell";

export interface PresenceState {
  presence: Presence;
}

export const presenceStore = createStore<PresenceState>()(() => ({ presence: "active" }));

export function usePresence<T>(selector: (state: PresenceState) => T): T {
  return useStore(presenceStore, selector);
}

const PRESENCES: ReadonlySet<string> = new Set(["active", "idle", "away"]);

export function startPresence(): Promise<() => void> {
  return shellApi.onPresence((presence) => {
    if (PRESENCES.has(presence)) presenceStore.setState({ presence });
  });
}
