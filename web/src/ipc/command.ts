// callCommand and onEvent: every page's one road to the back end's commands and
// events.
import { invoke, listen, type UnlistenFn } from "../platform";
import { toIpcError } from "./ipcError";

/** Calls a named command with an argument object; failures reject as IpcError. */
export async function callCommand<T = unknown>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  try {
    return await invoke<T>(name, args);
  } catch (err) {
    throw toIpcError(err);
  }
}

/** Listens to a named event from any source; the callback gets the payload only. */
export function onEvent<T = unknown>(name: string, callback: (payload: T) => void): Promise<UnlistenFn> {
  return listen<T>(name, (message) => callback(message.payload));
}
