// The road of a frame call to the app, shared by tile, expanded and service
// frames: `plugins_call`, one retry after the user allowed a permission, and
// what the page does after a call succeeded. Also the two page-wide tallies
// the frames keep: which bridges are open per plug-in (for service events)
// and how many frames run (for the power watch).
import { IpcError, pluginsApi, toIpcError } from "../ipc";
import { notesStore, tasksStore } from "../stores";
import type { InstalledPlugin, PluginPill } from "../shared/types/plugins";
import type { FrameBridge, PluginCall } from "./bridge";
import { panelLink, type PeekShown } from "./panelLink";
import { pluginStore } from "./store";

export const TIMER_SERVICE = "galdrum.tobri.timer/timer@1";
export const TASKS_SERVICE = "galdrum.tobri.tasks/tasks@1";
export const NOTES_SERVICE = "galdrum.tobri.notes/notes@1";
export const MEDIA_SERVICE = "galdrum.tobri.media/media@1";

// ---- service-event registry: plug-in id → its open frame bridges ----

const openBridges = new Map<string, Set<FrameBridge>>();

/** Registers a ready frame's bridge under its plug-in; gives the function that removes it. */
export function registerBridge(pluginId: string, bridge: FrameBridge): () => void {
  let set = openBridges.get(pluginId);
  if (!set) openBridges.set(pluginId, (set = new Set()));
  set.add(bridge);
  return () => {
    const current = openBridges.get(pluginId);
    if (!current) return;
    current.delete(bridge);
    if (current.size === 0) openBridges.delete(pluginId);
  };
}

export function bridgesOf(pluginId: string): readonly FrameBridge[] {
  return [...(openBridges.get(pluginId) ?? [])];
}

// ---- power watch: the count of running frames ----

let running = 0;

function watchPower(active: boolean): void {
  pluginsApi.watchPower(active).catch((err) => console.error("power watchdog", err));
}

/** Counts one more running frame; gives the function that counts it out again (once). */
export function countRunning(): () => void {
  running += 1;
  if (running === 1) watchPower(true);
  let counted = true;
  return () => {
    if (!counted) return;
    counted = false;
    running = Math.max(0, running - 1);
    if (running === 0) watchPower(false);
  };
}

export function runningFrames(): number {
  return running;
}

// ---- the call path ----

const isService = (call: PluginCall, service: string, names: readonly string[]) =>
  call.method === "serviceCall" && call.service === service && names.includes(call.name as string);

const NOTES_WRITES = ["append", "newPage"] as const;
const TASKS_WRITES = ["add", "complete", "setCurrent"] as const;

/** The notes widgets' own entries (pages opened on their own are left out). */
const noteWidgetKeys = () => Object.keys(notesStore.getState().entries).filter((key) => !key.startsWith("page:"));

async function send(plugin: InstalledPlugin, widgetId: string, call: PluginCall): Promise<unknown> {
  try {
    return await pluginsApi.call(plugin.id, widgetId, call);
  } catch (err) {
    const failure = toIpcError(err);
    if (failure.kind !== "permissionRequired") throw failure;
    const permission = failure.message;
    const answer = await pluginStore.getState().ask(plugin.id, permission);
    if (answer !== "allow") throw new IpcError("permissionDenied", `The user didn't allow "${permission}"`);
    try {
      return await pluginsApi.call(plugin.id, widgetId, call);
    } catch (again) {
      throw toIpcError(again);
    }
  }
}

/** Runs one checked frame call for a plug-in (widget id empty for service frames). */
export async function runPluginCall(plugin: InstalledPlugin, widgetId: string, call: PluginCall): Promise<unknown> {
  const writesNotes = isService(call, NOTES_SERVICE, NOTES_WRITES);
  if (writesNotes) {
    const notes = notesStore.getState();
    await Promise.all(noteWidgetKeys().map((key) => notes.flush(key)));
  }
  const result = await send(plugin, widgetId, call);

  switch (call.method) {
    case "pillSet":
      pluginStore.getState().pillChanged(plugin.id, result as PluginPill);
      return result;
    case "pillClear":
      pluginStore.getState().pillChanged(plugin.id, null);
      return null;
    case "peek": {
      panelLink().showPeek({ id: plugin.id, name: plugin.manifest.name }, result as PeekShown);
      return null;
    }
    case "serviceEmit": {
      const { service, recipients } = result as { service: string; recipients: string[] };
      for (const recipient of recipients ?? []) {
        for (const bridge of bridgesOf(recipient)) bridge.send("service", { service, event: call.event, data: call.data });
      }
      return null;
    }
  }
  if (call.method === "tasksAdd" || call.method === "tasksComplete" || isService(call, TASKS_SERVICE, TASKS_WRITES)) {
    void tasksStore.getState().reloadAll();
  }
  if (writesNotes) {
    const notes = notesStore.getState();
    for (const key of noteWidgetKeys()) void notes.load(key);
  }
  return result;
}
