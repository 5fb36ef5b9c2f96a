// The service host of the panel page: runs a provider plug-in's code in a
// hidden service frame when the back end forwards a call of one of its
// services ("plugins://service-request"), hands the frame the request over the
// frame bridge and returns the frame's answer with `plugins_service_reply`.
// Frames start on demand, are shared by every request to the same provider and
// stop after a minute without use.
import { errorMessage, IpcError, onEvent, pluginsApi, type UnlistenFn } from "../ipc";
import { dayStore } from "../stores";
import type { InstalledPlugin, GrantState } from "../shared/types/plugins";
import { createFrameBridge, type FrameBridge, type FrameContext } from "./bridge";
import { countRunning, registerBridge, runPluginCall } from "./callPath";
import { pluginStore } from "./store";

export const SERVICE_IDLE_MS = 60_000;
export const SERVICE_START_MS = 10_000;
export const SERVICE_PING_EVERY_MS = 5000;
export const SERVICE_PING_TIMEOUT_MS = 2000;

/** The payload of "plugins://service-request". */
export interface ServiceRequest {
  id: number;
  provider: string;
  key: string;
  method: string;
  args: unknown;
  caller: { id: string; name: string };
}

/** Posts the handshake with the frame's port (a test stands in for the frame here). */
export type HandshakePoster = (frame: HTMLIFrameElement, port: MessagePort) => void;

export const postHandshake: HandshakePoster = (frame, port) => {
  frame.contentWindow?.postMessage({ type: "tobri:init" }, "*", [port]);
};

interface ServiceFrame {
  frame: HTMLIFrameElement;
  bridge: FrameBridge | null;
  ready: Promise<FrameBridge>;
  /** Fails the ready promise; does nothing once it has settled. */
  fail: (reason: string) => void;
  revision: number;
  idle: ReturnType<typeof setTimeout> | null;
  ping: ReturnType<typeof setInterval> | null;
  start: ReturnType<typeof setTimeout> | null;
  unregister: (() => void) | null;
  uncount: () => void;
}

export function grantMap(plugin: InstalledPlugin | undefined): Record<string, GrantState> {
  const map: Record<string, GrantState> = {};
  for (const grant of plugin?.grants ?? []) map[grant.permission] = grant.state;
  return map;
}

/** Why a provider that was starting stopped, when no other reason says more. */
const NOT_STARTED = "it didn't start in time";

const findPlugin = (id: string) => pluginStore.getState().plugins?.find((p) => p.id === id);

/** Starts the host; gives the function that stops listening and stops every service frame. */
export async function startServiceHost(handshake: HandshakePoster = postHandshake): Promise<UnlistenFn> {
  const frames = new Map<string, ServiceFrame>();
  let container: HTMLDivElement | null = null;

  const holder = () => {
    if (!container) {
      container = document.createElement("div");
      container.className = "plugin-service-frames";
      container.setAttribute("aria-hidden", "true");
      // invisible and out of the way, but its frames keep running
      Object.assign(container.style, {
        position: "fixed",
        left: "0",
        top: "0",
        width: "0",
        height: "0",
        overflow: "hidden",
        opacity: "0",
        pointerEvents: "none",
      });
      document.body.append(container);
    }
    return container;
  };

  /**
   * Stops a provider's frame. Requests still waiting for a frame that never
   * got ready fail at once with the reason, rather than after the start limit.
   */
  function stop(pluginId: string, reason: string, record?: ServiceFrame): void {
    const current = frames.get(pluginId);
    if (!current || (record && current !== record)) return;
    frames.delete(pluginId);
    current.fail(reason);
    if (current.start !== null) clearTimeout(current.start);
    if (current.idle !== null) clearTimeout(current.idle);
    if (current.ping !== null) clearInterval(current.ping);
    current.unregister?.();
    current.bridge?.close();
    current.frame.remove();
    current.uncount();
  }

  function touch(pluginId: string, record: ServiceFrame): void {
    if (frames.get(pluginId) !== record) return;
    if (record.idle !== null) clearTimeout(record.idle);
    record.idle = setTimeout(() => stop(pluginId, NOT_STARTED, record), SERVICE_IDLE_MS);
  }

  function frameOf(p: string): Promise<FrameBridge> {
    const running = frames.get(p);
    if (running) return running.ready;
    const plugin = findPlugin(p);
    if (!plugin || !plugin.enabled) return Promise.reject(new IpcError("invalidState", "it's turned off"));
    if (pluginStore.getState().paused[p]) return Promise.reject(new IpcError("invalidState", "it was paused to save power"));

    const frame = document.createElement("iframe");
    frame.setAttribute("sandbox", "allow-scripts");
    frame.referrerPolicy = "no-referrer";
    frame.tabIndex = -1;
    frame.title = `${plugin.manifest.name} services`;

    let settle!: { resolve(bridge: FrameBridge): void; reject(err: unknown): void };
    const ready = new Promise<FrameBridge>((resolve, reject) => (settle = { resolve, reject }));
    ready.catch(() => {});
    const record: ServiceFrame = {
      frame,
      bridge: null,
      ready,
      fail: (reason) => settle.reject(new IpcError("invalidState", reason)),
      revision: pluginStore.getState().revisions[p] ?? 0,
      idle: null,
      ping: null,
      start: null,
      unregister: null,
      uncount: () => {},
    };

    record.start = setTimeout(() => {
      record.start = null;
      stop(p, NOT_STARTED, record);
    }, SERVICE_START_MS);

    let loads = 0;
    frame.addEventListener("load", () => {
      loads += 1;
      if (loads > 1 || frames.get(p) !== record) {
        // a service frame that navigates or reloads itself is not kept
        stop(p, NOT_STARTED, record);
        return;
      }
      const channel = new MessageChannel();
      record.bridge = createFrameBridge(channel.port1, {
        context: (): FrameContext => ({
          apiVersion: 1,
          pluginId: p,
          widgetId: "",
          view: "service",
          size: { cols: 0, rows: 0, px: { w: 0, h: 0 } },
          theme: {},
          locale: navigator.language,
          permissions: grantMap(findPlugin(p)),
        }),
        openExpanded: () => false,
        close: () => false,
        focused: () => false,
        today: () => dayStore.getState().today,
        onReady: () => {
          if (record.start !== null) clearTimeout(record.start);
          record.start = null;
          if (frames.get(p) !== record || !record.bridge) return;
          record.unregister?.();
          record.unregister = registerBridge(p, record.bridge);
          settle.resolve(record.bridge);
        },
        call: async (c) => {
          touch(p, record);
          if (c.method === "serviceReply") {
            const error = c.error as { kind?: string; message: string } | null;
            await pluginsApi.serviceReply(p, c.id as number, error ? { error } : { value: c.value });
            return null;
          }
          const current = findPlugin(p);
          if (!current) throw new IpcError("invalidState", "the plugin was removed");
          return runPluginCall(current, "", c);
        },
      });
      handshake(frame, channel.port2);
    });

    record.ping = setInterval(() => {
      const bridge = record.bridge;
      if (!bridge) return;
      void bridge.ping(SERVICE_PING_TIMEOUT_MS).then((ok) => {
        if (!ok) stop(p, NOT_STARTED, record);
      });
    }, SERVICE_PING_EVERY_MS);

    frames.set(p, record);
    record.uncount = countRunning();
    touch(p, record);
    pluginStore
      .getState()
      .frameOrigin(p)
      .then(
        (origin) => {
          if (frames.get(p) !== record) return;
          frame.src = `${origin}/${plugin.manifest.widget.entry}?view=service`;
          holder().append(frame);
        },
        (err) => stop(p, errorMessage(err), record),
      );
    return ready;
  }

  async function handle(request: ServiceRequest): Promise<void> {
    const p = request.provider;
    let bridge: FrameBridge;
    try {
      bridge = await frameOf(p);
    } catch (err) {
      pluginsApi.serviceReply(p, request.id, { error: { kind: "invalidState", message: errorMessage(err) } }).catch(() => {});
      return;
    }
    const record = frames.get(p);
    if (record) touch(p, record);
    bridge.send("serviceRequest", {
      id: request.id,
      service: request.key,
      method: request.method,
      args: request.args,
      caller: request.caller?.id,
    });
  }

  const stopListening = await onEvent<ServiceRequest>("plugins://service-request", (request) => {
    if (typeof request !== "object" || request === null || typeof request.provider !== "string") return;
    void handle(request);
  });

  const stopWatching = pluginStore.subscribe((state) => {
    for (const [p, record] of [...frames]) {
      const plugin = state.plugins?.find((x) => x.id === p);
      if (!plugin || !plugin.enabled) stop(p, "it's turned off");
      else if (state.paused[p]) stop(p, "it was paused to save power");
      else if ((state.revisions[p] ?? 0) !== record.revision) stop(p, NOT_STARTED);
    }
  });

  return () => {
    stopListening();
    stopWatching();
    for (const p of [...frames.keys()]) stop(p, NOT_STARTED);
    container?.remove();
    container = null;
  };
}
