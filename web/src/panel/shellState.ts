// The panel window's shell state as the back end tells it: subscribed to
// "shell://changed" first, then read once; every event replaces the state.
import { createStore } from "zustand/vanilla";
import { useStore } from "zustand";
import { shellApi } from "../ipc";
import type { ShellState } from "../shared/types/shell";

export const shellStateStore = createStore<ShellState>()(() => ({ expanded: false, pinned: false, slim: false }));

export function useShellState<T>(selector: (state: ShellState) => T): T {
  return useStore(shellStateStore, selector);
}

export async function startShellState(): Promise<() => void> {
  let heard = false;
  const stop = await shellApi.onChanged((state) => {
    heard = true;
    shellStateStore.setState({ expanded: !!state.expanded, pinned: !!state.pinned, slim: !!state.slim });
  });
  try {
    const state = await shellApi.getState();
    if (!heard) shellStateStore.setState({ expanded: !!state.expanded, pinned: !!state.pinned, slim: !!state.slim });
  } catch (err) {
    stop();
    throw err;
  }
  return stop;
}
