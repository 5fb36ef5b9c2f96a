// The HTTP transport against a real server on the loopback interface: calls
// as POSTs, events over a WebSocket; and its reconnection waits on Vitest's
// clock.
import { createServer, type IncomingMessage, type Server, type ServerResponse } from "node:http";
import type { AddressInfo } from "node:net";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { WebSocket as WsPeer, WebSocketServer } from "ws";
import { createHeadlessTransport, type EventSocket, type HeadlessOptions, type HeadlessTransport } from "./headless";

type Handler = (req: IncomingMessage, body: unknown, res: ServerResponse) => void;

let server: Server;
let base: string;
let handle: Handler;
let transport: HeadlessTransport | null = null;
const seen: { path: string; secret: string | undefined; body: unknown }[] = [];
let sockets: WebSocketServer;
/** What the test's WebSocket server does with each events stream that opens. */
let onStream: (peer: WsPeer, req: IncomingMessage) => void;
/** Each events stream's request: its URL and the subprotocols it offered. */
const streams: { url: string; offered: string[]; chosen: string | undefined; peer: WsPeer }[] = [];

function json(res: ServerResponse, status: number, value: unknown) {
  res.writeHead(status, { "Content-Type": "application/json" });
  res.end(JSON.stringify(value));
}

beforeEach(async () => {
  seen.length = 0;
  streams.length = 0;
  server = createServer((req, res) => {
    let raw = "";
    req.on("data", (chunk) => (raw += chunk));
    req.on("end", () => {
      const body = raw ? JSON.parse(raw) : null;
      seen.push({ path: req.url ?? "", secret: req.headers["x-tobri-window"] as string | undefined, body });
      handle(req, body, res);
    });
  });
  // The app's events stream: it answers with tobri-events when offered.
  sockets = new WebSocketServer({
    server,
    handleProtocols: (offered) => (offered.has("tobri-events") ? "tobri-events" : false),
  });
  sockets.on("connection", (peer, req) => {
    const offered = String(req.headers["sec-websocket-protocol"] ?? "").split(/, */);
    streams.push({ url: req.url ?? "", offered, chosen: peer.protocol, peer });
    onStream(peer, req);
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  base = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
});

afterEach(async () => {
  transport?.stop();
  transport = null;
  for (const peer of sockets.clients) peer.terminate();
  await new Promise((resolve) => sockets.close(resolve));
  server.closeAllConnections();
  await new Promise((resolve) => server.close(resolve));
});

/** Node's own WebSocket client, as the page's. */
const nodeSocket = (url: string, protocols: string[]) => new WsPeer(url, protocols) as unknown as EventSocket;

const open = (options: Partial<HeadlessOptions> = {}) => {
  transport = createHeadlessTransport({ secret: "c0ffee", base, openSocket: nodeSocket, ...options });
  return transport;
};

const send = (peer: WsPeer, batch: unknown) => peer.send(JSON.stringify(batch));

describe("commands", () => {
  it("posts the command with the window secret and resolves the value", async () => {
    handle = (_req, body, res) => json(res, 200, { ok: true, value: { echo: body } });
    const value = await open().call("tasks_list", { widgetId: "w1" });
    expect(value).toEqual({ echo: { cmd: "tasks_list", args: { widgetId: "w1" } } });
    expect(seen).toEqual([
      { path: "/__tobri/ipc", secret: "c0ffee", body: { cmd: "tasks_list", args: { widgetId: "w1" } } },
    ]);
  });

  it.each([
    ["a command error", { kind: "invalidInput", message: "task title cannot be empty" }],
    ["a plain-text refusal", "Command plugin:window|destroy not allowed by ACL"],
  ])("rejects with %s unchanged", async (_what, error) => {
    handle = (_req, _body, res) => json(res, 200, { ok: false, error });
    await expect(open().call("x", {})).rejects.toEqual(error);
  });

  it("rejects with text when the answer is no reply at all", async () => {
    handle = (_req, _body, res) => {
      res.writeHead(502);
      res.end("bad gateway");
    };
    await expect(open().call("timer_get", {})).rejects.toMatch(/timer_get.*502/);
  });

  it("rejects with text when the app cannot be reached", async () => {
    handle = (req) => req.socket.destroy();
    await expect(open().call("timer_get", {})).rejects.toMatch(/could not reach the app/);
  });
});

describe("events", () => {
  it("come over a WebSocket that offers the secret as a subprotocol, each in order", async () => {
    onStream = (peer) => {
      send(peer, { events: [{ seq: 1, event: "timer://changed", payload: { status: "running" } }], next: 1 });
      send(peer, {
        events: [
          { seq: 2, event: "sync://changed", payload: { area: "board", from: "host" } },
          { seq: 3, event: "tasks://changed", payload: null },
        ],
        next: 3,
      });
    };
    const got: [number, string, unknown][] = [];
    await new Promise<void>((resolve) =>
      open().startEvents((seq, event, payload) => {
        got.push([seq, event, payload]);
        if (seq === 3) resolve();
      }),
    );
    expect(got).toEqual([
      [1, "timer://changed", { status: "running" }],
      [2, "sync://changed", { area: "board", from: "host" }],
      [3, "tasks://changed", null],
    ]);
    expect(streams.map(({ url, offered, chosen }) => ({ url, offered, chosen }))).toEqual([
      { url: "/__tobri/events?after=0", offered: ["tobri-events", "tobri-window.c0ffee"], chosen: "tobri-events" },
    ]);
    // The events took no HTTP request, and the secret is in no URL.
    expect(seen).toEqual([]);
  });

  it("opens the stream again after a failure, from the last `next` it saw", async () => {
    const answers: ((peer: WsPeer) => void)[] = [
      (peer) => {
        send(peer, { events: [{ seq: 5, event: "a", payload: 1 }], next: 5 });
        peer.close(1000, "a newer stream of this window took its place");
      },
      (peer) => peer.terminate(),
      (peer) => send(peer, { events: [{ seq: 6, event: "b", payload: 2 }], next: 6 }),
    ];
    onStream = (peer) => answers.shift()?.(peer);
    const got: string[] = [];
    await new Promise<void>((resolve) =>
      open({ retryInitialMs: 1 }).startEvents((_seq, event) => {
        got.push(event);
        if (event === "b") resolve();
      }),
    );
    expect(got).toEqual(["a", "b"]);
    expect(streams.map((s) => s.url)).toEqual([0, 5, 5].map((n) => `/__tobri/events?after=${n}`));
  });

  it("stop() closes the stream", async () => {
    let opened!: () => void;
    const streamOpen = new Promise<void>((resolve) => (opened = resolve));
    onStream = () => opened();
    const t = open();
    t.startEvents(() => {});
    await streamOpen;
    const closed = new Promise<void>((resolve) => streams[0].peer.on("close", () => resolve()));
    t.stop();
    await closed;
  });
});

/** A stand-in WebSocket that the test opens, fails and feeds by hand. */
class FakeSocket implements EventSocket {
  onopen: ((event: unknown) => void) | null = null;
  onmessage: ((event: { data: unknown }) => void) | null = null;
  onclose: ((event: unknown) => void) | null = null;
  onerror: ((event: unknown) => void) | null = null;
  closed = false;
  constructor(
    readonly url: string,
    readonly protocols: string[],
  ) {}
  close() {
    this.closed = true;
  }
  fail() {
    this.onerror?.({});
    this.onclose?.({});
  }
  /** The app's close frame. */
  closedByApp(reason: string) {
    this.onclose?.({ code: 1000, reason });
  }
}

describe("reconnection waits, on Vitest's clock", () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  /** A transport on the fake clock whose sockets the test holds in `opened`, its events started. */
  function onFakeSockets(options: Partial<HeadlessOptions>) {
    vi.useFakeTimers();
    const opened: FakeSocket[] = [];
    const started = createHeadlessTransport({
      secret: "c0ffee",
      base: "http://app.localhost:4000",
      ...options,
      openSocket: (url, protocols) => {
        const socket = new FakeSocket(url, protocols);
        opened.push(socket);
        return socket;
      },
    });
    transport = started;
    started.startEvents(() => {});
    return { opened, transport: started };
  }

  it("waits as the poll did: the first wait after a failure, doubled up to the most, again from the first once a stream opens", () => {
    const { opened } = onFakeSockets({ retryInitialMs: 100, retryMaxMs: 300 });
    expect(opened.map((s) => [s.url, s.protocols])).toEqual([
      ["ws://app.localhost:4000/__tobri/events?after=0", ["tobri-events", "tobri-window.c0ffee"]],
    ]);
    // Each failure waits longer, up to the most: 100, 200, 300, 300.
    for (const wait of [100, 200, 300, 300]) {
      opened.at(-1)!.fail();
      const count = opened.length;
      vi.advanceTimersByTime(wait - 1);
      expect(opened).toHaveLength(count);
      vi.advanceTimersByTime(1);
      expect(opened).toHaveLength(count + 1);
    }
    // A stream that opened counts as a success: the next failure waits the first wait again.
    const last = opened.at(-1)!;
    last.onopen?.({});
    last.onmessage?.({ data: JSON.stringify({ events: [{ seq: 9, event: "a", payload: null }], next: 9 }) });
    last.fail();
    vi.advanceTimersByTime(100);
    expect(opened.at(-1)!.url).toBe("ws://app.localhost:4000/__tobri/events?after=9");

    // Closed by the app for another reason (a newer stream of the window):
    // opened again; closed because the window was destroyed: never again.
    opened.at(-1)!.onopen?.({});
    const count = opened.length;
    opened.at(-1)!.closedByApp("a newer stream of this window took its place");
    vi.advanceTimersByTime(100);
    expect(opened).toHaveLength(count + 1);
    expect(opened.at(-1)!.url).toBe("ws://app.localhost:4000/__tobri/events?after=9");
    opened.at(-1)!.onopen?.({});
    const beforeEnd = opened.length;
    opened.at(-1)!.closedByApp("the window was destroyed");
    vi.advanceTimersByTime(10_000);
    expect(opened).toHaveLength(beforeEnd);
    opened.at(-1)!.fail(); // a late error of the ended stream changes nothing
    vi.advanceTimersByTime(10_000);
    expect(opened).toHaveLength(beforeEnd);
  });

  it("once stopped while waiting, opens nothing again", () => {
    const { opened, transport } = onFakeSockets({ retryInitialMs: 100 });
    // Stopped while waiting: nothing opens again.
    opened.at(-1)!.fail();
    const count = opened.length;
    transport.stop();
    vi.advanceTimersByTime(10_000);
    expect(opened).toHaveLength(count);
  });
});
