// Transport for pages inside the embedded WebKitGTK view: commands go through
// the "ipc" script message handler with the window's secret, which the back
// end injects into the top frame of its own pages only (window.__tobri_window);
// the reply promise carries the same {ok, value | error} object as the HTTP
// form. The back end pushes events by calling
// window.__tobri_dispatch(seq, event, payload).
import { settleReply, type EventSink, type Transport } from "./transport";

export interface IpcMessageHandler {
  postMessage(message: { cmd: string; args: Record<string, unknown>; secret: string }): Promise<unknown>;
}

interface WebKitWindow {
  webkit?: { messageHandlers?: { ipc?: IpcMessageHandler } };
  __tobri_window?: { label: string; secret: string };
  __tobri_dispatch?: (seq: number, event: string, payload: unknown) => void;
}

export function gtkMessageHandler(): IpcMessageHandler | null {
  if (typeof window === "undefined") return null;
  return (window as unknown as WebKitWindow).webkit?.messageHandlers?.ipc ?? null;
}

/** The secret the back end gave this window's page; "" in a page it did not inject. */
function gtkSecret(): string {
  return (window as unknown as WebKitWindow).__tobri_window?.secret ?? "";
}

export function createGtkTransport(handler: IpcMessageHandler): Transport {
  let sink: EventSink | null = null;
  const secret = gtkSecret();
  // Installed at once so that nothing pushed early is lost; until the events
  // start, there is no listener for it anyway.
  Object.defineProperty(window, "__tobri_dispatch", {
    value: (seq: number, event: string, payload: unknown) => sink?.(seq, event, payload),
    writable: false,
    configurable: false,
  });
  return {
    call: async (cmd, args) => settleReply(await handler.postMessage({ cmd, args, secret })),
    startEvents(next) {
      sink ??= next;
    },
  };
}
