// Transport for pages that the back end serves over HTTP on the loopback
// interface: commands are POSTs to /__tobri/ipc and events come from a
// long-poll loop on /__tobri/events, both authenticated by the window secret.
import { settleReply, type CommandArgs, type EventSink, type Transport } from "./transport";

export interface HeadlessOptions {
  secret: string;
  /** Origin to talk to; empty means the page's own origin. */
  base?: string;
  /** Wait after the first failed poll, doubled on each further failure. */
  retryInitialMs?: number;
  retryMaxMs?: number;
  fetch?: typeof fetch;
}

export interface HeadlessTransport extends Transport {
  /** Ends the event loop and aborts a poll in flight. */
  stop(): void;
}

interface EventBatch {
  events: { seq: number; event: string; payload: unknown }[];
  next: number;
}

export function createHeadlessTransport(options: HeadlessOptions): HeadlessTransport {
  const base = options.base ?? "";
  const doFetch = options.fetch ?? ((input, init) => fetch(input, init));
  const retryInitialMs = options.retryInitialMs ?? 250;
  const retryMaxMs = options.retryMaxMs ?? 5000;
  const abort = new AbortController();
  let stopped = false;
  let started = false;

  const post = (path: string, body: unknown, signal?: AbortSignal) =>
    doFetch(base + path, {
      method: "POST",
      headers: { "Content-Type": "application/json", "X-Tobri-Window": options.secret },
      body: JSON.stringify(body),
      signal,
    });

  async function call(cmd: string, args: CommandArgs): Promise<unknown> {
    let response: Response;
    try {
      response = await post("/__tobri/ipc", { cmd, args });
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

  async function poll(sink: EventSink): Promise<void> {
    let after = 0;
    let wait = retryInitialMs;
    while (!stopped) {
      try {
        const response = await post("/__tobri/events", { after }, abort.signal);
        if (!response.ok) throw new Error(`status ${response.status}`);
        const batch = (await response.json()) as EventBatch;
        for (const e of batch.events) sink(e.seq, e.event, e.payload);
        if (typeof batch.next === "number") after = batch.next;
        wait = retryInitialMs;
      } catch {
        if (stopped) return;
        await delay(wait, abort.signal);
        wait = Math.min(wait * 2, retryMaxMs);
      }
    }
  }

  return {
    call,
    startEvents(sink) {
      if (started) return;
      started = true;
      void poll(sink);
    },
    stop() {
      stopped = true;
      abort.abort();
    },
  };
}

function delay(ms: number, signal: AbortSignal): Promise<void> {
  return new Promise((resolve) => {
    const timer = setTimeout(resolve, ms);
    signal.addEventListener("abort", () => {
      clearTimeout(timer);
      resolve();
    });
  });
}

function describe(err: unknown): string {
  return err instanceof Error ? err.message : String(err);
}
