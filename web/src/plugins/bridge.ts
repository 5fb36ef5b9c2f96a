// The frame bridge: the one message port a plug-in frame has to the app. The
// frame sends calls {id, method, params} and pongs; the host answers each call
// with {id, result} or {id, error: {kind, message}}, pushes events and pings.
// Every message is checked for shape, size and rate before anything runs, and
// every method's arguments are checked before the call leaves the page.
import { IpcError } from "../ipc";
import type { GrantState } from "../shared/types/plugins";

export const MAX_MESSAGE_CHARS = 1_048_576;
export const MAX_CALLS_PER_SECOND = 50;
export const RATE_WINDOW_MS = 1000;

/** The methods a frame may call, in their order. */
export const BRIDGE_METHODS = [
  "ready",
  "openExpanded",
  "close",
  "storageGet",
  "storageSet",
  "storageDelete",
  "storageKeys",
  "pillSet",
  "pillClear",
  "openUrl",
  "netFetch",
  "notify",
  "peek",
  "clipboardWrite",
  "clipboardRead",
  "locationGet",
  "filesPick",
  "filesRead",
  "mediaGet",
  "mediaControl",
  "timerGet",
  "tasksList",
  "tasksAdd",
  "tasksComplete",
  "audioPlaying",
  "alarmSet",
  "alarmCancel",
  "alarmList",
  "settingsGet",
  "settingsOpen",
  "statsRecord",
  "serviceCall",
  "serviceAvailable",
  "serviceEmit",
  "serviceReply",
] as const;

export type BridgeMethod = (typeof BRIDGE_METHODS)[number];
const METHODS = new Set<string>(BRIDGE_METHODS);

export type FrameView = "tile" | "expanded" | "service";

export interface FrameSize {
  cols: number;
  rows: number;
  px: { w: number; h: number };
}

/** The answer to `ready`. */
export interface FrameContext {
  apiVersion: 1;
  pluginId: string;
  widgetId: string;
  view: FrameView;
  size: FrameSize;
  theme: Record<string, string>;
  locale: string;
  permissions: Record<string, GrantState>;
}

/** A checked call as `plugins_call` takes it: {method, …fields}. */
export type PluginCall = { method: string } & Record<string, unknown>;

export interface BridgeHandlers {
  context(): FrameContext;
  /** True when the expanded view was opened. */
  openExpanded(): boolean;
  /** True when the panel went back to the board. */
  close(): boolean;
  call(call: PluginCall): Promise<unknown>;
  onReady(): void;
  /** Today's day key. */
  today(): string;
  /** Whether the user is using this frame. */
  focused(): boolean;
}

export interface FrameBridge {
  send(event: string, data: unknown): void;
  /** True when the frame answered within the time-out. */
  ping(timeoutMs: number): Promise<boolean>;
  close(): void;
  readonly closed: boolean;
}

/** The port side the bridge needs (a MessagePort gives it). */
export interface BridgePort {
  postMessage(message: unknown): void;
  addEventListener(type: "message", listener: (event: MessageEvent) => void): void;
  removeEventListener(type: "message", listener: (event: MessageEvent) => void): void;
  start(): void;
  close(): void;
}

/** A failure of the bridge's own, with the kind the frame sees. */
export class BridgeError extends IpcError {}

export function isPlainObject(value: unknown): value is Record<string, unknown> {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return false;
  const proto = Object.getPrototypeOf(value);
  return proto === Object.prototype || proto === null;
}

const invalid = (message: string) => new BridgeError("invalidInput", message);

/** {kind, message} of any failure; one without both becomes internal "Something went wrong". */
export function wireError(err: unknown): { kind: string; message: string } {
  if (typeof err === "object" && err !== null) {
    const { kind, message } = err as { kind?: unknown; message?: unknown };
    if (typeof kind === "string" && typeof message === "string") return { kind, message };
  }
  return { kind: "internal", message: "Something went wrong" };
}

function text(params: Record<string, unknown>, field: string): string {
  const value = params[field];
  if (typeof value !== "string") throw invalid(`"${field}" must be a string`);
  return value;
}

function scope(params: Record<string, unknown>): string {
  const value = params.scope;
  if (value !== "widget" && value !== "plugin") throw invalid(`"scope" must be "widget" or "plugin"`);
  return value;
}

function object(params: Record<string, unknown>, field: string): Record<string, unknown> {
  const value = params[field];
  if (!isPlainObject(value)) throw invalid(`"${field}" must be an object`);
  return value;
}

function optionalText(params: Record<string, unknown>, field: string): string | null {
  if (params[field] === undefined) return null;
  return text(params, field);
}

const MEDIA_ACTIONS = new Set(["playPause", "next", "previous"]);

/** Checks the arguments of one of the 32 calls that go to the back end and builds its call object. */
export function checkCall(method: string, params: Record<string, unknown>, handlers: Pick<BridgeHandlers, "today" | "focused">): PluginCall {
  switch (method) {
    case "storageGet":
    case "storageDelete":
      return { method, scope: scope(params), key: text(params, "key") };
    case "storageSet": {
      if (params.value === undefined) throw invalid(`"value" is missing`);
      const s = scope(params);
      return { method, scope: s, key: text(params, "key"), value: params.value };
    }
    case "storageKeys":
      return { method, scope: scope(params) };
    case "pillSet":
      return { method, claim: object(params, "claim") };
    case "openUrl":
      return { method, url: text(params, "url") };
    case "netFetch":
      return { method, request: object(params, "request") };
    case "notify": {
      const title = text(params, "title");
      return { method, title, body: text(params, "body") };
    }
    case "peek": {
      const title = text(params, "title");
      const detail = optionalText(params, "detail");
      return { method, title, detail, icon: optionalText(params, "icon") };
    }
    case "clipboardWrite":
      return { method, text: text(params, "text") };
    case "clipboardRead":
      if (!handlers.focused()) {
        throw new BridgeError("permissionDenied", "Reading the clipboard only works while the user is using your widget");
      }
      return { method };
    case "filesPick": {
      if (!handlers.focused()) {
        throw new BridgeError("permissionDenied", "Picking files only works while the user is using your widget");
      }
      const accept = params.accept === undefined ? [] : params.accept;
      if (!Array.isArray(accept) || !accept.every((a) => typeof a === "string")) {
        throw invalid(`"accept" must be a list of strings`);
      }
      return { method, accept, multiple: params.multiple === true };
    }
    case "filesRead":
      return { method, handle: text(params, "handle") };
    case "mediaControl": {
      const action = text(params, "action");
      if (!MEDIA_ACTIONS.has(action)) throw invalid(`unknown media action ${action}`);
      return { method, action };
    }
    case "tasksList":
      return { method, day: handlers.today() };
    case "tasksAdd":
      return { method, title: text(params, "title"), day: handlers.today() };
    case "tasksComplete":
      return { method, id: text(params, "id") };
    case "audioPlaying":
      if (typeof params.playing !== "boolean") throw invalid(`"playing" must be true or false`);
      return { method, playing: params.playing };
    case "alarmSet":
      return { method, alarm: object(params, "alarm") };
    case "alarmCancel":
      return { method, key: text(params, "key") };
    case "statsRecord": {
      const value = params.value === undefined ? 1 : params.value;
      if (typeof value !== "number" || !Number.isFinite(value)) throw invalid(`"value" must be a number`);
      return { method, metric: text(params, "metric"), value, day: handlers.today() };
    }
    case "serviceCall": {
      const args = params.args === undefined ? {} : params.args;
      if (!isPlainObject(args)) throw invalid(`"args" must be an object`);
      const service = text(params, "service");
      return { method, service, name: text(params, "name"), args, today: handlers.today() };
    }
    case "serviceAvailable":
      return { method, service: text(params, "service") };
    case "serviceEmit": {
      const name = text(params, "name");
      const event = text(params, "event");
      return { method, name, event, data: params.data === undefined ? null : params.data };
    }
    case "serviceReply": {
      const id = params.id;
      if (typeof id !== "number" || !Number.isSafeInteger(id)) throw invalid(`"id" must be a number`);
      const raw = params.error;
      let error: { kind?: string; message: string } | null = null;
      if (raw !== undefined) {
        if (!isPlainObject(raw) || typeof raw.message !== "string") throw invalid(`"error" must be { message }`);
        error = typeof raw.kind === "string" ? { kind: raw.kind, message: raw.message } : { message: raw.message };
      }
      return { method, id, value: params.value === undefined ? null : params.value, error };
    }
    default:
      // pillClear, locationGet, mediaGet, timerGet, alarmList, settingsGet, settingsOpen
      return { method };
  }
}

/** The length of a message's JSON text; a message that cannot be written counts as unlimited. */
function jsonLength(data: unknown): number {
  try {
    const json = JSON.stringify(data);
    return typeof json === "string" ? json.length : Infinity;
  } catch {
    return Infinity;
  }
}

/** Builds the bridge over the host's port. `now` is a monotonic clock in milliseconds. */
export function createFrameBridge(port: BridgePort, handlers: BridgeHandlers, now: () => number = () => performance.now()): FrameBridge {
  const sendLog: number[] = [];
  const waitingPings = new Map<number, (answer: boolean) => void>();
  let nextPing = 1;
  let closed = false;

  const post = (message: unknown) => {
    if (closed) return;
    try {
      port.postMessage(message);
    } catch {
      // a frame that went away takes nothing more
    }
  };
  const answer = (id: number, run: () => Promise<unknown>) => {
    run().then(
      (result) => post({ id, result: result === undefined ? null : result }),
      (err) => post({ id, error: wireError(err) }),
    );
  };

  const run = async (method: BridgeMethod, params: Record<string, unknown>): Promise<unknown> => {
    switch (method) {
      case "ready": {
        const context = handlers.context();
        handlers.onReady();
        return context;
      }
      case "openExpanded":
        if (!handlers.openExpanded()) throw new BridgeError("invalidState", "this widget has no expanded view");
        return null;
      case "close":
        if (!handlers.close()) throw new BridgeError("invalidState", "only the expanded view can close");
        return null;
      default:
        return handlers.call(checkCall(method, params, handlers));
    }
  };

  const onMessage = (event: MessageEvent) => {
    const data: unknown = event.data;
    if (!isPlainObject(data)) return;
    if (typeof data.pong === "number") {
      const waiter = waitingPings.get(data.pong);
      if (waiter) {
        waitingPings.delete(data.pong);
        waiter(true);
      }
      return;
    }
    const id = data.id;
    if (typeof id !== "number" || !Number.isSafeInteger(id)) return;
    if (jsonLength(data) > MAX_MESSAGE_CHARS) {
      post({ id, error: { kind: "invalidInput", message: "message is too large" } });
      return;
    }
    const at = now();
    while (sendLog.length > 0 && at - sendLog[0]! >= RATE_WINDOW_MS) sendLog.shift();
    if (sendLog.length >= MAX_CALLS_PER_SECOND) {
      post({ id, error: { kind: "rateLimited", message: "too many calls; slow down" } });
      return;
    }
    sendLog.push(at);
    const method = data.method;
    if (typeof method !== "string" || !METHODS.has(method)) {
      post({ id, error: { kind: "unknownMethod", message: `unknown method ${String(method)}` } });
      return;
    }
    const params = isPlainObject(data.params) ? data.params : {};
    answer(id, () => run(method as BridgeMethod, params));
  };

  port.addEventListener("message", onMessage);
  port.start();

  return {
    get closed() {
      return closed;
    },
    send(event, data) {
      post({ event, data });
    },
    ping(timeoutMs) {
      if (closed) return Promise.resolve(false);
      const n = nextPing++;
      return new Promise<boolean>((resolve) => {
        const timer = setTimeout(() => {
          if (waitingPings.delete(n)) resolve(false);
        }, timeoutMs);
        waitingPings.set(n, (ok) => {
          clearTimeout(timer);
          resolve(ok);
        });
        post({ ping: n });
      });
    },
    close() {
      if (closed) return;
      closed = true;
      for (const waiter of waitingPings.values()) waiter(false);
      waitingPings.clear();
      port.removeEventListener("message", onMessage);
      try {
        port.close();
      } catch {
        // already gone
      }
    },
  };
}
