import { beforeEach, describe, expect, it } from "vitest";
import { scriptedBackEnd, settle, type ScriptedBackEnd } from "../stores/backEnd.testing";
import { installedPlugin } from "../shared/records.testing";
import type { FrameBridge } from "./bridge";
import { countRunning, registerBridge, runPluginCall } from "./callPath";
import { linkPanel } from "./panelLink";
import { pluginStore } from "./store";

const weather = installedPlugin("dev.test.weather", { grants: [{ permission: "tasks:read", state: "ask" }] });
let backEnd: ScriptedBackEnd;
let grantAsked: boolean;

const pluginCalls = () => backEnd.commands().filter((c) => c.cmd === "plugins_call");

beforeEach(() => {
  backEnd = scriptedBackEnd();
  pluginStore.setState({ plugins: [weather], prompts: [], error: null, pills: [] });
  grantAsked = false;
  backEnd.on("plugins_call", ({ call }) => {
    if ((call as { method: string }).method === "tasksList" && !grantAsked) {
      throw { kind: "permissionRequired", message: "tasks:read" };
    }
    return ["a task"];
  });
  backEnd.on("plugins_set_grant", ({ permission, state }) => {
    grantAsked = state === "granted";
    return { ...weather, grants: [{ permission, state }] };
  });
  backEnd.on("plugins_set_scope_grant", () => weather);
  backEnd.on("plugins_watch_power", () => null);
});

describe("the call path", () => {
  it("asks once for two calls that need the same permission, stores the answer and repeats both", async () => {
    const call = { method: "tasksList", day: "2026-12-14" };
    const first = runPluginCall(weather, "w1", call);
    const second = runPluginCall(weather, "w2", call);
    await settle();
    const prompts = pluginStore.getState().prompts;
    expect(prompts.map((p) => [p.key, p.waiting.length])).toEqual([["dev.test.weather tasks:read", 2]]);
    await pluginStore.getState().answer(prompts[0]!.key, "allow");
    await expect(first).resolves.toEqual(["a task"]);
    await expect(second).resolves.toEqual(["a task"]);
    expect(backEnd.commands().filter((c) => c.cmd === "plugins_set_grant").map((c) => c.args)).toEqual([
      { pluginId: "dev.test.weather", permission: "tasks:read", state: "granted" },
    ]);
    expect(pluginCalls().map((c) => c.args.widgetId)).toEqual(["w1", "w2", "w1", "w2"]);
  });

  it.each([
    ["deny", [{ pluginId: "dev.test.weather", permission: "tasks:read", state: "denied" }]],
    ["dismiss", []],
  ] as const)("fails the call when the user answers %s", async (answer, stored) => {
    const pending = runPluginCall(weather, "w1", { method: "tasksList", day: "2026-12-14" });
    await settle();
    if (answer === "dismiss") pluginStore.getState().dismissPrompts();
    else await pluginStore.getState().answer("dev.test.weather tasks:read", answer);
    await expect(pending).rejects.toMatchObject({ kind: "permissionDenied", message: `The user didn't allow "tasks:read"` });
    expect(backEnd.commands().filter((c) => c.cmd === "plugins_set_grant").map((c) => c.args)).toEqual(stored);
    expect(pluginCalls()).toHaveLength(1);
  });

  it("asks only once: a second permissionRequired passes to the frame", async () => {
    backEnd.on("plugins_call", () => {
      throw { kind: "permissionRequired", message: "service:dev.test.clock/time@1:read" };
    });
    const pending = runPluginCall(weather, "", { method: "serviceCall", service: "dev.test.clock/time@1", name: "now", args: {}, today: "x" });
    await settle();
    await pluginStore.getState().answer("dev.test.weather service:dev.test.clock/time@1:read", "allow");
    await expect(pending).rejects.toMatchObject({ kind: "permissionRequired" });
    expect(backEnd.commands().filter((c) => c.cmd === "plugins_set_scope_grant").map((c) => c.args)).toEqual([
      { pluginId: "dev.test.weather", service: "dev.test.clock/time@1", scope: "read", state: "granted" },
    ]);
    expect(pluginCalls()).toHaveLength(2);
  });

  it("sends an emitted service event to every open frame of every recipient", async () => {
    backEnd.on("plugins_call", () => ({ service: "dev.test.weather/sky@1", recipients: ["dev.a", "dev.b"] }));
    const got: [string, string, unknown][] = [];
    const fake = (name: string): FrameBridge => ({ closed: false, send: (e, d) => void got.push([name, e, d]), ping: async () => true, close() {} });
    const stops = [registerBridge("dev.a", fake("a1")), registerBridge("dev.a", fake("a2")), registerBridge("dev.c", fake("c1"))];
    const call = { method: "serviceEmit", name: "sky", event: "rain", data: { mm: 3 } };
    await expect(runPluginCall(weather, "w1", call)).resolves.toBeNull();
    const event = { service: "dev.test.weather/sky@1", event: "rain", data: { mm: 3 } };
    expect(got).toEqual([
      ["a1", "service", event],
      ["a2", "service", event],
    ]);
    for (const stop of stops) stop();
  });

  it("shows a peek as a popup of the plug-in and keeps the pill list", async () => {
    const peeks: unknown[] = [];
    const unlink = linkPanel({ showPeek: (p, peek) => void peeks.push([p, peek]), openWidget() {}, back() {} });
    backEnd.on("plugins_call", ({ call }) => {
      const method = (call as { method: string }).method;
      if (method === "peek") return { title: "Rain soon", detail: null, icon: "cloud" };
      if (method === "pillSet") return { pluginId: "dev.test.weather", text: "12°", icon: null, progress: null, expiresAt: null, updatedAt: 5 };
      return null;
    });
    await expect(runPluginCall(weather, "w1", { method: "peek", title: "Rain soon", detail: null, icon: "cloud" })).resolves.toBeNull();
    expect(peeks).toEqual([[{ id: "dev.test.weather", name: "Weather" }, { title: "Rain soon", detail: null, icon: "cloud" }]]);
    await runPluginCall(weather, "w1", { method: "pillSet", claim: { text: "12°" } });
    expect(pluginStore.getState().pills.map((p) => p.text)).toEqual(["12°"]);
    await expect(runPluginCall(weather, "w1", { method: "pillClear" })).resolves.toBeNull();
    expect(pluginStore.getState().pills).toEqual([]);
    unlink();
  });

  it("turns the power watch on with the first running frame and off with the last", async () => {
    const watch = () => backEnd.commands().filter((c) => c.cmd === "plugins_watch_power").map((c) => c.args.active);
    const a = countRunning();
    const b = countRunning();
    b();
    b();
    expect(watch()).toEqual([true]);
    a();
    expect(watch()).toEqual([true, false]);
  });
});
