// The page platform: command calls, events between the back end and the pages,
// the window's label, focus and close requests, resize drags and opening links.
// Importing it reads (and hides) the window identity in the URL fragment, so it
// is the first import of every page entry.
import { windowLabel, windowSecret } from "./identity";
import { EventHub, type EventHandler, type EventMessage } from "./eventHub";
import { createGtkTransport, gtkMessageHandler } from "./gtk";
import { createHeadlessTransport } from "./headless";
import { disconnectedTransport, type CommandArgs, type Transport } from "./transport";

export type { EventMessage, EventHandler } from "./eventHub";
export type { Transport, CommandArgs, CommandReply, EventSink } from "./transport";

export type UnlistenFn = () => void;

function pickTransport(): Transport {
  const gtk = gtkMessageHandler();
  if (gtk) return createGtkTransport(gtk);
  if (typeof window !== "undefined" && windowSecret !== null) {
    return createHeadlessTransport({ secret: windowSecret });
  }
  return disconnectedTransport;
}

let transport: Transport = pickTransport();
let hub = new EventHub();
let eventsStarted = false;

function ensureEvents(): void {
  if (eventsStarted) return;
  eventsStarted = true;
  const target = hub;
  transport.startEvents((seq, event, payload) => target.dispatch(seq, event, payload));
}

/**
 * Replaces the transport (and forgets every listener). Tests and the browser
 * test harness use it to stand in for the back end.
 */
export function installTransport(next: Transport): void {
  transport = next;
  hub = new EventHub();
  eventsStarted = false;
  closeHandlers.length = 0;
  closeListening = null;
}

/** The label of this page's window: main, settings, pin-<widget id>, … */
export function currentLabel(): string {
  return windowLabel;
}

/** Calls a command; resolves its value or rejects with the back end's error unchanged. */
export function invoke<T = unknown>(cmd: string, args: CommandArgs = {}): Promise<T> {
  return transport.call(cmd, args) as Promise<T>;
}

/** Listens to an event from any source; resolves to the function that stops it. */
export async function listen<T = unknown>(event: string, handler: EventHandler<T>): Promise<UnlistenFn> {
  const target = hub;
  const id = target.add(event, handler as EventHandler);
  ensureEvents();
  let eventId: unknown;
  try {
    eventId = await invoke("plugin:event|listen", { event, target: { kind: "Any" }, handler: id });
  } catch (err) {
    target.remove(event, id);
    throw err;
  }
  let done = false;
  return () => {
    if (done) return;
    done = true;
    target.remove(event, id);
    invoke("plugin:event|unlisten", { event, eventId: typeof eventId === "number" ? eventId : id }).catch(
      () => {},
    );
  };
}

/** Sends an event to every window. */
export async function emit(event: string, payload?: unknown): Promise<void> {
  await invoke("plugin:event|emit", { event, payload });
}

/** Sends an event to one window. */
export async function emitTo(label: string, event: string, payload?: unknown): Promise<void> {
  await invoke("plugin:event|emit_to", { target: { kind: "WebviewWindow", label }, event, payload });
}

/** Calls back with true or false whenever this window gains or loses the focus. */
export function onFocusChanged(callback: (focused: boolean) => void): UnlistenFn {
  if (typeof window === "undefined") return () => {};
  const onFocus = () => callback(true);
  const onBlur = () => callback(false);
  window.addEventListener("focus", onFocus);
  window.addEventListener("blur", onBlur);
  return () => {
    window.removeEventListener("focus", onFocus);
    window.removeEventListener("blur", onBlur);
  };
}

/** The event the back end sends to a window whose close was asked for. */
export const CLOSE_REQUESTED_EVENT = "tobri://close-requested";

export interface CloseRequest {
  /** Keeps the window open. */
  preventDefault(): void;
  readonly defaultPrevented: boolean;
}

type CloseHandler = (request: CloseRequest) => void | Promise<void>;

const closeHandlers: CloseHandler[] = [];
let closeListening: Promise<UnlistenFn> | null = null;

/**
 * Runs the handler when the user asks to close this window. While any handler
 * is registered the back end waits for the page: once every handler has
 * finished, the window closes itself unless one of them prevented it.
 */
export async function onCloseRequested(handler: CloseHandler): Promise<UnlistenFn> {
  closeHandlers.push(handler);
  try {
    closeListening ??= listen(CLOSE_REQUESTED_EVENT, () => void runCloseHandlers());
    await closeListening;
  } catch (err) {
    closeHandlers.splice(closeHandlers.indexOf(handler), 1);
    closeListening = null;
    throw err;
  }
  return () => {
    const at = closeHandlers.indexOf(handler);
    if (at >= 0) closeHandlers.splice(at, 1);
  };
}

async function runCloseHandlers(): Promise<void> {
  let prevented = false;
  const request: CloseRequest = {
    preventDefault: () => {
      prevented = true;
    },
    get defaultPrevented() {
      return prevented;
    },
  };
  for (const handler of [...closeHandlers]) {
    try {
      await handler(request);
    } catch (err) {
      console.error("close handler failed", err);
    }
  }
  if (!prevented) await invoke("plugin:window|destroy", { label: windowLabel });
}

export type ResizeDirection =
  | "East"
  | "North"
  | "NorthEast"
  | "NorthWest"
  | "South"
  | "SouthEast"
  | "SouthWest"
  | "West";

/** Starts a system resize drag of this window from the given edge or corner. */
export async function startResizeDragging(direction: ResizeDirection): Promise<void> {
  await invoke("plugin:window|start_resize_dragging", { label: windowLabel, value: direction });
}

/** Opens a link in the user's browser or mail app (http, https, mailto and tel only). */
export async function openUrl(url: string): Promise<void> {
  await invoke("plugin:opener|open_url", { url });
}

/** Delivers an event to this page's own listeners only (no back end involved). */
export function deliverLocally(message: EventMessage): void {
  hub.deliver(message.event, message.payload);
}
