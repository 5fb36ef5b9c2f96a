// The HTTP transport against a real server on the loopback interface.
import { createServer, type IncomingMessage, type Server, type ServerResponse } from "node:http";
import type { AddressInfo } from "node:net";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { createHeadlessTransport, type HeadlessTransport } from "./headless";

type Handler = (req: IncomingMessage, body: unknown, res: ServerResponse) => void;

let server: Server;
let base: string;
let handle: Handler;
let transport: HeadlessTransport | null = null;
const seen: { path: string; secret: string | undefined; body: unknown }[] = [];

function json(res: ServerResponse, status: number, value: unknown) {
  res.writeHead(status, { "Content-Type": "application/json" });
  res.end(JSON.stringify(value));
}

beforeEach(async () => {
  seen.length = 0;
  server = createServer((req, res) => {
    let raw = "";
    req.on("data", (chunk) => (raw += chunk));
    req.on("end", () => {
      const body = raw ? JSON.parse(raw) : null;
      seen.push({ path: req.url ?? "", secret: req.headers["x-tobri-window"] as string | undefined, body });
      handle(req, body, res);
    });
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  base = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
});

afterEach(async () => {
  transport?.stop();
  transport = null;
  server.closeAllConnections();
  await new Promise((resolve) => server.close(resolve));
});

const open = (options: { retryInitialMs?: number } = {}) => {
  transport = createHeadlessTransport({ secret: "c0ffee", base, ...options });
  return transport;
};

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
  it("long-polls from the last `next`, delivering each event in order", async () => {
    const batches = [
      { events: [{ seq: 1, event: "timer://changed", payload: { status: "running" } }], next: 1 },
      {
        events: [
          { seq: 2, event: "sync://changed", payload: { area: "board", from: "host" } },
          { seq: 3, event: "tasks://changed", payload: null },
        ],
        next: 3,
      },
    ];
    let heldPoll!: () => void;
    const held = new Promise<void>((resolve) => (heldPoll = resolve));
    handle = (_req, _body, res) => {
      const batch = batches.shift();
      if (batch) json(res, 200, batch);
      else heldPoll(); // and keep the poll open, as the app does while nothing happens
    };
    const got: [number, string, unknown][] = [];
    open().startEvents((seq, event, payload) => got.push([seq, event, payload]));
    await held;
    expect(got).toEqual([
      [1, "timer://changed", { status: "running" }],
      [2, "sync://changed", { area: "board", from: "host" }],
      [3, "tasks://changed", null],
    ]);
    expect(seen.map((s) => s.body)).toEqual([{ after: 0 }, { after: 1 }, { after: 3 }]);
    expect(seen.every((s) => s.path === "/__tobri/events" && s.secret === "c0ffee")).toBe(true);
  });

  it("keeps polling after failures and resumes where it was", async () => {
    const answers: ((res: ServerResponse) => void)[] = [
      (res) => json(res, 200, { events: [{ seq: 5, event: "a", payload: 1 }], next: 5 }),
      (res) => json(res, 503, {}),
      (res) => res.socket?.destroy(),
      (res) => json(res, 200, { events: [{ seq: 6, event: "b", payload: 2 }], next: 6 }),
    ];
    handle = (_req, _body, res) => answers.shift()?.(res);
    const got: string[] = [];
    await new Promise<void>((resolve) =>
      open({ retryInitialMs: 1 }).startEvents((_seq, event) => {
        got.push(event);
        if (event === "b") resolve();
      }),
    );
    expect(got).toEqual(["a", "b"]);
    expect(seen.map((s) => s.body)).toEqual([{ after: 0 }, { after: 5 }, { after: 5 }, { after: 5 }]);
  });
});
