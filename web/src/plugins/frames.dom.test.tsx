// @vitest-environment jsdom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { boardStore } from "../stores";
import { scriptedBackEnd, settle, type ScriptedBackEnd } from "../stores/backEnd.testing";
import type { InstalledPlugin, Permission, GrantState } from "../shared/types/plugins";
import { domRoot } from "../kit/domRoot.testing";
import { boardWidget, installedPlugin, type PluginParts } from "../shared/records.testing";
import { FRAME_START_DELAY_MS, FrameHost, MAX_RELOADS } from "./FrameHost";
import { keptFrameList, WARM_TILES } from "./KeptFrames";
import { PromptCard, promptLines } from "./PromptCard";
import { pluginStore } from "./store";

// Plug-in widgets open their expanded views.
const plugin = (id: string, grants: [Permission, GrantState][] = [], manifest: PluginParts["manifest"] = {}) =>
  installedPlugin(id, { grants: grants.map(([permission, state]) => ({ permission, state })), manifest: { widget: { expanded: true }, ...manifest } });

const widget = (id: string, pluginId: string, col = 0, page = 0) => boardWidget({ id, kind: "plugin", pluginId, col, page });

describe("which frames exist", () => {
  const base = { paused: {}, playing: {}, warm: false, expanded: false, shownWidgetId: null as string | null };

  it("warms exactly the first six plug-in tiles in board order", () => {
    const widgets = Array.from({ length: 8 }, (_, i) => widget("w" + i, "dev.plain", 7 - i));
    const list = keptFrameList({ ...base, widgets, plugins: [plugin("dev.plain")], warm: true });
    expect(list.map((f) => f.key)).toEqual(["w7:tile", "w6:tile", "w5:tile", "w4:tile", "w3:tile", "w2:tile"]);
    expect(list).toHaveLength(WARM_TILES);
  });

  it("keeps a background plug-in's tile while closed, its expanded view only while shown or playing", () => {
    const kept = plugin("dev.kept", [["background", "granted"], ["audio:play", "granted"]]);
    const plain = plugin("dev.plain");
    const widgets = [widget("a", "dev.kept"), widget("b", "dev.plain", 2)];
    const keys = (over: Partial<typeof base>) => keptFrameList({ ...base, widgets, plugins: [kept, plain], ...over }).map((f) => f.key);
    expect(keys({})).toEqual(["a:tile"]);
    expect(keys({ expanded: true })).toEqual(["a:tile", "b:tile"]);
    expect(keys({ expanded: true, shownWidgetId: "a" })).toEqual(["a:tile", "a:expanded", "b:tile"]);
    expect(keys({ playing: { "a:expanded": true } })).toEqual(["a:tile", "a:expanded"]);
    expect(keys({ paused: { "dev.kept": true }, expanded: true })).toEqual(["b:tile"]);
  });
});

describe("prompt card texts", () => {
  it("names a scope permission of a missing provider by its service id", () => {
    const lines = promptLines([plugin("dev.a")], "dev.a", "service:dev.gone/clock@1:read");
    expect(lines).toEqual({ name: "Weather", what: "Use “read” of dev.gone/clock@1", from: "dev.gone/clock@1", domains: null, why: null });
  });

  it("gives the permission text, the domains and the justification in curly quotes", () => {
    const p = plugin("dev.a", [["network", "ask"]], { network: { domains: ["a.example", "b.example"] }, justifications: { network: "To read the forecast" } });
    expect(promptLines([p], "dev.a", "network")).toEqual({
      name: "Weather",
      what: "Connect to the internet",
      from: null,
      domains: "a.example, b.example",
      why: "“To read the forecast”",
    });
    expect(promptLines(null, "dev.x", "tasks:read").name).toBe("A plugin");
  });
});

describe("frame host", () => {
  let backEnd: ScriptedBackEnd;
  let ports: MessagePort[];
  let got: Record<string, unknown>[];

  const iframe = () => dom.container.querySelector<HTMLIFrameElement>("iframe.plugin-frame");
  const message = () => dom.container.querySelector(".plugin-message")?.textContent ?? null;

  async function flush(): Promise<void> {
    for (let i = 0; i < 5; i++) {
      await act(async () => {
        await settle();
        await new Promise<void>((resolve) => setImmediate(resolve));
      });
    }
  }

  async function render(p: InstalledPlugin, props: { onOpenExpanded?: () => void; view?: "tile" | "expanded" } = {}) {
    act(() =>
      dom.root.render(
        <FrameHost
          plugin={p}
          widget={widget("w1", p.id)}
          view={props.view ?? "tile"}
          onOpenExpanded={props.onOpenExpanded}
          handshake={(_frame, port) => {
            ports.push(port);
            port.addEventListener("message", (event) => {
              const data = event.data as Record<string, unknown>;
              got.push(data);
            });
            port.start();
          }}
        />,
      ),
    );
    act(() => void vi.advanceTimersByTime(FRAME_START_DELAY_MS));
    await flush();
  }

  async function load(): Promise<MessagePort> {
    act(() => void iframe()!.dispatchEvent(new Event("load")));
    await flush();
    return ports[ports.length - 1]!;
  }

  beforeEach(() => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "requestAnimationFrame", "cancelAnimationFrame"] });
    backEnd = scriptedBackEnd();
    backEnd.on("plugins_frame_origin", () => "http://qx-3.localhost:4100");
    backEnd.on("plugins_watch_power", () => null);
    pluginStore.setState({ plugins: [], paused: {}, revisions: {}, prompts: [] });
    boardStore.setState({ editing: false });
    ports = [];
    got = [];
  });

  afterEach(() => {
    for (const port of ports) port.close();
    vi.useRealTimers();
  });

  // Made after the stores are set, unmounted before the ports close.
  const dom = domRoot();

  it("loads the frame from its origin and, once ready, tells it what it sees", async () => {
    const p = plugin("dev.weather", [["tasks:read", "ask"]]);
    await render(p);
    const frame = iframe()!;
    expect(frame.getAttribute("src")).toBe("http://qx-3.localhost:4100/index.html?view=tile");
    expect(frame.getAttribute("sandbox")).toBe("allow-scripts");
    expect(frame.hasAttribute("allow")).toBe(false);
    expect(frame.getAttribute("referrerpolicy")).toBe("no-referrer");
    expect(frame.title).toBe("Weather widget");
    expect(dom.container.querySelector(".plugin-skeleton")).not.toBeNull();

    const port = await load();
    port.postMessage({ id: 1, method: "ready" });
    await flush();
    act(() => void vi.advanceTimersByTime(20));
    await flush();
    const ready = got.find((m) => m.id === 1) as { result: { view: string; widgetId: string; size: { cols: number } } };
    expect(ready.result).toMatchObject({ apiVersion: 1, pluginId: "dev.weather", widgetId: "w1", view: "tile", permissions: { "tasks:read": "ask" } });
    expect(iframe()!.className).toBe("plugin-frame ready");
    expect(dom.container.querySelector(".plugin-skeleton")).toBeNull();
    const events = () => got.filter((m) => "event" in m).map((m) => m.event);
    expect(events()).toEqual(expect.arrayContaining(["resize", "visibility", "permissions", "theme"]));
    expect(got.find((m) => m.event === "visibility")!.data).toBe(true);

    got.length = 0;
    act(() => boardStore.setState({ editing: true }));
    await flush();
    expect(got).toEqual([{ event: "visibility", data: false }]);
    expect(backEnd.commands().filter((c) => c.cmd === "plugins_watch_power").map((c) => c.args)).toEqual([{ active: true }]);
  });

  it("sends changed grants to the open frame without a reload", async () => {
    const before = plugin("dev.granting", [["tasks:read", "ask"]]);
    await render(before);
    const port = await load();
    port.postMessage({ id: 1, method: "ready" });
    await flush();
    const frame = iframe();
    got.length = 0;
    await render(plugin("dev.granting", [["tasks:read", "granted"]]));
    expect(got.filter((m) => m.event === "permissions")).toEqual([{ event: "permissions", data: { "tasks:read": "granted" } }]);
    expect(iframe()).toBe(frame);
  });

  it("lets a tile with an expanded view open it", async () => {
    const opened: number[] = [];
    await render(plugin("dev.weather"), { onOpenExpanded: () => void opened.push(1) });
    const port = await load();
    port.postMessage({ id: 4, method: "openExpanded" });
    await flush();
    expect(got.find((m) => m.id === 4)).toEqual({ id: 4, result: null });
    expect(opened).toEqual([1]);
    port.postMessage({ id: 5, method: "serviceReply", params: { id: 1 } });
    await flush();
    expect(got.find((m) => m.id === 5)).toEqual({ id: 5, error: { kind: "invalidState", message: "only a service frame answers service calls" } });
  });

  it("re-creates a frame that reloads itself, and gives up on the fourth reload within ten seconds", async () => {
    await render(plugin("dev.weather"));
    for (let i = 0; i < MAX_RELOADS; i++) {
      await load();
      const before = iframe();
      act(() => void before!.dispatchEvent(new Event("load")));
      act(() => void vi.advanceTimersByTime(FRAME_START_DELAY_MS));
      await flush();
      expect(iframe()).not.toBe(before);
    }
    await load();
    act(() => void iframe()!.dispatchEvent(new Event("load")));
    await flush();
    expect(message()).toBe("Weather keeps reloadingReload");
    expect(iframe()).toBeNull();
    act(() => dom.container.querySelector<HTMLButtonElement>(".plugin-message button")!.click());
    act(() => void vi.advanceTimersByTime(FRAME_START_DELAY_MS));
    await flush();
    expect(iframe()).not.toBeNull();
  });

  it("shows the origin's failure, and a paused plug-in's message with Resume", async () => {
    // origins are cached per plug-in id for the page's life: these two ids are asked here first
    backEnd.on("plugins_frame_origin", () => {
      throw { kind: "invalidState", message: "Too many plugins are open at once — remove one first" };
    });
    await render(plugin("dev.crowded"));
    expect(message()).toBe("Too many plugins are open at once — remove one firstReload");

    act(() => dom.root.render(<div />));
    backEnd.on("plugins_frame_origin", () => "http://qx-3.localhost:4100");
    pluginStore.setState({ paused: { "dev.sleepy": true } });
    await render(plugin("dev.sleepy"));
    expect(message()).toBe("Weather was paused to save powerResume");
    const asked = () => backEnd.commands().filter((c) => c.cmd === "plugins_frame_origin").map((c) => c.args.pluginId);
    expect(asked()).toEqual(["dev.crowded"]);
    act(() => dom.container.querySelector<HTMLButtonElement>(".plugin-message button")!.click());
    expect(pluginStore.getState().paused).toEqual({});
    act(() => void vi.advanceTimersByTime(FRAME_START_DELAY_MS));
    await flush();
    expect(iframe()).not.toBeNull();
    expect(asked()).toEqual(["dev.crowded", "dev.sleepy"]);
  });

  it("says a frame that stops answering pings isn't responding", async () => {
    await render(plugin("dev.weather"));
    const port = await load();
    port.postMessage({ id: 1, method: "ready" });
    await flush();
    act(() => void vi.advanceTimersByTime(5000));
    await flush();
    act(() => void vi.advanceTimersByTime(2000));
    await flush();
    expect(message()).toBe("Weather isn't respondingReload");
  });
});

describe("prompt card", () => {
  it("pins the panel for a new prompt, answers from its buttons, and dismisses every waiting call when it goes", async () => {
    const backEnd = scriptedBackEnd();
    backEnd.on("shell_pin", () => null);
    const asker = plugin("dev.asker", [["tasks:read", "ask"], ["notes:read", "ask"]]);
    backEnd.on("plugins_set_grant", () => asker);
    pluginStore.setState({ plugins: [asker], prompts: [] });
    const container = document.createElement("div");
    document.body.append(container);
    const root = createRoot(container);
    act(() => root.render(<PromptCard shown />));
    const first = pluginStore.getState().ask("dev.asker", "tasks:read");
    const second = pluginStore.getState().ask("dev.asker", "notes:read");
    await act(async () => settle());
    expect(container.querySelector(".plugin-prompt-what")?.textContent).toBe("See today's tasks");
    expect(backEnd.commands().filter((c) => c.cmd === "shell_pin")).toHaveLength(1);
    await act(async () => container.querySelector<HTMLButtonElement>(".chip.primary")!.click());
    await expect(first).resolves.toBe("allow");
    expect(container.querySelector(".plugin-prompt-what")?.textContent).toBe("Read your notes");
    expect(backEnd.commands().filter((c) => c.cmd === "shell_pin")).toHaveLength(2);
    act(() => root.unmount());
    await expect(second).resolves.toBe("dismiss");
    expect(pluginStore.getState().prompts).toEqual([]);
    container.remove();
  });
});
