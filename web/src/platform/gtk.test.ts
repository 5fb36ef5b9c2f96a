// The WebKitGTK transport over a scripted message handler: what a call posts
// (with the secret the back end injected) and how replies and pushed events
// come back.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { createGtkTransport, gtkMessageHandler, type IpcMessageHandler } from "./gtk";

type Posted = Parameters<IpcMessageHandler["postMessage"]>[0];

let posted: Posted[];
let answer: (message: Posted) => unknown;
const handler: IpcMessageHandler = {
  postMessage: async (message) => {
    posted.push(message);
    return answer(message);
  },
};
const g = globalThis as unknown as { window?: Record<string, unknown> };

beforeEach(() => {
  posted = [];
  g.window = { webkit: { messageHandlers: { ipc: handler } }, __tobri_window: { label: "main", secret: "c0ffee" } };
});

afterEach(() => {
  delete g.window;
});

describe("the GTK transport", () => {
  it("finds the handler only where the web view installed it", () => {
    expect(gtkMessageHandler()).toBe(handler);
    g.window = {};
    expect(gtkMessageHandler()).toBeNull();
  });

  it("posts the command with the injected secret and resolves the value", async () => {
    answer = () => ({ ok: true, value: [1, 2] });
    await expect(createGtkTransport(handler).call("tasks_list", { widgetId: "w1" })).resolves.toEqual([1, 2]);
    expect(posted).toEqual([{ cmd: "tasks_list", args: { widgetId: "w1" }, secret: "c0ffee" }]);
  });

  it("rejects with the back end's error unchanged", async () => {
    answer = () => ({ ok: false, error: { kind: "notFound", message: "task t1 not found" } });
    await expect(createGtkTransport(handler).call("tasks_rename", {})).rejects.toEqual({
      kind: "notFound",
      message: "task t1 not found",
    });
  });

  it("posts an empty secret in a page the back end did not inject, which the back end refuses", async () => {
    delete g.window!.__tobri_window;
    answer = (m) => (m.secret === "c0ffee" ? { ok: true, value: null } : { ok: false, error: "unknown window" });
    await expect(createGtkTransport(handler).call("x", {})).rejects.toBe("unknown window");
    expect(posted[0].secret).toBe("");
  });

  it("hands pushed events to the sink once the events have started", () => {
    const transport = createGtkTransport(handler);
    const dispatch = g.window!.__tobri_dispatch as (seq: number, event: string, payload: unknown) => void;
    dispatch(1, "early://event", null); // no sink yet: dropped
    const got: unknown[] = [];
    transport.startEvents((seq, event, payload) => got.push([seq, event, payload]));
    dispatch(2, "timer://changed", { status: "running" });
    expect(got).toEqual([[2, "timer://changed", { status: "running" }]]);
  });
});
