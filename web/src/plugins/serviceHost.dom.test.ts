// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { scriptedBackEnd, settle, type ScriptedBackEnd } from "../stores/backEnd.testing";
import { installedPlugin, type PluginParts } from "../shared/records.testing";
import { SERVICE_IDLE_MS, SERVICE_START_MS, startServiceHost } from "./serviceHost";
import { pluginStore } from "./store";

const provider = (extra: PluginParts = {}) =>
  installedPlugin("dev.test.clock", {
    manifest: { id: "dev.test.clock", name: "Clock", widget: { entry: "main.html" } },
    grants: [{ permission: "timer:read", state: "granted" }],
    ...extra,
  });

/** The provider's code as a test drives it: the port the host handed over and what came through it. */
interface FakeServiceFrame {
  port: MessagePort;
  got: Record<string, unknown>[];
  post(message: unknown): void;
}

let backEnd: ScriptedBackEnd;
let stopHost: () => void;
let handed: FakeServiceFrame[];
let origins: number;

const frameEls = () => [...document.querySelectorAll<HTMLIFrameElement>(".plugin-service-frames iframe")];
const replies = () => backEnd.commands().filter((c) => c.cmd === "plugins_service_reply").map((c) => c.args);
const request = (id: number, method = "now") => ({ id, provider: "dev.test.clock", key: "time@1", method, args: { tz: "UTC" }, caller: { id: "dev.test.caller", name: "Caller" } });

/** Lets messages cross the real message channel. */
async function flushPorts(): Promise<void> {
  for (let i = 0; i < 5; i++) {
    await settle();
    await new Promise<void>((resolve) => setImmediate(resolve));
  }
}

/** Moves the test clock in small steps so the frame can answer the pings on the way. */
async function advance(ms: number): Promise<void> {
  for (let left = ms; left > 0; left -= 500) {
    vi.advanceTimersByTime(Math.min(500, left));
    await flushPorts();
  }
}

async function loadFrame(): Promise<FakeServiceFrame> {
  await flushPorts();
  const frame = frameEls()[0]!;
  frame.dispatchEvent(new Event("load"));
  await flushPorts();
  return handed[handed.length - 1]!;
}

async function callFromFrame(frame: FakeServiceFrame, id: number, method: string, params?: unknown) {
  frame.post({ id, method, params });
  for (let i = 0; i < 20 && !frame.got.some((m) => m.id === id); i++) await flushPorts();
  return frame.got.find((m) => m.id === id);
}

beforeEach(async () => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval"] });
  backEnd = scriptedBackEnd();
  origins = 0;
  backEnd.on("plugins_frame_origin", () => `http://qx-${++origins}.localhost:4000`);
  backEnd.on("plugins_service_reply", () => null);
  backEnd.on("plugins_watch_power", () => null);
  backEnd.on("plugins_call", () => ({ ok: true }));
  pluginStore.setState({ plugins: [provider()], paused: {}, revisions: {}, prompts: [] });
  handed = [];
  stopHost = await startServiceHost((_frame, port) => {
    const fake: FakeServiceFrame = { port, got: [], post: (m) => port.postMessage(m) };
    port.addEventListener("message", (event) => {
      const data = event.data as Record<string, unknown>;
      if (typeof data.ping === "number") port.postMessage({ pong: data.ping });
      else fake.got.push(data);
    });
    port.start();
    handed.push(fake);
  });
});

afterEach(() => {
  stopHost();
  for (const frame of handed) frame.port.close();
  vi.useRealTimers();
});

describe("service host", () => {
  it("starts one hidden frame for two requests and hands both over after ready", async () => {
    backEnd.push("plugins://service-request", request(0));
    await flushPorts();
    vi.advanceTimersByTime(1000);
    backEnd.push("plugins://service-request", request(1));
    const frame = await loadFrame();
    expect(frameEls()).toHaveLength(1);
    const el = frameEls()[0]!;
    expect(el.getAttribute("src")).toBe("http://qx-1.localhost:4000/main.html?view=service");
    expect(el.getAttribute("sandbox")).toBe("allow-scripts");
    expect(el.title).toBe("Clock services");
    expect(frame.got).toEqual([]);

    const ready = await callFromFrame(frame, 1, "ready");
    expect(ready).toMatchObject({ result: { view: "service", widgetId: "", pluginId: "dev.test.clock", permissions: { "timer:read": "granted" } } });
    await flushPorts();
    const handedOver = frame.got.filter((m) => m.event === "serviceRequest").map((m) => m.data);
    expect(handedOver).toEqual([
      { id: 0, service: "time@1", method: "now", args: { tz: "UTC" }, caller: "dev.test.caller" },
      { id: 1, service: "time@1", method: "now", args: { tz: "UTC" }, caller: "dev.test.caller" },
    ]);

    expect(await callFromFrame(frame, 2, "serviceReply", { id: 0, value: "12:00" })).toEqual({ id: 2, result: null });
    expect(await callFromFrame(frame, 3, "serviceReply", { id: 1, error: { message: "no clock" } })).toEqual({ id: 3, result: null });
    expect(replies()).toEqual([
      { pluginId: "dev.test.clock", id: 0, reply: { value: "12:00" } },
      { pluginId: "dev.test.clock", id: 1, reply: { error: { message: "no clock" } } },
    ]);
    expect(backEnd.commands().filter((c) => c.cmd === "plugins_frame_origin")).toHaveLength(1);
  });

  it("refuses openExpanded and close, and runs other calls without a widget", async () => {
    backEnd.push("plugins://service-request", request(0));
    const frame = await loadFrame();
    await callFromFrame(frame, 1, "ready");
    expect((await callFromFrame(frame, 2, "openExpanded"))?.error).toEqual({ kind: "invalidState", message: "this widget has no expanded view" });
    expect((await callFromFrame(frame, 3, "close"))?.error).toEqual({ kind: "invalidState", message: "only the expanded view can close" });
    expect((await callFromFrame(frame, 4, "clipboardRead"))?.error).toMatchObject({ kind: "permissionDenied" });
    expect(await callFromFrame(frame, 5, "timerGet")).toEqual({ id: 5, result: { ok: true } });
    expect(backEnd.commands().filter((c) => c.cmd === "plugins_call").map((c) => c.args)).toEqual([
      { pluginId: "dev.test.clock", widgetId: "", call: { method: "timerGet" } },
    ]);
  });

  it("fails every waiting request when the frame never says ready", async () => {
    backEnd.push("plugins://service-request", request(0));
    backEnd.push("plugins://service-request", request(1));
    await loadFrame();
    await advance(SERVICE_START_MS - 1);
    expect(replies()).toEqual([]);
    vi.advanceTimersByTime(1);
    await flushPorts();
    const failed = { error: { kind: "invalidState", message: "it didn't start in time" } };
    expect(replies()).toEqual([
      { pluginId: "dev.test.clock", id: 0, reply: failed },
      { pluginId: "dev.test.clock", id: 1, reply: failed },
    ]);
    expect(frameEls()).toEqual([]);
  });

  const tooMany = "Too many plugins are open at once — remove one first";
  const origin = () => "http://qx-broken.localhost:4000";
  const reload = () => {
    frameEls()[0]!.dispatchEvent(new Event("load"));
    frameEls()[0]!.dispatchEvent(new Event("load"));
  };
  it.each([
    ["its origin can't be had", () => Promise.reject({ kind: "invalidState", message: tooMany }), () => {}, tooMany],
    ["it is turned off while it starts", origin, () => pluginStore.setState({ plugins: [provider({ id: "dev.test.broken", enabled: false })] }), "it's turned off"],
    ["it reloads itself before it is ready", origin, reload, "it didn't start in time"],
  ])("fails the waiting requests at once when %s", async (_what, answer, then, message) => {
    // an id of its own: origins are cached per plug-in for the page's life
    pluginStore.setState({ plugins: [provider({ id: "dev.test.broken" })] });
    backEnd.on("plugins_frame_origin", answer);
    const broken = (id: number) => ({ ...request(id), provider: "dev.test.broken" });
    backEnd.push("plugins://service-request", broken(0));
    backEnd.push("plugins://service-request", broken(1));
    await flushPorts();
    then();
    await flushPorts();
    const failed = { error: { kind: "invalidState", message } };
    expect(replies()).toEqual([
      { pluginId: "dev.test.broken", id: 0, reply: failed },
      { pluginId: "dev.test.broken", id: 1, reply: failed },
    ]);
    expect(frameEls()).toEqual([]);
    // nothing is left waiting for the start limit, and nothing more is answered
    expect(vi.getTimerCount()).toBe(0);
    await advance(SERVICE_START_MS);
    expect(replies()).toHaveLength(2);
  });

  it.each([
    ["turned off", { enabled: false }, {}, "it's turned off"],
    ["paused", {}, { "dev.test.clock": true as const }, "it was paused to save power"],
  ])("answers at once when the provider is %s", async (_what, extra, paused, message) => {
    pluginStore.setState({ plugins: [provider(extra)], paused });
    backEnd.push("plugins://service-request", request(7));
    await flushPorts();
    expect(replies()).toEqual([{ pluginId: "dev.test.clock", id: 7, reply: { error: { kind: "invalidState", message } } }]);
    expect(frameEls()).toEqual([]);
  });

  it("stops the frame when the provider is turned off, changes, or idles a minute", async () => {
    backEnd.push("plugins://service-request", request(0));
    let frame = await loadFrame();
    await callFromFrame(frame, 1, "ready");
    pluginStore.setState({ plugins: [provider({ enabled: false })] });
    expect(frameEls()).toEqual([]);

    pluginStore.setState({ plugins: [provider()] });
    backEnd.push("plugins://service-request", request(1));
    frame = await loadFrame();
    await callFromFrame(frame, 1, "ready");
    pluginStore.setState({ revisions: { "dev.test.clock": 1 } });
    expect(frameEls()).toEqual([]);

    backEnd.push("plugins://service-request", request(2));
    frame = await loadFrame();
    await callFromFrame(frame, 1, "ready");
    await advance(SERVICE_IDLE_MS - 10);
    await callFromFrame(frame, 2, "timerGet"); // a call restarts the idle time
    await advance(SERVICE_IDLE_MS - 10);
    expect(frameEls()).toHaveLength(1);
    vi.advanceTimersByTime(10);
    expect(frameEls()).toEqual([]);
  });

  it("does not keep a service frame that loads a second document", async () => {
    backEnd.push("plugins://service-request", request(0));
    await loadFrame();
    frameEls()[0]!.dispatchEvent(new Event("load"));
    expect(frameEls()).toEqual([]);
  });
});
