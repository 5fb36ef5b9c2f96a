// Transport for pages inside the embedded WebKitGTK view: commands go through
// the "ipc" script message handler, whose reply promise carries the same
// {ok, value | error} object as the HTTP form; the back end pushes events by
// calling window.__tobri_dispatch(seq, event, payload).
import { settleReply, type EventSink, type Transport } from "./transport";

interface IpcMessageHandler {
  postMessage(message: { cmd: string; args: Record<string, unknown> }): Promise<unknown>;
}

interface WebKitWindow {
  webkit?: { messageHandlers?: { ipc?: IpcMessageHandler } };
  __tobri_dispatch?: (seq: number, event: string, payload: unknown) => void;
}

export function gtkMessageHandler(): IpcMessageHandler | null {
  if (typeof window === "undefined") return null;
  return (window as unknown as WebKitWindow).webkit?.messageHandlers?.ipc ?? null;
}

export function createGtkTransport(handler: IpcMessageHandler): Transport {
  let sink: EventSink | null = null;
  // Installed at once so that nothing pushed early is lost; until the events
  // start, there is no listener for it anyway.
  Object.defineProperty(window, "__tobri_dispatch", {
    value: (seq: number, event: string, payload: unknown) => sink?.(seq, event, payload),
    writable: false,
    configurable: false,
  });
  return {
    call: async (cmd, args) => settleReply(await handler.postMessage({ cmd, args })),
    startEvents(next) {
      sink ??= next;
    },
  };
}
