// Transport for pages that the back end serves over HTTP on the loopback
// interface: commands are POSTs to /__tobri/ipc, authenticated by the window
// secret in a header; events come over a WebSocket to /__tobri/events, which
// carries the secret among its offered subprotocols. A browser does not count
// WebSockets against its six HTTP connections per host, so any number of the
// app's pages in one browser keep their calls and assets flowing.
import { settleReply, type CommandArgs, type EventSink, type Transport } from "./transport";

/** The part of the WebSocket interface the transport uses. */
export interface EventSocket {
  onopen: ((event: unknown) => void) | null;
  onmessage: ((event: { data: unknown }) => void) | null;
  onclose: ((event: unknown) => void) | null;
  onerror: ((event: unknown) => void) | null;
  close(code?: number, reason?: string): void;
}

export type EventSocketFactory = (url: string, protocols: string[]) => EventSocket;

export interface HeadlessOptions {
  secret: string;
  /** Origin to talk to; empty means the page's own origin. */
  base?: string;
  /** Wait after the first failed connection, doubled on each further failure. */
  retryInitialMs?: number;
  retryMaxMs?: number;
  fetch?: typeof fetch;
  /** Opens the events WebSocket; the page's own WebSocket by default. */
  openSocket?: EventSocketFactory;
}

export interface HeadlessTransport extends Transport {
  /** Ends the events and closes their WebSocket. */
  stop(): void;
}

interface EventBatch {
  events: { seq: number; event: string; payload: unknown }[];
  next: number;
}

/** The reason the app gives when it closes a stream because its window was destroyed. */
const WINDOW_GONE = "the window was destroyed";

export function createHeadlessTransport(options: HeadlessOptions): HeadlessTransport {
  const base = options.base ?? "";
  const doFetch = options.fetch ?? ((input, init) => fetch(input, init));
  const openSocket: EventSocketFactory =
    options.openSocket ?? ((url, protocols) => new WebSocket(url, protocols) as unknown as EventSocket);
  const retryInitialMs = options.retryInitialMs ?? 250;
  const retryMaxMs = options.retryMaxMs ?? 5000;
  let stopped = false;
  let started = false;
  let socket: EventSocket | null = null;
  let retry: ReturnType<typeof setTimeout> | undefined;

  async function call(cmd: string, args: CommandArgs): Promise<unknown> {
    let response: Response;
    try {
      response = await doFetch(base + "/__tobri/ipc", {
        method: "POST",
        headers: { "Content-Type": "application/json", "X-Tobri-Window": options.secret },
        body: JSON.stringify({ cmd, args }),
      });
    } catch (err) {
      throw `could not reach the app: ${describe(err)}`;
    }
    let reply: unknown;
    try {
      reply = await response.json();
    } catch {
      throw `the app answered ${cmd} with status ${response.status} and no readable body`;
    }
    return settleReply(reply);
  }

  /** ws://HOST/__tobri/events?after=N on the app's origin. */
  function eventsUrl(after: number): string {
    const url = new URL(`/__tobri/events?after=${after}`, base || globalThis.location.href);
    url.protocol = url.protocol === "https:" ? "wss:" : "ws:";
    return url.href;
  }

  function listen(sink: EventSink): void {
    let after = 0;
    let wait = retryInitialMs;
    const connect = () => {
      retry = undefined;
      if (stopped) return;
      const current = openSocket(eventsUrl(after), ["tobri-events", "tobri-window." + options.secret]);
      socket = current;
      // An accepted stream counts as a success, as an answered poll did.
      current.onopen = () => {
        wait = retryInitialMs;
      };
      current.onmessage = (message) => {
        let batch: EventBatch;
        try {
          batch = JSON.parse(String(message.data)) as EventBatch;
        } catch {
          return;
        }
        for (const e of batch.events ?? []) sink(e.seq, e.event, e.payload);
        if (typeof batch.next === "number") after = batch.next;
      };
      // A failed or ended stream is opened again, from the last `next` seen,
      // unless the app closed it because the page's window is gone: there is
      // nothing to open again.
      current.onclose = (event) => {
        if (socket !== current) return;
        socket = null;
        if (stopped) return;
        const { code, reason } = (event ?? {}) as { code?: unknown; reason?: unknown };
        if (code === 1000 && reason === WINDOW_GONE) return;
        retry = setTimeout(connect, wait);
        wait = Math.min(wait * 2, retryMaxMs);
      };
      current.onerror = () => {};
    };
    connect();
  }

  return {
    call,
    startEvents(sink) {
      if (started) return;
      started = true;
      listen(sink);
    },
    stop() {
      stopped = true;
      if (retry !== undefined) clearTimeout(retry);
      retry = undefined;
      const current = socket;
      socket = null;
      current?.close();
    },
  };
}

function describe(err: unknown): string {
  return err instanceof Error ? err.message : String(err);
}
