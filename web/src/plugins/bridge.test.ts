import { afterEach, describe, expect, it } from "vitest";
import { createFrameBridge, MAX_MESSAGE_CHARS, type BridgeHandlers, type FrameBridge, type FrameContext, type PluginCall } from "./bridge";

/** The frame's side of a real message channel: sends raw messages and collects what comes back. */
class FakeFrame {
  readonly received: Record<string, unknown>[] = [];
  private waiters: (() => void)[] = [];
  constructor(readonly port: MessagePort) {
    port.addEventListener("message", (event) => {
      this.received.push(event.data as Record<string, unknown>);
      for (const wake of this.waiters.splice(0)) wake();
    });
    port.start();
  }
  post(message: unknown): void {
    this.port.postMessage(message);
  }
  /** Waits until a message matching `test` has arrived. */
  async next(test: (m: Record<string, unknown>) => boolean): Promise<Record<string, unknown>> {
    for (;;) {
      const found = this.received.find(test);
      if (found) return found;
      await new Promise<void>((wake) => this.waiters.push(wake));
    }
  }
  answer(id: number) {
    return this.next((m) => m.id === id);
  }
  /** Sends a call and gives its answer. */
  async call(id: number, method: unknown, params?: unknown) {
    this.post({ id, method, params });
    return this.answer(id);
  }
}

const context: FrameContext = {
  apiVersion: 1,
  pluginId: "dev.test.widget",
  widgetId: "w1",
  view: "tile",
  size: { cols: 2, rows: 2, px: { w: 100, h: 80 } },
  theme: {},
  locale: "en",
  permissions: {},
};

let open: { bridge: FrameBridge; frame: FakeFrame }[] = [];

function setUp(over: Partial<BridgeHandlers> = {}, now?: () => number) {
  const sent: PluginCall[] = [];
  const events: string[] = [];
  const handlers: BridgeHandlers = {
    context: () => context,
    openExpanded: () => false,
    close: () => false,
    call: async (c) => {
      sent.push(c);
      return { echoed: c.method };
    },
    onReady: () => events.push("ready"),
    today: () => "2026-12-14",
    focused: () => false,
    ...over,
  };
  const channel = new MessageChannel();
  const bridge = createFrameBridge(channel.port1, handlers, now);
  const frame = new FakeFrame(channel.port2);
  open.push({ bridge, frame });
  return { bridge, frame, sent, events };
}

afterEach(() => {
  for (const { bridge, frame } of open) {
    bridge.close();
    frame.port.close();
  }
  open = [];
});

describe("frame bridge", () => {
  it("answers ready with the context and marks the frame ready", async () => {
    const { frame, events } = setUp();
    expect(await frame.call(1, "ready")).toEqual({ id: 1, result: context });
    expect(events).toEqual(["ready"]);
  });

  it("drops messages without a usable id and answers unknown methods", async () => {
    const { frame, sent } = setUp();
    frame.post(null);
    frame.post([1, 2]);
    frame.post({ id: 1.5, method: "openUrl", params: { url: "https://x" } });
    frame.post({ id: "2", method: "openUrl", params: { url: "https://x" } });
    expect(await frame.call(3, "nope")).toEqual({ id: 3, error: { kind: "unknownMethod", message: "unknown method nope" } });
    expect(frame.received).toHaveLength(1);
    expect(sent).toEqual([]);
  });

  it("lets a message of exactly the size limit through and refuses one character more", async () => {
    const { frame, sent } = setUp();
    const message = (pad: number) => ({ id: 7, method: "clipboardWrite", params: { text: "x".repeat(pad) } });
    const base = JSON.stringify(message(0)).length;
    frame.post(message(MAX_MESSAGE_CHARS - base));
    expect(await frame.answer(7)).toEqual({ id: 7, result: { echoed: "clipboardWrite" } });
    frame.received.length = 0;
    frame.post(message(MAX_MESSAGE_CHARS - base + 1));
    expect(await frame.answer(7)).toEqual({ id: 7, error: { kind: "invalidInput", message: "message is too large" } });
    expect(sent).toHaveLength(1);
  });

  it("accepts 50 calls in a second, refuses the 51st, and accepts again once the oldest is a second old", async () => {
    let clock = 1000;
    const { frame, sent } = setUp({}, () => clock);
    for (let id = 1; id <= 50; id++) frame.post({ id, method: "pillClear" });
    frame.post({ id: 51, method: "pillClear" });
    expect(await frame.answer(51)).toEqual({ id: 51, error: { kind: "rateLimited", message: "too many calls; slow down" } });
    await frame.answer(50);
    expect(sent).toHaveLength(50);
    clock = 1999;
    expect((await frame.call(52, "pillClear")).error).toEqual({ kind: "rateLimited", message: "too many calls; slow down" });
    clock = 2000;
    expect(await frame.call(53, "pillClear")).toEqual({ id: 53, result: { echoed: "pillClear" } });
    // a refused call does not count: at 2000 the log holds the one call made at 2000
    clock = 3000;
    for (let id = 60; id < 109; id++) frame.post({ id, method: "pillClear" });
    expect((await frame.call(109, "pillClear")).result).toEqual({ echoed: "pillClear" });
  });

  const checks: [string, unknown, Record<string, unknown>][] = [
    ["storageGet", { key: "k" }, { error: { kind: "invalidInput", message: `"scope" must be "widget" or "plugin"` } }],
    ["storageGet", { scope: "plugin", key: 3 }, { error: { kind: "invalidInput", message: `"key" must be a string` } }],
    ["storageSet", { scope: "nope", key: "k" }, { error: { kind: "invalidInput", message: `"value" is missing` } }],
    ["storageSet", { scope: "widget", key: "k", value: [1] }, { sent: { method: "storageSet", scope: "widget", key: "k", value: [1] } }],
    ["storageKeys", "not an object", { error: { kind: "invalidInput", message: `"scope" must be "widget" or "plugin"` } }],
    ["pillSet", { claim: [] }, { error: { kind: "invalidInput", message: `"claim" must be an object` } }],
    ["netFetch", { request: null }, { error: { kind: "invalidInput", message: `"request" must be an object` } }],
    ["alarmSet", {}, { error: { kind: "invalidInput", message: `"alarm" must be an object` } }],
    ["notify", { title: "t" }, { error: { kind: "invalidInput", message: `"body" must be a string` } }],
    ["peek", { title: "t" }, { sent: { method: "peek", title: "t", detail: null, icon: null } }],
    ["peek", { title: "t", detail: null }, { error: { kind: "invalidInput", message: `"detail" must be a string` } }],
    ["mediaControl", { action: "stop" }, { error: { kind: "invalidInput", message: "unknown media action stop" } }],
    ["mediaControl", { action: "next" }, { sent: { method: "mediaControl", action: "next" } }],
    ["audioPlaying", { playing: 1 }, { error: { kind: "invalidInput", message: `"playing" must be true or false` } }],
    ["statsRecord", { metric: "m" }, { sent: { method: "statsRecord", metric: "m", value: 1, day: "2026-12-14" } }],
    ["statsRecord", { metric: "m", value: "3" }, { error: { kind: "invalidInput", message: `"value" must be a number` } }],
    ["statsRecord", { metric: "m", value: Infinity }, { error: { kind: "invalidInput", message: `"value" must be a number` } }],
    ["tasksAdd", { title: "Walk", day: "1999-01-01" }, { sent: { method: "tasksAdd", title: "Walk", day: "2026-12-14" } }],
    ["tasksList", { day: "1999-01-01" }, { sent: { method: "tasksList", day: "2026-12-14" } }],
    ["serviceCall", { service: "a/b@1", name: "n", args: [] }, { error: { kind: "invalidInput", message: `"args" must be an object` } }],
    ["serviceCall", { service: "a/b@1", name: "n" }, { sent: { method: "serviceCall", service: "a/b@1", name: "n", args: {}, today: "2026-12-14" } }],
    ["serviceEmit", { name: "n", event: "e" }, { sent: { method: "serviceEmit", name: "n", event: "e", data: null } }],
    ["serviceReply", { id: 1.5 }, { error: { kind: "invalidInput", message: `"id" must be a number` } }],
    ["serviceReply", { id: 4, error: { kind: 5 } }, { error: { kind: "invalidInput", message: `"error" must be { message }` } }],
    ["serviceReply", { id: 4, error: { kind: 5, message: "m" } }, { sent: { method: "serviceReply", id: 4, value: null, error: { message: "m" } } }],
    ["filesPick", {}, { error: { kind: "permissionDenied", message: "Picking files only works while the user is using your widget" } }],
    ["clipboardRead", {}, { error: { kind: "permissionDenied", message: "Reading the clipboard only works while the user is using your widget" } }],
    ["alarmList", { anything: 1 }, { sent: { method: "alarmList" } }],
  ];

  it.each(checks)("checks %s %j", async (method, params, expected) => {
    const { frame, sent } = setUp();
    const answer = await frame.call(9, method, params);
    if ("error" in expected) {
      expect(answer).toEqual({ id: 9, error: expected.error });
      expect(sent).toEqual([]);
    } else {
      expect(sent).toEqual([expected.sent]);
    }
  });

  it("checks files picks of a focused frame", async () => {
    const { frame, sent } = setUp({ focused: () => true });
    expect((await frame.call(1, "filesPick", { accept: [".txt", 3] })).error).toEqual({
      kind: "invalidInput",
      message: `"accept" must be a list of strings`,
    });
    await frame.call(2, "filesPick", { multiple: "yes" });
    expect(sent).toEqual([{ method: "filesPick", accept: [], multiple: false }]);
  });

  it("refuses openExpanded and close unless the owner allows them", async () => {
    const { frame } = setUp();
    expect((await frame.call(1, "openExpanded")).error).toEqual({ kind: "invalidState", message: "this widget has no expanded view" });
    expect((await frame.call(2, "close")).error).toEqual({ kind: "invalidState", message: "only the expanded view can close" });
    const allowed = setUp({ openExpanded: () => true, close: () => true });
    expect(await allowed.frame.call(3, "openExpanded")).toEqual({ id: 3, result: null });
    expect(await allowed.frame.call(4, "close")).toEqual({ id: 4, result: null });
  });

  it("passes a failure's kind and message, and hides anything else", async () => {
    let fail: unknown = { kind: "notFound", message: "no such key" };
    const { frame } = setUp({
      call: async () => {
        throw fail;
      },
    });
    expect((await frame.call(1, "pillClear")).error).toEqual({ kind: "notFound", message: "no such key" });
    fail = new Error("secret internals");
    expect((await frame.call(2, "pillClear")).error).toEqual({ kind: "internal", message: "Something went wrong" });
  });

  it("answers calls in the order they settle", async () => {
    const release: (() => void)[] = [];
    const { frame } = setUp({
      call: (c) => new Promise((resolve) => release.push(() => resolve(c.method))),
    });
    frame.post({ id: 1, method: "timerGet" });
    frame.post({ id: 2, method: "mediaGet" });
    while (release.length < 2) await new Promise((r) => setTimeout(r, 0));
    release[1]!();
    await frame.answer(2);
    release[0]!();
    await frame.answer(1);
    expect(frame.received.map((m) => m.id)).toEqual([2, 1]);
  });

  it("pings: true on the echo, false when closed, and events reach the frame", async () => {
    const { frame, bridge } = setUp();
    frame.port.addEventListener("message", (event) => {
      const data = event.data as { ping?: number };
      if (typeof data.ping === "number") frame.post({ pong: data.ping });
    });
    await expect(bridge.ping(60_000)).resolves.toBe(true);
    bridge.send("visibility", true);
    expect(await frame.next((m) => m.event === "visibility")).toEqual({ event: "visibility", data: true });
    const silent = setUp();
    const waiting = silent.bridge.ping(60_000);
    silent.bridge.close();
    await expect(waiting).resolves.toBe(false);
    await expect(silent.bridge.ping(60_000)).resolves.toBe(false);
  });
});
